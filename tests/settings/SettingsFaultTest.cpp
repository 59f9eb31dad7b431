/*
 * Checks that a settings save which the system refuses leaves the old file and its directory as
 * they were, that a successful save keeps the file's owner, group, mode and other names, and that
 * odd files still load. The tests work in temporary directories: they set up a fault, record bytes
 * and entries, try the save and compare. Faults that need another user or a mount run in a forked
 * child, which changes only itself and sends a SaveOutcome back through a pipe; the parent does
 * the comparing. What the machine does not permit becomes a skip, while a setup that goes wrong in
 * the child fails the test.
 */
#include "SettingsFile.h"
#include "SettingsStore.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Used as user id and group id alike in dropToNobody(), and as the group through which the
// unprivileged saver may write a file in saveKeepsOwnerGroupAndNames().
constexpr uid_t nobody = 65534;

const QByteArray oldFile = "; kept as it is\r\n[CONFIG]\r\nsend_ip_addr=10.0.0.255\r\n"
                           "recv_ip_addr=10.0.0.1\r\nudp_port=7000\r\n";

// The order is send address, receive address, port; the expected lists in the tests rely on it.
QStringList asList(const NetworkSettings &s)
{
    return { QString::fromStdString(s.sendAddress), QString::fromStdString(s.receiveAddress),
        QString::fromStdString(s.port) };
}

// The owner and the permission bits of the file at path.
// What a save must keep of a file besides its name: who owns it, its permissions, and which file
// it is (the inode, which its other names share).
struct FileIdentity
{
    uint owner = 0;
    uint group = 0;
    uint mode = 0;
    quint64 inode = 0;
    // With two names the count is 2. A save that put a new file under one name only would give
    // that name another inode with 1 link.
    uint links = 0;

    bool operator==(const FileIdentity &) const = default;
};

// QCOMPARE finds this overload through the argument's namespace and frees the result with
// delete[], hence qstrdup. The mode is printed as four octal digits, such as 0664.
char *toString(const FileIdentity &id)
{
    return qstrdup(qPrintable(QString("owner %1, group %2, mode %3, inode %4, %5 links")
                                  .arg(id.owner)
                                  .arg(id.group)
                                  .arg(id.mode, 4, 8, QChar('0'))
                                  .arg(id.inode)
                                  .arg(id.links)));
}

// Uses lstat, so a symbolic link is described itself and not its target. A path that cannot be
// examined gives an identity of zeros.
FileIdentity identityOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return { st.st_uid, st.st_gid, st.st_mode & 07777, st.st_ino, uint(st.st_nlink) };
}

QPair<uint, uint> statOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return { st.st_uid, st.st_mode & 07777 };
}

// Gives 0 when nothing is there. As lstat does not follow links, a link to a directory yields
// S_IFLNK, which lets a test see that the link itself survived.
mode_t fileType(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & S_IFMT;
}

// Lowers the file size limit so that a write beyond it fails with EFBIG, for root as well.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Going over the limit raises SIGXFSZ, whose default action ends the process. It must be
        // ignored before the limit drops, so that write() returns an error instead.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        // Only the soft limit is lowered. The hard limit stays, so that the destructor may raise
        // the soft one again without privileges.
        lowered.rlim_cur = limit;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // The limit goes back first and the signal handler second, so there is no moment with a low
    // limit and a deadly signal.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool ok() const { return ok_; }

private:
    rlimit old_ {};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

