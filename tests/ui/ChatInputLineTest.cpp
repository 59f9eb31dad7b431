/*
 * Tests the chat input line through its keys, signals and visible state: handing a line on, the
 * history, the byte budget and the recipient tag. Each test builds a fresh line with a limit of 60
 * bytes and a measure that stands for the size of the finished chat line. A line enters the
 * history through takeSentLine(), so tests that need one set a text and call that first. Functions
 * ending in _data supply the rows for the test of the same name.
 */
#include "ChatInputLine.h"

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A chat line as long as the text and a ten-byte prefix, unless the test changes the prefix.
struct Measure
{
    // Shared with every function handed out, so a test can change the prefix after the line has
    // been built.
    std::shared_ptr<std::size_t> prefix = std::make_shared<std::size_t>(10);

    ChatInputLine::LineMeasure function() const
    {
        // Captures the pointer, not the struct: most tests pass the function of a temporary
        // Measure that is gone when the line calls it.
        return [prefix = prefix](const QString &text) {
            return *prefix + static_cast<std::size_t>(text.toUtf8().size());
        };
    }
};

// Less the usual prefix of 10, this leaves 50 bytes for the text.
constexpr std::size_t maxBytes = 60;

QString accessibleText(QWidget *widget, QAccessible::Text kind)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    // Without an interface the text is empty, so a comparison with the expected words fails
    // instead of crashing.
    return accessible ? accessible->text(kind) : QString();
}

} // namespace

