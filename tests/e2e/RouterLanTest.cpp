// Two Ethernet segments joined by a router that forwards unicast, never broadcast, and relays
// multicast with zindrel_multicast_relay. First the router alone, with zindrel_peer on every host:
// a group datagram crosses once with its TTL one lower, and nothing else crosses that should not,
// so a fault there is told from a fault of the program. Then zindrel-console on every host: a
// line to a multicast group reaches both segments, a broadcast or a group line with TTL 1 stays
// in its segment, and a list of send addresses reaches each of its addresses once.

#include "RouterLan.h"
#include "PeerListener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using namespace e2e;

namespace {

const QString chatGroup = u"239.255.77.1"_s;
const QString linkLocalGroup = u"224.0.0.251"_s;
constexpr int chatPort = 6540;
constexpr int linesPerHost = 3;
// The name a marker datagram carries in place of a host's: "<mark> a1" comes from zindrel_peer
// on a1, never from a console.
const QString markerName = u"mark"_s;

int patience()
{
    return patienceMs * slowBuildFactor();
}

QString relayProgram()
{
    return QStringLiteral(ZINDREL_MULTICAST_RELAY_BINARY);
}

// Hosts a1, a2 on the first segment and b1, b2 on the second.
std::unique_ptr<RouterLan> makeLan()
{
    return std::make_unique<RouterLan>(
        QStringList { u"a1"_s, u"a2"_s }, QStringList { u"b1"_s, u"b2"_s }, relayProgram());
}

// A host name of the LAN stands for its address.
QString resolve(const RouterLan &lan, const QString &addresses)
{
    QString resolved = addresses;
    for (const Host &host : lan.hosts())
        resolved.replace(QRegularExpression(u"\\b%1\\b"_s.arg(host.name)), host.address);
    return resolved;
}

// zindrel_peer listening on a host, joined to the chat group and a link-local group, with the TTL
// each datagram arrived with.
class GroupListener
{
public:
    GroupListener(const Host &host, int port)
        : host_(host)
    {
        endWithTest(process_);
        process_.start(u"ip"_s,
            Lan::inside(host,
                { peerProgram(), u"listen"_s, QString::number(port), u"--group"_s, chatGroup,
                    u"--group"_s, linkLocalGroup, u"--show-ttl"_s, u"--seconds"_s,
                    QString::number(patience() / 1000 * 4) }));
    }
    ~GroupListener() { stopProcess(process_); }
    GroupListener(const GroupListener &) = delete;
    GroupListener &operator=(const GroupListener &) = delete;

    bool waitUntilReady()
    {
        const bool ready = waitUntil(
            [this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
            patience());
        return ready && process_.readLine() == "ready\n";
    }
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }
    const Host &host() const { return host_; }

