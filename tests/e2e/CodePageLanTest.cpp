// Copies on Windows write their ANSI code page. On a LAN of two computers, a peer that writes
// windows-1252 and one that writes windows-1250 send their lines; the console and the window on
// the other computer show them as they were written, reading what is not UTF-8 in windows-1252
// unless text_encoding names another page. A line the console sends with text_encoding set to
// windows-1250 reaches the wire in that code page.

#include "LanConsole.h"
#include "PeerListener.h"
#include "ProgramFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace e2e;

namespace {

const QString czech = u"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148"_s;
const QByteArray czechIn1250 = "P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2";
const QString western = u"na\u00efve \u20ac5 \u201cquoted\u201d \u2013 dash"_s;
const QByteArray westernIn1252 = "na\xefve \x80"
                                 "5 \x93quoted\x94 \x96 dash";

// The settings file of a copy on the test LAN: the defaults, which stay inside its namespaces,
// and the text encoding when one is given.
bool writeSettings(const QString &directory, const QByteArray &textEncoding)
{
    if (!QDir().mkpath(directory))
        return false;
    QFile file(directory + u"/zindrel.ini"_s);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "[CONFIG]\r\nsend_ip_addr=255.255.255.255\r\nrecv_ip_addr=0.0.0.0\r\n"
                      "udp_port=6540\r\n";
    if (!textEncoding.isEmpty())
        text += "text_encoding=" + textEncoding + "\r\n";
    return file.write(text) == text.size();
}

} // namespace

class CodePageLanTest : public ProgramTest
{
    Q_OBJECT

public:
    CodePageLanTest()
        : ProgramTest(QStringLiteral(ZINDREL_BINARY))
    {
    }

private slots:
    void consoleShowsLinesOfWindowsCopies_data();
    void consoleShowsLinesOfWindowsCopies();
    void windowShowsLinesOfWindowsCopies_data();
    void windowShowsLinesOfWindowsCopies();
    void typedLineLeavesInTheChosenCodePage();
};

// The rows of the console's test and the window's.
static void addLineRows()
{
    QTest::addColumn<QByteArray>("textEncoding"); // empty: no such key, the default
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("shown");

    QTest::newRow("windows-1252 peer, default setting")
        << QByteArray() << "<pc-w> " + westernIn1252 << u"<pc-w> "_s + western;
    QTest::newRow("windows-1252 peer, UTF-8 chosen")
        << QByteArray("UTF-8") << "<pc-w> " + westernIn1252 << u"<pc-w> "_s + western;
    QTest::newRow("windows-1250 peer, windows-1250 chosen")
        << QByteArray("windows-1250") << "<pc-c> " + czechIn1250 << u"<pc-c> "_s + czech;
    QTest::newRow("UTF-8 peer, windows-1250 chosen")
        << QByteArray("windows-1250") << "<pc-u> " + czech.toUtf8() << u"<pc-u> "_s + czech;
}

void CodePageLanTest::consoleShowsLinesOfWindowsCopies_data()
{
    addLineRows();
}

void CodePageLanTest::consoleShowsLinesOfWindowsCopies()
{
    QFETCH(QByteArray, textEncoding);
    QFETCH(QByteArray, datagram);
    QFETCH(QString, shown);

    const Lan &lan = fixture_.lan();
    const QString directory = fixture_.workingDirectory(lan.a());
    QVERIFY(writeSettings(directory, textEncoding));
    LanConsole console(QStringLiteral(ZINDREL_CONSOLE_BINARY), lan.a(),
        directory + u"/zindrel.ini"_s, { u"--listen"_s });
    QVERIFY(console.started());
    QVERIFY2(waitUntil([&] { return udpPortBound(lan, lan.a(), 6540); }),
        qPrintable(u"the console never bound its port: "_s + console.errors()));

    const auto sent = runPeer(lan.b(),
        { u"send"_s, u"255.255.255.255:6540"_s, u"--hex"_s,
            QString::fromLatin1(datagram.toHex()) });
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));
    QStringList lines;
    QVERIFY2(waitUntil([&] { return !(lines = console.lines()).isEmpty(); }),
        qPrintable(u"nothing shown; standard error: "_s + console.errors()));
    QCOMPARE(lines, QStringList { shown });
}

void CodePageLanTest::windowShowsLinesOfWindowsCopies_data()
{
    addLineRows();
}

void CodePageLanTest::windowShowsLinesOfWindowsCopies()
{
    QFETCH(QByteArray, textEncoding);
    QFETCH(QByteArray, datagram);
    QFETCH(QString, shown);

    const Lan &lan = fixture_.lan();
    QVERIFY(writeSettings(fixture_.workingDirectory(lan.a()), textEncoding));
    QString error;
    ChatProgram *a = fixture_.startProgram(lan.a(), &error);
    QVERIFY2(a, qPrintable(error));

    const auto sent = runPeer(lan.b(),
        { u"send"_s, u"255.255.255.255:6540"_s, u"--hex"_s,
            QString::fromLatin1(datagram.toHex()) });
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));
    const QStringList expected { shown };
    QStringList lines;
    QVERIFY2(a->waitForLog([&](const QStringList &log) { return log == expected; }, &lines),
        qPrintable(u"log of %1:\n%2"_s.arg(a->host().name, lines.join(u'\n'))));
}

// Typed in UTF-8, sent in the code page that text_encoding names.
void CodePageLanTest::typedLineLeavesInTheChosenCodePage()
{
    const Lan &lan = fixture_.lan();
    PeerListener listener(lan.b(), 6540);
    QVERIFY2(listener.start(), qPrintable(listener.errorString()));
    const QString directory = fixture_.workingDirectory(lan.a());
    QVERIFY(writeSettings(directory, "windows-1250"));

    LanConsole console(QStringLiteral(ZINDREL_CONSOLE_BINARY), lan.a(),
        directory + u"/zindrel.ini"_s, { u"--send"_s, czech });
    QVERIFY(console.started());
    QVERIFY(console.finished());
    QVERIFY2(console.exitCode() == 0, qPrintable(console.errors()));
    const QByteArray expected = "<" + lan.a().name.toLatin1() + "> " + czechIn1250;
    QVERIFY2(listener.waitFor(expected),
        qPrintable(u"received instead: "_s
            + QString::fromLatin1(listener.datagrams().value(0).toHex(' '))));
    QCOMPARE(listener.datagrams(), QList<QByteArray> { expected });
}

QTEST_GUILESS_MAIN(CodePageLanTest)
#include "CodePageLanTest.moc"
