#include "AboutDialog.h"
#include "CursorBlinkTimeout.h"
#include "HelpWindow.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "StartupSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>

#include <exception>
#include <memory>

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
    answerTerminalOptions(parser, helpOption, argc, argv);

    ZindrelApplication app(argc, argv);
    parser.process(app);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/zindrel.png")));

    // The main window comes first: its creation starts the chat engine.
    MainWindow mainWindow;
    // The other windows are made when a menu command first needs one. Most runs never open them,
    // and made before the main window shows, they cost the start-up a tenth of its time and over
    // a megabyte.
    std::unique_ptr<OptionsDialog> options;
    std::unique_ptr<AboutDialog> about;
    std::unique_ptr<HelpWindow> help;
    QObject::connect(&mainWindow, &MainWindow::windowsWanted, &mainWindow, [&] {
        if (options)
            return;
        options = std::make_unique<OptionsDialog>();
        about = std::make_unique<AboutDialog>();
        help = std::make_unique<HelpWindow>();
        mainWindow.setWindows(options.get(), about.get(), help.get());
        QObject::connect(
            options.get(), &OptionsDialog::helpRequested, help.get(), &HelpWindow::showNonModal);
    });
    const CursorBlinkTimeout blinkTimeout;

    mainWindow.show();
    return app.exec();
}
