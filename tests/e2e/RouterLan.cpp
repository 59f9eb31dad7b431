/*
 * Builds a two-segment test network out of network namespaces, one ip command at a time, and takes
 * it down again. The constructor only plans names and addresses; up() then makes the bridges, the
 * router, the hosts, the fixed neighbour entries and last the relay, each stage relying on those
 * before it. The first failing step ends the build, and down() removes what was made so far. Relay
 * failures and unreadable link addresses go into relayError_, which errorString() prefers to the
 * message kept by NetnsSteps.
 */
#include "RouterLan.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <atomic>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace e2e {

namespace {

const QString namePrefix = u"zrl-"_s;
const QString hostDevice = u"lan0"_s;
const QString routerHost = u"254"_s;
// Long enough for any run of the test, short enough that a relay nobody stops goes by itself.
constexpr int relaySeconds = 3600;

QString bridgeName(int segment)
{
    return u"br%1"_s.arg(segment);
}

QString routerDevice(int segment)
{
    return u"seg%1"_s.arg(segment);
}

} // namespace

RouterLan::RouterLan(
    const QStringList &namesOnFirst, const QStringList &namesOnSecond, const QString &relayProgram)
    : relayProgram_(relayProgram)
{
    static std::atomic<int> serial { 0 };
    // The process id keeps test processes apart and the serial number keeps LANs within one
    // process apart: the first LAN of process 4711 gets "zrl-4711-0-", its first host
    // "zrl-4711-0-s0h1". up() matches this form when it removes stale namespaces, so both must
    // change together.
    prefix_ = u"%1%2-%3-"_s.arg(namePrefix).arg(::getpid()).arg(serial++);
    bridgeNetns_ = prefix_ + u"sw"_s;
    routerNetns_ = prefix_ + u"rt"_s;
    const QStringList *names[2] = { &namesOnFirst, &namesOnSecond };
    for (int s = 0; s < 2; ++s) {
        // Names past maxHostsPerSegment are dropped without an error. The last address is
        // therefore .200, clear of the router's .254 and the broadcast address .255.
        for (qsizetype i = 0; i < names[s]->size() && i < maxHostsPerSegment; ++i)
            segments_[s].append({ prefix_ + u"s%1h%2"_s.arg(s).arg(i + 1), names[s]->at(i),
                subnetPrefix(s) + QString::number(i + 1) });
    }
}

RouterLan::~RouterLan()
{
    down();
}

QString RouterLan::errorString() const
{
    return relayError_.isEmpty() ? NetnsSteps::errorString() : relayError_;
}

QString RouterLan::subnetPrefix(int segment)
{
    return u"10.78.%1."_s.arg(segment + 1);
}

QString RouterLan::broadcastAddress(int segment)
{
    return subnetPrefix(segment) + u"255"_s;
}

bool RouterLan::addBridges()
{
    const QStringList in { u"-n"_s, bridgeNetns_ };
    bool ok = ip({ u"netns"_s, u"add"_s, bridgeNetns_ });
    for (int s = 0; ok && s < 2; ++s) {
        // No spanning tree and no forward delay: a port forwards as soon as it is up. No
        // multicast snooping: the relay sends no membership reports, yet must get every group.
        ok = ip(in + QStringList { u"link"_s, u"add"_s, bridgeName(s), u"type"_s, u"bridge"_s })
            && ip(in
                + QStringList { u"link"_s, u"set"_s, bridgeName(s), u"type"_s, u"bridge"_s,
                    u"stp_state"_s, u"0"_s, u"forward_delay"_s, u"0"_s, u"mcast_snooping"_s,
                    u"0"_s })
            && ip(in + QStringList { u"link"_s, u"set"_s, bridgeName(s), u"up"_s });
    }
    return ok;
}

