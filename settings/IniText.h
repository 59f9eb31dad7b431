#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text of a settings file in the Windows INI format, read and edited as bytes in memory.
//
// Section and key names match without regard to ASCII letter case, after blanks and tabs around
// them are trimmed. A value is everything after the first "=" up to the line end; a read cuts it
// to its first 2047 characters, then drops the blanks and tabs around what is left and one pair of
// enclosing quotation marks (the same character, " or ', first and last). Lines starting with ";"
// and lines without "=" never match a key. Where a section or a key appears twice, only the first
// one is read and written. CR LF, LF and CR all end a line on reading, a UTF-8 byte order mark at
// the start is skipped, and NUL bytes are ordinary bytes.
//
// Setting a value writes it as it is, so a value with blanks or tabs around it, or enclosed in
// quotation marks, reads back without them. Setting rewrites only the key's own line (or adds one)
// and ends it with CR LF; every other byte stays as it was, line ends and byte order mark
// included, except that a last line without a line end gets one when a line is added after it. A
// new key goes right after the last key line of its section (so blank lines and comments closing
// the section stay below it), or right after the section line when the section has no keys; a new
// section goes to the end.
class IniText
{
public:
    static constexpr std::size_t maxValueLength = 2047;

    IniText() = default;
    explicit IniText(std::string bytes);

    const std::string &bytes() const { return bytes_; }

    // The key's value, cut to maxValueLength, trimmed and unquoted; nothing when the section or the
    // key is missing. A key that is present with nothing (or only blanks) after "=" gives the
    // empty string.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // Sets the key's value. A line break in the value becomes a blank, so that a value can never
    // add or change another line. A name that the text could not give back (a key that is empty
    // or holds "=", starts with "[" or ";"; a section name holding "]"; a line break in either)
    // is refused: the text stays as it was and the result is false.
    bool setValue(std::string_view section, std::string_view key, std::string_view value);

    // What a read gives back of a value that setValue wrote.
    static std::string readBack(std::string_view value);

private:
    std::string bytes_;
};
