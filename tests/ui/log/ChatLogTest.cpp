/*
 * Drives a real, shown ChatLog with keys, mouse events and menu commands, and checks what comes
 * out: document text, clipboard, tooltips and signals. Each test opens its own log through
 * openLog(), appends batches of lines with their origins, then addresses characters by line and
 * column through cursorAt() and pointAt(). Columns in the tables are counted by hand from the
 * literal lines, so a change to a line shifts them. The tests share the fixed clock and the
 * application's clipboard, and those that read the clipboard copy to it first.
 */
#include "log/ChatLog.h"

#include "FixedClock.h"
#include "WidgetChecks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

#include <arpa/inet.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The time of day is kept as seconds since midnight: 14:02:11 becomes 14 * 3600 + 2 * 60 + 11 =
// 50531.
LineOrigin originOf(const char *address, std::uint16_t port, int hour, int minute, int second)
{
    // inet_addr() gives the address in network byte order, while the port is passed as a plain
    // number.
    return { ::inet_addr(address), port, std::uint32_t(hour * 3600 + minute * 60 + second) };
}

// The middle of a character of a line, in the viewport's coordinates.
QPoint pointAt(const ChatLog &log, int line, int column)
{
    // Blocks are counted from 0 at the top of what the log still holds, so a line's number drops
    // when older lines leave.
    QTextCursor cursor(log.document()->findBlockByNumber(line));
    cursor.setPosition(cursor.position() + column);
    const QRect before = log.cursorRect(cursor);
    // The character lies between the caret's place before it and the one after it. The column must
    // be less than the line's length, or this step lands in the next line or past the document's
    // end, and the midpoint means nothing.
    cursor.setPosition(cursor.position() + 1);
    const QRect after = log.cursorRect(cursor);
    return QPoint((before.x() + after.x()) / 2, before.center().y());
}

// A cursor at a column of a line.
QTextCursor cursorAt(const ChatLog &log, int line, int column)
{
    // Unlike in pointAt(), the column may equal the line's length here, as a caret can stand after
    // the last character.
    QTextCursor cursor(log.document()->findBlockByNumber(line));
    cursor.setPosition(cursor.position() + column);
    return cursor;
}

QAction *menuAction(const QMenu &menu, const char *name)
{
    // Actions are found by object name, not by their visible text. The result is null when the
    // menu has no such action, and it belongs to the menu.
    return menu.findChild<QAction *>(QLatin1String(name));
}

// The line menu that the log shows now.
QMenu *shownLineMenu(const ChatLog &log)
{
    // A closed menu can remain a child of the log until it is deleted, so being visible is what
    // singles out the current one.
    for (QMenu *menu : log.findChildren<QMenu *>(QStringLiteral("lineMenu"))) {
        if (menu->isVisible())
            return menu;
    }
    return nullptr;
}

// One entry for each text block. An empty document still has one block and gives a list with one
// empty string.
QStringList lines(const ChatLog &log)
{
    QStringList result;
    for (QTextBlock block = log.document()->begin(); block.isValid(); block = block.next())
        result << block.text();
    return result;
}

} // namespace

class ChatLogTest : public QObject
{
    Q_OBJECT

private:
    // Returns null when the window does not appear in time; callers check this with QVERIFY before
    // they use the log.
    std::unique_ptr<ChatLog> openLog(int maxLines)
    {
        auto log = std::make_unique<ChatLog>(maxLines, clock_.source());
        // The size is fixed because eachLineTellsWhereItCameFrom() uses points near the right and
        // bottom edges. It also leaves room for the test lines without wrapping, which pointAt()
        // needs to find both edges of a character on one row.
        log->resize(600, 300);
        log->show();
        if (!QTest::qWaitForWindowExposed(log.get()))
            return nullptr;
        return log;
    }

