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

    // $XDG_STATE_HOME/zindrel, or $HOME/.local/state/zindrel when XDG_STATE_HOME is unset,
    // empty or not an absolute path: where the program keeps what it writes for itself. Empty
    // when there is no home directory at all.
    static std::string stateFolder();
    static std::string stateFolder(const char *stateHome, const char *home);

    // The folder of the log kept for the settings file at settingsPath, inside stateFolder: one
    // per settings file, named after its canonical path (links followed, the file itself need not
    // exist yet), so two copies on different settings keep apart. Empty when stateFolder is.
    static std::string keptLogFolder(
        const std::string &stateFolder, const std::string &settingsPath);

    // Why path cannot be the settings file, as a phrase that names it ("the settings file
    // /tmp is a directory"); empty when it can. A file that does not exist yet is fine: the
    // first save makes it. Links are followed.
    static std::string problemWith(const std::string &path, Folder folder);
};
