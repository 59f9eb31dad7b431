/*
 * Checks a line store that is capped by line count: what stays and what leaves on append, how
 * received bytes become shown text, and how origins, links, character offsets and search results
 * follow the lines as they move. Each test builds its own store, feeds it batches from the helpers
 * at the top and compares what the store answers. Line numbers are places from the oldest line
 * still held, starting at 0, so the same line gets a lower number once older ones leave. Columns,
 * lengths and offsets count UTF-16 units, not bytes.
 */
#include "log/LogStore.h"

#include <QTest>

#include <arpa/inet.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

// QTest::addColumn and QFETCH carry values through QVariant, so both types used as data columns
// must be known to the meta-type system. The macro has to stand at global scope, outside the
// unnamed namespace below.
Q_DECLARE_METATYPE(LogPosition)
Q_DECLARE_METATYPE(std::optional<LogMatch>)

char *toString(const std::optional<LogMatch> &match)
{
    // QTest releases the returned text with delete[], so even the fixed words are copied with
    // qstrdup rather than returned as a literal.
    if (!match)
        return qstrdup("no match");
    return QTest::toString(QStringLiteral("line %1, %2 characters from %3")
                               .arg(match->line)
                               .arg(match->length)
                               .arg(match->start));
}

namespace {

// Lines "line <n>" from a running number, each with an origin that says the same number.
class NumberedLines
{
public:
    LineBatch next(int count)
    {
        LineBatch batch;
        for (int i = 0; i < count; ++i, ++number_) {
            batch.lines.push_back("line " + std::to_string(number_));
            batch.origins.push_back(originFor(number_));
        }
        return batch;
    }

    // Static and computed from the number alone, so a test can work out the origin a kept line
    // must have without remembering what it appended.
    static LineOrigin originFor(int number)
    {
        const std::string address
            = "10.0." + std::to_string(number / 256) + "." + std::to_string(number % 256);
        // inet_addr gives the address in network byte order. For number 300 the port is 1300, the
        // second of the day 18300 and the last value 6. The port must fit 16 bits, so numbers up
        // to 64535 stay distinct.
        return { PeerAddress::v4(::inet_addr(address.c_str()), std::uint16_t(1000 + number)),
            std::uint32_t(number * 61), std::uint16_t(number % 7) };
    }

private:
    int number_ = 0;
};

// Reads through the store's own indexes from 0 to lineCount() - 1, so the result also shows the
// order, oldest first.
QStringList textsOf(const LogStore &store)
{
    QStringList texts;
    for (int i = 0; i < store.lineCount(); ++i)
        texts << store.text(i);
    return texts;
}

// Cuts each span out of the shown text, so a span that counted bytes instead of UTF-16 units would
// give the wrong words on a line with non-ASCII text before the link.
QStringList linkTexts(const LogStore &store, int line)
{
    const QString text = store.text(line);
    QStringList links;
    for (const LinkSpan &span : store.links(line))
        links << text.mid(span.start, span.length);
    return links;
}

// Leaves the origins empty, for tests that look at the text and not at the senders.
LineBatch batchOf(const std::vector<std::string> &lines)
{
    return { lines, {} };
}

// The lines that the find tests search.
void appendFindLines(LogStore &store)
{
    // "<cy> Grüße aus Köln, hello"
    const std::string german = std::string("<cy> Gr\xC3\xBC\xC3\x9F") + "e aus K\xC3\xB6ln, hello";
    store.append(batchOf({ "<ann> Hello there", "<bob> hello HELLO", german, "<dee> nothing",
        "<eve> \xF0\x9F\x98\x80 hello again", "<fay> aaaa" }));
}

} // namespace

// QTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The column names there must match the QFETCH names, and the types too.
class LogStoreTest : public QObject
{
    Q_OBJECT

private slots:
    // The newest lines stay, oldest first, each with its own origin; the oldest leave the front,
    // and the first number counts those that left.
    void appendKeepsTheNewestLines_data()
    {
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QList<int>>("batches");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QList<int>>("removed"); // by each batch
        QTest::addColumn<qint64>("firstNumber");
        QTest::newRow("fewer than the cap")
            << 5 << QList<int> { 3 } << QStringList { "line 0", "line 1", "line 2" }
            << QList<int> { 0 } << qint64(0);
        QTest::newRow("exactly the cap")
            << 3 << QList<int> { 1, 2 } << QStringList { "line 0", "line 1", "line 2" }
            << QList<int> { 0, 0 } << qint64(0);
        QTest::newRow("one batch beyond the cap never enters in full")
            << 3 << QList<int> { 5 } << QStringList { "line 2", "line 3", "line 4" }
            << QList<int> { 0 } << qint64(0);
        // Two lines fit; the next two make four, so one leaves; two more make five, so two leave.
        // The first number is the sum, 0 + 1 + 2 = 3.
        QTest::newRow("batches push the oldest out")
            << 3 << QList<int> { 2, 2, 2 } << QStringList { "line 3", "line 4", "line 5" }
            << QList<int> { 0, 1, 2 } << qint64(3);
        QTest::newRow("a batch larger than the cap replaces every line")
            << 3 << QList<int> { 3, 4 } << QStringList { "line 4", "line 5", "line 6" }
            << QList<int> { 0, 3 } << qint64(3);
        QTest::newRow("one line at a time at the cap")
            << 2 << QList<int> { 1, 1, 1, 1 } << QStringList { "line 2", "line 3" }
            << QList<int> { 0, 0, 1, 1 } << qint64(2);
    }

    void appendKeepsTheNewestLines()
    {
        QFETCH(int, maxLines);
        QFETCH(QList<int>, batches);
        QFETCH(QStringList, kept);
        QFETCH(QList<int>, removed);
        QFETCH(qint64, firstNumber);
        LogStore store(maxLines);
        NumberedLines lines;
        for (qsizetype i = 0; i < batches.size(); ++i) {
            const int size = batches[i];
            // Asked before the append, as the forecast depends on how many lines are held at that
            // moment; it must agree with what the append then reports as removed.
            QCOMPARE(store.leavingFor(std::size_t(size)), removed[i]);
            const LogStore::Change change = store.append(lines.next(size));
            QCOMPARE(change.removed, removed[i]);
            // Only lines that entered count as appended: a batch of 5 with a cap of 3 reports 3.
            QCOMPARE(change.appended, std::min(size, maxLines));
        }
        QCOMPARE(textsOf(store), kept);
        QCOMPARE(store.firstLineNumber(), firstNumber);
        for (int i = 0; i < store.lineCount(); ++i) {
            // Skips the five characters of "line " to get the running number. It cannot be taken
            // from firstLineNumber() + i, because the two differ once a batch is larger than the
            // cap.
            const int number = kept[i].mid(5).toInt();
            QCOMPARE(store.origin(i), NumberedLines::originFor(number));
            QCOMPARE(store.utf8(i), kept[i].toStdString());
        }
    }

