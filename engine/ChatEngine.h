#pragma once

#include "AddressResolution.h"
#include "ChatLine.h"
#include "HostNameCache.h"
#include "LineSink.h"
#include "NetworkSettings.h"
#include "SendResult.h"
#include "TimeOfDay.h"
#include "UdpSocket.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// The chat engine: the two datagram sockets, its copy of the network settings, and the receiver
// thread. One instance serves the program; tests may make several.
class ChatEngine
{
public:
    static constexpr std::size_t maxChatLineBytes = ::maxChatLineBytes;
    // What the receive socket asks the system for, so that a burst waits in the kernel rather
    // than being dropped there while the receiver is busy (net.core.rmem_max caps what is
    // granted).
    static constexpr int receiveBufferBytes = 4 * 1024 * 1024;
    // The most datagrams one receive call takes; those already queued come in one call.
    static constexpr int receiveBatch = 256;
    // The least time between two looks, after a line, at the host name and at the services
    // database: a burst of lines costs one look, not one a line.
    static constexpr std::chrono::milliseconds refreshInterval { 1000 };

    // hostNameLookup gives the name that chat lines carry; it runs on a thread of its own and
    // may block for as long as it likes. Until it first answers, lines carry systemHostName().
    explicit ChatEngine(TimeSource clock = TimeSource::system(),
        std::function<std::string()> hostNameLookup = localHostName);
    ~ChatEngine(); // stops when still running; never waits for a host-name lookup

    ChatEngine(const ChatEngine &) = delete;
    ChatEngine &operator=(const ChatEngine &) = delete;

    // Both sockets with broadcast allowed, then the receiver thread, last, binding the settings'
    // receive address and port. A running engine is stopped first. Asks for a host-name lookup.
    void start(const NetworkSettings &settings, LineSink &sink);

    // The input line's text, by sendChatLine(): connected to the send address and port as they
    // are now, composed with hostName(); then a new lookup is asked for (refreshInterval apart
    // at the least), so a changed name shows from a later line on. Never waits for a lookup.
    // Failed with 10093 (Winsock not initialized) before the start and after the stop.
    SendResult send(std::string_view text);

    // The length in bytes of the chat line that send(text) would compose now.
    std::size_t chatLineBytes(std::string_view text) const;

    // Stop signal, wake the pending receive, join the receiver, then release the send socket
    // and the receive socket in this order. Safe to call twice. A running host-name lookup is
    // left to finish on its own.
    void stop();

    // The send side uses new settings from the next line on; the receiver keeps its bind until
    // the next start.
    void setSettings(const NetworkSettings &settings);
    const NetworkSettings &settings() const { return settings_; }

    // Read anew for every log line; may be switched at any time from any thread.
    void setShowTime(bool on) { showTime_.store(on); }
    bool showTime() const { return showTime_.load(); }

    bool receiverRunning() const;
    // The receive socket's port, 0 until the receiver has bound it and again after the stop.
    // Any thread.
    std::uint16_t boundPort() const { return boundPort_.load(); }

    // The name the next chat line carries: the newest answer of the host-name lookup, or the
    // system's own host name before the first. Never waits for a lookup.
    std::string hostName() const { return hostNames_.name(); }

private:
    // The fault tests close a socket under the engine and watch for the stop signal.
    friend class ChatEngineTest;
    friend class EngineFaultTest;

    // The thread keeps its own copies of the texts that it is given by reference.
    void receiveUntilStopped(const std::string &address, const std::string &port);
    // The port for the settings' port text: looked up in the services database when the text has
    // changed, else the last answer. A lookup reads the whole database, which would cost a line
    // many times what sending it does; refreshSendPort() looks again after a line has gone out
    // when the database's files have changed, for the lines after it. It looks at the files at
    // most once a refreshInterval.
    std::uint16_t sendPort();
    void refreshSendPort();
    // The address (network byte order) for the settings' send address text; a numeric text is
    // read once, while it stays the same.
    std::uint32_t sendAddress();

    std::unique_ptr<UdpSocket> sendSocket_;
    std::unique_ptr<UdpSocket> receiveSocket_;
    NetworkSettings settings_;
    // The running receiver's number; zero is the stop signal.
    std::atomic<std::uint32_t> receiverId_ { 0 };
    std::atomic<bool> showTime_ { false };
    TimeSource clock_;
    HostNameCache hostNames_;
    struct PortLookup
    {
        std::string text;
        std::uint16_t port = 0;
        std::string databaseStamp; // what the services database's files looked like
        std::chrono::steady_clock::time_point checkedAt; // when databaseStamp was last compared
        bool done = false;
    } portLookup_;
    struct NumericAddress
    {
        std::string text;
        std::uint32_t address = 0;
    };
    std::optional<NumericAddress> numericSendAddress_;
    // Where the send socket is connected to, after a connect that succeeded.
    std::optional<sockaddr_in> connectedTo_;
    LineSink *sink_ = nullptr;
    std::thread receiverThread_;
    std::atomic<bool> receiverEnded_ { true };
    std::atomic<std::uint16_t> boundPort_ { 0 };
};
