/*
 * Drives the Options dialog as a user would, by keys, clicks and pasted text, and checks what it
 * shows, what reaches the settings in memory and which bytes land in the settings file. A test
 * typically builds a Run, which ties a temporary settings file, a main window and the dialog
 * together, and opens the dialog through runCommand with a lambda that acts while it is showing
 * and must end by closing it. After that the test compares the result code, the settings and the
 * file. Host names go to FakeNames, which can hold an answer back, so tests on late answers depend
 * on the order of hold, edit, release and waitForAnswer.
 */
#include "dialogs/OptionsDialog.h"
#include "AddressResolution.h"
#include "IniFile.h"
#include "IniText.h"
#include "NetworkSettings.h"
#include "OptionsCommand.h"
#include "SettingsStore.h"
#include "WidgetChecks.h"
#include "dialogs/AddressLookup.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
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

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

// What a screen reader has to find in the dialog: both groups, every edit with its label and its
// information button, the check box, the notice about receiving, OK and Help.
const char *const announcedFloor[] = { "networkBox", "sendAddressEdit", "sendAddressEditLabel",
    "sendAddressInfoButton", "portEdit", "portEditLabel", "portInfoButton", "advancedBox",
    "receiveAddressEdit", "receiveAddressEditLabel", "receiveAddressInfoButton", "advancedCheckBox",
    "receivingNotice", "okButton", "helpButton" };

// What OK writes when no file exists and nothing was edited. It is compared byte for byte, so the
// section name, the order of the three keys and the CRLF endings are all part of the expectation.
const QByteArray defaultFile = "[CONFIG]\r\n"
                               "send_ip_addr=255.255.255.255\r\n"
                               "recv_ip_addr=0.0.0.0\r\n"
                               "udp_port=6540\r\n";

// A file that cannot be opened reads as empty, so a save that wrote nothing shows up as a failed
// comparison with the expected text.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The dialog's controls, found by their object names.
struct Controls
{
    // Looks every control up once, while Run is being built. The pointers belong to the dialog and
    // are good for as long as it lives, which is why Run declares its Controls after the dialog.
    explicit Controls(const OptionsDialog &dialog)
        : ok(requiredPart<QPushButton>(dialog, "okButton"))
        , sendAddress(requiredPart<QLineEdit>(dialog, "sendAddressEdit"))
        , port(requiredPart<QLineEdit>(dialog, "portEdit"))
        , receiveAddress(requiredPart<QLineEdit>(dialog, "receiveAddressEdit"))
        , advanced(requiredPart<QCheckBox>(dialog, "advancedCheckBox"))
        , help(requiredPart<QPushButton>(dialog, "helpButton"))
        , infoButtons { requiredPart<QToolButton>(dialog, "sendAddressInfoButton"),
            requiredPart<QToolButton>(dialog, "portInfoButton"),
            requiredPart<QToolButton>(dialog, "receiveAddressInfoButton") }
    {
    }

    QPushButton *ok;
    QLineEdit *sendAddress;
    QLineEdit *port;
    QLineEdit *receiveAddress;
    QCheckBox *advanced;
    QPushButton *help;
    // In the order send address, port, receive address.
    QList<QToolButton *> infoButtons;
};

// Stands in for the name servers, so no test waits on a real one: it knows one name, can hold
// back the answer for another until released, and keeps every text it was asked.
class FakeNames
{
public:
    // The one name that resolves. Names the tests want to fail end in .invalid, a top-level domain
    // reserved for names that do not exist.
    static constexpr const char *knownName = "chat-host.example";
    // A numeric address passed through the same conversion the tests use elsewhere; value() throws
    // if the text were no number.
    static std::uint32_t knownAddress() { return numericAddress("10.0.0.7").value(); }

    // Answers one text and blocks while that text is the held one. It has to run on another thread
    // than the test's, since the test's thread is the one that calls release().
    std::uint32_t resolve(std::string_view text)
    {
        // A unique_lock and not a lock_guard, because the wait below must give the mutex up while
        // it sleeps; otherwise hold(), release() and asked() would block as well.
        std::unique_lock lock(mutex_);
        // Recorded before the wait, so a test can see through asked() that a question has arrived
        // although its answer is still held back.
        asked_.emplace_back(text);
        // With nothing held, the empty optional differs from every text and the wait ends at once.
        // The condition is tested again after each wake-up, so a different name held in the
        // meantime does not stop this one.
        released_.wait(lock, [&] { return text != held_; });
        // Numbers resolve to themselves, so a number wrongly sent here gets a sensible answer; it
        // is the record in asked_ that gives it away.
        if (const auto address = numericAddress(text))
            return *address;
        return text == knownName ? knownAddress() : 0xFFFFFFFFu;
    }

    // One text is held at a time, and a second call replaces the first. It wakes nobody: a thread
    // already waiting on the earlier text sleeps on until release().
    void hold(const std::string &name)
    {
        std::lock_guard lock(mutex_);
        held_ = name;
    }

    // Lets the waiting question go on and leaves nothing held. Calling it with nothing held does
    // no harm, which the destructor of Run relies on.
    void release()
    {
        {
            // The lock ends with this block, before the notification, so a woken thread does not
            // run straight into a mutex that is still taken.
            std::lock_guard lock(mutex_);
            held_.reset();
        }
        released_.notify_all();
    }

    // Returns a copy made under the lock, because the lookup's thread may append to the list while
    // the test compares it.
    std::vector<std::string> asked() const
    {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    // Mutable so that asked(), which is const, can lock it. It guards both held_ and asked_.
    mutable std::mutex mutex_;
    std::condition_variable released_;
    // Empty when no text is held.
    std::optional<std::string> held_;
    // Every text in the order it was asked, repeats included, so a test can prove both what was
    // asked and what was not.
    std::vector<std::string> asked_;
};

// One run of the program: a settings file in a temporary directory, the settings in memory, a
// stand-in for the main window and the dialog created over it.
struct Run
{
    // An empty file name makes the path the temporary directory itself, which makes every save
    // fail. The initializers use each other in the order the members are declared: dir gives path,
    // path gives store, mainWindow is the parent of dialog, and ui searches dialog. Reordering the
    // members would read some of them before they exist.
    explicit Run(NetworkSettings initial = {}, const QString &fileName = "zindrel.ini")
        : path(fileName.isEmpty() ? dir.path() : dir.filePath(fileName))
        , store(path.toStdString())
        , settings(std::move(initial))
        , dialog(&mainWindow)
        , ui(dialog)
    {
        mainWindow.resize(340, 230);
        mainWindow.show();
        // The resolver keeps its own shared_ptr to the names, not a reference to this Run, so a
        // lookup that is still running when the Run goes away has a valid object to finish with.
        dialog.setAddressResolver(
            [names = names](std::string_view text) { return names->resolve(text); });
    }

    // Runs before any member is destroyed, so a test that leaves early with a name still held does
    // not leave a lookup blocked for good.
    ~Run() { names->release(); }

    // The key's value in the settings file.
    std::string stored(const char *key) const
    {
        // Reads the file anew at each call. The fallback "missing" tells an absent key from a key
        // that is there with an empty value.
        return IniFile(path.toStdString()).readString("CONFIG", key, "missing");
    }

    // Shared with the resolver given to the dialog.
    std::shared_ptr<FakeNames> names = std::make_shared<FakeNames>();
    // Removes the directory and the settings file in it when the Run ends, so each Run starts
    // without a file.
    QTemporaryDir dir;
    QString path;
    SettingsStore store;
    // Handed to the command by reference, so after runCommand it holds what the program would go
    // on with.
    NetworkSettings settings;
    QWidget mainWindow;
    // A member and also a child of mainWindow. Being declared after it, it is destroyed first and
    // takes itself off the parent's list of children; in the other order the parent would delete
    // an object that is not on the heap.
    OptionsDialog dialog;
    Controls ui;
};

// Runs the Options command; whileOpen drives the dialog during its modal showing.
int runCommand(Run &run, const std::function<void(OptionsDialog &, const Controls &)> &whileOpen)
{
    // The first lambda acts on the open dialog, the second starts the command that shows it. The
    // return value is the dialog's result code. A failed check inside whileOpen returns from that
    // lambda alone, so the test function still goes on to its own checks.
    return runWhileShown(
        run.dialog, [&run, whileOpen] { whileOpen(run.dialog, run.ui); },
        [&run] { return runOptionsCommand(run.dialog, &run.mainWindow, run.store, run.settings); });
}

// Clicks go through the window system, where a blocked window drops them.
void clickThroughWindow(QWidget *widget)
{
    // The event is sent to the native window and not to the widget: sent straight to the widget it
    // would arrive even if a modal dialog blocked the window. The window must have been shown
    // before, or it has no handle yet.
    QWidget *window = widget->window();
    // The widget's centre in the coordinates of its window, for a click aimed at the window. A
    // button at (10, 10) of size 80 by 25 is hit near (49, 22).
    QTest::mouseClick(
        window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}

// Closes every message box that opens, pressing its OK button, and keeps what it showed.
class MessageBoxCatcher : public QObject
{
public:
    // Copies of what the box showed, since the box itself may be gone by the time a test looks.
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        // Whether the box has a parent widget.
        bool hasOwner;
        qsizetype buttonCount;
    };

    // Must exist before the action that opens a box. A box shown modally runs its own event loop,
    // and the timer keeps firing inside it, so the box is closed while the code that opened it is
    // still waiting.
    MessageBoxCatcher()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(window);
                // A box already closed can stay in the list of top-level widgets until it is
                // deleted; the visibility check keeps it from being recorded twice.
                if (!box || !box->isVisible())
                    continue;
                // Recorded before the click, as closing may be the end of the box.
                boxes.append({ box->windowTitle(), box->text(), box->icon(),
                    box->parentWidget() != nullptr, box->buttons().size() });
                // A box without an OK button is rejected instead, so no box can leave the test
                // hanging.
                if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->reject();
            }
        });
        // Looks every 10 ms for as long as the catcher lives.
        timer_.start(10);
    }

    QList<Box> boxes;