class ChatInputLineTest : public QObject
{
    Q_OBJECT

private slots:
    void enterHandsTheLineOnAndKeepsIt()
    {
        QWidget parent;
        ChatInputLine line(maxBytes, Measure().function(), &parent);
        QSignalSpy entered(&line, &ChatInputLine::lineEntered);
        QSignalSpy returnPressed(&line, &QLineEdit::returnPressed);

        // An empty line leaves Enter to the line edit.
        QTest::keyClick(&line, Qt::Key_Return);
        QCOMPARE(entered.count(), 0);
        QCOMPARE(returnPressed.count(), 1);

        QTest::keyClicks(&line, QStringLiteral("hello"));
        // The keypad's Enter has a key code of its own, apart from Return above; the line has to
        // treat both alike.
        QTest::keyClick(&line, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(entered.count(), 1);
        QCOMPARE(entered.at(0).at(0).toString(), QStringLiteral("hello"));
        // Still the one from the empty line: with text in it, the line keeps Enter to itself.
        QCOMPARE(returnPressed.count(), 1);
        // Until the owner says it went out, the text stays.
        QCOMPARE(line.text(), QStringLiteral("hello"));
        line.takeSentLine();
        QCOMPARE(line.text(), QString());
    }

    void historySteps_data()
    {
        QTest::addColumn<QString>("keys"); // U = Up, D = Down
        QTest::addColumn<QString>("shown");

        // The history is "first", "second", and below it the draft. "UUU" shows second, first,
        // first; "UDD" shows second, draft, draft: both ends hold and neither wraps round.
        QTest::newRow("up once") << QStringLiteral("U") << QStringLiteral("second");
        QTest::newRow("up past the oldest") << QStringLiteral("UUU") << QStringLiteral("first");
        QTest::newRow("down past the draft") << QStringLiteral("UDD") << QStringLiteral("draft");
        QTest::newRow("down at the draft") << QStringLiteral("D") << QStringLiteral("draft");
    }

    void historySteps()
    {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QWidget parent;
        ChatInputLine line(maxBytes, Measure().function(), &parent);
        // Sent without Enter: takeSentLine() alone moves the text into the history and clears the
        // line.
        for (const char *sent : { "first", "second" }) {
            line.setText(QLatin1String(sent));
            line.takeSentLine();
        }
        // Not sent, so it is the draft that stepping down has to bring back.
        line.setText(QStringLiteral("draft"));
        for (const QChar key : keys)
            QTest::keyClick(&line, key == QLatin1Char('U') ? Qt::Key_Up : Qt::Key_Down);
        QCOMPARE(line.text(), shown);
    }

    void changedHistoryEntryIsKeptUntilALineIsSent()
    {
        QWidget parent;
        ChatInputLine line(maxBytes, Measure().function(), &parent);
        line.setText(QStringLiteral("old"));
        line.takeSentLine();
        QTest::keyClick(&line, Qt::Key_Up);
        line.setText(QStringLiteral("old, changed"));
        // Down leaves the changed entry for the empty draft, and Up returns to it. The change must
        // have been stored on leaving, or "old" would show again.
        QTest::keyClick(&line, Qt::Key_Down);
        QTest::keyClick(&line, Qt::Key_Up);
        QCOMPARE(line.text(), QStringLiteral("old, changed"));
        // A modified Up is the line edit's, not a history step.
        QTest::keyClick(&line, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(line.text(), QStringLiteral("old, changed"));
    }

    void lineThatFailedLaterComesBack_data()
    {
        QTest::addColumn<QString>("typedSince");
        QTest::addColumn<QStringList>("upSteps"); // what each Up shows after the line came back

        // Nothing was typed, so the history holds "waited" alone, and the second Up stays on it as
        // the oldest entry.
        QTest::newRow("into an empty line")
            << QString() << QStringList { QStringLiteral("waited"), QStringLiteral("waited") };
        // The typed text gives up its place to the returning line but is not lost: it becomes the
        // newest entry, above "waited".
        QTest::newRow("text typed since goes to the history") << QStringLiteral(
            "typing") << QStringList { QStringLiteral("typing"), QStringLiteral("waited") };
    }

    void lineThatFailedLaterComesBack()
    {
        QFETCH(QString, typedSince);
        QFETCH(QStringList, upSteps);
        QWidget parent;
        ChatInputLine line(maxBytes, Measure().function(), &parent);
        line.setText(QStringLiteral("waited"));
        line.takeSentLine();
        // Has to come between the sending and the return, as text typed while the line was on its
        // way.
        line.setText(typedSince);

        line.restoreLine(QStringLiteral("waited"));
        QCOMPARE(line.text(), QStringLiteral("waited"));
        QStringList shown;
        for (qsizetype i = 0; i < upSteps.size(); ++i) {
            QTest::keyClick(&line, Qt::Key_Up);
            shown << line.text();
        }
        QCOMPARE(shown, upSteps);
        // Back down, the line that came back is still there to send.
        for (qsizetype i = 0; i < upSteps.size(); ++i)
            QTest::keyClick(&line, Qt::Key_Down);
        // As many steps down as up. In the first row the second Up did not move, so one Down is
        // left over and must stop at the draft.
        QCOMPARE(line.text(), QStringLiteral("waited"));
    }

    void byteBudget_data()
    {
        QTest::addColumn<int>("typed"); // bytes of text; each chat line has 10 more
        QTest::addColumn<QString>("budget");
        QTest::addColumn<bool>("redFrame");

        QTest::newRow("empty") << 0 << QString() << false;
        // 17 and the prefix make 27, which leaves 33 bytes and no message. One byte more leaves
        // 32, the first count to show.
        QTest::newRow("plenty of room") << 17 << QString() << false;
        QTest::newRow("first count shown") << 18 << QStringLiteral("32 bytes left") << false;
        QTest::newRow("one left") << 49 << QStringLiteral("1 byte left") << false;
        // 50 + 10 is exactly 60: a full line is still allowed, so there is no frame. At 51 the
        // count turns to "too long" and the frame appears.
        QTest::newRow("exactly full") << 50 << QStringLiteral("0 bytes left") << false;
        QTest::newRow("one too long") << 51 << QStringLiteral("1 byte too long") << true;
        QTest::newRow("far too long") << 70 << QStringLiteral("20 bytes too long") << true;
    }

    void byteBudget()
    {
        QFETCH(int, typed);
        QFETCH(QString, budget);
        QFETCH(bool, redFrame);
        QWidget parent;
        ChatInputLine line(maxBytes, Measure().function(), &parent);
        QSignalSpy changed(&line, &ChatInputLine::byteBudgetChanged);
        line.setText(QString(typed, QLatin1Char('x')));
        // A budget that stays empty may send no signal, and last() needs an entry, so no signal
        // counts as the empty text.
        QCOMPARE(changed.isEmpty() ? QString() : changed.last().at(0).toString(), budget);
        QCOMPARE(line.styleSheet().contains(QLatin1String("border")), redFrame);
    }

    void budgetCountsBytesNotCharacters()
    {
        QWidget parent;
        ChatInputLine line(maxBytes, Measure().function(), &parent);
        QSignalSpy changed(&line, &ChatInputLine::byteBudgetChanged);
        // 25 euro signs are 75 bytes: 25 too long, though only 25 characters.
        line.setText(QString(25, QChar(0x20AC)));
        // 75 bytes and the prefix make 85, which is 25 over the limit of 60. Counted as
        // characters, 35 would have fitted.
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("25 bytes too long"));
    }

    void budgetFollowsTheMeasure()
    {
        Measure measure;
        QWidget parent;
        ChatInputLine line(maxBytes, measure.function(), &parent);
        QSignalSpy changed(&line, &ChatInputLine::byteBudgetChanged);
        line.setText(QString(45, QLatin1Char('x')));
        // 45 + 10 = 55, so 5 are left; with the prefix at 20 below, the same text makes 65, 5 too
        // many.
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("5 bytes left"));
        // The name the next line carries grew, say; the text did not change.
        *measure.prefix = 20;
        // The line cannot see that its measure now answers differently. Whoever changes what the
        // measure depends on has to call this.
        line.updateByteBudget();
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("5 bytes too long"));
        QVERIFY(line.styleSheet().contains(QLatin1String("border")));
    }

    // While the line writes to one person, the name shows inside the line, in front of the
    // text, and the line's accessible name and description say so; the line keeps its size.
    void showsToWhomItWrites()
    {
        QWidget parent;
        ChatInputLine line(maxBytes, Measure().function(), &parent);
        line.setGeometry(10, 20, 300, 21);
        // The parent has to be on show, since isVisible() is false for any child of a hidden
        // window.
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(accessibleText(&line, QAccessible::Name), QStringLiteral("Line to send"));
        // Taken before a recipient is set, to prove at the end that the tag's room is given back.
        const QMargins plainMargins = line.textMargins();

        line.setRecipient(QStringLiteral("bob"));
        // This pointer serves to the end of the test, so the line has to keep one label and change
        // it, not make a new one for each recipient.
        auto *tag = line.findChild<QLabel *>(QStringLiteral("recipientLabel"));
        QVERIFY(tag);
        QVERIFY(tag->isVisible());
        QCOMPARE(tag->text(), QStringLiteral("To bob only"));
        QVERIFY(line.rect().contains(tag->geometry()));
        // The text begins after the tag.
        QVERIFY(line.textMargins().left() >= tag->geometry().right() - 3);
        // The tag takes its room from the text margins, not by moving or widening the line.
        QCOMPARE(line.geometry(), QRect(10, 20, 300, 21));
        QCOMPARE(
            accessibleText(&line, QAccessible::Name), QStringLiteral("Line to send to bob only"));
        QCOMPARE(accessibleText(&line, QAccessible::Description),
            QStringLiteral("Enter sends the line to bob alone; Escape in the empty line writes to "
                           "everyone again; Up and Down step through the lines sent before"));

        // A long name gives way to the text; the whole name is the line's tooltip.
        const QString longName(200, QLatin1Char('x'));
        line.setRecipient(longName);
        // At most 150 of the line's 300 pixels, so at least half stays free for typing.
        QVERIFY(tag->width() <= line.width() / 2);
        QCOMPARE(line.toolTip(), QStringLiteral("To %1 only").arg(longName));

        // An empty name means everyone, and has to undo tag, margins, tooltip and accessible name
        // together.
        line.setRecipient({});
        QVERIFY(!tag->isVisible());
        QCOMPARE(line.textMargins(), plainMargins);
        QCOMPARE(line.toolTip(), QString());
        QCOMPARE(accessibleText(&line, QAccessible::Name), QStringLiteral("Line to send"));
    }

    // Escape in the empty line asks to write to everyone again, only while it writes to one;
    // with text in the line, Escape leaves the text alone.
    void escapeInTheEmptyLineWritesToEveryone_data()
    {
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wanted");
        // Only this row meets both conditions; each of the others breaks one of them, with text in
        // the line or with no recipient.
        QTest::newRow("writing to one, empty line") << "bob"
                                                    << "" << true;
        QTest::newRow("writing to one, text in the line") << "bob"
                                                          << "half a li" << false;
        QTest::newRow("writing to everyone") << ""
                                             << "" << false;
    }

    void escapeInTheEmptyLineWritesToEveryone()
    {
        QFETCH(QString, recipient);
        QFETCH(QString, text);
        QFETCH(bool, wanted);
        ChatInputLine line(maxBytes, Measure().function(), nullptr);
        line.setRecipient(recipient);
        line.setText(text);
        // Created after the set-up, so only what Escape causes is counted.
        QSignalSpy everyone(&line, &ChatInputLine::everyoneWanted);
        QTest::keyClick(&line, Qt::Key_Escape);
        QCOMPARE(everyone.count(), wanted ? 1 : 0);
        QCOMPARE(line.text(), text);
    }

    void backdropFollowsTheLine()
    {
        QWidget parent;
        ChatInputLine line(maxBytes, Measure().function(), &parent);
        // Looked up from the parent: the line makes this widget itself, and its geometry is
        // compared in the parent's coordinates.
        auto *backdrop = parent.findChild<QWidget *>(QStringLiteral("inputLineBackdrop"));
        QVERIFY(backdrop);
        line.setGeometry(10, 20, 200, 21);
        parent.show(); // a hidden widget's moves and resizes wait for its showing
        // The backdrop keeps the line's left edge and width but is inset by 3 pixels above and
        // below: 20 + 3 = 23, and 21 - 6 = 15.
        QCOMPARE(backdrop->geometry(), QRect(10, 23, 200, 15));
        line.move(12, 30);
        // A move alone, with no resize, has to carry the backdrop along: 30 + 3 = 33.
        QCOMPARE(backdrop->geometry(), QRect(12, 33, 200, 15));
        QVERIFY(backdrop->autoFillBackground());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file follows because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(ChatInputLineTest)
#include "ChatInputLineTest.moc"
