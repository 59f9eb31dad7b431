#include "ChatEngine.h"

#include "IniFile.h"

#include <cstring>
#include <system_error>

std::string SendResult::reason() const
{
    switch (status) {
    case Status::Sent:
        return {};
    case Status::Empty:
        return "Nothing sent: the line is empty";
    case Status::TooLong:
        return "Not sent: the line is " + std::to_string(bytes)
            + " bytes long, and no copy shows more than "
            + std::to_string(ChatEngine::maxChatLineBytes);
    case Status::Failed:
        return "Not sent: Send Error #" + std::to_string(code) + " (" + description + ")";
    }
    return {};
}

namespace {

std::uint32_t nextReceiverThreadId()
{
    static std::atomic<std::uint32_t> counter { 0 };
    std::uint32_t id;
    do {
        id = ++counter;
    } while (id == 0);
    return id;
}

std::string errorText(const char *prefix, int code)
{
    return prefix + std::to_string(code) + " (" + TBlockSocket::GetErrorDesc(code) + ")";
}

} // namespace

ChatEngine::ChatEngine(TimeSource clock)
    : clock_(std::move(clock))
{
}

ChatEngine::~ChatEngine()
{
    stop();
}

void ChatEngine::start(LineSink &sink)
{
    startSequence(sink, nullptr);
}

void ChatEngine::start(LineSink &sink, const std::string &settingsPath)
{
    startSequence(sink, &settingsPath);
}

void ChatEngine::startSequence(LineSink &sink, const std::string *settingsPath)
{
    stop();
    SendSocket = std::make_unique<TUDPBlockSocket>();
    RecvSocket = std::make_unique<TUDPBlockSocket>();
    SendSocket->CreateSocket();
    RecvSocket->CreateSocket();
    SendSocket->EnableBroadcast(true);
    RecvSocket->EnableBroadcast(true);
    if (settingsPath)
        LoadSettings(IniFile, Settings, *settingsPath);
    else
        LoadSettings(IniFile, Settings);

    // The receiver starts last, so it binds with the loaded settings.
    sink_ = &sink;
    // Set before the thread exists, so the receiver never sees the stop signal by mistake.
    ReceiverThreadId.store(nextReceiverThreadId());
    receiverEnded_.store(false);
    try {
        receiverThread_
            = std::thread(&ChatEngine::Receiver, this, Settings.RecvIpAddr, Settings.UdpPort);
    } catch (const std::system_error &error) {
        ReceiverThreadId.store(0);
        receiverEnded_.store(true);
        sink.receiverFailed(
            std::string("The receiver could not be started (") + error.what() + ")");
    }
}

SendResult ChatEngine::send(std::string_view text)
{
    SendResult result;
    if (text.empty()) {
        result.status = SendResult::Status::Empty;
        return result;
    }
    const auto fail = [&result](int code) {
        result.status = SendResult::Status::Failed;
        result.code = code;
        result.description = TBlockSocket::GetErrorDesc(code);
        return result;
    };
    if (!SendSocket)
        return fail(Winsock::WSANOTINITIALISED);

    // Connected anew for every line, so a changed address or port applies at once.
    SendSocket->Connect(Settings.SendIpAddr, Settings.UdpPort);
    const int connectError = SendSocket->LastError;
    result.chatLine = composeChatLine(SendSocket->LocalName(), text);
    result.bytes = result.chatLine.size();
    if (result.bytes > maxChatLineBytes) {
        result.status = SendResult::Status::TooLong;
        return result;
    }
    if (connectError != 0)
        return fail(connectError);

    // An ICMP error left by an earlier line to a port nobody listens on belongs to that line.
    SendSocket->DiscardPendingError();
    SendSocket->SendString(result.chatLine);
    if (SendSocket->LastError != 0)
        return fail(SendSocket->LastError);
    result.status = SendResult::Status::Sent;
    return result;
}

void ChatEngine::stop()
{
    ReceiverThreadId.store(0);
    if (receiverThread_.joinable()) {
        if (!receiverEnded_.load() && RecvSocket)
            RecvSocket->WakeReceiver();
        receiverThread_.join();
    }
    SendSocket.reset();
    RecvSocket.reset();
    IniFile.reset();
    sink_ = nullptr;
}

bool ChatEngine::receiverRunning() const
{
    return receiverThread_.joinable() && !receiverEnded_.load();
}

void ChatEngine::Receiver(std::string recvIpAddr, std::string udpPort)
{
    struct EndMark
    {
        std::atomic<bool> &ended;
        ~EndMark() { ended.store(true); }
    } endMark { receiverEnded_ };

    LineSink &sink = *sink_;
    TUDPBlockSocket &socket = *RecvSocket;
    try {
        socket.Bind(recvIpAddr, udpPort);
        // A stop that came while binding ends the receiver as quietly as one during a receive.
        if (ReceiverThreadId.load() == 0)
            return;
        if (socket.LastError != 0) {
            sink.receiverFailed(errorText("Bind Error #", socket.LastError));
            return;
        }
        sink.receiverBound(formatSocketAddress(socket.GetLocalSin()));

        ReceiveBuffer buffer;
        for (;;) {
            buffer.clear();
            socket.RecvBuffer(buffer.bytes, ReceiveBuffer::offered);
            // The stop check comes before the error check, so the wake-up at shutdown is never
            // reported.
            if (ReceiverThreadId.load() == 0)
                return;
            const int error = socket.LastError;
            if (error == Winsock::WSAEMSGSIZE || error == Winsock::WSAENOTCONN) {
                sink.datagramDropped({ error, TBlockSocket::GetErrorDesc(error),
                    socket.LastDatagramSize(), formatSocketAddress(socket.GetRemoteSin()) });
                continue;
            }
            if (error != 0) {
                sink.receiverFailed(errorText("Receive Error #", error));
                return;
            }
            sink.lineReceived(logLineFrom(buffer, ShowTime.load(), clock_));
        }
    } catch (...) {
        // Nothing may leave a thread body; an exhausted memory or a throwing sink ends the
        // receiver like an error would, and the program runs on.
    }
}
