#pragma once

#include "LineSink.h"

#include <QObject>
#include <QString>

#include <mutex>
#include <string>
#include <vector>

// The chat engine's sink for a window: takes the receiver thread's reports and hands them to the
// GUI thread as signals. Lines are queued, and one wake-up is posted per batch, so a flood costs
// the GUI thread one call per batch rather than one per line.
class ReceiverBridge : public QObject, public LineSink
{
    Q_OBJECT

public:
    explicit ReceiverBridge(QObject *parent = nullptr);

    // Called on the receiver thread.
    void lineReceived(std::string line) override;
    void datagramDropped(DroppedDatagram notice) override;
    void receiverFailed(std::string text) override;
    void receiverBound(std::string localAddress) override;

signals:
    // Every signal is emitted on the thread that the bridge lives in.

    // The lines queued since the last batch, in arrival order.
    void linesReceived(const std::vector<std::string> &lines);
    // Only the latest of the notices that came in since the last one was emitted.
    void datagramDropped(const QString &notice);
    void receiverFailed(const QString &text);
    void receiverBound(const QString &address);

private slots:
    void deliverPendingLines();
    void deliverPendingNotice();

private:
    std::mutex mutex_;
    std::vector<std::string> pendingLines_;
    QString pendingNotice_;
};
