#include "IniFile.h"
#include "SettingsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), static_cast<std::size_t>(b.size()));
}

mode_t lstatMode(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

mode_t modeOf(const QString &path)
{
    return lstatMode(path) & 07777;
}

mode_t fileType(const QString &path)
{
    return lstatMode(path) & S_IFMT;
}

class UmaskGuard
{
public:
    explicit UmaskGuard(mode_t mask)
        : old_(::umask(mask))
    {
    }
    ~UmaskGuard() { ::umask(old_); }

private:
    mode_t old_;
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
        fd_ = ::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            oldFlags_ = flags;
            flags |= FS_IMMUTABLE_FL;
            ok_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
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
    bool ok() const { return ok_; }

private:
    QByteArray path_;
    int fd_ = -1;
    int oldFlags_ = 0;
    bool ok_ = false;
};

QByteArray tenMegabyteFile()
{
    QByteArray data;
    data.reserve(10'500'000);
    for (int i = 0; data.size() < 5'000'000; ++i)
        data += "[S" + QByteArray::number(i) + "]\r\nudp_port=1\r\nkey=value\r\n";
    data += "[CONFIG]\r\n";
    for (int i = 0; data.size() < 10'000'000; ++i)
        data += "key" + QByteArray::number(i) + "=some value of the key\r\n";
    data += "udp_port=7000\r\n";
    return data;
}

} // namespace

// TIniFile against real files in a temporary directory.
class IniFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readString_data();
    void readString();
    void readUnusablePathGivesDefault_data();
    void readUnusablePathGivesDefault();

    void writeString_data();
    void writeString();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void permissionsKept_data();
    void permissionsKept();
    void symlinkReplacedNotFollowed();

    void writeFailure_data();
    void writeFailure();
    void unstorableNameRefused_data();
    void unstorableNameRefused();

private:
    QString path() const { return dir_->filePath("zindrel.ini"); }
    void expectWriteFailure(
        TIniFile &ini, std::string_view section, std::string_view key, std::string_view value);

    std::optional<QTemporaryDir> dir_;
};

void IniFileTest::init()
{
    dir_.emplace();
    QVERIFY(dir_->isValid());
}