// Makes a directory refuse new entries: the immutable flag for root (whom permission bits do not
// stop), read-only permission bits for anyone else.
class ReadOnlyDirectory
{
public:
    explicit ReadOnlyDirectory(const QString &dir)
        : path_(QFile::encodeName(dir))
    {
        if (::geteuid() != 0) {
            ok_ = ::chmod(path_.constData(), 0555) == 0;
            return;
        }
        // The descriptor stays open for the object's lifetime, because the destructor resets the
        // flags through it. It also records which way was taken: it stays -1 for anyone but root.
        fd_ = ::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            // The whole old set is kept, so that the destructor clears the immutable flag without
            // losing other flags. If the file system has no such flags, ok_ stays false and the
            // caller can skip.
            oldFlags_ = flags;
            flags |= FS_IMMUTABLE_FL;
            ok_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    // Undoes only what succeeded: the flags when there is a descriptor, the permission bits
    // otherwise. While the directory is immutable not even root can remove its entries, so this
    // has to run before any cleanup.
    ~ReadOnlyDirectory()
    {
        if (fd_ >= 0) {
            if (ok_)
                ::ioctl(fd_, FS_IOC_SETFLAGS, &oldFlags_);
            ::close(fd_);
        } else if (ok_) {
            ::chmod(path_.constData(), 0700);
        }
    }
    ReadOnlyDirectory(const ReadOnlyDirectory &) = delete;
    ReadOnlyDirectory &operator=(const ReadOnlyDirectory &) = delete;

    bool ok() const { return ok_; }

private:
    QByteArray path_;
    int fd_ = -1;
    int oldFlags_ = 0;
    bool ok_ = false;
};

// The message of the IniFileError that body throws; empty when it throws none.
QString errorFrom(const std::function<void()> &body)
{
    // Other exceptions pass through to the caller. An IniFileError with an empty message could not
    // be told from success.
    try {
        body();
    } catch (const IniFileError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Opens an existing file without creating or truncating it. The text goes out in one write, since
// the kernel takes a user or group id map as a whole and only once; a short write therefore counts
// as a failure.
bool writeText(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Enters a mount namespace of its own, whose mounts the rest of the system never sees. Root
// gets one directly; anyone else through a user namespace of its own, where available.
QString privateMountNamespace()
{
    // The returned text is the reason for a failure and is empty on success; callers store it as
    // the reason to skip. The change cannot be undone for the process, so this belongs in a child.
    if (::unshare(CLONE_NEWNS) != 0) {
        // Both ids must be read before the new user namespace is entered: until the maps are
        // written, the process sees the overflow id there instead of its own.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return QString("no mount namespace: %1").arg(std::strerror(errno));
        // The kernel refuses an unprivileged process's gid_map until setgroups is denied, so this
        // comes first. Its result needs no check, as the gid_map write below would then fail.
        writeText("/proc/self/setgroups", "deny");
        // For user 1000 the map reads "0 1000 1": id 0 inside stands for id 1000 outside, for a
        // range of one id. As 0 inside, the process may mount.
        if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "no user namespace mapping";
    }
    // The new namespace starts with copies of the mounts, which may still be shared with the
    // originals. Without this step a tmpfs mounted here could appear in the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QString("mounts not private: %1").arg(std::strerror(errno));
    return {};
}

// Fills the file system that holds dir until exactly keepFree bytes are left.
QString fill(const QString &dir, qint64 keepFree)
{
    struct statvfs fs = {};
    if (::statvfs(QFile::encodeName(dir).constData(), &fs) != 0)
        return "statvfs failed";
    const qint64 free = static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
    QFile filler(dir + "/filler");
    if (!filler.open(QIODevice::WriteOnly))
        return "cannot create the filler";
    // With 61440 bytes free and keepFree 8192, the filler takes 53248 bytes. When no more than
    // keepFree is free, nothing is written and the check below decides.
    if (free > keepFree && filler.write(QByteArray(free - keepFree, 'f')) != free - keepFree)
        return "filler short";
    // Closing flushes what QFile still buffers, so that the second statvfs counts all of it.
    filler.close();
    // Space is handed out in whole blocks, so the result is measured again rather than assumed. A
    // test that counts on a full disk must not run with a block to spare.
    if (::statvfs(QFile::encodeName(dir).constData(), &fs) != 0
        || static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize) != keepFree)
        return "free space not as planned";
    return {};
}

// Only checks; the limit itself comes from the nr_inodes mount option. The returned text is empty
// when no inode is free, and a failing statvfs is reported like a free inode.
QString noInodeLeft(const QString &dir)
{
    struct statvfs fs = {};
    if (::statvfs(QFile::encodeName(dir).constData(), &fs) != 0 || fs.f_favail != 0)
        return "inodes left";
    return {};
}

// What a save did, seen from inside the process that tried it.
struct SaveOutcome
{
    // Says why this machine cannot run the case, which makes the parent skip. setupError makes it
    // fail instead. When either is set, the save was not tried and the later fields mean nothing.
    QString skip;
    QString setupError;
    QStringList loaded;
    QString message;
    QStringList entriesBefore;
    QStringList entriesAfter;
    // The optional keeps a missing result apart from an empty file, and the stream operators below
    // preserve that difference.
    std::optional<QByteArray> bytesBefore;
    std::optional<QByteArray> bytesAfter;
    std::optional<QByteArray> secondNameAfter;
};

// Each optional travels as a flag followed by its bytes, which are empty when there is no value.
// The order must match operator>> exactly, because the stream carries no field names.
QDataStream &operator<<(QDataStream &out, const SaveOutcome &o)
{
    return out << o.skip << o.setupError << o.loaded << o.message << o.entriesBefore
               << o.entriesAfter << o.bytesBefore.has_value()
               << o.bytesBefore.value_or(QByteArray()) << o.bytesAfter.has_value()
               << o.bytesAfter.value_or(QByteArray()) << o.secondNameAfter.has_value()
               << o.secondNameAfter.value_or(QByteArray());
}

QDataStream &operator>>(QDataStream &in, SaveOutcome &o)
{
    bool hasBefore = false;
    bool hasAfter = false;
    bool hasSecond = false;
    QByteArray before;
    QByteArray after;
    QByteArray second;
    in >> o.skip >> o.setupError >> o.loaded >> o.message >> o.entriesBefore >> o.entriesAfter
        >> hasBefore >> before >> hasAfter >> after >> hasSecond >> second;
    // The bytes are always in the stream, but count only if their flag is set; otherwise the
    // optional stays as it was.
    if (hasBefore)
        o.bytesBefore = before;
    if (hasAfter)
        o.bytesAfter = after;
    if (hasSecond)
        o.secondNameAfter = second;
    return in;
}

// Runs body in a child process, where it may change its user or its mounts without touching
// this process, and brings back what it found. The child ends with _exit, so it never cleans up
// this process's temporary directories.
std::optional<SaveOutcome> inChild(const std::function<SaveOutcome()> &body)
{
    // Gives nullopt when the pipe or the fork fails, or when the child does not exit with 0. The
    // body should report through SaveOutcome and not use QCOMPARE, because a failure noted in the
    // child's copy of the test state would not reach the parent.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray report;
        {
            // The inner scope ends the stream before the report's bytes are used.
            QDataStream out(&report, QIODevice::WriteOnly);
            out << body();
        }
        const char *p = report.constData();
        qsizetype left = report.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, static_cast<std::size_t>(left));
            // The exit code 2 makes the parent discard a report that was cut short.
            if (n <= 0)
                ::_exit(2);
            p += n;
            left -= n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray report;
    char buffer[65536];
    // Reads to the end of the pipe before waiting for the child. The other way round, a report
    // larger than the pipe's capacity would leave the child blocked in write() and the parent in
    // waitpid(). The end is seen only because the parent has closed its own copy of the write end.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            report.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    SaveOutcome outcome;
    QDataStream in(report);
    in >> outcome;
    return outcome;
}

// Loads the file, saves it with the send address (and the port when given) changed, and records
// in o the file and its directory before and after, the loaded values and the save's error
// ("(saved)" when there was none).
void trySave(SaveOutcome &o, const SettingsFile &file, const std::string &sendAddress,
    const std::string &port = {})
{
    // The before state is taken ahead of load(), so that a change made by loading would show up as
    // well.
    o.entriesBefore = file.entries();
    o.bytesBefore = file.read();
    SettingsStore store(file.nativePath());
    NetworkSettings settings = store.load();
    // Recorded before the settings are altered, so this holds what the file gave and not what is
    // about to be saved.
    o.loaded = asList(settings);
    settings.sendAddress = sendAddress;
    if (!port.empty())
        settings.port = port;
    o.message = errorFrom([&] { store.save(settings); });
    if (o.message.isEmpty())
        o.message = "(saved)";
    o.entriesAfter = file.entries();
    o.bytesAfter = file.read();
}

QString dropToNobody()
{
    // A process that is not root is unprivileged already and stays as it is; the tests then run as
    // the current user.
    if (::geteuid() != 0)
        return {};
    // The user id must go last, because without root the process could no longer change its
    // groups. Extra groups are cleared, as one of them might grant access. Setting real, effective
    // and saved ids leaves no way back, so call this only in a child.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
        || ::setresuid(nobody, nobody, nobody) != 0)
        return QString("cannot become an unprivileged user: %1").arg(std::strerror(errno));
    return {};
}

} // namespace

