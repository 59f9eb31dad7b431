#pragma once

#include <array>
#include <cstddef>

// ASCII letters in lower case, every other byte as it is: what Unicode case folding gives for
// ASCII text, without making a string of it.
inline constexpr std::array<unsigned char, 256> asciiFolds = [] {
    std::array<unsigned char, 256> folds {};
    for (std::size_t byte = 0; byte < folds.size(); ++byte)
        folds[byte] = static_cast<unsigned char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
    return folds;
}();

inline unsigned char asciiFolded(char byte)
{
    return asciiFolds[static_cast<unsigned char>(byte)];
}
