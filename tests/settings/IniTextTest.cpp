/*
 * Checks the INI rules on text held in memory, with no file involved. Reads go through valueIn,
 * which keeps a missing key apart from an empty value. Writes go through setValue(), and the whole
 * text from bytes() is then compared, so a change to any other line shows. A written value is also
 * read back from the same object, because writing keeps the blanks and quotes that reading takes
 * off. When a name cannot be stored, setValue() returns false and the text stays as it was.
 */
#include "IniText.h"
#include "SettingsFile.h"

#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), static_cast<std::size_t>(b.size()));
}

std::optional<QByteArray> valueIn(
    const IniText &text, const QByteArray &section, const QByteArray &key)
{
    const std::optional<std::string> value = text.value(view(section), view(key));
    if (!value)
        return std::nullopt;
    return QByteArray::fromStdString(*value);
}

} // namespace

// The INI text rules, in memory: what a read finds and what a write changes, byte for byte.
class IniTextTest : public QObject
{
    Q_OBJECT

private slots:
    void value_data();
    void value();
    void valueTrimmedAndUnquoted_data();
    void valueTrimmedAndUnquoted();

    void setValue_data();
    void setValue();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void unstorableNameRefused_data();
    void unstorableNameRefused();
};

void IniTextTest::value_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<std::optional<QByteArray>>("expected");

    const QByteArray cfg = "CONFIG";
    const QByteArray port = "udp_port";
    const std::optional<QByteArray> missing;
    QTest::newRow("empty text") << QByteArray() << cfg << port << missing;
    QTest::newRow("missing section") << "[OTHER]\r\nudp_port=1\r\n"_ba << cfg << port << missing;
    QTest::newRow("missing key") << "[CONFIG]\r\nsend_ip_addr=1\r\n"_ba << cfg << port << missing;
    // An optional that holds an empty array is not equal to missing, so a key without a value
    // cannot pass for an absent one.
    QTest::newRow("nothing after = gives empty, not missing")
        << "[CONFIG]\r\nudp_port=\r\n"_ba << cfg << port << std::optional(QByteArray(""));
    QTest::newRow("lower-case section, upper-case key")
        << "[config]\r\nUDP_PORT=7000\r\n"_ba << cfg << port << std::optional("7000"_ba);
    QTest::newRow("upper-case lookup of lower-case names")
        << "[config]\r\nudp_port=7000\r\n"_ba
        << "CoNfIg"_ba
        << "UDP_Port"_ba << std::optional("7000"_ba);
    QTest::newRow("LF-only line ends") << "[CONFIG]\nsend_ip_addr=a\nudp_port=7000\n"_ba << cfg
                                       << port << std::optional("7000"_ba);
    QTest::newRow("CR-only line ends") << "[CONFIG]\rsend_ip_addr=a\rudp_port=7000\r"_ba << cfg
                                       << port << std::optional("7000"_ba);
    QTest::newRow("mixed line ends")
        << "[A]\rx=1\n[CONFIG]\r\na=\n\rudp_port=70"_ba << cfg << port << std::optional("70"_ba);
    QTest::newRow("last line without line end")
        << "[CONFIG]\r\nudp_port=7000"_ba << cfg << port << std::optional("7000"_ba);
    QTest::newRow("byte order mark before the section")
        << "\xEF\xBB\xBF[CONFIG]\r\nudp_port=7000\r\n"_ba << cfg << port
        << std::optional("7000"_ba);
    // Away from the start the mark is just bytes ahead of the [, so the line opens no section and
    // udp_port falls under [A].
    QTest::newRow("byte order mark only at the very start")
        << "[A]\r\n\xEF\xBB\xBF[CONFIG]\r\nudp_port=7000\r\n"_ba << cfg << port << missing;
    QTest::newRow("NUL bytes in other lines and in the value")
        << "[A]\r\nx=\0\0\r\n\0\r\n[CONFIG]\r\nudp_port=70\0"
           "00\r\n"_ba
        << cfg << port
        << std::optional("70\0"
                         "00"_ba);
    QTest::newRow("repeated section: the first one is read")
        << "[CONFIG]\r\nudp_port=1\r\n[CONFIG]\r\nudp_port=2\r\n"_ba << cfg << port
        << std::optional("1"_ba);
    // The search ends with the first section of that name; a later one is neither merged nor tried
    // when the key is not found.
    QTest::newRow("repeated section: a key only in the second is not read")
        << "[CONFIG]\r\na=1\r\n[config]\r\nudp_port=2\r\n"_ba << cfg << port << missing;
    QTest::newRow("repeated key: the first one is read")
        << "[CONFIG]\r\nudp_port=1\r\nUDP_PORT=2\r\n"_ba << cfg << port << std::optional("1"_ba);
    // Blanks come off inside the brackets too, and what follows the ] is ignored.
    QTest::newRow("blanks and tabs around the names")
        << "  [ CONFIG\t]  ; note\r\n \tudp_port \t=7000\r\n"_ba << cfg << port
        << std::optional("7000"_ba);
    QTest::newRow("blanks and tabs around the names asked for")
        << "[CONFIG]\r\nudp_port=7000\r\n"_ba
        << " \tCONFIG "_ba
        << "udp_port\t"_ba << std::optional("7000"_ba);
    // A ; makes a comment only as the first character of a line after any blanks, so ;x stays in
    // the value, and the second = is plain text.
    QTest::newRow("value is all after the first =, without the blanks around it")
        << "[CONFIG]\r\nudp_port= 70 = 00 ;x\t\r\n"_ba << cfg << port
        << std::optional("70 = 00 ;x"_ba);
    QTest::newRow("commented-out key")
        << "[CONFIG]\r\n;udp_port=1\r\n ; udp_port=2\r\n"_ba << cfg << port << missing;
    QTest::newRow("line without =") << "[CONFIG]\r\nudp_port\r\n"_ba << cfg << port << missing;
    QTest::newRow("key before any section")
        << "udp_port=1\r\n[CONFIG]\r\n"_ba << cfg << port << missing;
    QTest::newRow("key of the next section")
        << "[CONFIG]\r\n[NEXT]\r\nudp_port=1\r\n"_ba << cfg << port << missing;
    // Values stop at 2047 bytes: of the 3000 written, the 2047 a's remain and the 953 b's are
    // lost.
    QTest::newRow("3000-character value cut to 2047")
        << "[CONFIG]\r\nudp_port=" + QByteArray(2047, 'a') + QByteArray(953, 'b') + "\r\n"
        << cfg << port << std::optional(QByteArray(2047, 'a'));
    // The cut comes before the trimming: 2 blanks and 2045 a's fill the 2047 bytes, then the
    // blanks come off and 2045 are left.
    QTest::newRow("blanks ahead of a long value count towards the cut")
        << "[CONFIG]\r\nudp_port=  " + QByteArray(2047, 'a') + "\r\n"
        << cfg << port << std::optional(QByteArray(2045, 'a'));
    // 2040 a's and 7 of the 10 blanks fit into 2047 bytes. Trimming follows the cut, so those 7 go
    // too, and the b beyond the limit is lost.
    QTest::newRow("blanks that the cut brings to the end are dropped")
        << "[CONFIG]\r\nudp_port=" + QByteArray(2040, 'a') + QByteArray(10, ' ') + "b\r\n"
        << cfg << port << std::optional(QByteArray(2040, 'a'));
    // The opening quote and 2046 a's fill the limit. The closing quote is cut off, so there is no
    // pair to remove and the opening one stays.
    QTest::newRow("quotes around a long value kept when the cut takes the closing one")
        << "[CONFIG]\r\nudp_port=\"" + QByteArray(2047, 'a') + "\"\r\n"
        << cfg << port << std::optional("\"" + QByteArray(2046, 'a'));
    // 2045 a's and two quotes make exactly 2047, so the pair is still whole when it is looked for.
    QTest::newRow("quotes around a value of 2047 characters removed")
        << "[CONFIG]\r\nudp_port=\"" + QByteArray(2045, 'a') + "\"\r\n"
        << cfg << port << std::optional(QByteArray(2045, 'a'));
}