    // The TTLs the payload arrived with, one per arrival.
    QList<int> ttlsOf(const QByteArray &payload)
    {
        static const QRegularExpression received(u"^rx ([0-9a-f]*) ttl (\\d+)$"_s);
        while (process_.canReadLine()) {
            const auto match = received.match(QString::fromLatin1(process_.readLine().trimmed()));
            if (match.hasMatch())
                arrivals_.append({ QByteArray::fromHex(match.captured(1).toLatin1()),
                    match.captured(2).toInt() });
        }
        QList<int> ttls;
        for (const auto &[datagram, ttl] : std::as_const(arrivals_)) {
            if (datagram == payload)
                ttls << ttl;
        }
        return ttls;
    }

private:
    Host host_;
    QProcess process_;
    QList<std::pair<QByteArray, int>> arrivals_;
};

// "a1=4 b1=3": the hosts that got the probe, each with the TTLs it came with.
QString describeArrivals(std::vector<std::unique_ptr<GroupListener>> &listeners)
{
    QStringList arrivals;
    for (const auto &listener : listeners) {
        const QList<int> ttls = listener->ttlsOf("probe");
        QStringList numbers;
        for (int ttl : ttls)
            numbers << QString::number(ttl);
        if (!ttls.isEmpty())
            arrivals << listener->host().name + u'=' + numbers.join(u',');
    }
    return arrivals.join(u' ');
}

// Whether the arrivals are those expected, where "=*" stands for one arrival with any TTL.
bool arrivalsMatch(const QString &expected, const QString &observed)
{
    const QStringList want = expected.split(u' ', Qt::SkipEmptyParts);
    const QStringList got = observed.split(u' ', Qt::SkipEmptyParts);
    if (want.size() != got.size())
        return false;
    static const QRegularExpression oneArrival(u"^\\w+=\\d+$"_s);
    for (qsizetype i = 0; i < want.size(); ++i) {
        const bool anyTtl = want[i].endsWith(u"=*"_s) && got[i].startsWith(want[i].chopped(1))
            && oneArrival.match(got[i]).hasMatch();
        if (want[i] != got[i] && !anyTtl)
            return false;
    }
    return true;
}

// The groups joined in the process's network namespace, as /proc shows them: each group's
// address in memory order, in hexadecimal.
bool hasJoined(qint64 pid, const QString &group)
{
    QFile table(u"/proc/%1/net/igmp"_s.arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QStringList bytes = group.split(u'.');
    QString hex;
    for (qsizetype i = bytes.size() - 1; i >= 0; --i)
        hex += u"%1"_s.arg(bytes[i].toInt(), 2, 16, QLatin1Char('0')).toUpper();
    return table.readAll().contains(hex.toLatin1());
}

bool hasBound(qint64 pid, int port)
{
    QFile table(u"/proc/%1/net/udp"_s.arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    const QList<QByteArray> lines = table.readAll().split('\n');
    return std::any_of(lines.begin(), lines.end(), [&](const QByteArray &line) {
        return line.simplified().split(' ').value(1).endsWith(local);
    });
}

// zindrel-console on one host, started in a directory of its own with its own zindrel.ini.
class ConsoleHost
{
public:
    ConsoleHost(const Host &host, const QString &directory)
        : host_(host)
        , directory_(directory)
    {
    }
    ~ConsoleHost() { stopProcess(process_); }
    ConsoleHost(const ConsoleHost &) = delete;
    ConsoleHost &operator=(const ConsoleHost &) = delete;

    bool writeSettings(const QString &sendAddress, const QString &multicastTtl)
    {
        QByteArray settings = "[CONFIG]\r\nsend_ip_addr=" + sendAddress.toLatin1()
            + "\r\nrecv_ip_addr=0.0.0.0\r\nudp_port=" + QByteArray::number(chatPort) + "\r\n";
        if (!multicastTtl.isEmpty())
            settings += "multicast_ttl=" + multicastTtl.toLatin1() + "\r\n";
        QFile file(settingsPath());
        return file.open(QIODevice::WriteOnly) && file.write(settings) == settings.size();
    }

    // The console runs under the host's own name, as `hostname` on that computer gives it.
    bool start()
    {
        endWithTest(process_);
        process_.setWorkingDirectory(directory_);
        process_.start(u"ip"_s,
            Lan::inside(host_,
                { u"unshare"_s, u"--uts"_s, u"sh"_s, u"-c"_s,
                    u"hostname \"$1\" && exec \"$2\" --settings \"$3\""_s, u"sh"_s, host_.name,
                    QStringLiteral(ZINDREL_CONSOLE_BINARY), settingsPath() }));
        return process_.waitForStarted(patience());
    }

    qint64 pid() const { return process_.processId(); }
    const Host &host() const { return host_; }

    void sendLines()
    {
        for (int n = 0; n < linesPerHost; ++n)
            process_.write(host_.name.toLatin1() + ' ' + QByteArray::number(n) + '\n');
    }

    // Closes the input, which ends the console, and takes what it still wrote.
    bool finish()
    {
        process_.closeWriteChannel();
        const bool ended = process_.waitForFinished(patience());
        readLines();
        return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()).trimmed(); }

    const QStringList &lines()
    {
        readLines();
        return lines_;
    }

    qsizetype chatLineCount()
    {
        return std::count_if(lines().begin(), lines().end(),
            [](const QString &line) { return !line.startsWith(u'<' + markerName + u'>'); });
    }

    bool showsMarkerFrom(const QString &sender)
    {
        return lines().contains(u"<%1> %2"_s.arg(markerName, sender));
    }

private:
    QString settingsPath() const { return directory_ + u"/zindrel.ini"_s; }

    void readLines()
    {
        while (process_.canReadLine())
            lines_ << QString::fromUtf8(process_.readLine()).chopped(1);
    }

    Host host_;
    QString directory_;
    QProcess process_;
    QStringList lines_;
};

// Checks what one console showed: every line of each expected sender once and in the order
// sent, no chat line of any other sender, and nothing that is not a chat line. Markers are left
// out. Returns the faults found.
QStringList checkShown(const QStringList &lines, const QStringList &senders)
{
    static const QRegularExpression chatLine(u"^<(\\w+)> (\\w+) (\\d+)$"_s);
    QHash<QString, int> next;
    QStringList faults;
    for (const QString &line : lines) {
        if (line.startsWith(u'<' + markerName + u'>'))
            continue;
        const auto match = chatLine.match(line);
        if (!match.hasMatch() || match.captured(1) != match.captured(2)) {
            faults << u"a line no console sent: \"%1\""_s.arg(line);
            continue;
        }
        const QString sender = match.captured(1);
        const int number = match.captured(3).toInt();
        if (!senders.contains(sender)) {
            faults << u"a line of %1, which must not come here: \"%2\""_s.arg(sender, line);
            continue;
        }
        int &expected = next[sender];
        if (number != expected)
            faults << u"%1 line %2 where line %3 was due"_s.arg(sender).arg(number).arg(expected);
        expected = std::max(expected, number + 1);
    }
    for (const QString &sender : senders) {
        if (next.value(sender) != linesPerHost)
            faults << u"lines of %1 up to %2 of %3"_s.arg(sender)
                          .arg(next.value(sender))
                          .arg(linesPerHost);
    }
    return faults;
}

} // namespace

class RouterLanTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void relayCarriesRoutableGroupsOnly_data();
    void relayCarriesRoutableGroupsOnly();
    void consoleLinesReachTheirHosts_data();
    void consoleLinesReachTheirHosts();
};

