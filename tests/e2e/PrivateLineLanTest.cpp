// Lines for one computer alone, on the LAN of two: pc-a's console sends a line with --to, to
// pc-b's address in its settings, to the limited broadcast address, to the LAN's broadcast
// address and to a group. A listener on pc-b tells for each datagram, as IP_PKTINFO tells it,
// the address it was sent to and the address of pc-b that it came in for: the same for a line
// to pc-b alone, another for a broadcast or a group. pc-a's own listener hears the broadcasts
// and the group, never a line to pc-b alone. pc-b's console marks the lines to its own address
// with --show-private, and only those; without it, no line is marked.

#include "LanConsole.h"
#include "PeerListener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using namespace e2e;

namespace {

constexpr int chatPort = 6540;
const QString group = u"239.255.77.1"_s;
const QString lanBroadcast = u"192.0.2.255"_s;

} // namespace

class PrivateLineLanTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void onlyALineToThisHostIsPrivate_data();
    void onlyALineToThisHostIsPrivate();

private:
    // A settings file that sends to sendAddress, receives on every address at the chat port.
    QString settingsSendingTo(const QString &sendAddress);
    // Runs pc-a's console with --send text to its end; false, with the reason logged, when it
    // did not send.
    bool sendFromA(const QString &sendAddress, const QStringList &arguments, const QString &text);

    std::unique_ptr<Lan> lan_;
    std::unique_ptr<QTemporaryDir> files_;
    int settingsFiles_ = 0;
};

void PrivateLineLanTest::initTestCase()
{
    if (const QString missing = missingPrerequisite(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void PrivateLineLanTest::init()
{
    lan_ = std::make_unique<Lan>();
    QVERIFY2(lan_->up(), qPrintable(lan_->errorString()));
    files_ = std::make_unique<QTemporaryDir>();
    QVERIFY(files_->isValid());
}

void PrivateLineLanTest::cleanup()
{
    lan_.reset();
    files_.reset();
}

QString PrivateLineLanTest::settingsSendingTo(const QString &sendAddress)
{
    QString path = files_->filePath(u"zindrel-%1.ini"_s.arg(++settingsFiles_));
    QFile file(path);
    const QByteArray text = "[CONFIG]\r\nsend_ip_addr=" + sendAddress.toLatin1()
        + "\r\nrecv_ip_addr=0.0.0.0\r\nudp_port=" + QByteArray::number(chatPort) + "\r\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

bool PrivateLineLanTest::sendFromA(
    const QString &sendAddress, const QStringList &arguments, const QString &text)
{
    const QString settings = settingsSendingTo(sendAddress);
    LanConsole console(QStringLiteral(ZINDREL_CONSOLE_BINARY), lan_->a(), settings,
        arguments + QStringList { u"--send"_s, text });
    if (settings.isEmpty() || !console.started() || !console.finished()
        || console.exitCode() != 0) {
        qWarning().noquote() << "pc-a's console did not send" << text << ":" << console.errors();
        return false;
    }
    return true;
}

void PrivateLineLanTest::onlyALineToThisHostIsPrivate_data()
{
    QTest::addColumn<QString>("sendAddress"); // pc-a's send_ip_addr
    QTest::addColumn<QStringList>("arguments"); // more of pc-a's console's arguments
    QTest::addColumn<QString>("destination"); // as pc-b's listener sees it
    QTest::addColumn<bool>("heardOnA"); // by pc-a's own listener
    QTest::addColumn<bool>("private_");

    const QString b = u"192.0.2.2"_s;
    QTest::newRow("--to pc-b's address")
        << u"255.255.255.255"_s << QStringList { u"--to"_s, b } << b << false << true;
    QTest::newRow("pc-b's address in the settings") << b << QStringList {} << b << false << true;
    QTest::newRow("limited broadcast")
        << u"255.255.255.255"_s << QStringList {} << u"255.255.255.255"_s << true << false;
    QTest::newRow("the LAN's broadcast address")
        << lanBroadcast << QStringList {} << lanBroadcast << true << false;
    QTest::newRow("a group") << group << QStringList {} << group << true << false;
}

void PrivateLineLanTest::onlyALineToThisHostIsPrivate()
{
    QFETCH(QString, sendAddress);
    QFETCH(QStringList, arguments);
    QFETCH(QString, destination);
    QFETCH(bool, heardOnA);
    QFETCH(bool, private_);

    const QString text = QString::fromLatin1(QTest::currentDataTag());
    const QByteArray line = "<pc-a> " + text.toUtf8();
    const QByteArray after = "<pc-a> after";
    {
        PeerListener onA(lan_->a(), chatPort, 60, { u"--group"_s, group });
        PeerListener onB(lan_->b(), chatPort, 60, { u"--group"_s, group, u"--show-destination"_s });
        QVERIFY2(onA.start(), qPrintable(onA.errorString()));
        QVERIFY2(onB.start(), qPrintable(onB.errorString()));
        QVERIFY(sendFromA(sendAddress, arguments, text));
        // A broadcast that pc-a hears itself, as it would a line to pc-b that went to everyone.
        QVERIFY(sendFromA(u"255.255.255.255"_s, {}, u"after"_s));

        QVERIFY(onB.waitFor(after));
        QCOMPARE(onB.datagrams(), (QList<QByteArray> { line, after }));
        const PeerListener::Arrival arrival = onB.arrivals().first();
        QCOMPARE(arrival.destination, destination);
        QCOMPARE(arrival.receivingAddress, lan_->b().address);

        QVERIFY(onA.waitFor(after));
        const QList<QByteArray> heard
            = heardOnA ? QList<QByteArray> { line, after } : QList<QByteArray> { after };
        QCOMPARE(onA.datagrams(), heard);
    }

    // pc-b's console joins the group of its settings.
    const QString settingsOfB = settingsSendingTo(group);
    for (const bool showPrivate : { true, false }) {
        QStringList options { u"--listen"_s };
        if (showPrivate)
            options << u"--show-private"_s;
        LanConsole onB(QStringLiteral(ZINDREL_CONSOLE_BINARY), lan_->b(), settingsOfB, options);
        QVERIFY(onB.started());
        QVERIFY2(waitUntil([&] { return udpPortBound(*lan_, lan_->b(), chatPort); }),
            qPrintable(u"pc-b's console never bound its port: "_s + onB.errors()));
        QVERIFY(sendFromA(sendAddress, arguments, text));
        QVERIFY(sendFromA(u"255.255.255.255"_s, {}, u"after"_s));
        QVERIFY2(waitUntil([&] { return onB.lines().contains(u"<pc-a> after"_s); }),
            qPrintable(
                u"pc-b's console showed: "_s + onB.lines().join(u'\n') + u"\n"_s + onB.errors()));
        const QString shown
            = (private_ && showPrivate ? u"(only to you) "_s : QString()) + QString::fromUtf8(line);
        QCOMPARE(onB.lines(), (QStringList { shown, u"<pc-a> after"_s }));
    }
}

QTEST_GUILESS_MAIN(PrivateLineLanTest)
#include "PrivateLineLanTest.moc"
