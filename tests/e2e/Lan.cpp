#include "Lan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace e2e {

namespace {

const QString prefix = u"zdl-"_s;
const QString netnsConfig = u"/etc/netns"_s;

// The veth ends keep one name in both namespaces: they are created there, never in the
// machine's own namespace, so parallel runs cannot collide on it.
const QString device = u"lan0"_s;

const QString silentNameServer = u"192.0.2.53"_s;

bool processAlive(const QString &pid)
{
    return QFileInfo::exists(u"/proc/"_s + pid);
}

} // namespace

Lan::Lan(NameServer nameServer)
    : nameServer_(nameServer)
{
    static std::atomic<int> serial { 0 };
    const QString base = u"%1%2-%3-"_s.arg(prefix).arg(::getpid()).arg(serial++);
    a_ = { base + QLatin1Char('a'), u"pc-a"_s, u"192.0.2.1"_s };
    b_ = { base + QLatin1Char('b'), u"pc-b"_s, u"192.0.2.2"_s };
}

Lan::~Lan()
{
    down();
}

QStringList Lan::inside(const Host &host, const QStringList &command)
{
    return QStringList { u"netns"_s, u"exec"_s, host.netns } + command;
}

CommandResult Lan::run(const Host &host, const QStringList &command, int timeoutMs) const
{
    return runCommand(u"ip"_s, inside(host, command), timeoutMs);
}

// Namespaces of an earlier run that crashed before its clean-up carry the pid of a process
// that is gone; those of a run going on in parallel are left alone.
void Lan::removeStale()
{
    static const QRegularExpression ours(u"^zdl-(\\d+)-\\d+-[ab]$"_s);
    const auto listed = runCommand(u"ip"_s, { u"netns"_s, u"list"_s });
    for (const auto &line : QString::fromLocal8Bit(listed.out).split(QLatin1Char('\n'))) {
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        const auto match = ours.match(name);
        if (match.hasMatch() && !processAlive(match.captured(1)))
            runCommand(u"ip"_s, { u"netns"_s, u"del"_s, name });
    }
    const QDir config(netnsConfig);
    for (const auto &name : config.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto match = ours.match(name);
        if (match.hasMatch() && !processAlive(match.captured(1)))
            QDir(config.filePath(name)).removeRecursively();
    }
}

bool Lan::step(const QStringList &command)
{
    const auto result = runCommand(u"ip"_s, command);
    if (!result.ok()) {
        error_ = result.describe();
        return false;
    }
    return true;
}

bool Lan::writeHostsFile(const Host &host)
{
    const QString dir = netnsConfig + QLatin1Char('/') + host.netns;
    QFile hosts(dir + u"/hosts"_s);
    if (!QDir().mkpath(dir) || !hosts.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = u"cannot write %1: %2"_s.arg(hosts.fileName(), hosts.errorString());
        return false;
    }
    QString text = u"127.0.0.1 localhost\n"_s;
    if (nameServer_ == NameServer::Refusing)
        text += u"%1 %2\n%3 %4\n"_s.arg(a_.address, a_.name, b_.address, b_.name);
    if (hosts.write(text.toLatin1()) <= 0)
        return false;
    // The refusing one is the namespace's own loopback, where nothing listens: a lookup fails at
    // once. The silent one is an unused address of the LAN: nobody answers its ARP, so every
    // query waits for the resolver's time-outs, as behind a name server that has gone away.
    const QByteArray server
        = nameServer_ == NameServer::Refusing ? "127.0.0.1" : silentNameServer.toLatin1();
    QFile resolver(dir + u"/resolv.conf"_s);
    return resolver.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && resolver.write("nameserver " + server + "\n") > 0;
}

bool Lan::up()
{
    removeStale();
    created_ = true;
    const QString netns = u"netns"_s;
    if (!step({ netns, u"add"_s, a_.netns }) || !step({ netns, u"add"_s, b_.netns })
        || !step({ u"link"_s, u"add"_s, device, netns, a_.netns, u"type"_s, u"veth"_s, u"peer"_s,
            u"name"_s, device, netns, b_.netns })) {
        down();
        return false;
    }
    for (const Host *host : { &a_, &b_ }) {
        const QStringList in { u"-n"_s, host->netns };
        const bool ok = step(in
                            + QStringList { u"addr"_s, u"add"_s, host->address + u"/24"_s,
                                u"broadcast"_s, u"+"_s, u"dev"_s, device })
            && step(in + QStringList { u"link"_s, u"set"_s, u"lo"_s, u"up"_s })
            && step(in + QStringList { u"link"_s, u"set"_s, device, u"up"_s })
            // A send to 255.255.255.255 needs a route; this one keeps it on the veth.
            && step(in + QStringList { u"route"_s, u"add"_s, u"default"_s, u"dev"_s, device })
            && writeHostsFile(*host);
        if (!ok) {
            down();
            return false;
        }
    }
    return true;
}

void Lan::down()
{
    if (!created_)
        return;
    created_ = false;
    for (const Host *host : { &a_, &b_ }) {
        runCommand(u"ip"_s, { u"netns"_s, u"del"_s, host->netns });
        QDir(netnsConfig + QLatin1Char('/') + host->netns).removeRecursively();
    }
    // Left behind only when empty, so other users of the directory are not disturbed.
    QDir().rmdir(netnsConfig);
}

} // namespace e2e
