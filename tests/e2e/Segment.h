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
class Segment : public NetnsSteps
{
public:
    static constexpr int maxHosts = 250;

    explicit Segment(const QStringList &hostNames);
    ~Segment();
    Segment(const Segment &) = delete;
    Segment &operator=(const Segment &) = delete;

    bool up();
    void down();

    const QList<Host> &hosts() const { return hosts_; }
    static QString broadcastAddress() { return QStringLiteral("10.77.0.255"); }

private:
    bool addHost(const Host &host, int index);

    QString prefix_;
    QString bridgeNetns_;
    QList<Host> hosts_;
    bool created_ = false;
};

} // namespace e2e