// Saves that the system refuses (a directory in the file's place, a directory or a file the
// process may not touch, a full disk, a file size limit) and loads of files that no editor would
// write.
class SettingsFaultTest : public QObject
{
    Q_OBJECT

private slots:
    void writeRefusedKeepsTheFile_data();
    void writeRefusedKeepsTheFile();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void failedFirstWriteSkipsTheRest();
    void saveKeepsOwnerGroupAndNames_data();
    void saveKeepsOwnerGroupAndNames();
    void inPlaceSaveOnAFullDiskKeepsTheOldFile();
    void oddFileLoads_data();
    void oddFileLoads();
};

void SettingsFaultTest::writeRefusedKeepsTheFile_data()
{
    // Each name selects a branch of the test. A name that no branch knows falls through to the
    // file size limit, and an unknown one starting with "link" becomes a link to "hop".
    QTest::addColumn<QString>("fault");
    QTest::newRow("path is a directory") << "directory";
    QTest::newRow("path is a FIFO") << "fifo";
    QTest::newRow("directory does not exist") << "no directory";
    QTest::newRow("file under /proc") << "proc";
    QTest::newRow("directory not writable") << "read-only directory";
    QTest::newRow("link to a directory") << "link to directory";
    QTest::newRow("link to a FIFO") << "link to fifo";
    QTest::newRow("link to itself") << "link loop";
    QTest::newRow("chain of links that ends in a missing directory") << "link to no directory";
    QTest::newRow("write fails halfway (file size limit)") << "file size limit";
}

