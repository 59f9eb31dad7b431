#pragma once

#include "IniFile.h"
#include "NetworkSettings.h"
#include "Preferences.h"

#include <string>
#include <string_view>

// The process's current working directory, whatever its length; empty when it cannot be had.
std::string currentDirectory();

// The settings file's path for a directory: the directory, "/", "zindrel.ini". A directory that
// already ends in "/" (the root) gets no second separator. An empty directory (the current one
// could not be named) gives the bare file name, so the file is still sought in the current
// directory rather than in the root.
std::string settingsPathFor(const std::string &directory);

// The settings file: the network settings in section CONFIG under the keys send_ip_addr,
// recv_ip_addr, udp_port, text_encoding and multicast_ttl, and the window's keep_in_tray, notify
// and mention_words in section WINDOW. The Options dialog's three keys and the preferences are
// saved apart. The path is fixed when the store is made; a later change of the current directory
// does not move it.
class SettingsStore
{
public:
    // The file in the current directory at this moment.
    static std::string defaultPath();

    explicit SettingsStore(std::string path = defaultPath());
    // Reads readFrom until the first save, which writes path with readFrom's whole text and the
    // change (IniFile); readFrom stays as it was. An empty readFrom is path itself. A save makes
    // the file's missing folder only where told to (the user's configuration folder).
    SettingsStore(std::string path, std::string readFrom,
        IniFile::MissingFolder missingFolder = IniFile::MissingFolder::Fails);

    // Where saves go.
    const std::string &path() const { return file_.fileName(); }
    // Where loads come from now: readFrom until the first save, then path().
    const std::string &readPath() const { return file_.readFileName(); }

    // Each key's value, or its default when the file, the section or the key is missing. Never
    // creates or writes the file; cannot fail.
    NetworkSettings load() const;

    // Writes the send address, the receive address and the port, in this order, each as it is.
    // The text encoding and the multicast TTL are left as the file has them: they are saved with
    // the preferences. A failed write throws IniFileError and the later writes are not attempted.
    void save(const NetworkSettings &settings);

    // The settings as a load gives them back once save has written them: the three keys that it
    // writes trimmed and unquoted, the others as they were.
    static NetworkSettings asLoaded(const NetworkSettings &saved);

    // Whether closing the window keeps the program running in the tray: "1" for on, anything
    // else or nothing for off. Cannot fail.
    bool keepInTray() const;
    // Whether the log is kept between starts: "1" for on, anything else or nothing for off.
    bool keepLog() const;

    // Which lines notify: "mentions" in any letter case for Mentions, anything else or nothing
    // for All. Cannot fail.
    NotifyLines notifyLines() const;
    // The words that name the user, as the file has them; empty when it has none. Cannot fail.
    std::string mentionWords() const;

    // Writes the text encoding and the multicast TTL, each as it is, keep_in_tray and keep_log as
    // "1" or "0", notify as "all" or "mentions", and mention_words as it is, in this order, each
    // only where that changes what a load gives: a key the file lacks stays out while its value is
    // the default, and a key that already reads as the value is not touched. So an OK that changed
    // nothing leaves any file byte for byte as it was, and older copies sharing a file see no key
    // they do not know until it matters. A failed write throws IniFileError and the later writes
    // are not attempted.
    void savePreferences(const Preferences &preferences);

    // Writes notify alone, as savePreferences() does: the File menu's choice of the lines that
    // notify. A failed write throws IniFileError.
    void saveNotifyLines(NotifyLines lines);

    // The preferences as a load gives them back once savePreferences has written them.
    static Preferences asLoaded(const Preferences &saved);

private:
    void writeChangedKey(std::string_view section, std::string_view key, std::string_view value,
        std::string_view defaultValue);

    IniFile file_;
};
