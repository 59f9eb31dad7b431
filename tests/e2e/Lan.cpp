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

// The veth ends keep one name in both namespaces: they are created there, never in the
// machine's own namespace, so parallel runs cannot collide on it.
const QString device = u"lan0"_s;

const QString silentNameServer = u"192.0.2.53"_s;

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

bool Lan::writeNameFiles(const Host &host)
{
    QString hosts = u"127.0.0.1 localhost\n"_s;
    if (nameServer_ == NameServer::Refusing)
        hosts += u"%1 %2\n%3 %4\n"_s.arg(a_.address, a_.name, b_.address, b_.name);
    // The refusing one is the namespace's own loopback, where nothing listens: a lookup fails at
    // once. The silent one is an unused address of the LAN: nobody answers its ARP, so every
    // query waits for the resolver's time-outs, as behind a name server that has gone away.
    return NetnsSteps::writeNameFiles(
        host.netns, hosts, nameServer_ == NameServer::Refusing ? u"127.0.0.1"_s : silentNameServer);
}

bool Lan::up()
{
    removeStale(QRegularExpression(u"^zdl-(\\d+)-\\d+-[ab]$"_s));
    created_ = true;
    const QString netns = u"netns"_s;
    if (!ip({ netns, u"add"_s, a_.netns }) || !ip({ netns, u"add"_s, b_.netns })
        || !ip({ u"link"_s, u"add"_s, device, netns, a_.netns, u"type"_s, u"veth"_s, u"peer"_s,
            u"name"_s, device, netns, b_.netns })) {
        down();
        return false;
    }
    for (const Host *host : { &a_, &b_ }) {
        if (!configureHost(host->netns, device, host->address) || !writeNameFiles(*host)) {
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
    for (const Host *host : { &a_, &b_ })
        removeNamespace(host->netns);
    removeConfigFolderIfEmpty();
}

} // namespace e2e
