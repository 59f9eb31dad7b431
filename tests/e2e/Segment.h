#pragma once

#include "Lan.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace e2e {

// One Ethernet segment of many computers: a network namespace per host, each joined by a veth
// pair to a Linux bridge that lives in a namespace of its own, so nothing of it touches the
// machine's own network. Addresses are 10.77.0.1 onwards in 10.77.0.0/24; each host's hosts
// file names the host itself. Everything is removed when the object goes, and by a watchdog
// process when the test process dies without cleaning up.
// With IPv6, host N also has fd77::N/64 and the link-local fe80::77:N, both usable at once (no
// duplicate address detection, no router solicitation), and the bridge floods every multicast
// group; a host of IPv6 alone has no IPv4 address but loopback's and no IPv4 route.
class Segment : public NetnsSteps
{
public:
    static constexpr int maxHosts = 250;

    struct Options
    {
        bool ipv6 = false;
        // The names of the hosts that have IPv6 alone.
        QStringList ipv6Only;
    };

    explicit Segment(const QStringList &hostNames)
        : Segment(hostNames, Options {})
    {
    }
    Segment(const QStringList &hostNames, Options options);
    ~Segment();
    Segment(const Segment &) = delete;
    Segment &operator=(const Segment &) = delete;

    bool up();
    void down();

    const QList<Host> &hosts() const { return hosts_; }
    // The host of that name; the segment must have it.
    const Host &host(const QString &name) const;
    static QString broadcastAddress() { return QStringLiteral("10.77.0.255"); }
    // The name of each host's end of its veth.
    static QString device();
    // The host's IPv6 addresses, without the prefix length; empty without IPv6.
    QString uniqueLocalAddress(const Host &host) const;
    QString linkLocalAddress(const Host &host) const;
    bool hasIpv4(const Host &host) const { return !host.address.isEmpty(); }

private:
    qsizetype indexOf(const Host &host) const;
    bool addHost(const Host &host, int index);
    bool configureIpv6(const Host &host, int index);
    // Waits until no address of the host is tentative.
    bool waitForAddresses(const Host &host);

    Options options_;
    QString prefix_;
    QString bridgeNetns_;
    QList<Host> hosts_;
    bool created_ = false;
};

} // namespace e2e
