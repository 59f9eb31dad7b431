#pragma once

#include "AddressLookups.h"
#include "AddressResolution.h"
#include "ChatLine.h"
#include "GroupMembership.h"
#include "HostNameCache.h"
#include "LineSend.h"
#include "LineSink.h"
#include "NetworkSettings.h"
#include "SendAddresses.h"
#include "SendResult.h"
#include "SerialSink.h"
#include "TextEncoding.h"
#include "TimeOfDay.h"
#include "UdpSocket.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// The chat engine: the datagram sockets (to send and to receive, IPv4 and IPv6), its copy of the
// network settings, and the receiver threads. One instance serves the program; tests may make
// several.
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
    // The most lines that wait for the address of a name; one more is refused (Busy).
    static constexpr std::size_t maxWaitingLines = 16;

    // hostNameLookup gives the name that chat lines carry, addressLookup the address of a name
    // in the send address; both run on threads of their own and may block for as long as they
    // like. Until the first answers, lines carry systemHostName().
    explicit ChatEngine(TimeSource clock = TimeSource::system(),
        std::function<std::string()> hostNameLookup = localHostName,
        AddressLookups::Lookup addressLookup = lookUpHostAddress);
    ~ChatEngine(); // stops when still running; never waits for a host-name lookup

    ChatEngine(const ChatEngine &) = delete;
    ChatEngine &operator=(const ChatEngine &) = delete;

    // Both sockets with broadcast allowed (and multicast looped back, with the settings' hops),
    // the receive socket joined to the groups of the send address, then the receiver thread,
    // last, binding the settings' receive address and port. A running engine is stopped first.
    // Asks for a host-name lookup.
    // IPv6 has sockets of its own, never set with IPv4 options: one to send, and beside an IPv4
    // receive socket on all addresses (0.0.0.0 or ::) one that takes IPv6 alone at the same
    // port, with a receiver thread of its own; on a host without IPv6 there is none, and
    // nothing says so. An IPv6 receive address binds that address alone, with IPv6 only.
    void start(const NetworkSettings &settings, LineSink &sink);

    // The input line's text, composed with hostName() in the settings' text encoding, sent once
    // to each address of the send address list as the settings are now (deliverChatLine()).
    // A name whose address is not at hand (AddressLookups) is looked up away from this thread:
    // the line then waits (Waiting) and leaves by sendWaiting(), in the order entered; while any
    // line waits, later ones wait behind it. Then a new host-name lookup is asked for
    // (refreshInterval apart at the least), so a changed name shows from a later line on. Never
    // waits for a lookup. Failed with 10093 (Winsock not initialized) before the start and after
    // the stop.
    SendResult send(std::string_view text);
    // The same line for one copy alone: sent to onlyTo's address (of either family, with its
    // scope) at the port of the settings (a sender's source port is not where it listens), in
    // the order of the other lines.
    SendResult send(std::string_view text, const PeerAddress &onlyTo);

    // Sends the waiting lines whose addresses are now at hand, oldest first, up to the first
    // that still waits; their results, each with the text it was for. Call it on the thread
    // that sends, after the waiting-lines handler has been called.
    std::vector<SendResult> sendWaiting();
    // How many lines wait for an address.
    std::size_t waitingLines() const { return waiting_.size(); }
    // The names the first waiting line waits for; empty when none waits.
    std::vector<std::string> awaitedNames() const
    {
        return waiting_.empty() ? std::vector<std::string> {} : waiting_.front().line.waitingFor;
    }
    // Called on a lookup thread when an answer came that waiting lines may need: the handler
    // hands on to the sending thread, which calls sendWaiting(). Set to empty before the
    // handler's target goes.
    void setWaitingLinesHandler(std::function<void()> handler);

    // The length in bytes of the chat line that send(text) would compose now.
    std::size_t chatLineBytes(std::string_view text) const;

    // Stop signal, wake the pending receive, join the receiver, then release the send socket
    // and the receive socket in this order. Safe to call twice. A running host-name or address
    // lookup is left to finish on its own; the lines that waited for one are returned, unsent.
    std::vector<SendResult> stop();

    // The send side uses new settings from the next line on, and the receive socket leaves the
    // groups no longer in the send address and joins the new ones at once; the receiver keeps
    // its bind until the next start.
    void setSettings(const NetworkSettings &settings);
    // The encoding lines are written in: the settings' text encoding, or UTF-8 when it names
    // none that the program knows (textEncodingKnown() is then false).
    const TextEncoding &textEncoding() const { return encoding_; }
    bool textEncodingKnown() const { return encodingKnown_; }
    // The groups the receive socket is a member of now, as (group, interface index).
    std::set<std::pair<std::uint32_t, int>> groupMemberships() const;
    // The same for the IPv6 groups of the IPv6 receive socket.
    std::set<std::pair<PeerAddress::Bytes, int>> ipv6GroupMemberships() const;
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

    // The thread keeps its own copies of the texts that it is given by reference. The first
    // receiver binds its socket, then the second receive socket at the same port, and starts
    // the second receiver, which binds nothing and reports no bind.
    void receiveUntilStopped(
        UdpSocket *receiveSocket, bool first, const std::string &address, const std::string &port);
    void startSecondReceiver(std::uint16_t port);
    // The port for the settings' port text: looked up in the services database when the text has
    // changed, else the last answer. A lookup reads the whole database, which would cost a line
    // many times what sending it does; refreshSendPort() looks again after a line has gone out
    // when the database's files have changed, for the lines after it. It looks at the files at
    // most once a refreshInterval.
    std::uint16_t sendPort();
    void refreshSendPort();
    // An address of the send list as written, and what it is without a lookup.
    struct ListedAddress
    {
        std::string text;
        SendEntry entry;
    };
    using SendList = std::shared_ptr<const std::vector<ListedAddress>>;
    // A line composed and waiting for the addresses of the names in its list.
    struct WaitingLine
    {
        SendResult line;
        SendList addresses;
        std::uint16_t port = 0;
        AddressLookups::Clock::time_point enteredAt;
    };
    // Where each address of the line goes (into destinations_), when all are at hand; else the
    // names still awaited.
    bool destinationsFor(const WaitingLine &line, std::vector<std::string> *awaited);
    SendResult sendTo(std::string_view text, SendList addresses);
    void deliver(WaitingLine &line);
    int sendDatagram(const PeerAddress &to, std::string_view datagram);
    // Connects the send socket unless it is connected there already.
    int connectSendSocket(const PeerAddress &to);
    void applySendSettings();

    std::unique_ptr<UdpSocket> sendSocket_;
    std::unique_ptr<UdpSocket> receiveSocket_;
    // Opened at the start; lastError() tells a host without IPv6.
    std::unique_ptr<UdpSocket> ipv6SendSocket_;
    // The IPv6 socket beside an IPv4 receive socket on all addresses.
    std::unique_ptr<UdpSocket> secondReceiveSocket_;
    // Between the receivers and the sink while there are two of them.
    std::unique_ptr<SerialSink> serialSink_;
    NetworkSettings settings_;
    // The running receiver's number; zero is the stop signal.
    std::atomic<std::uint32_t> receiverId_ { 0 };
    std::uint32_t startsMade_ = 0;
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
    // The send address setting as a list, split and read once per change of the settings.
    SendList sendList_;
    // Where the line being sent goes; kept from one line to the next.
    std::vector<LineDestination> destinations_;
    TextEncoding encoding_ = TextEncoding::utf8();
    bool encodingKnown_ = true;
    AddressLookups addressLookups_;
    std::deque<WaitingLine> waiting_;
    std::unique_ptr<GroupMembership> membership_;
    std::unique_ptr<GroupMembership> ipv6Membership_;
    // Where the send socket is connected to, after a connect that succeeded.
    std::optional<PeerAddress> connectedTo_;
    LineSink *sink_ = nullptr;
    std::thread receiverThread_;
    std::atomic<bool> receiverEnded_ { true };
    // Started by the first receiver; joined after it.
    std::thread secondReceiverThread_;
    std::atomic<bool> secondReceiverEnded_ { true };
    std::atomic<std::uint16_t> boundPort_ { 0 };
};
