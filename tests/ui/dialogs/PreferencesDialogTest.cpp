/*
 * Drives a real Preferences dialog with key presses and mouse clicks and checks what it shows,
 * what the command returns, what is left in memory and which bytes end up in the settings file. A
 * typical test sets up a file or a Preferences value, shows the dialog through runCommand while a
 * callback plays the user, and checks the outcome once the command has returned. Apart from the
 * announcing test, each test builds a fresh Run, so nothing carries over from one row to the next.
 * Where a test runs the command several times on one Run, it does so to see what memory and file
 * hand on to the next showing.
 */
#include "dialogs/PreferencesDialog.h"
#include "Preferences.h"
#include "PreferencesCommand.h"
#include "SettingsStore.h"
#include "TextEncoding.h"
#include "WidgetChecks.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// What a screen reader has to find in the dialog: the five groups, the three edits with their
// labels, the list of encodings, the check boxes, the notify choices, the button that deletes the
// kept log, OK and Cancel.
const char *const announcedFloor[] = { "textBox", "textEncodingCombo", "textEncodingEdit",
    "textEncodingEditLabel", "networkBox", "multicastTtlEdit", "multicastTtlEditLabel",
    "desktopBox", "keepInTrayCheckBox", "startWithSessionCheckBox", "notifyBox", "notifyLabel",
    "notifyAllRadio", "notifyMentionsRadio", "mentionWordsEdit", "mentionWordsEditLabel", "logBox",
    "keepLogCheckBox", "deleteKeptLogButton", "okButton", "cancelButton" };

// These texts are compared whole with the tooltips, so a reworded message in the dialog has to be
// changed here as well.
const QString noTrayReason = u"Not available: the desktop shows no tray to keep the program in"_s;
const QString trayDescription = u"Closing the window hides it in the tray, where the program goes "
                                "on receiving; File > Exit ends it"_s;
const QString unknownEncodingWarning = u"Not an encoding Zindrel knows: lines will be sent in "
                                       "UTF-8, and received text that is not UTF-8 read as "
                                       "windows-1252."_s;
const QString ttlWarning = u"Not a whole number from 1 to 255: lines to a multicast group will go "
                           "out with a TTL of 4."_s;

// A file of the three keys that every copy writes, as an older copy leaves it.
const QByteArray olderFile = "[CONFIG]\r\n"
                             "send_ip_addr=127.0.0.1\r\n"
                             "recv_ip_addr=0.0.0.0\r\n"
                             "udp_port=6540\r\n";

// Null means that the file could not be opened, which the tests read as "no file was written"; an
// existing empty file gives an empty array instead. The file is opened without the Text flag, so
// that CRLF and LF stay distinct and the comparisons are byte for byte.
std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Replaces whatever the file held, as WriteOnly truncates. A failed write returns -1 and a short
// one a smaller count, so both compare unequal to the size and give false.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The dialog's controls, found by their object names.
struct Controls
{
    explicit Controls(const PreferencesDialog &dialog)
        : textEncodingCombo(requiredPart<QComboBox>(dialog, "textEncodingCombo"))
        , textEncoding(requiredPart<QLineEdit>(dialog, "textEncodingEdit"))
        , multicastTtl(requiredPart<QLineEdit>(dialog, "multicastTtlEdit"))
        , keepInTray(requiredPart<QCheckBox>(dialog, "keepInTrayCheckBox"))
        , startWithSession(requiredPart<QCheckBox>(dialog, "startWithSessionCheckBox"))
        , notifyAll(requiredPart<QRadioButton>(dialog, "notifyAllRadio"))
        , notifyMentions(requiredPart<QRadioButton>(dialog, "notifyMentionsRadio"))
        , mentionWords(requiredPart<QLineEdit>(dialog, "mentionWordsEdit"))
        , keepLog(requiredPart<QCheckBox>(dialog, "keepLogCheckBox"))
        , deleteKeptLog(requiredPart<QPushButton>(dialog, "deleteKeptLogButton"))
        , ok(requiredPart<QPushButton>(dialog, "okButton"))
        , cancel(requiredPart<QPushButton>(dialog, "cancelButton"))
    {
    }

    // The dialog owns these widgets. The pointers are looked up once and hold for as long as the
    // dialog lives, over any number of showings.
    QComboBox *textEncodingCombo;
    QLineEdit *textEncoding; // the combo's own edit
    QLineEdit *multicastTtl;
    QCheckBox *keepInTray;
    QCheckBox *startWithSession;
    QRadioButton *notifyAll;
    QRadioButton *notifyMentions;
    QLineEdit *mentionWords;
    QCheckBox *keepLog;
    QPushButton *deleteKeptLog;
    QPushButton *ok;
    QPushButton *cancel;
};

// One run of the program: a settings file in a temporary directory, the preferences in memory, a
// stand-in for the main window and the dialog over it.
struct Run
{
    // An empty fileName makes path the temporary directory itself, which cannot be opened for
    // writing as a file; tests that need a failing save ask for that. With the default name the
    // path lies inside the directory, and no file is there until a test or a save writes it.
    explicit Run(Preferences initial = {}, const QString &fileName = u"zindrel.ini"_s)
        : path(fileName.isEmpty() ? dir.path() : dir.filePath(fileName))
        , store(path.toStdString())
        , preferences(std::move(initial))
        , dialog(&mainWindow)
        , ui(dialog)
    {
        mainWindow.resize(340, 230);
        mainWindow.show();
    }

    // The order of these members matters, because they are built from top to bottom: path is made
    // from dir, store from path, dialog takes mainWindow as its parent, and ui searches the
    // finished dialog.
    QTemporaryDir dir;
    QString path;
    SettingsStore store;
    Preferences preferences;
    QWidget mainWindow;
    // Declared after its parent so that it is destroyed first and takes itself off the parent's
    // list of children. The other way round, mainWindow would try to delete a dialog that was
    // never allocated on its own.
    PreferencesDialog dialog;
    Controls ui;
};

