/*
 * Checks TextEncoding against three references: iconv asked directly, characters written out by
 * hand, and the round trip from typed text to bytes and back. The helpers convert between the
 * QString and QByteArray of the test tables and the std::string that TextEncoding takes and
 * returns, which is UTF-8 on the decoded side. The names are tested as well: aliases, refused
 * names and the fallback to a legacy page. The thread test has to run before the others, because
 * they look up the same pages on the main thread and would leave it nothing to race for.
 */
#include "TextEncoding.h"

#include <QTest>

#include <iconv.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The pages every copy must know beside UTF-8.
const QStringList requiredPages = [] {
    QStringList pages;
    // 1250 to 1258 gives nine Windows pages, the next loop fifteen ISO ones and the last line
    // three more, so each test that runs over this list has 27 rows.
    for (int page = 1250; page <= 1258; ++page)
        pages << QStringLiteral("windows-%1").arg(page);
    for (int number = 1; number <= 16; ++number) {
        // ISO-8859 has no part 12, so asking for it would fail however complete the program's list
        // is.
        if (number != 12)
            pages << QStringLiteral("ISO-8859-%1").arg(number);
    }
    pages << QStringLiteral("KOI8-R") << QStringLiteral("KOI8-U") << QStringLiteral("IBM866");
    return pages;
}();

// The size is passed along, so a zero byte in the array does not end the copy early.
std::string bytes(const QByteArray &array)
{
    return std::string(array.constData(), static_cast<std::size_t>(array.size()));
}

QString text(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// What iconv itself makes of one byte of the page, asked afresh: the character, or U+FFFD where
// it refuses the byte.
QString iconvReads(const QString &page, unsigned char byte)
{
    iconv_t cd = iconv_open("UTF-8", page.toLatin1().constData());
    // iconv_open reports failure as the value -1 cast to its handle type, not as a null pointer.
    // The text returned here matches no decoded character, so the comparison fails and shows the
    // reason.
    if (cd == std::bit_cast<iconv_t>(std::intptr_t { -1 }))
        return QStringLiteral("(iconv does not know the page)");
    char in = static_cast<char>(byte);
    char *inPointer = &in;
    std::size_t inLeft = 1;
    std::array<char, 16> out {};
    char *outPointer = out.data();
    std::size_t outLeft = out.size();
    // The second call, without input, flushes a character that iconv holds back in case the next
    // byte combines with it, as glibc does for letters in windows-1258. Without it such a byte
    // would seem to give nothing. A byte that succeeds but writes nothing counts as refused too.
    const bool read = iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft) != std::size_t(-1)
        && iconv(cd, nullptr, nullptr, &outPointer, &outLeft) != std::size_t(-1)
        && outPointer != out.data();
    iconv_close(cd);
    if (!read)
        return QString(QChar::ReplacementCharacter);
    // iconv has moved outPointer past what it wrote, so the difference is the length in bytes; the
    // array is not zero-terminated text.
    return QString::fromUtf8(out.data(), outPointer - out.data());
}

// For names that have to exist: qFatal ends the whole test program, not just the current row.
// Tests that expect a name to be refused therefore call TextEncoding::named() themselves.
TextEncoding encoding(const QString &name)
{
    const std::optional<TextEncoding> found = TextEncoding::named(name.toStdString());
    if (!found)
        qFatal("no encoding named %s", qPrintable(name));
    return *found;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills a table,
// and the slot of the same name without the ending runs once per row; the names and types given to
// QFETCH must match the columns added there.
class TextEncodingTest : public QObject
{
    Q_OBJECT

private slots:
    // First, so that its threads are the ones that make the pages.
    void threadsShareThePages();
    void highBytesReadAsIconvReadsThem_data();
    void highBytesReadAsIconvReadsThem();
    void knownCharacters_data();
    void knownCharacters();
    void typedLineGoesAndComesBack_data();
    void typedLineGoesAndComesBack();
    void missingCharacterBecomesQuestionMark_data();
    void missingCharacterBecomesQuestionMark();
    void utf8Decode_data();
    void utf8Decode();
    void names_data();
    void names();
    void knownNamesStartWithUtf8AndNameThemselves();
    void legacyPageForSetting_data();
    void legacyPageForSetting();
};

void TextEncodingTest::highBytesReadAsIconvReadsThem_data()
{
    QTest::addColumn<QString>("page");
    for (const QString &page : requiredPages)
        QTest::newRow(qPrintable(page)) << page;
}

// Every byte of the page, decoded in one call, against iconv asked byte by byte: the table must
// neither lose a byte nor carry one's state into the next.
void TextEncodingTest::highBytesReadAsIconvReadsThem()
{
    QFETCH(QString, page);

    std::string row;
    QString expected;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        row += static_cast<char>(byte);
        // The letter after each byte gives a combining mark something to attach to. In
        // windows-1258 the byte CC is a combining grave accent: a converter that keeps state would
        // join it with the "a" before it into one letter, while the expected text keeps the two
        // apart.
        row += 'a';
        expected += iconvReads(page, static_cast<unsigned char>(byte)) + QLatin1Char('a');
    }
    QCOMPARE(text(encoding(page).decode(row)), expected);
}