bool RouterLan::addRouter()
{
    const QStringList in { u"-n"_s, routerNetns_ };
    bool ok = ip({ u"netns"_s, u"add"_s, routerNetns_ })
        && ip(in + QStringList { u"link"_s, u"set"_s, u"lo"_s, u"up"_s });
    for (int s = 0; ok && s < 2; ++s) {
        const QString port = u"r%1"_s.arg(s);
        ok = ip({ u"link"_s, u"add"_s, routerDevice(s), u"netns"_s, routerNetns_, u"type"_s,
                 u"veth"_s, u"peer"_s, u"name"_s, port, u"netns"_s, bridgeNetns_ })
            && ip({ u"-n"_s, bridgeNetns_, u"link"_s, u"set"_s, port, u"master"_s, bridgeName(s),
                u"up"_s })
            && ip(in
                + QStringList { u"addr"_s, u"add"_s, subnetPrefix(s) + routerHost + u"/24"_s,
                    u"broadcast"_s, u"+"_s, u"dev"_s, routerDevice(s) })
            && ip(in + QStringList { u"link"_s, u"set"_s, routerDevice(s), u"up"_s });
    }
    // Run inside the router's namespace, which has its own forwarding switch, so the machine's own
    // setting stays as it was.
    return ok
        && ip({ u"netns"_s, u"exec"_s, routerNetns_, u"sysctl"_s, u"-qw"_s,
            u"net.ipv4.ip_forward=1"_s });
}

bool RouterLan::addHost(const Host &host, int segment, int index)
{
    // All ports share the bridge namespace, so each needs a name of its own: p0-1 for the first
    // host of segment 0, beside the router's r0 and r1.
    const QString port = u"p%1-%2"_s.arg(segment).arg(index);
    const QString otherSubnet = subnetPrefix(1 - segment) + u"0/24"_s;
    QString names = u"127.0.0.1 localhost\n"_s;
    // Taken from the constructor's plan, so hosts that are not built yet are listed too.
    for (const Host &known : hosts())
        names += u"%1 %2\n"_s.arg(known.address, known.name);
    // Both ends are made inside their namespaces, never in the machine's own, so runs in
    // parallel cannot collide on a device name. The default route out of the segment device
    // carries broadcast and multicast; only the other subnet goes through the router.
    return ip({ u"netns"_s, u"add"_s, host.netns })
        && ip({ u"link"_s, u"add"_s, hostDevice, u"netns"_s, host.netns, u"type"_s, u"veth"_s,
            u"peer"_s, u"name"_s, port, u"netns"_s, bridgeNetns_ })
        && ip({ u"-n"_s, bridgeNetns_, u"link"_s, u"set"_s, port, u"master"_s, bridgeName(segment),
            u"up"_s })
        && configureHost(host.netns, hostDevice, host.address)
        && ip({ u"-n"_s, host.netns, u"route"_s, u"add"_s, otherSubnet, u"via"_s,
            subnetPrefix(segment) + routerHost })
        && writeNameFiles(host.netns, names, u"127.0.0.1"_s);
}

bool RouterLan::startRelay()
{
    endWithTest(relay_);
    relay_.start(u"ip"_s,
        { u"netns"_s, u"exec"_s, routerNetns_, relayProgram_, routerDevice(0), routerDevice(1),
            u"--seconds"_s, QString::number(relaySeconds) });
    QDeadlineTimer deadline(patienceMs * slowBuildFactor());
    // Ends at a full line, at the relay's exit or at the deadline. The wait below is at least 1
    // ms, since the deadline can pass between the check and the call.
    while (
        !relay_.canReadLine() && relay_.state() != QProcess::NotRunning && !deadline.hasExpired())
        relay_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    if (relay_.readLine() == "ready\n")
        return true;
    relayError_ = u"the multicast relay did not start: "_s + relayErrors();
    return false;
}

QString RouterLan::stopRelay()
{
    if (relay_.state() == QProcess::NotRunning)
        return {};
    // ip netns exec replaces itself with the program it runs, so the signal reaches the relay and
    // not a parent of it.
    relay_.terminate();
    if (!relay_.waitForFinished(patienceMs * slowBuildFactor())) {
        relay_.kill();
        relay_.waitForFinished(5000);
        return {};
    }
    const QString output = QString::fromLocal8Bit(relay_.readAllStandardOutput());
    // Multiline matching finds the counts on a line of their own among other output; without such
    // a line the result is empty.
    static const QRegularExpression counts(
        u"^relayed \\d+ dropped \\d+$"_s, QRegularExpression::MultilineOption);
    return counts.match(output).captured();
}

