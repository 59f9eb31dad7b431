#include "NetworkSettings.h"
#include "IniFile.h"
#include "SettingsTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QByteArray defaultFile
    = "[CONFIG]\r\nsend_ip_addr=255.255.255.255\r\nrecv_ip_addr=0.0.0.0\r\nudp_port=6540\r\n";

} // namespace

// The three settings with their defaults, the settings file's path, LoadSettings and SaveSettings.
class NetworkSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void settingsPathFor_data();
    void settingsPathFor();
    void currentDirectory_data();
    void currentDirectory();

    void loadWithoutFileGivesDefaultsAndCreatesNothing();
    void loadSettings_data();
    void loadSettings();
    void pathFixedAtLoad();

    void firstSaveOfDefaultsThenSameAgain();
    void saveKeepsOtherContent();
    void failedFirstWriteSkipsTheRest();

private:
    QString path() const { return dir_->filePath("zindrel.ini"); }

    std::optional<QTemporaryDir> dir_;
    QString startDir_;
};

void NetworkSettingsTest::init()
{
    startDir_ = QDir::currentPath();
    dir_.emplace();
    QVERIFY(dir_->isValid());
}

void NetworkSettingsTest::cleanup()
{
    QDir::setCurrent(startDir_);
}

void NetworkSettingsTest::settingsPathFor_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root directory") << "/"
                                    << "/zindrel.ini";
    QTest::newRow("plain directory") << "/home/user"
                                     << "/home/user/zindrel.ini";
    QTest::newRow("directory ending in /") << "/home/user/"
                                           << "/home/user/zindrel.ini";
    QTest::newRow("no directory") << ""
                                  << "zindrel.ini";
}

void NetworkSettingsTest::settingsPathFor()
{
    QFETCH(QString, directory);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(::settingsPathFor(directory.toStdString())), expected);
}

void NetworkSettingsTest::currentDirectory_data()
{
    QTest::addColumn<int>("depth");
    QTest::newRow("temporary directory") << 0;
    QTest::newRow("more than 254 characters") << 3;
    QTest::newRow("more than 1000 characters") << 10;
}

void NetworkSettingsTest::currentDirectory()
{
    QFETCH(int, depth);
    QString where = dir_->path();
    for (int i = 0; i < depth; ++i)
        where += '/' + QString(100, QChar('a' + i));
    QVERIFY(QDir().mkpath(where));
    QVERIFY(QDir::setCurrent(where));

    const QString expected = QDir(where).canonicalPath();
    QVERIFY(expected.size() > depth * 100);
    QCOMPARE(QString::fromStdString(::currentDirectory()), expected);
}

void NetworkSettingsTest::loadWithoutFileGivesDefaultsAndCreatesNothing()
{
    QVERIFY(QDir::setCurrent(dir_->path()));
    std::unique_ptr<TIniFile> IniFile;
    NetworkSettings settings;
    LoadSettings(IniFile, settings);

    QVERIFY(IniFile);
    QCOMPARE(QString::fromStdString(IniFile->FileName()),
        QDir(dir_->path()).canonicalPath() + "/zindrel.ini");
    QCOMPARE(asList(settings), asList(defaults()));
    IniFile.reset();
    QCOMPARE(entries(dir_->path()), QStringList());
}

void NetworkSettingsTest::loadSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all three stored") << QByteArray(
        "[CONFIG]\r\nsend_ip_addr=10.0.0.255\r\nrecv_ip_addr=10.0.0.1\r\n"
        "udp_port=7000\r\n") << QStringList { "10.0.0.255", "10.0.0.1", "7000" };
    QTest::newRow("only recv_ip_addr missing")
        << QByteArray("[CONFIG]\r\nsend_ip_addr=host\r\nudp_port=7000\r\n")
        << QStringList { "host", "0.0.0.0", "7000" };
    QTest::newRow("udp_port empty, not the default") << QByteArray(
        "[CONFIG]\r\nudp_port=\r\n") << QStringList { "255.255.255.255", "0.0.0.0", "" };
    QTest::newRow("lower-case section, upper-case port key") << QByteArray(
        "[config]\r\nUDP_PORT=7000\r\n") << QStringList { "255.255.255.255", "0.0.0.0", "7000" };
    QTest::newRow("values taken as they are, never checked") << QByteArray(
        "[CONFIG]\r\nsend_ip_addr=no such host\r\nrecv_ip_addr=300.1.1.1\r\n"
        "udp_port=port\r\n") << QStringList { "no such host", "300.1.1.1", "port" };
    QTest::newRow("keys in another section only")
        << QByteArray("[OTHER]\r\nsend_ip_addr=a\r\nrecv_ip_addr=b\r\nudp_port=c\r\n")
        << QStringList { "255.255.255.255", "0.0.0.0", "6540" };
}

