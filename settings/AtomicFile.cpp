#include "AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>
#include <utility>

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

mode_t currentUmask()
{
    // /proc tells the umask without changing it; the fallback briefly sets it, which only a
    // file created by another thread at that very moment could notice.
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "Umask:") {
            unsigned int mask = 0;
            if (status >> std::oct >> mask)
                return static_cast<mode_t>(mask & 0777);
            break;
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

std::string baseNameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int maxLinksFollowed = 40;

std::optional<std::string> linkText(const std::string &path, std::size_t expectedSize)
{
    std::string text(expectedSize + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// The file that path names once its chain of symbolic links is followed: path itself when it is
// no link. The file need not exist (a dangling link names the file that a write creates). A
// relative link is joined to its own directory as it stands, never tidied, so that ".." after a
// linked directory goes where the kernel takes it. Nothing when the chain cannot be followed.
std::optional<std::string> finalTarget(const std::string &path)
{
    std::string current = path;
    for (int links = 0; links <= maxLinksFollowed; ++links) {
        struct stat st = {};
        if (::lstat(current.c_str(), &st) != 0)
            return errno == ENOENT ? std::optional(current) : std::nullopt;
        if (!S_ISLNK(st.st_mode))
            return current;
        const std::optional<std::string> text
            = linkText(current, static_cast<std::size_t>(st.st_size));
        if (!text || text->empty())
            return std::nullopt;
        if (text->front() == '/') {
            current = *text;
        } else {
            const std::string dir = directoryOf(current);
            current = dir + (dir.ends_with('/') ? "" : "/") + *text;
        }
    }
    return std::nullopt;
}

// Root may write any file, yet a file that its owner has made read-only is kept so, for root as
// for anyone: the owner's write bit decides for the owner, the kernel for everybody else.
bool mayReplace(const std::string &path, const struct stat &st)
{
    if (st.st_uid == ::geteuid() && (st.st_mode & S_IWUSR) == 0)
        return false;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

void syncDirectory(const std::string &dir)
{
    const FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// Makes dir and its missing parents with mode 0700 (less the umask), as the XDG base directory
// rules ask of a program that writes into a configuration folder that is not there yet. A
// folder that exists keeps its mode. Each new folder's entry is synced into its parent.
bool makeFolders(const std::string &dir)
{
    for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        const std::string folder = dir.substr(0, end);
        struct stat st = {};
        if (::stat(folder.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            // Another process that makes the same folder at the same moment is no failure.
            if (::mkdir(folder.c_str(), 0700) == 0)
                syncDirectory(directoryOf(folder));
            else if (errno != EEXIST)
                return false;
        } else if (!S_ISDIR(st.st_mode)) {
            return false;
        }
        if (end == std::string::npos)
            return true;
    }
}

} // namespace

AtomicFile::AtomicFile(std::string path, MissingFolder missingFolder)
    : path_(std::move(path))
    , missingFolder_(missingFolder)
{
}

std::optional<std::string> AtomicFile::read() const
{
    // Anything but a regular file is refused rather than read, so that a stray path can neither
    // block (a FIFO, hence O_NONBLOCK) nor feed an endless stream.
    const FileDescriptor fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::string();
        return std::nullopt;
    }
    struct stat st = {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            return bytes;
        else if (errno != EINTR)
            return std::nullopt;
    }
}

namespace {

// Writes the file in place, for the files that a replace would change beyond their content.
// Space for the longer of the two texts is reserved first, so that a full disk stops the write
// before any old byte is touched; the new text is then written over the old from the start and
// flushed, and only then is the old length cut. What it cannot avoid: a crash during the
// overwrite itself leaves old and new bytes mixed, and one between the flush and the cut leaves
// the new text followed by the old one's tail.
bool writeInPlace(const std::string &target, std::string_view bytes)
{
    const FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    struct stat st = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const auto oldSize = static_cast<std::size_t>(st.st_size);
    if (bytes.size() > oldSize
        && ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size())) != 0)
        return false;
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        return false;
    if (bytes.size() < oldSize)
        return ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0
            && ::fsync(fd.get()) == 0;
    return true;
}

} // namespace

bool AtomicFile::replace(std::string_view bytes)
{
    // A link stays a link: the file at the end of its chain is the one replaced, with the
    // temporary file beside it so that the rename stays within one directory.
    const std::optional<std::string> target = finalTarget(path_);
    if (!target)
        return false;

    mode_t mode = 0;
    struct stat st = {};
    const bool exists = ::lstat(target->c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode) || !mayReplace(*target, st))
            return false;
        mode = st.st_mode & 07777;
        // A new file would cut the other names of the file off from the new content.
        if (st.st_nlink > 1)
            return writeInPlace(*target, bytes);
    } else if (errno == ENOENT) {
        mode = 0644 & ~currentUmask();
    } else {
        return false;
    }

    const std::string dir = directoryOf(*target);
    if (!exists && *target == path_ && missingFolder_ == MissingFolder::Made && !makeFolders(dir))
        return false;
    std::string tempName
        = dir + (dir.ends_with('/') ? "" : "/") + "." + baseNameOf(*target) + ".XXXXXX";
    FileDescriptor fd(::mkstemp(tempName.data()));
    if (fd.get() < 0)
        return false;

    // The new file takes the old one's owner and group. Who may not give it them (a user saving
    // a group-writable file that another user owns) writes the old file in place instead.
    if (exists && ::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
        ::close(fd.release());
        ::unlink(tempName.c_str());
        return writeInPlace(*target, bytes);
    }

    bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    ok = (::close(fd.release()) == 0) && ok;
    ok = ok && ::rename(tempName.c_str(), target->c_str()) == 0;
    if (!ok) {
        ::unlink(tempName.c_str());
        return false;
    }
    syncDirectory(dir);
    return true;
}

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}
