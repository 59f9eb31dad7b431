#pragma once

#include "BuildSpeed.h"

#include "LineSink.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A sink that records everything the receiver reports, for another thread to read or wait for.
// The waits return as soon as what they wait for has come, and false (or 0) on the timeout.
// Subclasses that override a report call the recording one first.
class RecordingSink : public LineSink
{
public:
    void lineReceived(std::string line) override;
    void datagramDropped(DroppedDatagram notice) override;
    void receiverFailed(int code, std::string text) override;
    void receiverBound(std::string localAddress) override;

    std::vector<std::string> lines() const;
    std::size_t lineCount() const;
    std::vector<DroppedDatagram> dropped() const;
    std::vector<std::string> failures() const;
    // The bound address ("a.b.c.d:port"), empty until the receiver has bound.
    std::string bound() const;

    bool waitForLines(std::size_t count, int timeoutMs = zindrel::test::defaultWaitMs) const;
    bool waitForDropped(std::size_t count, int timeoutMs = zindrel::test::defaultWaitMs) const;
    bool waitForFailures(std::size_t count, int timeoutMs = zindrel::test::defaultWaitMs) const;
    // The bound port; 0 when a failure came first or nothing came in time.
    std::uint16_t waitForBound(int timeoutMs = zindrel::test::defaultWaitMs) const;
    // Until the receiver has bound or failed; true when either came.
    bool waitForBoundOrFailure(int timeoutMs = zindrel::test::defaultWaitMs) const;

private:
    template<typename Condition> bool waitUntil(Condition condition, int timeoutMs) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<DroppedDatagram> dropped_;
    std::vector<std::string> failures_;
    std::string bound_;
};