void IniFileTest::readString_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray cfg = "CONFIG";
    const QByteArray port = "udp_port";
    QTest::newRow("missing file") << false << QByteArray() << cfg << port << QByteArray("DEF");
    QTest::newRow("empty file") << true << QByteArray() << cfg << port << QByteArray("DEF");
    QTest::newRow("missing section")
        << true << QByteArray("[OTHER]\r\nudp_port=1\r\n") << cfg << port << QByteArray("DEF");
    QTest::newRow("missing key") << true << QByteArray("[CONFIG]\r\nsend_ip_addr=1\r\n") << cfg
                                 << port << QByteArray("DEF");
    QTest::newRow("nothing after = gives empty, not default")
        << true << QByteArray("[CONFIG]\r\nudp_port=\r\n") << cfg << port << QByteArray("");
    QTest::newRow("lower-case section, upper-case key")
        << true << QByteArray("[config]\r\nUDP_PORT=7000\r\n") << cfg << port << QByteArray("7000");
    QTest::newRow("upper-case lookup of lower-case names")
        << true << QByteArray("[config]\r\nudp_port=7000\r\n") << QByteArray("CoNfIg")
        << QByteArray("UDP_Port") << QByteArray("7000");
    QTest::newRow("LF-only line ends")
        << true << QByteArray("[CONFIG]\nsend_ip_addr=a\nudp_port=7000\n") << cfg << port
        << QByteArray("7000");
    QTest::newRow("CR-only line ends")
        << true << QByteArray("[CONFIG]\rsend_ip_addr=a\rudp_port=7000\r") << cfg << port
        << QByteArray("7000");
    QTest::newRow("mixed line ends")
        << true << QByteArray("[A]\rx=1\n[CONFIG]\r\na=\n\rudp_port=70") << cfg << port
        << QByteArray("70");
    QTest::newRow("last line without line end")
        << true << QByteArray("[CONFIG]\r\nudp_port=7000") << cfg << port << QByteArray("7000");
    QTest::newRow("byte order mark before the section")
        << true << QByteArray("\xEF\xBB\xBF[CONFIG]\r\nudp_port=7000\r\n") << cfg << port
        << QByteArray("7000");
    QTest::newRow("NUL bytes in other lines and in the value")
        << true
        << bytes("[A]\r\nx=\0\0\r\n\0\r\n[CONFIG]\r\nudp_port=70\0"
                 "00\r\n")
        << cfg << port
        << bytes("70\0"
                 "00");
    QTest::newRow("repeated section: the first one is read")
        << true << QByteArray("[CONFIG]\r\nudp_port=1\r\n[CONFIG]\r\nudp_port=2\r\n") << cfg << port
        << QByteArray("1");
    QTest::newRow("repeated section: a key only in the second is not read")
        << true << QByteArray("[CONFIG]\r\na=1\r\n[config]\r\nudp_port=2\r\n") << cfg << port
        << QByteArray("DEF");
    QTest::newRow("repeated key: the first one is read")
        << true << QByteArray("[CONFIG]\r\nudp_port=1\r\nUDP_PORT=2\r\n") << cfg << port
        << QByteArray("1");
    QTest::newRow("blanks and tabs around the names")
        << true << QByteArray("  [ CONFIG\t]  ; note\r\n \tudp_port \t=7000\r\n") << cfg << port
        << QByteArray("7000");
    QTest::newRow("value verbatim after the first =")
        << true << QByteArray("[CONFIG]\r\nudp_port= 70 = 00 ;x\t\r\n") << cfg << port
        << QByteArray(" 70 = 00 ;x\t");
    QTest::newRow("commented-out key")
        << true << QByteArray("[CONFIG]\r\n;udp_port=1\r\n ; udp_port=2\r\n") << cfg << port
        << QByteArray("DEF");
    QTest::newRow("line without =")
        << true << QByteArray("[CONFIG]\r\nudp_port\r\n") << cfg << port << QByteArray("DEF");
    QTest::newRow("key before any section")
        << true << QByteArray("udp_port=1\r\n[CONFIG]\r\n") << cfg << port << QByteArray("DEF");
    QTest::newRow("key of the next section")
        << true << QByteArray("[CONFIG]\r\n[NEXT]\r\nudp_port=1\r\n") << cfg << port
        << QByteArray("DEF");
    QTest::newRow("3000-character value cut to 2047")
        << true << "[CONFIG]\r\nudp_port=" + QByteArray(2047, 'a') + QByteArray(953, 'b') + "\r\n"
        << cfg << port << QByteArray(2047, 'a');
    QTest::newRow("10 MB file with the key at the end")
        << true << tenMegabyteFile() << cfg << port << QByteArray("7000");
}

void IniFileTest::readString()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);

    if (present)
        writeFile(path(), content);
    const TIniFile ini(path().toStdString());
    QCOMPARE(QByteArray::fromStdString(ini.ReadString(view(section), view(key), "DEF")), expected);
    QCOMPARE(fileBytes(path()), present ? std::optional(content) : std::nullopt);
}

void IniFileTest::readUnusablePathGivesDefault_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("path is a directory") << "directory";
    QTest::newRow("path is a FIFO (must not block)") << "fifo";
    QTest::newRow("path is an endless device") << "device";
    QTest::newRow("directory does not exist") << "no directory";
}

void IniFileTest::readUnusablePathGivesDefault()
{
    QFETCH(QString, kind);
    QString target = path();
    if (kind == "directory")
        QVERIFY(QDir().mkdir(target));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    else if (kind == "device")
        target = "/dev/zero";
    else
        target = dir_->filePath("missing/zindrel.ini");

    const TIniFile ini(target.toStdString());
    QCOMPARE(ini.ReadString("CONFIG", "udp_port", "DEF"), std::string("DEF"));
}

