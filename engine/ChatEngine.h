#pragma once

#include "BlockSocket.h"
#include "ChatLine.h"
#include "NetworkSettings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

class TIniFile;

// What the receiver reports. Called on the receiver thread; an implementation must not block for
// long, must not throw, and must hand the data to its own thread itself. It must outlive the
// engine's stop.
class LineSink
{
public:
    virtual ~LineSink() = default;

    // One log line, in arrival order.
    virtual void lineReceived(std::string line) = 0;

    // A datagram that gives no log line (empty, or longer than 255 bytes). The receiver goes on.
    struct DroppedDatagram
    {
        int code = 0; // 10057 for an empty datagram, 10040 for an oversized one
        std::string description; // GetErrorDesc(code)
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

// Why a line did or did not go out.
struct SendResult
{
    enum class Status {
        Sent, // one datagram left
        Empty, // empty input line: nothing sent, the Enter goes on to the input line
        TooLong, // chat line over 255 bytes: no copy could show it
        Failed, // connect or send failed (code, description)
    };
    Status status = Status::Empty;
    int code = 0; // Winsock code for Failed
    std::string description; // GetErrorDesc(code) for Failed
    std::size_t bytes = 0; // the chat line's length in bytes
    std::string chatLine; // the payload that was (or would have been) sent

    bool sent() const { return status == Status::Sent; }
    // One line for a status bar, empty when sent.
    std::string reason() const;
};

// The chat engine: the two datagram sockets, the settings, and the receiver thread.
// One instance serves the program; tests may make several.
class ChatEngine
{
public:
    static constexpr std::size_t maxChatLineBytes = 255;

    explicit ChatEngine(TimeSource clock = TimeSource::system());
    ~ChatEngine(); // stops when still running

    ChatEngine(const ChatEngine &) = delete;
    ChatEngine &operator=(const ChatEngine &) = delete;

    // Start sequence: both sockets with broadcast allowed, LoadSettings from the current
    // directory (or from settingsPath when given), then the receiver thread, last. A running
    // engine is stopped first.
    void start(LineSink &sink);
    void start(LineSink &sink, const std::string &settingsPath);

    // Send operation for the input line's text: connect to SendIpAddr/UdpPort as they are now,
    // local host name asked anew, compose, send as one datagram. Failed with 10093 (Winsock not
    // initialized) before the start.
    SendResult send(std::string_view text);

    // Stop sequence: stop signal, wake the pending receive, join the receiver, then release
    // SendSocket, RecvSocket and IniFile in this order. Safe to call twice.
    void stop();

    // Read anew for every log line; may be switched at any time from any thread.
    void setShowTime(bool on) { ShowTime.store(on); }
    bool showTime() const { return ShowTime.load(); }

    NetworkSettings &settings() { return Settings; }
    TIniFile *iniFile() { return IniFile.get(); }
    bool receiverRunning() const;

    // The engine's state, under the names the rest of the program knows it by.
    NetworkSettings Settings;
    std::unique_ptr<TUDPBlockSocket> SendSocket;
    std::unique_ptr<TUDPBlockSocket> RecvSocket;
    std::unique_ptr<TIniFile> IniFile;
    std::atomic<std::uint32_t> ReceiverThreadId { 0 };
    std::atomic<bool> ShowTime { false };

private:
    void startSequence(LineSink &sink, const std::string *settingsPath);
    void Receiver(std::string recvIpAddr, std::string udpPort);

    TimeSource clock_;
    LineSink *sink_ = nullptr;
    std::thread receiverThread_;
    std::atomic<bool> receiverEnded_ { true };
};