void SettingsFaultTest::writeRefusedKeepsTheFile()
{
    QFETCH(QString, fault);

    const SettingsFile file;
    QVERIFY(file.isValid());
    // The line ends are mixed on purpose, so that a rewrite which made them uniform would be
    // noticed.
    const QByteArray old = "; mine\n[CONFIG]\r\nudp_port=1\r\n";
    QString target = file.path();
    std::string value = "6540";
    // Declared after file and so destroyed before it: the directory accepts changes again by the
    // time file goes out of scope.
    std::optional<ReadOnlyDirectory> readOnly;
    std::optional<FileSizeLimit> sizeLimit;
    if (fault == "directory") {
        QVERIFY(QDir().mkdir(target));
    } else if (fault == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    } else if (fault == "no directory") {
        target = file.directory() + "/missing/zindrel.ini";
    } else if (fault.startsWith("link")) {
        // The targets are relative and resolve from the link's own directory. "zindrel.ini"
        // therefore points at itself, and "hop" becomes a second link that leads to
        // missing/zindrel.ini.
        const QByteArray to = fault == "link to directory" ? "dir"
            : fault == "link to fifo"                      ? "fifo"
            : fault == "link loop"                         ? "zindrel.ini"
                                                           : "hop";
        QCOMPARE(::symlink(to.constData(), QFile::encodeName(target).constData()), 0);
        const QString next = file.directory() + '/' + QString::fromLatin1(to);
        if (fault == "link to directory")
            QVERIFY(QDir().mkdir(next));
        else if (fault == "link to fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(next).constData(), 0644), 0);
        else if (fault == "link to no directory")
            QCOMPARE(::symlink("missing/zindrel.ini", QFile::encodeName(next).constData()), 0);
    } else if (fault == "proc") {
        target = "/proc/zindrel.ini";
    } else if (fault == "read-only directory") {
        // The file has to exist before the directory is closed to new entries.
        QVERIFY(file.write(old));
        readOnly.emplace(file.directory());
        if (!readOnly->ok())
            QSKIP("this file system cannot make a directory read-only");
    } else {
        QVERIFY(file.write(old));
        // 16384 characters against a limit of 4096 bytes: a write can begin but not finish. The
        // old file is far below the limit, so setting it up is not affected.
        value.assign(16384, 'x');
        sizeLimit.emplace(4096);
        QVERIFY(sizeLimit->ok());
    }
    // Taken after the setup, so the links, FIFOs and directories made above belong to the expected
    // state.
    const QStringList entriesBefore = file.entries();
    const auto bytesBefore = SettingsFile::readBytes(target);

    IniFile ini(QFile::encodeName(target).toStdString());
    // The message is expected to name the path that was passed in, even where that path is a link
    // and the trouble lies at its target.
    QCOMPARE(errorFrom([&] { ini.writeString("CONFIG", "udp_port", value); }),
        "Unable to write to " + target);

    QCOMPARE(SettingsFile::readBytes(target), bytesBefore);
    QCOMPARE(file.entries(), entriesBefore);
    // The entries are only names, so an ordinary file put in place of a directory, FIFO or link
    // would not show there. The type checks catch that.
    if (fault == "directory")
        QCOMPARE(fileType(target), mode_t(S_IFDIR));
    if (fault == "fifo")
        QCOMPARE(fileType(target), mode_t(S_IFIFO));
    if (fault.startsWith("link"))
        QCOMPARE(fileType(target), mode_t(S_IFLNK));
    if (fault == "link to directory")
        QCOMPARE(fileType(file.directory() + "/dir"), mode_t(S_IFDIR));
    if (fault == "link to fifo")
        QCOMPARE(fileType(file.directory() + "/fifo"), mode_t(S_IFIFO));
}

void SettingsFaultTest::failedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("fault");
    // The length matters only for "space for half": 16384 bytes have to fit into 8192 free ones,
    // so the disk fills up during the write. The other rows use an ordinary address.
    QTest::addColumn<QByteArray>("sendAddress");
    QTest::newRow("settings path is a directory") << "directory"
                                                  << "127.255.255.255"_ba;
    QTest::newRow("directory read-only to an unprivileged user") << "read-only directory"
                                                                 << "127.255.255.255"_ba;
    QTest::newRow("file unreadable to an unprivileged user") << "unreadable file"
                                                             << "127.255.255.255"_ba;
    QTest::newRow("another user's file in a directory open to all") << "another user's file"
                                                                    << "127.255.255.255"_ba;
    QTest::newRow("disk full: no block for the new file") << "no space"
                                                          << "127.255.255.255"_ba;
    QTest::newRow("disk full halfway through the new file")
        << "space for half" << QByteArray(16384, 'x');
    QTest::newRow("disk full: no inode for the new file") << "no inode"
                                                          << "127.255.255.255"_ba;
}

