/*
 * These tests drive a chat log widget through its public calls, synthesized key, mouse and wheel
 * events, and the accessible text interface, then compare its text, caret, selection, signals,
 * clipboard and painted pixels. A typical test opens its own log, appends a batch of lines with
 * optional origins, acts on it and reads the result back. Points for the mouse are derived from
 * the caret's rectangles rather than written as font widths, so columns in the tables are offsets
 * in UTF-16 units. A slot whose name ends in _data fills the table that Qt Test feeds, row by row,
 * to the slot of the same name without it. The tests share the clock member and the process-wide
 * clipboard, so a test that depends on either sets it first or puts it back.
 */
#include "log/LogView.h"
#include "log/MentionRule.h"

#include "FixedClock.h"
#include "LogPictures.h"
#include "WidgetChecks.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusFrame>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <arpa/inet.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The data tables carry these two types as columns, in arrowsMoveTheCaret_data and
// theTextComesInItems_data, which takes types that Qt's meta-type system knows. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(LogPosition)
Q_DECLARE_METATYPE(QAccessible::TextBoundaryType)

namespace {

// Null when no accessible object answers for the log or when it has no text interface, so each
// caller checks the result before using it. The interface belongs to Qt's accessibility layer and
// must not be deleted by a test.
QAccessibleTextInterface *textInterfaceOf(LogView &log)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&log);
    return accessible ? accessible->textInterface() : nullptr;
}

LineOrigin originOf(const char *address, std::uint16_t port, int hour, int minute, int second)
{
    // inet_addr gives the address in network byte order, while the port is passed as the plain
    // number. The time is seconds since midnight: 14:02:11 becomes 14 * 3600 + 2 * 60 + 11 =
    // 50531. The text start and the delivery keep their defaults here; tests that need others set
    // them on the returned value.
    return { PeerAddress::v4(::inet_addr(address), port),
        std::uint32_t(hour * 3600 + minute * 60 + second) };
}

// The middle of a character of a line, in the viewport's coordinates.
QPoint pointAt(const LogView &log, int line, int column)
{
    // A caret stands between characters, so character n lies between caret places n and n + 1. The
    // middle is meaningful while both places are on one visual line; at a wrap the second
    // rectangle would be back at the left edge. The column must therefore name a real character,
    // not the line's end.
    const QRect before = log.caretRect({ line, column });
    const QRect after = log.caretRect({ line, column + 1 });
    return QPoint((before.x() + after.x()) / 2, before.center().y());
}

// Looks the action up by its object name, not its visible text, so the wording can change without
// touching most tests. Null means that the menu does not have the action at all, which the tests
// keep apart from an action that is there but disabled.
QAction *menuAction(const QMenu &menu, const char *name)
{
    return menu.findChild<QAction *>(QLatin1String(name));
}

// The line menu that the log shows now.
QMenu *shownLineMenu(const LogView &log)
{
    // A menu that has closed can stay a child of the log until the event loop deletes it, so the
    // name alone could find an old one. Visibility picks the one that is open.
    for (QMenu *menu : log.findChildren<QMenu *>(QStringLiteral("lineMenu"))) {
        if (menu->isVisible())
            return menu;
    }
    return nullptr;
}

LineBatch batchOf(const QStringList &lines)
{
    // The strings go in as UTF-8 bytes, the form in which the log takes its lines. The origins
    // stay empty, so these lines have no known sender.
    LineBatch batch;
    for (const QString &line : lines)
        batch.lines.push_back(line.toStdString());
    return batch;
}

// Lines "line <n>" for a running number from first on.
LineBatch numberedLines(int first, int count)
{
    LineBatch batch;
    batch.lines.reserve(std::size_t(count));
    for (int i = first; i < first + count; ++i)
        batch.lines.push_back("<host> line " + std::to_string(i));
    return batch;
}

} // namespace

// Qt Test runs the private slots as tests; the plain private members above them are helpers and
// are not run. Each test makes its own view, so the order of the tests matters only for what the
// clock member and the clipboard carry over.
class LogViewTest : public QObject
{
    Q_OBJECT

private:
    // Gives null when the window does not come up in time, since QVERIFY cannot return from a
    // function that has a result; each caller therefore verifies the pointer first. The view gets
    // its clock from the member, which outlives the view held by the test. The default size leaves
    // the short test lines unwrapped, which pointAt relies on.
    std::unique_ptr<LogView> openLog(int maxLines, QSize size = QSize(600, 300))
    {
        auto log = std::make_unique<LogView>(maxLines, clock_.source());
        log->resize(size);
        log->show();
        // Geometry, focus and painting are asked for right after this, so the window has to be on
        // the screen before the log is handed out.
        if (!QTest::qWaitForWindowExposed(log.get()))
            return nullptr;
        return log;
    }

    // Activation and focus arrive through the window system, not with the call, so the helper runs
    // the event loop until the log has the focus. False means that it did not come in time, and
    // the caller fails there rather than at a later key.
    static bool focus(LogView &log)
    {
        log.activateWindow();
        log.setFocus();
        return QTest::qWaitFor([&] { return log.hasFocus(); });
    }

