#pragma once

#include "PeerAddress.h"

#include <string>
#include <string_view>
#include <vector>

// What the command line of zindrel-console asks for.
struct ConsoleOptions
{
    enum class Mode {
        Chat, // standard input to the LAN, the LAN to standard output
        Listen, // the LAN to standard output; standard input is not read
        Send, // one line out, then the exit status says whether it went
        Help,
        Version,
    };
    Mode mode = Mode::Chat;
    std::string sendText;
    // Empty: zindrel.ini in the current directory.
    std::string settingsPath;
    bool showTime = false;
    // --to: the one copy that the lines of this run go to; Family::None (everyone the settings
    // name) when not given. No port: lines go to the settings' port.
    PeerAddress onlyTo;
    // --show-private: received lines sent to this computer alone begin with privateMark.
    bool showPrivate = false;
    static constexpr const char *privateMark = "(only to you) ";
    // --encoding: the canonical name of the text encoding for this run, in place of the settings'
    // text_encoding; empty when not given.
    std::string textEncoding;
    // Set when the command line is not understood; the other members are then meaningless.
    std::string error;

    // The arguments after the program's name.
    static ConsoleOptions parse(const std::vector<std::string_view> &arguments);
    static std::string usage();
    static std::string versionText();
};
