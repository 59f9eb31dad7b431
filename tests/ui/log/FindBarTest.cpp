#include "log/FindBar.h"
#include "log/LogView.h"

#include "FixedClock.h"
#include "LogPictures.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>

Q_DECLARE_METATYPE(LogPosition)

namespace {

// Five lines, "hello" in three of them: line 0, line 2 (twice) and line 4.
const std::vector<std::string> findLines { "<ann> hello there", "<bob> nothing here",
    "<cy> HELLO and hello", "<dee> still nothing", "<eve> hello again" };

} // namespace

class FindBarTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LogView> openLog(int maxLines = 100)
    {
        auto log = std::make_unique<LogView>(maxLines, clock_.source());
        log->resize(600, 300);
        log->show();
        if (!QTest::qWaitForWindowExposed(log.get()))
            return nullptr;
        log->appendLines({ findLines, {} });
        log->activateWindow();
        log->setFocus();
        if (!QTest::qWaitFor([&] { return log->hasFocus(); }))
            return nullptr;
        return log;
    }

    static FindBar *barOf(const LogView &log)
    {
        return log.findChild<FindBar *>(QStringLiteral("findBar"));
    }

    static QLineEdit *fieldOf(const LogView &log)
    {
        FindBar *bar = barOf(log);
        return bar ? bar->findChild<QLineEdit *>(QStringLiteral("findField")) : nullptr;
    }

    static QString statusOf(const LogView &log)
    {
        return barOf(log)->findChild<QLabel *>(QStringLiteral("findStatus"))->text();
    }

    // Opens the bar with Ctrl+F and types the text into its field.
    static bool findWithKeys(LogView &log, const QString &text)
    {
        QTest::keyClick(&log, Qt::Key_F, Qt::ControlModifier);
        QLineEdit *field = fieldOf(log);
        if (!field || !field->isVisible() || !field->hasFocus())
            return false;
        QTest::keyClicks(field, text);
        return true;
    }

    FixedClock clock_;