void TextEncodingTest::knownCharacters_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QString>("decoded");

    const QString undefined(QChar::ReplacementCharacter);
    QTest::newRow("windows-1252: euro sign and quotation marks")
        << "windows-1252" << QByteArray("\x80\x93\x94\x96") << u"\u20AC\u201C\u201D\u2013"_s;
    // windows-1252 assigns no character to these five bytes. The row expects one U+FFFD for each,
    // so a run of bad bytes must not shrink to a single mark.
    QTest::newRow("windows-1252: the five undefined bytes")
        << "windows-1252" << QByteArray("\x81\x8d\x8f\x90\x9d") << undefined.repeated(5);
    QTest::newRow("windows-1252: Latin-1 above A0")
        << "windows-1252" << QByteArray("\xa0\xe9\xff") << u"\u00A0\u00E9\u00FF"_s;
    QTest::newRow("windows-1250: Czech letters")
        << "windows-1250" << QByteArray("\x8a\x9a\xf8\xf9") << u"\u0160\u0161\u0159\u016F"_s;
    QTest::newRow("windows-1251: Cyrillic A")
        << "windows-1251" << QByteArray("\xc0") << u"\u0410"_s;
    QTest::newRow("ISO-8859-1: controls at 80 to 9F")
        << "ISO-8859-1" << QByteArray("\x80\x9f") << u"\u0080\u009F"_s;
    QTest::newRow("ISO-8859-15: euro sign where Latin-1 has the currency sign")
        << "ISO-8859-15" << QByteArray("\xa4") << u"\u20AC"_s;
    QTest::newRow("KOI8-R: Cyrillic")
        << "KOI8-R" << QByteArray("\xf3\xdf\xc5\xdb\xd8") << u"\u0421\u044A\u0435\u0448\u044C"_s;
    QTest::newRow("KOI8-U: Ukrainian ie") << "KOI8-U" << QByteArray("\xa4") << u"\u0454"_s;
    QTest::newRow("IBM866: Cyrillic A") << "IBM866" << QByteArray("\x80") << u"\u0410"_s;
}

// A few bytes whose characters are known without iconv, so that a fault shared by the program
// and the oracle above still shows.
void TextEncodingTest::knownCharacters()
{
    QFETCH(QString, page);
    QFETCH(QByteArray, encoded);
    QFETCH(QString, decoded);

    QCOMPARE(text(encoding(page).decode(bytes(encoded))), decoded);
    // A row with U+FFFD works in one direction only: the legacy pages have no such character, so
    // the original byte cannot be recovered from it.
    if (!decoded.contains(QChar::ReplacementCharacter))
        QCOMPARE(QByteArray::fromStdString(encoding(page).encode(decoded.toStdString())), encoded);
}

void TextEncodingTest::typedLineGoesAndComesBack_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("line");

    QTest::newRow("windows-1252") << "windows-1252"
                                  << u"na\u00EFve \u20AC5 \u201Cquoted\u201D \u2013 dash"_s;
    QTest::newRow("windows-1250")
        << "windows-1250" << u"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148"_s;
    QTest::newRow("windows-1251") << "windows-1251"
                                  << u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435"_s;
    QTest::newRow("windows-1253") << "windows-1253"
                                  << u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"_s;
    QTest::newRow("windows-1254") << "windows-1254"
                                  << u"\u011E\u00FCne\u015F \u0131\u015F\u0131\u011F\u0131"_s;
    QTest::newRow("ISO-8859-2") << "ISO-8859-2"
                                << u"Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105"_s;
    QTest::newRow("ISO-8859-5") << "ISO-8859-5" << u"\u041F\u0440\u0438\u0432\u0435\u0442"_s;
    QTest::newRow("KOI8-R") << "KOI8-R"
                            << u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451"_s;
    QTest::newRow("KOI8-U") << "KOI8-U"
                            << u"\u0490\u0430\u043D\u043E\u043A \u0457\u0436\u0430\u043A"_s;
    QTest::newRow("IBM866") << "IBM866" << u"\u041F\u0440\u0438\u0432\u0435\u0442 \u2591\u2592"_s;
    // U+1F600 takes two UTF-16 units in the QString but four bytes in UTF-8, so the length check
    // in the test leaves this row out.
    QTest::newRow("UTF-8") << "UTF-8" << u"\u0159 \u20AC \U0001F600"_s;
}

