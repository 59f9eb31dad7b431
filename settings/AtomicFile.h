#pragma once

#include <optional>
#include <string>
#include <string_view>

// The folder part of a path: "." for a bare name, "/" for a file in the root.
std::string directoryOf(const std::string &path);

// A file that is read whole and replaced whole: a reader sees either the old bytes or the new
// ones, and a failed replace leaves the old file as it was.
//
// Only a regular file is read or replaced, symbolic links followed. A path that is a symbolic
// link stays one: a replace follows its chain of links and replaces the file at its end (makes
// it, when the last link dangles). A replace keeps the file's permissions, owner and group and
// refuses a file that they do not let the user write, root included when root owns it; a new
// file gets mode 0644 less the umask. A file with more than one name (hard links), or one whose
// owner and group the user may not give a new file, is written in place instead, so that every
// name keeps showing it and it stays its owner's.
class AtomicFile
{
public:
    // What a replace does when the file's folder is missing: fail, or make the folder and its
    // missing parents, each with mode 0700, as the XDG base directory rules ask of a program that
    // writes into a configuration folder not there yet. Only a path that is no link has its
    // folder made, and reads make nothing, so a run that never saves leaves no trace.
    enum class MissingFolder { Fails, Made };

    explicit AtomicFile(std::string path, MissingFolder missingFolder = MissingFolder::Fails);

    const std::string &path() const { return path_; }

    // The file's bytes; empty when there is no file. Nothing when the path names something other
    // than a regular file (a directory, a FIFO, a device) or the file cannot be read.
    std::optional<std::string> read() const;

    // Writes bytes to a temporary file in the directory of the file (the links' final target),
    // gives it the file's owner, group and permissions, syncs it and renames it over the file,
    // then syncs the directory. In place where a new file would not do (see above): space for
    // the new text reserved, the text written over the old and synced, the old length cut. False
    // when any step fails; the file is then as it was (in place: unless the failure came after
    // the first byte was written) and no temporary file is left.
    [[nodiscard]] bool replace(std::string_view bytes);

private:
    std::string path_;
    MissingFolder missingFolder_;
};
