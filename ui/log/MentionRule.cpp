/*
 * Searches text for a set of words, each as a whole word and without regard to case. The
 * constructor prepares the folded words, their ASCII byte copies and a table of first bytes; the
 * searches only read them. A UTF-8 line that is all ASCII is matched byte by byte, while one with
 * other characters is decoded, folded and searched as UTF-16.
 */
#include "MentionRule.h"

#include "AsciiFold.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::array<bool, 256> asciiWordBytes = [] {
    std::array<bool, 256> word {};
    for (std::size_t byte = 0; byte < word.size(); ++byte) {
        word[byte] = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
            || (byte >= '0' && byte <= '9') || byte == '_';
    }
    return word;
}();

// The cast keeps a byte from 0x80 up from becoming a negative index where char is signed.
bool isWordByte(char byte)
{
    return asciiWordBytes[static_cast<unsigned char>(byte)];
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x80; });
}

bool isAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
        [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// Marks count, so that a combining accent after "lisa" goes on with the word instead of ending it.
bool isWordCharacter(char32_t character)
{
    return QChar::isLetterOrNumber(character) || QChar::isMark(character) || character == U'_';
}

// Whether the character that ends just before at is one a word goes on with.
bool wordGoesOnBefore(QStringView text, qsizetype at)
{
    if (at <= 0)
        return false;
    // Half of a surrogate pair is no letter by itself, so a letter beyond U+FFFF is put together
    // from both units before it is judged.
    const QChar last = text[at - 1];
    if (last.isLowSurrogate() && at >= 2 && text[at - 2].isHighSurrogate())
        return isWordCharacter(QChar::surrogateToUcs4(text[at - 2], last));
    return isWordCharacter(last.unicode());
}

// Whether the character that starts at at is one a word goes on with.
bool wordGoesOnAt(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return false;
    const QChar first = text[at];
    if (first.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return isWordCharacter(QChar::surrogateToUcs4(first, text[at + 1]));
    return isWordCharacter(first.unicode());
}

} // namespace

MentionRule::MentionRule(const QString &hostName, const QStringList &words)
    : hostName_(hostName)
    , words_(words)
{
    QStringList names = words;
    names.prepend(hostName);
    for (const QString &name : std::as_const(names)) {
        const QString folding = name.trimmed().toCaseFolded();
        // Words that fold alike are kept once: "Lisa" and " LISA" both give "lisa".
        if (folding.isEmpty()
            || std::find(folded_.begin(), folded_.end(), folding) != folded_.end())
            continue;
        folded_.push_back(folding);
        if (isAscii(folding)) {
            asciiFolded_.push_back(folding.toLatin1().toStdString());
            const auto first = static_cast<unsigned char>(asciiFolded_.back().front());
            asciiStarts_[first] = true;
            // The table is asked with unfolded text bytes, so a letter is entered in both cases:
            // 'l' also sets 'L'.
            if (first >= 'a' && first <= 'z')
                asciiStarts_[first - 'a' + 'A'] = true;
        }
    }
}

QStringList MentionRule::wordsOf(QStringView list)
{
    QStringList words;
    for (QStringView entry : list.tokenize(u',')) {
        entry = entry.trimmed();
        if (!entry.isEmpty())
            words.append(entry.toString());
    }
    return words;
}

bool MentionRule::isNamedIn(std::string_view utf8) const
{
    if (folded_.empty())
        return false;
    // The byte search takes bytes from 0x80 up for word ends and would find "lisa" in "élisa", so
    // only pure ASCII may go there.
    if (isAscii(utf8))
        return isNamedInAscii(utf8);
    return isNamedIn(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

bool MentionRule::isNamedIn(QStringView text) const
{
    if (folded_.empty())
        return false;
    const QString folding = text.toString().toCaseFolded();
    for (const QString &word : folded_) {
        // The search goes on one unit later, not one word later, since hits may overlap: with
        // "a-a" in "xa-a-a" the hit at 1 fails after the x, and the one at 3 counts.
        for (qsizetype at = folding.indexOf(word); at >= 0; at = folding.indexOf(word, at + 1)) {
            if (!wordGoesOnBefore(folding, at) && !wordGoesOnAt(folding, at + word.size()))
                return true;
        }
    }
    return false;
}

bool MentionRule::isNamedInAscii(std::string_view ascii) const
{
    if (asciiFolded_.empty())
        return false;
    const std::size_t size = ascii.size();
    for (std::size_t at = 0; at < size; ++at) {
        if (!asciiStarts_[static_cast<unsigned char>(ascii[at])]
            || (at > 0 && isWordByte(ascii[at - 1])))
            continue;
        const unsigned char first = asciiFolded(ascii[at]);
        for (const std::string &word : asciiFolded_) {
            const std::size_t length = word.size();
            // at is below size, so the subtraction cannot wrap, and the length test keeps
            // std::equal within the text.
            if (static_cast<unsigned char>(word.front()) != first || length > size - at)
                continue;
            const bool equal = std::equal(
                word.begin(), word.end(), ascii.begin() + at, [](char wordByte, char textByte) {
                    return static_cast<unsigned char>(wordByte) == asciiFolded(textByte);
                });
            if (equal && (at + length == size || !isWordByte(ascii[at + length])))
                return true;
        }
    }
    return false;
}