// Runs the Preferences command; whileOpen drives the dialog during its modal showing.
int runCommand(
    Run &run, const std::function<void(PreferencesDialog &, const Controls &)> &whileOpen)
{
    // The command blocks while the dialog is open, so the callback has to be handed over before it
    // starts. The value returned is the command's own, which the tests compare with
    // QDialog::Accepted and QDialog::Rejected. A check that fails inside the callback returns from
    // the callback only, not from the test function, which goes on to its later checks.
    return runWhileShown(
        run.dialog, [&run, whileOpen] { whileOpen(run.dialog, run.ui); },
        [&run] {
            return runPreferencesCommand(run.dialog, &run.mainWindow, run.store, run.preferences);
        });
}

// Clicks the box where its mark is: a box laid out wider than its text takes no click beyond it.
void clickBox(QCheckBox *box)
{
    // Half the height serves for both coordinates, since the mark is a square at the left end: a
    // box 20 pixels high is clicked at (10, 10), however wide the layout makes it. The click goes
    // through the widget's mouse handling, so a greyed box ignores it.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

// Answers the error box of a failed save with OK and keeps what it said.
class SaveErrorCatcher : public QObject
{
public:
    // A copy of what the box showed, since the box itself may be gone by the time a test looks.
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    // The error box is modal and holds up the code that opened it, so it can only be answered from
    // within its event loop. A timer does that by looking every 10 ms for an active modal box. The
    // catcher must therefore exist before the command is run; without it the test would hang on
    // the box.
    SaveErrorCatcher()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            // The Preferences dialog can be the active modal widget as well. It is no QMessageBox,
            // so the cast gives null and the tick passes; the object name keeps other message
            // boxes from being answered by mistake.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->objectName() != u"saveErrorBox"_s)
                return;
            boxes.append({ box->windowTitle(), box->text(), box->icon() });
            // Closing hides the box, so the next tick no longer finds it and each box is recorded
            // once.
            box->done(QMessageBox::Ok);
        });
        timer_.start(10);
    }

    // One entry for each box answered, in the order they came up. The tests check the size before
    // they read the first entry.
    QList<Box> boxes;

private:
    QTimer timer_;
};

} // namespace

// Qt Test runs every private slot as a test, in the order of declaration. A slot whose name ends
// in _data is not a test itself: it fills the table for the slot of the same name, which then runs
// once for each row with its values fetched by QFETCH. The column names in the two have to match.
class PreferencesDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void window();
    void controls_data();
    void controls();
    void tabOrderFromTheEncodingOn();
    void mnemonicsAreUniqueAndReachTheirControls_data();
    void mnemonicsAreUniqueAndReachTheirControls();
    void closingDecidesWhatIsTaken_data();
    void closingDecidesWhatIsTaken();
    void okSavesWhatChanged_data();
    void okSavesWhatChanged();
    void failedSaveIsReportedAndValuesStay();
    void textEncodingOffersTheKnownNames();
    void textEncodingAndTtlWarnings_data();
    void textEncodingAndTtlWarnings();
    void storedEncodingAndTtlShowAndSurviveOk();
    void keepInTrayNeedsATray_data();
    void keepInTrayNeedsATray();
    void startWithSessionIsTheCallers();
    void deletingTheKeptLogAsksFirst_data();
    void deletingTheKeptLogAsksFirst();
    void everyControlIsAnnounced_data();
    void everyControlIsAnnounced();
    void everyShownTextIsTranslatable();
};

// Covers the dialog as a window: its name and title, the buttons in its frame, the default button
// and the fit of its layout.
void PreferencesDialogTest::window()
{
    Run run;
    PreferencesDialog &dialog = run.dialog;
    QCOMPARE(dialog.objectName(), u"preferencesDialog"_s);
    QCOMPARE(dialog.windowTitle(), u"Preferences"_s);
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Enter in an edit presses the default button, so other tests that close the dialog with
    // Key_Return rest on this being OK.
    QVERIFY(run.ui.ok->isDefault());
    QVERIFY(!run.ui.cancel->isDefault());

    // Laid out to fit what it holds: nothing is cut, and the size follows the contents.
    dialog.show();
    // Sizes and positions can be relied on only after the layout has run for a window that is
    // really on screen, so the wait comes before any geometry is compared.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), dialog.sizeHint());
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    for (QWidget *control : announcedControls(dialog)) {
        QVERIFY2(control->width() >= control->minimumSizeHint().width(),
            qPrintable(control->objectName()));
        // A control's own position is relative to its parent, often a group box, so it is mapped
        // to the dialog before the test for containment. A control at (10, 20) in a group that
        // sits at (0, 100) is checked at (10, 120).
        QVERIFY2(dialog.rect().contains(QRect(control->mapTo(&dialog, QPoint()), control->size())),
            qPrintable(control->objectName()));
    }
    // The fields of the two forms line up.
    QCOMPARE(run.ui.textEncodingCombo->mapTo(&dialog, QPoint()).x(),
        run.ui.multicastTtl->mapTo(&dialog, QPoint()).x());
}