void IniTextTest::value()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(std::optional<QByteArray>, expected);

    const IniText ini(text.toStdString());
    QCOMPARE(valueIn(ini, section, key), expected);
    // A lookup must not alter the text, and bytes() must give it back in full, with byte order
    // mark, NULs and mixed line ends.
    QCOMPARE(QByteArray::fromStdString(ini.bytes()), text);
}

// The value as people write it by hand: blanks around it and one pair of quotation marks come off.
void IniTextTest::valueTrimmedAndUnquoted_data()
{
    QTest::addColumn<QByteArray>("written"); // what follows "udp_port=" on the line
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("leading blanks") << "   6541"_ba
                                    << "6541"_ba;
    QTest::newRow("trailing blanks") << "6541   "_ba
                                     << "6541"_ba;
    QTest::newRow("blanks both sides, as after key = value") << " 6541 "_ba
                                                             << "6541"_ba;
    QTest::newRow("tabs both sides") << "\t\t6541\t"_ba
                                     << "6541"_ba;
    QTest::newRow("blanks inside kept") << "  a \t b  "_ba
                                        << "a \t b"_ba;
    // Only the blank and the tab are trimmed; a test with isspace would also take \v and \f.
    QTest::newRow("other control characters around kept") << "\v6541\f"_ba
                                                          << "\v6541\f"_ba;
    QTest::newRow("double quotes removed") << "\"10.0.0.1\""_ba
                                           << "10.0.0.1"_ba;
    QTest::newRow("single quotes removed") << "'10.0.0.1'"_ba
                                           << "10.0.0.1"_ba;
    QTest::newRow("only one pair of quotes removed") << "\"'a'\""_ba
                                                     << "'a'"_ba;
    QTest::newRow("doubled quotes lose one pair") << "\"\"a\"\""_ba
                                                  << "\"a\""_ba;
    QTest::newRow("mismatched quotes kept") << "\"10.0.0.1'"_ba
                                            << "\"10.0.0.1'"_ba;
    QTest::newRow("opening quote only kept") << "\"10.0.0.1"_ba
                                             << "\"10.0.0.1"_ba;
    QTest::newRow("closing quote only kept") << "10.0.0.1'"_ba
                                             << "10.0.0.1'"_ba;
    QTest::newRow("quotes inside kept") << "a\"b\"c"_ba
                                        << "a\"b\"c"_ba;
    // One character cannot be both the opening and the closing quote, so a pair needs a length of
    // at least two.
    QTest::newRow("lone double quote kept") << "\""_ba
                                            << "\""_ba;
    QTest::newRow("lone single quote with blanks kept") << " ' "_ba
                                                        << "'"_ba;
    // Trimming happens before the quotes come off and not again after, so quotes are the way to
    // keep blanks at the ends of a value.
    QTest::newRow("blanks inside the quotes kept") << "\" 10.0.0.1\t\""_ba
                                                   << " 10.0.0.1\t"_ba;
    QTest::newRow("blanks outside the quotes dropped") << " \t'10.0.0.1' \t"_ba
                                                       << "10.0.0.1"_ba;
    QTest::newRow("empty double quotes give empty") << "\"\""_ba << QByteArray("");
    QTest::newRow("empty single quotes with blanks around give empty")
        << "  ''  "_ba << QByteArray("");
    QTest::newRow("only blanks give empty") << " \t  "_ba << QByteArray("");
    QTest::newRow("NUL byte inside the quotes kept") << "\"a\0b\""_ba
                                                     << "a\0b"_ba;
}