    // One object serves all tests of the class, so a format set in one test is still there in the
    // next.
    FixedClock clock_;

private slots:
    // The arrows move a caret through the log, and Enter opens the link at it.
    void enterOpensTheLinkAtTheCaret_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QUrl>("opened");
        const QUrl link(QStringLiteral("https://a.lan/x?y=1"));
        // Columns are caret places. The link begins at 10, after "<ann> see ", and is 19
        // characters long, so it covers 10 to 28.
        QTest::newRow("Enter at the link's start")
            << 10 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << link;
        QTest::newRow("Enter inside the link")
            << 20 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << link;
        // Place 29 lies between the link's last character and the comma. The caret touches the
        // link there, and that counts; for a click, column 29 is the comma itself and does not.
        QTest::newRow("Enter right after the link")
            << 29 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << link;
        QTest::newRow("Ctrl+Enter")
            << 12 << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << link;
        QTest::newRow("keypad Enter")
            << 12 << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << link;
        QTest::newRow("Enter on plain text")
            << 2 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << QUrl();
        // Place 30 follows the comma and 31 the space after it, so neither neighbour of the caret
        // belongs to the link.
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
        // The spy is in place before any key is sent, so its count covers the walk to the link as
        // well as Enter.
        QSignalSpy clicked(log.get(), &ChatLog::linkClicked);
        log->activateWindow();
        log->setFocus();
        // The window system grants activation later, so the test waits; keys typed before that
        // might not reach the log as a user's would.
        QTRY_VERIFY(log->hasFocus());
        QTest::keyClick(log.get(), Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < column; ++i)
            QTest::keyClick(log.get(), Qt::Key_Right);
        // Proves that the arrow keys moved the caret, one place for each press, before Enter is
        // judged.
        QCOMPARE(log->textCursor().position(), column);