void IniFileTest::writeString_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    const QByteArray port = "udp_port";
    const QByteArray v = "6540";
    QTest::newRow("no file: file and section created")
        << false << QByteArray() << port << v << QByteArray("[CONFIG]\r\nudp_port=6540\r\n");
    QTest::newRow("empty file") << true << QByteArray() << port << v
                                << QByteArray("[CONFIG]\r\nudp_port=6540\r\n");
    QTest::newRow("key replaced in place, every other byte kept")
        << true
        << QByteArray("; top\r\n[A]\nx = 1 \n\n[CONFIG]\r\nsend_ip_addr=a\r\nudp_port=1\r\n"
                      "recv_ip_addr=b\n[B]\rz=9\r")
        << port << v
        << QByteArray("; top\r\n[A]\nx = 1 \n\n[CONFIG]\r\nsend_ip_addr=a\r\nudp_port=6540\r\n"
                      "recv_ip_addr=b\n[B]\rz=9\r");
    QTest::newRow("lower-case section, upper-case key: line rewritten with CR LF")
        << true << QByteArray("[config]\n  UDP_PORT = 1\nz=2\n") << port << v
        << QByteArray("[config]\nudp_port=6540\r\nz=2\n");
    QTest::newRow("new key after the last key of its section, not at the end of the file")
        << true << QByteArray("[CONFIG]\r\nsend_ip_addr=a\r\n[B]\r\nz=9\r\n") << port << v
        << QByteArray("[CONFIG]\r\nsend_ip_addr=a\r\nudp_port=6540\r\n[B]\r\nz=9\r\n");
    QTest::newRow("new key above the blank line and comment closing its section")
        << true << QByteArray("[CONFIG]\r\na=1\r\n\r\n; about B\r\n[B]\r\n") << port << v
        << QByteArray("[CONFIG]\r\na=1\r\nudp_port=6540\r\n\r\n; about B\r\n[B]\r\n");
    QTest::newRow("new key right after the line of a section without keys")
        << true << QByteArray("[CONFIG]\r\n; note\r\n\r\n[B]\r\n") << port << v
        << QByteArray("[CONFIG]\r\nudp_port=6540\r\n; note\r\n\r\n[B]\r\n");
    QTest::newRow("new section at the end of the file")
        << true << QByteArray("[A]\r\nx=1\r\n") << port << v
        << QByteArray("[A]\r\nx=1\r\n[CONFIG]\r\nudp_port=6540\r\n");
    QTest::newRow("last line without line end ended before a new section")
        << true << QByteArray("[A]\r\nx=1") << port << v
        << QByteArray("[A]\r\nx=1\r\n[CONFIG]\r\nudp_port=6540\r\n");
    QTest::newRow("last key line without line end ended before a new key")
        << true << QByteArray("[CONFIG]\na=1") << port << v
        << QByteArray("[CONFIG]\na=1\r\nudp_port=6540\r\n");
    QTest::newRow("byte order mark kept")
        << true << QByteArray("\xEF\xBB\xBF[CONFIG]\r\nudp_port=1\r\n") << port << v
        << QByteArray("\xEF\xBB\xBF[CONFIG]\r\nudp_port=6540\r\n");
    QTest::newRow("file of nothing but a byte order mark")
        << true << QByteArray("\xEF\xBB\xBF") << port << v
        << QByteArray("\xEF\xBB\xBF[CONFIG]\r\nudp_port=6540\r\n");
    QTest::newRow("repeated section: the first one is written")
        << true << QByteArray("[CONFIG]\r\na=1\r\n[CONFIG]\r\nudp_port=2\r\n") << port << v
        << QByteArray("[CONFIG]\r\na=1\r\nudp_port=6540\r\n[CONFIG]\r\nudp_port=2\r\n");
    QTest::newRow("NUL bytes in other lines kept")
        << true << bytes("[A]\r\nx=\0y\r\n\0\r\n[CONFIG]\r\nudp_port=1\r\n") << port << v
        << bytes("[A]\r\nx=\0y\r\n\0\r\n[CONFIG]\r\nudp_port=6540\r\n");
    QTest::newRow("line breaks in a value become blanks and add no key")
        << true << QByteArray("[CONFIG]\r\nudp_port=6540\r\n") << QByteArray("send_ip_addr")
        << QByteArray("x\r\nudp_port=1\ry\n")
        << QByteArray("[CONFIG]\r\nudp_port=6540\r\nsend_ip_addr=x  udp_port=1 y \r\n");
    QTest::newRow("line break in a value cannot reach the next key")
        << true << QByteArray("[CONFIG]\r\nsend_ip_addr=a\r\nudp_port=6540\r\n")
        << QByteArray("send_ip_addr") << QByteArray("b\r\nudp_port=1")
        << QByteArray("[CONFIG]\r\nsend_ip_addr=b  udp_port=1\r\nudp_port=6540\r\n");
}

