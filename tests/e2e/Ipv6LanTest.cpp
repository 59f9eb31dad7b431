// IPv6 beside IPv4 on one bridged segment of four hosts: alpha, beta and delta have both
// families, v6only has IPv6 alone. The segment itself is checked first with zindrel_peer on every
// host; then a console listens on every host while a console on one of them sends a line to an
// address list (or, with --to, to one address alone), and every host must show that line as
// often as the list reaches it: once, or not at all. The listeners mark the lines sent to one
// of their host's own addresses, never those to ff02::1, a group or a broadcast. Last, a window
// names an IPv6 sender in the log's tip (as a screen reader hears of it), in the people list and in
// the log's copy-sender command.
//
// Whether a line stays away from a host is told by a fence: once the hosts it must reach have
// shown it, the same host sends a second line to ff02::1, and when every host has shown that,
// anything the first line would have brought has come before it.

#include "AccessibilityBus.h"
#include "ChatProgram.h"
#include "PeerListener.h"
#include "Segment.h"
#include "TooltipClient.h"
#include "VirtualDisplay.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;

using namespace e2e;

namespace {

constexpr int chatPort = 6540;
constexpr int windowPort = 6541;
constexpr int peerPort = 6550;

const QString v6only = u"v6only"_s;
const QString alpha = u"alpha"_s;
const QString beta = u"beta"_s;
const QString delta = u"delta"_s;
const QStringList everyHost { v6only, alpha, beta, delta };

// Groups of one's own: a link-scope one that v6only and beta use, a site-scope one that delta
// uses; alpha uses none.
const QString linkGroup = u"ff12::6540"_s;
const QString siteGroup = u"ff15::6540"_s;
const std::map<QString, QString> groupOf { { v6only, linkGroup }, { beta, linkGroup },
    { delta, siteGroup } };

// The 32 hex digits /proc/net/igmp6 writes for an IPv6 address.
QByteArray igmp6Hex(const QString &address)
{
    in6_addr bytes {};
    if (::inet_pton(AF_INET6, address.toLatin1().constData(), &bytes) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(bytes.s6_addr), 16).toHex();
}

QList<QByteArray> procLines(qint64 pid, const char *table)
{
    QFile file(u"/proc/%1/net/%2"_s.arg(pid).arg(QLatin1String(table)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
}

// Whether a socket of the process's namespace takes IPv6 on the port.
bool boundForIpv6(qint64 pid, int port)
{
    const QByteArray suffix = ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    const QList<QByteArray> lines = procLines(pid, "udp6");
    return std::any_of(lines.begin(), lines.end(), [&](const QByteArray &line) {
        return line.simplified().split(' ').value(1).endsWith(suffix);
    });
}

// Whether the process's namespace has joined the group on the segment's interface.
bool joined(qint64 pid, const QString &group)
{
    const QByteArray hex = igmp6Hex(group);
    const QList<QByteArray> lines = procLines(pid, "igmp6");
    return std::any_of(lines.begin(), lines.end(), [&](const QByteArray &line) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        return fields.value(1) == Segment::device().toLatin1() && fields.value(2) == hex;
    });
}

// The command line that runs the console on the host under the host's name.
QStringList consoleOn(const Host &host, const QStringList &arguments)
{
    return Lan::inside(host,
        QStringList { u"unshare"_s, u"--uts"_s, u"sh"_s, u"-c"_s,
            u"hostname \"$1\" && shift && exec \"$@\""_s, u"sh"_s, host.name,
            QStringLiteral(ZINDREL_CONSOLE_BINARY) }
            + arguments);
}

// zindrel-console --listen --show-private on one host; what it writes, line by line.
class ListeningConsole
{
public:
    ListeningConsole(const Host &host, const QString &settingsPath)
        : host_(host)
    {
        endWithTest(process_);
        process_.start(u"ip"_s,
            consoleOn(host, { u"--listen"_s, u"--show-private"_s, u"--settings"_s, settingsPath }));
    }
    ~ListeningConsole() { stopProcess(process_); }
    ListeningConsole(const ListeningConsole &) = delete;
    ListeningConsole &operator=(const ListeningConsole &) = delete;

    bool started() { return process_.waitForStarted(patienceMs); }
    qint64 pid() const { return process_.processId(); }
    const QString &name() const { return host_.name; }

    const QStringList &lines()
    {
        pending_ += process_.readAllStandardOutput();
        qsizetype start = 0;
        for (qsizetype end; (end = pending_.indexOf('\n', start)) >= 0; start = end + 1)
            lines_ << QString::fromUtf8(pending_.mid(start, end - start));
        pending_.remove(0, start);
        return lines_;
    }
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

private:
    Host host_;
    QProcess process_;
    QByteArray pending_;
    QStringList lines_;
};

QString hostList(const QStringList &names)
{
    return names.isEmpty() ? u"none"_s : names.join(u", "_s);
}

} // namespace

class Ipv6LanTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void segmentCarriesIpv6_data();
    void segmentCarriesIpv6();
    void lineReachesWhomItsAddressesName_data();
    void lineReachesWhomItsAddressesName();
    void windowShowsAnIpv6Sender_data();
    void windowShowsAnIpv6Sender();

private:
    const Host &host(const QString &name) const { return segment_->host(name); }
    // A settings file of the test's own, named after what it is for.
    QString writeSettings(const QString &name, const QString &sendList, int port);
    // zindrel-console --send on the host, with the settings and the options before --send.
    CommandResult sendLine(const Host &from, const QString &settingsPath, const QString &text,
        const QStringList &options = {});
    bool startPeers(QString *error);
    bool startConsoles(QString *error);

