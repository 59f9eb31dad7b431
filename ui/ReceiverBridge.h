#pragma once

#include "LineQueue.h"
#include "LineSink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The chat engine's sink for a window: takes the receiver thread's reports and hands them to the
// GUI thread as signals. Lines are queued, and one wake-up is posted per batch, so a flood costs
// the GUI thread one call per batch rather than one per line. The queue is bounded: when the GUI
// thread falls maxPendingLines behind, the oldest waiting lines are dropped and counted.
class ReceiverBridge : public QObject, public LineSink
{
    Q_OBJECT

public:
    // The most lines one linesReceived signal carries; the GUI thread's event loop runs between
    // two, so that a flood never holds up the window for long.
    static constexpr std::size_t maxBatchLines = 500;
    // The least time between two deliveries of less than a full batch: a frame at 60 Hz.
    static constexpr qint64 minDeliveryIntervalMs = 16;

    explicit ReceiverBridge(std::size_t maxPendingLines, QObject *parent = nullptr);

    // The least time between two deliveries of less than a full batch; minDeliveryIntervalMs
    // unless set. GUI thread only.
    void setDeliveryInterval(qint64 milliseconds) { deliveryIntervalMs_ = milliseconds; }

    // Called on the receiver thread.
    void lineReceived(std::string line) override;
    void batchReceived(LineBatch batch) override;
    void datagramDropped(DroppedDatagram notice) override;
    void receiverFailed(int code, std::string text) override;
    void receiverBound(std::string localAddress) override;

    // The lines dropped so far because the GUI thread could not keep up. Any thread.
    std::uint64_t droppedLineCount() const;

signals:
    // Every signal is emitted on the thread that the bridge lives in.

    // The oldest waiting lines, at most maxBatchLines, in arrival order, with their origins
    // (an origin that was not reported is not known).
    void linesReceived(const LineBatch &batch);
    // The number of lines dropped so far, whenever it has grown since the last time.
    void linesDropped(quint64 total);
    // Only the latest of the notices that came in since the last one was emitted.
    void datagramDropped(const QString &notice);
    // code is the socket's Winsock error code, 0 when no socket call failed.
    void receiverFailed(int code, const QString &text);
    void receiverBound(const QString &address);

private slots:
    void deliverPendingLines();
    void deliverPendingNotice();

private:
    mutable std::mutex mutex_;
    LineQueue pendingLines_;
    // Whether a wake-up for the pending lines is on its way.
    bool deliveryPosted_ = false;
    std::uint64_t droppedLines_ = 0;
    std::uint64_t reportedDrops_ = 0; // GUI thread only
    QString pendingNotice_;
    QElapsedTimer sinceDelivery_; // GUI thread only
    QTimer frameWait_; // GUI thread only
    qint64 deliveryIntervalMs_ = minDeliveryIntervalMs; // GUI thread only
};