    // Shared by all tests of the class. A test that changes its format has to put the default
    // back, because later tooltips are compared with times such as 14:02:11.
    FixedClock clock_;

private slots:
    // The arrows move a caret through the log, and Enter opens the link at it.
    void enterOpensTheLinkAtTheCaret_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QUrl>("opened");
        // In the test's line the link takes columns 10 to 28, the comma is at 29 and the blank at
        // 30. The columns below are caret places, so 10 is just before the link's first character.
        const QUrl link(QStringLiteral("https://a.lan/x?y=1"));
        QTest::newRow("Enter at the link's start")
            << 10 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << link;
        QTest::newRow("Enter inside the link")
            << 20 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << link;
        // Caret place 29 is between the link's last character and the comma, and Enter still opens
        // the link there. A click on character 29 hits the comma and opens nothing, as
        // linksOpenWithAClick_data has it.
        QTest::newRow("Enter right after the link")
            << 29 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << link;
        QTest::newRow("Ctrl+Enter")
            << 12 << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << link;
        QTest::newRow("keypad Enter")
            << 12 << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << link;
        QTest::newRow("Enter on plain text")
            << 2 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << QUrl();
        // Place 31 is past both the comma and the blank, so no link touches the caret. An empty
        // URL in this table means that no signal may come.
        QTest::newRow("Enter past the comma after the link")
            << 31 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << QUrl();
        QTest::newRow("Alt+Enter opens nothing")
            << 12 << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::AltModifier) << QUrl();
    }

    void enterOpensTheLinkAtTheCaret()
    {
        QFETCH(int, column);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QUrl, opened);
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines({ { "<ann> see https://a.lan/x?y=1, then bye", "<bob> after" }, {} });
        QSignalSpy clicked(log.get(), &LogView::linkClicked);
        QVERIFY(focus(*log));
        // The caret is walked from the log's start with real key presses instead of setCaret, so
        // the row also covers the way a user gets there. Each press is one column, as the line has
        // no characters outside the BMP.
        QTest::keyClick(log.get(), Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < column; ++i)
            QTest::keyClick(log.get(), Qt::Key_Right);
        QCOMPARE(log->caret(), (LogPosition { 0, column }));

        QTest::keyClick(log.get(), Qt::Key(key), modifiers);
        if (opened.isEmpty()) {
            QCOMPARE(clicked.count(), 0);
        } else {
            QCOMPARE(clicked.count(), 1);
            QCOMPARE(clicked.front().front().toUrl(), opened);
        }
        // Enter must act as a command and not as text: a line break inserted into the log would
        // make this three.
        QCOMPARE(log->lineCount(), 2);
    }

    // Where the keys move the caret: by character and word through the line ends, by visual
    // line keeping the column, to a line's ends and the log's.
    void arrowsMoveTheCaret_data()
    {
        QTest::addColumn<LogPosition>("from");
        QTest::addColumn<QList<int>>("keys"); // key codes, Ctrl added where above 0xFFFFFF
        QTest::addColumn<LogPosition>("to");
        // The modifier is packed into the same integer as the key code, so that one list column
        // can hold a whole sequence. The test takes them apart again with the modifier mask.
        const int ctrl = int(Qt::ControlModifier);
        // The end of a line is a place of its own. From column 8 of the nine characters in "<ann>
        // one" the first press reaches 9, and the second steps over the separator to the start of
        // the next line.
        QTest::newRow("right over the line's end")
            << LogPosition { 0, 8 } << QList<int> { Qt::Key_Right, Qt::Key_Right }
            << LogPosition { 1, 0 };
        QTest::newRow("left over the line's start")
            << LogPosition { 1, 0 } << QList<int> { Qt::Key_Left } << LogPosition { 0, 9 };
        QTest::newRow("left at the log's start stays")
            << LogPosition { 0, 0 } << QList<int> { Qt::Key_Left } << LogPosition { 0, 0 };
        QTest::newRow("down keeps the column")
            << LogPosition { 0, 3 } << QList<int> { Qt::Key_Down } << LogPosition { 1, 3 };
        QTest::newRow("down onto a shorter line and on keeps the column") << LogPosition { 1,
            12 } << QList<int> { Qt::Key_Down, Qt::Key_Down } << LogPosition { 3, 12 };
        // With no visual line left in the direction of the move, the caret goes to the end of the
        // text, here column 16 of "<dee> the fourth", instead of staying where it was. The row
        // after this one is the mirror case at the top.
        QTest::newRow("down from the last line goes to its end")
            << LogPosition { 3, 1 } << QList<int> { Qt::Key_Down } << LogPosition { 3, 16 };
        QTest::newRow("up from the first line goes to its start")
            << LogPosition { 0, 4 } << QList<int> { Qt::Key_Up } << LogPosition { 0, 0 };
        QTest::newRow("end") << LogPosition { 1, 4 } << QList<int> { Qt::Key_End }
                             << LogPosition { 1, 17 };
        QTest::newRow("home") << LogPosition { 1, 4 } << QList<int> { Qt::Key_Home }
                              << LogPosition { 1, 0 };
        QTest::newRow("Ctrl+End") << LogPosition { 0, 1 } << QList<int> { ctrl | Qt::Key_End }
                                  << LogPosition { 3, 16 };
        QTest::newRow("Ctrl+Home")
            << LogPosition { 2, 1 } << QList<int> { ctrl | Qt::Key_Home } << LogPosition { 0, 0 };
        // In "<bob> second line" the words start at 6 and 13. Ctrl+Right passes the rest of the
        // word and the blank, so it stops at a word's start and not at the blank at 12.
        QTest::newRow("Ctrl+Right to the next word")
            << LogPosition { 1, 6 } << QList<int> { ctrl | Qt::Key_Right } << LogPosition { 1, 13 };
        QTest::newRow("Ctrl+Left to the word's start")
            << LogPosition { 1, 15 } << QList<int> { ctrl | Qt::Key_Left } << LogPosition { 1, 13 };
        // The emoji takes two UTF-16 units, columns 4 and 5. The first press goes from 4 to 6 and
        // the second over the "x" to 7; a caret that counted units would stop at 5, inside the
        // surrogate pair, and end at 6.
        QTest::newRow("a character beyond the BMP is one step") << LogPosition { 2,
            4 } << QList<int> { Qt::Key_Right, Qt::Key_Right } << LogPosition { 2, 7 };
    }

    void arrowsMoveTheCaret()
    {
        QFETCH(LogPosition, from);
        QFETCH(QList<int>, keys);
        QFETCH(LogPosition, to);
        auto log = openLog(10);
        QVERIFY(log);
        // The line lengths, 9, 17, 7 and 16 UTF-16 units, are the end columns that the table
        // expects. A change to one of these texts needs the rows changed with it.
        log->appendLines(batchOf({ QStringLiteral("<ann> one"), QStringLiteral("<bob> second line"),
            QStringLiteral("<c> \U0001F600x"), QStringLiteral("<dee> the fourth") }));
        QVERIFY(focus(*log));
        log->setCaret(from);
        for (int key : keys) {
            // Qt keeps the modifier bits apart from those of the key codes. Ctrl+End, 0x05000011,
            // splits into the modifier 0x04000000 and the key 0x01000011; the key's own high bit
            // is outside the mask and stays with the key.
            const Qt::KeyboardModifiers modifiers(key & int(Qt::KeyboardModifierMask));
            QTest::keyClick(log.get(), Qt::Key(key & ~int(Qt::KeyboardModifierMask)), modifiers);
        }
        QCOMPARE(log->caret(), to);
        QVERIFY(!log->hasSelection());
    }

    // The menu for a line: its text, its sender's address and its link, each where there is one.
    void lineMenuActsOnItsLine_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("originKnown");
        QTest::addColumn<QUrl>("opened");
        // In the line with two links, the first covers columns 6 to 19 and the second 24 to 38.
        // Column 27 is inside the second, so that one is offered; from column 2, on the name, the
        // menu falls back to the line's first link.
        QTest::newRow("on the second link, sender known")
            << 27 << true << QUrl(QStringLiteral("https://b.lan/2"));
        QTest::newRow("on plain text: the first link")
            << 2 << true << QUrl(QStringLiteral("http://a.lan/1"));
        QTest::newRow("sender not known") << 8 << false << QUrl(QStringLiteral("http://a.lan/1"));
        QTest::newRow("no link") << 3 << true << QUrl();
    }

    void lineMenuActsOnItsLine()
    {
        QFETCH(int, column);
        QFETCH(bool, originKnown);
        QFETCH(QUrl, opened);
        auto log = openLog(10);
        QVERIFY(log);
        const std::string line = opened.isEmpty() ? "<ann> nothing to open"
                                                  : "<ann> http://a.lan/1 or https://b.lan/2";
        const LineOrigin known = originOf("10.0.0.7", 6540, 14, 2, 11);
        // The neighbours have an address each, and the line above a link of its own, so a menu
        // that took its text, sender or link from the wrong line would show it. A default-made
        // origin in the middle stands for a sender that is not known, without shifting the origins
        // of the others.
        log->appendLines({ { "<zed> before http://z.lan/", line, "<zed> after" },
            { originOf("10.0.0.1", 1, 0, 0, 1), originKnown ? known : LineOrigin {},
                originOf("10.0.0.3", 3, 0, 0, 3) } });
        QSignalSpy clicked(log.get(), &LogView::linkClicked);
        // The caller owns the menu it gets. Declared after the log, the pointer lets go of the
        // menu before the log goes, which keeps the order right when the menu is the log's child.
        std::unique_ptr<QMenu> menu(log->createLineMenu(LogPosition { 1, column }));
        QAction *copyLine = menuAction(*menu, "copyLineAction");
        QAction *copySender = menuAction(*menu, "copySenderAction");
        QAction *openLink = menuAction(*menu, "openLinkAction");
        QVERIFY(copyLine && copySender && openLink);

        QVERIFY(copyLine->isEnabled());
        copyLine->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(line));

        // An action that does not apply stays in the menu but is disabled, so the menu keeps its
        // shape. That is why the pointers are checked once for all rows and the enabled state per
        // row.
        QCOMPARE(copySender->isEnabled(), originKnown);
        if (originKnown) {
            copySender->trigger();
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10.0.0.7:6540"));
        }

        QCOMPARE(openLink->isEnabled(), !opened.isEmpty());
        if (!opened.isEmpty()) {
            openLink->trigger();
            QCOMPARE(clicked.count(), 1);
            QCOMPARE(clicked.front().front().toUrl(), opened);
        }
    }

    // Writing to a line's sender alone: offered for a line whose sender is known and whose text
    // carries a name, as the log shows it; for a line sent to one copy, that copy by its address.
    void lineMenuWritesToTheSenderAlone_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("originKnown");
        QTest::addColumn<int>("textStart");
        QTest::addColumn<int>("delivery");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name"); // empty: not enabled
        // The delivery passes through the table as a plain number and is cast back in the test.
        const int shared = int(LineDelivery::Shared);
        QTest::newRow("a name, sender known")
            << "<ann> hi" << true << 0 << shared << "&Write to ann only"
            << "ann";
        QTest::newRow("a private line received")
            << "<ann> hi" << true << 0 << int(LineDelivery::ToThisHost) << "&Write to ann only"
            << "ann";
        QTest::newRow("sender not known")
            << "<ann> hi" << false << 0 << shared << "&Write to the sender only"
            << "";
        QTest::newRow("no name") << "hello" << true << 0 << shared << "&Write to the sender only"
                                 << "";
        QTest::newRow("an empty name")
            << "<> hello" << true << 0 << shared << "&Write to the sender only"
            << "";
        // "[14:02:11] " is 11 characters long, and the origin's text start of 11 tells where the
        // line's own text begins. The name is looked for at that place.
        QTest::newRow("a name after the time in front")
            << "[14:02:11] <ann> hi" << true << 11 << shared << "&Write to ann only"
            << "ann";
        // The same line with a text start of 0: the text now begins with the bracket of the time,
        // so "<ann>" further on does not count as the sender's name. Otherwise anything in angle
        // brackets inside a message could pass for one.
        QTest::newRow("a name further on is none")
            << "[14:02:11] <ann> hi" << true << 0 << shared << "&Write to the sender only"
            << "";
        // A single ampersand in an action's text marks its shortcut letter, so the one in the name
        // is doubled for display. The signal must still give the name as it is, "R&D".
        QTest::newRow("a name with an ampersand")
            << "<R&D> hi" << true << 0 << shared << "&Write to R&&D only"
            << "R&D";
        // The line goes in as UTF-8 bytes, and the name has to come back as the decoded text that
        // the log shows, not as the raw bytes.
        QTest::newRow("a name as the log shows it")
            << QStringLiteral("<caf\u00e9> hi") << true << 0 << shared
            << QStringLiteral("&Write to caf\u00e9 only") << QStringLiteral("caf\u00e9");
        // For such a line the origin holds the address it went to, while the name in its text is
        // that of the one who wrote it. Offering "me" would be the wrong person, so the menu uses
        // the address, here without the port.
        QTest::newRow("a line sent to one copy: its address")
            << "<me> psst" << true << 0 << int(LineDelivery::SentToOne) << "&Write to 10.0.0.7 only"
            << "10.0.0.7";
    }

    void lineMenuWritesToTheSenderAlone()
    {
        QFETCH(QString, line);
        QFETCH(bool, originKnown);
        QFETCH(int, textStart);
        QFETCH(int, delivery);
        QFETCH(QString, text);
        QFETCH(QString, name);
        auto log = openLog(10);
        QVERIFY(log);
        LineOrigin origin = originKnown ? originOf("10.0.0.7", 6540, 14, 2, 11) : LineOrigin {};
        // The text start and the delivery are set on the origin even when the sender is not known,
        // so those rows differ from the others in the missing address alone.
        origin.textStart = std::uint16_t(textStart);
        origin.delivery = LineDelivery(delivery);
        log->appendLines({ { line.toStdString() }, { origin } });
        QSignalSpy toOne(log.get(), &LogView::writeToOneRequested);
        std::unique_ptr<QMenu> menu(log->createLineMenu(LogPosition { 0, 1 }));
        QAction *writeToOne = menuAction(*menu, "writeToOneAction");
        QVERIFY(writeToOne);
        QCOMPARE(writeToOne->text(), text);
        QCOMPARE(writeToOne->isEnabled(), !name.isEmpty());
        if (name.isEmpty())
            return;
        writeToOne->trigger();
        QCOMPARE(toOne.count(), 1);
        QCOMPARE(toOne.front().at(0).toString(), name);
        QCOMPARE(toOne.front().at(1).value<PeerAddress>().text(), "10.0.0.7:6540");
    }

    // Write to everyone shows only while the lines go to one person alone.
    void lineMenuWritesToEveryoneWhileWritingToOne()
    {
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines({ { "<ann> hi" }, { originOf("10.0.0.7", 6540, 14, 2, 11) } });
        std::unique_ptr<QMenu> menu(log->createLineMenu(LogPosition { 0, 1 }));
        // Outside the private mode the action is missing, not disabled, so the check is for a null
        // pointer. Only setWritingToOne changes between this menu and the next ones.
        QVERIFY(!menuAction(*menu, "writeToEveryoneAction"));

        log->setWritingToOne(true);
        QSignalSpy everyone(log.get(), &LogView::writeToEveryoneRequested);
        // The second place is empty, as for a menu opened where no line is. The way back to
        // everyone does not depend on a line, so it has to be on offer there too.
        for (const std::optional<LogPosition> &place :
            { std::optional<LogPosition>(LogPosition { 0, 1 }), std::optional<LogPosition>() }) {
            menu.reset(log->createLineMenu(place));
            QAction *writeToEveryone = menuAction(*menu, "writeToEveryoneAction");
            QVERIFY(writeToEveryone);
            QCOMPARE(writeToEveryone->text(), QStringLiteral("Write to &everyone"));
            QVERIFY(writeToEveryone->isEnabled());
            writeToEveryone->trigger();
        }
        // One trigger from each of the two menus. A count of one would mean that the menu without
        // a line does not pass the command on.
        QCOMPARE(everyone.count(), 2);

        log->setWritingToOne(false);
        menu.reset(log->createLineMenu(LogPosition { 0, 1 }));
        QVERIFY(!menuAction(*menu, "writeToEveryoneAction"));
    }

    // Copy and Select All, as the standard menu has them; on an empty log nothing is on offer.
    void lineMenuKeepsCopyAndSelectAll()
    {
        auto log = openLog(10);
        QVERIFY(log);
        // No place is given and the log has no lines, so there is nothing to copy, open or select.
        // The loop checks first that each action exists, so a missing action fails with its name
        // instead of reading through a null pointer.
        std::unique_ptr<QMenu> empty(log->createLineMenu(std::nullopt));
        for (const char *name : { "copyLineAction", "copySenderAction", "openLinkAction",
                 "copyAction", "selectAllAction" }) {
            QVERIFY2(menuAction(*empty, name), name);
            QVERIFY2(!menuAction(*empty, name)->isEnabled(), name);
        }

        log->appendLines({ { "<ann> one", "<bob> two" }, {} });
        std::unique_ptr<QMenu> menu(log->createLineMenu(LogPosition { 0, 1 }));
        QVERIFY(!menuAction(*menu, "copyAction")->isEnabled());
        menuAction(*menu, "selectAllAction")->trigger();
        QCOMPARE(log->selectedText(), QStringLiteral("<ann> one\n<bob> two"));
        // Made anew, so that the check is about how Copy starts out when a selection is already
        // there. The menu before it was made without one and had Copy disabled.
        menu.reset(log->createLineMenu(LogPosition { 0, 1 }));
        QVERIFY(menuAction(*menu, "copyAction")->isEnabled());
        menuAction(*menu, "copyAction")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("<ann> one\n<bob> two"));
    }

    // Opened from the keyboard, the menu stands at the caret and is for the caret's line.
    void lineMenuOpensAtTheCaret_data()
    {
        QTest::addColumn<bool>("shiftF10");
        // The platform turns the Menu key into a context menu event for the focus widget.
        QTest::newRow("Menu key") << false;
        QTest::newRow("Shift+F10") << true;
    }

    void lineMenuOpensAtTheCaret()
    {
        QFETCH(bool, shiftF10);
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines({ { "<ann> one", "<bob> two", "<cy> three" }, {} });
        const LogPosition caret { 1, 3 };
        log->setCaret(caret);
        QVERIFY(focus(*log));

        if (shiftF10) {
            QTest::keyClick(log.get(), Qt::Key_F10, Qt::ShiftModifier);
        } else {
            pressMenuKey(log.get());
        }
        // Menus that the log opens itself belong to the log, so the test keeps a guarded pointer,
        // which turns null when the menu is deleted. It does not delete the menu itself.
        QPointer<QMenu> menu = shownLineMenu(*log);
        QVERIFY(menu);
        // The caret's rectangle is in viewport coordinates and a menu's position in screen
        // coordinates, hence the mapping. The menu hangs from the bottom left corner of the caret,
        // so the caret's line stays readable.
        QCOMPARE(menu->pos(), log->viewport()->mapToGlobal(log->caretRect(caret).bottomLeft()));
        menuAction(*menu, "copyLineAction")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("<bob> two"));
        QCOMPARE(log->caret(), caret);
        menu->close();
        // Closing only hides the menu; the deletion comes later through the event loop, which this
        // macro runs while it waits. A menu that was kept would pile up with each opening.
        QTRY_VERIFY(!menu);
    }

    // Opened with the mouse, the menu is for the line under the pointer, wherever the caret is.
    void lineMenuOpensForThePointer()
    {
        auto log = openLog(10);
        QVERIFY(log);
        // The link is on the third line and the caret goes to the second, so both the copied text
        // and the opened link tell which line the menu was made for.
        log->appendLines({ { "<ann> one", "<bob> two", "<cy> three http://c.lan/" }, {} });
        const LogPosition caret { 1, 3 };
        log->setCaret(caret);
        QSignalSpy clicked(log.get(), &LogView::linkClicked);

        const QPoint pointer = pointAt(*log, 2, 4);
        // A context menu event carries the pointer's place twice, relative to the receiver and on
        // the screen, and the two have to agree. It is sent straight to the viewport, so the menu
        // is already open when the next line looks for it.
        QContextMenuEvent fromMouse(
            QContextMenuEvent::Mouse, pointer, log->viewport()->mapToGlobal(pointer));
        QApplication::sendEvent(log->viewport(), &fromMouse);
        QPointer<QMenu> menu = shownLineMenu(*log);
        QVERIFY(menu);
        menuAction(*menu, "copyLineAction")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("<cy> three http://c.lan/"));
        menuAction(*menu, "openLinkAction")->trigger();
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.front().front().toUrl(), QUrl(QStringLiteral("http://c.lan/")));
        // Asking for a menu with the mouse must not move the caret, or a keyboard user would lose
        // the place in the log.
        QCOMPARE(log->caret(), caret);
        menu->close();
        QTRY_VERIFY(!menu);
    }

    // A menu that the mouse opened tells when it has closed, once its command has run; one that
    // the keyboard opened does not.
    void mouseMenuTellsWhenItCloses_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("chosen"); // the action's name; none for Escape
        QTest::addColumn<bool>("told");
        QTest::addColumn<bool>("selectedWhenTold");
        QTest::newRow("right button, Escape")
            << QStringLiteral("right button") << QString() << true << false;
        // Select All is the command whose effect can be seen from outside. A signal that came
        // before the command had run would find no selection, so this row fixes the order: command
        // first, then the signal.
        QTest::newRow("right button, Select All")
            << QStringLiteral("right button") << QStringLiteral("selectAllAction") << true << true;
        QTest::newRow("right button, Copy line")
            << QStringLiteral("right button") << QStringLiteral("copyLineAction") << true << false;
        QTest::newRow("Shift+F10, Escape")
            << QStringLiteral("Shift+F10") << QString() << false << false;
        QTest::newRow("Menu key, Escape")
            << QStringLiteral("Menu key") << QString() << false << false;
    }

    void mouseMenuTellsWhenItCloses()
    {
        QFETCH(QString, opener);
        QFETCH(QString, chosen);
        QFETCH(bool, told);
        QFETCH(bool, selectedWhenTold);
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines({ { "<ann> one", "<bob> two" }, {} });
        QVERIFY(focus(*log));
        QList<bool> selectedThen;
        // Each signal adds one entry with the state of the selection at that moment, so the list
        // records how often it came as well as what was true when it did.
        connect(log.get(), &LogView::mouseMenuClosed, this,
            [&] { selectedThen << log->hasSelection(); });

        if (opener == QLatin1String("right button")) {
            rightClick(log->viewport(), pointAt(*log, 1, 2));
        } else if (opener == QLatin1String("Shift+F10")) {
            QTest::keyClick(log.get(), Qt::Key_F10, Qt::ShiftModifier);
        } else {
            pressMenuKey(log.get());
        }
        QPointer<QMenu> menu = shownLineMenu(*log);
        QVERIFY(menu);
        // A popup takes the keyboard while it is open. The keys below are sent to this menu, so it
        // has to be the popup that would get them.
        QCOMPARE(QApplication::activePopupWidget(), menu.data());
        if (chosen.isEmpty()) {
            QTest::keyClick(menu, Qt::Key_Escape);
        } else {
            QAction *action = menuAction(*menu, chosen.toLatin1().constData());
            QVERIFY(action);
            // Return triggers the active action of a menu, so the action is made active first.
            // This goes through the menu's own closing, which a plain trigger would skip.
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        }
        QVERIFY(!menu->isVisible());
        // The menu is hidden by now, yet nothing has been told: the signal waits for the event
        // loop. Receivers therefore run after the menu has finished with its key or click, not in
        // the middle of it.
        QVERIFY(selectedThen.isEmpty());
        // The menu goes once closed; what it had to tell was on its way before.
        QTRY_VERIFY(!menu);
        // A list with one entry means told exactly once, an empty list not at all. Comparing whole
        // lists also catches a signal that comes twice.
        QCOMPARE(selectedThen, told ? QList<bool> { selectedWhenTold } : QList<bool>());
    }

    // Origins are kept beside the lines and have to be dropped from the top in step with them.
    // Each part of the test pushes lines out in another way and then asks for the origin by place,
    // so a shift by one would show a neighbour's address.
    void eachLineTellsWhereItCameFrom()
    {
        auto log = openLog(3);
        QVERIFY(log);
        log->appendLines({ { "<ann> one", "<bob> two" },
            { originOf("10.0.0.7", 6540, 14, 2, 11), originOf("10.0.0.9", 40000, 9, 0, 5) } });
        QCOMPARE(log->originTextAt(pointAt(*log, 0, 2)),
            QStringLiteral("from 10.0.0.7:6540 at 14:02:11"));
        QCOMPARE(log->originTextAt(pointAt(*log, 1, 2)),
            QStringLiteral("from 10.0.0.9:40000 at 09:00:05"));
        // Right of a line's end still tells; below the last line nothing does.
        QCOMPARE(log->originTextAt(QPoint(590, pointAt(*log, 1, 0).y())),
            QStringLiteral("from 10.0.0.9:40000 at 09:00:05"));
        // Two lines fill only the top of a view 300 pixels high, so a point near the bottom is on
        // no line. The answer is an empty text, not the origin of the last line.
        QCOMPARE(log->originTextAt(QPoint(5, 290)), QString());

        // Lines that leave the top take their origins along; a line whose origin is not known
        // has no tooltip.
        log->appendLines(
            { { "<cy> three", "<dee> four" }, { originOf("192.168.1.20", 6540, 23, 59, 59) } });
        // Two lines held and two added make four, one above the cap of three, so "<ann> one"
        // leaves and "<bob> two" moves to index 0. The batch brought two lines but one origin; the
        // missing one makes the last line unknown instead of failing.
        QCOMPARE(log->lines(), (QStringList { "<bob> two", "<cy> three", "<dee> four" }));
        QCOMPARE(log->originTextAt(pointAt(*log, 0, 2)),
            QStringLiteral("from 10.0.0.9:40000 at 09:00:05"));
        QCOMPARE(log->originTextAt(pointAt(*log, 1, 2)),
            QStringLiteral("from 192.168.1.20:6540 at 23:59:59"));
        QCOMPARE(log->originTextAt(pointAt(*log, 2, 2)), QString());

        // More lines than the log holds, in one batch.
        log->appendLines({ { "a", "b", "c", "d" },
            { originOf("10.0.0.1", 1, 0, 0, 1), originOf("10.0.0.2", 2, 0, 0, 2),
                originOf("10.0.0.3", 3, 0, 0, 3), originOf("10.0.0.4", 4, 0, 0, 4) } });
        QCOMPARE(log->lines(), (QStringList { "b", "c", "d" }));
        QCOMPARE(
            log->originTextAt(pointAt(*log, 2, 0)), QStringLiteral("from 10.0.0.4:4 at 00:00:04"));

        // The tooltip is what the viewport shows on the desktop's request.
        QHelpEvent request(QEvent::ToolTip, pointAt(*log, 0, 0),
            log->viewport()->mapToGlobal(pointAt(*log, 0, 0)));
        QApplication::sendEvent(log->viewport(), &request);
        // The viewport's first line is now "b", whose origin is 10.0.0.2. The text is read from
        // the tooltip that is on the screen, hence the wait.
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("from 10.0.0.2:2 at 00:00:02"));
    }

    // The rows cross two reasons for a mark, a line that names the user and one that came to this
    // host alone. Where both apply, the tooltip and the accessible text give both, with "only to
    // you" first, while the bar takes the colour of the private line.
    void linesForTheUserAreMarked_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("delivery"); // a LineDelivery
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("bar"); // "", "highlight" or "visited link"
        QTest::addColumn<bool>("boldName");
        QTest::addColumn<QString>("attributes"); // the accessible text's, within the text

        const int shared = int(LineDelivery::Shared);
        const int toThisHost = int(LineDelivery::ToThisHost);
        QTest::newRow("a line for everyone")
            << "<bob> hello all" << shared << "from 10.0.0.7:6540 at 14:02:11"
            << "" << false << "";
        // The mention rule holds "lisa" in lower case. "Lisa!" still matches, so neither the case
        // nor the punctuation after the word matters.
        QTest::newRow("a line that names me")
            << "<bob> hi Lisa!" << shared << "from 10.0.0.7:6540 at 14:02:11, names you"
            << "highlight" << true << "line-mark:names you;";
        QTest::newRow("a line only to me")
            << "<bob> psst" << toThisHost << "from 10.0.0.7:6540 at 14:02:11, only to you"
            << "visited link" << true << "line-mark:only to you;";
        QTest::newRow("a line only to me that names me")
            << "<bob> psst, lisa" << toThisHost
            << "from 10.0.0.7:6540 at 14:02:11, only to you, names you"
            << "visited link" << true << "line-mark:only to you, names you;";
        // The text contains "lisa", but a line sent from here is not reported as naming the user,
        // and its sender's name is not bold. The tooltip gives the address as the receiver: "to",
        // not "from".
        QTest::newRow("a line sent from here to one alone")
            << "<pc-lisa> hi bob, lisa here" << int(LineDelivery::SentToOne)
            << "to 10.0.0.7:6540 only, at 14:02:11"
            << "visited link" << false << "line-mark:sent to one only;";
    }

    // A bar in the margin and the sender's name in bold; the tooltip and the accessible text say
    // why. The text itself, what is copied, stays as it came.
    void linesForTheUserAreMarked()
    {
        QFETCH(QString, line);
        QFETCH(int, delivery);
        QFETCH(QString, tooltip);
        QFETCH(QString, bar);
        QFETCH(bool, boldName);
        QFETCH(QString, attributes);

        auto log = openLog(10);
        QVERIFY(log);
        log->setMentionRule(MentionRule(QStringLiteral("pc-lisa"), { QStringLiteral("lisa") }));
        LineOrigin origin = originOf("10.0.0.7", 6540, 14, 2, 11);
        origin.delivery = static_cast<LineDelivery>(delivery);
        // The first line comes from the same address but has no reason for a mark. It serves as
        // the measure for the tooltip, the margin and the ink of the line below it.
        log->appendLines({ { "<bob> plain", line.toStdString() },
            { originOf("10.0.0.7", 6540, 14, 2, 11), origin } });
        QCOMPARE(log->originTextAt(pointAt(*log, 1, 2)), tooltip);
        QCOMPARE(log->originTextAt(pointAt(*log, 0, 2)),
            QStringLiteral("from 10.0.0.7:6540 at 14:02:11"));

        const QImage image = viewportImage(*log);
        const QColor highlight = log->palette().color(QPalette::Active, QPalette::Highlight);
        const QColor visited = log->palette().color(QPalette::Active, QPalette::LinkVisited);
        // The bar is recognised by its colour alone. With a palette that had the same colour for
        // both, the checks below could not tell one kind of bar from the other.
        QVERIFY(highlight != visited);
        // The margin is the strip from the viewport's left edge to where the first character
        // begins, as high as the line. No text is drawn in it, so a highlight or visited-link
        // pixel there comes from the bar.
        const QRect lineArea = textArea(*log, 1, 0, 1);
        const QRect margin(0, lineArea.top(), lineArea.left(), lineArea.height());
        // Both sides are truth values: pixels of a colour must be there when the row names that
        // bar and must be missing when it does not. So a private line with both bars at once would
        // fail as well.
        QCOMPARE(pixelsOf(image, margin, highlight) > 0, bar == u"highlight");
        QCOMPARE(pixelsOf(image, margin, visited) > 0, bar == u"visited link");
        const QRect plainMargin(0, textArea(*log, 0, 0, 1).top(), margin.width(), margin.height());
        QCOMPARE(
            pixelsOf(image, plainMargin, highlight) + pixelsOf(image, plainMargin, visited), 0);
        // "<bob>" in bold has more ink than in the plain line above.
        if (line.startsWith(u"<bob>")) {
            const QColor ink = log->palette().color(QPalette::Active, QPalette::Text);
            // The same five characters are compared in the same font, so more ink means bold and
            // an equal count means plain. A line that starts with another name has nothing to be
            // measured against and is left out.
            QCOMPARE(pixelsOf(image, textArea(*log, 1, 0, 5), ink)
                    > pixelsOf(image, textArea(*log, 0, 0, 5), ink),
                boldName);
        }

        QAccessibleTextInterface *text = textInterfaceOf(*log);
        QVERIFY(text);
        // "<bob> plain" and its separator take 12 characters, so the second line starts at offset
        // 12 in the accessible text, where all lines form one string.
        const int lineStart = int(QStringLiteral("<bob> plain\n").size());
        int start = -1;
        int end = -1;
        QCOMPARE(text->attributes(lineStart + 1, &start, &end),
            boldName ? QStringLiteral("font-weight:bold;") + attributes : attributes);
        // A bold name splits the line into two runs of equal attributes. For "<bob> hi Lisa!" the
        // first run is 12 to 17, the name, and the query at the last character gives the rest,
        // which ends at 12 + 14 = 26. Without bold one run covers the whole line.
        if (!attributes.isEmpty()) {
            QCOMPARE(start, lineStart);
            QCOMPARE(end, lineStart + (boldName ? 5 : int(line.size())));
            QCOMPARE(text->attributes(lineStart + int(line.size()) - 1, &start, &end), attributes);
            QCOMPARE(end, lineStart + int(line.size()));
        }
        QCOMPARE(text->attributes(1, &start, &end), QString());

        log->selectAll();
        log->copy();
        QCOMPARE(QApplication::clipboard()->text(), "<bob> plain\n" + line);
    }

    void tooltipTimeFollowsTheTimeFormat()
    {
        // With twelve hours and no leading zero, 14:02:11 has to read "2:02:11 PM". The minutes
        // keep their zero.
        TimeFormat twelveHour;
        twelveHour.twelveHour = true;
        twelveHour.leadingZero = false;
        twelveHour.am = "AM";
        twelveHour.pm = "PM";
        clock_.setFormat(twelveHour);
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines({ { "<ann> hi" }, { originOf("10.0.0.7", 6540, 14, 2, 11) } });
        QCOMPARE(log->originTextAt(pointAt(*log, 0, 1)),
            QStringLiteral("from 10.0.0.7:6540 at 2:02:11 PM"));
        // Puts the default format back on the shared clock, for the tests that run after this one.
        clock_.setFormat(TimeFormat());
    }

    // The columns here are characters under the pointer, not caret places. The link covers 10 to
    // 28, so 28 is its last character and 29, the comma, is already outside.
    void linksOpenWithAClick_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QUrl>("opened");
        const QString line = QStringLiteral("<ann> see https://a.lan/x?y=1, then bye");
        QTest::newRow("on the link") << line << 12 << QUrl(QStringLiteral("https://a.lan/x?y=1"));
        QTest::newRow("on its last character")
            << line << 28 << QUrl(QStringLiteral("https://a.lan/x?y=1"));
        QTest::newRow("on the comma after it") << line << 29 << QUrl();
        QTest::newRow("on plain text") << line << 2 << QUrl();
        QTest::newRow("mail") << QStringLiteral("<bob> mailto:c@d.lan") << 8
                              << QUrl(QStringLiteral("mailto:c@d.lan"));
        // The emoji takes two UTF-16 units, so the link starts at column 5 and 6 is its second
        // character. A link range counted in whole characters or in UTF-8 bytes would be shifted
        // against the place of the click.
        QTest::newRow("after a character beyond the BMP") << QStringLiteral(
            "<\U0001F600> http://e.lan/") << 6 << QUrl(QStringLiteral("http://e.lan/"));
    }

    void linksOpenWithAClick()
    {
        QFETCH(QString, line);
        QFETCH(int, column);
        QFETCH(QUrl, opened);
        auto log = openLog(10);
        QVERIFY(log);
        QSignalSpy clicked(log.get(), &LogView::linkClicked);
        log->appendLines(batchOf({ line }));
        const QPoint at = pointAt(*log, 0, column);
        QCOMPARE(log->linkAt(at), opened);
        QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, at);
        if (opened.isEmpty()) {
            QCOMPARE(clicked.count(), 0);
        } else {
            QCOMPARE(clicked.count(), 1);
            QCOMPARE(clicked.front().front().toUrl(), opened);
        }
        // Over a link the pointer is a hand.
        QTest::mouseMove(log->viewport(), at);
        QCOMPARE(log->viewport()->cursor().shape(),
            opened.isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    }

    void draggingOverALinkSelectsWithoutOpening()
    {
        auto log = openLog(10);
        QVERIFY(log);
        QSignalSpy clicked(log.get(), &LogView::linkClicked);
        QSignalSpy released(log.get(), &LogView::mouseReleased);
        log->appendLines({ { "<ann> http://a.lan/page" }, {} });
        // Both ends of the drag are inside the link, which starts at column 6. So the link under
        // the press and the one under the release are the same, and the selection made in between
        // is what keeps it from opening.
        const QPoint from = pointAt(*log, 0, 8);
        const QPoint to = pointAt(*log, 0, 14);
        QTest::mousePress(log->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(log->viewport(), to);
        QTest::mouseRelease(log->viewport(), Qt::LeftButton, {}, to);
        QVERIFY(log->hasSelection());
        QCOMPARE(clicked.count(), 0);
        // The release is told even though no link was opened, and once for the whole gesture.
        QCOMPARE(released.count(), 1);
        // A right click opens nothing either.
        log->setCaret({});
        QTest::mouseClick(log->viewport(), Qt::RightButton, {}, from);
        QCOMPARE(clicked.count(), 0);
    }

    // Selecting with the mouse: a drag over lines, a word by a double click, a line by a third
    // click, and Shift+click from the caret.
    void mouseSelects_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("selected");
        // From caret place 8 on the first line, before the "e" of "one", to place 8 on the second,
        // after "thr". The separator between the lines is part of the selected text. The upward
        // drag must give the same text, with the anchor now after the caret.
        QTest::newRow("drag over two lines") << "drag" << QStringLiteral("e two\n<cy> thr");
        QTest::newRow("drag upwards") << "drag up" << QStringLiteral("e two\n<cy> thr");
        QTest::newRow("double click on a word") << "double" << QStringLiteral("three");
        QTest::newRow("triple click on a line") << "triple" << QStringLiteral("<cy> three four");
        QTest::newRow("Shift+click") << "shift" << QStringLiteral("one two\n<cy> t");
    }

    void mouseSelects()
    {
        QFETCH(QString, gesture);
        QFETCH(QString, selected);
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines({ { "<ann> one two", "<cy> three four", "<dee> five" }, {} });
        QWidget *viewport = log->viewport();
        const QPoint onThree = pointAt(*log, 1, 7);
        // The ends of a drag are taken at caret places and not in the middle of a character, where
        // the nearest caret place could be the one on either side.
        const QPoint beforeTwo = log->caretRect({ 0, 8 }).center();
        const QPoint intoThree = log->caretRect({ 1, 8 }).center();
        if (gesture == QLatin1String("drag") || gesture == QLatin1String("drag up")) {
            const bool up = gesture == QLatin1String("drag up");
            QTest::mousePress(viewport, Qt::LeftButton, {}, up ? intoThree : beforeTwo);
            QTest::mouseMove(viewport, up ? beforeTwo : intoThree);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, up ? beforeTwo : intoThree);
        } else if (gesture == QLatin1String("double")) {
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, onThree);
        } else if (gesture == QLatin1String("triple")) {
            // The click right after the double click, at the same point and within the double
            // click interval, counts as the third one. Anything that takes time between these two
            // calls would make it a plain click.
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, onThree);
            QTest::mouseClick(viewport, Qt::LeftButton, {}, onThree);
        } else {
            // The plain click sets the caret, which is then the fixed end for the Shift+click
            // below it.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, log->caretRect({ 0, 6 }).center());
            QTest::mouseClick(
                viewport, Qt::LeftButton, Qt::ShiftModifier, log->caretRect({ 1, 6 }).center());
        }
        QCOMPARE(log->selectedText(), selected);
    }

    // Selecting with the keyboard: Shift with the arrows, and Ctrl+A; Ctrl+C copies it.
    void keyboardSelects_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("selected");
        const int shift = int(Qt::ShiftModifier);
        const int ctrl = int(Qt::ControlModifier);
        QTest::newRow("Shift+Right")
            << QList<int> { shift | Qt::Key_Right, shift | Qt::Key_Right } << QStringLiteral("on");
        // Starting from column 6, one visual line down is column 6 of the next line, after "<cy>
        // t".
        QTest::newRow("Shift+Down")
            << QList<int> { shift | Qt::Key_Down } << QStringLiteral("one two\n<cy> t");
        QTest::newRow("Shift+End")
            << QList<int> { shift | Qt::Key_End } << QStringLiteral("one two");
        // The third press takes the last character off again: the caret's end moves while the
        // anchor stays at column 6.
        QTest::newRow("Shift+Right, then back with Shift+Left")
            << QList<int> { shift | Qt::Key_Right, shift | Qt::Key_Right, shift | Qt::Key_Left }
            << QStringLiteral("o");
        QTest::newRow("Ctrl+Shift+End") << QList<int> { ctrl | shift | Qt::Key_End }
                                        << QStringLiteral("one two\n<cy> three four\n<dee> five");
        QTest::newRow("Ctrl+A") << QList<int> { ctrl | Qt::Key_A }
                                << QStringLiteral("<ann> one two\n<cy> three four\n<dee> five");
        QTest::newRow("a move without Shift drops the selection")
            << QList<int> { shift | Qt::Key_Right, Qt::Key_Right } << QString();
    }

    void keyboardSelects()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, selected);
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines({ { "<ann> one two", "<cy> three four", "<dee> five" }, {} });
        QVERIFY(focus(*log));
        log->setCaret({ 0, 6 });
        for (int key : keys) {
            // Splits key and modifiers in the same way as arrowsMoveTheCaret; here Shift and Ctrl
            // can both be set in one entry.
            const Qt::KeyboardModifiers modifiers(key & int(Qt::KeyboardModifierMask));
            QTest::keyClick(log.get(), Qt::Key(key & ~int(Qt::KeyboardModifierMask)), modifiers);
        }
        QCOMPARE(log->selectedText(), selected);
        QCOMPARE(log->hasSelection(), !selected.isEmpty());
        // A known text is put on the clipboard first. Where nothing is selected, Ctrl+C has to
        // leave it there instead of emptying the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(log.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
            selected.isEmpty() ? QStringLiteral("before") : selected);
    }

    // Keys that would edit a text change nothing.
    void theLogIsReadOnly()
    {
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines({ { "<ann> one" }, {} });
        QVERIFY(focus(*log));
        // The caret is inside the text and on no link, so each of the keys below would have
        // something to change in an editable view, and Enter has nothing to open. The caret must
        // not move either.
        log->setCaret({ 0, 3 });
        QTest::keyClicks(log.get(), QStringLiteral("xy"));
        QTest::keyClick(log.get(), Qt::Key_Backspace);
        QTest::keyClick(log.get(), Qt::Key_Delete);
        QTest::keyClick(log.get(), Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(log.get(), Qt::Key_Return);
        QCOMPARE(log->lines(), QStringList { "<ann> one" });
        QCOMPARE(log->caret(), (LogPosition { 0, 3 }));
    }

    void linksAreMarkedButTheTextStaysAsItCame()
    {
        auto log = openLog(10);
        QVERIFY(log);
        QPalette palette = log->palette();
        // Pure colours make the pixel checks exact: red can come from links alone, black from the
        // text.
        palette.setColor(QPalette::Link, Qt::red);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Base, Qt::white);
        log->setPalette(palette);
        // The first line has markup and an entity in it, which must appear letter by letter and
        // not be read as rich text. Its link covers columns 9 to 22 and stops before "</b>"; that
        // of the second line covers 30 to 42, the line's end.
        const QStringList sent { QStringLiteral("<ann> <b>http://a.lan/</b> &amp;"),
            QStringLiteral("<bob> after a link at the end http://b.lan"),
            QStringLiteral("<cy> plain again") };
        log->appendLines(batchOf({ sent[0], sent[1] }));
        // The plain line comes in a batch of its own after a line that ends in a link. The link's
        // look must not run on into the text appended after it.
        log->appendLines(batchOf({ sent[2] }));
        QCOMPARE(log->lines(), sent);

        // Drawn in the link colour and underlined exactly where the links are.
        const QImage image = viewportImage(*log);
        // Counts the pixel columns with red in the lowest quarter of the line, where the underline
        // is. Coloured letters alone reach down there in few columns, so a high count means an
        // underline.
        const auto underlined = [&](int line, int from, int to) {
            QRect area = textArea(*log, line, from, to);
            area.setTop(area.bottom() - area.height() / 4);
            return columnsWith(image, area, Qt::red);
        };
        const int linkWidth = textArea(*log, 0, 9, 22).width();
        // Nine tenths of the width are enough, which leaves room for columns at the edges or near
        // letters where no pure red is drawn.
        QVERIFY2(underlined(0, 9, 22) >= linkWidth * 9 / 10,
            qPrintable(QStringLiteral("%1 of %2").arg(underlined(0, 9, 22)).arg(linkWidth)));
        QCOMPARE(columnsWith(image, textArea(*log, 0, 0, 9), Qt::red), 0);
        QCOMPARE(columnsWith(image, textArea(*log, 0, 22, 32), Qt::red), 0);
        QVERIFY(underlined(1, 30, 42) >= textArea(*log, 1, 30, 42).width() * 9 / 10);
        QCOMPARE(columnsWith(image, textArea(*log, 1, 0, 30), Qt::red), 0);
        QCOMPARE(columnsWith(image, textArea(*log, 2, 0, 16), Qt::red), 0);
        // Shows that the third line is drawn at all; an empty area would also have passed the
        // check for no red.
        QVERIFY(columnsWith(image, textArea(*log, 2, 0, 16), Qt::black) > 0);

        // Copying the whole log gives exactly the text.
        log->selectAll();
        log->copy();
        QCOMPARE(QApplication::clipboard()->text(), sent.join(QLatin1Char('\n')));
    }

    // Copies on Windows send their ANSI code page: windows-1252 until the settings choose
    // another, and a change reads only the lines that come after it.
    void linesThatAreNotUtf8ReadInTheLegacyPage()
    {
        auto log = openLog(10);
        QVERIFY(log);
        QCOMPARE(log->legacyEncoding().name(), std::string("windows-1252"));
        // These bytes are not valid UTF-8, so the legacy page decides how they read. The carriage
        // return at the end is to appear as a visible sign, U+240D, and not vanish or break the
        // line.
        const std::string czech = "<pc-w> P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2\r";
        const std::string utf8 = "<pc-u> P\xc5\x99\xc3\xadli\xc5\xa1";
        // The literal is split before the "5" because a hexadecimal escape takes as many digits as
        // follow: written together, \x805 would be one escape.
        log->appendLines({ { "<pc-x> \x93quoted\x94 \x80"
                             "5",
                               czech },
            {} });
        const std::optional<TextEncoding> cp1250 = TextEncoding::named("windows-1250");
        QVERIFY(cp1250);
        log->setLegacyEncoding(*cp1250);
        // The same bytes once more after the change, next to the copy read before it. The second
        // line is valid UTF-8 and has to be read as such whatever the legacy page is.
        log->appendLines({ { czech, utf8 }, {} });

        // One byte in both pages: 0xF8 is U+00F8 in the first and U+0159 in the second. 0x9D has
        // no character in windows-1252 and becomes U+FFFD, while windows-1250 gives U+0165. The
        // first copy keeps its reading, so lines are not decoded anew when the page changes.
        const QStringList shown { QStringLiteral("<pc-x> \u201Cquoted\u201D \u20AC"
                                                 "5"),
            QStringLiteral("<pc-w> P\u00F8\u00EDli\u0161 \u017Elu\uFFFDou\u00E8k\u00FD "
                           "k\u00F9\u00F2\u240D"),
            QStringLiteral("<pc-w> P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD "
                           "k\u016F\u0148\u240D"),
            QStringLiteral("<pc-u> P\u0159\u00EDli\u0161") };
        QCOMPARE(log->lines(), shown);
        log->selectAll();
        log->copy();
        QCOMPARE(QApplication::clipboard()->text(), shown.join(QLatin1Char('\n')));
    }

    // The selection shows while the log has the focus, and hides while another control has it.
    void selectionShowsOnlyWithTheFocus()
    {
        QWidget window;
        // Built by hand instead of with openLog, because the focus needs another control in the
        // same window to go to. The window owns the view, the field and the layout through their
        // parents.
        auto *log = new LogView(10, clock_.source(), &window);
        auto *other = new QLineEdit(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(log);
        layout->addWidget(other);
        window.resize(500, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPalette palette = log->palette();
        // Sets the highlight for the active colour group alone, so blue pixels show that the
        // selection is painted as an active one.
        palette.setColor(QPalette::Active, QPalette::Highlight, Qt::blue);
        log->setPalette(palette);
        log->appendLines({ { "<ann> a line to select", "<bob> another" }, {} });
        log->selectAll();
        const QRect selected = textArea(*log, 0, 0, 20);

        window.activateWindow();
        log->setFocus();
        QTRY_VERIFY(log->hasFocus());
        auto *frame = window.findChild<QFocusFrame *>(QStringLiteral("logFocusFrame"));
        QVERIFY(frame);
        QTRY_VERIFY(frame->isVisible());
        // More than half of the columns is enough, since the letters cover some of the background.
        QVERIFY(columnsWith(viewportImage(*log), selected, Qt::blue) > selected.width() / 2);

        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QTRY_VERIFY(!frame->isVisible());
        QCOMPARE(columnsWith(viewportImage(*log), selected, Qt::blue), 0);
        // The selection is hidden, not dropped: it has to be there again when the focus comes
        // back.
        QVERIFY(log->hasSelection());
    }

    // A line longer than the log is wide wraps at a blank; the caret and the arrows follow the
    // visual lines.
    void longLinesWrapAtTheWidth()
    {
        auto log = openLog(10, QSize(200, 300));
        QVERIFY(log);
        const QString words = QStringLiteral("<ann> one two three four five six seven eight nine");
        log->appendLines(batchOf({ words, QStringLiteral("<bob> short") }));
        const QRect first = log->caretRect({ 0, 0 });
        const QRect last = log->caretRect({ 0, int(words.size()) });
        // The line's end is below its start, so the text takes more than one visual line, and the
        // next line of the log starts below all of them.
        QVERIFY(last.top() >= first.bottom());
        QVERIFY(log->caretRect({ 1, 0 }).top() > last.top());
        // Each visual line begins at a word.
        for (int column = 1; column < words.size(); ++column) {
            // A caret place at the left edge begins a visual line, and the character before it
            // must be the blank at which the text was broken. The loop starts at 1 because column
            // 0 has no character before it.
            if (log->caretRect({ 0, column }).left() == first.left())
                QCOMPARE(words[column - 1], QLatin1Char(' '));
        }
        QVERIFY(focus(*log));
        log->setCaret({ 0, 0 });
        QTest::keyClick(log.get(), Qt::Key_Down);
        // Down stays in the same line of the log and goes to its second visual line. Moving by log
        // lines would have skipped the wrapped part.
        QCOMPARE(log->caret().line, 0);
        QCOMPARE(log->caretRect().left(), first.left());
        QVERIFY(log->caretRect().top() > first.top());

        // Wider, it takes fewer visual lines.
        const int height = log->caretRect({ 1, 0 }).top() - first.top();
        log->resize(600, 300);
        // Measures how high the first line is, from its top to the top of the next one. The
        // difference does not change when the view scrolls, which a new size makes it do.
        QTRY_VERIFY(log->caretRect({ 1, 0 }).top() - log->caretRect({ 0, 0 }).top() < height);
    }

    // The wheel scrolls one line a notch, on the text as on the scroll bar.
    void wheelScrollsALineANotch_data()
    {
        QTest::addColumn<bool>("onBar");
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("lines");
        // Qt reports a notch of a usual wheel as an angle of 120. Away from the user is positive
        // and lowers the scroll bar's value, so one notch is -1 line.
        QTest::newRow("one notch up") << false << 120 << -1;
        QTest::newRow("two notches up in one event") << false << 240 << -2;
        // Half a notch is not enough for a line, so the view stays where it is.
        QTest::newRow("half a notch") << false << 60 << 0;
        QTest::newRow("on the scroll bar, one notch up") << true << 120 << -1;
    }

    void wheelScrollsALineANotch()
    {
        QFETCH(bool, onBar);
        QFETCH(int, angle);
        QFETCH(int, lines);
        auto log = openLog(100);
        QVERIFY(log);
        log->appendLines(numberedLines(0, 100));
        QScrollBar *bar = log->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        const int bottom = bar->value();
        // The log stands at its end after the lines came in, so each row has room to scroll up.
        QCOMPARE(bottom, bar->maximum());
        QWidget *target = onBar ? static_cast<QWidget *>(bar) : log->viewport();
        const QPoint at = target->rect().center();
        // The pixel delta is left empty, so the angle alone tells how far to scroll, as with a
        // plain wheel. The position is the middle of the receiver, given locally and on the
        // screen.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        QCOMPARE(bar->value(), bottom + lines);
        if (lines != 0) {
            // The line at the top is the one the scroll bar says.
            const std::optional<LogPosition> top = log->placeAt(QPoint(10, 6));
            QVERIFY(top);
            // The scroll bar counts in lines of the log, not pixels: its value is the index of the
            // line at the top.
            QCOMPARE(top->line, bar->value());
        }
    }

    // New lines and a new size bring the newest line into view, wherever the log was scrolled.
    void newLinesAndSizesScrollToTheBottom()
    {
        auto log = openLog(50);
        QVERIFY(log);
        // Sixty lines into a log of fifty, so the first ten leave at once. Index 3 is then the
        // line with the number 13 in its text.
        log->appendLines(numberedLines(0, 60));
        QScrollBar *bar = log->verticalScrollBar();
        bar->setValue(3);
        QCOMPARE(log->placeAt(QPoint(10, 6))->line, 3);
        log->appendLines(numberedLines(60, 1));
        QCOMPARE(bar->value(), bar->maximum());
        const auto lastVisible = [&] {
            // Asks that the whole caret rectangle of the last line is inside the viewport, so a
            // last line that is cut off at the bottom does not count as visible.
            const QRect last = log->caretRect({ log->lineCount() - 1, 0 });
            return log->viewport()->rect().contains(last);
        };
        QVERIFY(lastVisible());
        QCOMPARE(log->lines().back(), QStringLiteral("<host> line 60"));

        bar->setValue(0);
        QVERIFY(!lastVisible());
        log->resize(500, 200);
        // The new size arrives through events. The wait ends when the viewport has the new height,
        // and by then the log must already be at the bottom, as the next check does not wait.
        QTRY_COMPARE(log->viewport()->height(), 200 - 2 * log->frameWidth());
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(lastVisible());
    }

    // A paint lays out the lines it shows, whatever the log holds; scrolling to the other end lays
    // out the lines shown there, and a new line at the cap the new line.
    void onlyTheShownLinesAreLaidOut()
    {
        constexpr int lines = 100000;
        auto log = openLog(lines);
        QVERIFY(log);
        LineBatch batch = numberedLines(0, lines);
        log->appendLines(batch);
        log->viewport()->repaint();
        // The lines that fit into the viewport, and one more for a line that is partly visible.
        // The limits below are multiples of this and not of the 100000 lines, so work that grows
        // with the log's length fails them.
        const int rows = log->viewport()->height() / log->fontMetrics().lineSpacing() + 1;
        QVERIFY2(log->layoutsMade() <= 2 * rows, qPrintable(QString::number(log->layoutsMade())));
        QCOMPARE(log->lines().back(), QStringLiteral("<host> line 99999"));
        QVERIFY(log->viewport()->rect().contains(log->caretRect({ lines - 1, 0 })));
        QCOMPARE(log->placeAt(QPoint(10, log->viewport()->height() - 8))->line, lines - 1);

        // The count of layouts only serves as a difference from here on: what counts is the work
        // that one scroll and one repaint add.
        int before = log->layoutsMade();
        log->verticalScrollBar()->setValue(0);
        log->viewport()->repaint();
        QVERIFY(log->layoutsMade() - before <= rows + 1);
        QCOMPARE(log->placeAt(QPoint(10, 6))->line, 0);

        before = log->layoutsMade();
        log->verticalScrollBar()->setValue(lines / 2);
        log->viewport()->repaint();
        QVERIFY(log->layoutsMade() - before <= rows + 1);
        QCOMPARE(log->placeAt(QPoint(10, 6))->line, lines / 2);

        // At the cap: one line in, one out, at the bottom again.
        before = log->layoutsMade();
        log->appendLines(numberedLines(lines, 1));
        log->viewport()->repaint();
        QVERIFY(log->layoutsMade() - before <= 2 * rows + 1);
        // The count stays at the cap, and the oldest line, number 0, is gone.
        QCOMPARE(log->lineCount(), lines);
        QCOMPARE(log->lines().front(), QStringLiteral("<host> line 1"));
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
        before = log->layoutsMade();
        for (int i = 1; i <= 20; ++i)
            log->appendLines(numberedLines(lines + i, 1));
        log->viewport()->repaint();
        // Twenty batches before one repaint may cost a layout for each new line and one screenful
        // at the end. Laying out the screen again for each batch would cost about 20 times the
        // rows.
        QVERIFY(log->layoutsMade() - before <= 20 + rows);
    }

    // The selection and the caret stay on their lines while older lines leave the top; on a line
    // that leaves, they go to the top.
    void placesStayWithTheirLines()
    {
        auto log = openLog(3);
        QVERIFY(log);
        log->appendLines({ { "<ann> one", "<bob> two", "<cy> three" }, {} });
        log->setCaret({ 1, 6 });
        // The second argument keeps the anchor at column 6 and moves the caret alone, which
        // selects "two".
        log->setCaret({ 1, 9 }, true);
        QCOMPARE(log->selectedText(), QStringLiteral("two"));
        // Each batch says so once; an empty one says nothing.
        QSignalSpy linesChanged(log.get(), &LogView::linesChanged);
        log->appendLines({ { "<dee> four" }, {} });
        QCOMPARE(linesChanged.count(), 1);
        log->appendLines({});
        QCOMPARE(linesChanged.count(), 1);
        QCOMPARE(log->selectedText(), QStringLiteral("two"));
        // "<ann> one" has left, so the selected line moved from index 1 to 0. The column and the
        // text are the same as before.
        QCOMPARE(log->selectionStart(), (LogPosition { 0, 6 }));
        QSignalSpy changed(log.get(), &LogView::selectionChanged);
        log->appendLines({ { "<eve> five" }, {} });
        // Now the selected line itself leaves. The loss of the selection is told once, not once
        // for the anchor and once for the caret.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!log->hasSelection());
        QCOMPARE(log->caret(), (LogPosition { 0, 0 }));
    }

    // A screen reader reads the whole log, the lines out of view too, one separator between each
    // two lines.
    void assistiveTechnologyReadsTheWholeLog()
    {
        auto log = openLog(500, QSize(300, 120));
        QVERIFY(log);
        const LineBatch batch = numberedLines(0, 400);
        log->appendLines(batch);
        QStringList lines;
        for (const std::string &line : batch.lines)
            lines << QString::fromStdString(line);
        // 400 lines with 399 separators: no separator follows the last line, and the character
        // count below depends on that.
        const QString whole = lines.join(QLatin1Char('\n'));

        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(log.get());
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().readOnly);
        QVERIFY(accessible->state().multiLine);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Chat log"));
        QAccessibleTextInterface *text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), int(whole.size()));
        QCOMPARE(text->text(0, text->characterCount()), whole);
        int start = -1;
        int end = -1;
        QCOMPARE(text->textAtOffset(17, QAccessible::LineBoundary, &start, &end),
            QStringLiteral("<host> line 1\n"));
        QCOMPARE(start, 14);
        QCOMPARE(end, 28);

        // Out of view a character has no place on the screen, until the log scrolls to it.
        QCOMPARE(text->characterRect(17), QRect());
        text->scrollToSubstring(14, 20);
        const QRect shown = text->characterRect(17);
        QVERIFY(!shown.isEmpty());
        // Rectangles of the text interface are in screen coordinates, so the point is mapped back
        // before it is compared with the viewport.
        QVERIFY(log->viewport()->rect().contains(log->viewport()->mapFromGlobal(shown.center())));
        QCOMPARE(text->offsetAtPoint(shown.center()), 17);
        // The point is to the right of the short text on the top line. It belongs to no character,
        // so the answer is -1 and not the nearest one.
        QCOMPARE(text->offsetAtPoint(log->viewport()->mapToGlobal(QPoint(290, 2))), -1);
    }

    void theTextComesInItems_data()
    {
        QTest::addColumn<QString>("side"); // "at", "before" or "after"
        QTest::addColumn<int>("offset");
        QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // "<ann> one two\n<cy> three": the separator at 13, the end at 24.
        QTest::newRow("a character") << "at" << 7 << QAccessible::CharBoundary << "n" << 7 << 8;
        QTest::newRow("the separator") << "at" << 13 << QAccessible::CharBoundary << "\n"
                                       << 13 << 14;
        // The emoji is at 22 and 23 and comes as one item from 22 to 24, so a reader does not get
        // half a surrogate pair.
        QTest::newRow("a character beyond the BMP")
            << "at" << 22 << QAccessible::CharBoundary << QStringLiteral("\U0001F600") << 22 << 24;
        QTest::newRow("a word") << "at" << 7 << QAccessible::WordBoundary << "one" << 6 << 9;
        QTest::newRow("the blank between words")
            << "at" << 9 << QAccessible::WordBoundary << " " << 9 << 10;
        // In "<cy>" the letters are at 15 and 16. The brackets do not belong to the word, though
        // no blank separates them.
        QTest::newRow("a word in brackets")
            << "at" << 16 << QAccessible::WordBoundary << "cy" << 15 << 17;
        QTest::newRow("a line with its separator")
            << "at" << 3 << QAccessible::LineBoundary << "<ann> one two\n"
            << 0 << 14;
        QTest::newRow("the last line") << "at" << 20 << QAccessible::LineBoundary
                                       << QStringLiteral("<cy> thr\U0001F600") << 14 << 24;
        // Offset 24 is after the last character and still counts as on the last line, so a caret
        // at the very end has a line to be read. For a single character the same offset gives an
        // empty item, as a row further down has it.
        QTest::newRow("the end is on the last line")
            << "at" << 24 << QAccessible::LineBoundary << QStringLiteral("<cy> thr\U0001F600") << 14
            << 24;
        QTest::newRow("a paragraph is a line")
            << "at" << 13 << QAccessible::ParagraphBoundary << "<ann> one two\n"
            << 0 << 14;
        QTest::newRow("a sentence ends at the separator")
            << "at" << 2 << QAccessible::SentenceBoundary << "<ann> one two\n"
            << 0 << 14;
        QTest::newRow("no character at the end")
            << "at" << 24 << QAccessible::CharBoundary << "" << 24 << 24;
        QTest::newRow("the whole text")
            << "at" << 5 << QAccessible::NoBoundary
            << QStringLiteral("<ann> one two\n<cy> thr\U0001F600") << 0 << 24;
        // Offset 11 is in "two", which starts at 10. The item before it is the blank from 9 to 10,
        // since blanks are items of their own; it is not the word "one".
        QTest::newRow("the word before a word")
            << "before" << 11 << QAccessible::WordBoundary << " " << 9 << 10;
        QTest::newRow("the character before a line")
            << "before" << 14 << QAccessible::CharBoundary << "\n"
            << 13 << 14;
        QTest::newRow("the line before")
            << "before" << 20 << QAccessible::LineBoundary << "<ann> one two\n"
            << 0 << 14;
        // With no item on that side the text is empty and both offsets are the edge of the text, 0
        // here and 24 after the last line. They are set, not left as they were.
        QTest::newRow("nothing before the first line")
            << "before" << 5 << QAccessible::LineBoundary << "" << 0 << 0;
        QTest::newRow("the last character, before the end")
            << "before" << 24 << QAccessible::CharBoundary << QStringLiteral("\U0001F600") << 22
            << 24;
        QTest::newRow("the word after a word")
            << "after" << 6 << QAccessible::WordBoundary << " " << 9 << 10;
        QTest::newRow("the line after") << "after" << 3 << QAccessible::LineBoundary
                                        << QStringLiteral("<cy> thr\U0001F600") << 14 << 24;
        QTest::newRow("nothing after the last line")
            << "after" << 20 << QAccessible::LineBoundary << "" << 24 << 24;
    }

    void theTextComesInItems()
    {
        QFETCH(QString, side);
        QFETCH(int, offset);
        QFETCH(QAccessible::TextBoundaryType, boundary);
        QFETCH(QString, item);
        QFETCH(int, start);
        QFETCH(int, end);
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines(
            batchOf({ QStringLiteral("<ann> one two"), QStringLiteral("<cy> thr\U0001F600") }));
        QAccessibleTextInterface *text = textInterfaceOf(*log);
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 24);
        // Starts from -1, which no row expects, so a call that leaves the offsets untouched fails.
        int startOffset = -1;
        int endOffset = -1;
        const QString found = side == QLatin1String("at")
            ? text->textAtOffset(offset, boundary, &startOffset, &endOffset)
            : side == QLatin1String("before")
            ? text->textBeforeOffset(offset, boundary, &startOffset, &endOffset)
            : text->textAfterOffset(offset, boundary, &startOffset, &endOffset);
        QCOMPARE(found, item);
        QCOMPARE(startOffset, start);
        QCOMPARE(endOffset, end);
    }

    // The caret and the selection, read and set through the text interface.
    void caretAndSelectionAreShared()
    {
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines({ { "<ann> one two", "<cy> three" }, {} });
        QAccessibleTextInterface *text = textInterfaceOf(*log);
        QVERIFY(text);
        log->setCaret({ 1, 2 });
        // The first line has 13 characters and a separator, so the second starts at 14 and its
        // column 2 is offset 16.
        QCOMPARE(text->cursorPosition(), 16);
        QCOMPARE(text->selectionCount(), 0);
        // The first argument is the number of the selection; the log has one at most, so it is 0.
        // From 6 to 16 goes over the separator, and the view itself must show the same selection.
        text->setSelection(0, 6, 16);
        QCOMPARE(log->selectedText(), QStringLiteral("one two\n<c"));
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, 6);
        QCOMPARE(end, 16);
        QCOMPARE(text->selectionCount(), 1);
        text->removeSelection(0);
        QVERIFY(!log->hasSelection());
        text->setCursorPosition(20);
        // Offset 20 less the second line's start at 14 is column 6. So the two ways of counting
        // places convert in both directions.
        QCOMPARE(log->caret(), (LogPosition { 1, 6 }));
    }
};

// Makes a QApplication, which widgets, the clipboard and tooltips need, and then runs the private
// slots. The moc output is included after it because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(LogViewTest)
#include "LogViewTest.moc"
