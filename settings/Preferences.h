#pragma once

#include "NetworkSettings.h"

#include <string>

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
    // INI key keep_log in section WINDOW: whether the log is kept between starts.
    bool keepLog = false;

    bool operator==(const Preferences &) const = default;
};