void SettingsFaultTest::failedSaveKeepsTheOldFile()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, sendAddress);

    // The settings live one level down, so that this directory's mode or mount is the test's own.
    const SettingsFile file(QStringLiteral("settings/zindrel.ini"));
    QVERIFY(file.isValid());
    const QString settingsDir = file.directory();
    const QString path = file.path();
    // Runs at the end of the test, on early returns too, and once in the middle for the unreadable
    // file. The isFile check leaves the directory fault's path alone.
    const auto restoreModes = [&] {
        ::chmod(QFile::encodeName(settingsDir).constData(), 0755);
        if (QFileInfo(path).isFile())
            ::chmod(QFile::encodeName(path).constData(), 0644);
    };
    const auto restoreModesAtEnd = qScopeGuard(restoreModes);
    if (fault == "directory") {
        QVERIFY(QDir().mkdir(path));
        // The entry inside shows afterwards whether the directory was emptied or replaced.
        QVERIFY(SettingsFile::writeBytes(path + "/inside", "x"));
    } else if (fault == "read-only directory" || fault == "unreadable file"
        || fault == "another user's file") {
        QVERIFY(file.write(oldFile));
        // The unprivileged user must be able to reach the directory, and no more.
        QCOMPARE(::chmod(QFile::encodeName(file.temporaryDirectory()).constData(), 0755), 0);
        if (fault == "read-only directory") {
            QCOMPARE(::chmod(QFile::encodeName(settingsDir).constData(), 0555), 0);
        } else if (fault == "unreadable file") {
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
        } else {
            // Anyone may add and rename entries here, so only the file's own mode, readable to
            // all and writable to root alone, stops a replace.
            if (::geteuid() != 0)
                QSKIP("only root can make a file that the unprivileged user does not own");
            QCOMPARE(::chmod(QFile::encodeName(settingsDir).constData(), 0777), 0);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        }
    }

    // Used only for the faults whose file lies on the ordinary file system; in the tmpfs cases the
    // parent never sees the file.
    const auto statBefore = statOf(path);
    const auto outcome = inChild([&]() -> SaveOutcome {
        SaveOutcome o;
        if (fault == "read-only directory" || fault == "unreadable file"
            || fault == "another user's file") {
            o.skip = dropToNobody();
            // access() checks the real user id, which dropToNobody() changes too. It returns 0 on
            // success, so a nonzero result means that some directory on the way shuts the user
            // out.
            if (o.skip.isEmpty() && ::access(QFile::encodeName(settingsDir).constData(), X_OK))
                o.skip = "an unprivileged user cannot reach the temporary directory";
        } else if (fault != "directory") {
            o.skip = privateMountNamespace();
            // The file system's root directory takes one inode and the old file the other.
            const QByteArray options = fault == "no inode" ? "size=64k,nr_inodes=2" : "size=64k";
            if (o.skip.isEmpty()
                && ::mount("tmpfs", QFile::encodeName(settingsDir).constData(), "tmpfs", 0,
                       options.constData())
                    != 0)
                o.skip = QString("cannot mount a tmpfs: %1").arg(std::strerror(errno));
            if (o.skip.isEmpty()) {
                // Must follow the mount, which covers settingsDir: the same path now leads into
                // the tmpfs. It must also come before fill(), which leaves no room for it.
                if (!file.write(oldFile))
                    o.setupError = "cannot write the old file";
                if (fault == "no space")
                    o.setupError += fill(settingsDir, 0);
                else if (fault == "space for half")
                    o.setupError += fill(settingsDir, 8192);
                else
                    o.setupError += noInodeLeft(settingsDir);
            }
        }
        if (!o.skip.isEmpty() || !o.setupError.isEmpty())
            return o;

        trySave(o, file, sendAddress.toStdString(), "6541");
        return o;
    });

    QVERIFY2(outcome, "the child that tried the save did not report");
    if (!outcome->skip.isEmpty())
        QSKIP(qPrintable(outcome->skip));
    QCOMPARE(outcome->setupError, QString());
    QCOMPARE(outcome->message, "Unable to write to " + path);
    QCOMPARE(outcome->bytesAfter, outcome->bytesBefore);
    QCOMPARE(outcome->entriesAfter, outcome->entriesBefore);
    const QStringList stored { "10.0.0.255", "10.0.0.1", "7000" };
    if (fault == "directory") {
        // Loading a directory gives the defaults rather than an error; only the save complains.
        // The same is expected of the unreadable file below.
        QCOMPARE(outcome->loaded, asList(NetworkSettings()));
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(SettingsFile::entriesOf(path), QStringList { "inside" });
    } else if (fault == "unreadable file") {
        QCOMPARE(outcome->loaded, asList(NetworkSettings()));
        // Needed before the read: with mode 0, a parent that is not root could not open its own
        // file.
        restoreModes();
        QCOMPARE(file.read(), std::optional(oldFile));
    } else if (fault == "read-only directory" || fault == "another user's file") {
        QCOMPARE(outcome->loaded, stored);
        QCOMPARE(file.read(), std::optional(oldFile));
        QCOMPARE(statOf(path), statBefore);
    } else {
        // The file lived on a file system that ended with the child; it saw it last.
        QCOMPARE(outcome->loaded, stored);
        QCOMPARE(outcome->bytesBefore, std::optional(oldFile));
    }
}

