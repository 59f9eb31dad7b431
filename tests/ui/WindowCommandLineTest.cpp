// The zindrel program itself, started offscreen with and without the options that name its
// settings file. Which file it read shows in the address its receiver binds: every file offered
// names the same port P, held on 127.0.0.1 by a UdpPeer so that no other test takes it, and a
// loopback receive address of its own; every file sends to 127.0.0.1.

#include "BuildSpeed.h"
#include "ChildProcess.h"
#include "NetworkSettings.h"
#include "SettingsFile.h"
#include "UdpPeer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Patience for the program to start, bind or end: not a promise of the program.
constexpr int patienceMs = 10000 * zindrel::test::slowBuildFactor();

// Where each settings file lies under the temporary directory ("@"), and the address it has the
// receiver bind.
struct OfferedFile
{
    QString path;
    const char *receiveAddress;
};

const OfferedFile offeredFiles[] = {
    { u"@/current/zindrel.ini"_s, "127.0.0.2" },
    { u"@/given/chosen.ini"_s, "127.0.0.3" },
    { u"@/xdg/zindrel/zindrel.ini"_s, "127.0.0.4" },
    { u"@/home/.config/zindrel/zindrel.ini"_s, "127.0.0.5" },
};

// Every file and folder under root, with its size, so that a run that wrote anything shows.
QStringList treeOf(const QString &root)
{
    QStringList tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        tree << QDir(root).relativeFilePath(it.filePath()) + u' '
                + QString::number(it.fileInfo().size());
    }
    tree.sort();
    return tree;
}

} // namespace

class WindowCommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingsFileChosen_data();
    void settingsFileChosen();
    void settingsPathRefused_data();
    void settingsPathRefused();
    void helpTellsOfTheStartInTheTray();

private:
    QString inRoot(QString path) const { return path.replace(u'@', root_->path()); }
    // The program's environment: HOME under the temporary directory, XDG_CONFIG_HOME as given
    // (unset for a null value), no session bus.
    QProcessEnvironment environment(const QByteArray &configHome) const;
    // The same with no display to open, for what the program answers without one.
    QProcessEnvironment environmentWithoutDisplay(const QByteArray &configHome) const;

    std::unique_ptr<UdpPeer> peer_;
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<QProcess> window_;
};

void WindowCommandLineTest::initTestCase()
{
    QVERIFY2(QFileInfo(QStringLiteral(ZINDREL_BINARY)).isExecutable(), "zindrel is not built");
}

void WindowCommandLineTest::init()
{
    peer_ = std::make_unique<UdpPeer>();
    QVERIFY(peer_->isValid());
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    const std::string port = std::to_string(peer_->port());
    for (const OfferedFile &file : offeredFiles) {
        const QString path = inRoot(file.path);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(SettingsFile::writeBytes(
            path, SettingsFile::textOf({ "127.0.0.1", file.receiveAddress, port })));
    }
    window_ = std::make_unique<QProcess>();
    zindrel::test::endWithTest(*window_);
    window_->setWorkingDirectory(inRoot(u"@/current"_s));
}

void WindowCommandLineTest::cleanup()
{
    if (window_) {
        zindrel::test::stopProcess(*window_);
        if (QTest::currentTestFailed())
            qInfo().noquote() << "standard error of the window:"
                              << QString::fromLocal8Bit(window_->readAllStandardError());
    }
    window_.reset();
    root_.reset();
    peer_.reset();
}

QProcessEnvironment WindowCommandLineTest::environment(const QByteArray &configHome) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, inRoot(u"@/home"_s));
    if (configHome.isNull())
        environment.remove(u"XDG_CONFIG_HOME"_s);
    else
        environment.insert(u"XDG_CONFIG_HOME"_s, inRoot(QString::fromLocal8Bit(configHome)));
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString());
    return environment;
}

QProcessEnvironment WindowCommandLineTest::environmentWithoutDisplay(
    const QByteArray &configHome) const
{
    QProcessEnvironment withoutDisplay = environment(configHome);
    for (const QString &name : { u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s })
        withoutDisplay.remove(name);
    return withoutDisplay;
}

void WindowCommandLineTest::settingsFileChosen_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@": the temporary directory
    QTest::addColumn<QByteArray>("configHome"); // null: unset
    QTest::addColumn<QByteArray>("receiveAddress");

    const QByteArray xdg = "@/xdg";
    QTest::newRow("no option: the current directory's file")
        << QStringList {} << xdg << "127.0.0.2"_ba;
    QTest::newRow("--settings PATH")
        << QStringList { u"--settings"_s, u"@/given/chosen.ini"_s } << xdg << "127.0.0.3"_ba;
    QTest::newRow("--settings=PATH relative to the current directory")
        << QStringList { u"--settings=../given/chosen.ini"_s } << xdg << "127.0.0.3"_ba;
    QTest::newRow("--settings after Qt's own options")
        << QStringList { u"-style"_s, u"fusion"_s, u"--settings"_s, u"@/given/chosen.ini"_s } << xdg
        << "127.0.0.3"_ba;
    QTest::newRow("--user-settings: XDG_CONFIG_HOME")
        << QStringList { u"--user-settings"_s } << xdg << "127.0.0.4"_ba;
    QTest::newRow("--user-settings: XDG_CONFIG_HOME empty, so ~/.config")
        << QStringList { u"--user-settings"_s } << ""_ba
        << "127.0.0.5"_ba;
    QTest::newRow("--user-settings: XDG_CONFIG_HOME relative, so ~/.config")
        << QStringList { u"--user-settings"_s } << "xdg"_ba
        << "127.0.0.5"_ba;
    QTest::newRow("--user-settings: XDG_CONFIG_HOME unset, so ~/.config")
        << QStringList { u"--user-settings"_s } << QByteArray() << "127.0.0.5"_ba;
}