// One row for each control, with the group box around it and its visible text. An empty groupName
// means that no group box encloses the control, as for the groups themselves and the two closing
// buttons. An ampersand marks the mnemonic letter and is part of the expected text, except for
// push buttons, where the test strips it.
void PreferencesDialogTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("groupName");
    QTest::addColumn<QString>("text");

    QTest::newRow("text group") << "textBox"
                                << ""
                                << "Text";
    QTest::newRow("text encoding") << "textEncodingCombo"
                                   << "textBox"
                                   << "&Text encoding:";
    QTest::newRow("network group") << "networkBox"
                                   << ""
                                   << "Network";
    QTest::newRow("multicast TTL") << "multicastTtlEdit"
                                   << "networkBox"
                                   << "&Multicast TTL:";
    QTest::newRow("desktop group") << "desktopBox"
                                   << ""
                                   << "Desktop";
    QTest::newRow("keep in tray") << "keepInTrayCheckBox"
                                  << "desktopBox"
                                  << "&Keep running in the tray when the window is closed";
    QTest::newRow("start with session") << "startWithSessionCheckBox"
                                        << "desktopBox"
                                        << "St&art with the session";
    QTest::newRow("notify group") << "notifyBox"
                                  << ""
                                  << "Notifications";
    QTest::newRow("notify caption") << "notifyLabel"
                                    << "notifyBox"
                                    << "Notify for:";
    QTest::newRow("notify for every line") << "notifyAllRadio"
                                           << "notifyBox"
                                           << "E&very line";
    QTest::newRow("notify for the lines that name me") << "notifyMentionsRadio"
                                                       << "notifyBox"
                                                       << "Lines that &name me and private lines";
    QTest::newRow("mention words") << "mentionWordsEdit"
                                   << "notifyBox"
                                   << "&Words that name me:";
    QTest::newRow("log group") << "logBox"
                               << ""
                               << "Log";
    QTest::newRow("keep the log") << "keepLogCheckBox"
                                  << "logBox"
                                  << "Keep the log &between starts";
    QTest::newRow("delete the kept log") << "deleteKeptLogButton"
                                         << "logBox"
                                         << "Delete kept log...";
    QTest::newRow("OK") << "okButton"
                        << ""
                        << "OK";
    QTest::newRow("Cancel") << "cancelButton"
                            << ""
                            << "Cancel";
}

void PreferencesDialogTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, groupName);
    QFETCH(QString, text);

    Run run;
    auto *control = run.dialog.findChild<QWidget *>(name);
    QVERIFY(control);
    QGroupBox *group = nullptr;
    // Climbs from the parent, not from the control itself, and stops at the nearest group box. For
    // networkBox the climb finds none and group stays null; for multicastTtlEdit it ends at
    // networkBox. A null QString compares equal to the empty string in the table.
    for (QWidget *up = control->parentWidget(); up && !group; up = up->parentWidget())
        group = qobject_cast<QGroupBox *>(up);
    QCOMPARE(group ? group->objectName() : QString(), groupName);

    // If none of the casts below fits, shown stays empty and the comparison fails, as every row
    // expects some text.
    QString shown;
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        // The combo's caption is named after the edit inside it, so the rule of adding "Label" to
        // the control's name does not fit here and the name is spelled out.
        shown = requiredPart<QLabel>(run.dialog, "textEncodingEditLabel")->text();
        QVERIFY(combo->isEditable());
    } else if (qobject_cast<QLineEdit *>(control)) {
        // An edit shows no caption of its own, so the text is taken from the label named after it:
        // multicastTtlEdit leads to multicastTtlEditLabel.
        shown = requiredPart<QLabel>(run.dialog, qPrintable(name + u"Label"_s))->text();
    } else if (auto *button = qobject_cast<QPushButton *>(control)) {
        // The platform may give the standard buttons mnemonics of its own.
        shown = button->text().remove(u'&');
    } else if (auto *check = qobject_cast<QCheckBox *>(control)) {
        shown = check->text();
    } else if (auto *radio = qobject_cast<QRadioButton *>(control)) {
        shown = radio->text();
    } else if (auto *label = qobject_cast<QLabel *>(control)) {
        shown = label->text();
    } else if (auto *frame = qobject_cast<QGroupBox *>(control)) {
        shown = frame->title();
    }
    QCOMPARE(shown, text);
}