private:
    QTimer timer_;
};

// These texts are compared whole, so any change of wording in the dialog has to be made here too.
const QString portZeroWarning = "Not a port from 1 to 65535: the receiver will take a port the "
                                "system chooses, and lines will go to port 0, where no one "
                                "receives them.";
const QString sendAddressWarning = "Cannot be resolved: lines will go to 255.255.255.255.";
const QString receiveAddressWarning = "Cannot be resolved: the receiver will listen on "
                                      "255.255.255.255 and get only lines sent to that address.";

// The warning for a number outside the range whose low 16 bits are not zero. The argument is the
// port that is left: 70000 - 65536 = 4464.
QString portWrapWarning(int port)
{
    return QStringLiteral("Not a port from 1 to 65535: receiving and sending will use port %1 "
                          "instead.")
        .arg(port);
}

// Waits until the lookup has answered a question of exactly these texts.
void waitForAnswer(const QSignalSpy &answers, const QStringList &texts)
{
    // The signal carries the texts as UTF-8 byte arrays, so the expected ones are converted before
    // comparing.
    QByteArrayList asked;
    for (const QString &text : texts)
        asked.append(text.toUtf8());
    // Looks through every answer the spy has kept, not just the newest, since retyping may have
    // raised questions about other texts on the way. An equal answer from earlier in the test
    // therefore also counts.
    const auto answered = [&answers, &asked] {
        for (const QList<QVariant> &answer : answers) {
            // The whole list must agree, in number and order: an answer for "a" alone does not
            // stand for one about "a" and "b".
            if (answer.first().value<QByteArrayList>() == asked)
                return true;
        }
        return false;
    };
    // Keeps the event loop running while it waits, which is what lets an answer from the lookup
    // arrive. On a timeout the macro fails the test but returns only from this helper, so the
    // caller carries on to its next check.
    QTRY_VERIFY(answered());
}

// For a question about a single text, which is still a list, of one entry.
void waitForAnswer(const QSignalSpy &answers, const QString &text)
{
    waitForAnswer(answers, QStringList { text });
}

} // namespace

// Each private slot is a test; one with a partner ending in _data runs once for every row of it.
// Tests make their own dialogs, so they can run alone or in any order.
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
    void longValueSurvivesOk_data();
    void longValueSurvivesOk();
    void closeBoxChangesNothing();
    void escapeDoesNothing();
    void checkBoxStatePersistsForTheRun();
    void otherSectionsAreKept();
    void failedSaveIsReportedAndValuesStay();
    void informationBoxes_data();
    void informationBoxes();
    void helpButtonAsksForHelpAndDialogStays();
    void parentlessWindowOpenedForHelpStaysFree();
    void mainWindowIsBlockedWhileOpen();
    void placeKeptBetweenShowings();
    void settingsSetWhileHiddenShowAtTheNextShowing();
    void portWarnings_data();
    void portWarnings();
    void addressWarnings_data();
    void addressWarnings();
    void warningClearsWhenTheTextIsFixed_data();
    void warningClearsWhenTheTextIsFixed();
    void answerForAnEditedAwayTextIsDropped();
    void oneLookupAtATimeAndOnlyTheNewestWaits();
    void namesOfAListAreAskedOnceAndNumbersNever_data();
    void namesOfAListAreAskedOnceAndNumbersNever();
    void answerForTheNamesOfAnotherListIsDropped();
    void warningsAndNoticeMoveNothing();
    void receivingNotice_data();
    void receivingNotice();
    void okLeavesTheOtherKeysAsTheFileHasThem();
    void everyControlIsAnnounced_data();
    void everyControlIsAnnounced();
    void everyShownTextIsTranslatable();
};

// Pins the window itself: names, fixed size, title bar buttons, default button and the complete
// set of announced controls.
void OptionsDialogTest::window()
{
    Run run;
    OptionsDialog &dialog = run.dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("optionsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(dialog.size(), QSize(380, 177));
    // Minimum and maximum equal to the size mean that the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), QSize(380, 177));
    QCOMPARE(dialog.maximumSize(), QSize(380, 177));
    // The size is the client area, inside the frame.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.rect(), QRect(0, 0, 380, 177));
    // The native window's geometry leaves the frame out, which confirms that 380 by 177 is the
    // inner area.
    QCOMPARE(dialog.windowHandle()->geometry().size(), QSize(380, 177));
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(run.ui.ok->isDefault());
    QVERIFY(!run.ui.advanced->isChecked());

    // These and no others: the text encoding and the like are the Preferences dialog's.
    QStringList names;
    for (const QWidget *control : announcedControls(dialog))
        names << control->objectName();
    // Sorted so that the order in which the controls are found does not matter, while an extra or
    // a lost one does.
    names.sort();
    QCOMPARE(names,
        QStringList({ "advancedBox", "advancedCheckBox", "helpButton", "networkBox", "okButton",
            "portEdit", "portEditLabel", "portInfoButton", "receiveAddressEdit",
            "receiveAddressEditLabel", "receiveAddressInfoButton", "receivingNotice",
            "sendAddressEdit", "sendAddressEditLabel", "sendAddressInfoButton" }));
}

// One row per control. The geometry is relative to the parent named in the row, so a control moved
// to another group would need new numbers even if it stayed in place on the screen.
void OptionsDialogTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("OK") << "okButton"
                        << "optionsDialog" << QRect(160, 144, 75, 25) << "OK";
    // The blanks at both ends of the group titles are part of the expected text.
    QTest::newRow("network group")
        << "networkBox"
        << "optionsDialog" << QRect(16, 8, 177, 121) << " Netwok settings ";
    QTest::newRow("send address") << "sendAddressEdit"
                                  << "networkBox" << QRect(16, 40, 121, 21) << "Send IP Address";
    // Picture buttons have no text, hence the empty last column; the test looks at their icon
    // instead.
    QTest::newRow("send address info") << "sendAddressInfoButton"
                                       << "networkBox" << QRect(144, 40, 23, 22) << "";
    QTest::newRow("port") << "portEdit"
                          << "networkBox" << QRect(16, 80, 121, 21) << "UDP Port";
    QTest::newRow("port info") << "portInfoButton"
                               << "networkBox" << QRect(144, 80, 23, 22) << "";
    QTest::newRow("advanced group")
        << "advancedBox"
        << "optionsDialog" << QRect(200, 8, 177, 121) << " Advanced settings ";
    QTest::newRow("receive address")
        << "receiveAddressEdit"
        << "advancedBox" << QRect(16, 40, 121, 21) << "Receive IP Address";
    QTest::newRow("receive address info") << "receiveAddressInfoButton"
                                          << "advancedBox" << QRect(144, 40, 23, 22) << "";
    QTest::newRow("check box") << "advancedCheckBox"
                               << "advancedBox" << QRect(16, 80, 145, 17)
                               << "Enable advanced settings";
    QTest::newRow("Help") << "helpButton"
                          << "optionsDialog" << QRect(248, 144, 75, 25) << "Help";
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
        // An edit has no caption of its own. The text in the row is that of the label, found by
        // the edit's name with "Label" added.
        auto *label = run.dialog.findChild<QLabel *>(name + "Label");
        QVERIFY(label);
        shown = label->text();
    } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        shown = button->text();
        // A tool button is an abstract button too, so it takes this branch and gets the icon
        // checks on top of the comparison of its text.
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

    for (const char *name : { "sendAddressEdit", "receiveAddressEdit", "portEdit" }) {
        auto *edit = run.dialog.findChild<QLineEdit *>(QLatin1String(name));
        auto *label = run.dialog.findChild<QLabel *>(QLatin1String(name) + "Label");
        QVERIFY(edit && label);
        QCOMPARE(label->parentWidget(), edit->parentWidget());
        QCOMPARE(label->geometry().left(), edit->geometry().left());
        // QRect's bottom() is the last row inside the rectangle, so one more gives the first row
        // below it, and 3 is the gap. For an edit at 40 the label ends at row 36: 36 + 1 + 3 = 40.
        QCOMPARE(label->geometry().bottom() + 1 + 3, edit->geometry().top());
        // The buddy ties the label to its edit, so that the label's shortcut and assistive tools
        // lead to the right field.
        QCOMPARE(label->buddy(), edit);
    }

    // The receive address, with its label, is greyed until the check box is ticked.
    const QList<QWidget *> advancedFields { run.ui.receiveAddress,
        requiredPart<QLabel>(run.dialog, "receiveAddressEditLabel") };
    for (QWidget *field : advancedFields)
        QVERIFY2(!field->isEnabled(), qPrintable(field->objectName()));
    // The label of the send address, outside the advanced group, is not affected by the check box.
    QVERIFY(requiredPart<QLabel>(run.dialog, "sendAddressEditLabel")->isEnabled());

    run.ui.advanced->click();
    for (QWidget *field : advancedFields)
        QVERIFY2(field->isEnabled(), qPrintable(field->objectName()));
    // The second click shows that the fields are greyed again, not just enabled once.
    run.ui.advanced->click();
    for (QWidget *field : advancedFields)
        QVERIFY2(!field->isEnabled(), qPrintable(field->objectName()));
}