    // Senders of either family are kept beside their lines, an IPv6 one with its scope, and
    // written back as the window shows them.
    void originsOfEitherFamilyKept_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("shown");
        QTest::newRow("IPv4") << "10.0.0.7"
                              << "10.0.0.7:6540";
        QTest::newRow("IPv6") << "fd00::7"
                              << "[fd00::7]:6540";
        // On Linux the loopback interface has index 1, so the scope given as a number comes back
        // as the name lo.
        QTest::newRow("IPv6 link-local on lo") << "fe80::1%1"
                                               << "[fe80::1%lo]:6540";
        // With no interface of that index there is no name to show, and the number itself is
        // written.
        QTest::newRow("IPv6 link-local, no such interface") << "fe80::1%4000000"
                                                            << "[fe80::1%4000000]:6540";
    }
    void originsOfEitherFamilyKept()
    {
        QFETCH(QString, sender);
        QFETCH(QString, shown);
        LineOrigin origin;
        // The port is passed apart from the address, so the row holds a bare sender and the shown
        // text gains the port, with brackets around an IPv6 address.
        origin.sender = PeerAddress::parse(sender.toStdString(), 6540);
        origin.secondOfDay = 45296;
        origin.textStart = 3;
        origin.delivery = LineDelivery::ToThisHost;
        // The same host from another port, and another host between them, keep theirs.
        LineOrigin otherPort = origin;
        // Differs from the first origin in the port alone, so a store that told senders apart by
        // address only would hand back the wrong port for the third line.
        otherPort.sender.port = 7000;
        const LineOrigin other = NumberedLines::originFor(5);
        LogStore store(10);
        store.append({ { "first", "second", "third" }, { origin, other, otherPort } });
        QCOMPARE(store.origin(0), origin);
        QCOMPARE(store.origin(1), other);
        QCOMPARE(store.origin(2), otherPort);
        QCOMPARE(QString::fromStdString(store.origin(0).sender.text()), shown);
    }

    // Lines of every length up to beyond a chunk, in chunks of 16 bytes: each comes back whole,
    // whether it fills a chunk to the byte, starts a new one or needs one larger than the rest.
    void linesKeepTheirTextAcrossChunkEnds()
    {
        // Five lines at most and 16 bytes a chunk, so chunks are filled and left behind many times
        // during the loop.
        LogStore store(5, 16);
        std::deque<std::string> expected;
        // The lengths cover the edges: 16 gives exactly 16 bytes, 15 gives 17 with its two-byte
        // ending, and 39 gives 41, far more than a chunk.
        for (std::size_t length = 0; length <= 40; ++length) {
            // The letters start at a place that depends on the length, so neighbouring lines
            // differ: length 4 gives "efgh", length 5 "fghij". Text read from the wrong place
            // would show.
            std::string line;
            for (std::size_t i = 0; i < length; ++i)
                line += char('a' + (length + i) % 26);
            // Every third one with a two-byte character at its end, which must not be split.
            if (length % 3 == 0)
                line += "\xC3\xA9";
            // A batch per line, so every line held is checked again after each append, including
            // those in older chunks.
            store.append(batchOf({ line }));
            expected.push_back(line);
            if (expected.size() > 5)
                expected.pop_front();
            QCOMPARE(store.lineCount(), int(expected.size()));
            for (int i = 0; i < store.lineCount(); ++i) {
                QCOMPARE(store.utf8(i), expected[std::size_t(i)]);
                QCOMPARE(store.text(i), QString::fromStdString(expected[std::size_t(i)]));
            }
        }
        // A needle made of the end of one line and the start of the next is not in the log.
        store.append(batchOf({ "............Q!", "?R.." }));
        // The store still holds five lines, so the two new ones are at 3 and 4. "Q!" ends the
        // first and "?R" starts the second, which makes "Q!?R" exist only if the line end is
        // ignored.
        QCOMPARE(store.find(u"Q!?R", {}, FindDirection::Newer), std::nullopt);
        QCOMPARE(store.find(u"q!", {}, FindDirection::Newer), (LogMatch { 3, 12, 2 }));
        QCOMPARE(store.find(u"?r", { 5, 0 }, FindDirection::Older), (LogMatch { 4, 0, 2 }));
    }

    // Each line is read once, when it comes: in the legacy page of that moment if it is not
    // UTF-8, with its control characters shown as pictures.
    void linesShowTheirText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTF-8") << QByteArray("P\xC5\x99\xC3\xADli\xC5\xA1") << "windows-1252"
                               << QStringLiteral("P\u0159\u00EDli\u0161");
        // The literal is split before the 5 because a hex escape takes in every hex digit that
        // follows; "\x805" would be a single escape.
        QTest::newRow("windows-1252") << QByteArray("\x93quoted\x94 \x80"
                                                    "5")
                                      << "windows-1252"
                                      << QStringLiteral("\u201Cquoted\u201D \u20AC"
                                                        "5");
        QTest::newRow("windows-1250")
            << QByteArray("P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD") << "windows-1250"
            << QStringLiteral("P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD");
        // A control byte below 0x20 turns into U+2400 plus its value, so 0x1B gives U+241B. DEL
        // lies outside that run and has U+2421.
        QTest::newRow("C0 controls and DEL as pictures, the tab kept")
            << QByteArray("a\rb\nc\x1B[0m\td\x7F\x01") << "windows-1252"
            << QStringLiteral("a\u240Db\u240Ac\u241B[0m\td\u2421\u2401");
        // The length is given because a plain C string would end at the NUL.
        QTest::newRow("a NUL byte")
            << QByteArray("a\0b", 3) << "windows-1252" << QStringLiteral("a\u2400b");
        QTest::newRow("NEL and line separators as the newline picture, other C1 replaced")
            << QByteArray("a\xC2\x85"
                          "b\xE2\x80\xA8"
                          "c\xE2\x80\xA9"
                          "d\xC2\x9B"
                          "e")
            << "windows-1252" << QStringLiteral("a\u2424b\u2424c\u2424d\uFFFDe");
        QTest::newRow("a leading byte order mark stays")
            << QByteArray("\xEF\xBB\xBFhi") << "windows-1252" << QStringLiteral("\uFEFFhi");
        // The bytes are U+FDD0, U+FDD1 and U+FDD2. The first two are replaced, while the third,
        // next to them, passes unchanged, which pins the end of the range.
        QTest::newRow("the frame mark noncharacters") << QByteArray(
            "a\xEF\xB7\x90"
            "b\xEF\xB7\x91"
            "c\xEF\xB7\x92") << "windows-1252" << QStringLiteral("a\uFFFDb\uFFFDc\uFDD2");
        QTest::newRow("beyond the BMP") << QByteArray("<a> \xF0\x9F\x98\x80!") << "windows-1252"
                                        << QStringLiteral("<a> \U0001F600!");
    }

    void linesShowTheirText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, legacy);
        QFETCH(QString, shown);
        const std::optional<TextEncoding> page = TextEncoding::named(legacy.toStdString());
        // Ends the test here if the name is unknown, before the empty optional is dereferenced
        // below.
        QVERIFY(page);
        LogStore store(10);
        store.append(batchOf({ bytes.toStdString() }), *page);
        QCOMPARE(store.text(0), shown);
        // The length counts UTF-16 units: "<a> ", an emoji and "!" make 4 + 2 + 1 = 7, though they
        // are 9 bytes in UTF-8.
        QCOMPARE(store.textLength(0), int(shown.size()));
        // The UTF-8 form is that of the shown text, not of the received bytes: pictures and
        // converted letters are in it.
        QCOMPARE(store.utf8(0), shown.toUtf8().toStdString());
    }

    // The same bytes go in twice, first with the default page and then with windows-1250. Byte
    // 0x9D has no character in windows-1252 and shows as U+FFFD, but is a letter in the other
    // page; the second append must leave the first line as it was.
    void aLineKeepsThePageItCameIn()
    {
        const std::optional<TextEncoding> cp1250 = TextEncoding::named("windows-1250");
        QVERIFY(cp1250);
        LogStore store(10);
        const std::string czech = "\x9Elu\x9Dou\xE8k\xFD";
        store.append(batchOf({ czech }));
        store.append(batchOf({ czech }), *cp1250);
        QCOMPARE(textsOf(store),
            (QStringList { QStringLiteral("\u017Elu\uFFFDou\u00E8k\u00FD"),
                QStringLiteral("\u017Elu\u0165ou\u010Dk\u00FD") }));
    }

    // Link spans count UTF-16 units of the shown text, and stay with their lines as older ones
    // leave.
    void linksStayWithTheirLines()
    {
        LogStore store(3);
        store.append(batchOf({ "<a> http://gone.lan/", "<b> no link: here",
            "<\xC3\xA9> see https://b.lan/x?y=1, then mailto:c@d.lan" }));
        QCOMPARE(linkTexts(store, 0), QStringList { "http://gone.lan/" });
        // Three lines are held already, so these two push out the first two, and the line with two
        // links moves from place 2 to 0.
        store.append(batchOf({ "<\xF0\x9F\x98\x80> ftp://d.lan/f", "<e> plain" }));
        QCOMPARE(textsOf(store).size(), 3);
        QCOMPARE(linkTexts(store, 0), (QStringList { "https://b.lan/x?y=1", "mailto:c@d.lan" }));
        QCOMPARE(store.links(0).front(), (LinkSpan { 8, 19 }));
        QCOMPARE(store.links(1), (QList<LinkSpan> { { 5, 13 } }));
        QCOMPARE(linkTexts(store, 1), QStringList { "ftp://d.lan/f" });
        QCOMPARE(store.links(2), QList<LinkSpan> {});
    }

    // The whole text joins the lines with one separator each; offsets count UTF-16 units.
    void characterOffsetsSpanTheWholeText()
    {
        LogStore store(4);
        // With no lines there are no separators either: the count must be 0, not one less.
        QCOMPARE(store.characterCount(), 0);
        store.append(batchOf({ "ab", "\xF0\x9F\x98\x80", "", "xyz" }));
        // The lengths 2, 2, 0 and 3 and the three separators between four lines make 10.
        QCOMPARE(store.characterCount(), 10);
        QCOMPARE(store.characterOffset(0), 0);
        QCOMPARE(store.characterOffset(1), 3);
        QCOMPARE(store.characterOffset(2), 6);
        QCOMPARE(store.characterOffset(3), 7);
        // One past the last line gives 11, as if a separator followed it, which is one more than
        // the character count.
        QCOMPARE(store.characterOffset(4), 11);
        const QList<int> lineAt { 0, 0, 0, 1, 1, 1, 2, 3, 3, 3, 3 };
        for (int offset = 0; offset < lineAt.size(); ++offset)
            QCOMPARE(store.lineAtCharacter(offset), lineAt[offset]);
        QCOMPARE(store.positionAt(2), (LogPosition { 0, 2 }));
        QCOMPARE(store.positionAt(5), (LogPosition { 1, 2 }));
        QCOMPARE(store.positionAt(6), (LogPosition { 2, 0 }));
        // An offset beyond the text is brought back to its end.
        QCOMPARE(store.positionAt(99), (LogPosition { 3, 3 }));
        QCOMPARE(store.offsetOf({ 1, 1 }), 4);
        // A column beyond its line stops at the line's end, and a line beyond the last gives the
        // end of the text: 10 here, not the 11 of characterOffset(4).
        QCOMPARE(store.offsetOf({ 3, 9 }), 10);
        QCOMPARE(store.offsetOf({ 4, 0 }), 10);
        QCOMPARE(store.textBetween(0, 10), QStringLiteral("ab\n\U0001F600\n\nxyz"));
        // Offset 4 falls between the two halves of the emoji. The cut is made there, and the first
        // half comes back alone.
        QCOMPARE(store.textBetween(1, 4), QStringLiteral("b\n\xD83D"));
        QCOMPARE(store.textBetween(2, 3), QStringLiteral("\n"));
        QCOMPARE(store.textBetween(6, 8), QStringLiteral("\nx"));
        QCOMPARE(store.textBetween(8, 8), QString());

        store.append(batchOf({ "n" }));
        // The cap of 4 pushes "ab" out, and the offsets start again at 0 from the emoji line: 2 +
        // 0 + 3 + 1 characters and three separators make 9.
        QCOMPARE(store.characterCount(), 9);
        QCOMPARE(store.characterOffset(0), 0);
        QCOMPARE(store.characterOffset(1), 3);
        QCOMPARE(store.characterOffset(3), 8);
        QCOMPARE(store.lineAtCharacter(8), 3);
    }

    void findsTheNearestMatch_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<LogPosition>("from");
        QTest::addColumn<bool>("older");
        QTest::addColumn<bool>("withCase");
        QTest::addColumn<std::optional<LogMatch>>("match");
        // The place after the last of the six lines, from which an older search covers all of
        // them.
        const LogPosition end { 6, 0 };
        using Match = std::optional<LogMatch>;
        QTest::newRow("the newest, without case")
            << "hello" << end << true << false << Match(LogMatch { 4, 9, 5 });
        // An older search takes matches that start before the given place, so passing a match's
        // own place steps on to the one before it.
        QTest::newRow("older than a match")
            << "hello" << LogPosition { 4, 9 } << true << false << Match(LogMatch { 2, 21, 5 });
        QTest::newRow("older within a line")
            << "HeLLo" << LogPosition { 1, 12 } << true << false << Match(LogMatch { 1, 6, 5 });
        QTest::newRow("the oldest")
            << "hello" << LogPosition { 1, 6 } << true << false << Match(LogMatch { 0, 6, 5 });
        QTest::newRow("none older than the oldest")
            << "hello" << LogPosition { 0, 6 } << true << false << Match();
        QTest::newRow("newer from the top")
            << "hello" << LogPosition {} << false << false << Match(LogMatch { 0, 6, 5 });
        // A newer search includes the given place, as the next row shows, so stepping on from a
        // match at column 6 means asking from column 7.
        QTest::newRow("newer than a match")
            << "hello" << LogPosition { 1, 7 } << false << false << Match(LogMatch { 1, 12, 5 });
        QTest::newRow("newer from a match's own place")
            << "hello" << LogPosition { 2, 21 } << false << false << Match(LogMatch { 2, 21, 5 });
        QTest::newRow("none newer than the newest")
            << "hello" << LogPosition { 4, 10 } << false << false << Match();
        QTest::newRow("with case")
            << "HELLO" << end << true << true << Match(LogMatch { 1, 12, 5 });
        QTest::newRow("with case, none of that case")
            << "Hello" << LogPosition { 0, 7 } << false << true << Match();
        QTest::newRow("non-ASCII without case")
            << QStringLiteral("K\u00D6LN") << end << true << false << Match(LogMatch { 2, 15, 4 });
        QTest::newRow("non-ASCII with case") << QStringLiteral("Gr\u00FC\u00DF") << LogPosition {}
                                             << false << true << Match(LogMatch { 2, 5, 4 });
        QTest::newRow("non-ASCII with case, another case")
            << QStringLiteral("gr\u00FC\u00DF") << end << true << true << Match();
        QTest::newRow("after a character beyond the BMP")
            << "AGAIN" << LogPosition {} << false << false << Match(LogMatch { 4, 15, 5 });
        QTest::newRow("a character beyond the BMP")
            << QStringLiteral("\U0001F600 h") << end << true << true << Match(LogMatch { 4, 6, 4 });
        // The run of four letters has matches at 6, 7 and 8. A search that jumped over whole
        // matches from the left would see 6 and 8 and miss the one at 7.
        QTest::newRow("overlapping matches, older")
            << "aa" << LogPosition { 5, 8 } << true << false << Match(LogMatch { 5, 7, 2 });
        QTest::newRow("overlapping matches, newer")
            << "aa" << LogPosition { 5, 7 } << false << false << Match(LogMatch { 5, 7, 2 });
        QTest::newRow("not in the log") << "goodbye" << end << true << false << Match();
        QTest::newRow("across two lines")
            << "there\n<bob>" << LogPosition {} << false << false << Match();
        QTest::newRow("empty") << "" << end << true << false << Match();
    }

    void findsTheNearestMatch()
    {
        QFETCH(QString, needle);
        QFETCH(LogPosition, from);
        QFETCH(bool, older);
        QFETCH(bool, withCase);
        QFETCH(std::optional<LogMatch>, match);
        LogStore store(10);
        appendFindLines(store);
        const std::optional<LogMatch> found
            = store.find(needle, from, older ? FindDirection::Older : FindDirection::Newer,
                withCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        QCOMPARE(found, match);
        // Reads the found span back from the text, which ties line, start and length together.
        // Case can be ignored here, as the comparison above already settled which match it is.
        if (found)
            QCOMPARE(store.text(found->line)
                         .mid(found->start, found->length)
                         .compare(needle, Qt::CaseInsensitive),
                0);
    }

    void countsTheMatches_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("withCase");
        QTest::addColumn<LogPosition>("from");
        QTest::addColumn<LogPosition>("to");
        QTest::addColumn<int>("count");
        const LogPosition end { 6, 0 };
        QTest::newRow("without case") << "hello" << false << LogPosition {} << end << 5;
        QTest::newRow("with case") << "hello" << true << LogPosition {} << end << 3;
        QTest::newRow("non-ASCII without case")
            << QStringLiteral("\u00F6") << false << LogPosition {} << end << 1;
        QTest::newRow("overlapping") << "aa" << false << LogPosition {} << end << 3;
        QTest::newRow("between two places")
            << "hello" << false << LogPosition { 1, 7 } << LogPosition { 4, 0 } << 2;
        QTest::newRow("a match at the end place is not counted")
            << "hello" << false << LogPosition { 1, 6 } << LogPosition { 2, 21 } << 2;
        QTest::newRow("none") << "goodbye" << false << LogPosition {} << end << 0;
    }

    void countsTheMatches()
    {
        QFETCH(QString, needle);
        QFETCH(bool, withCase);
        QFETCH(LogPosition, from);
        QFETCH(LogPosition, to);
        QFETCH(int, count);
        LogStore store(10);
        appendFindLines(store);
        QCOMPARE(store.countMatches(
                     needle, from, to, withCase ? Qt::CaseSensitive : Qt::CaseInsensitive),
            count);
    }

    void listsTheMatchesOfALine()
    {
        LogStore store(10);
        appendFindLines(store);
        QCOMPARE(store.matchesIn(1, u"hello"), (QList<LogMatch> { { 1, 6, 5 }, { 1, 12, 5 } }));
        QCOMPARE(
            store.matchesIn(1, u"hello", Qt::CaseSensitive), (QList<LogMatch> { { 1, 6, 5 } }));
        QCOMPARE(store.matchesIn(4, u"hello"), (QList<LogMatch> { { 4, 9, 5 } }));
        QCOMPARE(store.matchesIn(3, u"hello"), QList<LogMatch> {});
        QCOMPARE(store.matchesIn(6, u"hello"), QList<LogMatch> {});
    }

    // Lines that left are not found; the lines that stay are found at their new places, in
    // small chunks as in one.
    void findsOnlyTheLinesThatStay_data()
    {
        QTest::addColumn<std::size_t>("chunkBytes");
        QTest::newRow("one chunk") << LogStore::defaultChunkBytes;
        QTest::newRow("a chunk a line or two") << std::size_t(24);
    }

    void findsOnlyTheLinesThatStay()
    {
        QFETCH(std::size_t, chunkBytes);
        LogStore store(4, chunkBytes);
        store.append(batchOf({ "<a> apple", "<b> pear", "<c> apple pie", "<d> plum" }));
        store.append(batchOf({ "<e> kiwi", "<f> APPLE" }));
        QCOMPARE(store.find(u"apple", { 4, 0 }, FindDirection::Older), (LogMatch { 3, 4, 5 }));
        QCOMPARE(store.find(u"apple", { 3, 4 }, FindDirection::Older), (LogMatch { 0, 4, 5 }));
        QCOMPARE(store.find(u"apple", { 0, 4 }, FindDirection::Older), std::nullopt);
        QCOMPARE(store.find(u"pear", {}, FindDirection::Newer), std::nullopt);
        QCOMPARE(store.find(u"plum", {}, FindDirection::Newer), (LogMatch { 1, 4, 4 }));
        QCOMPARE(store.countMatches(u"apple", {}, { 4, 0 }), 2);
        // Three in "apple pie", one in "plum" and two in "APPLE". Lines that had left but were
        // still searched would raise the count.
        QCOMPARE(store.countMatches(u"p", {}, { 4, 0 }), 6);
    }
};

// Runs the tests without creating an application object, so a test added here cannot rely on one
// or on its event loop.
QTEST_APPLESS_MAIN(LogStoreTest)
#include "LogStoreTest.moc"
