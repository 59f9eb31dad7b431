#include "AboutForm.h"
#include "HelpWindow.h"
#include "MainWindow.h"
#include "OptionsDialog.h"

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
    QApplication::setApplicationVersion(QStringLiteral("0.2"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/zindrel.png")));

    // The main window comes first: its creation starts the chat engine.
    TForm1 Form1;
    TForm2 Form2(Form1.engine().settings());
    TAbout_Form About_Form;
    TForm4 Form4;
    Form1.setWindows(&Form2, &About_Form, &Form4);
    Form2.showHelp = [&Form4] { Form4.showNonModal(); };

    Form1.show();
    return app.exec();
}
