#include "OptionsDialog.h"
#include "IniFile.h"
#include "NetworkSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

const QByteArray defaultFile = "[CONFIG]\r\n"
                               "send_ip_addr=255.255.255.255\r\n"
                               "recv_ip_addr=0.0.0.0\r\n"
                               "udp_port=6540\r\n";

NetworkSettings defaults()
{
    return { SettingsDefaults::SendIpAddr, SettingsDefaults::RecvIpAddr,
        SettingsDefaults::UdpPort };
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One run of the program: a settings file in a temporary directory, the settings in memory, a
// stand-in for the main window and the dialog created over it.
struct Run
{
    explicit Run(NetworkSettings initial = defaults(), const QString &fileName = "zindrel.ini")
        : path(fileName.isEmpty() ? dir.path() : dir.filePath(fileName))
        , iniFile(std::make_unique<TIniFile>(path.toStdString()))
        , settings(std::move(initial))
        , dialog(settings, &mainWindow)
    {
        mainWindow.resize(340, 230);
        mainWindow.show();
    }

    template<typename T> T *child(const char *name) const
    {
        return dialog.findChild<T *>(QLatin1String(name));
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TIniFile> iniFile;
    NetworkSettings settings;
    QWidget mainWindow;
    TForm2 dialog;
};

// Runs the Options command; whileOpen drives the dialog during its modal showing. A dialog that
// whileOpen leaves open is closed with the close box, so a failing step cannot hang the test.
int runCommand(Run &run, const std::function<void(TForm2 &)> &whileOpen)
{
    QTimer::singleShot(0, &run.dialog, [&run, whileOpen] {
        auto closeLeftOver = qScopeGuard([&run] {
            if (run.dialog.isVisible())
                run.dialog.close();
        });
        QVERIFY(QTest::qWaitForWindowActive(&run.dialog));
        whileOpen(run.dialog);
    });
    return runOptionsCommand(run.dialog, &run.mainWindow, run.iniFile.get(), run.settings);
}

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, key, modifiers);
}

// Types text character by character, non-Latin-1 text included.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Closes every message box that opens, pressing its OK button, and keeps what it showed.
class MessageBoxCatcher : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        bool hasOwner;
        int buttonCount;
    };

    MessageBoxCatcher()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(window);
                if (!box || !box->isVisible())
                    continue;
                boxes.append({ box->windowTitle(), box->text(), box->icon(),
                    box->parentWidget() != nullptr, int(box->buttons().size()) });
                if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->reject();
            }
        });
        timer_.start(10);
    }

    QList<Box> boxes;

private:
    QTimer timer_;
};

} // namespace

class OptionsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void window();
    void controls_data();
    void controls();
    void labelsStandAboveTheirEditsAndGreyWithThem();
    void tabOrderAndNoFocusOnPictureButtons();
    void firstShowingEnterSavesUnchangedValues();
    void disabledReceiveAddressIsStillCopied();
    void typedValuesReachSettingsAndFile_data();
    void typedValuesReachSettingsAndFile();
    void bytesThatAreNotUtf8SurviveAnUnchangedOk();
    void pastedLineBreakNeverBreaksTheFile();
    void closeBoxChangesNothing();
    void escapeDoesNothing();
    void checkBoxStatePersistsForTheRun();
    void otherSectionsAreKept();
    void failedSaveIsReportedAndValuesStay();
    void informationBoxes_data();
    void informationBoxes();
    void helpButtonShowsHelpAndDialogStays();
    void mainWindowIsBlockedWhileOpen();
    void placeKeptBetweenShowings();
};

void OptionsDialogTest::window()
{
    Run run;
    TForm2 &dialog = run.dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(dialog.size(), QSize(380, 177));
    QCOMPARE(dialog.minimumSize(), QSize(380, 177));
    QCOMPARE(dialog.maximumSize(), QSize(380, 177));
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(dialog.Button1->isDefault());
    QVERIFY(!dialog.CheckBox1->isChecked());
}

void OptionsDialogTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("OK") << "Button1"
                        << "Form2" << QRect(160, 144, 75, 25) << "OK";
    QTest::newRow("network group") << "GroupBox1"
                                   << "Form2" << QRect(16, 8, 177, 121) << " Netwok settings ";
    QTest::newRow("send address") << "LabeledEdit1"
                                  << "GroupBox1" << QRect(16, 40, 121, 21) << "Send IP Address";
    QTest::newRow("send address info") << "SpeedButton1"
                                       << "GroupBox1" << QRect(144, 40, 23, 22) << "";
    QTest::newRow("port") << "LabeledEdit3"
                          << "GroupBox1" << QRect(16, 80, 121, 21) << "UDP Port";
    QTest::newRow("port info") << "SpeedButton2"
                               << "GroupBox1" << QRect(144, 80, 23, 22) << "";
    QTest::newRow("advanced group") << "GroupBox2"
                                    << "Form2" << QRect(200, 8, 177, 121) << " Advanced settings ";
    QTest::newRow("receive address")
        << "LabeledEdit2"
        << "GroupBox2" << QRect(16, 40, 121, 21) << "Receive IP Address";
    QTest::newRow("receive address info") << "SpeedButton3"
                                          << "GroupBox2" << QRect(144, 40, 23, 22) << "";
    QTest::newRow("check box") << "CheckBox1"
                               << "GroupBox2" << QRect(16, 80, 145, 17)
                               << "Enable advanced settings";
    QTest::newRow("Help") << "Button2"
                          << "Form2" << QRect(248, 144, 75, 25) << "Help";
}

void OptionsDialogTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    Run run;
    auto *control = run.dialog.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    QCOMPARE(control->geometry(), geometry);

    QString shown;
    if (qobject_cast<QLineEdit *>(control)) {
        auto *label = run.dialog.findChild<QLabel *>(name + "Label");
        QVERIFY(label);
        shown = label->text();
    } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        shown = button->text();
        if (qobject_cast<QToolButton *>(control)) {
            QVERIFY(!button->icon().isNull());
            QCOMPARE(button->iconSize(), QSize(16, 16));
        }
    } else if (auto *group = qobject_cast<QGroupBox *>(control)) {
        shown = group->title();
    }
    QCOMPARE(shown, text);
}

void OptionsDialogTest::labelsStandAboveTheirEditsAndGreyWithThem()
{
    Run run;
    run.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.dialog));

    for (const char *name : { "LabeledEdit1", "LabeledEdit2", "LabeledEdit3" }) {
        auto *edit = run.child<QLineEdit>(name);
        auto *label = run.child<QLabel>((QByteArray(name) + "Label").constData());
        QVERIFY(edit && label);
        QCOMPARE(label->parentWidget(), edit->parentWidget());
        QCOMPARE(label->geometry().left(), edit->geometry().left());
        QCOMPARE(label->geometry().bottom() + 1 + 3, edit->geometry().top());
    }

    auto *receiveLabel = run.child<QLabel>("LabeledEdit2Label");
    QVERIFY(!run.dialog.LabeledEdit2->isEnabled());
    QVERIFY(!receiveLabel->isEnabled());
    QVERIFY(run.child<QLabel>("LabeledEdit1Label")->isEnabled());

    run.dialog.CheckBox1->click();
    QVERIFY(run.dialog.LabeledEdit2->isEnabled());
    QVERIFY(receiveLabel->isEnabled());
    run.dialog.CheckBox1->click();
    QVERIFY(!run.dialog.LabeledEdit2->isEnabled());
    QVERIFY(!receiveLabel->isEnabled());
}