// Walks the focus round the dialog once and expects ten stops, the tenth being the start again. A
// control added to the dialog changes both the count of the loop and the list.
void PreferencesDialogTest::tabOrderFromTheEncodingOn()
{
    Run run;
    // Without a tray the keepInTray box is greyed, and Tab would pass over it.
    run.dialog.setTrayShown(true);
    runCommand(run, [](PreferencesDialog &, const Controls &ui) {
        QCOMPARE(QApplication::focusWidget(), ui.textEncodingCombo);
        QStringList order;
        for (int i = 0; i < 10; ++i) {
            pressKey(Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        // The notify choices are one stop, at the one chosen; the arrows move between them.
        QCOMPARE(order,
            QStringList({ "multicastTtlEdit", "keepInTrayCheckBox", "startWithSessionCheckBox",
                "notifyAllRadio", "mentionWordsEdit", "keepLogCheckBox", "deleteKeptLogButton",
                "okButton", "cancelButton", "textEncodingCombo" }));
    });
}

// The rows name the letters that the program itself assigns. OK, Cancel and the button that
// deletes the kept log have no row.
void PreferencesDialogTest::mnemonicsAreUniqueAndReachTheirControls_data()
{
    QTest::addColumn<QString>("letter");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("target");

    QTest::newRow("Alt+T") << "t" << int(Qt::Key_T) << "textEncodingCombo";
    QTest::newRow("Alt+M") << "m" << int(Qt::Key_M) << "multicastTtlEdit";
    QTest::newRow("Alt+K") << "k" << int(Qt::Key_K) << "keepInTrayCheckBox";
    QTest::newRow("Alt+A") << "a" << int(Qt::Key_A) << "startWithSessionCheckBox";
    QTest::newRow("Alt+V") << "v" << int(Qt::Key_V) << "notifyAllRadio";
    QTest::newRow("Alt+N") << "n" << int(Qt::Key_N) << "notifyMentionsRadio";
    QTest::newRow("Alt+W") << "w" << int(Qt::Key_W) << "mentionWordsEdit";
    QTest::newRow("Alt+B") << "b" << int(Qt::Key_B) << "keepLogCheckBox";
}

// Checks first that no two captions claim the same letter, then that Alt with the letter of the
// row moves the focus to its control. The first part matters because Qt only cycles the focus
// between controls that share a letter and activates none of them.
void PreferencesDialogTest::mnemonicsAreUniqueAndReachTheirControls()
{
    QFETCH(QString, letter);
    QFETCH(int, key);
    QFETCH(QString, target);

    Run run;
    QStringList letters;
    for (const QLabel *label : run.dialog.findChildren<QLabel *>())
        letters << mnemonicOf(label->text());
    for (const QAbstractButton *button : run.dialog.findChildren<QAbstractButton *>())
        letters << mnemonicOf(button->text());
    // Captions without a mnemonic give empty strings. They have to go before the count, or two of
    // them would look like a letter used twice.
    letters.removeAll(QString());
    QCOMPARE(letters.count(letter), 1);
    // A set drops repeated entries, so it has as many members as the list only if each letter
    // occurs once.
    QCOMPARE(QSet<QString>(letters.cbegin(), letters.cend()).size(), letters.size());

    // A greyed control does not answer its shortcut, so the Alt+K row needs the tray.
    run.dialog.setTrayShown(true);
    runCommand(run, [&](PreferencesDialog &dialog, const Controls &ui) {
        // Starting from the button row, so that every letter has to move the focus.
        ui.cancel->setFocus();
        pressKey(Qt::Key(key), Qt::AltModifier);
        // For a mnemonic on a label the focus goes to the label's buddy. In the Alt+T row that is
        // the combo and not the edit inside it.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), target);
        // A check box is ticked by its letter, too.
        if (auto *box = qobject_cast<QCheckBox *>(QApplication::focusWidget()))
            QTRY_VERIFY(box->isChecked());
        // And a choice is chosen by it.
        if (auto *choice = qobject_cast<QRadioButton *>(QApplication::focusWidget()))
            QTRY_VERIFY(choice->isChecked());
        dialog.reject();
    });
}

// Lists five ways to close the dialog. Only OK, by mouse or by Enter, takes the values over.
void PreferencesDialogTest::closingDecidesWhatIsTaken_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("taken");

    QTest::newRow("OK clicked") << "ok" << true;
    QTest::newRow("Enter in an edit") << "enter" << true;
    QTest::newRow("Cancel clicked") << "cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("close box") << "close" << false;
}

// Changes several values, closes the dialog in the way the row names, and then follows the result
// through the return value, the preferences in memory, the dialog's own state, the file and the
// next showing. All of them have to agree on whether the changes were taken.
void PreferencesDialogTest::closingDecidesWhatIsTaken()
{
    QFETCH(QString, how);
    QFETCH(bool, taken);

    Run run;
    run.dialog.setTrayShown(true);
    const int result = runCommand(run, [&](PreferencesDialog &dialog, const Controls &ui) {
        retype(ui.textEncoding, u"KOI8-R"_s);
        retype(ui.multicastTtl, u"16"_s);
        clickBox(ui.keepInTray);
        clickBox(ui.startWithSession);
        QVERIFY(ui.notifyAll->isChecked());
        QTest::mouseClick(ui.notifyMentions, Qt::LeftButton, {},
            QPoint(ui.notifyMentions->height() / 2, ui.notifyMentions->height() / 2));
        QVERIFY(ui.notifyMentions->isChecked());
        retype(ui.mentionWords, u"lisa, team red"_s);
        // Puts the focus in an edit, so that the rows for Enter and Escape test the keys as they
        // arrive from there.
        ui.multicastTtl->setFocus();
        if (how == u"ok"_s)
            QTest::mouseClick(ui.ok, Qt::LeftButton);
        else if (how == u"enter"_s)
            pressKey(Qt::Key_Return);
        else if (how == u"cancel"_s)
            QTest::mouseClick(ui.cancel, Qt::LeftButton);
        else if (how == u"escape"_s)
            pressKey(Qt::Key_Escape);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible());
    });

    QCOMPARE(result, int(taken ? QDialog::Accepted : QDialog::Rejected));
    // Left at its defaults when the changes are dropped, as the Run was started with the defaults
    // too.
    Preferences expected;
    if (taken) {
        expected.textEncoding = "KOI8-R";
        expected.multicastTtl = "16";
        expected.keepInTray = true;
        expected.notify = NotifyLines::Mentions;
        expected.mentionWords = "lisa, team red";
    }
    QCOMPARE(run.preferences, expected);
    QCOMPARE(run.dialog.preferences(), expected);
    // The choice about the session is no member of Preferences, so it is asked of the dialog
    // separately.
    QCOMPARE(run.dialog.startWithSession(), taken);
    // There was no file before. A taken change creates one that holds just the changed keys under
    // their sections, while a dropped one must not create a file at all. The choice about the
    // session leaves no key in it.
    QCOMPARE(readAll(run.path),
        taken ? std::optional("[CONFIG]\r\ntext_encoding=KOI8-R\r\nmulticast_ttl=16\r\n"
                              "[WINDOW]\r\nkeep_in_tray=1\r\nnotify=mentions\r\n"
                              "mention_words=lisa, team red\r\n"_ba)
              : std::nullopt);

    // Whatever was dropped, the next showing shows what was set.
    runCommand(run, [&](PreferencesDialog &dialog, const Controls &ui) {
        // UTF-8 and 4 are the values a default Preferences shows.
        QCOMPARE(ui.textEncoding->text(), taken ? u"KOI8-R"_s : u"UTF-8"_s);
        QCOMPARE(ui.multicastTtl->text(), taken ? u"16"_s : u"4"_s);
        QCOMPARE(ui.keepInTray->isChecked(), taken);
        QCOMPARE(ui.startWithSession->isChecked(), taken);
        QCOMPARE(ui.notifyMentions->isChecked(), taken);
        QCOMPARE(ui.notifyAll->isChecked(), !taken);
        QCOMPARE(ui.mentionWords->text(), taken ? u"lisa, team red"_s : QString());
        dialog.close();
    });
}

