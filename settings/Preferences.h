#pragma once

#include "NetworkSettings.h"

#include <string>

// Which received lines ask for attention, notify and count in the tray.
enum class NotifyLines {
    All, // INI value "all", and anything but "mentions"
    Mentions, // "mentions": the lines that name the user, and the lines only to this computer
};

// The settings of the Preferences dialog, held as text exactly as read or typed where they are
// text. A default-constructed value holds the defaults.
struct Preferences
{
    // INI key text_encoding in section CONFIG; the engine takes it with the network settings.
    std::string textEncoding = NetworkSettings().textEncoding;
    // INI key multicast_ttl in section CONFIG; the engine takes it with the network settings.
    std::string multicastTtl = NetworkSettings().multicastTtl;
    // INI key keep_in_tray in section WINDOW: whether closing the window keeps the program
    // running in the tray.
    bool keepInTray = false;
    // INI key notify in section WINDOW.
    NotifyLines notify = NotifyLines::All;
    // INI key mention_words in section WINDOW: the words that name the user besides this
    // computer's host name, a comma-separated list, as typed.
    std::string mentionWords {};
    // INI key keep_log in section WINDOW: whether the log is kept between starts.
    bool keepLog = false;

    bool operator==(const Preferences &) const = default;
};
