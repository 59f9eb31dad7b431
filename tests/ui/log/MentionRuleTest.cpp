/*
 * Runs lines through a LogStore that holds a MentionRule and checks which of them come out marked
 * as mentions. The table-driven test builds a rule from a host name and a comma-separated list,
 * appends one line with its origin and code page, then reads the mark and the text back. The other
 * tests check how the list is split, how a line's delivery overrides a match, and how marks move
 * as old lines drop out. In each store test the rule is set before the append, because a line is
 * judged on arrival by the rule then in force.
 */
#include "log/MentionRule.h"
#include "log/LogStore.h"

#include <QTest>

#include <arpa/inet.h>

using namespace Qt::StringLiterals;

namespace {

// Only the offset of the text and the delivery vary between tests; the peer and the other number
// are fixed filler. The default delivery, Shared, is one under which a matching line is marked.
// inet_addr already returns network byte order.
LineOrigin originAt(std::uint16_t textStart, LineDelivery delivery = LineDelivery::Shared)
{
    return { PeerAddress::v4(::inet_addr("10.0.0.7"), 6540), 3600, textStart, delivery };
}

} // namespace

// Which lines the log marks as naming the user: the text after the sender's "<name> " holds this
// computer's host name or one of the user's words, whole and in any letter case, as the log
// shows the text.
class MentionRuleTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with linesThatNameTheUser by the _data suffix and runs that test
    // once per row, so the two must be renamed together.
    void linesThatNameTheUser_data()
    {
        // The order and types here must match the << chains below and the QFETCH names in the
        // test; Qt Test checks the types only at run time.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("legacy"); // empty: windows-1252
        QTest::addColumn<int>("textStart");
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("named");

        const QString host = u"pc-lisa"_s;
        const QString none;
        QTest::newRow("the host name")
            << "<bob> pc-lisa, are you there?"_ba << none << 0 << host << none << true;
        QTest::newRow("the host name in capitals")
            << "<bob> PC-LISA ping"_ba << none << 0 << host << none << true;
        QTest::newRow("the host name inside a longer name")
            << "<bob> pc-lisa2 is down"_ba << none << 0 << host << none << false;
        QTest::newRow("a word at the end")
            << "<bob> thanks lisa"_ba << none << 0 << host << u"Lisa"_s << true;
        QTest::newRow("a word at the start, in another case")
            << "<bob> LISA: lunch?"_ba << none << 0 << none << u"lisa"_s << true;
        QTest::newRow("a word inside another word")
            << "<bob> Monalisa smiles"_ba << none << 0 << host << u"lisa"_s << false;
        QTest::newRow("a word at the start of another word")
            << "<bob> lisas cat"_ba << none << 0 << host << u"lisa"_s << false;
        QTest::newRow("a digit after the word")
            << "<bob> lisa2 has it"_ba << none << 0 << host << u"lisa"_s << false;
        QTest::newRow("an underscore before the word")
            << "<bob> old_lisa"_ba << none << 0 << host << u"lisa"_s << false;
        QTest::newRow("punctuation either side")
            << "<bob> (Lisa)!"_ba << none << 0 << host << u"lisa"_s << true;
        QTest::newRow("an apostrophe after the word")
            << "<bob> lisa's desk"_ba << none << 0 << host << u"lisa"_s << true;
        QTest::newRow("a hyphen before the word")
            << "<bob> mona-lisa"_ba << none << 0 << none << u"lisa"_s << true;
        // The first hit, in "lisas", fails on the letter after it. The search has to go on to the
        // later whole word instead of giving up there.
        QTest::newRow("the word only further on, once whole")
            << "<bob> lisas and lisa"_ba << none << 0 << none << u"lisa"_s << true;
        QTest::newRow("only in the sender's name")
            << "<lisa> hello all"_ba << none << 0 << host << u"lisa"_s << false;
        QTest::newRow("the host name only as the sender")
            << "<pc-lisa> hello all"_ba << none << 0 << host << none << false;
        QTest::newRow("in the sender's name and in the text")
            << "<lisa> lisa here"_ba << none << 0 << none << u"lisa"_s << true;
        QTest::newRow("a line of no sender's name")
            << "lisa, call me"_ba << none << 0 << none << u"lisa"_s << true;
        // textStart is 11 because "[12:00:01] " takes 11 characters, so the sender's "<" stands at
        // offset 11. The next row needs the same offset to leave the name out.
        QTest::newRow("after the time in front")
            << "[12:00:01] <bob> hi lisa"_ba << none << 11 << none << u"lisa"_s << true;
        QTest::newRow("the sender's name after the time in front")
            << "[12:00:01] <lisa> hi"_ba << none << 11 << none << u"lisa"_s << false;
        QTest::newRow("a word of two")
            << "<bob> ping Team Red now"_ba << none << 0 << none << u"team red"_s << true;
        QTest::newRow("a word of two, the second inside another word")
            << "<bob> team redder"_ba << none << 0 << none << u"team red"_s << false;
        // A regex \b would miss this one, since "+" and "?" are both non-word characters. What
        // counts is that no letter or digit touches the match, which is also why "c++x" fails in
        // the next row.
        QTest::newRow("a word that ends in signs")
            << "<bob> who knows C++?"_ba << none << 0 << none << u"c++"_s << true;
        QTest::newRow("a word that ends in signs, a letter after it")
            << "<bob> c++x"_ba << none << 0 << none << u"c++"_s << false;
        QTest::newRow("one of several words, blanks and empty entries around")
            << "<bob> ask anna"_ba << none << 0 << none << u" lisa ,, Anna , "_s << true;
        QTest::newRow("none of several words")
            << "<bob> ask annabel"_ba << none << 0 << none << u"lisa, anna"_s << false;
        // With no host name and no words nothing may match, though a plain search finds an empty
        // string in any text.
        QTest::newRow("nothing to be named")
            << "<bob> lisa"_ba << none << 0 << none << none << false;
        QTest::newRow("UTF-8 in another case") << "<bob> \xC5\xBD"
                                                  "OFIE, come"_ba
                                               << none << 0 << none << u"\u017Eofie"_s << true;
        QTest::newRow("UTF-8, a letter with an accent after the word")
            << "<bob> \xC5\xBD"
               "ofie\xC3\xA1"_ba
            << none << 0 << none << u"\u017Eofie"_s << false;
        QTest::newRow("UTF-8, a letter with an accent before the word")
            << "<bob> \xC3\xA9lisa"_ba << none << 0 << none << u"lisa"_s << false;
        // The bytes CC 81 are U+0301, which turns the final "a" into an accented letter, so the
        // word shown is no longer "lisa".
        QTest::newRow("UTF-8, a combining accent after the word")
            << "<bob> lisa\xCC\x81"_ba << none << 0 << none << u"lisa"_s << false;
        // U+1D400 is a letter that takes two UTF-16 units. Looking at just the unit before the
        // match would see half a surrogate pair; the whole code point has to be classified. The
        // next row is the counterpart: U+1F600 is a pair too, but no letter, so the word stays
        // whole.
        QTest::newRow("UTF-8, a letter beyond the BMP before the word")
            << "<bob> \xF0\x9D\x90\x80lisa"_ba << none << 0 << none << u"lisa"_s << false;
        QTest::newRow("UTF-8, a picture beyond the BMP after the word")
            << "<bob> lisa\xF0\x9F\x98\x80"_ba << none << 0 << none << u"lisa"_s << true;
        QTest::newRow("an ASCII word in a line of UTF-8")
            << "<bob> caf\xC3\xA9 with Lisa"_ba << none << 0 << none << u"lisa"_s << true;
        QTest::newRow("the code page chosen, in another case")
            << "<bob> \x8E"
               "OFIE, come"_ba
            << u"windows-1250"_s << 0 << none << u"\u017Eofie"_s << true;
        QTest::newRow("the code page chosen, a letter after the word")
            << "<bob> \x8E"
               "ofie\xE1"_ba
            << u"windows-1250"_s << 0 << none << u"\u017Eofie"_s << false;
        // C9 followed by a comma is not valid UTF-8, so the line is read in the code page, where
        // C9 is É and matches é regardless of case.
        QTest::newRow("windows-1252 unless chosen")
            << "<bob> Ren\xC9, hi"_ba << none << 0 << none << u"ren\u00E9"_s << true;
    }

    void linesThatNameTheUser()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, legacy);
        QFETCH(int, textStart);
        QFETCH(QString, hostName);
        QFETCH(QString, words);
        QFETCH(bool, named);

        LogStore store(10);
        store.setMentionRule(MentionRule(hostName, MentionRule::wordsOf(words)));
        const std::optional<TextEncoding> page = legacy.isEmpty()
            ? TextEncoding::windows1252()
            : TextEncoding::named(legacy.toStdString());
        // QVERIFY leaves the test on failure, so an unknown code page name never reaches the *page
        // below.
        QVERIFY(page);
        store.append(
            { { line.toStdString() }, { originAt(static_cast<std::uint16_t>(textStart)) } }, *page);
        QCOMPARE(store.isMention(0), named);
        // The mark is beside the text, never in it.
        QVERIFY(store.utf8(0) == LogStore::shownText(line.toStdString(), *page));
    }

    void wordsOfAList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("nothing") << QString() << QStringList();
        QTest::newRow("one") << u"lisa"_s << QStringList { u"lisa"_s };
        QTest::newRow("blanks around the entries")
            << u"  lisa ,\tteam red  "_s << QStringList { u"lisa"_s, u"team red"_s };
        // Splitting at the commas gives six entries: three empty, one a lone blank, and the two
        // words that remain in their order.
        QTest::newRow("empty entries left out")
            << u",lisa,, ,anna,"_s << QStringList { u"lisa"_s, u"anna"_s };
    }

    void wordsOfAList()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, words);
        QCOMPARE(MentionRule::wordsOf(list), words);
    }

    // A line written here goes to the one it names; it is not one for the user.
    void linesWrittenHereNeverNameTheUser()
    {
        LogStore store(10);
        store.setMentionRule(MentionRule(u"pc-lisa"_s, { u"lisa"_s }));
        // Origins pair with lines by position. The first line would match by its text, so its
        // delivery alone keeps it unmarked; the other two show that ToThisHost and Shared lines
        // are still judged.
        store.append({ { "<pc-lisa> lisa, note to self", "<bob> lisa!", "<bob> lisa?" },
            { originAt(0, LineDelivery::SentToOne), originAt(0, LineDelivery::ToThisHost),
                originAt(0) } });
        QCOMPARE(store.isMention(0), false);
        QCOMPARE(store.isMention(1), true);
        QCOMPARE(store.isMention(2), true);
    }

    // A new rule judges the lines that come after it; the marks of the lines held stay, and
    // leave with their lines.
    void marksStayWithTheirLines()
    {
        // Room for three lines, so the fourth append pushes out the first. Marks go from true,
        // false under the first rule to true, false, false, true, and then to false, false, true.
        LogStore store(3);
        store.setMentionRule(MentionRule({}, { u"lisa"_s }));
        store.append({ { "<bob> lisa", "<bob> anna" }, {} });
        store.setMentionRule(MentionRule({}, { u"anna"_s }));
        store.append({ { "<bob> lisa", "<bob> anna" }, {} });
        QCOMPARE(store.lineCount(), 3);
        QCOMPARE(store.text(0), u"<bob> anna"_s);
        // This "anna" line came in under the "lisa" rule. True here would mean that held lines
        // were judged again, or that the dropped line's mark stayed behind at index 0.
        QCOMPARE(store.isMention(0), false);
        QCOMPARE(store.isMention(1), false);
        QCOMPARE(store.isMention(2), true);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include has to follow the class,
// because Q_OBJECT is used in a source file here.
QTEST_GUILESS_MAIN(MentionRuleTest)
#include "MentionRuleTest.moc"
