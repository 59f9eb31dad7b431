#include "IniFile.h"
#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), static_cast<std::size_t>(b.size()));
}

mode_t modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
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

// IniFile against real files in a temporary directory: what reaches the disk and what a read
// takes from it. The text rules themselves are IniTextTest's.
class IniFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readString_data();
    void readString();
    void readUnusablePathGivesDefault_data();
    void readUnusablePathGivesDefault();
    void everyReadGoesToTheFile();

    void writeString_data();
    void writeString();
    void permissionsKept_data();
    void permissionsKept();
    void symlinkReplacedNotFollowed();
    void unstorableNameRefused_data();
    void unstorableNameRefused();

private:
    std::optional<SettingsFile> file_;
};

void IniFileTest::init()
{
    file_.emplace();
    QVERIFY(file_->isValid());
}

void IniFileTest::readString_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("missing file") << false << QByteArray() << "DEF"_ba;
    QTest::newRow("empty file") << true << QByteArray() << "DEF"_ba;
    QTest::newRow("file with the key") << true << "[CONFIG]\r\nudp_port=7000\r\n"_ba
                                       << "7000"_ba;
    QTest::newRow("NUL bytes read as bytes, not as the end of the file")
        << true
        << "\0[A]\r\nx=\0\0\r\n[CONFIG]\r\nudp_port=70\0"
           "00\r\n"_ba
        << "70\0"
           "00"_ba;
    QTest::newRow("10 MB file with the key at the end") << true << tenMegabyteFile() << "7000"_ba;
}

void IniFileTest::readString()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);

    if (present)
        QVERIFY(file_->write(content));
    const IniFile ini(file_->nativePath());
    QCOMPARE(QByteArray::fromStdString(ini.readString("CONFIG", "udp_port", "DEF")), expected);
    QCOMPARE(file_->read(), present ? std::optional(content) : std::nullopt);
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
    QString target = file_->path();
    if (kind == "directory")
        QVERIFY(QDir().mkdir(target));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    else if (kind == "device")
        target = "/dev/zero";
    else
        target = file_->directory() + "/missing/zindrel.ini";

    const IniFile ini(QFile::encodeName(target).toStdString());
    QCOMPARE(ini.readString("CONFIG", "udp_port", "DEF"), std::string("DEF"));
}

void IniFileTest::everyReadGoesToTheFile()
{
    QVERIFY(file_->write("[CONFIG]\r\nudp_port=1\r\n"));
    const IniFile ini(file_->nativePath());
    QCOMPARE(ini.readString("CONFIG", "udp_port", "DEF"), std::string("1"));
    QVERIFY(file_->write("[CONFIG]\r\nudp_port=2\r\n"));
    QCOMPARE(ini.readString("CONFIG", "udp_port", "DEF"), std::string("2"));
    QVERIFY(QFile::remove(file_->path()));
    QCOMPARE(ini.readString("CONFIG", "udp_port", "DEF"), std::string("DEF"));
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
        << false << QByteArray() << port << v << "[CONFIG]\r\nudp_port=6540\r\n"_ba;
    QTest::newRow("empty file") << true << QByteArray() << port << v
                                << "[CONFIG]\r\nudp_port=6540\r\n"_ba;
    QTest::newRow("key replaced in place, every other byte kept")
        << true
        << "; top\r\n[A]\nx = 1 \n\n[CONFIG]\r\nsend_ip_addr=a\r\nudp_port=1\r\n"
           "recv_ip_addr=b\n[B]\rz=9\r"_ba
        << port << v
        << "; top\r\n[A]\nx = 1 \n\n[CONFIG]\r\nsend_ip_addr=a\r\nudp_port=6540\r\n"
           "recv_ip_addr=b\n[B]\rz=9\r"_ba;
    QTest::newRow("NUL bytes in other lines kept")
        << true << "[A]\r\nx=\0y\r\n\0\r\n[CONFIG]\r\nudp_port=1\r\n"_ba << port << v
        << "[A]\r\nx=\0y\r\n\0\r\n[CONFIG]\r\nudp_port=6540\r\n"_ba;
    QTest::newRow("NUL bytes in the value written")
        << true << "[CONFIG]\r\nudp_port=1\r\n"_ba << port
        << "65\0"
           "40"_ba
        << "[CONFIG]\r\nudp_port=65\0"
           "40\r\n"_ba;
    QTest::newRow("line breaks in a value become blanks and add no key")
        << true << "[CONFIG]\r\nudp_port=6540\r\n"_ba
        << "send_ip_addr"_ba
        << "x\r\nudp_port=1\ry\n"_ba
        << "[CONFIG]\r\nudp_port=6540\r\nsend_ip_addr=x  udp_port=1 y \r\n"_ba;
}

void IniFileTest::writeString()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    if (present)
        QVERIFY(file_->write(before));
    IniFile ini(file_->nativePath());
    ini.writeString("CONFIG", view(key), view(value));

    QCOMPARE(file_->read(), std::optional(after));
    QByteArray stored = value;
    stored.replace('\r', ' ').replace('\n', ' ');
    QCOMPARE(QByteArray::fromStdString(ini.readString("CONFIG", view(key), "DEF")), stored);
    QCOMPARE(file_->entries(), QStringList { "zindrel.ini" });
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

    if (existingMode) {
        QVERIFY(file_->write("[CONFIG]\r\nudp_port=1\r\n"));
        QCOMPARE(::chmod(file_->nativePath().c_str(), static_cast<mode_t>(existingMode)), 0);
    }
    const UmaskGuard umaskGuard(static_cast<mode_t>(mask));
    IniFile ini(file_->nativePath());
    ini.writeString("CONFIG", "udp_port", "6540");
    QCOMPARE(modeOf(file_->path()), static_cast<mode_t>(expectedMode));
}

void IniFileTest::symlinkReplacedNotFollowed()
{
    const QString target = file_->directory() + "/elsewhere.ini";
    const QByteArray original = "[CONFIG]\r\nudp_port=1\r\n";
    QVERIFY(SettingsFile::writeBytes(target, original));
    QVERIFY(QFile::link(target, file_->path()));

    IniFile ini(file_->nativePath());
    QCOMPARE(ini.readString("CONFIG", "udp_port", "DEF"), std::string("1"));
    ini.writeString("CONFIG", "udp_port", "6540");

    QVERIFY(!QFileInfo(file_->path()).isSymLink());
    QCOMPARE(file_->read(), std::optional("[CONFIG]\r\nudp_port=6540\r\n"_ba));
    QCOMPARE(SettingsFile::readBytes(target), std::optional(original));
}

void IniFileTest::unstorableNameRefused_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("key holding =") << "CONFIG"_ba
                                   << "a=b"_ba;
    QTest::newRow("] in section") << "CON]FIG"_ba
                                  << "udp_port"_ba;
}

void IniFileTest::unstorableNameRefused()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    const QByteArray old = "[CONFIG]\r\nudp_port=1\r\n";
    QVERIFY(file_->write(old));
    IniFile ini(file_->nativePath());

    QString message;
    try {
        ini.writeString(view(section), view(key), "1");
    } catch (const IniFileError &e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, "Unable to write to " + file_->path());
    QCOMPARE(file_->read(), std::optional(old));
    QCOMPARE(file_->entries(), QStringList { "zindrel.ini" });
}

QTEST_GUILESS_MAIN(IniFileTest)
#include "IniFileTest.moc"