void OptionsDialogTest::tabOrderAndNoFocusOnPictureButtons()
{
    Run run;
    // A disabled edit is skipped by the Tab key, so the check box is ticked to have the receive
    // address in the round.
    run.ui.advanced->setChecked(true);
    run.dialog.show();
    // Focus is given to a widget only once its window is active, so the test waits for that before
    // asking who has it.
    QVERIFY(QTest::qWaitForWindowActive(&run.dialog));
    QCOMPARE(QApplication::focusWidget(), run.ui.ok);

    QStringList order;
    // Six steps go once round the six controls that take the focus, ending on OK where it began.
    for (int i = 0; i < 6; ++i) {
        pressKey(Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order,
        QStringList({ "sendAddressEdit", "portEdit", "receiveAddressEdit", "advancedCheckBox",
            "helpButton", "okButton" }));

    // With no focus policy the information buttons stay out of the Tab round, and a click on one
    // leaves the focus in the edit being filled in.
    for (QToolButton *button : run.ui.infoButtons)
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
}

// The shortest use: open, press Enter. OK has the focus at the first showing, the defaults are
// written out, and a second showing answered with the keypad's Enter leaves the same bytes, so
// saving again neither adds nor reorders lines.
void OptionsDialogTest::firstShowingEnterSavesUnchangedValues()
{
    Run run;
    QVERIFY(!QFile::exists(run.path));

    const int first = runCommand(run, [](OptionsDialog &, const Controls &ui) {
        QCOMPARE(QApplication::focusWidget(), ui.ok);
        QCOMPARE(ui.sendAddress->text(), QStringLiteral("255.255.255.255"));
        QCOMPARE(ui.receiveAddress->text(), QStringLiteral("0.0.0.0"));
        QCOMPARE(ui.port->text(), QStringLiteral("6540"));
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(first, int(QDialog::Accepted));
    QCOMPARE(readAll(run.path), defaultFile);

    const int second
        = runCommand(run, [](OptionsDialog &, const Controls &) { pressKey(Qt::Key_Enter); });
    QCOMPARE(second, int(QDialog::Accepted));
    QCOMPARE(readAll(run.path), defaultFile);
}

// Ticks the box, types a receive address, unticks the box and presses OK. Greying the field does
// not discard its text: the address has to arrive in the settings, in the dialog's own copy and in
// the file.
void OptionsDialogTest::disabledReceiveAddressIsStillCopied()
{
    Run run;
    const int result = runCommand(run, [](OptionsDialog &, const Controls &ui) {
        QTest::mouseClick(ui.advanced, Qt::LeftButton);
        QVERIFY(ui.receiveAddress->isEnabled());
        ui.receiveAddress->setFocus();
        ui.receiveAddress->selectAll();
        QTest::keyClicks(ui.receiveAddress, "127.0.0.1");
        QTest::mouseClick(ui.advanced, Qt::LeftButton);
        QVERIFY(!ui.receiveAddress->isEnabled());
        QTest::mouseClick(ui.ok, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(run.settings.receiveAddress, std::string("127.0.0.1"));
    QCOMPARE(run.dialog.settings().receiveAddress, std::string("127.0.0.1"));
    QCOMPARE(run.stored("recv_ip_addr"), std::string("127.0.0.1"));
}

// The column "stored" is what the file must hold, "running" what the program goes on with. They
// differ where reading trims: blanks at the ends go first, then one pair of equal quotes around
// the rest.
void OptionsDialogTest::typedValuesReachSettingsAndFile_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("running");

    QTest::newRow("cleared port") << "portEdit"
                                  << "" << QByteArray("") << QByteArray("");
    QTest::newRow("port that is no number") << "portEdit"
                                            << "http" << QByteArray("http") << QByteArray("http");
    QTest::newRow("port with blanks around it")
        << "portEdit"
        << " 6541 " << QByteArray(" 6541 ") << QByteArray("6541");
    QTest::newRow("port in quotes") << "portEdit"
                                    << "\"6541\"" << QByteArray("\"6541\"") << QByteArray("6541");
    QTest::newRow("host name with blanks around it")
        << "sendAddressEdit"
        << "  chat-host " << QByteArray("  chat-host ") << QByteArray("chat-host");
    QTest::newRow("address in single quotes with blanks around them")
        << "sendAddressEdit"
        << " '10.0.0.255' " << QByteArray(" '10.0.0.255' ") << QByteArray("10.0.0.255");
    // A double quote in front and a single one behind are no pair, so both values keep them.
    QTest::newRow("quotes that do not match stay")
        << "sendAddressEdit"
        << "\"10.0.0.255'" << QByteArray("\"10.0.0.255'") << QByteArray("\"10.0.0.255'");
    QTest::newRow("only the outer pair of quotes goes")
        << "sendAddressEdit"
        << "\"\"chat\"\"" << QByteArray("\"\"chat\"\"") << QByteArray("\"chat\"");
    // The letter o with two dots is one character when typed and the two bytes C3 B6 when stored.
    // The hex escape ends at the n, which is no hex digit.
    QTest::newRow("non-ASCII host name as UTF-8")
        << "sendAddressEdit" << QString::fromUtf8("k\u00f6nig") << QByteArray("k\xc3\xb6nig")
        << QByteArray("k\xc3\xb6nig");
}

// The file gets the text as typed; the program goes on with the value as the next start will
// read it from the file.
void OptionsDialogTest::typedValuesReachSettingsAndFile()
{
    QFETCH(QString, editName);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, running);

    Run run;
    const int result = runCommand(run, [&](OptionsDialog &dialog, const Controls &) {
        auto *edit = dialog.findChild<QLineEdit *>(editName);
        QVERIFY(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // Typed and not set, so that the text goes through the edit's own input handling; the
        // comparison after it proves that nothing was altered or refused on the way.
        typeText(edit, typed);
        QCOMPARE(edit->text(), typed);
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));

    const bool port = editName == "portEdit";
    // The line break belongs to the search text, so blanks at the end of the value count: " 6541 "
    // must be followed directly by CRLF.
    const QByteArray line = QByteArray(port ? "udp_port=" : "send_ip_addr=") + stored + "\r\n";
    QVERIFY(readAll(run.path).contains(line));
    const std::string &inMemory = port ? run.settings.port : run.settings.sendAddress;
    QCOMPARE(inMemory, running.toStdString());
    // A fresh store reads the file as the next start would, and its whole result must equal the
    // settings in memory.
    QCOMPARE(run.settings, SettingsStore(run.path.toStdString()).load());
}

// The byte E9 alone is not valid UTF-8. The edit shows it as the Latin-1 letter it stands for, and
// an unchanged OK must give back the same single byte and not its two-byte UTF-8 form, C3 A9.
void OptionsDialogTest::bytesThatAreNotUtf8SurviveAnUnchangedOk()
{
    NetworkSettings latin1;
    latin1.sendAddress = "caf\xe9";
    Run run(latin1);
    runCommand(run, [](OptionsDialog &, const Controls &ui) {
        QCOMPARE(ui.sendAddress->text(), QString::fromLatin1("caf\xe9"));
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(run.settings.sendAddress, std::string("caf\xe9"));
    QCOMPARE(run.stored("send_ip_addr"), std::string("caf\xe9"));
}

// Pastes an address followed by a line break and what looks like another key. If the break reached
// the file, the rest would become a line "udp_port=1" of its own.
void OptionsDialogTest::pastedLineBreakNeverBreaksTheFile()
{
    Run run;
    QGuiApplication::clipboard()->setText(QStringLiteral("10.0.0.9\r\nudp_port=1"));
    runCommand(run, [](OptionsDialog &, const Controls &ui) {
        ui.sendAddress->setFocus();
        ui.sendAddress->selectAll();
        pressKey(Qt::Key_V, Qt::ControlModifier);
        // Only the start is checked, so the test leaves open what takes the place of the line
        // break.
        QVERIFY(ui.sendAddress->text().startsWith(QStringLiteral("10.0.0.9")));
        pressKey(Qt::Key_Return);
    });

    const QByteArray file = readAll(run.path);
    // Four lines make the file: the section header and three keys. CRLF, LF and CR each being
    // counted four times shows that there is no extra line and no single CR or LF inside a value.
    QCOMPARE(file.count("\r\n"), 4);
    QCOMPARE(file.count('\n'), 4);
    QCOMPARE(file.count('\r'), 4);
    QCOMPARE(run.stored("udp_port"), std::string("6540"));
    QVERIFY(run.stored("send_ip_addr").starts_with("10.0.0.9"));
}

// Two ways for a long value to get into each of the three edits: pasted by the user, or already in
// the settings when the dialog opens. That makes six rows.
void OptionsDialogTest::longValueSurvivesOk_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("pasted");
    for (const auto &[edit, key, setting] :
        { std::tuple("sendAddressEdit", "send_ip_addr", "send address"),
            std::tuple("portEdit", "udp_port", "port"),
            std::tuple("receiveAddressEdit", "recv_ip_addr", "receive address") }) {
        QTest::addRow("%s pasted", setting) << edit << key << true;
        QTest::addRow("%s as it was", setting) << edit << key << false;
    }
}

void OptionsDialogTest::longValueSurvivesOk()
{
    QFETCH(QString, editName);
    QFETCH(QString, key);
    QFETCH(bool, pasted);
    // Longer than QLineEdit's own limit of 32767 characters.
    const QString value = QString(40000, QLatin1Char('7'));

    NetworkSettings initial;
    if (!pasted) {
        if (editName == "sendAddressEdit")
            initial.sendAddress = value.toStdString();
        else if (editName == "portEdit")
            initial.port = value.toStdString();
        else
            initial.receiveAddress = value.toStdString();
    }
    Run run(initial);
    const int result = runCommand(run, [&](OptionsDialog &dialog, const Controls &) {
        auto *edit = dialog.findChild<QLineEdit *>(editName);
        QVERIFY(edit);
        // paste() is called directly, as keys would not reach the receive address edit, which is
        // disabled here because the check box is not ticked.
        if (pasted) {
            QGuiApplication::clipboard()->setText(value);
            edit->selectAll();
            edit->paste();
        }
        // Fails at the point of the cut, before saving, if the edit has shortened the value.
        QCOMPARE(edit->text().size(), value.size());
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));

    // The file keeps the whole value; the program goes on with what the next start reads of it,
    // its first 2047 characters.
    QVERIFY(readAll(run.path).contains(key.toLatin1() + '=' + value.toLatin1() + "\r\n"));
    const std::string &inMemory = editName == "sendAddressEdit" ? run.settings.sendAddress
        : editName == "portEdit"                                ? run.settings.port
                                                                : run.settings.receiveAddress;
    // 40000 characters are in the file but 2047 in memory, so that this run and the next start
    // behave alike.
    QCOMPARE(inMemory, std::string(2047, '7'));
    QCOMPARE(run.settings, SettingsStore(run.path.toStdString()).load());
}

// Edits every field and then closes the dialog without OK. The result is Rejected, no settings
// change, and the file is not even created; the second showing has the old values again, so the
// abandoned text is not kept in the edits either.
void OptionsDialogTest::closeBoxChangesNothing()
{
    Run run;
    const int result = runCommand(run, [](OptionsDialog &dialog, const Controls &ui) {
        QTest::mouseClick(ui.advanced, Qt::LeftButton);
        for (QLineEdit *edit : { ui.sendAddress, ui.receiveAddress, ui.port }) {
            edit->setFocus();
            QTest::keyClicks(edit, "9");
        }
        dialog.close();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(run.settings.sendAddress, std::string("255.255.255.255"));
    QCOMPARE(run.settings.receiveAddress, std::string("0.0.0.0"));
    QCOMPARE(run.settings.port, std::string("6540"));
    QVERIFY(run.dialog.settings() == run.settings);
    QVERIFY(!QFile::exists(run.path));

    runCommand(run, [](OptionsDialog &dialog, const Controls &ui) {
        QCOMPARE(ui.sendAddress->text(), QStringLiteral("255.255.255.255"));
        QCOMPARE(ui.receiveAddress->text(), QStringLiteral("0.0.0.0"));
        QCOMPARE(ui.port->text(), QStringLiteral("6540"));
        dialog.close();
    });
    QVERIFY(!QFile::exists(run.path));
}

// A QDialog is normally rejected by Escape. Here the dialog must stay open, both with the focus on
// OK and in the middle of an edit, and keep the typed text: "6540" with a "1" at its end is
// "65401", which Enter then saves.
void OptionsDialogTest::escapeDoesNothing()
{
    Run run;
    const int result = runCommand(run, [](OptionsDialog &dialog, const Controls &ui) {
        pressKey(Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        ui.port->setFocus();
        QTest::keyClicks(ui.port, "1");
        pressKey(Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QCOMPARE(ui.port->text(), QStringLiteral("65401"));
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(run.settings.port, std::string("65401"));
}

// The tick survives even a showing that is closed without OK, as it belongs to the dialog object
// and not to the settings. A second Run has a new dialog and starts unticked.
void OptionsDialogTest::checkBoxStatePersistsForTheRun()
{
    Run run;
    runCommand(run, [](OptionsDialog &dialog, const Controls &ui) {
        QVERIFY(!ui.receiveAddress->isEnabled());
        QTest::mouseClick(ui.advanced, Qt::LeftButton);
        dialog.close();
    });
    runCommand(run, [](OptionsDialog &dialog, const Controls &ui) {
        QVERIFY(ui.advanced->isChecked());
        QVERIFY(ui.receiveAddress->isEnabled());
        dialog.close();
    });

    Run nextRun;
    runCommand(nextRun, [](OptionsDialog &dialog, const Controls &ui) {
        QVERIFY(!ui.advanced->isChecked());
        QVERIFY(!ui.receiveAddress->isEnabled());
        dialog.close();
    });
}

// Saves into a file that already has a comment, foreign sections and a foreign key in [CONFIG].
// What stands before and after the dialog's own keys must come back unchanged, including the blank
// line before [Other].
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
    // Loaded as at a program start. Without it the defaults would be saved, and udp_port would
    // become 6540 instead of staying 7000.
    run.settings = run.store.load();
    runCommand(run, [](OptionsDialog &, const Controls &) { pressKey(Qt::Key_Return); });

    const QByteArray after = readAll(run.path);
    QVERIFY(after.startsWith("; kept\r\n[Window]\r\nleft=10\r\n[CONFIG]\r\nnick=anna\r\n"));
    QVERIFY(after.endsWith("\r\n[Other]\r\nx=1\r\n"));
    QCOMPARE(run.stored("udp_port"), std::string("7000"));
    // The key was not in the file; OK adds it with its default.
    QCOMPARE(run.stored("send_ip_addr"), std::string("255.255.255.255"));
}

void OptionsDialogTest::failedSaveIsReportedAndValuesStay()
{
    // The settings path names a directory: no write can succeed, whoever runs the test.
    Run run(NetworkSettings {}, QString());
    // Without the catcher the error box would wait for a click that nobody makes.
    MessageBoxCatcher catcher;
    const int result = runCommand(run, [](OptionsDialog &, const Controls &ui) {
        ui.sendAddress->setFocus();
        ui.sendAddress->selectAll();
        QTest::keyClicks(ui.sendAddress, "127.0.0.1");
        pressKey(Qt::Key_Return);
    });
    // A failed save is still an accepted dialog: the new address is used for this run, the user is
    // told once, and the dialog is hidden.
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(catcher.boxes.size(), 1);
    const MessageBoxCatcher::Box box = catcher.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Zindrel"));
    QCOMPARE(box.text, "Unable to write to " + run.path + ".");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttonCount, 1);
    QCOMPARE(run.settings.sendAddress, std::string("127.0.0.1"));
    QVERIFY(QFileInfo(run.path).isDir());
    QVERIFY(run.dialog.isHidden());
}

// The texts are compared exactly as written here, spelling included. Each entry of the list is one
// line of the box.
void OptionsDialogTest::informationBoxes_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("send address") << "sendAddressInfoButton"
                                  << "Send IP address"
                                  << QStringList {
                                         "In most cases, you DON'T NEED modify this option.",
                                         "Enter here host IP address or Network broadcast address.",
                                         "Default is 255.255.255.255 and will work only on LAN!"
                                     };
    QTest::newRow("port") << "portInfoButton"
                          << "UDP Port"
                          << QStringList { "If port 6540 is not free (eg. is used by another "
                                           "process), you can select different port.",
                                 "Must be same on all computers!" };
    QTest::newRow("receive address")
        << "receiveAddressInfoButton"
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

    // Values in the order send address, receive address, port. They differ from the defaults, and
    // the box texts must name the defaults all the same.
    Run run(NetworkSettings { "10.1.1.1", "10.1.1.2", "7000" });
    MessageBoxCatcher catcher;
    runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        QTest::mouseClick(ui.advanced, Qt::LeftButton);
        ui.port->setFocus();
        auto *button = dialog.findChild<QToolButton *>(buttonName);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Asked of the dialog and not of the application, so the answer holds even while another
        // window is the active one.
        QCOMPARE(dialog.focusWidget(), ui.port);
        QVERIFY(dialog.isVisible());
        dialog.close();
    });

    QCOMPARE(catcher.boxes.size(), 1);
    const MessageBoxCatcher::Box box = catcher.boxes.first();
    QCOMPARE(box.title, caption);
    // The lines are joined by single line breaks, with none after the last.
    QCOMPARE(box.text, lines.join('\n'));
    QCOMPARE(box.icon, QMessageBox::Information);
    // The box must have no parent widget.
    QVERIFY(!box.hasOwner);
    QCOMPARE(box.buttonCount, 1);
}

// Help is reported by a signal and leaves the dialog open. The focus decides what Enter does: on
// Help it asks for help again, on the check box it falls through to OK, the default button, and
// the count of requests stays at 2.
void OptionsDialogTest::helpButtonAsksForHelpAndDialogStays()
{
    Run run;
    QSignalSpy helpRequests(&run.dialog, &OptionsDialog::helpRequested);
    const int result = runCommand(run, [&helpRequests](OptionsDialog &dialog, const Controls &ui) {
        QTest::mouseClick(ui.help, Qt::LeftButton);
        QCOMPARE(helpRequests.size(), 1);
        QVERIFY(dialog.isVisible());

        // Enter presses the button that has the focus when that is Help, OK everywhere else.
        ui.help->setFocus();
        pressKey(Qt::Key_Return);
        QCOMPARE(helpRequests.size(), 2);
        QVERIFY(dialog.isVisible());
        ui.advanced->setFocus();
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(helpRequests.size(), 2);
}

// The Help window has no parent; this stands in for it.
void OptionsDialogTest::parentlessWindowOpenedForHelpStaysFree()
{
    Run run;
    // On the stack, and with no parent on purpose: the dialog is window-modal, which blocks the
    // windows it belongs to but not an unrelated one.
    QWidget helpWindow;
    auto *helpOk = new QPushButton("OK", &helpWindow);
    helpOk->setGeometry(10, 10, 80, 25);
    connect(helpOk, &QPushButton::clicked, &helpWindow, &QWidget::hide);
    connect(&run.dialog, &OptionsDialog::helpRequested, &helpWindow, [&helpWindow] {
        helpWindow.show();
        helpWindow.activateWindow();
    });

    const int result = runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        clickThroughWindow(ui.help);
        QTRY_VERIFY(helpWindow.isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&helpWindow));
        // Help being the active window does not end the dialog's modal state.
        QCOMPARE(QApplication::activeModalWidget(), &dialog);

        // The help window takes input while the Options dialog is open ...
        clickThroughWindow(helpOk);
        QVERIFY(helpWindow.isHidden());
        QVERIFY(dialog.isVisible());

        // ... and the Options dialog still works beside it.
        clickThroughWindow(ui.help);
        QTRY_VERIFY(helpWindow.isVisible());
        // The help window came to the front, so the dialog is brought back before its OK is
        // clicked.
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        clickThroughWindow(ui.ok);
    });

    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(run.dialog.isHidden());
    // Closing the dialog does not take the help window with it, and its button still works
    // afterwards.
    QVERIFY(helpWindow.isVisible());
    clickThroughWindow(helpOk);
    QVERIFY(helpWindow.isHidden());
}

// Counts clicks on a button of the main window before, during and after the showing. The click
// before proves that the button can be reached at all; without it, a count that stands still
// during the showing would prove nothing.
void OptionsDialogTest::mainWindowIsBlockedWhileOpen()
{
    Run run;
    auto *mainButton = new QPushButton("Send", &run.mainWindow);
    mainButton->setGeometry(10, 10, 80, 25);
    // The main window is already visible, and a child added to a visible window stays hidden until
    // it is shown itself.
    mainButton->show();
    QSignalSpy mainClicks(mainButton, &QPushButton::clicked);

    clickThroughWindow(mainButton);
    QCOMPARE(mainClicks.size(), 1);

    runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        QCOMPARE(dialog.windowModality(), Qt::WindowModal);
        QCOMPARE(QApplication::activeModalWidget(), &dialog);
        clickThroughWindow(mainButton);
        // Still 1: the click was sent to the blocked window and dropped.
        QCOMPARE(mainClicks.size(), 1);
        clickThroughWindow(ui.ok);
    });
    QVERIFY(run.dialog.isHidden());
    clickThroughWindow(mainButton);
    QCOMPARE(mainClicks.size(), 2);
}

// The first showing is centred on the screen; later ones reopen where the user left the dialog.
void OptionsDialogTest::placeKeptBetweenShowings()
{
    Run run;
    QPoint firstPlace;
    runCommand(run, [&firstPlace](OptionsDialog &dialog, const Controls &) {
        const QPoint screenCentre = dialog.screen()->availableGeometry().center();
        // On the screen's centre, not the main window's; the frame may shift it a little.
        QVERIFY((dialog.geometry().center() - screenCentre).manhattanLength() <= 8);
        // An offset from the centre, so that a dialog centred again at the second showing would
        // fail the comparison. pos() and move() both count from the corner of the frame.
        firstPlace = dialog.pos() + QPoint(37, 21);
        dialog.move(firstPlace);
        dialog.close();
    });
    runCommand(run, [&firstPlace](OptionsDialog &dialog, const Controls &) {
        QCOMPARE(dialog.pos(), firstPlace);
        dialog.close();
    });
}

// The edits are filled at showing, not when the settings are set. Until then they are empty, while
// settings() already returns the new values.
void OptionsDialogTest::settingsSetWhileHiddenShowAtTheNextShowing()
{
    Run run;
    run.dialog.setSettings({ "10.0.0.255", "10.0.0.7", "7001" });
    QCOMPARE(run.ui.sendAddress->text(), QString());
    QVERIFY(run.dialog.settings() == NetworkSettings({ "10.0.0.255", "10.0.0.7", "7001" }));

    run.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.dialog));
    QCOMPARE(run.ui.sendAddress->text(), QStringLiteral("10.0.0.255"));
    QCOMPARE(run.ui.receiveAddress->text(), QStringLiteral("10.0.0.7"));
    QCOMPARE(run.ui.port->text(), QStringLiteral("7001"));
}

// A port is judged as the program will use it: numbers are cut to 16 bits, and a result of 0 gets
// a warning of its own. An empty warning means that the text is accepted as it is.
void OptionsDialogTest::portWarnings_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("warning");

    QTest::newRow("zero") << "0" << portZeroWarning;
    QTest::newRow("letters") << "abc" << portZeroWarning;
    QTest::newRow("nothing") << "" << portZeroWarning;
    QTest::newRow("blank after the digits, dropped as the file's reader drops it")
        << "6540 " << QString();
    QTest::newRow("digits in quotes") << "\"7000\"" << QString();
    // 65536 is 2 to the 16th, so its low 16 bits are all zero and it gets the warning for port 0,
    // not the one that names another port.
    QTest::newRow("one past the highest, cut to zero") << "65536" << portZeroWarning;
    QTest::newRow("above the range, cut to its low 16 bits") << "70000" << portWrapWarning(4464);
    // In two's complement -1 has every bit set, and its low 16 bits are 65535.
    QTest::newRow("negative, cut to its low 16 bits") << "-1" << portWrapWarning(65535);
    QTest::newRow("highest port") << "65535" << QString();
    QTest::newRow("lowest port") << "1" << QString();
    QTest::newRow("blanks before the digits") << "  7000" << QString();
    // A dollar sign marks a hexadecimal number: $1F90 is 8080, within the range.
    QTest::newRow("hexadecimal") << "$1F90" << QString();
    QTest::newRow("service name") << "domain" << QString();
}

void OptionsDialogTest::portWarnings()
{
    QFETCH(QString, typed);
    QFETCH(QString, warning);

    Run run;
    const int result = runCommand(run, [&](OptionsDialog &, const Controls &ui) {
        QVERIFY(!showsRedFrame(ui.port));
        retype(ui.port, typed);
        QCOMPARE(ui.port->toolTip(), warning);
        // Tooltip, red frame and accessible description have to agree: all three carry the
        // warning, or the first two show nothing.
        QCOMPARE(showsRedFrame(ui.port), !warning.isEmpty());
        // The description also holds other text, so only its end is compared. With no warning
        // expected the check passes whatever the description says.
        QVERIFY(accessibleText(ui.port, QAccessible::Description).endsWith(warning));
        pressKey(Qt::Key_Return);
    });

    // Warned about, and still taken: saved as typed, used as the next start reads it.
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(readAll(run.path).contains("udp_port=" + typed.toLatin1() + "\r\n"));
    QCOMPARE(run.settings.port, SettingsStore(run.path.toStdString()).load().port);
}

// The column "names" holds the one question expected for the final text, with each name once and
// numbers left out; "taken" is the value in memory after blanks and quotes are trimmed. A send
// address may be a list split at blanks and commas, while a receive address is one entry.
void OptionsDialogTest::addressWarnings_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names"); // what the lookup is asked at last; none for numbers
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("warning");

    const QString send = "sendAddressEdit";
    const QString receive = "receiveAddressEdit";
    const QString unknown = "nohost.invalid";
    const QString known = FakeNames::knownName;
    // 256 does not fit in a byte, so the text is no number and is asked as a name, which then
    // fails.
    QTest::newRow("send: number out of range")
        << send << "256.1.1.1" << QStringList { "256.1.1.1" } << "256.1.1.1" << sendAddressWarning;
    QTest::newRow("send: name nobody knows")
        << send << unknown << QStringList { unknown } << unknown << sendAddressWarning;
    QTest::newRow("send: nothing") << send << "" << QStringList { "" } << "" << sendAddressWarning;
    // No entry is left between the separators, so the text is treated like an empty one: one
    // question with an empty text, and the general warning without a name.
    QTest::newRow("send: separators alone")
        << send << " , ," << QStringList { "" } << ", ," << sendAddressWarning;
    QTest::newRow("send: loopback")
        << send << "127.0.0.1" << QStringList() << "127.0.0.1" << QString();
    QTest::newRow("send: limited broadcast")
        << send << "255.255.255.255" << QStringList() << "255.255.255.255" << QString();
    QTest::newRow("send: number in quotes with blanks around")
        << send << " \"127.0.0.1\" " << QStringList() << "127.0.0.1" << QString();
    QTest::newRow("send: quoted name nobody knows")
        << send << "'nohost.invalid'" << QStringList { unknown } << unknown << sendAddressWarning;
    QTest::newRow("send: known name")
        << send << known << QStringList { known } << known << QString();
    QTest::newRow("send: two good addresses")
        << send << "127.0.0.1, 127.0.0.2" << QStringList() << "127.0.0.1, 127.0.0.2" << QString();
    QTest::newRow("send: good addresses and a known name")
        << send << "127.0.0.1 chat-host.example,224.0.0.1" << QStringList { known }
        << "127.0.0.1 chat-host.example,224.0.0.1" << QString();
    // In a list the warning names the entries that fail. An entry that is the whole text, as in
    // the rows above, gets the shorter sentence.
    QTest::newRow("send: one unknown name among good entries")
        << send << "127.0.0.1, nohost.invalid, chat-host.example" << QStringList { unknown, known }
        << "127.0.0.1, nohost.invalid, chat-host.example"
        << "Cannot be resolved: nohost.invalid: lines for it will go to 255.255.255.255.";
    QTest::newRow("send: several unknown names")
        << send << "pc-x.invalid, 10.0.0.255, pc-y.invalid pc-z.invalid"
        << QStringList { "pc-x.invalid", "pc-y.invalid", "pc-z.invalid" }
        << "pc-x.invalid, 10.0.0.255, pc-y.invalid pc-z.invalid"
        << "Cannot be resolved: pc-x.invalid, pc-y.invalid, pc-z.invalid: lines for them will go "
           "to 255.255.255.255.";
    QTest::newRow("send: only unknown names")
        << send << "pc-x.invalid pc-y.invalid" << QStringList { "pc-x.invalid", "pc-y.invalid" }
        << "pc-x.invalid pc-y.invalid"
        << "Cannot be resolved: pc-x.invalid, pc-y.invalid: lines for them will go to "
           "255.255.255.255.";
    // Written twice, but asked once and named once, with "it" and not "them".
    QTest::newRow("send: unknown name written twice")
        << send << "nohost.invalid,nohost.invalid" << QStringList { unknown }
        << "nohost.invalid,nohost.invalid"
        << "Cannot be resolved: nohost.invalid: lines for it will go to 255.255.255.255.";
    // Any run of blanks and commas separates entries; the value in memory keeps them as typed.
    QTest::newRow("send: blanks and commas mixed")
        << send << "127.0.0.1 ,10.0.0.255  , nohost.invalid   224.0.0.1,127.0.0.2"
        << QStringList { unknown }
        << "127.0.0.1 ,10.0.0.255  , nohost.invalid   224.0.0.1,127.0.0.2"
        << "Cannot be resolved: nohost.invalid: lines for it will go to 255.255.255.255.";
    QTest::newRow("send: empty entry between commas")
        << send << "127.0.0.1,,127.0.0.2" << QStringList() << "127.0.0.1,,127.0.0.2" << QString();
    QTest::newRow("send: list in quotes")
        << send << "'127.0.0.1, nohost.invalid'" << QStringList { unknown }
        << "127.0.0.1, nohost.invalid"
        << "Cannot be resolved: nohost.invalid: lines for it will go to 255.255.255.255.";
    // IPv6 entries are judged on the spot, good or bad, without a question to the lookup; hence
    // the empty list of names in these rows.
    QTest::newRow("send: IPv6 address is no name")
        << send << "fd00::7" << QStringList() << "fd00::7" << QString();
    QTest::newRow("send: IPv6 address in brackets")
        << send << "[fd00::7]" << QStringList() << "[fd00::7]" << QString();
    // Needs an interface called lo on the machine that runs the test, the usual name of the
    // loopback on Linux. The row with nosuch0 below shows what an absent interface gives.
    QTest::newRow("send: link-local address with its interface")
        << send << "fe80::1%lo" << QStringList() << "fe80::1%lo" << QString();
    QTest::newRow("send: the link's all nodes and an IPv4 broadcast")
        << send << "ff02::1, 10.0.0.255" << QStringList() << "ff02::1, 10.0.0.255" << QString();
    QTest::newRow("send: group of one's own and a known name")
        << send << "ff12::6540 chat-host.example" << QStringList { known }
        << "ff12::6540 chat-host.example" << QString();
    QTest::newRow("send: IPv6 address with an unknown interface")
        << send << "fe80::1%nosuch0" << QStringList() << "fe80::1%nosuch0"
        << "Not an IPv6 address (an interface that is not there, or a port after it): lines will "
           "go nowhere.";
    QTest::newRow("send: port after the brackets among good entries")
        << send << "127.0.0.1, [fd00::7]:6540" << QStringList() << "127.0.0.1, [fd00::7]:6540"
        << "Not an IPv6 address: [fd00::7]:6540: lines for it will go nowhere.";
    QTest::newRow("send: two bad IPv6 entries")
        << send << "fd00::7::8 fd00::g" << QStringList() << "fd00::7::8 fd00::g"
        << "Not IPv6 addresses: fd00::7::8, fd00::g: lines for them will go nowhere.";
    // Two faults in one text give two sentences, the IPv6 one first. Only the name is asked.
    QTest::newRow("send: bad IPv6 entry and an unknown name")
        << send << "fd00::7::8 nohost.invalid" << QStringList { unknown }
        << "fd00::7::8 nohost.invalid"
        << "Not an IPv6 address: fd00::7::8: lines for it will go nowhere. Cannot be resolved: "
           "nohost.invalid: lines for it will go to 255.255.255.255.";
    QTest::newRow("send: IPv4 with a port is a name, as it always was")
        << send << "10.0.0.7:6540" << QStringList { "10.0.0.7:6540" } << "10.0.0.7:6540"
        << sendAddressWarning;
    QTest::newRow("receive: IPv6 address")
        << receive << "::1" << QStringList() << "::1" << QString();
    QTest::newRow("receive: every IPv6 address")
        << receive << "::" << QStringList() << "::" << QString();
    QTest::newRow("receive: name nobody knows")
        << receive << unknown << QStringList { unknown } << unknown << receiveAddressWarning;
    QTest::newRow("receive: number out of range")
        << receive << "1.2.3.999" << QStringList { "1.2.3.999" } << "1.2.3.999"
        << receiveAddressWarning;
    QTest::newRow("receive: every address")
        << receive << "0.0.0.0" << QStringList() << "0.0.0.0" << QString();
    QTest::newRow("receive: known name")
        << receive << known << QStringList { known } << known << QString();
    QTest::newRow("receive: number with blanks around")
        << receive << " 127.0.0.1 " << QStringList() << "127.0.0.1" << QString();
    QTest::newRow("receive: number in double quotes")
        << receive << "\"127.0.0.1\"" << QStringList() << "127.0.0.1" << QString();
    // Nothing is split here, so the comma and the blank become part of a single name that cannot
    // be resolved.
    QTest::newRow("receive: a list is one name")
        << receive << "127.0.0.1, 127.0.0.2" << QStringList { "127.0.0.1, 127.0.0.2" }
        << "127.0.0.1, 127.0.0.2" << receiveAddressWarning;
}