QString RouterLan::relayErrors()
{
    // Reading empties the buffer, so a second call returns only what the relay wrote since.
    return QString::fromLocal8Bit(relay_.readAllStandardError()).trimmed();
}

bool RouterLan::up()
{
    removeStale(QRegularExpression(u"^zrl-(\\d+)-\\d+-(sw|rt|s[01]h\\d+)$"_s));
    // Set before the first step, because down() returns at once without it and a half-built
    // network would stay behind.
    created_ = true;
    removeWhenTestEnds(prefix_);
    bool ok = addBridges() && addRouter();
    for (int s = 0; ok && s < 2; ++s) {
        for (qsizetype i = 0; ok && i < segments_[s].size(); ++i)
            ok = addHost(segments_[s][i], s, int(i + 1));
    }
    // The link addresses can be read only once all devices exist, and the relay starts last, when
    // both router devices are up.
    ok = ok && pinNeighbours() && startRelay();
    if (!ok)
        down();
    return ok;
}

QString RouterLan::linkAddress(const QString &netns, const QString &device)
{
    // "lan0@if5  UP  aa:bb:cc:dd:ee:ff <BROADCAST,...>"
    const auto shown
        = runCommand(u"ip"_s, { u"-n"_s, netns, u"-br"_s, u"link"_s, u"show"_s, device });
    const QStringList fields
        = QString::fromLocal8Bit(shown.out).simplified().split(u' ', Qt::SkipEmptyParts);
    // The third field is the link address; an empty result tells pinNeighbours() that it could not
    // be read.
    return shown.ok() && fields.size() >= 3 ? fields[2] : QString();
}

// Every host and the router know each other's link addresses from the start. A datagram sent
// while a neighbour is still being resolved waits in the kernel and may leave after one sent just
// after the answer came: on a quiet LAN that is the first line of a chat, reordered.
bool RouterLan::pinNeighbours()
{
    for (int s = 0; s < 2; ++s) {
        const QString routerAddress = subnetPrefix(s) + routerHost;
        const QString routerMac = linkAddress(routerNetns_, routerDevice(s));
        for (const Host &host : segments_[s]) {
            const QString hostMac = linkAddress(host.netns, hostDevice);
            if (routerMac.isEmpty() || hostMac.isEmpty()) {
                relayError_ = u"cannot read the link addresses of %1"_s.arg(host.name);
                return false;
            }
            // A permanent entry neither expires nor is probed again, and "replace" works whether
            // or not an entry is already there.
            const QStringList permanent { u"nud"_s, u"permanent"_s };
            if (!ip(QStringList { u"-n"_s, host.netns, u"neigh"_s, u"replace"_s, routerAddress,
                        u"lladdr"_s, routerMac, u"dev"_s, hostDevice }
                    + permanent)
                || !ip(QStringList { u"-n"_s, routerNetns_, u"neigh"_s, u"replace"_s, host.address,
                           u"lladdr"_s, hostMac, u"dev"_s, routerDevice(s) }
                    + permanent))
                return false;
        }
    }
    return true;
}

void RouterLan::down()
{
    if (!created_)
        return;
    // Cleared first, so the destructor does nothing more after a failed up() or an explicit
    // down().
    created_ = false;
    // The relay goes before its namespace: a running process would keep the namespace alive after
    // its name is deleted.
    stopProcess(relay_);
    for (const Host &host : hosts())
        removeNamespace(host.netns);
    runCommand(u"ip"_s, { u"netns"_s, u"del"_s, routerNetns_ });
    runCommand(u"ip"_s, { u"netns"_s, u"del"_s, bridgeNetns_ });
    removeConfigFolderIfEmpty();
}

} // namespace e2e