    std::unique_ptr<Segment> segment_;
    QTemporaryDir files_;
    VirtualDisplay display_;
    AccessibilityBus accessibility_ { display_ };
    QString accessibilityMissing_;
    std::map<QString, std::unique_ptr<PeerListener>> peers_;
    std::map<QString, std::unique_ptr<ListeningConsole>> consoles_;
    QString consolesFailure_;
};

void Ipv6LanTest::initTestCase()
{
    if (const QString missing = missingPrerequisite(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    for (const char *binary : { ZINDREL_BINARY, ZINDREL_CONSOLE_BINARY })
        QVERIFY2(QFileInfo(QString::fromLocal8Bit(binary)).isExecutable(),
            qPrintable(u"%1 is not built"_s.arg(QString::fromLocal8Bit(binary))));
    QVERIFY2(files_.isValid(), qPrintable(files_.errorString()));
    segment_ = std::make_unique<Segment>(everyHost, Segment::Options { true, { v6only } });
    QVERIFY2(segment_->up(), qPrintable(segment_->errorString()));
    QVERIFY2(display_.start(), qPrintable(display_.errorString()));
    // Only the window's test needs it; it fails, with this reason, when it cannot have it.
    accessibilityMissing_ = AccessibilityBus::missing();
    if (accessibilityMissing_.isEmpty() && !accessibility_.start())
        accessibilityMissing_ = accessibility_.errorString();
}

void Ipv6LanTest::cleanupTestCase()
{
    consoles_.clear();
    peers_.clear();
    accessibility_.stop();
    display_.stop();
    segment_.reset();
}

QString Ipv6LanTest::writeSettings(const QString &name, const QString &sendList, int port)
{
    QString path = files_.filePath(name + u".ini"_s);
    QByteArray settings = "[CONFIG]\r\nudp_port=" + QByteArray::number(port) + "\r\n";
    if (!sendList.isNull())
        settings += "send_ip_addr=" + sendList.toLatin1() + "\r\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(settings) < 0)
        return {};
    return path;
}

CommandResult Ipv6LanTest::sendLine(
    const Host &from, const QString &settingsPath, const QString &text, const QStringList &options)
{
    return runCommand(u"ip"_s,
        consoleOn(from,
            QStringList { u"--settings"_s, settingsPath } + options
                + QStringList { u"--send"_s, text }));
}

bool Ipv6LanTest::startPeers(QString *error)
{
    if (!peers_.empty())
        return true;
    for (const QString &name : everyHost) {
        QStringList options { u"--bind"_s, u"::"_s, u"--show-from"_s };
        if (const auto group = groupOf.find(name); group != groupOf.end())
            options << u"--group"_s << group->second;
        auto peer = std::make_unique<PeerListener>(host(name), peerPort, 300, options);
        if (!peer->start()) {
            *error = peer->errorString();
            peers_.clear();
            return false;
        }
        peers_[name] = std::move(peer);
    }
    return true;
}

void Ipv6LanTest::segmentCarriesIpv6_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QStringList>("reached");
    // How the receivers see the sender: the address the kernel chose for the destination.
    QTest::addColumn<QString>("source");

    const auto port = u":%1"_s.arg(peerPort);
    QTest::newRow("ff02::1 from the host without IPv4 reaches all, from its link-local address")
        << v6only << u"[ff02::1]"_s + port << everyHost << u"[fe80::77:1%lan0]"_s;
    QTest::newRow("a unique local address reaches its host alone")
        << alpha << u"[fd77::3]"_s + port << QStringList { beta } << u"[fd77::2]"_s;
    QTest::newRow("a link-local address with its interface reaches its host alone")
        << alpha << u"[fe80::77:4%lan0]"_s + port << QStringList { delta }
        << u"[fe80::77:2%lan0]"_s;
    QTest::newRow("a link-scope group reaches the hosts that joined it")
        << alpha << u"["_s + linkGroup + u"]"_s + port << QStringList { v6only, beta }
        << u"[fe80::77:2%lan0]"_s;
    QTest::newRow("a site-scope group reaches the host that joined it")
        << alpha << u"["_s + siteGroup + u"]"_s + port << QStringList { delta } << u"[fd77::2]"_s;
    QTest::newRow("the IPv4 broadcast reaches the hosts with IPv4")
        << alpha << Segment::broadcastAddress() + port << QStringList { alpha, beta, delta }
        << u"10.77.0.2"_s;
}

// zindrel_peer alone, before any copy of the program: the segment's addresses, routes and
// flooding are what the program's tests take for granted.
void Ipv6LanTest::segmentCarriesIpv6()
{
    QFETCH(QString, sender);
    QFETCH(QString, destination);
    QFETCH(QStringList, reached);
    QFETCH(QString, source);
    QString error;
    QVERIFY2(startPeers(&error), qPrintable(error));

    std::map<QString, qsizetype> before;
    for (const auto &[name, peer] : peers_)
        before[name] = peer->datagrams().size();
    const QByteArray payload = QTest::currentDataTag();
    const QByteArray fence = "fence after: " + payload;

    auto sent = runPeer(host(sender), { u"send"_s, destination, u"--hex"_s, payload.toHex() });
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));
    for (const QString &name : reached)
        QVERIFY2(peers_[name]->waitFor(payload), qPrintable(u"nothing came to "_s + name));
    sent = runPeer(
        host(sender), { u"send"_s, u"[ff02::1]:%1"_s.arg(peerPort), u"--hex"_s, fence.toHex() });
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));

    for (const auto &[name, peer] : peers_) {
        QVERIFY2(peer->waitFor(fence), qPrintable(u"the fence never came to "_s + name));
        const QList<QByteArray> got = peer->datagrams().mid(before[name]);
        const QStringList from = peer->senders().mid(before[name]);
        QList<QByteArray> expected;
        if (reached.contains(name))
            expected << payload;
        expected << fence;
        QVERIFY2(got == expected,
            qPrintable(u"%1 received: %2"_s.arg(name, QString::fromLatin1(got.join(" | ")))));
        if (reached.contains(name))
            QVERIFY2(from.first().startsWith(source + u':'),
                qPrintable(u"%1 heard it from %2, not %3"_s.arg(name, from.first(), source)));
    }
}

