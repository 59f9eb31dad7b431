#include "OwnChatLines.h"

#include "AddressResolution.h"

QList<QByteArray> ownHostNames()
{
    QList<QByteArray> names { QByteArray::fromStdString(localHostName()) };
    const QByteArray system = QByteArray::fromStdString(systemHostName());
    if (!names.contains(system))
        names << system;
    return names;
}

QByteArray ownLineText(const QByteArray &datagram)
{
    for (const QByteArray &name : ownHostNames()) {
        const QByteArray prefix = '<' + name + "> ";
        if (datagram.startsWith(prefix))
            return datagram.mid(prefix.size());
    }
    return '?' + datagram;
}

QString tooLongReason(qsizetype chatLineBytes)
{
    return QStringLiteral("Not sent: the line is %1 bytes long, and no copy shows more than 255")
        .arg(chatLineBytes);
}

bool isTooLongReason(const QString &line, qsizetype textBytes)
{
    // "<name> " before the text.
    for (const QByteArray &name : ownHostNames()) {
        if (line == tooLongReason(name.size() + 3 + textBytes))
            return true;
    }
    return false;
}

QList<QByteArray> ReceivedDatagrams::datagrams()
{
    while (const auto datagram = peer_.receive(0))
        datagrams_ << *datagram;
    return datagrams_;
}

QList<QByteArray> ReceivedDatagrams::texts()
{
    QList<QByteArray> found;
    for (const QByteArray &datagram : datagrams())
        found << ownLineText(datagram);
    return found;
}
