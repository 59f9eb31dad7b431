#include "Segment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace e2e {

namespace {

const QString namePrefix = u"zsg-"_s;
const QString netnsConfig = u"/etc/netns"_s;
const QString bridge = u"br0"_s;
const QString hostDevice = u"lan0"_s;

} // namespace

Segment::Segment(const QStringList &hostNames)
{
    static std::atomic<int> serial { 0 };
    prefix_ = u"%1%2-%3-"_s.arg(namePrefix).arg(::getpid()).arg(serial++);
    bridgeNetns_ = prefix_ + u"br"_s;
    for (qsizetype i = 0; i < hostNames.size() && i < maxHosts; ++i)
        hosts_.append({ prefix_ + u"h%1"_s.arg(i + 1), hostNames[i], u"10.77.0.%1"_s.arg(i + 1) });
}

Segment::~Segment()
{
    down();
}

// Namespaces of an earlier run that died before its clean-up carry the pid of a process that is
// gone; those of a run going on in parallel are left alone.
void Segment::removeStale()
{
    static const QRegularExpression ours(u"^zsg-(\\d+)-\\d+-(br|h\\d+)$"_s);
    const auto dead = [](const QRegularExpressionMatch &match) {
        return match.hasMatch() && !QFileInfo::exists(u"/proc/"_s + match.captured(1));
    };
    const auto listed = runCommand(u"ip"_s, { u"netns"_s, u"list"_s });
    for (const auto &line : QString::fromLocal8Bit(listed.out).split(u'\n')) {
        const QString name = line.section(u' ', 0, 0);
        if (dead(ours.match(name)))
            runCommand(u"ip"_s, { u"netns"_s, u"del"_s, name });
    }
    const QDir config(netnsConfig);
    for (const auto &name : config.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (dead(ours.match(name)))
            QDir(config.filePath(name)).removeRecursively();
    }
}

bool Segment::step(const QStringList &command)
{
    const auto result = runCommand(u"ip"_s, command);
    if (!result.ok()) {
        error_ = result.describe();
        return false;
    }
    return true;
}

bool Segment::writeConfig(const Host &host)
{
    const QString dir = netnsConfig + u'/' + host.netns;
    if (!QDir().mkpath(dir)) {
        error_ = u"cannot make "_s + dir;
        return false;
    }
    QFile hosts(dir + u"/hosts"_s);
    QFile resolver(dir + u"/resolv.conf"_s);
    // No name server is on the segment; the namespace's own loopback refuses at once, so a
    // lookup that the hosts file cannot answer never waits.
    const bool written = hosts.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && hosts.write(u"127.0.0.1 localhost\n%1 %2\n"_s.arg(host.address, host.name).toLatin1())
            > 0
        && resolver.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && resolver.write("nameserver 127.0.0.1\n") > 0;
    if (!written)
        error_ = u"cannot write the hosts file or resolv.conf in "_s + dir;
    return written;
}

bool Segment::addHost(const Host &host, int index)
{
    const QString port = u"p%1"_s.arg(index);
    const QStringList in { u"-n"_s, host.netns };
    const QStringList inBridge { u"-n"_s, bridgeNetns_ };
    // Both ends are made inside their namespaces, never in the machine's own, so runs in
    // parallel cannot collide on a device name.
    return step({ u"netns"_s, u"add"_s, host.netns })
        && step({ u"link"_s, u"add"_s, hostDevice, u"netns"_s, host.netns, u"type"_s, u"veth"_s,
            u"peer"_s, u"name"_s, port, u"netns"_s, bridgeNetns_ })
        && step(inBridge + QStringList { u"link"_s, u"set"_s, port, u"master"_s, bridge })
        && step(inBridge + QStringList { u"link"_s, u"set"_s, port, u"up"_s })
        && step(in
            + QStringList { u"addr"_s, u"add"_s, host.address + u"/24"_s, u"broadcast"_s, u"+"_s,
                u"dev"_s, hostDevice })
        && step(in + QStringList { u"link"_s, u"set"_s, u"lo"_s, u"up"_s })
        && step(in + QStringList { u"link"_s, u"set"_s, hostDevice, u"up"_s })
        // A send to 255.255.255.255 needs a route; this one keeps it on the segment.
        && step(in + QStringList { u"route"_s, u"add"_s, u"default"_s, u"dev"_s, hostDevice })
        && writeConfig(host);
}

// A process outside the test's process tree that removes this segment once the test process
// is gone, whatever ended it: a time-out's kill leaves the test no moment to clean up.
void Segment::startWatchdog()
{
    const QString script = uR"(while [ -e "/proc/$1" ]; do sleep 1; done
for ns in $(ip netns list | cut -d' ' -f1); do
    case $ns in "$2"*) ip netns del "$ns" ;; esac
done
rm -rf "/etc/netns/$2"*
rmdir /etc/netns 2>/dev/null
exit 0)"_s;
    QProcess::startDetached(u"setsid"_s,
        { u"-f"_s, u"sh"_s, u"-c"_s, script, u"sh"_s, QString::number(::getpid()), prefix_ });
}

bool Segment::up()
{
    removeStale();
    created_ = true;
    startWatchdog();
    const QStringList inBridge { u"-n"_s, bridgeNetns_ };
    bool ok = step({ u"netns"_s, u"add"_s, bridgeNetns_ })
        && step(inBridge + QStringList { u"link"_s, u"add"_s, bridge, u"type"_s, u"bridge"_s })
        // No spanning tree and no forward delay: a port forwards as soon as it is up.
        && step(inBridge
            + QStringList { u"link"_s, u"set"_s, bridge, u"type"_s, u"bridge"_s, u"stp_state"_s,
                u"0"_s, u"forward_delay"_s, u"0"_s })
        && step(inBridge + QStringList { u"link"_s, u"set"_s, bridge, u"up"_s });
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
    for (const Host &host : std::as_const(hosts_)) {
        runCommand(u"ip"_s, { u"netns"_s, u"del"_s, host.netns });
        QDir(netnsConfig + u'/' + host.netns).removeRecursively();
    }
    runCommand(u"ip"_s, { u"netns"_s, u"del"_s, bridgeNetns_ });
    // Left behind only when empty, so other users of the directory are not disturbed.
    QDir().rmdir(netnsConfig);
}

} // namespace e2e
