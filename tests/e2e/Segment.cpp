#include "Segment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace e2e {

namespace {

const QString namePrefix = u"zsg-"_s;
const QString bridge = u"br0"_s;
const QString hostDevice = u"lan0"_s;

} // namespace

Segment::Segment(const QStringList &hostNames, Options options)
    : options_(std::move(options))
{
    static std::atomic<int> serial { 0 };
    prefix_ = u"%1%2-%3-"_s.arg(namePrefix).arg(::getpid()).arg(serial++);
    bridgeNetns_ = prefix_ + u"br"_s;
    for (qsizetype i = 0; i < hostNames.size() && i < maxHosts; ++i) {
        const bool ipv4 = !(options_.ipv6 && options_.ipv6Only.contains(hostNames[i]));
        hosts_.append({ prefix_ + u"h%1"_s.arg(i + 1), hostNames[i],
            ipv4 ? u"10.77.0.%1"_s.arg(i + 1) : QString() });
    }
}

const Host &Segment::host(const QString &name) const
{
    const auto found = std::find_if(
        hosts_.cbegin(), hosts_.cend(), [&name](const Host &host) { return host.name == name; });
    Q_ASSERT(found != hosts_.cend());
    return *found;
}

QString Segment::device()
{
    return hostDevice;
}

qsizetype Segment::indexOf(const Host &host) const
{
    const auto found = std::find_if(hosts_.cbegin(), hosts_.cend(),
        [&host](const Host &known) { return known.netns == host.netns; });
    return found == hosts_.cend() ? -1 : found - hosts_.cbegin();
}

QString Segment::uniqueLocalAddress(const Host &host) const
{
    const qsizetype index = indexOf(host);
    return options_.ipv6 && index >= 0 ? u"fd77::%1"_s.arg(index + 1) : QString();
}

QString Segment::linkLocalAddress(const Host &host) const
{
    const qsizetype index = indexOf(host);
    return options_.ipv6 && index >= 0 ? u"fe80::77:%1"_s.arg(index + 1) : QString();
}

bool Segment::configureIpv6(const Host &host, int index)
{
    const QStringList in { u"-n"_s, host.netns };
    // The interface has no address of its own making: the test knows each address beforehand.
    // nodad makes an address usable at once; the sysctls keep the kernel from probing for
    // routers or duplicates meanwhile.
    const CommandResult sysctl = runCommand(u"ip"_s,
        Lan::inside(host,
            { u"sysctl"_s, u"-q"_s, u"-w"_s, u"net.ipv6.conf.%1.accept_dad=0"_s.arg(hostDevice),
                u"net.ipv6.conf.%1.router_solicitations=0"_s.arg(hostDevice),
                u"net.ipv6.conf.%1.accept_ra=0"_s.arg(hostDevice) }));
    if (!sysctl.ok())
        return fail(sysctl.describe());
    return ip(in + QStringList { u"link"_s, u"set"_s, hostDevice, u"addrgenmode"_s, u"none"_s })
        && ip(in
            + QStringList { u"-6"_s, u"addr"_s, u"add"_s, u"fe80::77:%1/64"_s.arg(index), u"dev"_s,
                hostDevice, u"nodad"_s })
        && ip(in
            + QStringList { u"-6"_s, u"addr"_s, u"add"_s, u"fd77::%1/64"_s.arg(index), u"dev"_s,
                hostDevice, u"nodad"_s });
}

bool Segment::waitForAddresses(const Host &host)
{
    CommandResult shown;
    const bool settled = waitUntil(
        [&] {
            shown = runCommand(u"ip"_s,
                { u"-n"_s, host.netns, u"-6"_s, u"addr"_s, u"show"_s, u"dev"_s, hostDevice,
                    u"tentative"_s });
            return shown.ok() && shown.out.trimmed().isEmpty();
        },
        patienceMs, 20);
    return settled
        || fail(u"addresses of %1 stay tentative: %2"_s.arg(
            host.name, QString::fromLocal8Bit(shown.out)));
}

Segment::~Segment()
{
    down();
}

