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

bool Segment::addHost(const Host &host, int index)
{
    const QString port = u"p%1"_s.arg(index);
    const QStringList inBridge { u"-n"_s, bridgeNetns_ };
    // No name server is on the segment; the namespace's own loopback refuses at once, so a
    // lookup that the hosts file cannot answer never waits.
    const QString hosts = u"127.0.0.1 localhost\n%1 %2\n"_s.arg(host.address, host.name);
    // Both ends are made inside their namespaces, never in the machine's own, so runs in
    // parallel cannot collide on a device name.
    return ip({ u"netns"_s, u"add"_s, host.netns })
        && ip({ u"link"_s, u"add"_s, hostDevice, u"netns"_s, host.netns, u"type"_s, u"veth"_s,
            u"peer"_s, u"name"_s, port, u"netns"_s, bridgeNetns_ })
        && ip(inBridge + QStringList { u"link"_s, u"set"_s, port, u"master"_s, bridge })
        && ip(inBridge + QStringList { u"link"_s, u"set"_s, port, u"up"_s })
        && configureHost(host.netns, hostDevice, host.address)
        && writeNameFiles(host.netns, hosts, u"127.0.0.1"_s);
}

bool Segment::up()
{
    removeStale(QRegularExpression(u"^zsg-(\\d+)-\\d+-(br|h\\d+)$"_s));
    created_ = true;
    removeWhenTestEnds(prefix_);
    const QStringList inBridge { u"-n"_s, bridgeNetns_ };
    bool ok = ip({ u"netns"_s, u"add"_s, bridgeNetns_ })
        && ip(inBridge + QStringList { u"link"_s, u"add"_s, bridge, u"type"_s, u"bridge"_s })
        // No spanning tree and no forward delay: a port forwards as soon as it is up.
        && ip(inBridge
            + QStringList { u"link"_s, u"set"_s, bridge, u"type"_s, u"bridge"_s, u"stp_state"_s,
                u"0"_s, u"forward_delay"_s, u"0"_s })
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