void IniFileTest::writeString()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    if (present)
        writeFile(path(), before);
    TIniFile ini(path().toStdString());
    ini.WriteString("CONFIG", view(key), view(value));

    QCOMPARE(fileBytes(path()), std::optional(after));
    QByteArray stored = value;
    stored.replace('\r', ' ').replace('\n', ' ');
    QCOMPARE(QByteArray::fromStdString(ini.ReadString("CONFIG", view(key), "DEF")), stored);
    QCOMPARE(entries(dir_->path()), QStringList { "zindrel.ini" });
}

void IniFileTest::valueRoundTrip_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blanks and tabs around") << QByteArray(" \t 6540 \t ");
    QTest::newRow("= ; [ ] inside") << QByteArray("=a;b[c]=");
    QTest::newRow("NUL and bytes above 127") << bytes("a\0b\xE9\xC3\xA9\xFF");
    QTest::newRow("2047 characters") << QByteArray(2047, 'x');
}

void IniFileTest::valueRoundTrip()
{
    QFETCH(QByteArray, value);
    writeFile(path(), "[CONFIG]\r\nudp_port=1\r\nsend_ip_addr=2\r\n");
    TIniFile ini(path().toStdString());
    ini.WriteString("CONFIG", "udp_port", view(value));
    QCOMPARE(QByteArray::fromStdString(ini.ReadString("CONFIG", "udp_port", "DEF")), value);
    QCOMPARE(ini.ReadString("CONFIG", "send_ip_addr", "DEF"), std::string("2"));
}

void IniFileTest::permissionsKept_data()
{
    QTest::addColumn<int>("existingMode"); // 0: no file yet
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("expectedMode");
    QTest::newRow("existing 0600 stays 0600") << 0600 << 022 << 0600;
    QTest::newRow("existing 0664 stays 0664 under umask 077") << 0664 << 077 << 0664;
    QTest::newRow("new file under umask 022 gets 0644") << 0 << 022 << 0644;
    QTest::newRow("new file under umask 027 gets 0640") << 0 << 027 << 0640;
}

void IniFileTest::permissionsKept()
{
    QFETCH(int, existingMode);
    QFETCH(int, mask);
    QFETCH(int, expectedMode);

    const QByteArray native = QFile::encodeName(path());
    if (existingMode) {
        writeFile(path(), "[CONFIG]\r\nudp_port=1\r\n");
        QCOMPARE(::chmod(native.constData(), static_cast<mode_t>(existingMode)), 0);
    }
    const UmaskGuard umaskGuard(static_cast<mode_t>(mask));
    TIniFile ini(native.toStdString());
    ini.WriteString("CONFIG", "udp_port", "6540");
    QCOMPARE(modeOf(path()), static_cast<mode_t>(expectedMode));
}