// Each character of a page's own goes out as one byte and reads back as itself.
void TextEncodingTest::typedLineGoesAndComesBack()
{
    QFETCH(QString, page);
    QFETCH(QString, line);

    const TextEncoding chosen = encoding(page);
    const std::string sent = chosen.encode(line.toStdString());
    // QString::size() counts UTF-16 units. That equals the number of characters here because the
    // lines for legacy pages stay below U+10000; a new row with a character above that would fail
    // this check even if encoded properly.
    if (!chosen.isUtf8())
        QCOMPARE(qsizetype(sent.size()), line.size());
    // A question mark is what encode() puts for a character the page lacks, so the lines in the
    // table must not contain one themselves.
    QVERIFY(sent.find('?') == std::string::npos);
    QCOMPARE(text(chosen.decode(sent)), line);
}

void TextEncodingTest::missingCharacterBecomesQuestionMark_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("sent");

    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the 5 would become part of \xac.
    QTest::newRow("euro sign in ISO-8859-1") << "ISO-8859-1"
                                             << QByteArray("\xe2\x82\xac"
                                                           "5")
                                             << QByteArray("?5");
    // C5 99 is r with caron, which the page lacks, and becomes one mark; C3 AD is i with acute and
    // becomes the single byte ED.
    QTest::newRow("r with caron in windows-1252")
        << "windows-1252" << QByteArray("P\xc5\x99\xc3\xad") << QByteArray("P?\xed");
    QTest::newRow("one mark for a character of four bytes")
        << "KOI8-R" << QByteArray("a\xf0\x9f\x98\x80z") << QByteArray("a?z");
    QTest::newRow("Cyrillic in windows-1250")
        << "windows-1250" << QByteArray("\xd0\x96") << QByteArray("?");
    QTest::newRow("each byte of invalid UTF-8") << "windows-1252" << QByteArray("a\xff\xc3(b")
                                                << QByteArray("a?"
                                                              "?(b");
    QTest::newRow("invalid UTF-8 for UTF-8") << "UTF-8" << QByteArray("\xc3\xa9\xed\xa0\x80!")
                                             << QByteArray("\xc3\xa9?"
                                                           "?"
                                                           "?!");
}

void TextEncodingTest::missingCharacterBecomesQuestionMark()
{
    QFETCH(QString, page);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, sent);

    QCOMPARE(QByteArray::fromStdString(encoding(page).encode(bytes(typed))), sent);
}

void TextEncodingTest::utf8Decode_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("valid text unchanged")
        << QByteArray("gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80") << u"gr\u00FC\u00DF \U0001F600"_s;
    QTest::newRow("stray byte") << QByteArray("a\xffz") << u"a\uFFFDz"_s;
    // C0 AF is a slash spelled in two bytes instead of one. Both bytes are replaced, so the slash
    // never appears in the result.
    QTest::newRow("overlong form") << QByteArray("\xc0\xaf") << u"\uFFFD\uFFFD"_s;
    // E2 announces three bytes and only two arrive. The row expects a mark for each of them, not
    // one for the whole sequence.
    QTest::newRow("cut-off sequence at the end") << QByteArray("ok\xe2\x82") << u"ok\uFFFD\uFFFD"_s;
}

void TextEncodingTest::utf8Decode()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, decoded);

    QCOMPARE(text(TextEncoding::utf8().decode(bytes(received))), decoded);
}

void TextEncodingTest::names_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("canonical");

    QTest::newRow("canonical") << "windows-1252"
                               << "windows-1252";
    QTest::newRow("upper case") << "WINDOWS-1250"
                                << "windows-1250";
    QTest::newRow("mixed case") << "Iso-8859-2"
                                << "ISO-8859-2";
    QTest::newRow("UTF-8 in lower case") << "utf-8"
                                         << "UTF-8";
    QTest::newRow("UTF-8 without the dash") << "UTF8"
                                            << "UTF-8";
    QTest::newRow("Windows page by its CP name") << "cp1251"
                                                 << "windows-1251";
    QTest::newRow("alias latin1") << "latin1"
                                  << "ISO-8859-1";
    QTest::newRow("alias cp866") << "CP866"
                                 << "IBM866";
    QTest::newRow("KOI8-U lower case") << "koi8-u"
                                       << "KOI8-U";
    // From here on the null QString in the second column means that the name must be refused.
    QTest::newRow("empty") << "" << QString();
    QTest::newRow("unknown") << "windows-9999" << QString();
    QTest::newRow("blank around") << " windows-1252" << QString();
    // iconv_open would accept this suffix and substitute similar characters, so a name it can open
    // is not enough to be an encoding here. The same goes for the multi-byte encodings below.
    QTest::newRow("iconv suffix") << "windows-1252//TRANSLIT" << QString();
    QTest::newRow("multi-byte Shift_JIS") << "Shift_JIS" << QString();
    QTest::newRow("multi-byte EUC-KR") << "EUC-KR" << QString();
    QTest::newRow("UTF-16") << "UTF-16" << QString();
    QTest::newRow("ASCII, no page of eight bits") << "ASCII" << QString();
}

