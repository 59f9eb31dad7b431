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
    // The options go to the peer's listen mode as they are ("--bind", "::", "--group", ...).
    // With "--show-destination", each arrival tells where the datagram was sent to (arrivals()).
    PeerListener(const Host &host, int port, int seconds = 300, QStringList options = {});
    ~PeerListener();
    PeerListener(const PeerListener &) = delete;
    PeerListener &operator=(const PeerListener &) = delete;

    // Starts the peer and waits until its socket is bound.
    bool start();
    QString errorString() const { return error_; }

    // Every datagram received so far, in order of arrival.
    const QList<QByteArray> &datagrams();
    // With the option --show-from: the sender of each of them, as the peer writes it
    // ("10.0.0.1:40000", "[fe80::1%lan0]:40000").
    const QStringList &senders();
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
    QStringList options_;
    QList<Arrival> arrivals_;
    QProcess process_;
    QList<QByteArray> datagrams_;
    QStringList senders_;
    QString error_;
};

} // namespace e2e
