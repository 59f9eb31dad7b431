/*
 * Builds and removes the network namespaces of a test by running the ip command and writing files
 * under /etc/netns. Steps that build report failure through fail(), which lets callers chain them
 * with || and &&. Removal ignores errors, so it can be used on a set-up that got only half way.
 */
#include "NetnsSteps.h"

#include "Command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace e2e {

namespace {

const QString netnsConfig = u"/etc/netns"_s;

} // namespace

void NetnsSteps::removeStale(const QRegularExpression &ours)
{
    const auto dead = [&ours](const QString &name) {
        // With a pattern such as ^zdl-(\d+)-\d+-[ab]$, zdl-4711-0-a yields 4711 and counts as dead
        // when /proc/4711 does not exist.
        const QRegularExpressionMatch match = ours.match(name);
        return match.hasMatch() && !QFileInfo::exists(u"/proc/"_s + match.captured(1));
    };
    const auto listed = runCommand(u"ip"_s, { u"netns"_s, u"list"_s });
    for (const auto &line : QString::fromLocal8Bit(listed.out).split(u'\n')) {
        // The list may show an id after the name, so the text up to the first space is taken.
        const QString name = line.section(u' ', 0, 0);
        if (dead(name))
            runCommand(u"ip"_s, { u"netns"_s, u"del"_s, name });
    }
    const QDir config(netnsConfig);
    // Folders are searched on their own, since one can be left behind when its namespace is
    // already gone.
    for (const auto &name : config.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (dead(name))
            QDir(config.filePath(name)).removeRecursively();
    }
}

void NetnsSteps::removeNamespace(const QString &netns)
{
    runCommand(u"ip"_s, { u"netns"_s, u"del"_s, netns });
    QDir(netnsConfig + u'/' + netns).removeRecursively();
}

void NetnsSteps::removeConfigFolderIfEmpty()
{
    QDir().rmdir(netnsConfig);
}

// Whatever ended the test process, a time-out's kill included, which leaves it no moment to
// clean up.
void NetnsSteps::removeWhenTestEnds(const QString &prefix)
{
    const QString script = uR"(while [ -e "/proc/$1" ]; do sleep 1; done
for ns in $(ip netns list | cut -d' ' -f1); do
    case $ns in "$2"*) ip netns del "$ns" ;; esac
done
rm -rf "/etc/netns/$2"*
rmdir /etc/netns 2>/dev/null
exit 0)"_s;
    // setsid -f forks into a new session, so a kill of the test's process group does not reach the
    // script. The pid becomes $1 and the prefix $2.
    QProcess::startDetached(u"setsid"_s,
        { u"-f"_s, u"sh"_s, u"-c"_s, script, u"sh"_s, QString::number(::getpid()), prefix });
}

bool NetnsSteps::fail(const QString &error)
{
    // Later errors are often results of the first, so the first is kept.
    if (error_.isEmpty())
        error_ = error;
    return false;
}

bool NetnsSteps::ip(const QStringList &arguments)
{
    const auto result = runCommand(u"ip"_s, arguments);
    return result.ok() || fail(result.describe());
}

bool NetnsSteps::configureHost(const QString &netns, const QString &device, const QString &address)
{
    const QStringList in { u"-n"_s, netns };
    return ip(in
               + QStringList { u"addr"_s, u"add"_s, address + u"/24"_s, u"broadcast"_s, u"+"_s,
                   u"dev"_s, device })
        && ip(in + QStringList { u"link"_s, u"set"_s, u"lo"_s, u"up"_s })
        && ip(in + QStringList { u"link"_s, u"set"_s, device, u"up"_s })
        && ip(in + QStringList { u"route"_s, u"add"_s, u"default"_s, u"dev"_s, device });
}

bool NetnsSteps::writeNameFiles(
    const QString &netns, const QString &hosts, const QString &nameServer)
{
    const QString dir = netnsConfig + u'/' + netns;
    if (!QDir().mkpath(dir))
        return fail(u"cannot make "_s + dir);
    QFile hostsFile(dir + u"/hosts"_s);
    QFile resolver(dir + u"/resolv.conf"_s);
    // Each write must put out at least one byte, so an empty hosts text counts as a failure.
    const bool written = hostsFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && hostsFile.write(hosts.toLatin1()) > 0
        && resolver.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && resolver.write(u"nameserver %1\n"_s.arg(nameServer).toLatin1()) > 0;
    return written || fail(u"cannot write the hosts file or resolv.conf in "_s + dir);
}

bool NetnsSteps::lookUpHostsInFileAlone(const QString &netns)
{
    QFile machine(u"/etc/nsswitch.conf"_s);
    QByteArray text;
    if (machine.open(QIODevice::ReadOnly))
        text = machine.readAll();
    QList<QByteArray> lines = text.split('\n');
    // The machine's own hosts entry goes, so the line added below is the one in force. If the
    // machine's file cannot be read, that line is all the new file holds.
    lines.removeIf([](const QByteArray &line) { return line.trimmed().startsWith("hosts:"); });
    lines.append("hosts: files\n");
    QFile own(netnsConfig + u'/' + netns + u"/nsswitch.conf"_s);
    const QByteArray contents = lines.join('\n');
    return (own.open(QIODevice::WriteOnly | QIODevice::Truncate)
               && own.write(contents) == contents.size())
        || fail(u"cannot write "_s + own.fileName());
}

} // namespace e2e