void RouterLanTest::initTestCase()
{
    if (const QString missing = missingPrerequisite(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    for (const QString &binary :
        { QStringLiteral(ZINDREL_CONSOLE_BINARY), relayProgram(), peerProgram() })
        QVERIFY2(QFileInfo(binary).isExecutable(), qPrintable(binary + u" is not built"_s));
}

void RouterLanTest::relayCarriesRoutableGroupsOnly_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("ttl");
    // Who gets the datagram a1 sends, each with the TTL it arrives with ("*": any).
    QTest::addColumn<QString>("arrivals");
    // The relay's count at the end, the group datagram sent after the probe included.
    QTest::addColumn<QString>("relayCounts");

    QTest::newRow("group, TTL 4") << chatGroup << 4 << u"a1=4 a2=4 b1=3 b2=3"_s
                                  << u"relayed 2 dropped 0"_s;
    QTest::newRow("group, TTL 2") << chatGroup << 2 << u"a1=2 a2=2 b1=1 b2=1"_s
                                  << u"relayed 2 dropped 0"_s;
    QTest::newRow("group, TTL 1") << chatGroup << 1 << u"a1=1 a2=1"_s << u"relayed 1 dropped 1"_s;
    QTest::newRow("link-local group")
        << linkLocalGroup << 4 << u"a1=4 a2=4"_s << u"relayed 1 dropped 0"_s;
    QTest::newRow("limited broadcast")
        << u"255.255.255.255"_s << 4 << u"a1=* a2=*"_s << u"relayed 1 dropped 0"_s;
    QTest::newRow("segment broadcast")
        << RouterLan::broadcastAddress(0) << 4 << u"a1=* a2=*"_s << u"relayed 1 dropped 0"_s;
    QTest::newRow("unicast past the router")
        << u"b1"_s << 4 << u"b1=*"_s << u"relayed 1 dropped 0"_s;
}

void RouterLanTest::relayCarriesRoutableGroupsOnly()
{
    QFETCH(QString, destination);
    QFETCH(int, ttl);
    QFETCH(QString, arrivals);
    QFETCH(QString, relayCounts);

    const auto lan = makeLan();
    QVERIFY2(lan->up(), qPrintable(lan->errorString()));
    std::vector<std::unique_ptr<GroupListener>> listeners;
    for (const Host &host : lan->hosts()) {
        listeners.push_back(std::make_unique<GroupListener>(host, chatPort));
        QVERIFY2(listeners.back()->waitUntilReady(),
            qPrintable(u"no listener on %1: %2"_s.arg(host.name, listeners.back()->errors())));
    }

    // The marker leaves after the probe on the same path through the relay, so once every host
    // has it, a probe the relay passed on has arrived too.
    const Host &a1 = lan->segment(0).first();
    const QString to = u"%1:%2"_s.arg(resolve(*lan, destination)).arg(chatPort);
    const auto probe = runPeer(a1,
        { u"send"_s, to, u"--ttl"_s, QString::number(ttl), u"--text"_s, u"probe"_s }, patience());
    QVERIFY2(probe.ok(), qPrintable(probe.describe()));
    const auto marker = runPeer(a1,
        { u"send"_s, u"%1:%2"_s.arg(chatGroup).arg(chatPort), u"--ttl"_s, u"4"_s, u"--text"_s,
            u"marker"_s },
        patience());
    QVERIFY2(marker.ok(), qPrintable(marker.describe()));
    const bool markerEverywhere = waitUntil(
        [&] {
            return std::all_of(listeners.begin(), listeners.end(),
                [](const auto &listener) { return !listener->ttlsOf("marker").isEmpty(); });
        },
        patience());
    QVERIFY2(markerEverywhere, "a group datagram with TTL 4 did not reach every host");

    const QString observed = describeArrivals(listeners);
    QVERIFY2(arrivalsMatch(arrivals, observed),
        qPrintable(u"arrived: \"%1\", expected: \"%2\""_s.arg(observed, arrivals)));
    QCOMPARE(lan->stopRelay(), relayCounts);
}

void RouterLanTest::consoleLinesReachTheirHosts_data()
{
    // send_ip_addr of the consoles of each segment, where a host name stands for its address,
    // and multicast_ttl of the first segment's (empty: the default).
    QTest::addColumn<QString>("sendFirst");
    QTest::addColumn<QString>("ttlFirst");
    QTest::addColumn<QString>("sendSecond");
    // Per host, whose lines it shows.
    QTest::addColumn<QStringList>("shownOnA1A2B1B2");

    const QString all = u"a1 a2 b1 b2"_s;
    const QString first = u"a1 a2"_s;
    const QString second = u"b1 b2"_s;
    QTest::newRow("group, default TTL")
        << chatGroup << QString() << chatGroup << QStringList { all, all, all, all };
    QTest::newRow("segment broadcast stays in its segment") << RouterLan::broadcastAddress(
        0) << QString() << chatGroup << QStringList { first, first, second, second };
    QTest::newRow("limited broadcast stays in its segment")
        << u"255.255.255.255"_s << QString() << chatGroup
        << QStringList { first, first, second, second };
    QTest::newRow("group with TTL 1 stays in its segment")
        << chatGroup << u"1"_s << chatGroup << QStringList { all, all, second, second };
    QTest::newRow("list: own segment and one host past the router")
        << u"255.255.255.255, b1"_s << QString() << chatGroup
        << QStringList { first, first, all, second };
}

// Each row has a LAN of its own, so no row sees another's lines. Every console sends its lines;
// once every host shows what it must, a1 and b1 each send a marker to the group through the
// relay: a line of the first segment that the relay wrongly passed on reaches the second segment
// before a1's marker does, and one of the second segment reaches the first before b1's.
void RouterLanTest::consoleLinesReachTheirHosts()
{
    QFETCH(QString, sendFirst);
    QFETCH(QString, ttlFirst);
    QFETCH(QString, sendSecond);
    QFETCH(QStringList, shownOnA1A2B1B2);

    const auto lan = makeLan();
    QVERIFY2(lan->up(), qPrintable(lan->errorString()));
    QTemporaryDir files;
    QVERIFY(files.isValid());

    std::vector<std::unique_ptr<ConsoleHost>> consoles;
    for (int s = 0; s < 2; ++s) {
        const QString sendAddress = resolve(*lan, s == 0 ? sendFirst : sendSecond);
        for (const Host &host : lan->segment(s)) {
            const QString directory = files.filePath(host.name);
            QVERIFY(QDir().mkpath(directory));
            consoles.push_back(std::make_unique<ConsoleHost>(host, directory));
            QVERIFY(consoles.back()->writeSettings(sendAddress, s == 0 ? ttlFirst : QString()));
            QVERIFY2(consoles.back()->start(), qPrintable(u"no console on "_s + host.name));
        }
    }
    const auto joinsGroup = [&](std::size_t index) {
        return (index < 2 ? sendFirst : sendSecond).contains(chatGroup);
    };
    for (std::size_t i = 0; i < consoles.size(); ++i) {
        ConsoleHost &console = *consoles[i];
        QVERIFY2(waitUntil([&] { return hasBound(console.pid(), chatPort); }, patience()),
            qPrintable(u"the console on %1 did not bind port %2: %3"_s.arg(console.host().name)
                           .arg(chatPort)
                           .arg(console.errors())));
        if (joinsGroup(i))
            QVERIFY2(waitUntil([&] { return hasJoined(console.pid(), chatGroup); }, patience()),
                qPrintable(
                    u"the console on %1 did not join %2"_s.arg(console.host().name, chatGroup)));
    }

    for (const auto &console : consoles)
        console->sendLines();
    const auto shownEverywhere = [&] {
        for (std::size_t i = 0; i < consoles.size(); ++i) {
            const qsizetype expected = shownOnA1A2B1B2[qsizetype(i)].split(u' ').size();
            if (consoles[i]->chatLineCount() < expected * linesPerHost)
                return false;
        }
        return true;
    };
    waitUntil(shownEverywhere, patience());

    for (const Host &sender : { lan->segment(0).first(), lan->segment(1).first() }) {
        const auto marker = runPeer(sender,
            { u"send"_s, u"%1:%2"_s.arg(chatGroup).arg(chatPort), u"--ttl"_s, u"4"_s, u"--text"_s,
                u"<%1> %2"_s.arg(markerName, sender.name) },
            patience());
        QVERIFY2(marker.ok(), qPrintable(marker.describe()));
    }
    const auto markersShown = [&] {
        for (std::size_t i = 0; i < consoles.size(); ++i) {
            if (joinsGroup(i)
                && (!consoles[i]->showsMarkerFrom(u"a1"_s)
                    || !consoles[i]->showsMarkerFrom(u"b1"_s)))
                return false;
        }
        return true;
    };
    const bool markersArrived = waitUntil(markersShown, patience());

    QStringList faults;
    for (std::size_t i = 0; i < consoles.size(); ++i) {
        ConsoleHost &console = *consoles[i];
        const QStringList senders = shownOnA1A2B1B2[qsizetype(i)].split(u' ');
        for (const QString &fault : checkShown(console.lines(), senders))
            faults << console.host().name + u": "_s + fault;
        if (!console.finish())
            faults << console.host().name
                    + u": did not end with status 0 at the end of its input: "_s + console.errors();
    }
    if (!markersArrived)
        faults << u"a console joined to %1 did not show both markers"_s.arg(chatGroup);
    const QString relayCounts = lan->stopRelay();
    QVERIFY2(
        faults.isEmpty(), qPrintable(faults.mid(0, 12).join(u'\n') + u"\nrelay: "_s + relayCounts));
}

QTEST_GUILESS_MAIN(RouterLanTest)
#include "RouterLanTest.moc"
