/*
 * Maps typed settings onto text keys of one INI file, held as an IniFile, and back. Loads ask for
 * a key together with its default; save() hands its three values over without comparing, while
 * savePreferences() first compares what the file yields now with what the new text would yield and
 * writes on a difference. IniText::readBack() is the shared measure of how a written text comes
 * back, so both asLoaded() overloads can predict a load without reading the file.
 */
#include "SettingsStore.h"

#include "IniText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr char fileName[] = "zindrel.ini";
constexpr char configSection[] = "CONFIG";
constexpr char sendAddressKey[] = "send_ip_addr";
constexpr char receiveAddressKey[] = "recv_ip_addr";
constexpr char portKey[] = "udp_port";
constexpr char textEncodingKey[] = "text_encoding";
constexpr char multicastTtlKey[] = "multicast_ttl";
constexpr char windowSection[] = "WINDOW";
constexpr char keepInTrayKey[] = "keep_in_tray";
constexpr char notifyKey[] = "notify";
constexpr char mentionWordsKey[] = "mention_words";
constexpr char keepLogKey[] = "keep_log";
// What no value read from the file can be, since a line break ends every value.
constexpr char missing[] = "\n";

// The four-iterator std::equal compares lengths too, so "mention" and "mentionsx" both give All.
// Only the value's letters are lowered, so the constant has to stay in lower case.
NotifyLines notifyLinesOf(std::string_view value)
{
    constexpr std::string_view mentions = "mentions";
    const bool named = std::equal(
        value.begin(), value.end(), mentions.begin(), mentions.end(), [](char one, char other) {
            // A plain char above 127 may be negative, for which tolower is undefined; the cast
            // prevents that.
            return std::tolower(static_cast<unsigned char>(one)) == other;
        });
    return named ? NotifyLines::Mentions : NotifyLines::All;
}

} // namespace

std::string currentDirectory()
{
    // Starts at 256 bytes and doubles while getcwd reports ERANGE: a path of 600 characters fails
    // at 256 and 512 and fits at 1024.
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.data());
        // Another error, such as a removed directory, would come back at any size, so the loop
        // gives up with an empty string, which settingsPathFor() accepts.
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string settingsPathFor(const std::string &directory)
{
    if (directory.empty())
        return fileName;
    if (directory.ends_with('/'))
        return directory + fileName;
    return directory + '/' + fileName;
}

std::string SettingsStore::defaultPath()
{
    return settingsPathFor(currentDirectory());
}

SettingsStore::SettingsStore(std::string path)
    : file_(std::move(path))
{
}

SettingsStore::SettingsStore(
    std::string path, std::string readFrom, IniFile::MissingFolder missingFolder)
    : file_(std::move(path), std::move(readFrom), missingFolder)
{
}

NetworkSettings SettingsStore::load() const
{
    const NetworkSettings defaults;
    NetworkSettings settings;
    settings.sendAddress = file_.readString(configSection, sendAddressKey, defaults.sendAddress);
    settings.receiveAddress
        = file_.readString(configSection, receiveAddressKey, defaults.receiveAddress);
    settings.port = file_.readString(configSection, portKey, defaults.port);
    settings.textEncoding = file_.readString(configSection, textEncodingKey, defaults.textEncoding);
    settings.multicastTtl = file_.readString(configSection, multicastTtlKey, defaults.multicastTtl);
    return settings;
}

// The encoding and the TTL are copied unchanged because save() does not write them.
NetworkSettings SettingsStore::asLoaded(const NetworkSettings &saved)
{
    NetworkSettings settings;
    settings.sendAddress = IniText::readBack(saved.sendAddress);
    settings.receiveAddress = IniText::readBack(saved.receiveAddress);
    settings.port = IniText::readBack(saved.port);
    settings.textEncoding = saved.textEncoding;
    settings.multicastTtl = saved.multicastTtl;
    return settings;
}

void SettingsStore::save(const NetworkSettings &settings)
{
    file_.writeString(configSection, sendAddressKey, settings.sendAddress);
    file_.writeString(configSection, receiveAddressKey, settings.receiveAddress);
    file_.writeString(configSection, portKey, settings.port);
}

bool SettingsStore::keepInTray() const
{
    // The comparison is exact: "true" or "01" reads as off.
    return file_.readString(windowSection, keepInTrayKey, "0") == "1";
}

NotifyLines SettingsStore::notifyLines() const
{
    return notifyLinesOf(file_.readString(windowSection, notifyKey, ""));
}

std::string SettingsStore::mentionWords() const
{
    return file_.readString(windowSection, mentionWordsKey, "");
}

bool SettingsStore::keepLog() const
{
    return file_.readString(windowSection, keepLogKey, "0") == "1";
}

void SettingsStore::savePreferences(const Preferences &preferences)
{
    // These defaults have to agree with those that load() takes from NetworkSettings. A value
    // equal to the default is left out of a file that lacks the key, so a later load() would
    // otherwise return something else.
    const Preferences defaults;
    writeChangedKey(
        configSection, textEncodingKey, preferences.textEncoding, defaults.textEncoding);
    writeChangedKey(
        configSection, multicastTtlKey, preferences.multicastTtl, defaults.multicastTtl);
    // The last "0" has to match the fallback in keepInTray() and keepLog(), since it stands for
    // what an absent key reads as.
    writeChangedKey(windowSection, keepInTrayKey, preferences.keepInTray ? "1" : "0", "0");
    writeChangedKey(windowSection, keepLogKey, preferences.keepLog ? "1" : "0", "0");
    saveNotifyLines(preferences.notify);
    // Blanks around the list, which quotes keep in the file, part no word from another.
    if (IniText::readBack(preferences.mentionWords) != IniText::readBack(mentionWords()))
        file_.writeString(windowSection, mentionWordsKey, preferences.mentionWords);
}

void SettingsStore::saveNotifyLines(NotifyLines lines)
{
    // Any value that reads as the choice stays as it is, "Mentions" or "every" alike.
    if (notifyLines() == lines)
        return;
    // "all" is written only over a value that reads as Mentions; a file without the key already
    // reads as All and returned above.
    file_.writeString(
        windowSection, notifyKey, lines == NotifyLines::Mentions ? "mentions" : "all");
}

Preferences SettingsStore::asLoaded(const Preferences &saved)
{
    Preferences preferences = saved;
    preferences.textEncoding = IniText::readBack(saved.textEncoding);
    preferences.multicastTtl = IniText::readBack(saved.multicastTtl);
    preferences.mentionWords = IniText::readBack(saved.mentionWords);
    return preferences;
}

void SettingsStore::writeChangedKey(std::string_view section, std::string_view key,
    std::string_view value, std::string_view defaultValue)
{
    // The line break as fallback tells an absent key from one that is present but empty. With
    // keep_in_tray absent, "0" equals the default and nothing is written, while "1" is. With "yes"
    // in the file, "0" is written, although both read as off.
    const std::string present = file_.readString(section, key, missing);
    // The file's values arrive trimmed and unquoted, so the new value is brought to the same form
    // first. Otherwise a value with outer blanks would count as changed at every save.
    const std::string next = IniText::readBack(value);
    // A key the file lacks reads as its default.
    if (next == (present == missing ? std::string(defaultValue) : present))
        return;
    // Writes the value as given, not its read-back form, which serves the comparison alone.
    file_.writeString(section, key, value);
}
