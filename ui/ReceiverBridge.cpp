#include "ReceiverBridge.h"

#include "TextFromBytes.h"

#include <utility>

ReceiverBridge::ReceiverBridge(QObject *parent)
    : QObject(parent)
{
}

void ReceiverBridge::lineReceived(std::string line)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        wake = pendingLines_.empty();
        pendingLines_.push_back(std::move(line));
    }
    // A wake-up already on its way takes this line along.
    if (wake)
        QMetaObject::invokeMethod(this, &ReceiverBridge::deliverPendingLines, Qt::QueuedConnection);
}

void ReceiverBridge::datagramDropped(DroppedDatagram notice)
{
    const QString text = QStringLiteral("Dropped a datagram of %1 bytes from %2: %3")
                             .arg(notice.size)
                             .arg(textFromBytes(notice.sender), textFromBytes(notice.description));
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        wake = pendingNotice_.isEmpty();
        pendingNotice_ = text;
    }
    if (wake)
        QMetaObject::invokeMethod(
            this, &ReceiverBridge::deliverPendingNotice, Qt::QueuedConnection);
}

void ReceiverBridge::receiverFailed(std::string text)
{
    QMetaObject::invokeMethod(
        this, [this, shown = textFromBytes(text)] { emit receiverFailed(shown); },
        Qt::QueuedConnection);
}

void ReceiverBridge::receiverBound(std::string localAddress)
{
    QMetaObject::invokeMethod(
        this, [this, shown = textFromBytes(localAddress)] { emit receiverBound(shown); },
        Qt::QueuedConnection);
}

void ReceiverBridge::deliverPendingLines()
{
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pendingLines_);
    }
    if (!lines.empty())
        emit linesReceived(lines);
}

void ReceiverBridge::deliverPendingNotice()
{
    QString notice;
    {
        std::lock_guard lock(mutex_);
        notice = std::exchange(pendingNotice_, QString());
    }
    if (!notice.isEmpty())
        emit datagramDropped(notice);
}