private slots:
    // Ctrl+F shows the bar with the focus in its field; typing searches without case and
    // selects the newest match.
    void typingFindsTheNewestMatch()
    {
        auto log = openLog();
        QVERIFY(log);
        QVERIFY(!barOf(*log) || !barOf(*log)->isVisible());
        QVERIFY(findWithKeys(*log, QStringLiteral("hel")));
        QCOMPARE(statusOf(*log), QStringLiteral("1 of 4"));
        QCOMPARE(log->selectionStart(), (LogPosition { 4, 6 }));
        QCOMPARE(log->selectedText(), QStringLiteral("hel"));
        // Not the "hello" at the end of line 2 any more.
        QTest::keyClicks(fieldOf(*log), QStringLiteral("LO "));
        QCOMPARE(statusOf(*log), QStringLiteral("1 of 3"));
        QCOMPARE(log->selectionStart(), (LogPosition { 4, 6 }));
        QCOMPARE(log->selectedText(), QStringLiteral("hello "));
        QTest::keyClick(fieldOf(*log), Qt::Key_F3);
        QCOMPARE(log->selectionStart(), (LogPosition { 2, 5 }));
        QCOMPARE(log->selectedText(), QStringLiteral("HELLO "));
    }

    // Enter and F3 step to the older matches, Shift with them to the newer ones, round at
    // either end; the count says which match shows.
    void keysStepThroughTheMatches_data()
    {
        QTest::addColumn<QList<int>>("keys"); // with Shift added where above 0xFFFFFF
        QTest::addColumn<LogPosition>("found");
        QTest::addColumn<QString>("status");
        const int shift = int(Qt::ShiftModifier);
        QTest::newRow("Enter: the next older")
            << QList<int> { Qt::Key_Return } << LogPosition { 2, 15 } << "2 of 4";
        QTest::newRow("F3 twice") << QList<int> { Qt::Key_F3, Qt::Key_F3 } << LogPosition { 2, 5 }
                                  << "3 of 4";
        QTest::newRow("Enter to the oldest")
            << QList<int> { Qt::Key_Return, Qt::Key_Return, Qt::Key_Return } << LogPosition { 0, 6 }
            << "4 of 4";
        QTest::newRow("past the oldest, round to the newest")
            << QList<int> { Qt::Key_F3, Qt::Key_F3, Qt::Key_F3, Qt::Key_F3 } << LogPosition { 4, 6 }
            << "1 of 4";
        QTest::newRow("Shift+Enter from the newest, round to the oldest")
            << QList<int> { shift | Qt::Key_Return } << LogPosition { 0, 6 } << "4 of 4";
        QTest::newRow("older, then newer again")
            << QList<int> { Qt::Key_F3, Qt::Key_F3, shift | Qt::Key_F3 } << LogPosition { 2, 15 }
            << "2 of 4";
        QTest::newRow("keypad Enter")
            << QList<int> { Qt::Key_Enter } << LogPosition { 2, 15 } << "2 of 4";
    }

    void keysStepThroughTheMatches()
    {
        QFETCH(QList<int>, keys);
        QFETCH(LogPosition, found);
        QFETCH(QString, status);
        auto log = openLog();
        QVERIFY(log);
        QVERIFY(findWithKeys(*log, QStringLiteral("hello")));
        QCOMPARE(statusOf(*log), QStringLiteral("1 of 4"));
        for (int key : keys) {
            const Qt::KeyboardModifiers modifiers(key & int(Qt::KeyboardModifierMask));
            QTest::keyClick(
                fieldOf(*log), Qt::Key(key & ~int(Qt::KeyboardModifierMask)), modifiers);
        }
        QCOMPARE(log->selectionStart(), found);
        QCOMPARE(log->selectedText().toLower(), QStringLiteral("hello"));
        QCOMPARE(statusOf(*log), status);
        QVERIFY(fieldOf(*log)->hasFocus());
    }

    // The buttons and F3 in the log itself step as the keys in the field do.
    void buttonsAndTheLogStepToo()
    {
        auto log = openLog();
        QVERIFY(log);
        QVERIFY(findWithKeys(*log, QStringLiteral("hello")));
        auto *older = barOf(*log)->findChild<QToolButton *>(QStringLiteral("findOlderButton"));
        auto *newer = barOf(*log)->findChild<QToolButton *>(QStringLiteral("findNewerButton"));
        QVERIFY(older && newer);
        older->click();
        older->click();
        QCOMPARE(log->selectionStart(), (LogPosition { 2, 5 }));
        newer->click();
        QCOMPARE(log->selectionStart(), (LogPosition { 2, 15 }));
        log->setFocus();
        QTRY_VERIFY(log->hasFocus());
        QTest::keyClick(log.get(), Qt::Key_F3);
        QCOMPARE(log->selectionStart(), (LogPosition { 2, 5 }));
        QCOMPARE(statusOf(*log), QStringLiteral("3 of 4"));
        QTest::keyClick(log.get(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(log->selectionStart(), (LogPosition { 2, 15 }));
    }

    // A text that is not in the log says so and marks the field, until it is found again.
    void notFoundMarksTheField()
    {
        auto log = openLog();
        QVERIFY(log);
        QVERIFY(findWithKeys(*log, QStringLiteral("hellx")));
        QCOMPARE(statusOf(*log), QStringLiteral("Not found"));
        QLineEdit *field = fieldOf(*log);
        QVERIFY(barOf(*log)->isNotFound());
        const QColor marked = field->palette().color(QPalette::Base);
        QVERIFY(!log->hasSelection());
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(statusOf(*log), QStringLiteral("1 of 4"));
        QVERIFY(!barOf(*log)->isNotFound());
        QVERIFY(field->palette().color(QPalette::Base) != marked);
        // Enter with nothing found finds nothing.
        QTest::keyClicks(field, QStringLiteral("q"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(statusOf(*log), QStringLiteral("Not found"));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QCOMPARE(statusOf(*log), QString());
        QVERIFY(!barOf(*log)->isNotFound());
    }

    // Escape closes the bar and says so, so that the window can give the focus back; the next
    // Ctrl+F finds the same text again.
    void escapeClosesTheBar()
    {
        auto log = openLog();
        QVERIFY(log);
        QSignalSpy closed(log.get(), &LogView::findClosed);
        QVERIFY(findWithKeys(*log, QStringLiteral("hello")));
        QTest::keyClick(fieldOf(*log), Qt::Key_F3);
        QTest::keyClick(fieldOf(*log), Qt::Key_Escape);
        QVERIFY(!barOf(*log)->isVisible());
        QVERIFY(!log->isFinding());
        QCOMPARE(closed.count(), 1);
        QVERIFY(log->hasFocus());
        QCOMPARE(log->selectionStart(), (LogPosition { 2, 15 }));

        QTest::keyClick(log.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(barOf(*log)->isVisible());
        QCOMPARE(fieldOf(*log)->selectedText(), QStringLiteral("hello"));
        QCOMPARE(statusOf(*log), QStringLiteral("1 of 4"));
        // Escape in the log closes it too.
        log->setFocus();
        QTRY_VERIFY(log->hasFocus());
        QTest::keyClick(log.get(), Qt::Key_Escape);
        QVERIFY(!log->isFinding());
        QCOMPARE(closed.count(), 2);
    }

    // The line menu offers Find too.
    void lineMenuOpensTheBar()
    {
        auto log = openLog();
        QVERIFY(log);
        std::unique_ptr<QMenu> menu(log->createLineMenu(LogPosition { 1, 2 }));
        auto *find = menu->findChild<QAction *>(QStringLiteral("findAction"));
        QVERIFY(find);
        QVERIFY(find->isEnabled());
        QVERIFY(find->text().startsWith(QStringLiteral("&Find...")));
        find->trigger();
        QVERIFY(log->isFinding());
        QTRY_VERIFY(fieldOf(*log)->hasFocus());
    }

    // Lines that come while the bar is open count in; the match shown stays, now further from
    // the newest; the lines that leave the top count out.
    void newLinesKeepTheCountTrue()
    {
        auto log = openLog(6);
        QVERIFY(log);
        QVERIFY(findWithKeys(*log, QStringLiteral("hello")));
        QTest::keyClick(fieldOf(*log), Qt::Key_F3);
        QCOMPARE(statusOf(*log), QStringLiteral("2 of 4"));
        log->appendLines({ { "<fay> hello hello" }, {} });
        QCOMPARE(statusOf(*log), QStringLiteral("4 of 6"));
        QCOMPARE(log->selectionStart(), (LogPosition { 2, 15 }));
        // "<ann> hello there" leaves.
        log->appendLines({ { "<gus> no match" }, {} });
        QCOMPARE(statusOf(*log), QStringLiteral("4 of 5"));
        QCOMPARE(log->selectionStart(), (LogPosition { 1, 15 }));
        QTest::keyClick(fieldOf(*log), Qt::Key_F3);
        QCOMPARE(statusOf(*log), QStringLiteral("5 of 5"));
        QCOMPARE(log->selectionStart(), (LogPosition { 1, 5 }));
        // The line of the match shown leaves: the oldest match takes its place.
        log->appendLines({ { "<hal> a", "<ida> b" }, {} });
        QCOMPARE(statusOf(*log), QStringLiteral("3 of 3"));
        QCOMPARE(log->lines().front(), QStringLiteral("<dee> still nothing"));
        QCOMPARE(log->selectionStart(), (LogPosition { 1, 6 }));
    }

    // The match found stands out, and the other matches in view are marked, with or without the
    // log's focus.
    void matchesInViewAreMarked()
    {
        auto log = openLog();
        QVERIFY(log);
        QVERIFY(findWithKeys(*log, QStringLiteral("hello")));
        const QImage image = viewportImage(*log);
        const QColor found(255, 160, 60);
        const QColor other(255, 235, 140);
        const QRect newest = textArea(*log, 4, 6, 11);
        const QRect inLineTwo = textArea(*log, 2, 15, 20);
        QVERIFY(pixelsOf(image, newest, found) > newest.width() * newest.height() / 2);
        QCOMPARE(pixelsOf(image, newest, other), 0);
        QVERIFY(pixelsOf(image, inLineTwo, other) > inLineTwo.width() * inLineTwo.height() / 2);
        QCOMPARE(pixelsOf(image, textArea(*log, 1, 0, 18), other), 0);

        QTest::keyClick(fieldOf(*log), Qt::Key_Escape);
        const QImage closed = viewportImage(*log);
        QCOMPARE(pixelsOf(closed, inLineTwo, other), 0);
        QCOMPARE(pixelsOf(closed, newest, found), 0);
    }

    // A match far up the log is scrolled into view, above the bar.
    void theMatchScrollsIntoView()
    {
        auto log = openLog(2000);
        QVERIFY(log);
        LineBatch batch;
        for (int i = 0; i < 1000; ++i)
            batch.lines.push_back("<host> line " + std::to_string(i));
        log->appendLines(batch);
        QVERIFY(findWithKeys(*log, QStringLiteral("line 17 ")));
        // Not found: line 17 has no blank after it.
        QCOMPARE(statusOf(*log), QStringLiteral("Not found"));
        QTest::keyClick(fieldOf(*log), Qt::Key_Backspace);
        QCOMPARE(statusOf(*log), QStringLiteral("1 of 11"));
        QTest::keyClick(fieldOf(*log), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(fieldOf(*log), QStringLiteral("line 5"));
        QCOMPARE(statusOf(*log), QStringLiteral("1 of 111"));
        QCOMPARE(log->selectionStart(), (LogPosition { 5 + 599, 7 }));
        QTest::keyClick(fieldOf(*log), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(statusOf(*log), QStringLiteral("111 of 111"));
        const LogPosition oldest { 5 + 5, 7 };
        QCOMPARE(log->selectionStart(), oldest);
        const QRect shown = log->caretRect(oldest);
        const QRect bar = barOf(*log)->geometry();
        QVERIFY(log->viewport()->rect().contains(shown));
        QVERIFY(shown.bottom() < bar.top());
    }

    // The bar alone: what it asks for and what it says.
    void theBarAsksAndTells()
    {
        FindBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QSignalSpy typed(&bar, &FindBar::textChanged);
        QSignalSpy older(&bar, &FindBar::olderWanted);
        QSignalSpy newer(&bar, &FindBar::newerWanted);
        QSignalSpy closed(&bar, &FindBar::closed);
        bar.open();
        QLineEdit *field = bar.findChild<QLineEdit *>(QStringLiteral("findField"));
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("ab"));
        QCOMPARE(typed.count(), 2);
        QCOMPARE(typed.back().front().toString(), QStringLiteral("ab"));
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_F3);
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(older.count(), 2);
        QCOMPARE(newer.count(), 1);
        bar.showCount(2, 7);
        QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("findStatus"))->text(),
            QStringLiteral("2 of 7"));
        bar.showCount(0, 0);
        QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("findStatus"))->text(),
            QStringLiteral("Not found"));
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QVERIFY(bar.isHidden());
    }
};

QTEST_MAIN(FindBarTest)
#include "FindBarTest.moc"
