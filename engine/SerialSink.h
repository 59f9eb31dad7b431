#pragma once

#include "LineSink.h"

#include <mutex>
#include <string>
#include <utility>

// Hands the reports of several receiver threads to one sink, one report at a time, so that a
// sink written for one receiver thread never sees two at once.
class SerialSink : public LineSink
{
public:
    explicit SerialSink(LineSink &sink)
        : sink_(sink)
    {
    }

    void lineReceived(std::string line) override
    {
        std::lock_guard lock(mutex_);
        sink_.lineReceived(std::move(line));
    }
    void batchReceived(LineBatch batch) override
    {
        std::lock_guard lock(mutex_);
        sink_.batchReceived(std::move(batch));
    }
    void datagramDropped(DroppedDatagram notice) override
    {
        std::lock_guard lock(mutex_);
        sink_.datagramDropped(std::move(notice));
    }
    void receiverFailed(int code, std::string text) override
    {
        std::lock_guard lock(mutex_);
        sink_.receiverFailed(code, std::move(text));
    }
    void receiverBound(std::string localAddress) override
    {
        std::lock_guard lock(mutex_);
        sink_.receiverBound(std::move(localAddress));
    }

private:
    std::mutex mutex_;
    LineSink &sink_;
};