void IniFileTest::symlinkReplacedNotFollowed()
{
    const QString target = dir_->filePath("elsewhere.ini");
    const QByteArray original = "[CONFIG]\r\nudp_port=1\r\n";
    writeFile(target, original);
    QVERIFY(QFile::link(target, path()));

    TIniFile ini(path().toStdString());
    QCOMPARE(ini.ReadString("CONFIG", "udp_port", "DEF"), std::string("1"));
    ini.WriteString("CONFIG", "udp_port", "6540");

    QVERIFY(!QFileInfo(path()).isSymLink());
    QCOMPARE(fileBytes(path()), std::optional(QByteArray("[CONFIG]\r\nudp_port=6540\r\n")));
    QCOMPARE(fileBytes(target), std::optional(original));
}

void IniFileTest::expectWriteFailure(
    TIniFile &ini, std::string_view section, std::string_view key, std::string_view value)
{
    QString message;
    try {
        ini.WriteString(section, key, value);
    } catch (const EIniFileException &e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, "Unable to write to " + QString::fromStdString(ini.FileName()));
}

void IniFileTest::writeFailure_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("path is a directory") << "directory";
    QTest::newRow("path is a FIFO") << "fifo";
    QTest::newRow("directory does not exist") << "no directory";
    QTest::newRow("file under /proc") << "proc";
    QTest::newRow("directory not writable") << "read-only directory";
    QTest::newRow("write fails halfway (file size limit)") << "file size limit";
}

void IniFileTest::writeFailure()
{
    QFETCH(QString, fault);

    const QByteArray old = "; mine\n[CONFIG]\r\nudp_port=1\r\n";
    QString target = path();
    std::string value = "6540";
    std::optional<ReadOnlyDirectory> readOnly;
    std::optional<FileSizeLimit> sizeLimit;
    if (fault == "directory") {
        QVERIFY(QDir().mkdir(target));
    } else if (fault == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    } else if (fault == "no directory") {
        target = dir_->filePath("missing/zindrel.ini");
    } else if (fault == "proc") {
        target = "/proc/zindrel.ini";
    } else if (fault == "read-only directory") {
        writeFile(target, old);
        readOnly.emplace(dir_->path());
        if (!readOnly->ok())
            QSKIP("this file system cannot make a directory read-only");
    } else {
        writeFile(target, old);
        value.assign(16384, 'x');
        sizeLimit.emplace(4096);
        QVERIFY(sizeLimit->ok());
    }
    const QStringList entriesBefore = entries(dir_->path());
    const auto bytesBefore = fileBytes(target);

    TIniFile ini(target.toStdString());
    expectWriteFailure(ini, "CONFIG", "udp_port", value);

    QCOMPARE(fileBytes(target), bytesBefore);
    QCOMPARE(entries(dir_->path()), entriesBefore);
    if (fault == "directory")
        QCOMPARE(fileType(target), mode_t(S_IFDIR));
    if (fault == "fifo")
        QCOMPARE(fileType(target), mode_t(S_IFIFO));
}

void IniFileTest::unstorableNameRefused_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("empty key") << QByteArray("CONFIG") << QByteArray(" ");
    QTest::newRow("key holding =") << QByteArray("CONFIG") << QByteArray("a=b");
    QTest::newRow("key starting with [") << QByteArray("CONFIG") << QByteArray("[a");
    QTest::newRow("key starting with ;") << QByteArray("CONFIG") << QByteArray(" ;a");
    QTest::newRow("line break in key") << QByteArray("CONFIG") << QByteArray("a\nb");
    QTest::newRow("] in section") << QByteArray("CON]FIG") << QByteArray("udp_port");
    QTest::newRow("line break in section") << QByteArray("CON\rFIG") << QByteArray("udp_port");
}

void IniFileTest::unstorableNameRefused()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    const QByteArray old = "[CONFIG]\r\nudp_port=1\r\n";
    writeFile(path(), old);
    TIniFile ini(path().toStdString());
    expectWriteFailure(ini, view(section), view(key), "1");
    QCOMPARE(fileBytes(path()), std::optional(old));
}

QTEST_GUILESS_MAIN(IniFileTest)
#include "IniFileTest.moc"