bool Ipv6LanTest::startConsoles(QString *error)
{
    if (!consoles_.empty())
        return true;
    // Once is enough to learn that they cannot start: the rows after it fail at once.
    if (!consolesFailure_.isEmpty()) {
        *error = consolesFailure_;
        return false;
    }
    // The namespaces' memberships are then the consoles' alone.
    peers_.clear();
    for (const QString &name : everyHost) {
        // alpha's file is what an older copy wrote: the IPv4 defaults, nothing of IPv6.
        const auto group = groupOf.find(name);
        const QString path = writeSettings(
            u"listener-"_s + name, group == groupOf.end() ? QString() : group->second, chatPort);
        auto console = std::make_unique<ListeningConsole>(host(name), path);
        if (path.isEmpty() || !console->started()) {
            *error = consolesFailure_ = u"no console on "_s + name;
            consoles_.clear();
            return false;
        }
        consoles_[name] = std::move(console);
    }
    const auto ready = [&] {
        return std::all_of(consoles_.begin(), consoles_.end(), [](const auto &entry) {
            const auto &[name, console] = entry;
            const auto group = groupOf.find(name);
            return boundForIpv6(console->pid(), chatPort)
                && (group == groupOf.end() || joined(console->pid(), group->second));
        });
    };
    if (!waitUntil(ready, patienceMs * slowBuildFactor(), 20)) {
        for (const auto &[name, console] : consoles_) {
            const auto group = groupOf.find(name);
            *error
                += u"%1: %2 IPv6 on port %3%4; %5\n"_s
                       .arg(name,
                           boundForIpv6(console->pid(), chatPort) ? u"takes"_s : u"does not take"_s)
                       .arg(chatPort)
                       .arg(group == groupOf.end() ? QString()
                               : joined(console->pid(), group->second)
                               ? u", has joined "_s + group->second
                               : u", has not joined "_s + group->second)
                       .arg(console->errors());
        }
        consoles_.clear();
        return false;
    }
    return true;
}