void OptionsDialogTest::tabOrderAndNoFocusOnPictureButtons()
{
    Run run;
    TForm2 &dialog = run.dialog;
    dialog.CheckBox1->setChecked(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.Button1);

    QStringList order;
    for (int i = 0; i < 6; ++i) {
        pressKey(Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order,
        QStringList(
            { "LabeledEdit1", "LabeledEdit3", "LabeledEdit2", "CheckBox1", "Button2", "Button1" }));

    for (QToolButton *button : { dialog.SpeedButton1, dialog.SpeedButton2, dialog.SpeedButton3 })
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
}

void OptionsDialogTest::firstShowingEnterSavesUnchangedValues()
{
    Run run;
    QVERIFY(!QFile::exists(run.path));

    const int first = runCommand(run, [](TForm2 &dialog) {
        QCOMPARE(QApplication::focusWidget(), dialog.Button1);
        QCOMPARE(dialog.LabeledEdit1->text(), QStringLiteral("255.255.255.255"));
        QCOMPARE(dialog.LabeledEdit2->text(), QStringLiteral("0.0.0.0"));
        QCOMPARE(dialog.LabeledEdit3->text(), QStringLiteral("6540"));
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(first, int(QDialog::Accepted));
    QCOMPARE(readAll(run.path), defaultFile);

    const int second = runCommand(run, [](TForm2 &) { pressKey(Qt::Key_Enter); });
    QCOMPARE(second, int(QDialog::Accepted));
    QCOMPARE(readAll(run.path), defaultFile);
}

void OptionsDialogTest::disabledReceiveAddressIsStillCopied()
{
    Run run;
    const int result = runCommand(run, [](TForm2 &dialog) {
        QTest::mouseClick(dialog.CheckBox1, Qt::LeftButton);
        QVERIFY(dialog.LabeledEdit2->isEnabled());
        dialog.LabeledEdit2->setFocus();
        dialog.LabeledEdit2->selectAll();
        QTest::keyClicks(dialog.LabeledEdit2, "127.0.0.1");
        QTest::mouseClick(dialog.CheckBox1, Qt::LeftButton);
        QVERIFY(!dialog.LabeledEdit2->isEnabled());
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(run.settings.RecvIpAddr, std::string("127.0.0.1"));
    QCOMPARE(
        run.iniFile->ReadString("CONFIG", "recv_ip_addr", "missing"), std::string("127.0.0.1"));
}

void OptionsDialogTest::typedValuesReachSettingsAndFile_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("cleared port") << "LabeledEdit3"
                                  << "" << QByteArray("");
    QTest::newRow("port that is no number") << "LabeledEdit3"
                                            << "http" << QByteArray("http");
    QTest::newRow("host name with blanks around it")
        << "LabeledEdit1"
        << "  chat-host " << QByteArray("  chat-host ");
    QTest::newRow("non-ASCII host name as UTF-8")
        << "LabeledEdit1" << QString::fromUtf8("k\u00f6nig") << QByteArray("k\xc3\xb6nig");
}

void OptionsDialogTest::typedValuesReachSettingsAndFile()
{
    QFETCH(QString, editName);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);

    Run run;
    const int result = runCommand(run, [&](TForm2 &dialog) {
        auto *edit = dialog.findChild<QLineEdit *>(editName);
        QVERIFY(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        typeText(edit, typed);
        QCOMPARE(edit->text(), typed);
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));

    const std::string expected = stored.toStdString();
    const char *key = editName == "LabeledEdit3" ? "udp_port" : "send_ip_addr";
    const std::string &inMemory
        = editName == "LabeledEdit3" ? run.settings.UdpPort : run.settings.SendIpAddr;
    QCOMPARE(inMemory, expected);
    QCOMPARE(run.iniFile->ReadString("CONFIG", key, "missing"), expected);
}

void OptionsDialogTest::bytesThatAreNotUtf8SurviveAnUnchangedOk()
{
    NetworkSettings latin1 = defaults();
    latin1.SendIpAddr = "caf\xe9";
    Run run(latin1);
    runCommand(run, [](TForm2 &dialog) {
        QCOMPARE(dialog.LabeledEdit1->text(), QString::fromLatin1("caf\xe9"));
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(run.settings.SendIpAddr, std::string("caf\xe9"));
    QCOMPARE(run.iniFile->ReadString("CONFIG", "send_ip_addr", ""), std::string("caf\xe9"));
}

void OptionsDialogTest::pastedLineBreakNeverBreaksTheFile()
{
    Run run;
    QGuiApplication::clipboard()->setText(QStringLiteral("10.0.0.9\r\nudp_port=1"));
    runCommand(run, [](TForm2 &dialog) {
        dialog.LabeledEdit1->setFocus();
        dialog.LabeledEdit1->selectAll();
        pressKey(Qt::Key_V, Qt::ControlModifier);
        QVERIFY(dialog.LabeledEdit1->text().startsWith(QStringLiteral("10.0.0.9")));
        pressKey(Qt::Key_Return);
    });

    const QByteArray file = readAll(run.path);
    QCOMPARE(file.count("\r\n"), 4);
    QCOMPARE(file.count('\n'), 4);
    QCOMPARE(file.count('\r'), 4);
    QCOMPARE(run.iniFile->ReadString("CONFIG", "udp_port", ""), std::string("6540"));
    QVERIFY(run.iniFile->ReadString("CONFIG", "send_ip_addr", "").starts_with("10.0.0.9"));
}

void OptionsDialogTest::closeBoxChangesNothing()
{
    Run run;
    const int result = runCommand(run, [](TForm2 &dialog) {
        QTest::mouseClick(dialog.CheckBox1, Qt::LeftButton);
        for (QLineEdit *edit : { dialog.LabeledEdit1, dialog.LabeledEdit2, dialog.LabeledEdit3 }) {
            edit->setFocus();
            QTest::keyClicks(edit, "9");
        }
        dialog.close();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(run.settings.SendIpAddr, std::string("255.255.255.255"));
    QCOMPARE(run.settings.RecvIpAddr, std::string("0.0.0.0"));
    QCOMPARE(run.settings.UdpPort, std::string("6540"));
    QVERIFY(!QFile::exists(run.path));

    runCommand(run, [](TForm2 &dialog) {
        QCOMPARE(dialog.LabeledEdit1->text(), QStringLiteral("255.255.255.255"));
        QCOMPARE(dialog.LabeledEdit2->text(), QStringLiteral("0.0.0.0"));
        QCOMPARE(dialog.LabeledEdit3->text(), QStringLiteral("6540"));
        dialog.close();
    });
    QVERIFY(!QFile::exists(run.path));
}

void OptionsDialogTest::escapeDoesNothing()
{
    Run run;
    const int result = runCommand(run, [](TForm2 &dialog) {
        pressKey(Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        dialog.LabeledEdit3->setFocus();
        QTest::keyClicks(dialog.LabeledEdit3, "1");
        pressKey(Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.LabeledEdit3->text(), QStringLiteral("65401"));
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(run.settings.UdpPort, std::string("65401"));
}

void OptionsDialogTest::checkBoxStatePersistsForTheRun()
{
    Run run;
    runCommand(run, [](TForm2 &dialog) {
        QVERIFY(!dialog.LabeledEdit2->isEnabled());
        QTest::mouseClick(dialog.CheckBox1, Qt::LeftButton);
        dialog.close();
    });
    runCommand(run, [](TForm2 &dialog) {
        QVERIFY(dialog.CheckBox1->isChecked());
        QVERIFY(dialog.LabeledEdit2->isEnabled());
        dialog.close();
    });

    Run nextRun;
    runCommand(nextRun, [](TForm2 &dialog) {
        QVERIFY(!dialog.CheckBox1->isChecked());
        QVERIFY(!dialog.LabeledEdit2->isEnabled());
        dialog.close();
    });
}

void OptionsDialogTest::otherSectionsAreKept()
{
    Run run;
    const QByteArray before = "; kept\r\n"
                              "[Window]\r\n"
                              "left=10\r\n"
                              "[CONFIG]\r\n"
                              "nick=anna\r\n"
                              "udp_port=7000\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "x=1\r\n";
    {
        QFile file(run.path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    LoadSettings(run.iniFile, run.settings, run.path.toStdString());
    runCommand(run, [](TForm2 &) { pressKey(Qt::Key_Return); });

    const QByteArray after = readAll(run.path);
    QVERIFY(after.startsWith("; kept\r\n[Window]\r\nleft=10\r\n[CONFIG]\r\nnick=anna\r\n"));
    QVERIFY(after.endsWith("\r\n[Other]\r\nx=1\r\n"));
    QCOMPARE(run.iniFile->ReadString("CONFIG", "udp_port", ""), std::string("7000"));
    QCOMPARE(run.iniFile->ReadString("CONFIG", "send_ip_addr", ""), std::string("255.255.255.255"));
}

void OptionsDialogTest::failedSaveIsReportedAndValuesStay()
{
    // The settings path names a directory: no write can succeed, whoever runs the test.
    Run run(defaults(), QString());
    MessageBoxCatcher catcher;
    const int result = runCommand(run, [](TForm2 &dialog) {
        dialog.LabeledEdit1->setFocus();
        dialog.LabeledEdit1->selectAll();
        QTest::keyClicks(dialog.LabeledEdit1, "127.0.0.1");
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(catcher.boxes.size(), 1);
    const MessageBoxCatcher::Box box = catcher.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Zindrel"));
    QCOMPARE(box.text, "Unable to write to " + run.path + ".");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttonCount, 1);
    QCOMPARE(run.settings.SendIpAddr, std::string("127.0.0.1"));
    QVERIFY(QFileInfo(run.path).isDir());
    QVERIFY(run.dialog.isHidden());
}

void OptionsDialogTest::informationBoxes_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("send address") << "SpeedButton1"
                                  << "Send IP address"
                                  << QStringList {
                                         "In most cases, you DON'T NEED modify this option.",
                                         "Enter here host IP address or Network broadcast address.",
                                         "Default is 255.255.255.255 and will work only on LAN!"
                                     };
    QTest::newRow("port") << "SpeedButton2"
                          << "UDP Port"
                          << QStringList { "If port 6540 is not free (eg. is used by another "
                                           "process), you can select different port.",
                                 "Must be same on all computers!" };
    QTest::newRow("receive address")
        << "SpeedButton3"
        << "Receive IP address"
        << QStringList { "If your host has multiple IP addreses, you can enter here which one you "
                         "want use.",
               "Default 0.0.0.0 means all available." };
}

void OptionsDialogTest::informationBoxes()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, caption);
    QFETCH(QStringList, lines);

    NetworkSettings other { "10.1.1.1", "10.1.1.2", "7000" };
    Run run(other);
    MessageBoxCatcher catcher;
    runCommand(run, [&](TForm2 &dialog) {
        QTest::mouseClick(dialog.CheckBox1, Qt::LeftButton);
        dialog.LabeledEdit3->setFocus();
        auto *button = dialog.findChild<QToolButton *>(buttonName);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(dialog.focusWidget(), dialog.LabeledEdit3);
        QVERIFY(dialog.isVisible());
        dialog.close();
    });

    QCOMPARE(catcher.boxes.size(), 1);
    const MessageBoxCatcher::Box box = catcher.boxes.first();
    QCOMPARE(box.title, caption);
    QCOMPARE(box.text, lines.join('\n'));
    QCOMPARE(box.icon, QMessageBox::Information);
    QVERIFY(!box.hasOwner);
    QCOMPARE(box.buttonCount, 1);
}

void OptionsDialogTest::helpButtonShowsHelpAndDialogStays()
{
    Run run;
    int helpShown = 0;
    run.dialog.showHelp = [&helpShown] { ++helpShown; };
    const int result = runCommand(run, [&helpShown](TForm2 &dialog) {
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
        QCOMPARE(helpShown, 1);
        QVERIFY(dialog.isVisible());

        // Enter presses the button that has the focus when that is Help, OK everywhere else.
        dialog.Button2->setFocus();
        pressKey(Qt::Key_Return);
        QCOMPARE(helpShown, 2);
        QVERIFY(dialog.isVisible());
        dialog.CheckBox1->setFocus();
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(helpShown, 2);
}

void OptionsDialogTest::mainWindowIsBlockedWhileOpen()
{
    Run run;
    auto *mainButton = new QPushButton("Send", &run.mainWindow);
    mainButton->setGeometry(10, 10, 80, 25);
    mainButton->show();
    QSignalSpy mainClicks(mainButton, &QPushButton::clicked);

    // Clicks go through the window system, where a blocked window drops them.
    const auto clickThroughWindow = [](QWidget *widget) {
        QWidget *window = widget->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
            widget->mapTo(window, widget->rect().center()));
    };
    clickThroughWindow(mainButton);
    QCOMPARE(mainClicks.size(), 1);

    runCommand(run, [&](TForm2 &dialog) {
        QCOMPARE(dialog.windowModality(), Qt::WindowModal);
        QCOMPARE(QApplication::activeModalWidget(), &dialog);
        clickThroughWindow(mainButton);
        QCOMPARE(mainClicks.size(), 1);
        clickThroughWindow(dialog.Button1);
    });
    QVERIFY(run.dialog.isHidden());
    clickThroughWindow(mainButton);
    QCOMPARE(mainClicks.size(), 2);
}

void OptionsDialogTest::placeKeptBetweenShowings()
{
    Run run;
    QPoint firstPlace;
    runCommand(run, [&firstPlace](TForm2 &dialog) {
        const QPoint screenCentre = dialog.screen()->availableGeometry().center();
        // On the screen's centre, not the main window's; the frame may shift it a little.
        QVERIFY((dialog.geometry().center() - screenCentre).manhattanLength() <= 8);
        firstPlace = dialog.pos() + QPoint(37, 21);
        dialog.move(firstPlace);
        dialog.close();
    });
    runCommand(run, [&firstPlace](TForm2 &dialog) {
        QCOMPARE(dialog.pos(), firstPlace);
        dialog.close();
    });
}

QTEST_MAIN(OptionsDialogTest)
#include "OptionsDialogTest.moc"
