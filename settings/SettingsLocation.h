#pragma once

#include <string>

// Where the window keeps its settings when the command line names the place: the user's file
// under the XDG configuration folder, or a path given outright, checked before the window opens.
class SettingsLocation
{
public:
    // Whether the file's folder must be there already (a path given outright) or is made by the
    // first save (the user's file).
    enum class Folder { MustExist, MadeOnFirstSave };

    // $XDG_CONFIG_HOME/zindrel/zindrel.ini, or $HOME/.config/zindrel/zindrel.ini when
    // XDG_CONFIG_HOME is unset, empty or not an absolute path, as the XDG base directory rules
    // have it. A HOME that is unset, empty or relative gives way to the home directory of the
    // password database. Empty when there is no home directory at all.
    static std::string userFile();
    // The same rule on given values; nullptr stands for an unset variable. Empty when the rule
    // needs home and home is no absolute path.
    static std::string userFile(const char *configHome, const char *home);

    // What the user's settings are read from while the user's file is not there yet (nothing at
    // its path, not even a link): zindrel.ini in the home folder, where a start without options
    // from the home folder keeps its settings, when that is a regular file (links followed). The
    // first save then writes the user's file (SettingsStore). Empty otherwise.
    static std::string standInFor(const std::string &userFile);
    // The same with the home folder given; nullptr or a relative path stands for none.
    static std::string standInFor(const std::string &userFile, const char *home);

    // Why path cannot be the settings file, as a phrase that names it ("the settings file
    // /tmp is a directory"); empty when it can. A file that does not exist yet is fine: the
    // first save makes it. Links are followed.
    static std::string problemWith(const std::string &path, Folder folder);
};