void NetworkSettingsTest::loadSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    writeFile(path(), content);

    std::unique_ptr<TIniFile> IniFile;
    NetworkSettings settings;
    LoadSettings(IniFile, settings, path().toStdString());
    QCOMPARE(asList(settings), expected);
    QCOMPARE(fileBytes(path()), std::optional(content));
}

void NetworkSettingsTest::pathFixedAtLoad()
{
    QVERIFY(QDir::setCurrent(dir_->path()));
    std::unique_ptr<TIniFile> IniFile;
    NetworkSettings settings;
    LoadSettings(IniFile, settings);

    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    SaveSettings(*IniFile, settings);

    QCOMPARE(fileBytes(path()), std::optional(defaultFile));
    QCOMPARE(entries(elsewhere.path()), QStringList());
}

void NetworkSettingsTest::firstSaveOfDefaultsThenSameAgain()
{
    std::unique_ptr<TIniFile> IniFile;
    NetworkSettings settings;
    LoadSettings(IniFile, settings, path().toStdString());

    SaveSettings(*IniFile, settings);
    QCOMPARE(fileBytes(path()), std::optional(defaultFile));
    SaveSettings(*IniFile, settings);
    QCOMPARE(fileBytes(path()), std::optional(defaultFile));
    QCOMPARE(entries(dir_->path()), QStringList { "zindrel.ini" });
}

void NetworkSettingsTest::saveKeepsOtherContent()
{
    writeFile(path(),
        "; settings\n[Window]\nLeft=10\n\n[config]\r\nUDP_PORT=1\r\nnick=me\r\n\r\n"
        "[Other]\r\nsend_ip_addr=x\r\n");
    std::unique_ptr<TIniFile> IniFile;
    NetworkSettings settings;
    LoadSettings(IniFile, settings, path().toStdString());
    settings.SendIpAddr = "127.255.255.255";
    SaveSettings(*IniFile, settings);

    QCOMPARE(fileBytes(path()),
        std::optional(QByteArray("; settings\n[Window]\nLeft=10\n\n[config]\r\n"
                                 "udp_port=1\r\nnick=me\r\nsend_ip_addr=127.255.255.255\r\n"
                                 "recv_ip_addr=0.0.0.0\r\n\r\n[Other]\r\nsend_ip_addr=x\r\n")));

    NetworkSettings reloaded;
    LoadSettings(IniFile, reloaded, path().toStdString());
    QCOMPARE(asList(reloaded), asList(settings));
}

void NetworkSettingsTest::failedFirstWriteSkipsTheRest()
{
    writeFile(path(), defaultFile);
    std::unique_ptr<TIniFile> IniFile;
    NetworkSettings settings;
    LoadSettings(IniFile, settings, path().toStdString());

    // Only the first value is too long for the limit; were the later writes tried, they would
    // succeed and change the file.
    settings.SendIpAddr.assign(16384, 'x');
    settings.RecvIpAddr = "127.0.0.1";
    settings.UdpPort = "7000";
    QString message;
    {
        const FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        try {
            SaveSettings(*IniFile, settings);
        } catch (const EIniFileException &e) {
            message = QString::fromUtf8(e.what());
        }
    }
    QCOMPARE(message, "Unable to write to " + path());
    QCOMPARE(fileBytes(path()), std::optional(defaultFile));
    QCOMPARE(entries(dir_->path()), QStringList { "zindrel.ini" });
}

QTEST_GUILESS_MAIN(NetworkSettingsTest)
#include "NetworkSettingsTest.moc"