void SettingsFaultTest::saveKeepsOwnerGroupAndNames_data()
{
    QTest::addColumn<QString>("saver");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("group");
    QTest::addColumn<bool>("secondName");
    QTest::addColumn<uint>("directoryMode");
    // A user's file, saved by root: replaced, and given back to the user.
    QTest::newRow("root saves a user's file") << "root" << 1000u << 1000u << false << 0755u;
    // The unprivileged user may write the file through its group and add a file beside it, but
    // may not give a new file another user as its owner: written in place.
    QTest::newRow("group member saves another user's file in a shared directory")
        << "nobody" << 1000u << uint(nobody) << false << 0777u;
    // Every name of the file shows the new settings.
    QTest::newRow("root saves a file with a second name") << "root" << 0u << 0u << true << 0755u;
    // Here both reasons for writing in place apply: the saver may not give a new file the old
    // owner, and a new file would part the two names.
    QTest::newRow("group member saves a file with a second name")
        << "nobody" << 1000u << uint(nobody) << true << 0777u;
}

void SettingsFaultTest::saveKeepsOwnerGroupAndNames()
{
    QFETCH(QString, saver);
    QFETCH(uint, owner);
    QFETCH(uint, group);
    QFETCH(bool, secondName);
    QFETCH(uint, directoryMode);
    if (::geteuid() != 0)
        QSKIP("only root can make a file that another user owns");

    const SettingsFile file(QStringLiteral("settings/zindrel.ini"));
    QVERIFY(file.isValid());
    const QString path = file.path();
    const QString other = file.directory() + "/same-file.ini";
    QVERIFY(file.write(oldFile));
    if (secondName)
        QCOMPARE(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    QCOMPARE(::chown(QFile::encodeName(path).constData(), owner, group), 0);
    // The group's write bit is what lets the "nobody" rows save at all, since their file belongs
    // to user 1000 and group nobody.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    QCOMPARE(::chmod(QFile::encodeName(file.temporaryDirectory()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(file.directory()).constData(), mode_t(directoryMode)), 0);
    // Read once owner, modes and second name are in place, so that any later difference comes from
    // the save.
    const FileIdentity before = identityOf(path);

    const auto outcome = inChild([&]() -> SaveOutcome {
        SaveOutcome o;
        if (saver == "nobody")
            o.skip = dropToNobody();
        if (!o.skip.isEmpty())
            return o;
        trySave(o, file, "127.255.255.255", "6541");
        // Replaces the values trySave() recorded before the save with those a fresh store reads
        // back, so the check below is about the file and not about anything the first store might
        // remember.
        o.loaded = asList(SettingsStore(file.nativePath()).load());
        return o;
    });
    QVERIFY2(outcome, "the child that tried the save did not report");
    if (!outcome->skip.isEmpty())
        QSKIP(qPrintable(outcome->skip));

    QCOMPARE(outcome->message, "(saved)");
    const QStringList saved { "127.255.255.255", "10.0.0.1", "6541" };
    QCOMPARE(outcome->loaded, saved);
    QCOMPARE(outcome->entriesAfter, outcome->entriesBefore);
    const FileIdentity after = identityOf(path);
    QCOMPARE(after.owner, owner);
    QCOMPARE(after.group, group);
    QCOMPARE(after.mode, 0664u);
    // When root saves a file with a single name, the inode may change, so that row is held only to
    // owner, group and mode.
    if (saver == "nobody" || secondName)
        QCOMPARE(after, before); // written in place: the very same file
    if (secondName) {
        QCOMPARE(SettingsFile::readBytes(other), file.read());
        QCOMPARE(identityOf(other), after);
    }
}

// Where the file is written in place, a full disk stops the write before any old byte changes.
void SettingsFaultTest::inPlaceSaveOnAFullDiskKeepsTheOldFile()
{
    const SettingsFile file(QStringLiteral("settings/zindrel.ini"));
    QVERIFY(file.isValid());
    const QString settingsDir = file.directory();
    const QString path = file.path();
    const QString other = settingsDir + "/same-file.ini";

    const auto outcome = inChild([&]() -> SaveOutcome {
        SaveOutcome o;
        o.skip = privateMountNamespace();
        if (o.skip.isEmpty()
            && ::mount("tmpfs", QFile::encodeName(settingsDir).constData(), "tmpfs", 0, "size=64k")
                != 0)
            o.skip = QString("cannot mount a tmpfs: %1").arg(std::strerror(errno));
        if (!o.skip.isEmpty())
            return o;
        // The second name is what calls for writing in place. It has to be made inside the tmpfs,
        // as hard links cannot cross file systems.
        if (!file.write(oldFile)
            || ::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData())
                != 0)
            o.setupError = "cannot write the old file and its second name";
        o.setupError += fill(settingsDir, 0);
        if (!o.setupError.isEmpty())
            return o;

        // The value must be longer than the old file's last block has room for. A short one could
        // fit into space the file already holds and would succeed even on a full disk.
        trySave(o, file, std::string(16384, 'x'));
        // Read here because the tmpfs disappears with the child's mount namespace.
        o.secondNameAfter = SettingsFile::readBytes(other);
        return o;
    });
    QVERIFY2(outcome, "the child that tried the save did not report");
    if (!outcome->skip.isEmpty())
        QSKIP(qPrintable(outcome->skip));
    QCOMPARE(outcome->setupError, QString());
    QCOMPARE(outcome->loaded, (QStringList { "10.0.0.255", "10.0.0.1", "7000" }));
    QCOMPARE(outcome->message, "Unable to write to " + path);
    QCOMPARE(outcome->bytesBefore, std::optional(oldFile));
    QCOMPARE(outcome->bytesAfter, std::optional(oldFile));
    QCOMPARE(outcome->secondNameAfter, std::optional(oldFile));
    QCOMPARE(outcome->entriesAfter, outcome->entriesBefore);
}

