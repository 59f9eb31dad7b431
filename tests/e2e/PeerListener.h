#pragma once

#include "Lan.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace e2e {

// The path of the zindrel_peer program.
QString peerProgram();

// Runs zindrel_peer on the host to its end (send and mix modes).
CommandResult runPeer(const Host &host, const QStringList &arguments, int timeoutMs = patienceMs);

// Starts zindrel_peer on the host in the background.
std::unique_ptr<BackgroundCommand> startPeer(const Host &host, const QStringList &arguments);

// zindrel_peer listening on a port of a host, collecting every datagram it is given.
class PeerListener
{
public:
    // groups: the multicast groups it joins. With destinations, each arrival tells where the
    // datagram was sent to (arrivals()).
    PeerListener(const Host &host, int port, int seconds = 300, const QStringList &groups = {},
        bool destinations = false);
    ~PeerListener();
    PeerListener(const PeerListener &) = delete;
    PeerListener &operator=(const PeerListener &) = delete;

    // Starts the peer and waits until its socket is bound.
    bool start();
    QString errorString() const { return error_; }

    // Every datagram received so far, in order of arrival.
    const QList<QByteArray> &datagrams();
    bool waitFor(const QByteArray &payload, int timeoutMs = patienceMs);

    // A datagram, with what IP_PKTINFO told of it when destinations were asked for: the address
    // in its header, and the address of the host it came in for.
    struct Arrival
    {
        QByteArray payload;
        QString destination;
        QString receivingAddress;
    };
    const QList<Arrival> &arrivals();

private:
    void readLines();

    Host host_;
    int port_;
    int seconds_;
    QStringList groups_;
    bool destinations_;
    QList<Arrival> arrivals_;
    QProcess process_;
    QList<QByteArray> datagrams_;
    QString error_;
};

} // namespace e2e
