#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Raised when a value cannot be written to the settings file. The message is
// "Unable to write to " followed by the file's full path.
class EIniFileException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A settings file in the Windows INI format, addressed by its path. No file is held open between
// calls: every read goes to the file, every write replaces it at once (atomically, through a
// temporary file in the same directory and a rename, keeping the file's permissions).
//
// Section and key names match without regard to ASCII letter case, after blanks and tabs around
// them are trimmed. A value is everything after the first "=" up to the line end, untrimmed, and
// is cut to its first 2047 characters when read. Lines starting with ";" and lines without "="
// never match a key. Where a section or a key appears twice, only the first one is read and
// written. The file is taken as bytes: CR LF, LF and CR all end a line on reading, a UTF-8 byte
// order mark at the start is skipped, and NUL bytes are ordinary bytes.
//
// A write rewrites only the key's own line (or adds one) and ends it with CR LF; every other byte
// stays as it was, line ends and byte order mark included, except that a last line without a
// line end gets one when a line is added after it. A new key goes right after the last key line of
// its section (so blank lines and comments closing the section stay below it), or right after the
// section line when the section has no keys; a new section goes to the end of the file. A new
// file gets mode 0644 less the umask. A path that is a symbolic link is replaced by a regular
// file; the link's target is left alone. A path that exists but is not a regular file is never
// read (the default comes back) nor written (the write fails).
class TIniFile
{
public:
    explicit TIniFile(std::string fileName);
    ~TIniFile();

    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const std::string &FileName() const { return fileName_; }

    // The key's value; defaultValue when the file, the section or the key is missing. A key that
    // is present with nothing after "=" gives the empty string.
    std::string ReadString(
        std::string_view section, std::string_view key, std::string_view defaultValue) const;

    // Writes the value at once. A line break in the value is written as a blank, so that a value
    // can never add or change another line of the file. Throws EIniFileException on failure; the
    // file is then unchanged. A name that the file could not give back (a key that is empty or
    // holds "=", starts with "[" or ";"; a section name holding "]"; a line break in either) is
    // such a failure.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    static constexpr std::size_t maxValueLength = 2047;

private:
    std::string fileName_;
};