void SettingsFaultTest::failedFirstWriteSkipsTheRest()
{
    const QByteArray defaultFile = "[CONFIG]\r\nsend_ip_addr=255.255.255.255\r\n"
                                   "recv_ip_addr=0.0.0.0\r\nudp_port=6540\r\n";
    const SettingsFile file;
    QVERIFY(file.isValid());
    QVERIFY(file.write(defaultFile));
    SettingsStore store(file.nativePath());
    NetworkSettings settings = store.load();

    // Only the first value is too long for the limit; were the later writes tried, they would
    // succeed and change the file.
    settings.sendAddress.assign(16384, 'x');
    settings.receiveAddress = "127.0.0.1";
    settings.port = "7000";
    QString message;
    {
        // The limit applies to every file the process writes, so it covers the save alone and is
        // lifted before the comparisons.
        const FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        message = errorFrom([&] { store.save(settings); });
    }
    QCOMPARE(message, "Unable to write to " + file.path());
    QCOMPARE(file.read(), std::optional(defaultFile));
    // No temporary file may stay behind after the failure.
    QCOMPARE(file.entries(), QStringList { "zindrel.ini" });
}

void SettingsFaultTest::oddFileLoads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<NetworkSettings>("expected");

    const NetworkSettings defaults;
    // The long line has no "=" and no line end; it must neither disturb the port read before it
    // nor make the load fail.
    QTest::newRow("10 MB line without a line end after the section")
        << "[CONFIG]\r\nudp_port=7000\r\n" + QByteArray(10'000'000, 'x')
        << NetworkSettings { "255.255.255.255", "0.0.0.0", "7000" };
    QTest::newRow("10 MB of NUL bytes") << QByteArray(10'000'000, '\0') << defaults;
    // A million lines cost as much as ten megabytes of long ones, sanitizers included.
    QTest::newRow("a million empty lines before the section")
        << QByteArray(500'000, '\n') + QByteArray(500'000, '\r') + "[CONFIG]\rudp_port=7000"
        << NetworkSettings { "255.255.255.255", "0.0.0.0", "7000" };
    // Each character is followed by a NUL byte, so no line reads as [CONFIG] and the defaults
    // remain. The literal is split before the 7 because "\07" would be a single octal escape.
    QTest::newRow("UTF-16 file with its byte order mark")
        << "\xFF\xFE[\0C\0O\0N\0F\0I\0G\0]\0\r\0\n\0u\0d\0p\0_\0p\0o\0r\0t\0=\0"
           "7\0\r\0\n\0"_ba
        << defaults;
    // The byte order mark is skipped and [config] matches in any letter case. Only the first such
    // section counts, so recv_ip_addr=1 and udp_port=2 in the repeated ones are ignored and the
    // defaults stand. The expected string needs its length of 3, or it would end at the NUL.
    QTest::newRow("BOM, CR-only and LF-only lines, repeated section, NUL in a value")
        << "\xEF\xBB\xBF[config]\rsend_ip_addr=a\0b\n[CONFIG]\r\nrecv_ip_addr=1\r\n"
           "[CONFIG]\nudp_port=2\n"_ba
        << NetworkSettings { std::string("a\0b", 3), "0.0.0.0", "6540" };
}

void SettingsFaultTest::oddFileLoads()
{
    QFETCH(QByteArray, content);
    QFETCH(NetworkSettings, expected);
    const SettingsFile file;
    QVERIFY(file.isValid());
    QVERIFY(file.write(content));

    SettingsStore store(file.nativePath());
    QCOMPARE(store.load(), expected);
    // Loading must leave the file untouched, however odd its content.
    QCOMPARE(file.read(), std::optional(content));

    // Such a file still takes a save, and gives back what was saved.
    const NetworkSettings saved { "127.255.255.255", "127.0.0.1", "6541" };
    store.save(saved);
    QCOMPARE(store.load(), saved);
    QCOMPARE(file.entries(), QStringList { "zindrel.ini" });
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SettingsFaultTest)
#include "SettingsFaultTest.moc"
