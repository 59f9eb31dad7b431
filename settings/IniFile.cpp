/*
 * Reads and writes single values by loading the whole file, handing its bytes to an IniText and,
 * for a write, putting the edited bytes back in its place.
 */
#include "IniFile.h"

#include <utility>

IniFile::IniFile(std::string path)
    : file_(std::move(path))
{
}

std::string IniFile::readString(
    std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    std::optional<std::string> bytes = file_.read();
    if (!bytes)
        return std::string(defaultValue);
    const IniText text(std::move(*bytes));
    return text.value(section, key).value_or(std::string(defaultValue));
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    // No bytes, a refused name and a failed replacement all reach the same throw.
    if (std::optional<std::string> bytes = file_.read()) {
        IniText text(std::move(*bytes));
        if (text.setValue(section, key, value) && file_.replace(text.bytes()))
            return;
    }
    throw IniFileError("Unable to write to " + fileName());
}