bool Segment::addHost(const Host &host, int index)
{
    const QString port = u"p%1"_s.arg(index);
    const QStringList inBridge { u"-n"_s, bridgeNetns_ };
    // No name server is on the segment; the namespace's own loopback refuses at once, so a
    // lookup that the hosts file cannot answer never waits. With IPv6 every host is named, by
    // each of its addresses, and names are looked up in the hosts file alone.
    QString hosts = u"127.0.0.1 localhost\n"_s;
    if (!options_.ipv6) {
        hosts += u"%1 %2\n"_s.arg(host.address, host.name);
    } else {
        hosts += u"::1 localhost\n"_s;
        for (const Host &named : std::as_const(hosts_)) {
            if (hasIpv4(named))
                hosts += u"%1 %2\n"_s.arg(named.address, named.name);
            hosts += u"%1 %2\n"_s.arg(uniqueLocalAddress(named), named.name);
        }
    }
    const QStringList in { u"-n"_s, host.netns };
    // Both ends are made inside their namespaces, never in the machine's own, so runs in
    // parallel cannot collide on a device name.
    return ip({ u"netns"_s, u"add"_s, host.netns })
        && ip({ u"link"_s, u"add"_s, hostDevice, u"netns"_s, host.netns, u"type"_s, u"veth"_s,
            u"peer"_s, u"name"_s, port, u"netns"_s, bridgeNetns_ })
        && ip(inBridge + QStringList { u"link"_s, u"set"_s, port, u"master"_s, bridge })
        && ip(inBridge + QStringList { u"link"_s, u"set"_s, port, u"up"_s })
        && (!options_.ipv6 || configureIpv6(host, index))
        && (hasIpv4(host) ? configureHost(host.netns, hostDevice, host.address)
                          : ip(in + QStringList { u"link"_s, u"set"_s, u"lo"_s, u"up"_s })
                    && ip(in + QStringList { u"link"_s, u"set"_s, hostDevice, u"up"_s }))
        && writeNameFiles(host.netns, hosts, u"127.0.0.1"_s)
        && (!options_.ipv6 || lookUpHostsInFileAlone(host.netns))
        && (!options_.ipv6 || waitForAddresses(host));
}

bool Segment::up()
{
    removeStale(QRegularExpression(u"^zsg-(\\d+)-\\d+-(br|h\\d+)$"_s));
    created_ = true;
    removeWhenTestEnds(prefix_);
    const QStringList inBridge { u"-n"_s, bridgeNetns_ };
    // No spanning tree and no forward delay: a port forwards as soon as it is up. With IPv6 the
    // bridge floods every group, as a switch without snooping does; it takes no part in IPv6
    // itself, so nothing on the segment speaks but the hosts.
    QStringList bridgeSettings { u"link"_s, u"set"_s, bridge, u"type"_s, u"bridge"_s,
        u"stp_state"_s, u"0"_s, u"forward_delay"_s, u"0"_s };
    if (options_.ipv6)
        bridgeSettings << u"mcast_snooping"_s << u"0"_s;
    bool ok = ip({ u"netns"_s, u"add"_s, bridgeNetns_ })
        && (!options_.ipv6
            || ip({ u"netns"_s, u"exec"_s, bridgeNetns_, u"sysctl"_s, u"-q"_s, u"-w"_s,
                u"net.ipv6.conf.all.disable_ipv6=1"_s, u"net.ipv6.conf.default.disable_ipv6=1"_s }))
        && ip(inBridge + QStringList { u"link"_s, u"add"_s, bridge, u"type"_s, u"bridge"_s })
        && ip(inBridge + bridgeSettings)
        && ip(inBridge + QStringList { u"link"_s, u"set"_s, bridge, u"up"_s });
    for (qsizetype i = 0; ok && i < hosts_.size(); ++i)
        ok = addHost(hosts_[i], int(i + 1));
    if (!ok)
        down();
    return ok;
}

void Segment::down()
{
    if (!created_)
        return;
    created_ = false;
    for (const Host &host : std::as_const(hosts_))
        removeNamespace(host.netns);
    runCommand(u"ip"_s, { u"netns"_s, u"del"_s, bridgeNetns_ });
    removeConfigFolderIfEmpty();
}

} // namespace e2e