void OptionsDialogTest::addressWarnings()
{
    QFETCH(QString, editName);
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    QFETCH(QString, taken);
    QFETCH(QString, warning);

    const bool send = editName == "sendAddressEdit";
    Run run;
    // Each address edit has a lookup of its own, so the spy must be put on the one that belongs to
    // the edit under test.
    auto *lookup = run.dialog.findChild<AddressLookup *>(
        send ? "sendAddressLookup" : "receiveAddressLookup");
    QVERIFY(lookup);
    // Set up before the dialog opens, so that no answer can come unseen.
    QSignalSpy answers(lookup, &AddressLookup::answered);
    const int result = runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        // Enables the receive address edit, which takes no keys while it is greyed.
        QTest::mouseClick(ui.advanced, Qt::LeftButton);
        auto *edit = dialog.findChild<QLineEdit *>(editName);
        QVERIFY(edit);
        retype(edit, typed);
        // Numbers are judged at once; names when their answer comes.
        if (!names.isEmpty())
            waitForAnswer(answers, names);
        QCOMPARE(edit->toolTip(), warning);
        QCOMPARE(showsRedFrame(edit), !warning.isEmpty());
        QVERIFY(accessibleText(edit, QAccessible::Description).endsWith(warning));
        pressKey(Qt::Key_Return);
    });

    QCOMPARE(result, int(QDialog::Accepted));
    // A warning does not stop OK: the text is saved as typed and used as the next start would read
    // it.
    const std::string &inMemory = send ? run.settings.sendAddress : run.settings.receiveAddress;
    QCOMPARE(QString::fromStdString(inMemory), taken);
    QCOMPARE(run.settings, SettingsStore(run.path.toStdString()).load());
    QVERIFY(readAll(run.path).contains(
        (send ? "send_ip_addr=" : "recv_ip_addr=") + typed.toUtf8() + "\r\n"));
}