// Each row gives the file before, one change made in the dialog and the exact bytes expected after
// OK. A null array stands for no file, which is not the same as an empty one.
void PreferencesDialogTest::okSavesWhatChanged_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("after"); // null: no file

    // The same keys in a form the program would not write: lower-case sections, blanks and a tab
    // around the values, quotes, capitals and bare LF line ends. Any line rewritten without need
    // would show up as a difference.
    const QByteArray ownWay = "[config]\n"
                              "text_encoding = \"windows-1250\" \n"
                              "multicast_ttl=\t8\n"
                              "[window]\n"
                              "keep_in_tray = 1\n"
                              "Notify = MENTIONS\n"
                              "mention_words = \" lisa, anna\"\n";
    QTest::newRow("nothing changed, no file: still none") << QByteArray() << "" << QByteArray();
    QTest::newRow("nothing changed, a file of an older copy: as it was")
        << olderFile << "" << olderFile;
    QTest::newRow("nothing changed, keys written their own way: as they were")
        << ownWay << "" << ownWay;
    // CONFIG is the only section of the older file, so its end is the end of the file and the new
    // line can be appended in the expectation.
    QTest::newRow("a new TTL goes to the end of CONFIG")
        << olderFile << "ttl" << olderFile + "multicast_ttl=16\r\n";
    QTest::newRow("a new encoding goes to the end of CONFIG")
        << olderFile << "encoding" << olderFile + "text_encoding=KOI8-R\r\n";
    QTest::newRow("keeping to the tray makes a WINDOW section")
        << olderFile << "tray" << olderFile + "[WINDOW]\r\nkeep_in_tray=1\r\n";
    QTest::newRow("notify for mentions goes to WINDOW")
        << olderFile << "mentions" << olderFile + "[WINDOW]\r\nnotify=mentions\r\n";
    QTest::newRow("mention words go to WINDOW")
        << olderFile << "words" << olderFile + "[WINDOW]\r\nmention_words=lisa\r\n";
    // Only the changed line takes on the program's own form: the line with the tab, the 8 and the
    // LF becomes multicast_ttl=16 with CRLF, while its neighbours keep their LF.
    QTest::newRow("a changed key is written in its place, the others stay")
        << ownWay << "ttl"
        << "[config]\n"
           "text_encoding = \"windows-1250\" \n"
           "multicast_ttl=16\r\n"
           "[window]\n"
           "keep_in_tray = 1\n"
           "Notify = MENTIONS\n"
           "mention_words = \" lisa, anna\"\n"_ba;
    // The key is kept and set to 0, not removed. The row below expects the same of notify, which
    // is written as "all" although that is also what a missing key means.
    QTest::newRow("leaving the tray writes 0 where the file has the key")
        << ownWay << "tray"
        << "[config]\n"
           "text_encoding = \"windows-1250\" \n"
           "multicast_ttl=\t8\n"
           "[window]\n"
           "keep_in_tray=0\r\n"
           "Notify = MENTIONS\n"
           "mention_words = \" lisa, anna\"\n"_ba;
    QTest::newRow("every line again writes all where the file says mentions")
        << ownWay << "all"
        << "[config]\n"
           "text_encoding = \"windows-1250\" \n"
           "multicast_ttl=\t8\n"
           "[window]\n"
           "keep_in_tray = 1\n"
           "notify=all\r\n"
           "mention_words = \" lisa, anna\"\n"_ba;
    QTest::newRow("keeping the log makes a WINDOW section")
        << olderFile << "log" << olderFile + "[WINDOW]\r\nkeep_log=1\r\n";
    QTest::newRow("starting with the session is no key of the file")
        << olderFile << "session" << olderFile;
}

