#pragma once

#include "Lan.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace e2e {

// Two Ethernet segments joined by a router: a network namespace per host, each joined by a veth
// pair to its segment's bridge (both bridges live in a namespace of their own), and a router
// namespace with one veth on each bridge. The router forwards unicast (IPv4 forwarding on, each
// host routes the other subnet through it), never broadcast, and relays multicast with
// zindrel_multicast_relay. Segment 0 is 10.78.1.0/24, segment 1 is 10.78.2.0/24; hosts get .1
// onwards, the router .254. Every host's hosts file names all hosts of both segments. Everything
// is removed when the object goes, and by a watchdog process when the test process dies first.
class RouterLan : public NetnsSteps
{
public:
    static constexpr int maxHostsPerSegment = 200;

    RouterLan(const QStringList &namesOnFirst, const QStringList &namesOnSecond,
        const QString &relayProgram);
    ~RouterLan();
    RouterLan(const RouterLan &) = delete;
    RouterLan &operator=(const RouterLan &) = delete;

    // Builds the namespaces and starts the relay; false, with errorString(), when a step failed.
    bool up();
    void down();
    // What failed first in up(), the relay's start included.
    QString errorString() const;

    // The hosts of segment 0 or 1.
    const QList<Host> &segment(int index) const { return segments_[index]; }
    QList<Host> hosts() const { return segments_[0] + segments_[1]; }
    // The segment's directed broadcast address, e.g. 10.78.1.255.
    static QString broadcastAddress(int segment);

    // Stops the relay and returns what it printed at its end ("relayed N dropped M"); empty when
    // it did not end by itself on SIGTERM.
    QString stopRelay();
    QString relayErrors();

private:
    static QString subnetPrefix(int segment);
    static QString linkAddress(const QString &netns, const QString &device);
    bool pinNeighbours();
    bool addBridges();
    bool addRouter();
    bool addHost(const Host &host, int segment, int index);
    bool startRelay();

    QString relayProgram_;
    QString prefix_;
    QString bridgeNetns_;
    QString routerNetns_;
    QList<Host> segments_[2];
    QProcess relay_;
    QString relayError_;
    bool created_ = false;
};

} // namespace e2e