void IniTextTest::valueTrimmedAndUnquoted()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);

    // The next=1 line shows that the value stops at its own line end. Joining std::string objects
    // keeps NUL bytes, at which a plain char pointer would end.
    const IniText ini("[CONFIG]\r\nudp_port=" + written.toStdString() + "\r\nnext=1\r\n");
    QCOMPARE(valueIn(ini, "CONFIG", "udp_port"), std::optional(expected));
}

void IniTextTest::setValue_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("readBack");

    const QByteArray port = "udp_port";
    const QByteArray v = "6540";
    QTest::newRow("empty text: section created")
        << QByteArray() << port << v << "[CONFIG]\r\nudp_port=6540\r\n"_ba << v;
    // The text mixes all three kinds of line end. A write that made them uniform, or that tidied
    // the blanks in "x = 1 ", would fail here.
    QTest::newRow("key replaced in place, every other byte kept")
        << "; top\r\n[A]\nx = 1 \n\n[CONFIG]\r\nsend_ip_addr=a\r\nudp_port=1\r\n"
           "recv_ip_addr=b\n[B]\rz=9\r"_ba
        << port << v
        << "; top\r\n[A]\nx = 1 \n\n[CONFIG]\r\nsend_ip_addr=a\r\nudp_port=6540\r\n"
           "recv_ip_addr=b\n[B]\rz=9\r"_ba
        << v;
    // The key line is built anew: the indent and the blanks around = go, the name takes the
    // caller's spelling and the line end becomes CR LF. The section line keeps its lower case and
    // its LF.
    QTest::newRow("lower-case section, upper-case key: line rewritten with CR LF")
        << "[config]\n  UDP_PORT = 1\nz=2\n"_ba << port << v
        << "[config]\nudp_port=6540\r\nz=2\n"_ba << v;
    QTest::newRow("key replaced on a last line without line end")
        << "[CONFIG]\r\nudp_port=1"_ba << port << v << "[CONFIG]\r\nudp_port=6540\r\n"_ba << v;
    QTest::newRow("new key after the last key of its section, not at the end of the text")
        << "[CONFIG]\r\nsend_ip_addr=a\r\n[B]\r\nz=9\r\n"_ba << port << v
        << "[CONFIG]\r\nsend_ip_addr=a\r\nudp_port=6540\r\n[B]\r\nz=9\r\n"_ba << v;
    // The new key goes right after the last key line, not right before the next section, so the
    // comment about B stays next to [B].
    QTest::newRow("new key above the blank line and comment closing its section")
        << "[CONFIG]\r\na=1\r\n\r\n; about B\r\n[B]\r\n"_ba << port << v
        << "[CONFIG]\r\na=1\r\nudp_port=6540\r\n\r\n; about B\r\n[B]\r\n"_ba << v;
    // With no key to follow, the section line is the anchor, so the new key lands above the
    // comment.
    QTest::newRow("new key right after the line of a section without keys")
        << "[CONFIG]\r\n; note\r\n\r\n[B]\r\n"_ba << port << v
        << "[CONFIG]\r\nudp_port=6540\r\n; note\r\n\r\n[B]\r\n"_ba << v;
    QTest::newRow("new section at the end of the text")
        << "[A]\r\nx=1\r\n"_ba << port << v << "[A]\r\nx=1\r\n[CONFIG]\r\nudp_port=6540\r\n"_ba
        << v;
    QTest::newRow("last line without line end ended before a new section")
        << "[A]\r\nx=1"_ba << port << v << "[A]\r\nx=1\r\n[CONFIG]\r\nudp_port=6540\r\n"_ba << v;
    // The open line has to be ended first, or the two would join as a=1udp_port=6540. CR LF is
    // used although the text has LF.
    QTest::newRow("last key line without line end ended before a new key")
        << "[CONFIG]\na=1"_ba << port << v << "[CONFIG]\na=1\r\nudp_port=6540\r\n"_ba << v;
    QTest::newRow("byte order mark kept")
        << "\xEF\xBB\xBF[CONFIG]\r\nudp_port=1\r\n"_ba << port << v
        << "\xEF\xBB\xBF[CONFIG]\r\nudp_port=6540\r\n"_ba << v;
    // The mark alone does not count as an open line, so no CR LF comes between it and the new
    // section.
    QTest::newRow("text of nothing but a byte order mark")
        << "\xEF\xBB\xBF"_ba << port << v << "\xEF\xBB\xBF[CONFIG]\r\nudp_port=6540\r\n"_ba << v;
    // A write picks the same section as a read. Changing the second one instead would leave the
    // new value unseen.
    QTest::newRow("repeated section: the first one is written")
        << "[CONFIG]\r\na=1\r\n[CONFIG]\r\nudp_port=2\r\n"_ba << port << v
        << "[CONFIG]\r\na=1\r\nudp_port=6540\r\n[CONFIG]\r\nudp_port=2\r\n"_ba << v;
    QTest::newRow("NUL bytes in other lines kept")
        << "[A]\r\nx=\0y\r\n\0\r\n[CONFIG]\r\nudp_port=1\r\n"_ba << port << v
        << "[A]\r\nx=\0y\r\n\0\r\n[CONFIG]\r\nudp_port=6540\r\n"_ba << v;
    // CR and LF each become one blank, so CR LF gives two. Left in, they would start a separate
    // udp_port=1 line. The last blank is stored but trimmed on reading.
    QTest::newRow("line breaks in a value become blanks and add no key")
        << "[CONFIG]\r\nudp_port=6540\r\n"_ba
        << "send_ip_addr"_ba
        << "x\r\nudp_port=1\ry\n"_ba
        << "[CONFIG]\r\nudp_port=6540\r\nsend_ip_addr=x  udp_port=1 y \r\n"_ba
        << "x  udp_port=1 y"_ba;
    // Here the written key stands above udp_port. Since the first of two equal keys is read, a
    // line break left in would make udp_port read as 1 instead of 6540.
    QTest::newRow("line break in a value cannot reach the next key")
        << "[CONFIG]\r\nsend_ip_addr=a\r\nudp_port=6540\r\n"_ba
        << "send_ip_addr"_ba
        << "b\r\nudp_port=1"_ba
        << "[CONFIG]\r\nsend_ip_addr=b  udp_port=1\r\nudp_port=6540\r\n"_ba
        << "b  udp_port=1"_ba;
}

