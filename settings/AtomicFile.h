#pragma once

#include <optional>
#include <string>
#include <string_view>

// A file that is read whole and replaced whole, never written in place: a reader sees either the
// old bytes or the new ones, and a failed replace leaves the old file as it was.
//
// Only a regular file is read or replaced, symbolic links followed. A path that is a symbolic
// link stays one: a replace follows its chain of links and replaces the file at its end (makes
// it, when the last link dangles). A replace keeps the file's permissions and refuses a file that
// they do not let the user write, root included when root owns it; a new file gets mode 0644
// less the umask.
class AtomicFile
{
public:
    explicit AtomicFile(std::string path);

    const std::string &path() const { return path_; }

    // The file's bytes; empty when there is no file. Nothing when the path names something other
    // than a regular file (a directory, a FIFO, a device) or the file cannot be read.
    std::optional<std::string> read() const;

    // Writes bytes to a temporary file in the directory of the file (the links' final target),
    // syncs it, gives it the file's permissions and renames it over the file, then syncs the
    // directory. False when any step fails; the file is then as it was and no temporary file is
    // left.
    [[nodiscard]] bool replace(std::string_view bytes);

private:
    std::string path_;
};
