/*
 * Checks how links are found in a chat line and how they become addresses. linkTexts() cuts the
 * spans that findLinks() reports out of the text, so a table row can list plain strings instead of
 * offsets. A second table hands single links to linkUrl() and expects an empty QUrl for a scheme
 * outside the four kinds or a malformed address.
 */
#include "log/ChatLinks.h"

#include <QTest>

namespace {

// The links of a text, written as the texts they cover.
QStringList linkTexts(const QString &text)
{
    QStringList links;
    // Start and length count in QString's UTF-16 units. The spans must come in text order, since
    // the lists are compared element by element.
    for (const LinkSpan &span : findLinks(text))
        links << text.mid(span.start, span.length);
    return links;
}

} // namespace

class ChatLinksTest : public QObject
{
    Q_OBJECT

private slots:
    void findsTheLinksInAText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("plain text") << QStringLiteral("<ann> no link: here") << QStringList {};
        QTest::newRow("four kinds")
            << QStringLiteral("<ann> http://a.lan https://b.lan/x ftp://c.lan/f mailto:d@e.lan")
            << QStringList { QStringLiteral("http://a.lan"), QStringLiteral("https://b.lan/x"),
                   QStringLiteral("ftp://c.lan/f"), QStringLiteral("mailto:d@e.lan") };
        QTest::newRow("upper case scheme") << QStringLiteral("see HTTP://A.LAN/")
                                           << QStringList { QStringLiteral("HTTP://A.LAN/") };
        QTest::newRow("at the very start and end")
            << QStringLiteral("http://a.lan/p?q=1&r=2#s")
            << QStringList { QStringLiteral("http://a.lan/p?q=1&r=2#s") };
        QTest::newRow("sentence punctuation stays outside")
            << QStringLiteral("look at http://a.lan/x. Or https://b.lan/y, or (ftp://c.lan/z)!")
            << QStringList { QStringLiteral("http://a.lan/x"), QStringLiteral("https://b.lan/y"),
                   QStringLiteral("ftp://c.lan/z") };
        // The first closing bracket pairs with the one inside the link and stays; the last pairs
        // with the bracket before "see" and is left out.
        QTest::newRow("brackets inside the link stay") << QStringLiteral(
            "(see http://w.lan/A_(b))") << QStringList { QStringLiteral("http://w.lan/A_(b)") };
        QTest::newRow("quotes and angle brackets end it")
            << QStringLiteral("\"http://a.lan/q\" <http://b.lan/r>")
            << QStringList { QStringLiteral("http://a.lan/q"), QStringLiteral("http://b.lan/r") };
        // U+240A is the visible sign for a line feed. It ends the first link and also lets the
        // next one start right behind it, which the letter in "xhttp" below does not.
        QTest::newRow("a control picture ends it")
            << QStringLiteral("http://a.lan/x\u240ahttp://b.lan/")
            << QStringList { QStringLiteral("http://a.lan/x"), QStringLiteral("http://b.lan/") };
        QTest::newRow("scheme inside a word is no link")
            << QStringLiteral("xhttp://a.lan nothttps://b.lan") << QStringList {};
        QTest::newRow("nothing after the scheme")
            << QStringLiteral("http:// mailto: https://. ftp:/c.lan") << QStringList {};
        QTest::newRow("other schemes are no link")
            << QStringLiteral("file:///etc/passwd javascript:alert(1) smb://srv/share")
            << QStringList {};
        QTest::newRow("the time prefix is no link")
            << QStringLiteral("09:05:03 <ann> at 10:00 http://a.lan")
            << QStringList { QStringLiteral("http://a.lan") };
    }

    void findsTheLinksInAText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QCOMPARE(linkTexts(text), links);
    }

    void linksGiveTheirAddress_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("web") << QStringLiteral("https://b.lan/x?y=1")
                             << QUrl(QStringLiteral("https://b.lan/x?y=1"));
        QTest::newRow("mail") << QStringLiteral("mailto:d@e.lan")
                              << QUrl(QStringLiteral("mailto:d@e.lan"));
        // The expected side spells the é as its UTF-8 bytes C3 A9 in percent form; both spellings
        // must give an equal QUrl.
        QTest::newRow("non-ASCII path") << QStringLiteral("http://a.lan/caf\u00e9")
                                        << QUrl(QStringLiteral("http://a.lan/caf%C3%A9"));
        QTest::newRow("not one of the four kinds")
            << QStringLiteral("file:///etc/passwd") << QUrl();
        // The bracket of the IPv6 host is not closed, so the scheme is a known one but the URL
        // does not parse.
        QTest::newRow("invalid") << QStringLiteral("http://[::1") << QUrl();
    }

    void linksGiveTheirAddress()
    {
        QFETCH(QString, link);
        QFETCH(QUrl, url);
        QCOMPARE(linkUrl(link), url);
    }
};

// The functions under test work on text alone, so no application object is created.
QTEST_APPLESS_MAIN(ChatLinksTest)
#include "ChatLinksTest.moc"
