#include "AboutDialog.h"
#include "HelpWindow.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "ZindrelVersion.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <exception>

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

} // namespace

int main(int argc, char *argv[])
{
    ZindrelApplication app(argc, argv);
    // Only the name, not a display name: Qt would append a display name to every window's
    // caption ("Options - Zindrel").
    QApplication::setApplicationName(QStringLiteral("Zindrel"));
    QApplication::setApplicationVersion(QLatin1String(Zindrel::version));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/zindrel.png")));

    // The main window comes first: its creation starts the chat engine.
    MainWindow mainWindow;
    OptionsDialog options;
    AboutDialog about;
    HelpWindow help;
    mainWindow.setWindows(&options, &about, &help);
    QObject::connect(&options, &OptionsDialog::helpRequested, &help, &HelpWindow::showNonModal);

    mainWindow.show();
    return app.exec();
}