void IniTextTest::setValue()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, readBack);

    IniText ini(before.toStdString());
    QVERIFY(ini.setValue("CONFIG", view(key), view(value)));

    QCOMPARE(QByteArray::fromStdString(ini.bytes()), after);
    QCOMPARE(valueIn(ini, "CONFIG", key), std::optional(readBack));
}

// A value is written as it is but read trimmed and unquoted, so one that starts or ends with a
// blank or a quotation mark comes back changed.
void IniTextTest::valueRoundTrip_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("readBack");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("blanks and tabs inside") << "a \t b"_ba
                                            << "a \t b"_ba;
    QTest::newRow("= ; [ ] inside") << "=a;b[c]="_ba
                                    << "=a;b[c]="_ba;
    QTest::newRow("quotes inside") << "a\"b'c"_ba
                                   << "a\"b'c"_ba;
    QTest::newRow("quote at one end only") << "'10.0.0.1"_ba
                                           << "'10.0.0.1"_ba;
    // These bytes are not valid UTF-8 as a whole, so a trip through a text decoder would change
    // them.
    QTest::newRow("NUL and bytes above 127") << "a\0b\xE9\xC3\xA9\xFF"_ba
                                             << "a\0b\xE9\xC3\xA9\xFF"_ba;
    // Exactly the read limit; one more character would be stored but lost on reading.
    QTest::newRow("2047 characters") << QByteArray(2047, 'x') << QByteArray(2047, 'x');
    QTest::newRow("blanks and tabs around come back without them") << " \t 6540 \t "_ba
                                                                   << "6540"_ba;
    QTest::newRow("enclosing quotes come back without them") << "\" 6540 \""_ba
                                                             << " 6540 "_ba;
    QTest::newRow("only blanks come back empty") << "   "_ba << QByteArray();
}