void Ipv6LanTest::lineReachesWhomItsAddressesName_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("sendList");
    QTest::addColumn<QString>("onlyTo"); // --to, if not empty
    QTest::addColumn<QStringList>("reached");
    // Whether the hosts reached show it as sent to them alone.
    QTest::addColumn<bool>("marked");

    QTest::newRow("ff02::1 from a host without IPv4 reaches every host")
        << v6only << u"ff02::1"_s << QString() << everyHost << false;
    QTest::newRow("an IPv6 address reaches its host alone")
        << alpha << u"fd77::3"_s << QString() << QStringList { beta } << true;
    QTest::newRow("an IPv6 address in brackets reaches its host alone")
        << alpha << u"[fd77::4]"_s << QString() << QStringList { delta } << true;
    QTest::newRow("a link-scope group of one's own reaches the copies that use it")
        << alpha << linkGroup << QString() << QStringList { v6only, beta } << false;
    QTest::newRow("a site-scope group of one's own reaches the copy that uses it")
        << alpha << siteGroup << QString() << QStringList { delta } << false;
    QTest::newRow("a link-local address with its interface's name reaches its host alone")
        << alpha << u"fe80::77:3%lan0"_s << QString() << QStringList { beta } << true;
    // The index of the veth's end in alpha's namespace, where loopback is 1.
    const CommandResult link = runCommand(
        u"ip"_s, { u"-n"_s, host(alpha).netns, u"-o"_s, u"link"_s, u"show"_s, Segment::device() });
    const QString index = QString::fromLatin1(link.out).section(u':', 0, 0).trimmed();
    QTest::newRow("a link-local address with its interface's number reaches its host alone")
        << alpha << u"fe80::77:4%"_s + index << QString() << QStringList { delta } << true;
    QTest::newRow("an IPv6 and an IPv4 address reach both once each")
        << alpha << u"fd77::3, 10.77.0.4"_s << QString() << QStringList { beta, delta } << true;
    QTest::newRow("a name with an IPv6 address alone reaches that host")
        << alpha << v6only << QString() << QStringList { v6only } << true;
    QTest::newRow("the IPv4 broadcast reaches every host with IPv4")
        << alpha << Segment::broadcastAddress() << QString() << QStringList { alpha, beta, delta }
        << false;
    // The settings' ff02::1 would reach every host.
    QTest::newRow("--to an IPv6 address reaches its host alone")
        << alpha << u"ff02::1"_s << u"fd77::1"_s << QStringList { v6only } << true;
}

