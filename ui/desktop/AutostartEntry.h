#pragma once

#include <QByteArray>
#include <QString>

// The desktop entry in the user's autostart folder that starts the program with the session,
// minimized into the tray, with the settings file of the running program.
class AutostartEntry
{
public:
    // How the entry starts the program: this program's file, and its settings file.
    struct Launch
    {
        QString program;
        bool userSettings = false;
        // Used when userSettings is false; a relative path is taken from the current directory,
        // and an empty one stands for zindrel.ini there, as the program's own default.
        QString settingsPath;
    };

    // $XDG_CONFIG_HOME/autostart/zindrel.desktop, the configuration folder found as for the
    // user's settings file: ~/.config when XDG_CONFIG_HOME is unset, empty or relative. Empty
    // when there is no home directory.
    static QString filePath();
    // Whether the entry is there now, as a file.
    static bool isPresent();
    // The entry's content, UTF-8. A path with a control character has no place in a desktop
    // entry, and neither has a program path with "="; such a launch goes into the text as it
    // is, and write() refuses it.
    static QByteArray text(const Launch &launch);
    // Writes the entry, replacing an older one in one step and making the autostart folder
    // (mode 0700) when missing. Empty on success, else a message that names the file and why.
    static QString write(const Launch &launch);
    // Removes the entry; no entry is no error. Empty on success, else a message as above.
    static QString remove();
};