void IniTextTest::valueRoundTrip()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, readBack);
    IniText ini("[CONFIG]\r\nudp_port=1\r\nsend_ip_addr=2\r\n");
    QVERIFY(ini.setValue("CONFIG", "udp_port", view(value)));
    // The stored text must hold the value unchanged in each row; only the value read below may
    // differ from it.
    QCOMPARE(QByteArray::fromStdString(ini.bytes()),
        "[CONFIG]\r\nudp_port=" + value + "\r\nsend_ip_addr=2\r\n");
    QCOMPARE(valueIn(ini, "CONFIG", "udp_port"), std::optional(readBack));
    QCOMPARE(valueIn(ini, "CONFIG", "send_ip_addr"), std::optional("2"_ba));
}

void IniTextTest::unstorableNameRefused_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    // Blanks around a name are trimmed, so nothing is left of this key.
    QTest::newRow("empty key") << "CONFIG"_ba
                               << " "_ba;
    QTest::newRow("key holding =") << "CONFIG"_ba
                                   << "a=b"_ba;
    QTest::newRow("key starting with [") << "CONFIG"_ba
                                         << "[a"_ba;
    // Trimming leaves ;a, and a line that starts with ; is a comment, so no read would find the
    // key.
    QTest::newRow("key starting with ;") << "CONFIG"_ba
                                         << " ;a"_ba;
    QTest::newRow("line break in key") << "CONFIG"_ba
                                       << "a\nb"_ba;
    QTest::newRow("] in section") << "CON]FIG"_ba
                                  << "udp_port"_ba;
    // A lone CR ends a line too, so the section line would be broken in two.
    QTest::newRow("line break in section") << "CON\rFIG"_ba
                                           << "udp_port"_ba;
}

void IniTextTest::unstorableNameRefused()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    const QByteArray old = "[CONFIG]\r\nudp_port=1\r\n";
    IniText ini(old.toStdString());
    QVERIFY(!ini.setValue(view(section), view(key), "1"));
    // A result of false has to mean that nothing was changed, so the names must be checked before
    // the first edit of the text.
    QCOMPARE(QByteArray::fromStdString(ini.bytes()), old);
}

QTEST_GUILESS_MAIN(IniTextTest)
#include "IniTextTest.moc"
