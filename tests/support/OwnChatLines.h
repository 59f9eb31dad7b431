#pragma once

#include "UdpPeer.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The chat lines that this computer sends, as a peer of the test receives them.

// The names a chat line of this computer may carry: the system's, until the resolver's answer
// has come.
QList<QByteArray> ownHostNames();

// The text of a chat line from this computer, or the whole datagram with "?" in front when it
// carries none of its names.
QByteArray ownLineText(const QByteArray &datagram);

// The notice of a line refused as too long, for a chat line of so many bytes.
QString tooLongReason(qsizetype chatLineBytes);
// Whether the line is the notice of a line refused as too long, with textBytes bytes of text and
// one of this computer's names.
bool isTooLongReason(const QString &line, qsizetype textBytes);

// What a peer has received so far, for QTRY_COMPARE to wait on. A datagram sent on loopback is
// mostly queued at the receiver before the send returns, but on a busy machine the kernel may
// finish the delivery later, after the sender has ended.
class ReceivedDatagrams
{
public:
    explicit ReceivedDatagrams(UdpPeer &peer)
        : peer_(peer)
    {
    }

    QList<QByteArray> datagrams();
    // The texts of the chat lines among them (ownLineText()).
    QList<QByteArray> texts();

private:
    UdpPeer &peer_;
    QList<QByteArray> datagrams_;
};
