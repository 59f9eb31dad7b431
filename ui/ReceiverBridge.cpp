#include "ReceiverBridge.h"

#include "widgets/TextFromBytes.h"

#include <utility>

ReceiverBridge::ReceiverBridge(std::size_t maxPendingLines, QObject *parent)
    : QObject(parent)
    , pendingLines_(maxPendingLines)
{
    frameWait_.setSingleShot(true);
    connect(&frameWait_, &QTimer::timeout, this, &ReceiverBridge::deliverPendingLines);
}

void ReceiverBridge::lineReceived(std::string line)
{
    LineBatch batch;
    batch.lines.push_back(std::move(line));
    batchReceived(std::move(batch));
}

void ReceiverBridge::batchReceived(LineBatch batch)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < batch.lines.size(); ++i) {
            if (pendingLines_.push(batch.lines[i], batch.originOf(i)))
                ++droppedLines_;
        }
        wake = !deliveryPosted_ && !pendingLines_.empty();
        deliveryPosted_ = deliveryPosted_ || wake;
    }
    // A wake-up already on its way takes these lines along.
    if (wake)
        QMetaObject::invokeMethod(this, &ReceiverBridge::deliverPendingLines, Qt::QueuedConnection);
}

std::uint64_t ReceiverBridge::droppedLineCount() const
{
    std::lock_guard lock(mutex_);
    return droppedLines_;
}

void ReceiverBridge::datagramDropped(DroppedDatagram notice)
{
    const QString text = QStringLiteral("Dropped a datagram of %1 bytes from %2: %3")
                             .arg(notice.size)
                             .arg(textFromBytes(notice.sender), textFromBytes(notice.description));
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // An empty pendingNotice_ means that no wake-up is pending; the stored text never is
        // empty, as it starts with fixed words.
        wake = pendingNotice_.isEmpty();
        pendingNotice_ = text;
    }
    if (wake)
        QMetaObject::invokeMethod(
            this, &ReceiverBridge::deliverPendingNotice, Qt::QueuedConnection);
}

void ReceiverBridge::receiverFailed(int code, std::string text)
{
    QMetaObject::invokeMethod(
        this, [this, code, shown = textFromBytes(text)] { emit receiverFailed(code, shown); },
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
    // Lines that come soon after a delivery wait for the frame's end, so that a flood that the
    // window keeps up with is laid out and drawn once a frame rather than once a datagram batch;
    // a full batch goes at once, so that a backlog drains at the window's full pace.
    {
        std::lock_guard lock(mutex_);
        const qint64 waited
            = sinceDelivery_.isValid() ? sinceDelivery_.elapsed() : deliveryIntervalMs_;
        if (pendingLines_.size() < maxBatchLines && waited < deliveryIntervalMs_) {
            frameWait_.start(static_cast<int>(deliveryIntervalMs_ - waited));
            return;
        }
    }
    sinceDelivery_.start();
    LineBatch batch;
    std::uint64_t dropped = 0;
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        batch = pendingLines_.take(maxBatchLines);
        dropped = droppedLines_;
        more = !pendingLines_.empty();
        deliveryPosted_ = more;
    }
    // The rest waits for the next turn of the event loop, after what else is due there.
    if (more)
        QMetaObject::invokeMethod(this, &ReceiverBridge::deliverPendingLines, Qt::QueuedConnection);
    if (dropped != reportedDrops_) {
        reportedDrops_ = dropped;
        emit linesDropped(dropped);
    }
    if (!batch.lines.empty())
        emit linesReceived(batch);
}

void ReceiverBridge::deliverPendingNotice()
{
    QString notice;
    {
        std::lock_guard lock(mutex_);
        // Emptying it lets the next datagramDropped() post again.
        notice = std::exchange(pendingNotice_, QString());
    }
    if (!notice.isEmpty())
        emit datagramDropped(notice);
}