// The window binds the address of the file it was told to read, and reading it writes nothing,
// in the current directory least of all.
void WindowCommandLineTest::settingsFileChosen()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, receiveAddress);

    for (QString &argument : arguments)
        argument = inRoot(argument);
    const QStringList before = treeOf(root_->path());
    window_->setProcessEnvironment(environment(configHome));
    window_->start(QStringLiteral(ZINDREL_BINARY), arguments);
    QVERIFY2(window_->waitForStarted(patienceMs), qPrintable(window_->errorString()));

    QTRY_VERIFY_WITH_TIMEOUT(udpBound(receiveAddress.constData(), peer_->port()), patienceMs);
    QCOMPARE(window_->state(), QProcess::Running);
    zindrel::test::stopProcess(*window_);
    QCOMPARE(treeOf(root_->path()), before);
}

void WindowCommandLineTest::settingsPathRefused_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@": the temporary directory
    QTest::addColumn<QByteArray>("configHome"); // null: unset
    QTest::addColumn<QString>("message");

    const QByteArray xdg = "@/xdg";
    QTest::newRow("directory") << QStringList { u"--settings"_s, u"@/given"_s } << xdg
                               << u"Zindrel: the settings file @/given is a directory.\n"_s;
    QTest::newRow("FIFO") << QStringList { u"--settings"_s, u"@/fifo"_s } << xdg
                          << u"Zindrel: the settings file @/fifo is not a regular file.\n"_s;
    QTest::newRow("folder does not exist")
        << QStringList { u"--settings=@/missing/zindrel.ini"_s } << xdg
        << u"Zindrel: the folder of the settings file @/missing/zindrel.ini does not exist.\n"_s;
    QTest::newRow("folder is a file")
        << QStringList { u"--settings"_s, u"@/given/chosen.ini/zindrel.ini"_s } << xdg
        << u"Zindrel: the folder of the settings file @/given/chosen.ini/zindrel.ini is not a "
           "directory.\n"_s;
    QTest::newRow("after Qt's own options")
        << QStringList { u"-style"_s, u"fusion"_s, u"--settings"_s, u"@/given"_s } << xdg
        << u"Zindrel: the settings file @/given is a directory.\n"_s;
    QTest::newRow("empty name") << QStringList { u"--settings="_s } << xdg
                                << u"Zindrel: --settings needs a file name.\n"_s;
    QTest::newRow("given twice") << QStringList { u"--settings"_s, u"@/given/chosen.ini"_s,
        u"--settings"_s, u"@/current/zindrel.ini"_s }
                                 << xdg << u"Zindrel: --settings given twice.\n"_s;
    QTest::newRow("both options") << QStringList {
        u"--user-settings"_s, u"--settings"_s, u"@/given/chosen.ini"_s
    } << xdg << u"Zindrel: --settings and --user-settings exclude each other.\n"_s;
    QTest::newRow("user's file is a directory")
        << QStringList { u"--user-settings"_s } << "@/xdg-dir"_ba
        << u"Zindrel: the settings file @/xdg-dir/zindrel/zindrel.ini is a directory.\n"_s;
}

// Told without a display, like --help, and before any file is touched.
void WindowCommandLineTest::settingsPathRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, configHome);
    QFETCH(QString, message);

    QVERIFY(QDir().mkpath(inRoot(u"@/xdg-dir/zindrel/zindrel.ini"_s)));
    QCOMPARE(::mkfifo(QFile::encodeName(inRoot(u"@/fifo"_s)).constData(), 0644), 0);
    for (QString &argument : arguments)
        argument = inRoot(argument);
    const QStringList before = treeOf(root_->path());
    window_->setProcessEnvironment(environmentWithoutDisplay(configHome));
    window_->start(QStringLiteral(ZINDREL_BINARY), arguments);

    QVERIFY2(window_->waitForFinished(patienceMs), qPrintable(window_->errorString()));
    QCOMPARE(window_->exitStatus(), QProcess::NormalExit);
    QCOMPARE(window_->exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(window_->readAllStandardError()), inRoot(message));
    QCOMPARE(window_->readAllStandardOutput(), QByteArray());
    QCOMPARE(treeOf(root_->path()), before);
}

// --help names the start out of sight and says where the window goes.
void WindowCommandLineTest::helpTellsOfTheStartInTheTray()
{
    window_->setProcessEnvironment(environmentWithoutDisplay("@/xdg"));
    window_->start(QStringLiteral(ZINDREL_BINARY), { u"--help"_s });

    QVERIFY2(window_->waitForFinished(patienceMs), qPrintable(window_->errorString()));
    QCOMPARE(window_->exitCode(), 0);
    const QString help = QString::fromLocal8Bit(window_->readAllStandardOutput());
    const qsizetype option = help.indexOf(u"  --minimized  "_s);
    QVERIFY2(option >= 0, qPrintable(help));
    const QString description = help.mid(option).simplified();
    QVERIFY2(description.contains(u"hidden in the desktop's tray"_s), qPrintable(help));
    QVERIFY2(
        description.contains(u"minimized where the desktop shows no tray"_s), qPrintable(help));
}

QTEST_GUILESS_MAIN(WindowCommandLineTest)
#include "WindowCommandLineTest.moc"
