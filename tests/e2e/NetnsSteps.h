#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace e2e {

// The steps that build a test's network namespaces, shared by the two-host LAN and the segment.
// Each returns whether it worked; errorString() says what failed first.
class NetnsSteps
{
public:
    QString errorString() const { return error_; }

protected:
    // Namespaces whose name the pattern matches, with the pid of the run that made them as its
    // first capture, are removed with their /etc/netns folders once that process is gone: an
    // earlier run crashed before its clean-up. Those of a run going on in parallel stay.
    static void removeStale(const QRegularExpression &ours);

    // The namespace goes, and its /etc/netns folder with it.
    static void removeNamespace(const QString &netns);
    // /etc/netns goes when nothing is left in it, so other users of the folder are not disturbed.
    static void removeConfigFolderIfEmpty();
    // Starts a process outside the test's process tree that, once the test process is gone, removes
    // every namespace and /etc/netns folder whose name starts with the prefix.
    static void removeWhenTestEnds(const QString &prefix);

    // "ip <arguments>".
    bool ip(const QStringList &arguments);
    // Inside the namespace: the device gets the address (/24, with its broadcast address), the
    // device and loopback come up, and everything is routed out of the device. A send to
    // 255.255.255.255 needs a route; this one keeps it on the test's own link.
    bool configureHost(const QString &netns, const QString &device, const QString &address);
    // The hosts file and resolv.conf that "ip netns exec" shows the namespace's processes.
    bool writeNameFiles(const QString &netns, const QString &hosts, const QString &nameServer);
    // The machine's name service switch for the namespace's processes, with host names looked up
    // in the hosts file alone: no name server is asked, so a name the file knows by its IPv6
    // address alone has no IPv4 address, where a refused query would leave that unknown.
    bool lookUpHostsInFileAlone(const QString &netns);
    // Keeps the first error for errorString(); returns false.
    bool fail(const QString &error);

private:
    QString error_;
};

} // namespace e2e
