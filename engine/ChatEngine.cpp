#include "ChatEngine.h"

#include "AddressResolution.h"
#include "ChatLine.h"
#include "WinsockError.h"

#include <system_error>
#include <utility>

namespace {

std::uint32_t nextReceiverId()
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
    return prefix + std::to_string(code) + " (" + winsockErrorText(code) + ")";
}

} // namespace

ChatEngine::ChatEngine(TimeSource clock, std::function<std::string()> hostNameLookup)
    : clock_(std::move(clock))
    , hostNames_(std::move(hostNameLookup), systemHostName())
{
}

ChatEngine::~ChatEngine()
{
    stop();
}

void ChatEngine::start(const NetworkSettings &settings, LineSink &sink)
{
    stop();
    settings_ = settings;
    sendSocket_ = std::make_unique<UdpSocket>();
    receiveSocket_ = std::make_unique<UdpSocket>();
    sendSocket_->open();
    receiveSocket_->open();
    sendSocket_->setBroadcast(true);
    receiveSocket_->setBroadcast(true);

    hostNames_.refresh();

    sink_ = &sink;
    // Set before the thread exists, so the receiver never sees the stop signal by mistake.
    receiverId_.store(nextReceiverId());
    receiverEnded_.store(false);
    try {
        receiverThread_ = std::thread(
            &ChatEngine::receiveUntilStopped, this, settings_.receiveAddress, settings_.port);
    } catch (const std::system_error &error) {
        receiverId_.store(0);
        receiverEnded_.store(true);
        sink.receiverFailed(
            std::string("The receiver could not be started (") + error.what() + ")");
    }
}

void ChatEngine::setSettings(const NetworkSettings &settings)
{
    settings_ = settings;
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
        result.description = winsockErrorText(code);
        return result;
    };
    if (!sendSocket_)
        return fail(Winsock::WSANOTINITIALISED);

    // Connected anew for every line, so a changed address or port applies at once.
    sendSocket_->connectTo(settings_.sendAddress, settings_.port);
    const int connectError = sendSocket_->lastError();
    result.chatLine = composeChatLine(hostNames_.name(), withoutLineBreaks(text));
    result.bytes = result.chatLine.size();
    // A name that changed (a new lease, a renamed computer) shows from a later line on.
    struct RefreshAfterwards
    {
        HostNameCache &names;
        ~RefreshAfterwards() { names.refresh(); }
    } refreshAfterwards { hostNames_ };
    if (result.bytes > maxChatLineBytes) {
        result.status = SendResult::Status::TooLong;
        return result;
    }
    if (connectError != 0)
        return fail(connectError);

    // An ICMP error left by an earlier line to a port nobody listens on belongs to that line.
    sendSocket_->discardPendingError();
    sendSocket_->send(result.chatLine);
    if (sendSocket_->lastError() != 0)
        return fail(sendSocket_->lastError());
    result.status = SendResult::Status::Sent;
    return result;
}

void ChatEngine::stop()
{
    receiverId_.store(0);
    if (receiverThread_.joinable()) {
        if (!receiverEnded_.load() && receiveSocket_)
            receiveSocket_->wakeReceiver();
        receiverThread_.join();
    }
    sendSocket_.reset();
    receiveSocket_.reset();
    boundPort_.store(0);
    sink_ = nullptr;
}

bool ChatEngine::receiverRunning() const
{
    return receiverThread_.joinable() && !receiverEnded_.load();
}

void ChatEngine::receiveUntilStopped(std::string address, std::string port)
{
    struct EndMark
    {
        std::atomic<bool> &ended;
        ~EndMark() { ended.store(true); }
    } endMark { receiverEnded_ };

    LineSink &sink = *sink_;
    UdpSocket &socket = *receiveSocket_;
    try {
        socket.bindTo(address, port);
        // A stop that came while binding ends the receiver as quietly as one during a receive.
        if (receiverId_.load() == 0)
            return;
        if (socket.lastError() != 0) {
            sink.receiverFailed(errorText("Bind Error #", socket.lastError()));
            return;
        }
        boundPort_.store(ntohs(socket.localAddress().sin_port));
        sink.receiverBound(formatSocketAddress(socket.localAddress()));

        ReceiveBuffer buffer;
        for (;;) {
            buffer.clear();
            socket.receive(buffer.bytes, ReceiveBuffer::offered);
            // The stop check comes before the error check, so the wake-up at shutdown is never
            // reported.
            if (receiverId_.load() == 0)
                return;
            const int error = socket.lastError();
            if (error == Winsock::WSAEMSGSIZE || error == Winsock::WSAENOTCONN) {
                sink.datagramDropped({ error, winsockErrorText(error), socket.lastDatagramSize(),
                    formatSocketAddress(socket.remoteAddress()) });
                continue;
            }
            if (error != 0) {
                sink.receiverFailed(errorText("Receive Error #", error));
                return;
            }
            sink.lineReceived(logLineFrom(buffer, showTime_.load(), clock_));
        }
    } catch (...) {
        // Nothing may leave a thread body; an exhausted memory or a throwing sink ends the
        // receiver like an error would, and the program runs on.
    }
}
