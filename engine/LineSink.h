#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// What the receiver reports. Called on the receiver thread; an implementation must not block for
// long, must not throw, and must hand the data to its own thread itself. It must outlive the
// engine's stop.
class LineSink
{
public:
    virtual ~LineSink() = default;

    // One log line, in arrival order.
    virtual void lineReceived(std::string line) = 0;

    // The log lines of datagrams that were waiting together, in arrival order, handed over at
    // once. By default each goes to lineReceived().
    virtual void batchReceived(std::vector<std::string> lines)
    {
        for (std::string &line : lines)
            lineReceived(std::move(line));
    }

    // A datagram that gives no log line (empty, or longer than 255 bytes). The receiver goes on.
    struct DroppedDatagram
    {
        int code = 0; // 10057 for an empty datagram, 10040 for an oversized one
        std::string description; // winsockErrorText(code)
        std::size_t size = 0; // the datagram's real length in bytes
        std::string sender; // "a.b.c.d:port"
    };
    virtual void datagramDropped(DroppedDatagram notice) = 0;

    // A failed bind or receive: the receiver has ended. text is the error box's text, for
    // example "Bind Error #10048 (Address already in use)".
    virtual void receiverFailed(std::string text) = 0;

    // The bind succeeded and the receiver now waits for datagrams on localAddress
    // ("a.b.c.d:port", the port being the system's choice when the port text gave 0).
    virtual void receiverBound(std::string localAddress) { (void)localAddress; }
};