// The Preferences write only what they change, so that an OK that changed nothing leaves any
// file byte for byte as it was, and older copies sharing it see no key they do not know.
void PreferencesDialogTest::okSavesWhatChanged()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, change);
    QFETCH(QByteArray, after);

    Run run;
    if (!before.isNull())
        QVERIFY(writeAll(run.path, before));
    // The store was built before the file was written, so it is read only now. Memory has to start
    // out as the program would read the file; otherwise the dialog would show other values than
    // the file holds, and the row would no longer test its one change alone.
    const NetworkSettings loaded = run.store.load();
    run.preferences = { loaded.textEncoding, loaded.multicastTtl, run.store.keepInTray(),
        run.store.notifyLines(), run.store.mentionWords() };
    // Lets the rows that click the keepInTray box reach it, since it is greyed without a tray.
    run.dialog.setTrayShown(true);
    const int result = runCommand(run, [&](PreferencesDialog &, const Controls &ui) {
        if (change == u"ttl"_s)
            retype(ui.multicastTtl, u"16"_s);
        else if (change == u"encoding"_s)
            retype(ui.textEncoding, u"KOI8-R"_s);
        else if (change == u"tray"_s)
            clickBox(ui.keepInTray);
        else if (change == u"session"_s)
            clickBox(ui.startWithSession);
        else if (change == u"mentions"_s)
            ui.notifyMentions->click();
        else if (change == u"all"_s)
            ui.notifyAll->click();
        else if (change == u"words"_s)
            retype(ui.mentionWords, u"lisa"_s);
        else if (change == u"log"_s)
            clickBox(ui.keepLog);
        QTest::mouseClick(ui.ok, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // A null after expects that there is still no file, which readAll reports as null too.
    QCOMPARE(readAll(run.path), after.isNull() ? std::nullopt : std::optional(after));
}

// A save that fails does not undo the OK: the command still returns Accepted, the new TTL stays in
// memory for this run of the program, and the user is told once, with the path, that it could not
// be written.
void PreferencesDialogTest::failedSaveIsReportedAndValuesStay()
{
    // The settings path names a directory: no write can succeed, whoever runs the test.
    Run run(Preferences {}, QString());
    SaveErrorCatcher catcher;
    const int result = runCommand(run, [](PreferencesDialog &, const Controls &ui) {
        retype(ui.multicastTtl, u"16"_s);
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes.first().title, u"Zindrel"_s);
    QCOMPARE(catcher.boxes.first().text, u"Unable to write to "_s + run.path + u"."_s);
    QCOMPARE(catcher.boxes.first().icon, QMessageBox::Critical);
    QCOMPARE(run.preferences.multicastTtl, std::string("16"));
    QVERIFY(QFileInfo(run.path).isDir());
    QVERIFY(run.dialog.isHidden());
}

// The list has to match the known names in content and in order, as the arrow keys step through
// it. The second half picks a name by keyboard alone and follows it into memory and file.
void PreferencesDialogTest::textEncodingOffersTheKnownNames()
{
    Run run;
    QStringList offered;
    for (int i = 0; i < run.ui.textEncodingCombo->count(); ++i)
        offered << run.ui.textEncodingCombo->itemText(i);
    QStringList known;
    for (const std::string &name : TextEncoding::knownNames())
        known << QString::fromStdString(name);
    QCOMPARE(offered, known);
    QCOMPARE(offered.value(0), u"UTF-8"_s);
    QVERIFY(offered.contains(u"windows-1250"_s));

    // Picked with the keyboard: the next name after UTF-8, then Enter presses OK.
    QVERIFY(writeAll(run.path, olderFile));
    const int result = runCommand(run, [](PreferencesDialog &, const Controls &ui) {
        QCOMPARE(ui.textEncoding->text(), u"UTF-8"_s);
        ui.textEncodingCombo->setFocus();
        // UTF-8 is the first entry and windows-1250 the second, so one press of Down must land
        // there. A change in the order of the known names breaks this step.
        pressKey(Qt::Key_Down);
        QCOMPARE(ui.textEncoding->text(), u"windows-1250"_s);
        QVERIFY(ui.textEncoding->toolTip().isEmpty());
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(run.preferences.textEncoding, std::string("windows-1250"));
    QCOMPARE(readAll(run.path), std::optional(olderFile + "text_encoding=windows-1250\r\n"));
    // Typed names are never added to the list.
    QCOMPARE(run.ui.textEncodingCombo->count(), known.size());
}

// An empty warning marks a value the dialog accepts without comment. The TTL rows sit on both
// sides of the limits: 1 and 255 pass, 0 and 256 are marked. The column taken differs from typed
// where the reader strips something, as with the blanks around 16 or the quotes around cp1250.
void PreferencesDialogTest::textEncodingAndTtlWarnings_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QByteArray>("taken"); // what the program goes on with, as the file reads

    const QString encoding = u"textEncodingEdit"_s;
    const QString ttl = u"multicastTtlEdit"_s;
    QTest::newRow("encoding: a legacy page")
        << encoding << "windows-1251" << QString() << "windows-1251"_ba;
    QTest::newRow("encoding: another letter case")
        << encoding << "koi8-r" << QString() << "koi8-r"_ba;
    QTest::newRow("encoding: an alias") << encoding << "latin1" << QString() << "latin1"_ba;
    QTest::newRow("encoding: quoted, as the file's reader takes it")
        << encoding << " \"cp1250\" " << QString() << "cp1250"_ba;
    QTest::newRow("encoding: multi-byte")
        << encoding << "Shift_JIS" << unknownEncodingWarning << "Shift_JIS"_ba;
    QTest::newRow("encoding: unknown")
        << encoding << "windows-9999" << unknownEncodingWarning << "windows-9999"_ba;
    // An empty value is kept as empty in memory and when the file is read again; it does not turn
    // into UTF-8 there. The same holds for the empty TTL below.
    QTest::newRow("encoding: nothing") << encoding << "" << unknownEncodingWarning << ""_ba;
    QTest::newRow("TTL: lowest") << ttl << "1" << QString() << "1"_ba;
    QTest::newRow("TTL: highest") << ttl << "255" << QString() << "255"_ba;
    QTest::newRow("TTL: blanks around") << ttl << " 16 " << QString() << "16"_ba;
    QTest::newRow("TTL: zero") << ttl << "0" << ttlWarning << "0"_ba;
    QTest::newRow("TTL: one past the highest") << ttl << "256" << ttlWarning << "256"_ba;
    QTest::newRow("TTL: negative") << ttl << "-1" << ttlWarning << "-1"_ba;
    QTest::newRow("TTL: letters") << ttl << "many" << ttlWarning << "many"_ba;
    QTest::newRow("TTL: nothing") << ttl << "" << ttlWarning << ""_ba;
}

// Marked, and still taken: saved as typed, used as the next start reads it.
void PreferencesDialogTest::textEncodingAndTtlWarnings()
{
    QFETCH(QString, editName);
    QFETCH(QString, typed);
    QFETCH(QString, warning);
    QFETCH(QByteArray, taken);

    const bool encoding = editName == u"textEncodingEdit"_s;
    Run run;
    QVERIFY(writeAll(run.path, olderFile));
    const int result = runCommand(run, [&](PreferencesDialog &dialog, const Controls &ui) {
        auto *edit = dialog.findChild<QLineEdit *>(editName);
        QVERIFY(edit);
        // Asked before typing, to show that the frame comes from the typed text.
        QVERIFY(!showsRedFrame(edit));
        retype(edit, typed);
        QCOMPARE(edit->text(), typed);
        QCOMPARE(edit->toolTip(), warning);
        QCOMPARE(showsRedFrame(edit), !warning.isEmpty());
        // Every text ends with the empty string, so in the rows without a warning it is the
        // tooltip and the frame that decide.
        QVERIFY(accessibleText(edit, QAccessible::Description).endsWith(warning));
        if (encoding) {
            // The focus rests on the combo, which says the warning too.
            QCOMPARE(ui.textEncodingCombo->toolTip(), warning);
            QVERIFY(
                accessibleText(ui.textEncodingCombo, QAccessible::Description).endsWith(warning));
        }
        pressKey(Qt::Key_Return);
    });

    QCOMPARE(result, int(QDialog::Accepted));
    // Neither a marked value nor its fallback is swapped in: with 256 typed, memory holds "256"
    // and not "4".
    const std::string &inMemory
        = encoding ? run.preferences.textEncoding : run.preferences.multicastTtl;
    QCOMPARE(inMemory, taken.toStdString());
    // A new store reads the file as the next start of the program would. For " 16 " it must come
    // to the same "16" as memory does.
    const NetworkSettings loaded = SettingsStore(run.path.toStdString()).load();
    QCOMPARE(encoding ? loaded.textEncoding : loaded.multicastTtl, taken.toStdString());
    // The file keeps the text as typed, with its blanks and quotes, although memory holds the
    // stripped value: " 16 " is written with both blanks.
    QCOMPARE(readAll(run.path),
        std::optional(olderFile + (encoding ? "text_encoding=" : "multicast_ttl=") + typed.toUtf8()
            + "\r\n"));
}

// Values that came from the file must outlive an OK even where they are not in the list or are out
// of range. Here cp1250 is an alias that the list does not offer but that draws no warning, and
// 300 is above the limit of 255 and is marked.
void PreferencesDialogTest::storedEncodingAndTtlShowAndSurviveOk()
{
    const QByteArray stored = olderFile + "text_encoding=cp1250\r\nmulticast_ttl=300\r\n";
    // Memory is filled by hand with what the file below says, so that OK finds nothing changed and
    // leaves the file alone.
    Run run(Preferences { "cp1250", "300", false });
    QVERIFY(writeAll(run.path, stored));
    runCommand(run, [](PreferencesDialog &, const Controls &ui) {
        QCOMPARE(ui.textEncoding->text(), u"cp1250"_s);
        QCOMPARE(ui.textEncodingCombo->currentText(), u"cp1250"_s);
        QVERIFY(ui.textEncoding->toolTip().isEmpty());
        QCOMPARE(ui.multicastTtl->text(), u"300"_s);
        QVERIFY(showsRedFrame(ui.multicastTtl));
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(run.preferences, (Preferences { "cp1250", "300", false }));
    QCOMPARE(readAll(run.path), std::optional(stored));

    // A listed name is where the arrow keys move on from.
    runCommand(run, [](PreferencesDialog &, const Controls &ui) {
        retype(ui.textEncoding, u"KOI8-R"_s);
        pressKey(Qt::Key_Return);
    });
    runCommand(run, [](PreferencesDialog &, const Controls &ui) {
        QCOMPARE(ui.textEncoding->text(), u"KOI8-R"_s);
        ui.textEncodingCombo->setFocus();
        pressKey(Qt::Key_Down);
        QCOMPARE(ui.textEncoding->text(), u"KOI8-U"_s);
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(run.preferences.textEncoding, std::string("KOI8-U"));

    // Shown afresh at the next showing, whatever was typed and closed away meanwhile.
    runCommand(run, [](PreferencesDialog &dialog, const Controls &ui) {
        // Typed and then dropped by closing, so the next showing must go back to the 300 in memory
        // and not keep the 8 left in the edit.
        retype(ui.multicastTtl, u"8"_s);
        QCOMPARE(ui.multicastTtl->text(), u"8"_s);
        dialog.close();
    });
    runCommand(run, [](PreferencesDialog &dialog, const Controls &ui) {
        QCOMPARE(ui.multicastTtl->text(), u"300"_s);
        dialog.close();
    });
}

void PreferencesDialogTest::keepInTrayNeedsATray_data()
{
    QTest::addColumn<bool>("trayShown");
    QTest::addColumn<QString>("says");

    QTest::newRow("the desktop shows a tray") << true << trayDescription;
    QTest::newRow("no tray") << false << noTrayReason;
}

// The dialog opens with the box ticked in both rows. With a tray the click takes the tick away and
// memory ends at false; without one the greyed box ignores the click, so OK keeps the true that
// was stored and the choice is there again when a tray is.
void PreferencesDialogTest::keepInTrayNeedsATray()
{
    QFETCH(bool, trayShown);
    QFETCH(QString, says);

    // Kept in the tray by the file: without a tray the choice stays as it is, greyed.
    Run run(Preferences { "UTF-8", "4", true });
    run.dialog.setTrayShown(trayShown);
    const int result = runCommand(run, [&](PreferencesDialog &, const Controls &ui) {
        QCOMPARE(ui.keepInTray->isEnabled(), trayShown);
        QVERIFY(ui.keepInTray->isChecked());
        QCOMPARE(ui.keepInTray->toolTip(), says);
        QCOMPARE(accessibleText(ui.keepInTray, QAccessible::Description), says);
        clickBox(ui.keepInTray);
        QCOMPARE(ui.keepInTray->isChecked(), !trayShown);
        pressKey(Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(run.preferences.keepInTray, !trayShown);
}

// The dialog only carries this choice between the caller and the user: the caller sets it before a
// showing and reads it afterwards. It is kept out of Preferences and out of the file, so changing
// it alone must not create one.
void PreferencesDialogTest::startWithSessionIsTheCallers()
{
    Run run;
    run.dialog.setStartWithSession(true);
    QVERIFY(run.dialog.startWithSession());
    runCommand(run, [](PreferencesDialog &, const Controls &ui) {
        QVERIFY(ui.startWithSession->isChecked());
        QCOMPARE(ui.startWithSession->toolTip(),
            u"Starts the program in the tray, or minimized, when you log in"_s);
        clickBox(ui.startWithSession);
        pressKey(Qt::Key_Return);
    });
    QVERIFY(!run.dialog.startWithSession());
    QVERIFY(!QFile::exists(run.path));

    // The caller tells the next showing what the desktop has now.
    run.dialog.setStartWithSession(true);
    runCommand(run, [](PreferencesDialog &dialog, const Controls &ui) {
        QVERIFY(ui.startWithSession->isChecked());
        dialog.close();
    });
    // Closing without OK leaves the value the caller had set.
    QVERIFY(run.dialog.startWithSession());
}

// The controls named here have rows whatever the dialog holds, so one that loses its name or
// its announcing fails rather than drops out; the other controls found have rows too.
void PreferencesDialogTest::deletingTheKeptLogAsksFirst_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Enter takes the default, No") << int(Qt::Key_Return) << false;
    QTest::newRow("Escape is No") << int(Qt::Key_Escape) << false;
    QTest::newRow("Alt+Y is Yes") << int(Qt::Key_Y) << true;
}

// Presses the button, answers the question with the key of the row and counts how often the dialog
// announces a confirmed deletion.
void PreferencesDialogTest::deletingTheKeptLogAsksFirst()
{
    QFETCH(int, key);
    QFETCH(bool, confirmed);
    Run run;
    QSignalSpy deletion(&run.dialog, &PreferencesDialog::keptLogDeletionConfirmed);
    // Stays empty if no question ever comes up, which then fails the comparison of its text.
    QString question;
    bool noIsDefault = false;
    runCommand(run, [&](PreferencesDialog &dialog, const Controls &ui) {
        // The question has to be answered while it is open, so the timer is started before the
        // click that opens it. The dialog owns the timer. The pointer is captured by value because
        // it is local to this callback, unlike the variables taken by reference, which belong to
        // the test function.
        auto *answer = new QTimer(&dialog);
        answer->setInterval(10);
        connect(answer, &QTimer::timeout, &dialog, [&, answer] {
            auto *box = dialog.findChild<QMessageBox *>();
            if (!box || !box->isVisible())
                return;
            // Stopped before the key is sent, so that no later tick answers a second time.
            answer->stop();
            question = box->text();
            noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            // Yes is reached by its mnemonic and needs Alt; Enter and Escape are sent plain.
            QTest::keyClick(box, Qt::Key(key), key == Qt::Key_Y ? Qt::AltModifier : Qt::NoModifier);
        });
        answer->start();
        ui.deleteKeptLog->click();
        // The dialog is dismissed without OK in every row, so a confirmed deletion has to count
        // although the preferences themselves are dropped.
        dialog.reject();
    });
    QCOMPARE(question, u"Delete the lines kept between starts? They cannot be brought back."_s);
    QVERIFY(noIsDefault);
    QCOMPARE(deletion.size(), confirmed ? 1 : 0);
}

// This dialog serves only to collect the rows. The test builds another one for each row, as this
// one is gone when the function returns.
void PreferencesDialogTest::everyControlIsAnnounced_data()
{
    PreferencesDialog dialog;
    addAnnouncedControlRows(dialog, announcedFloor);
}

void PreferencesDialogTest::everyControlIsAnnounced()
{
    QFETCH(QString, name);
    PreferencesDialog dialog;
    verifyAnnounced(dialog, name);
}

// Finds texts that bypass translation. A translator that puts a mark in front of whatever it
// translates is installed, the dialog is brought to show as many of its messages as it can, and
// each text gathered has to begin with the mark.
void PreferencesDialogTest::everyShownTextIsTranslatable()
{
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Runs on every way out, including a failed check that returns early, so the marks do not leak
    // into the tests that follow. It is declared after the translator and is therefore destroyed
    // while the translator still exists.
    auto uninstall
        = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });

    // Built after the translator is installed, because texts set in the dialog's constructor are
    // translated at that moment. The empty file name makes the save fail, which brings up the
    // error box whose title is checked as well.
    Run run(Preferences {}, QString());
    SaveErrorCatcher catcher;
    QStringList texts;
    run.dialog.setTrayShown(true);
    runCommand(run, [&](PreferencesDialog &dialog, const Controls &ui) {
        // An unknown encoding and a TTL out of range bring out both warnings, which would
        // otherwise be empty and go unchecked.
        retype(ui.textEncoding, u"klingon"_s);
        retype(ui.multicastTtl, u"0"_s);
        texts << dialog.windowTitle() << dialog.accessibleName() << dialog.accessibleDescription()
              << ui.textEncoding->toolTip() << ui.multicastTtl->toolTip();
        for (QWidget *widget : dialog.findChildren<QWidget *>()) {
            // Widgets without a name, or with one that starts with "qt_", are the inner parts of
            // Qt's own controls, whose texts are not the program's to translate.
            if (widget->objectName().isEmpty() || widget->objectName().startsWith(u"qt_"_s))
                continue;
            if (auto *label = qobject_cast<QLabel *>(widget))
                texts << label->text();
            if (auto *box = qobject_cast<QCheckBox *>(widget))
                texts << box->text();
            if (auto *group = qobject_cast<QGroupBox *>(widget))
                texts << group->title();
            texts << widget->toolTip() << widget->accessibleName()
                  << widget->accessibleDescription();
        }
        ui.ok->click();
    });
    // The box's tooltip with a tray was gathered in the loop above; this switches to the other
    // one, which gives the reason it is greyed.
    run.dialog.setTrayShown(false);
    texts << run.ui.keepInTray->toolTip();
    QCOMPARE(catcher.boxes.size(), 1);
    texts << catcher.boxes.first().title;

    // Many widgets have no tooltip or description. Those empty strings carry no mark and have to
    // be dropped before the check.
    texts.removeAll(QString());
    for (const QString &text : texts)
        QVERIFY2(text.startsWith(MarkingTranslator::mark), qPrintable(text));
}

// Supplies a main function that creates the application object the widgets need and then runs the
// test class. The class with Q_OBJECT is defined in a .cpp file, so its moc output is included at
// the end, where the full definition is known.
QTEST_MAIN(PreferencesDialogTest)
#include "PreferencesDialogTest.moc"
