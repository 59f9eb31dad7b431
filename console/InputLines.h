#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Standard input cut into lines: each line without its "\n" and without a "\r" just before it.
// Only the first keptBytes of a line are kept (no chat line can be that long), so input without
// line ends cannot fill the memory; the line's real length is counted all the same.
class InputLines
{
public:
    static constexpr std::size_t keptBytes = 4096;

    struct Line
    {
        std::string text; // the whole line, or its first keptBytes when it is longer
        std::size_t length = 0; // the whole line's length in bytes
        bool cut() const { return length > text.size(); }
    };

    // The lines that these bytes complete, in order.
    std::vector<Line> feed(std::string_view bytes);
    // At the end of the input: the last line when it had no "\n".
    std::optional<Line> finish();

private:
    Line completeLine();

    Line current_;
    bool pending_ = false;
    char lastByte_ = '\0';
};
