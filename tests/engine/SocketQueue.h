#pragma once

#include "BuildSpeed.h"
#include "UdpPeer.h"

#include <QByteArray>
#include <QFile>

#include <poll.h>
#include <sys/stat.h>

// The bytes that the kernel holds queued for receiving on a UDP socket of this process, as
// /proc/net/udp shows them: counted with the kernel's own overhead per datagram, so comparable
// only with queuedBytesFor(). -1 when the socket is not found.
inline long long queuedBytes(int descriptor)
{
    struct stat info
    {
    };
    if (::fstat(descriptor, &info) != 0)
        return -1;
    QFile table(QStringLiteral("/proc/self/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    // Files in /proc report no size, so they are read whole rather than up to atEnd().
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // sl local rem st tx_queue:rx_queue tr:when retrnsmt uid timeout inode ...
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() > 9 && fields[9].toULongLong() == info.st_ino)
            return fields[4].split(':').value(1).toLongLong(nullptr, 16);
    }
    return -1;
}

// The bytes a datagram with this payload takes in a receive queue on 127.0.0.1, measured on a
// socket of its own; -1 when it cannot be measured.
inline long long queuedBytesFor(const QByteArray &payload)
{
    UdpPeer receiver;
    UdpPeer sender;
    if (!sender.sendTo(receiver.port(), payload))
        return -1;
    pollfd wait { receiver.descriptor(), POLLIN, 0 };
    if (::poll(&wait, 1, 5000 * zindrel::test::slowBuildFactor()) != 1)
        return -1;
    return queuedBytes(receiver.descriptor());
}
