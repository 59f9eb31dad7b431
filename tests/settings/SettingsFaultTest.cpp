#include "IniFile.h"
#include "NetworkSettings.h"
#include "SettingsTestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace {

constexpr uid_t nobody = 65534;

const QByteArray oldFile = "; kept as it is\r\n[CONFIG]\r\nsend_ip_addr=10.0.0.255\r\n"
                           "recv_ip_addr=10.0.0.1\r\nudp_port=7000\r\n";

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
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return QString("no mount namespace: %1").arg(std::strerror(errno));
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "no user namespace mapping";
    }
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
    const qint64 free = static_cast<qint64>(fs.f_bavail * fs.f_frsize);
    QFile filler(dir + "/filler");
    if (!filler.open(QIODevice::WriteOnly))
        return "cannot create the filler";
    if (free > keepFree && filler.write(QByteArray(free - keepFree, 'f')) != free - keepFree)
        return "filler short";
    filler.close();
    if (::statvfs(QFile::encodeName(dir).constData(), &fs) != 0
        || static_cast<qint64>(fs.f_bavail * fs.f_frsize) != keepFree)
        return "free space not as planned";
    return {};
}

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
    QString skip;
    QString setupError;
    QStringList loaded;
    QString message;
    QStringList entriesBefore;
    QStringList entriesAfter;
    std::optional<QByteArray> bytesBefore;
    std::optional<QByteArray> bytesAfter;
};

QDataStream &operator<<(QDataStream &out, const SaveOutcome &o)
{
    return out << o.skip << o.setupError << o.loaded << o.message << o.entriesBefore
               << o.entriesAfter << o.bytesBefore.has_value()
               << o.bytesBefore.value_or(QByteArray()) << o.bytesAfter.has_value()
               << o.bytesAfter.value_or(QByteArray());
}

QDataStream &operator>>(QDataStream &in, SaveOutcome &o)
{
    bool hasBefore = false;
    bool hasAfter = false;
    QByteArray before;
    QByteArray after;
    in >> o.skip >> o.setupError >> o.loaded >> o.message >> o.entriesBefore >> o.entriesAfter
        >> hasBefore >> before >> hasAfter >> after;
    if (hasBefore)
        o.bytesBefore = before;
    if (hasAfter)
        o.bytesAfter = after;
    return in;
}

// Runs body in a child process, where it may change its user or its mounts without touching
// this process, and brings back what it found. The child ends with _exit, so it never cleans up
// this process's temporary directories.
std::optional<SaveOutcome> inChild(const std::function<SaveOutcome()> &body)
{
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
            QDataStream out(&report, QIODevice::WriteOnly);
            out << body();
        }
        const char *p = report.constData();
        qsizetype left = report.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, static_cast<std::size_t>(left));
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

QString dropToNobody()
{
    if (::geteuid() != 0)
        return {};
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
        || ::setresuid(nobody, nobody, nobody) != 0)
        return QString("cannot become an unprivileged user: %1").arg(std::strerror(errno));
    return {};
}

} // namespace

// Saves that the system refuses (a directory in the file's place, a directory or a file the
// process may not touch, a full disk) and loads of files that no editor would write.
class SettingsFaultTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void oddFileLoads_data();
    void oddFileLoads();

private:
    std::optional<QTemporaryDir> dir_;
};

void SettingsFaultTest::init()
{
    dir_.emplace();
    QVERIFY(dir_->isValid());
}

void SettingsFaultTest::failedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("sendIpAddr");
    QTest::newRow("settings path is a directory") << "directory" << QByteArray("127.255.255.255");
    QTest::newRow("directory read-only to an unprivileged user")
        << "read-only directory" << QByteArray("127.255.255.255");
    QTest::newRow("file unreadable to an unprivileged user")
        << "unreadable file" << QByteArray("127.255.255.255");
    QTest::newRow("disk full: no block for the new file")
        << "no space" << QByteArray("127.255.255.255");
    QTest::newRow("disk full halfway through the new file")
        << "space for half" << QByteArray(16384, 'x');
    QTest::newRow("disk full: no inode for the new file")
        << "no inode" << QByteArray("127.255.255.255");
}