// One row for each way a warning can go: the port and the numbers are judged at once, the known
// name clears it only when its answer has come.
void OptionsDialogTest::warningClearsWhenTheTextIsFixed_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("wrong");
    QTest::addColumn<QString>("right");

    QTest::newRow("port") << "portEdit"
                          << "abc"
                          << "7000";
    QTest::newRow("send address by a number") << "sendAddressEdit"
                                              << "nohost.invalid"
                                              << "127.0.0.1";
    QTest::newRow("send address by a known name") << "sendAddressEdit"
                                                  << "nohost.invalid" << FakeNames::knownName;
    QTest::newRow("receive address by a number") << "receiveAddressEdit"
                                                 << "nohost.invalid"
                                                 << "127.0.0.1";
}

void OptionsDialogTest::warningClearsWhenTheTextIsFixed()
{
    QFETCH(QString, editName);
    QFETCH(QString, wrong);
    QFETCH(QString, right);

    Run run;
    // Both lookups are watched, and the row picks the spy to wait on. The port row waits on
    // neither.
    QSignalSpy sendAnswers(
        run.dialog.findChild<AddressLookup *>("sendAddressLookup"), &AddressLookup::answered);
    QSignalSpy receiveAnswers(
        run.dialog.findChild<AddressLookup *>("receiveAddressLookup"), &AddressLookup::answered);
    const QSignalSpy &answers = editName == "receiveAddressEdit" ? receiveAnswers : sendAnswers;
    const bool address = editName != "portEdit";
    runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        QTest::mouseClick(ui.advanced, Qt::LeftButton);
        auto *edit = dialog.findChild<QLineEdit *>(editName);
        QVERIFY(edit);
        retype(edit, wrong);
        // The port needs no lookup, and waiting for an answer there would run into the timeout.
        if (address)
            waitForAnswer(answers, wrong);
        const QString warning = edit->toolTip();
        QVERIFY(!warning.isEmpty());
        QVERIFY(showsRedFrame(edit));

        retype(edit, right);
        // A number raises no question, so an answer is awaited only when the corrected text is a
        // name.
        if (address && !numericAddress(right.toStdString()))
            waitForAnswer(answers, right);
        QCOMPARE(edit->toolTip(), QString());
        QVERIFY(!showsRedFrame(edit));
        const QString description = accessibleText(edit, QAccessible::Description);
        // The edit keeps its usual description; just the warning is taken out of it.
        QVERIFY(!description.isEmpty());
        QVERIFY(!description.contains(warning));
        dialog.close();
    });
}