void Ipv6LanTest::lineReachesWhomItsAddressesName()
{
    QFETCH(QString, sender);
    QFETCH(QString, sendList);
    QFETCH(QString, onlyTo);
    QFETCH(QStringList, reached);
    QFETCH(bool, marked);
    QString error;
    QVERIFY2(startConsoles(&error), qPrintable(error));

    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString settings = writeSettings(u"sender"_s, sendList, chatPort);
    const QString fenceSettings = writeSettings(u"fence"_s, u"ff02::1"_s, chatPort);
    QVERIFY(!settings.isEmpty() && !fenceSettings.isEmpty());
    const QString line = (marked ? u"(only to you) "_s : QString()) + u"<%1> %2"_s.arg(sender, tag);
    const QString fence = u"<%1> fence after: %2"_s.arg(sender, tag);
    std::map<QString, qsizetype> before;
    for (const auto &[name, console] : consoles_)
        before[name] = console->lines().size();
    const auto shown = [&](const QString &name, const QString &text) {
        return consoles_[name]->lines().mid(before[name]).contains(text);
    };

    CommandResult sent = sendLine(host(sender), settings, tag,
        onlyTo.isEmpty() ? QStringList() : QStringList { u"--to"_s, onlyTo });
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));
    for (const QString &name : reached)
        QVERIFY2(waitUntil([&] { return shown(name, line); }, patienceMs, 20),
            qPrintable(u"%1 never showed the line; it shows: %2"_s.arg(
                name, consoles_[name]->lines().mid(before[name]).join(u" | "_s))));
    sent = sendLine(host(sender), fenceSettings, u"fence after: "_s + tag);
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));

    QStringList faults;
    for (const QString &name : everyHost) {
        if (!waitUntil([&] { return shown(name, fence); }, patienceMs, 20)) {
            faults << name + u": the fence never came"_s;
            continue;
        }
        QStringList expected;
        if (reached.contains(name))
            expected << line;
        expected << fence;
        const QStringList lines = consoles_[name]->lines().mid(before[name]);
        if (lines != expected)
            faults << u"%1 showed: %2"_s.arg(name, lines.join(u" | "_s));
    }
    QVERIFY2(faults.isEmpty(),
        qPrintable(u"to reach %1:\n%2"_s.arg(hostList(reached), faults.join(u'\n'))));
}

void Ipv6LanTest::windowShowsAnIpv6Sender_data()
{
    QTest::addColumn<QString>("sendList");
    QTest::addColumn<QString>("address");

    // The window is on beta; the line comes from v6only, from the address the kernel chose for
    // the destination.
    QTest::newRow("to ff02::1, from the sender's link-local address")
        << u"ff02::1"_s << u"fe80::77:1%lan0"_s;
    QTest::newRow("to the window's unique local address, from the sender's")
        << u"fd77::3"_s << u"fd77::1"_s;
}