        QTest::keyClick(log.get(), Qt::Key(key), modifiers);
        if (opened.isEmpty()) {
            QCOMPARE(clicked.count(), 0);
        } else {
            QCOMPARE(clicked.count(), 1);
            QCOMPARE(clicked.front().front().toUrl(), opened);
        }
        // Enter must not split a line: the two lines appended are still two.
        QCOMPARE(lines(*log).size(), 2);
    }

    // The menu for a line: its text, its sender's address and its link, each where there is one.
    void lineMenuActsOnItsLine_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("originKnown");
        QTest::addColumn<QUrl>("opened");
        // "<ann> " takes columns 0 to 5, the first link 6 to 19 and " or " 20 to 23, so the second
        // link starts at 24 and column 27 is inside it.
        QTest::newRow("on the second link, sender known")
            << 27 << true << QUrl(QStringLiteral("https://b.lan/2"));
        // Column 2 is in the name, on no link, so the command falls back to the first link of the
        // line.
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
        // The lines above and below have origins of their own, and the one above a link too, so a
        // menu built for the wrong line gives a wrong result. A default LineOrigin stands for a
        // sender that is not known.
        log->appendLines({ { "<zed> before http://z.lan/", line, "<zed> after" },
            { originOf("10.0.0.1", 1, 0, 0, 1), originKnown ? known : LineOrigin {},
                originOf("10.0.0.3", 3, 0, 0, 3) } });
        QSignalSpy clicked(log.get(), &ChatLog::linkClicked);
        // The test owns this menu, which is built but not shown. Being declared after the log, it
        // is destroyed before it.
        std::unique_ptr<QMenu> menu(log->createLineMenu(cursorAt(*log, 1, column)));
        QAction *copyLine = menuAction(*menu, "copyLineAction");
        QAction *copySender = menuAction(*menu, "copySenderAction");
        QAction *openLink = menuAction(*menu, "openLinkAction");
        // The actions are there in all rows; what does not apply is disabled, not left out.
        QVERIFY(copyLine && copySender && openLink);

        QVERIFY(copyLine->isEnabled());
        copyLine->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(line));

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

    // Copy and Select All, as the standard menu has them; on an empty log nothing is on offer.
    void lineMenuKeepsCopyAndSelectAll()
    {
        auto log = openLog(10);
        QVERIFY(log);
        // An empty log still yields a complete menu with its five actions, all of them disabled.
        std::unique_ptr<QMenu> empty(log->createLineMenu(log->textCursor()));
        for (const char *name : { "copyLineAction", "copySenderAction", "openLinkAction",
                 "copyAction", "selectAllAction" }) {
            QVERIFY2(menuAction(*empty, name), name);
            QVERIFY2(!menuAction(*empty, name)->isEnabled(), name);
        }

        log->appendLines({ { "<ann> one", "<bob> two" }, {} });
        std::unique_ptr<QMenu> menu(log->createLineMenu(cursorAt(*log, 0, 1)));
        // The cursor passed in chooses the line but selects nothing, so there is nothing to copy
        // yet.
        QVERIFY(!menuAction(*menu, "copyAction")->isEnabled());
        menuAction(*menu, "selectAllAction")->trigger();
        // QTextCursor joins blocks with U+2029, the paragraph separator; the clipboard text below
        // has a newline in its place.
        QCOMPARE(log->textCursor().selectedText(), QStringLiteral("<ann> one\u2029<bob> two"));
        menu.reset(log->createLineMenu(cursorAt(*log, 0, 1)));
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
        // The caret goes to the middle one of three lines, so taking the first or the last line by
        // default would be noticed.
        const QTextCursor caret = cursorAt(*log, 1, 3);
        log->setTextCursor(caret);
        log->activateWindow();
        log->setFocus();
        QTRY_VERIFY(log->hasFocus());

        if (shiftF10) {
            QTest::keyClick(log.get(), Qt::Key_F10, Qt::ShiftModifier);
        } else {
            pressMenuKey(log.get());
        }
        // QPointer turns null when the menu is deleted, which is how the end of the test sees that
        // it is gone.
        QPointer<QMenu> menu = shownLineMenu(*log);
        QVERIFY(menu);
        // The caret's rectangle is in viewport coordinates, while a menu's position is global,
        // hence the mapping.
        QCOMPARE(menu->pos(), log->viewport()->mapToGlobal(log->cursorRect(caret).bottomLeft()));
        // trigger() runs the command without closing the menu, so the test closes it itself below.
        menuAction(*menu, "copyLineAction")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("<bob> two"));
        // Neither opening the menu nor its command may move the caret.
        QCOMPARE(log->textCursor(), caret);
        menu->close();
        // Deletion follows the closing through the event loop, so the test has to wait for it.
        QTRY_VERIFY(!menu);
    }

    // Opened with the mouse, the menu is for the line under the pointer, wherever the caret is.
    void lineMenuOpensForThePointer()
    {
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines({ { "<ann> one", "<bob> two", "<cy> three http://c.lan/" }, {} });
        const QTextCursor caret = cursorAt(*log, 1, 3);
        log->setTextCursor(caret);
        QSignalSpy clicked(log.get(), &ChatLog::linkClicked);

        const QPoint pointer = pointAt(*log, 2, 4);
        QContextMenuEvent fromMouse(
            QContextMenuEvent::Mouse, pointer, log->viewport()->mapToGlobal(pointer));
        // Mouse events of a scroll area arrive at its viewport, and the event's position is
        // relative to it.
        QApplication::sendEvent(log->viewport(), &fromMouse);
        QPointer<QMenu> menu = shownLineMenu(*log);
        QVERIFY(menu);
        menuAction(*menu, "copyLineAction")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("<cy> three http://c.lan/"));
        menuAction(*menu, "openLinkAction")->trigger();
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.front().front().toUrl(), QUrl(QStringLiteral("http://c.lan/")));
        QCOMPARE(log->textCursor(), caret);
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
        // Whether the log had a selection at the moment of the signal. Where nothing is told, the
        // value is not used.
        QTest::addColumn<bool>("selectedWhenTold");
        QTest::newRow("right button, Escape")
            << QStringLiteral("right button") << QString() << true << false;
        // Select All leaves a trace in the log, so a selection seen by the signal's receiver
        // proves that the command ran first.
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
        log->activateWindow();
        log->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(log->hasFocus());
        // Gets one entry for each signal, so its length tells how often the log reported and its
        // values what was selected then.
        QList<bool> selectedThen;
        connect(log.get(), &ChatLog::mouseMenuClosed, this,
            [&] { selectedThen << log->textCursor().hasSelection(); });

        if (opener == QLatin1String("right button")) {
            rightClick(log->viewport(), pointAt(*log, 1, 2));
        } else if (opener == QLatin1String("Shift+F10")) {
            QTest::keyClick(log.get(), Qt::Key_F10, Qt::ShiftModifier);
        } else {
            pressMenuKey(log.get());
        }
        QPointer<QMenu> menu = shownLineMenu(*log);
        QVERIFY(menu);
        // The keys below are meant for the open popup, so it has to be the active one.
        QCOMPARE(QApplication::activePopupWidget(), menu.data());
        if (chosen.isEmpty()) {
            QTest::keyClick(menu, Qt::Key_Escape);
        } else {
            QAction *action = menuAction(*menu, chosen.toLatin1().constData());
            QVERIFY(action);
            // Choosing with Return closes the menu as a user's choice does, which trigger() would
            // not do.
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        }
        QVERIFY(!menu->isVisible());
        // The signal must not come while the menu is closing: at this point the menu is hidden but
        // nothing has been told.
        QVERIFY(selectedThen.isEmpty());
        // The menu goes once closed; what it had to tell was on its way before.
        QTRY_VERIFY(!menu);
        // Comparing whole lists also catches a signal that came twice.
        QCOMPARE(selectedThen, told ? QList<bool> { selectedWhenTold } : QList<bool>());
    }

    void eachLineTellsWhereItCameFrom()
    {
        // A log of three lines, so that the batches below push older lines out.
        auto log = openLog(3);
        QVERIFY(log);
        // Origins belong to the lines by index in the batch.
        log->appendLines({ { "<ann> one", "<bob> two" },
            { originOf("10.0.0.7", 6540, 14, 2, 11), originOf("10.0.0.9", 40000, 9, 0, 5) } });
        QCOMPARE(log->originTextAt(pointAt(*log, 0, 2)),
            QStringLiteral("from 10.0.0.7:6540 at 14:02:11"));
        QCOMPARE(log->originTextAt(pointAt(*log, 1, 2)),
            QStringLiteral("from 10.0.0.9:40000 at 09:00:05"));
        // Right of a line's end still tells; below the last line nothing does.
        QCOMPARE(log->originTextAt(QPoint(590, pointAt(*log, 1, 0).y())),
            QStringLiteral("from 10.0.0.9:40000 at 09:00:05"));
        // Two lines do not reach down to y = 290, and the answer is an empty string.
        QCOMPARE(log->originTextAt(QPoint(5, 290)), QString());

        // Lines that leave the top take their origins along; a line whose origin is not known
        // has no tooltip.
        log->appendLines(
            { { "<cy> three", "<dee> four" }, { originOf("192.168.1.20", 6540, 23, 59, 59) } });
        QCOMPARE(lines(*log), (QStringList { "<bob> two", "<cy> three", "<dee> four" }));
        QCOMPARE(log->originTextAt(pointAt(*log, 0, 2)),
            QStringLiteral("from 10.0.0.9:40000 at 09:00:05"));
        QCOMPARE(log->originTextAt(pointAt(*log, 1, 2)),
            QStringLiteral("from 192.168.1.20:6540 at 23:59:59"));
        // The batch had two lines but one origin; the line without a partner counts as not known.
        QCOMPARE(log->originTextAt(pointAt(*log, 2, 2)), QString());

        // More lines than the log holds, in one batch.
        log->appendLines({ { "a", "b", "c", "d" },
            { originOf("10.0.0.1", 1, 0, 0, 1), originOf("10.0.0.2", 2, 0, 0, 2),
                originOf("10.0.0.3", 3, 0, 0, 3), originOf("10.0.0.4", 4, 0, 0, 4) } });
        QCOMPARE(lines(*log), (QStringList { "b", "c", "d" }));
        QCOMPARE(
            log->originTextAt(pointAt(*log, 2, 0)), QStringLiteral("from 10.0.0.4:4 at 00:00:04"));

        // The tooltip is what the viewport shows on the desktop's request.
        QHelpEvent request(QEvent::ToolTip, pointAt(*log, 0, 0),
            log->viewport()->mapToGlobal(pointAt(*log, 0, 0)));
        QApplication::sendEvent(log->viewport(), &request);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("from 10.0.0.2:2 at 00:00:02"));
    }

    void tooltipTimeFollowsTheTimeFormat()
    {
        TimeFormat twelveHour;
        twelveHour.twelveHour = true;
        twelveHour.leadingZero = false;
        twelveHour.am = "AM";
        twelveHour.pm = "PM";
        // Set before the log is opened. The format stays on the shared clock for the tests that
        // follow, none of which reads an origin's time.
        clock_.setFormat(twelveHour);
        auto log = openLog(10);
        QVERIFY(log);
        log->appendLines({ { "<ann> hi" }, { originOf("10.0.0.7", 6540, 14, 2, 11) } });
        // 14 becomes 2 with PM. Only the hour loses its leading zero; the minute stays 02.
        QCOMPARE(log->originTextAt(pointAt(*log, 0, 1)),
            QStringLiteral("from 10.0.0.7:6540 at 2:02:11 PM"));
    }

    void linksOpenWithAClick_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QUrl>("opened");
        const QString line = QStringLiteral("<ann> see https://a.lan/x?y=1, then bye");
        // Here a column names a character, not a caret place: the link covers 10 to 28, and 29 is
        // the comma.
        QTest::newRow("on the link") << line << 12 << QUrl(QStringLiteral("https://a.lan/x?y=1"));
        QTest::newRow("on its last character")
            << line << 28 << QUrl(QStringLiteral("https://a.lan/x?y=1"));
        QTest::newRow("on the comma after it") << line << 29 << QUrl();
        QTest::newRow("on plain text") << line << 2 << QUrl();
        QTest::newRow("mail") << QStringLiteral("<bob> mailto:c@d.lan") << 8
                              << QUrl(QStringLiteral("mailto:c@d.lan"));
    }

    void linksOpenWithAClick()
    {
        QFETCH(QString, line);
        QFETCH(int, column);
        QFETCH(QUrl, opened);
        auto log = openLog(10);
        QVERIFY(log);
        QSignalSpy clicked(log.get(), &ChatLog::linkClicked);
        log->appendLines({ { line.toStdString() }, {} });
        const QPoint at = pointAt(*log, 0, column);
        // linkAt() is asked about the very point that is clicked, so a wrong hit and a missing
        // signal fail at different checks.
        QCOMPARE(log->linkAt(at), opened);
        QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, at);
        if (opened.isEmpty()) {
            QCOMPARE(clicked.count(), 0);
        } else {
            QCOMPARE(clicked.count(), 1);
            QCOMPARE(clicked.front().front().toUrl(), opened);
        }
    }

    void draggingOverALinkSelectsWithoutOpening()
    {
        auto log = openLog(10);
        QVERIFY(log);
        QSignalSpy clicked(log.get(), &ChatLog::linkClicked);
        log->appendLines({ { "<ann> http://a.lan/page" }, {} });
        // The link covers columns 6 to 22, so press and release are both on it. Only the movement
        // between them tells this from a click.
        const QPoint from = pointAt(*log, 0, 8);
        const QPoint to = pointAt(*log, 0, 14);
        QTest::mousePress(log->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(log->viewport(), to);
        QTest::mouseRelease(log->viewport(), Qt::LeftButton, {}, to);
        QVERIFY(log->textCursor().hasSelection());
        QCOMPARE(clicked.count(), 0);
        // A right click opens nothing either.
        log->setTextCursor(QTextCursor(log->document()));
        // The selection has been cleared, so it cannot be the reason why nothing opens.
        QTest::mouseClick(log->viewport(), Qt::RightButton, {}, from);
        QCOMPARE(clicked.count(), 0);
    }

    void linksAreMarkedButTheTextStaysAsItCame()
    {
        auto log = openLog(10);
        QVERIFY(log);
        // The tags and the entity must appear as typed. Read as rich text, "<b>" would vanish and
        // "&amp;" would shrink to "&".
        const QStringList sent { QStringLiteral("<ann> <b>http://a.lan/</b> &amp;"),
            QStringLiteral("<bob> after a link at the end http://b.lan"),
            QStringLiteral("<cy> plain again") };
        std::vector<std::string> batch;
        for (const QString &line : sent)
            batch.push_back(line.toStdString());
        log->appendLines({ { batch[0], batch[1] }, {} });
        // A batch of its own, right after a line that ends in a link: the underline must not run
        // on into text appended later.
        log->appendLines({ { batch[2] }, {} });
        QCOMPARE(lines(*log), sent);

        // Underlined exactly where the links are, and nowhere after them.
        const auto underlined = [&](int line, int column) {
            QTextCursor cursor(log->document()->findBlockByNumber(line));
            // charFormat() describes the character before the cursor, so the cursor is set one
            // place past the column asked for.
            cursor.setPosition(cursor.position() + column + 1);
            return cursor.charFormat().fontUnderline();
        };
        QVERIFY(!underlined(0, 8));
        // "<ann> <b>" fills columns 0 to 8, and the link's 13 characters cover 9 to 21.
        QVERIFY(underlined(0, 9));
        QVERIFY(underlined(0, 21));
        QVERIFY(!underlined(0, 22)); // the '<' of "</b>"
        // The link covers 30 to 41, so this is the last character of the line.
        QVERIFY(underlined(1, 41));
        QVERIFY(!underlined(2, 0));
        QVERIFY(!underlined(2, 15));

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
        // The same bytes are sent under both pages. Byte F8 is ø in windows-1252 and ř in
        // windows-1250; 9D has no character in windows-1252 and becomes U+FFFD, but is ť in
        // windows-1250.
        const std::string czech = "<pc-w> P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2\r";
        const std::string utf8 = "<pc-u> P\xc5\x99\xc3\xadli\xc5\xa1";
        // The literal is split before the 5 because a hex escape takes all hex digits that follow,
        // and \x805 would be one escape too large for a char.
        log->appendLines({ { "<pc-x> \x93quoted\x94 \x80"
                             "5",
                               czech },
            {} });
        // named() gives an optional, so the result is checked before it is used.
        const std::optional<TextEncoding> cp1250 = TextEncoding::named("windows-1250");
        QVERIFY(cp1250);
        log->setLegacyEncoding(*cp1250);
        // The second line is valid UTF-8 and must be read as such although a legacy page is set,
        // so the choice is made line by line.
        log->appendLines({ { czech, utf8 }, {} });

        // The first Czech line keeps its windows-1252 reading after the change. The carriage
        // return at its end shows as U+240D instead of breaking the line.
        QCOMPARE(lines(*log),
            QStringList({ QStringLiteral("<pc-x> \u201Cquoted\u201D \u20AC"
                                         "5"),
                QStringLiteral("<pc-w> P\u00F8\u00EDli\u0161 \u017Elu\uFFFDou\u00E8k\u00FD "
                               "k\u00F9\u00F2\u240D"),
                QStringLiteral("<pc-w> P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD "
                               "k\u016F\u0148\u240D"),
                QStringLiteral("<pc-u> P\u0159\u00EDli\u0161") }));
        // logLineText() must give for the raw bytes exactly what the log shows for them under the
        // same page.
        QCOMPARE(logLineText(czech, *cp1250), lines(*log).at(2));
    }
};

// Widgets, the clipboard and popups need a QApplication, which this macro creates.
QTEST_MAIN(ChatLogTest)
#include "ChatLogTest.moc"
