#pragma once

#include "PeerAddress.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How a log line reached this log.
enum class LineDelivery : std::uint8_t {
    Shared, // to a broadcast address, a group, or a loopback address: anyone listening hears it
    ToThisHost, // received, addressed to this computer's own address alone: a private line
    SentToOne, // written here and sent to one copy alone; sender is that copy
};

// Where a log line's datagram came from and when it arrived: a few bytes beside each line, so
// that a name in a line can be checked against its sender.
struct LineOrigin
{
    PeerAddress sender; // not known (port 0) when the origin is not known
    std::uint32_t secondOfDay = 0; // local time of arrival: hours * 3600 + minutes * 60 + seconds
    // Where the received text begins in its log line: after the time in front of it, if any.
    std::uint16_t textStart = 0;
    LineDelivery delivery = LineDelivery::Shared;

    bool isKnown() const { return sender.port != 0; }
    bool isPrivate() const { return delivery != LineDelivery::Shared; }
    bool operator==(const LineOrigin &) const = default;
};

// Log lines handed over together, in arrival order, with origins[i] the origin of lines[i].
// origins is empty where the origins are not known.
struct LineBatch
{
    std::vector<std::string> lines;
    std::vector<LineOrigin> origins;

    // The origin of lines[i]; one not known when origins has none for it.
    LineOrigin originOf(std::size_t i) const
    {
        return i < origins.size() ? origins[i] : LineOrigin {};
    }
};

// What the receiver reports. Called on the receiver thread; an implementation must not block for
// long, must not throw, and must hand the data to its own thread itself. It must outlive the
// engine's stop.
class LineSink
{
public:
    virtual ~LineSink() = default;

    // One log line, in arrival order.
    virtual void lineReceived(std::string line) = 0;

    // The log lines of datagrams that were waiting together, handed over at once. By default
    // each line goes to lineReceived(), and the origins are dropped.
    virtual void batchReceived(LineBatch batch)
    {
        for (std::string &line : batch.lines)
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

    // A failed bind or receive: the receiver has ended. code is the socket's Winsock error code
    // (0 when no socket call failed), text the error box's text, for example
    // "Bind Error #10048 (Address already in use)".
    virtual void receiverFailed(int code, std::string text) = 0;

    // The bind succeeded and the receiver now waits for datagrams on localAddress
    // ("a.b.c.d:port", the port being the system's choice when the port text gave 0).
    // By value, as every report here: an override keeps the text it is given.
    virtual void receiverBound(std::string /*localAddress*/) { } // NOLINT(performance-*)
};