// The text changes while its lookup is still under way. The late answer does come, but it is about
// a text that is no longer in the edit and must not mark the number that replaced it.
void OptionsDialogTest::answerForAnEditedAwayTextIsDropped()
{
    Run run;
    // Held before the text is set, or the answer could be there before the edit changes.
    run.names->hold("slow.invalid");
    QSignalSpy answers(
        run.dialog.findChild<AddressLookup *>("sendAddressLookup"), &AddressLookup::answered);
    runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        ui.sendAddress->setText("slow.invalid");
        // While the answer is outstanding the text is not marked: no warning without a verdict.
        QVERIFY(!showsRedFrame(ui.sendAddress));
        ui.sendAddress->setText("127.0.0.1");
        run.names->release();
        // Waits for the late answer itself. Checked any earlier, the missing red frame would just
        // mean that nothing had arrived yet.
        waitForAnswer(answers, "slow.invalid");
        QVERIFY(!showsRedFrame(ui.sendAddress));
        QCOMPARE(ui.sendAddress->toolTip(), QString());

        // The lookup goes on answering.
        ui.sendAddress->setText("nohost.invalid");
        waitForAnswer(answers, "nohost.invalid");
        QCOMPARE(ui.sendAddress->toolTip(), sendAddressWarning);
        dialog.close();
    });
}

