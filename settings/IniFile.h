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
// Section and key names match without regard to letter case; lines end with CR LF; a value is
// cut to its first 2047 characters when read; other sections, keys and lines are left as they
// are; a new key goes to the end of its section, a new section to the end of the file.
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
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // Writes the value at once. A line break in the value is written as a blank, so that a value
    // can never add or change another line of the file. Throws EIniFileException on failure; the
    // file is then unchanged.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    static constexpr std::size_t maxValueLength = 2047;

private:
    std::string fileName_;
};
