#include "AtomicFile.h"
#include "ChatSession.h"
#include "MainWindow.h"
#include "SettingsLocation.h"
#include "SettingsStore.h"
#include "StartupSettings.h"
#include "widgets/CursorBlinkTimeout.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

// An exception that escapes a handler is shown in an error box captioned with the application's
// title, and the program goes on.
class ZindrelApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &error) {
            QMessageBox::critical(nullptr, applicationName(), QString::fromLocal8Bit(error.what()));
        }
        return false;
    }
};

// --help and --version are answered before QApplication exists, so they work without a display.
// Options unknown here are no error yet: they may be Qt's own (-platform, -style), which
// QApplication takes out of the arguments.
void answerTerminalOptions(
    QCommandLineParser &parser, const QCommandLineOption &helpOption, int &argc, char **argv)
{
    const QCoreApplication terminal(argc, argv);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(helpOption))
        parser.showHelp();
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
}

// The two ways to name the settings file on the command line.
struct SettingsOptions
{
    QCommandLineOption file { QStringLiteral("settings"),
        QStringLiteral("Read the settings from <path> and save them there, in place of "
                       "zindrel.ini in the current directory. The file is made by the first save."),
        QStringLiteral("path") };
    QCommandLineOption user { QStringLiteral("user-settings"),
        QStringLiteral("Read and save the settings in $XDG_CONFIG_HOME/zindrel/zindrel.ini "
                       "(~/.config/zindrel/zindrel.ini when XDG_CONFIG_HOME is not set), as the "
                       "desktop's menu entry does. The folder is made by the first save. Until "
                       "that file is there, ~/zindrel.ini is read where there is one; it is left "
                       "as it is.") };
};

// The settings file that the command line names, checked before the window opens so that a
// mistyped path is told at once rather than at the first save; zindrel.ini in the current
// directory when it names none. Nothing, once the reason is on standard error, for a file that
// cannot be.
std::optional<SettingsStore> settingsOf(
    const QCommandLineParser &parser, const SettingsOptions &options)
{
    std::string problem;
    std::string path;
    std::string readFrom;
    if (parser.isSet(options.file) && parser.isSet(options.user)) {
        problem = "--settings and --user-settings exclude each other";
    } else if (parser.values(options.file).size() > 1) {
        problem = "--settings given twice";
    } else if (parser.isSet(options.file)) {
        path = QFile::encodeName(parser.value(options.file)).toStdString();
        problem = path.empty()
            ? "--settings needs a file name"
            : SettingsLocation::problemWith(path, SettingsLocation::Folder::MustExist);
    } else if (parser.isSet(options.user)) {
        path = SettingsLocation::userFile();
        problem = path.empty()
            ? "no home directory for the user's settings file"
            : SettingsLocation::problemWith(path, SettingsLocation::Folder::MadeOnFirstSave);
        if (problem.empty())
            readFrom = SettingsLocation::standInFor(path);
    }
    if (problem.empty())
        return path.empty() ? SettingsStore()
                            : SettingsStore(path, readFrom,
                                parser.isSet(options.user) ? IniFile::MissingFolder::Made
                                                           : IniFile::MissingFolder::Fails);
    std::fprintf(stderr, "%s: %s.\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
        problem.c_str());
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    applyStartupSettings();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Chat program for IP-based Networks"));
    // "-reverse", a Qt option, is one option, not -r -e -v (--version) and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Displays this help."));
    parser.addOption(helpOption);
    parser.addVersionOption();
    const SettingsOptions settingsOptions;
    parser.addOption(settingsOptions.file);
    parser.addOption(settingsOptions.user);
    const QCommandLineOption minimizedOption(QStringLiteral("minimized"),
        QStringLiteral("Start with the window hidden in the desktop's tray, or minimized where "
                       "the desktop shows no tray. A click on the tray item brings it up."));
    parser.addOption(minimizedOption);
    answerTerminalOptions(parser, helpOption, argc, argv);
    // Like --help, told without a display.
    std::optional<SettingsStore> settings = settingsOf(parser, settingsOptions);
    if (!settings)
        return 1;

    ZindrelApplication app(argc, argv);
    parser.process(app);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/zindrel.png")));
    // The program ends when the main window closes for good, not with the last window shown: the
    // main window may be in the tray while an error box or the Help window closes.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // Made with the application as its parent, so that a probe finds it; it outlives the window,
    // which stops it when it closes for good.
    auto *session = new ChatSession(std::move(*settings), TimeSource::system(), {}, &app);
    session->setObjectName(QStringLiteral("session"));
    MainWindow mainWindow(*session);
    QObject::connect(&mainWindow, &MainWindow::finished, &app, &QCoreApplication::quit);
    session->start();
    mainWindow.setUserSettingsFile(parser.isSet(settingsOptions.user));
    const CursorBlinkTimeout blinkTimeout;

    if (parser.isSet(minimizedOption))
        mainWindow.startMinimized();
    else
        mainWindow.show();
    return app.exec();
}
