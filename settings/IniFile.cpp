#include "IniFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <utility>

namespace {

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view lineEnd = "\r\n";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return asciiLower(x) == asciiLower(y);
    });
}

// One line of the file: [begin, contentEnd) is its text, [contentEnd, end) its line end
// (CR LF, LF, CR, or nothing on a last line).
struct Line
{
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;
};

enum class LineKind { Other, Section, Key };

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    std::string_view name; // section or key name, trimmed
    std::string_view value; // for a key: everything after the first "=", verbatim
};

class LineReader
{
public:
    explicit LineReader(std::string_view data)
        : data_(data)
    {
    }

    bool next(Line &line)
    {
        if (pos_ >= data_.size())
            return false;
        line.begin = pos_;
        const std::size_t brk = data_.find_first_of("\r\n", pos_);
        if (brk == std::string_view::npos) {
            line.contentEnd = line.end = data_.size();
        } else {
            line.contentEnd = brk;
            line.end = brk + 1;
            if (data_[brk] == '\r' && line.end < data_.size() && data_[line.end] == '\n')
                ++line.end;
        }
        pos_ = line.end;
        return true;
    }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

ParsedLine parseLine(std::string_view data, const Line &line)
{
    std::string_view text = data.substr(line.begin, line.contentEnd - line.begin);
    if (line.begin == 0 && text.starts_with(utf8Bom))
        text.remove_prefix(utf8Bom.size());

    ParsedLine parsed;
    const std::string_view lead = trimmed(text);
    if (lead.starts_with('[')) {
        const std::string_view inner = lead.substr(1);
        parsed.kind = LineKind::Section;
        parsed.name = trimmed(inner.substr(0, inner.find(']')));
        return parsed;
    }
    if (lead.starts_with(';'))
        return parsed;
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = trimmed(text.substr(0, eq));
    parsed.value = text.substr(eq + 1);
    return parsed;
}

// Where a section and a key sit in the file. Only the first section of a name and the first key
// of a name within it count, for reading and for writing alike.
struct Location
{
    bool sectionFound = false;
    bool keyFound = false;
    Line keyLine;
    std::string_view value;
    // The last key line of the section, or its section line when it has no keys: a new key goes
    // after it, so that blank lines and comments closing the section stay below the new key.
    Line insertAfter;
};

Location locate(std::string_view data, std::string_view section, std::string_view key)
{
    section = trimmed(section);
    key = trimmed(key);
    Location loc;
    LineReader reader(data);
    Line line;
    while (reader.next(line)) {
        const ParsedLine parsed = parseLine(data, line);
        if (!loc.sectionFound) {
            if (parsed.kind == LineKind::Section && sameName(parsed.name, section)) {
                loc.sectionFound = true;
                loc.insertAfter = line;
            }
            continue;
        }
        if (parsed.kind == LineKind::Section)
            break;
        if (parsed.kind == LineKind::Key) {
            loc.insertAfter = line;
            if (sameName(parsed.name, key)) {
                loc.keyFound = true;
                loc.keyLine = line;
                loc.value = parsed.value;
                break;
            }
        }
    }
    return loc;
}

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

enum class ReadResult { Ok, Missing, Failed };

// Reads a regular file whole. Anything else (a directory, a FIFO, a device) is refused rather
// than read, so that a stray path can neither block nor feed an endless stream.
ReadResult readWholeFile(const std::string &path, std::string &out)
{
    out.clear();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st = {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ReadResult::Failed;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return ReadResult::Ok;
        } else if (errno != EINTR) {
            return ReadResult::Failed;
        }
    }
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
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

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void syncDirectory(const std::string &dir)
{
    const FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// Replaces the file at path by one holding data, or leaves it as it was. The new file is written
// and synced under a temporary name in the same directory and then renamed over the old one.
bool replaceFile(const std::string &path, std::string_view data)
{
    mode_t mode = 0;
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return false;
        mode = st.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode = 0644 & ~currentUmask();
    } else {
        return false;
    }

    const std::string dir = directoryOf(path);
    std::string tempName
        = dir + (dir.ends_with('/') ? "" : "/") + "." + baseNameOf(path) + ".XXXXXX";
    FileDescriptor fd(::mkstemp(tempName.data()));
    if (fd.get() < 0)
        return false;

    bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), data) && ::fsync(fd.get()) == 0;
    ok = (::close(fd.release()) == 0) && ok;
    ok = ok && ::rename(tempName.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempName.c_str());
        return false;
    }
    syncDirectory(dir);
    return true;
}

bool isStorableSection(std::string_view section)
{
    return section.find_first_of("]\r\n") == std::string_view::npos;
}

bool isStorableKey(std::string_view key)
{
    key = trimmed(key);
    return !key.empty() && !key.starts_with('[') && !key.starts_with(';')
        && key.find_first_of("=\r\n") == std::string_view::npos;
}

} // namespace

TIniFile::TIniFile(std::string fileName)
    : fileName_(std::move(fileName))
{
}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(
    std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    std::string data;
    if (readWholeFile(fileName_, data) != ReadResult::Ok)
        return std::string(defaultValue);
    const Location loc = locate(data, section, key);
    if (!loc.keyFound)
        return std::string(defaultValue);
    return std::string(loc.value.substr(0, maxValueLength));
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    const EIniFileException failure("Unable to write to " + fileName_);
    if (!isStorableSection(section) || !isStorableKey(key))
        throw failure;

    std::string data;
    if (readWholeFile(fileName_, data) == ReadResult::Failed)
        throw failure;

    std::string keyLine;
    keyLine.reserve(key.size() + value.size() + 3);
    keyLine.append(key).append("=");
    for (const char c : value)
        keyLine.push_back(c == '\r' || c == '\n' ? ' ' : c);
    keyLine.append(lineEnd);

    const Location loc = locate(data, section, key);
    std::string out;
    out.reserve(data.size() + keyLine.size() + section.size() + 6);
    if (loc.keyFound) {
        out.append(data, 0, loc.keyLine.begin);
        out.append(keyLine);
        out.append(data, loc.keyLine.end);
    } else {
        // A last line without a line end gets one before anything is added after it; a file that
        // holds nothing but a byte order mark does not.
        const auto terminated = [&](const Line &line) {
            out.append(data, 0, line.end);
            std::string_view text(data.data() + line.begin, line.contentEnd - line.begin);
            if (line.begin == 0 && text.starts_with(utf8Bom))
                text.remove_prefix(utf8Bom.size());
            if (line.end == line.contentEnd && !text.empty())
                out.append(lineEnd);
        };
        if (loc.sectionFound) {
            terminated(loc.insertAfter);
            out.append(keyLine);
            out.append(data, loc.insertAfter.end);
        } else {
            if (!data.empty()) {
                Line last;
                LineReader reader(data);
                while (reader.next(last)) { }
                terminated(last);
            }
            out.append("[").append(section).append("]").append(lineEnd);
            out.append(keyLine);
        }
    }

    if (!replaceFile(fileName_, out))
        throw failure;
}