// Three texts follow each other while the first is held. "first.invalid" is replaced by the known
// name before its turn comes, so two questions are asked and not three; fast typing does not pile
// up lookups.
void OptionsDialogTest::oneLookupAtATimeAndOnlyTheNewestWaits()
{
    Run run;
    run.names->hold("slow.invalid");
    QSignalSpy answers(
        run.dialog.findChild<AddressLookup *>("sendAddressLookup"), &AddressLookup::answered);
    runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        ui.sendAddress->setText("slow.invalid");
        // Makes sure that the first question is really under way. Otherwise the next text could
        // replace it too, and "slow.invalid" would be missing from the list.
        QTRY_COMPARE(run.names->asked().size(), std::size_t { 1 });
        ui.sendAddress->setText("first.invalid");
        ui.sendAddress->setText(FakeNames::knownName);
        QCOMPARE(run.names->asked().size(), std::size_t { 1 });
        run.names->release();
        waitForAnswer(answers, FakeNames::knownName);
        // The exact list proves that the text in the middle was dropped without being asked.
        QCOMPARE(run.names->asked(),
            (std::vector<std::string> { "slow.invalid", FakeNames::knownName }));
        QCOMPARE(answers.size(), 2);
        QCOMPARE(ui.sendAddress->toolTip(), QString());
        dialog.close();
    });
}

void OptionsDialogTest::namesOfAListAreAskedOnceAndNumbersNever_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("warning");

    QTest::newRow("numbers only") << "127.0.0.1, 127.0.0.2 224.0.0.1,,255.255.255.255"
                                  << QStringList() << QString();
    // Six entries, three of them numbers and one name twice, leave two names in the order of their
    // first appearance.
    QTest::newRow("names among numbers, one of them twice")
        << "127.0.0.1 nohost.invalid, 10.0.0.255 nohost.invalid chat-host.example,224.0.0.1"
        << QStringList { "nohost.invalid", FakeNames::knownName }
        << "Cannot be resolved: nohost.invalid: lines for it will go to 255.255.255.255.";
}

// That something was not asked cannot be waited for. A question of the test's own, put after the
// text's, marks the point by which the other must have shown up in the record.
void OptionsDialogTest::namesOfAListAreAskedOnceAndNumbersNever()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(QString, warning);

    Run run;
    auto *lookup = run.dialog.findChild<AddressLookup *>("sendAddressLookup");
    QSignalSpy answers(lookup, &AddressLookup::answered);
    runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        ui.sendAddress->setText(text);
        // Questions are answered in turn, so once this one is, any the text raised was too.
        lookup->lookUp({ "fence.invalid" });
        waitForAnswer(answers, "fence.invalid");
        std::vector<std::string> asked;
        for (const QString &name : names)
            asked.push_back(name.toStdString());
        // For the row with numbers only, this is the whole expected record.
        asked.emplace_back("fence.invalid");
        QCOMPARE(run.names->asked(), asked);
        // The fence's answer concerns no name of the edit's text, so it must leave the warning
        // alone.
        QCOMPARE(ui.sendAddress->toolTip(), warning);
        dialog.close();
    });
}

// The list grows while its first question is held. The answer for the shorter list covers just one
// of the two names now in the edit, so nothing may be shown until the answer for both arrives.
void OptionsDialogTest::answerForTheNamesOfAnotherListIsDropped()
{
    Run run;
    run.names->hold("slow.invalid");
    QSignalSpy answers(
        run.dialog.findChild<AddressLookup *>("sendAddressLookup"), &AddressLookup::answered);
    runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        ui.sendAddress->setText("slow.invalid, 127.0.0.1");
        QTRY_COMPARE(run.names->asked().size(), std::size_t { 1 });
        ui.sendAddress->setText("slow.invalid, 127.0.0.1, other.invalid");
        // The first answer comes while the list's own one is held back.
        run.names->release();
        // The release has to come first: it is what wakes the thread waiting on "slow.invalid",
        // and hold() alone would leave it asleep. One text is held at a time, so the second can
        // follow at once.
        run.names->hold("other.invalid");
        waitForAnswer(answers, "slow.invalid");
        // One name is already known to be unresolvable, but the list as a whole is still open.
        QCOMPARE(ui.sendAddress->toolTip(), QString());
        QVERIFY(!showsRedFrame(ui.sendAddress));

        run.names->release();
        waitForAnswer(answers, QStringList { "slow.invalid", "other.invalid" });
        QCOMPARE(ui.sendAddress->toolTip(),
            QStringLiteral("Cannot be resolved: slow.invalid, other.invalid: lines for them will "
                           "go to 255.255.255.255."));
        QVERIFY(showsRedFrame(ui.sendAddress));
        dialog.close();
    });
}