// The log's tip, the people list and the copy-sender command of the log's menu all name the
// sender as "[address%interface]:port", with the same port.
void Ipv6LanTest::windowShowsAnIpv6Sender()
{
    QFETCH(QString, sendList);
    QFETCH(QString, address);
    QVERIFY2(accessibilityMissing_.isEmpty(), qPrintable(accessibilityMissing_));

    QTemporaryDir directory;
    QVERIFY2(directory.isValid(), qPrintable(directory.errorString()));
    {
        QFile settings(directory.filePath(u"zindrel.ini"_s));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        QVERIFY(
            settings.write("[CONFIG]\r\nudp_port=" + QByteArray::number(windowPort) + "\r\n") > 0);
    }
    ChatProgram window(display_, host(beta), QStringLiteral(ZINDREL_BINARY), directory.path(),
        { {}, accessibility_.programVariables() });
    QVERIFY2(window.start(), qPrintable(window.errorString()));
    QVERIFY2(waitUntil([&] { return boundForIpv6(window.pid(), windowPort); }),
        qPrintable(u"the window takes no IPv6 on its port:\n"_s + window.output()));
    TooltipClient tips(accessibility_);
    QVERIFY2(tips.start(window.pid(), 3 * patienceMs), qPrintable(tips.errorString()));

    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString settings = writeSettings(u"window-sender"_s, sendList, windowPort);
    const CommandResult sent = sendLine(host(v6only), settings, tag);
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));
    const QStringList expected { u"<v6only> "_s + tag };
    QStringList lines;
    QVERIFY2(window.waitForLog([&](const QStringList &log) { return log == expected; }, &lines),
        qPrintable(u"the log shows:\n"_s + lines.join(u'\n')));

    // The tip over the line, as the mouse rests there.
    const QString escaped = QRegularExpression::escape(address);
    const QPoint onFirstLine = window.logArea().topLeft() + QPoint(20, 8);
    QVERIFY(window.focus());
    QVERIFY(display_
                .xdotool({ u"mousemove"_s, u"--window"_s, window.window(),
                    QString::number(onFirstLine.x()), QString::number(onFirstLine.y()) })
                .ok());
    const QRegularExpression tip(u"^from \\[%1\\]:(\\d+) at \\d"_s.arg(escaped));
    QString heard;
    QVERIFY2(tips.waitFor(tip, &heard),
        qPrintable(u"the tip over the line is \"%1\"; errors of the client:\n%2"_s.arg(
            heard, tips.errors())));
    const QString port = tip.match(heard).captured(1);
    const QString senderText = u"[%1]:%2"_s.arg(address, port);
    tips.stop();

    // The people list: its only row, the address column, copied with the keyboard.
    QVERIFY(window.pressKeys({ u"alt+f"_s, u"p"_s }));
    const auto people = display_.waitForWindow(window.pid(), u"^People$"_s);
    QVERIFY2(people, "no window titled People after File > People");
    QVERIFY(display_.focus(*people));
    std::optional<QString> copied;
    QVERIFY2(waitUntil([&] {
        return display_.key({ u"ctrl+Home"_s, u"Right"_s, u"ctrl+c"_s })
            && (copied = display_.selection(u"clipboard"_s)) && *copied == senderText;
    }),
        qPrintable(u"the address column holds \"%1\", not %2"_s.arg(
            copied.value_or(QString()), senderText)));
    QVERIFY(display_.key({ u"Escape"_s }));
    QVERIFY(display_.waitForNoWindow(window.pid(), u"^People$"_s));

    // The line's menu: Copy sender address.
    QVERIFY(window.focus());
    QVERIFY(display_
                .xdotool({ u"mousemove"_s, u"--window"_s, window.window(),
                    QString::number(onFirstLine.x()), QString::number(onFirstLine.y()), u"click"_s,
                    u"3"_s })
                .ok());
    QVERIFY(display_.key({ u"s"_s }));
    QVERIFY2(waitUntil([&] {
        copied = display_.selection(u"clipboard"_s);
        return copied && *copied == senderText;
    }),
        qPrintable(
            u"the line's sender is \"%1\", not %2"_s.arg(copied.value_or(QString()), senderText)));
}

QTEST_GUILESS_MAIN(Ipv6LanTest)
#include "Ipv6LanTest.moc"