void SettingsFaultTest::failedSaveKeepsTheOldFile()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, sendIpAddr);

    // The settings live one level down, so that this directory's mode or mount is the test's own.
    const QString settingsDir = dir_->filePath("settings");
    const QString path = settingsDir + "/zindrel.ini";
    QVERIFY(QDir().mkdir(settingsDir));
    const auto restoreModes = [&] {
        ::chmod(QFile::encodeName(settingsDir).constData(), 0755);
        if (QFileInfo(path).isFile())
            ::chmod(QFile::encodeName(path).constData(), 0644);
    };
    const auto restoreModesAtEnd = qScopeGuard(restoreModes);
    if (fault == "directory") {
        QVERIFY(QDir().mkdir(path));
        writeFile(path + "/inside", "x");
    } else if (fault == "read-only directory" || fault == "unreadable file") {
        writeFile(path, oldFile);
        // The unprivileged user must be able to reach the directory, and no more.
        QCOMPARE(::chmod(QFile::encodeName(dir_->path()).constData(), 0755), 0);
        if (fault == "read-only directory")
            QCOMPARE(::chmod(QFile::encodeName(settingsDir).constData(), 0555), 0);
        else
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
    }

    const auto outcome = inChild([&]() -> SaveOutcome {
        SaveOutcome o;
        if (fault == "read-only directory" || fault == "unreadable file") {
            o.skip = dropToNobody();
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
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(oldFile) != oldFile.size())
                    o.setupError = "cannot write the old file";
                file.close();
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

        o.entriesBefore = entries(settingsDir);
        o.bytesBefore = fileBytes(path);
        std::unique_ptr<TIniFile> IniFile;
        NetworkSettings settings;
        LoadSettings(IniFile, settings, path.toStdString());
        o.loaded = asList(settings);
        settings.SendIpAddr = sendIpAddr.toStdString();
        settings.UdpPort = "6541";
        try {
            SaveSettings(*IniFile, settings);
            o.message = "(saved)";
        } catch (const EIniFileException &e) {
            o.message = QString::fromUtf8(e.what());
        }
        o.entriesAfter = entries(settingsDir);
        o.bytesAfter = fileBytes(path);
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
        QCOMPARE(outcome->loaded, asList(defaults()));
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(entries(path), QStringList { "inside" });
    } else if (fault == "unreadable file") {
        QCOMPARE(outcome->loaded, asList(defaults()));
        restoreModes();
        QCOMPARE(fileBytes(path), std::optional(oldFile));
    } else if (fault == "read-only directory") {
        QCOMPARE(outcome->loaded, stored);
        QCOMPARE(fileBytes(path), std::optional(oldFile));
    } else {
        // The file lived on a file system that ended with the child; it saw it last.
        QCOMPARE(outcome->loaded, stored);
        QCOMPARE(outcome->bytesBefore, std::optional(oldFile));
    }
}

void SettingsFaultTest::oddFileLoads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    const QStringList defaults = asList(::defaults());
    QTest::newRow("10 MB line without a line end after the section")
        << "[CONFIG]\r\nudp_port=7000\r\n" + QByteArray(10'000'000, 'x')
        << QStringList { "255.255.255.255", "0.0.0.0", "7000" };
    QTest::newRow("10 MB of NUL bytes") << QByteArray(10'000'000, '\0') << defaults;
    // A million lines cost as much as ten megabytes of long ones, sanitizers included.
    QTest::newRow("a million empty lines before the section")
        << QByteArray(500'000, '\n') + QByteArray(500'000, '\r') + "[CONFIG]\rudp_port=7000"
        << QStringList { "255.255.255.255", "0.0.0.0", "7000" };
    QTest::newRow("UTF-16 file with its byte order mark") << bytes(
        "\xFF\xFE[\0C\0O\0N\0F\0I\0G\0]\0\r\0\n\0u\0d\0p\0_\0p\0o\0r\0t\0=\0"
        "7\0\r\0\n\0") << defaults;
    QTest::newRow("BOM, CR-only and LF-only lines, repeated section, NUL in a value")
        << bytes("\xEF\xBB\xBF[config]\rsend_ip_addr=a\0b\n[CONFIG]\r\nrecv_ip_addr=1\r\n"
                 "[CONFIG]\nudp_port=2\n")
        << QStringList { QString::fromLatin1("a\0b", 3), "0.0.0.0", "6540" };
}

void SettingsFaultTest::oddFileLoads()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    const QString path = dir_->filePath("zindrel.ini");
    writeFile(path, content);

    std::unique_ptr<TIniFile> IniFile;
    NetworkSettings settings;
    LoadSettings(IniFile, settings, path.toStdString());
    QCOMPARE(asList(settings), expected);
    QCOMPARE(fileBytes(path), std::optional(content));

    // Such a file still takes a save, and gives back what was saved.
    settings = { "127.255.255.255", "127.0.0.1", "6541" };
    SaveSettings(*IniFile, settings);
    NetworkSettings reloaded;
    LoadSettings(IniFile, reloaded, path.toStdString());
    QCOMPARE(asList(reloaded), asList(settings));
    QCOMPARE(entries(dir_->path()), QStringList { "zindrel.ini" });
}

QTEST_GUILESS_MAIN(SettingsFaultTest)
#include "SettingsFaultTest.moc"