void TextEncodingTest::names()
{
    QFETCH(QString, asked);
    QFETCH(QString, canonical);

    const std::optional<TextEncoding> found = TextEncoding::named(asked.toStdString());
    QCOMPARE(found.has_value(), !canonical.isEmpty());
    // Rows with a refused name have no value to look into and end with the check above.
    if (found) {
        QCOMPARE(QString::fromStdString(found->name()), canonical);
        QCOMPARE(found->isUtf8(), canonical == "UTF-8");
    }
}

void TextEncodingTest::knownNamesStartWithUtf8AndNameThemselves()
{
    const std::vector<std::string> names = TextEncoding::knownNames();
    // front() on an empty vector is undefined, and QVERIFY leaves the function when it fails, so
    // this has to come first.
    QVERIFY(!names.empty());
    QCOMPARE(names.front(), std::string("UTF-8"));
    QStringList listed;
    for (const std::string &name : names) {
        listed << QString::fromStdString(name);
        const std::optional<TextEncoding> found = TextEncoding::named(name);
        QVERIFY2(found, name.c_str());
        // Holds only for canonical names: an alias in the list would come back under another name.
        QCOMPARE(found->name(), name);
    }
    for (const QString &page : requiredPages)
        QVERIFY2(listed.contains(page), qPrintable(page));
    // removeDuplicates() returns how many entries it took out, and changes the list, so it comes
    // after the lookups.
    QCOMPARE(listed.removeDuplicates(), 0);
}

void TextEncodingTest::legacyPageForSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("page");

    QTest::newRow("UTF-8 falls back to windows-1252") << "UTF-8"
                                                      << "windows-1252";
    QTest::newRow("a legacy page is its own") << "windows-1250"
                                              << "windows-1250";
    QTest::newRow("an alias of a legacy page") << "koi8-r"
                                               << "KOI8-R";
    QTest::newRow("an unknown name falls back") << "bogus"
                                                << "windows-1252";
    QTest::newRow("empty falls back") << ""
                                      << "windows-1252";
}

void TextEncodingTest::legacyPageForSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, page);

    QCOMPARE(
        QString::fromStdString(TextEncoding::legacyPageFor(setting.toStdString()).name()), page);
}

// The receiver decodes on its own thread while the window looks pages up: every thread must get
// the same text, whoever makes the page first.
void TextEncodingTest::threadsShareThePages()
{
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    // windows-1254 and cp1254 are one page, as are ISO-8859-9 and latin5, so threads also meet on
    // a page through different names.
    const QStringList pages = { "windows-1254", "cp1254", "ISO-8859-9", "latin5", "KOI8-U" };
    std::vector<std::string> expected;
    // The vector gets its final size here because the threads keep references to its elements.
    // Each thread writes to its own element only, which is why no lock is needed.
    std::vector<std::vector<std::string>> got(8);
    std::vector<std::thread> threads;
    threads.reserve(got.size());
    for (std::vector<std::string> &texts : got) {
        threads.emplace_back([&texts, &pages, &everyByte] {
            for (int round = 0; round < 20; ++round) {
                for (const QString &page : pages) {
                    // An unknown name is skipped here, not reported from the thread; the list then
                    // comes out shorter than the 100 texts expected and the comparison at the end
                    // fails.
                    if (const auto found = TextEncoding::named(page.toStdString()))
                        texts.push_back(found->decode(everyByte));
                }
            }
        });
    }
    // The results may be read only after the threads have ended, and destroying a thread that was
    // not joined would terminate the program.
    for (std::thread &thread : threads)
        thread.join();
    // Computed after the threads are done: doing it earlier would make the pages on this thread
    // and leave the others nothing to create at the same time.
    for (int round = 0; round < 20; ++round) {
        for (const QString &page : pages)
            expected.push_back(encoding(page).decode(everyByte));
    }
    for (const std::vector<std::string> &texts : got)
        QVERIFY(texts == expected);
}

QTEST_GUILESS_MAIN(TextEncodingTest)
#include "TextEncodingTest.moc"
