#pragma once

#include "AtomicFile.h"
#include "IniText.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised when a value cannot be written to the settings file. The message is
// "Unable to write to " followed by the file's full path.
class IniFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A settings file in the Windows INI format (the rules are IniText's), addressed by its path. No
// file is held open between calls: every read goes to the file, every write replaces it at once
// (AtomicFile). A symbolic link at the path is followed for reading and writing alike and stays a
// link. A path that exists but is not a regular file, links followed, is never read (the default
// comes back) nor written (the write fails); nor is a file that the user may not write.
class IniFile
{
public:
    static constexpr std::size_t maxValueLength = IniText::maxValueLength;

    using MissingFolder = AtomicFile::MissingFolder;

    explicit IniFile(std::string path, MissingFolder missingFolder = MissingFolder::Fails);
    // Reads come from readFrom in place of path until the first write that succeeds. That write
    // starts from readFrom's text, so that the file at path gets the whole of it with the change;
    // readFrom itself is never written. Where readFrom cannot be read at the write, path's own
    // text is the start. An empty readFrom is path itself.
    IniFile(
        std::string path, std::string readFrom, MissingFolder missingFolder = MissingFolder::Fails);

    const std::string &fileName() const { return file_.path(); }
    // The file that reads come from now.
    const std::string &readFileName() const { return source().path(); }

    // The key's value; defaultValue when the file, the section or the key is missing.
    std::string readString(
        std::string_view section, std::string_view key, std::string_view defaultValue) const;

    // Writes the value at once. Throws IniFileError on failure, a name that the file could not
    // give back included; the file is then unchanged.
    void writeString(std::string_view section, std::string_view key, std::string_view value);

private:
    const AtomicFile &source() const { return readFrom_ ? *readFrom_ : file_; }

    AtomicFile file_;
    std::optional<AtomicFile> readFrom_;
};