// Brings up all three warnings and the notice together and compares every widget's place with that
// before. The dialog has a fixed size, so anything that grew would push or cover something else.
void OptionsDialogTest::warningsAndNoticeMoveNothing()
{
    Run run;
    QSignalSpy sendAnswers(
        run.dialog.findChild<AddressLookup *>("sendAddressLookup"), &AddressLookup::answered);
    QSignalSpy receiveAnswers(
        run.dialog.findChild<AddressLookup *>("receiveAddressLookup"), &AddressLookup::answered);
    runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        QMap<QString, QRect> before;
        // Keyed by object name, so each widget in the dialog needs a name of its own. One that
        // appears later is missing here and is compared with an empty rectangle, which fails.
        for (QWidget *widget : dialog.findChildren<QWidget *>())
            before.insert(widget->objectName(), widget->geometry());
        const QSize size = dialog.size();

        QTest::mouseClick(ui.advanced, Qt::LeftButton);
        retype(ui.port, "abc");
        retype(ui.sendAddress, "nohost.invalid");
        retype(ui.receiveAddress, "nohost.invalid");
        waitForAnswer(sendAnswers, "nohost.invalid");
        waitForAnswer(receiveAnswers, "nohost.invalid");
        for (QLineEdit *edit : { ui.port, ui.sendAddress, ui.receiveAddress })
            QVERIFY2(showsRedFrame(edit), qPrintable(edit->objectName()));
        auto *notice = requiredPart<QLabel>(dialog, "receivingNotice");
        QVERIFY(notice->isVisible());

        QCOMPARE(dialog.size(), size);
        for (QWidget *widget : dialog.findChildren<QWidget *>())
            QCOMPARE(widget->geometry(), before.value(widget->objectName()));

        // The notice sits in free space: it covers no other control.
        for (QWidget *widget : dialog.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (widget != notice && widget->isVisible())
                QVERIFY2(!widget->geometry().intersects(notice->geometry()),
                    qPrintable(widget->objectName()));
        }
        QVERIFY(dialog.rect().contains(notice->geometry()));
        dialog.close();
    });
}

// The notice appears when what the receiver uses changes, judged by value and not by spelling. The
// send address plays no part in it.
void OptionsDialogTest::receivingNotice_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("receiveAddress");
    QTest::addColumn<QString>("sendAddress");
    QTest::addColumn<QString>("notice");

    const QString portMoves = "Receiving moves to the new port at the next start of Zindrel.";
    const QString addressMoves = "Receiving moves to the new address at the next start of Zindrel.";
    const QString bothMove
        = "Receiving moves to the new address and port at the next start of Zindrel.";
    QTest::newRow("nothing changed") << "6540"
                                     << "0.0.0.0"
                                     << "255.255.255.255" << QString();
    QTest::newRow("only the send address changed") << "6540"
                                                   << "0.0.0.0"
                                                   << "127.0.0.1" << QString();
    QTest::newRow("port changed") << "7000"
                                  << "0.0.0.0"
                                  << "255.255.255.255" << portMoves;
    // Text that is no port counts as port 0, which is a change from 6540 too.
    QTest::newRow("port that is no port") << "abc"
                                          << "0.0.0.0"
                                          << "255.255.255.255" << portMoves;
    // Hexadecimal 198C is 4096 + 2304 + 128 + 12 = 6540, the port already in use.
    QTest::newRow("same port written otherwise") << "$198C"
                                                 << "0.0.0.0"
                                                 << "255.255.255.255" << QString();
    QTest::newRow("receive address changed") << "6540"
                                             << "127.0.0.1"
                                             << "255.255.255.255" << addressMoves;
    // A bare 0 is the same address as 0.0.0.0.
    QTest::newRow("same receive address written otherwise") << "6540"
                                                            << "0"
                                                            << "255.255.255.255" << QString();
    QTest::newRow("both changed") << "7000"
                                  << "127.0.0.1"
                                  << "255.255.255.255" << bothMove;
}

void OptionsDialogTest::receivingNotice()
{
    QFETCH(QString, port);
    QFETCH(QString, receiveAddress);
    QFETCH(QString, sendAddress);
    QFETCH(QString, notice);

    Run run;
    runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        auto *label = requiredPart<QLabel>(dialog, "receivingNotice");
        QVERIFY(!label->isVisible());
        QTest::mouseClick(ui.advanced, Qt::LeftButton);
        // Every edit is cleared and typed anew, passing through other values on the way.
        retype(ui.port, port);
        retype(ui.receiveAddress, receiveAddress);
        // Retyped even where the row keeps the old value, so the notice must also vanish again
        // once the text is back to what it was.
        retype(ui.sendAddress, sendAddress);
        QCOMPARE(label->isVisible(), !notice.isEmpty());
        if (!notice.isEmpty()) {
            QCOMPARE(label->text(), notice);
            // The notice is exposed to assistive tools as well, with the same words as on the
            // screen.
            QCOMPARE(accessibleText(label, QAccessible::Description), notice);
        }
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(run.settings.port, port.toStdString());
    QCOMPARE(run.settings.receiveAddress, receiveAddress.toStdString());

    // Measured against the settings of each showing.
    runCommand(run, [](OptionsDialog &dialog, const Controls &) {
        QVERIFY(!requiredPart<QLabel>(dialog, "receivingNotice")->isVisible());
        dialog.close();
    });
}

// The text encoding, the multicast TTL and the window's keys are the Preferences dialog's: OK
// here writes its three keys, and the program goes on with the others as they were.
void OptionsDialogTest::okLeavesTheOtherKeysAsTheFileHasThem()
{
    const QByteArray before = "[CONFIG]\r\n"
                              "text_encoding = \"cp1250\"\r\n"
                              "multicast_ttl=16\r\n"
                              "udp_port=7000\r\n"
                              "[WINDOW]\r\n"
                              "keep_in_tray=1\r\n";
    Run run;
    {
        QFile file(run.path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // Fills the settings with the keys this dialog does not show, so the checks at the end can
    // tell whether OK has lost them.
    run.settings = run.store.load();
    const int result = runCommand(run, [](OptionsDialog &, const Controls &ui) {
        retype(ui.port, "7001");
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(readAll(run.path),
        QByteArray("[CONFIG]\r\n"
                   "text_encoding = \"cp1250\"\r\n"
                   "multicast_ttl=16\r\n"
                   "udp_port=7001\r\n"
                   "send_ip_addr=255.255.255.255\r\n"
                   "recv_ip_addr=0.0.0.0\r\n"
                   "[WINDOW]\r\n"
                   "keep_in_tray=1\r\n"));
    // Loading takes the quotes off the value, while the file above still has them.
    QCOMPARE(run.settings.textEncoding, std::string("cp1250"));
    QCOMPARE(run.settings.multicastTtl, std::string("16"));
    QCOMPARE(run.settings.port, std::string("7001"));
}

// The controls named here have rows whatever the dialog holds, so one that loses its name or
// its announcing fails rather than drops out; the other controls found have rows too.
void OptionsDialogTest::everyControlIsAnnounced_data()
{
    // Built just to list its controls. The test below makes another one for each row.
    OptionsDialog dialog;
    addAnnouncedControlRows(dialog, announcedFloor);
}

void OptionsDialogTest::everyControlIsAnnounced()
{
    QFETCH(QString, name);
    OptionsDialog dialog;
    verifyAnnounced(dialog, name);
}

// Installs a translator that marks each text passed through translation, gathers what the dialog
// and its boxes show, and requires the mark on all of it. A text without the mark was written past
// the translation.
void OptionsDialogTest::everyShownTextIsTranslatable()
{
    MarkingTranslator translator;
    // Installed before the dialog is built, as texts set in its constructor are translated at that
    // moment.
    QCoreApplication::installTranslator(&translator);
    // A failed check returns from the test at once; the guard takes the translator out on that
    // path too, so later tests see plain texts.
    auto uninstall
        = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });

    // The path is a directory, so pressing OK fails to save and brings up the error box as well.
    Run run(NetworkSettings {}, QString());
    MessageBoxCatcher catcher;
    QStringList texts;
    runCommand(run, [&](OptionsDialog &dialog, const Controls &ui) {
        // A bad and changed port makes the warning and the notice appear, so their texts are
        // gathered too.
        retype(ui.port, "abc");
        texts << dialog.windowTitle() << dialog.accessibleDescription() << ui.port->toolTip();
        for (QWidget *widget : dialog.findChildren<QWidget *>()) {
            if (auto *label = qobject_cast<QLabel *>(widget))
                texts << label->text();
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                texts << button->text();
            if (auto *group = qobject_cast<QGroupBox *>(widget))
                texts << group->title();
            texts << widget->accessibleName() << widget->accessibleDescription();
        }
        for (QToolButton *button : ui.infoButtons)
            QTest::mouseClick(button, Qt::LeftButton);
        ui.ok->click();
    });
    for (const MessageBoxCatcher::Box &box : catcher.boxes)
        texts << box.title;
    // The first three boxes are those of the information buttons, clicked in turn. The fourth
    // reports the failed save and takes part with its title.
    for (const MessageBoxCatcher::Box &box : catcher.boxes.first(3))
        texts << box.text;

    QCOMPARE(catcher.boxes.size(), 4);
    // Controls without a text or a description give empty strings, which can carry no mark.
    texts.removeAll(QString());
    for (const QString &text : texts)
        QVERIFY2(text.startsWith(MarkingTranslator::mark), qPrintable(text));
}

// Supplies main() with a QApplication, which widgets need. The include after it brings in the
// generated meta-object code, needed here because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_MAIN(OptionsDialogTest)
#include "OptionsDialogTest.moc"
