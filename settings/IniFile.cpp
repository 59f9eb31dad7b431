/*
 * Keeps no text between calls: a read parses the source file's bytes afresh, and a write edits one
 * value in a fresh copy, then replaces the whole file.
 */
#include "IniFile.h"

#include <utility>

IniFile::IniFile(std::string path, MissingFolder missingFolder)
    : file_(std::move(path), missingFolder)
{
}

IniFile::IniFile(std::string path, std::string readFrom, MissingFolder missingFolder)
    : file_(std::move(path), missingFolder)
{
    if (!readFrom.empty())
        readFrom_.emplace(std::move(readFrom));
}

std::string IniFile::readString(
    std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    std::optional<std::string> bytes = source().read();
    if (!bytes)
        return std::string(defaultValue);
    const IniText text(std::move(*bytes));
    return text.value(section, key).value_or(std::string(defaultValue));
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    std::optional<std::string> bytes = readFrom_ ? readFrom_->read() : std::nullopt;
    if (!bytes)
        bytes = file_.read();
    // A file that does not exist reads as empty text and can be written; no bytes here means the
    // path could not be read, and that ends in the throw.
    if (bytes) {
        IniText text(std::move(*bytes));
        if (text.setValue(section, key, value) && file_.replace(text.bytes())) {
            // Dropped only once the replace has succeeded, so after a failed write reads still
            // come from readFrom.
            readFrom_.reset();
            return;
        }
    }
    throw IniFileError("Unable to write to " + fileName());
}
