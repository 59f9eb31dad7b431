/*
 * Works out where the settings and the kept log live, and tells whether a given path can serve, by
 * asking the environment, the password database and the file system; it makes and writes nothing.
 * The overloads without a home parameter look the values up and pass them to the ones that hold
 * the rule. An empty string means that there is no such path or, from the checks, that there is no
 * problem.
 */
#include "SettingsLocation.h"

#include "AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isAbsolute(const char *path)
{
    return path && path[0] == '/';
}

std::string joined(std::string directory, const char *name)
{
    // A root directory already ends in "/", so "/" and "a" give "/a" and not "//a".
    if (!directory.ends_with('/'))
        directory += '/';
    return directory + name;
}

std::string homeDirectory()
{
    const char *home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    // The entry is null when the database has no record of the user; its strings belong to the
    // library, so the path is returned as a copy.
    const passwd *entry = ::getpwuid(::getuid());
    if (entry && isAbsolute(entry->pw_dir))
        return entry->pw_dir;
    return {};
}

// The path with its links and dots resolved as far as it exists; a last part that does not exist
// yet is kept as it is.
std::string canonicalPath(const std::string &path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    const std::string::size_type slash = path.rfind('/');
    // The folder keeps its slash, so that "/a.ini" splits into "/" and "a.ini" rather than into an
    // empty folder; a bare name is resolved against the current directory.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (::realpath(folder.c_str(), resolved))
        return joined(resolved, name.c_str());
    return path;
}

// FNV-1a, 64 bits: the same name for the same path on every run and every machine.
std::uint64_t pathHash(const std::string &path)
{
    std::uint64_t hash = 0xcbf29ce484222325U;
    for (const char c : path) {
        // Without the cast, bytes from 0x80 up would be sign-extended where char is signed, and
        // the hash would differ between machines.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3U;
    }
    return hash;
}

// For a path that stat has just reported missing: when its folder can be reached, only the file is
// absent, which is no problem.
std::string folderProblem(const std::string &path)
{
    struct stat st = {};
    const std::string folder = directoryOf(path);
    if (::stat(folder.c_str(), &st) == 0)
        return {};
    if (errno == ENOENT)
        return "the folder of the settings file " + path + " does not exist";
    return "cannot use the settings file " + path + ": " + std::strerror(errno);
}

} // namespace

std::string SettingsLocation::userFile()
{
    const std::string home = homeDirectory();
    // The local string home must outlive the call, since only a pointer into it is passed on.
    return userFile(std::getenv("XDG_CONFIG_HOME"), home.empty() ? nullptr : home.c_str());
}

std::string SettingsLocation::userFile(const char *configHome, const char *home)
{
    std::string base;
    if (isAbsolute(configHome))
        base = configHome;
    else if (isAbsolute(home))
        base = joined(home, ".config");
    else
        return {};
    return joined(joined(base, "zindrel"), "zindrel.ini");
}

std::string SettingsLocation::stateFolder()
{
    const std::string home = homeDirectory();
    return stateFolder(std::getenv("XDG_STATE_HOME"), home.empty() ? nullptr : home.c_str());
}

std::string SettingsLocation::stateFolder(const char *stateHome, const char *home)
{
    if (isAbsolute(stateHome))
        return joined(stateHome, "zindrel");
    if (isAbsolute(home))
        return joined(joined(home, ".local/state"), "zindrel");
    return {};
}

std::string SettingsLocation::keptLogFolder(
    const std::string &stateFolder, const std::string &settingsPath)
{
    if (stateFolder.empty())
        return {};
    // The name takes 4 characters and 16 hex digits, 21 bytes with the closing NUL, so it fits.
    char name[32];
    std::snprintf(name, sizeof name, "log-%016llx",
        static_cast<unsigned long long>(pathHash(canonicalPath(settingsPath))));
    return joined(stateFolder, name);
}

std::string SettingsLocation::standInFor(const std::string &userFile)
{
    const std::string home = homeDirectory();
    return standInFor(userFile, home.empty() ? nullptr : home.c_str());
}

std::string SettingsLocation::standInFor(const std::string &userFile, const char *home)
{
    struct stat st = {};
    if (userFile.empty() || !isAbsolute(home) || ::lstat(userFile.c_str(), &st) == 0
        || errno != ENOENT)
        return {};
    std::string file = joined(home, "zindrel.ini");
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return file;
}

std::string SettingsLocation::problemWith(const std::string &path, Folder folder)
{
    if (path.empty())
        return "the settings file needs a name";
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return "the settings file " + path + " is a directory";
        if (!S_ISREG(st.st_mode))
            return "the settings file " + path + " is not a regular file";
        return {};
    }
    if (errno == ENOTDIR)
        return "the folder of the settings file " + path + " is not a directory";
    if (errno != ENOENT)
        return "cannot use the settings file " + path + ": " + std::strerror(errno);
    // From here on the error is ENOENT. A path such as "new/" has no file name after its last
    // slash, so a save could not make a file there, whichever folder rule applies.
    if (path.ends_with('/'))
        return "the settings file " + path + " names a directory";
    if (folder == Folder::MadeOnFirstSave)
        return {};
    return folderProblem(path);
}
