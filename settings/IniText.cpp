#include "IniText.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view lineEnd = "\r\n";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return asciiLower(x) == asciiLower(y);
    });
}

// One line of the text: [begin, contentEnd) is its content, [contentEnd, end) its line end
// (CR LF, LF, CR, or nothing on a last line).
struct Line
{
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;
};

class LineReader
{
public:
    explicit LineReader(std::string_view text)
        : text_(text)
    {
    }

    bool next(Line &line)
    {
        if (pos_ >= text_.size())
            return false;
        line.begin = pos_;
        const std::size_t brk = text_.find_first_of("\r\n", pos_);
        if (brk == std::string_view::npos) {
            line.contentEnd = line.end = text_.size();
        } else {
            line.contentEnd = brk;
            line.end = brk + 1;
            if (text_[brk] == '\r' && line.end < text_.size() && text_[line.end] == '\n')
                ++line.end;
        }
        pos_ = line.end;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A line's content, without the byte order mark when it is the first line.
std::string_view contentOf(std::string_view text, const Line &line)
{
    std::string_view content = text.substr(line.begin, line.contentEnd - line.begin);
    if (line.begin == 0 && content.starts_with(utf8Bom))
        content.remove_prefix(utf8Bom.size());
    return content;
}

enum class LineKind { Other, Section, Key };

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    std::string_view name; // section or key name, trimmed
    std::string_view value; // for a key: everything after the first "=", verbatim
};

ParsedLine parseLine(std::string_view text, const Line &line)
{
    const std::string_view content = contentOf(text, line);
    ParsedLine parsed;
    const std::string_view lead = trimmed(content);
    if (lead.starts_with('[')) {
        const std::string_view inner = lead.substr(1);
        parsed.kind = LineKind::Section;
        parsed.name = trimmed(inner.substr(0, inner.find(']')));
        return parsed;
    }
    if (lead.starts_with(';'))
        return parsed;
    const std::size_t eq = content.find('=');
    if (eq == std::string_view::npos)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = trimmed(content.substr(0, eq));
    parsed.value = content.substr(eq + 1);
    return parsed;
}

// Where a section and a key sit in the text. Only the first section of a name and the first key
// of a name within it count, for reading and for writing alike.
struct Location
{
    bool sectionFound = false;
    bool keyFound = false;
    Line keyLine;
    std::string_view value;
    // The last key line of the section, or its section line when it has no keys: a new key goes
    // after it, so that blank lines and comments closing the section stay below the new key.
    Line insertAfter;
};

Location locate(std::string_view text, std::string_view section, std::string_view key)
{
    section = trimmed(section);
    key = trimmed(key);
    Location loc;
    LineReader reader(text);
    Line line;
    while (reader.next(line)) {
        const ParsedLine parsed = parseLine(text, line);
        if (!loc.sectionFound) {
            if (parsed.kind == LineKind::Section && sameName(parsed.name, section)) {
                loc.sectionFound = true;
                loc.insertAfter = line;
            }
            continue;
        }
        if (parsed.kind == LineKind::Section)
            break;
        if (parsed.kind == LineKind::Key) {
            loc.insertAfter = line;
            if (sameName(parsed.name, key)) {
                loc.keyFound = true;
                loc.keyLine = line;
                loc.value = parsed.value;
                break;
            }
        }
    }
    return loc;
}

Line lastLine(std::string_view text)
{
    Line last;
    LineReader reader(text);
    while (reader.next(last)) { }
    return last;
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// A key's value as a read gives it. The cut comes first, as in the private-profile read, which
// takes the line into its buffer and trims what the buffer holds: blanks ahead of a long value
// count towards the 2047 characters, and a closing quote beyond them leaves the opening one.
std::string_view valueAsRead(std::string_view raw)
{
    std::string_view value = trimmed(raw.substr(0, IniText::maxValueLength));
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

bool isStorableSection(std::string_view section)
{
    return section.find_first_of("]\r\n") == std::string_view::npos;
}

bool isStorableKey(std::string_view key)
{
    key = trimmed(key);
    return !key.empty() && !key.starts_with('[') && !key.starts_with(';')
        && key.find_first_of("=\r\n") == std::string_view::npos;
}

std::string keyLineFor(std::string_view key, std::string_view value)
{
    std::string line;
    line.reserve(key.size() + value.size() + 3);
    line.append(key).append("=");
    for (const char c : value)
        line.push_back(c == '\r' || c == '\n' ? ' ' : c);
    line.append(lineEnd);
    return line;
}

} // namespace

IniText::IniText(std::string bytes)
    : bytes_(std::move(bytes))
{
}

std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const
{
    const Location loc = locate(bytes_, section, key);
    if (!loc.keyFound)
        return std::nullopt;
    return std::string(valueAsRead(loc.value));
}

std::string IniText::readBack(std::string_view value)
{
    IniText text;
    text.setValue("section", "key", value);
    return *text.value("section", "key");
}

bool IniText::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    if (!isStorableSection(section) || !isStorableKey(key))
        return false;

    const std::string_view text = bytes_;
    const std::string keyLine = keyLineFor(key, value);
    const Location loc = locate(text, section, key);
    std::string out;
    out.reserve(text.size() + keyLine.size() + section.size() + 6);

    // The text through the given line, ending that line when it is the last one and has no line
    // end yet; a text of nothing but a byte order mark is left without one.
    const auto copyThrough = [&](const Line &line) {
        out.append(text.substr(0, line.end));
        if (line.end == line.contentEnd && !contentOf(text, line).empty())
            out.append(lineEnd);
    };

    if (loc.keyFound) {
        out.append(text.substr(0, loc.keyLine.begin));
        out.append(keyLine);
        out.append(text.substr(loc.keyLine.end));
    } else if (loc.sectionFound) {
        copyThrough(loc.insertAfter);
        out.append(keyLine);
        out.append(text.substr(loc.insertAfter.end));
    } else {
        if (!text.empty())
            copyThrough(lastLine(text));
        out.append("[").append(section).append("]").append(lineEnd);
        out.append(keyLine);
    }
    bytes_ = std::move(out);
    return true;
}
