#include "ChatEngine.h"

#include "AddressResolution.h"
#include "ChatLine.h"
#include "DatagramDelivery.h"
#include "LineSend.h"
#include "SendAddresses.h"
#include "WinsockError.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Where the services database lies and how it is read, as a text that changes when any of the
// files does.
std::string servicesDatabaseStamp()
{
    std::string stamp;
    for (const char *path : { "/etc/services", "/etc/nsswitch.conf" }) {
        struct stat info
        {
        };
        if (::stat(path, &info) == 0) {
            stamp += std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':'
                + std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.'
                + std::to_string(info.st_mtim.tv_nsec) + ':' + std::to_string(info.st_ctim.tv_sec)
                + '.' + std::to_string(info.st_ctim.tv_nsec);
        }
        stamp += ';';
    }
    return stamp;
}

std::uint32_t secondOfDay(const std::tm &time)
{
    return static_cast<std::uint32_t>(std::clamp(time.tm_hour, 0, 23) * 3600
        + std::clamp(time.tm_min, 0, 59) * 60 + std::clamp(time.tm_sec, 0, 60));
}

std::string errorText(const char *prefix, int code)
{
    return prefix + std::to_string(code) + " (" + winsockErrorText(code) + ")";
}

} // namespace

ChatEngine::ChatEngine(TimeSource clock, std::function<std::string()> hostNameLookup,
    AddressLookups::Lookup addressLookup)
    : clock_(std::move(clock))
    , hostNames_(std::move(hostNameLookup), systemHostName(), refreshInterval)
    , addressLookups_(std::move(addressLookup), refreshInterval)
{
    applySendSettings();
}

ChatEngine::~ChatEngine()
{
    addressLookups_.setAnsweredHandler({});
    stop();
}

void ChatEngine::start(const NetworkSettings &settings, LineSink &sink)
{
    stop();
    settings_ = settings;
    sendSocket_ = std::make_unique<UdpSocket>();
    connectedTo_.reset();
    receiveSocket_ = std::make_unique<UdpSocket>();
    sendSocket_->open();
    receiveSocket_->open();
    sendSocket_->setBroadcast(true);
    receiveSocket_->setBroadcast(true);
    // Each datagram's destination tells a line sent to this computer alone.
    receiveSocket_->setPacketInfo(true);
    receiveSocket_->setReceiveBufferSize(receiveBufferBytes);
    membership_ = std::make_unique<GroupMembership>(receiveSocket_->descriptor());
    applySendSettings();

    hostNames_.refresh();

    sink_ = &sink;
    // Set before the thread exists, so the receiver never sees the stop signal by mistake.
    // Each start's receiver has a number of its own; zero stays the stop signal.
    if (++startsMade_ == 0)
        ++startsMade_;
    receiverId_.store(startsMade_);
    receiverEnded_.store(false);
    try {
        receiverThread_ = std::thread(
            &ChatEngine::receiveUntilStopped, this, settings_.receiveAddress, settings_.port);
    } catch (const std::system_error &error) {
        receiverId_.store(0);
        receiverEnded_.store(true);
        sink.receiverFailed(
            0, std::string("The receiver could not be started (") + error.what() + ")");
    }
}

void ChatEngine::setSettings(const NetworkSettings &settings)
{
    settings_ = settings;
    applySendSettings();
}

void ChatEngine::applySendSettings()
{
    const auto encoding = TextEncoding::named(settings_.textEncoding);
    encodingKnown_ = encoding.has_value();
    encoding_ = encoding.value_or(TextEncoding::utf8());
    auto list = std::make_shared<std::vector<ListedAddress>>();
    for (std::string &text : splitSendAddresses(settings_.sendAddress)) {
        std::optional<std::uint32_t> numeric = numericAddress(text);
        list->push_back({ std::move(text), numeric });
    }
    sendList_ = std::move(list);
    if (sendSocket_) {
        sendSocket_->setMulticastTtl(multicastTtlFrom(settings_.multicastTtl));
        sendSocket_->setMulticastLoop(true);
    }
    if (membership_)
        membership_->setGroups(multicastGroups(settings_.sendAddress));
}

std::set<std::pair<std::uint32_t, int>> ChatEngine::groupMemberships() const
{
    return membership_ ? membership_->memberships() : std::set<std::pair<std::uint32_t, int>> {};
}

void ChatEngine::setWaitingLinesHandler(std::function<void()> handler)
{
    addressLookups_.setAnsweredHandler(std::move(handler));
}

SendResult ChatEngine::send(std::string_view text)
{
    // The address list as the settings are now, so a change applies at once.
    return sendTo(text, sendList_);
}

int ChatEngine::refusalFor(const PeerAddress &onlyTo)
{
    return onlyTo.isV4() ? 0 : Winsock::WSAEAFNOSUPPORT;
}

SendResult ChatEngine::send(std::string_view text, const PeerAddress &onlyTo)
{
    if (const int refusal = refusalFor(onlyTo); refusal != 0) {
        // Never taken for a name: a line for one copy must not go to everyone.
        SendResult refused
            = composeChatLine(sendSocket_ != nullptr, text, hostNames_.name(), encoding_);
        if (refused.status != SendResult::Status::Sent)
            return refused;
        refused.status = SendResult::Status::Failed;
        refused.code = refusal;
        refused.description = winsockErrorText(refused.code);
        return refused;
    }
    const ListedAddress address { onlyTo.hostText(), onlyTo.v4Address() };
    return sendTo(text, std::make_shared<const std::vector<ListedAddress>>(1, address));
}

SendResult ChatEngine::sendTo(std::string_view text, SendList addresses)
{
    WaitingLine line { composeChatLine(sendSocket_ != nullptr, text, hostNames_.name(), encoding_),
        {}, 0, AddressLookups::Clock::now() };
    if (line.line.status != SendResult::Status::Sent)
        return line.line;
    line.addresses = std::move(addresses);
    // The port as the settings are now: the copies listen there, whatever port a line came from.
    line.port = sendPort();
    // A name that changed (a new lease, a renamed computer), or a port that the services
    // database now gives another number, shows from a later line on.
    hostNames_.refresh();
    refreshSendPort();

    std::vector<std::string> awaited;
    // Asked even behind waiting lines, so the lookups of this line's names begin now.
    const bool ready = destinationsFor(line, &awaited);
    if (waiting_.empty() && ready) {
        deliver(line);
        return line.line;
    }
    // Behind a waiting line, this one waits for what that one does.
    line.line.waitingFor = !awaited.empty() ? awaited : waiting_.front().line.waitingFor;
    if (waiting_.size() >= maxWaitingLines) {
        line.line.status = SendResult::Status::Busy;
        return line.line;
    }
    line.line.status = SendResult::Status::Waiting;
    waiting_.push_back(line);
    return line.line;
}

std::vector<SendResult> ChatEngine::sendWaiting()
{
    std::vector<SendResult> results;
    while (!waiting_.empty() && sendSocket_) {
        WaitingLine &line = waiting_.front();
        std::vector<std::string> awaited;
        if (!destinationsFor(line, &awaited)) {
            line.line.waitingFor = awaited;
            break;
        }
        deliver(line);
        line.line.waitingFor.clear();
        results.push_back(std::move(line.line));
        waiting_.pop_front();
    }
    return results;
}

bool ChatEngine::destinationsFor(const WaitingLine &line, std::vector<std::string> *awaited)
{
    destinations_.clear();
    bool complete = true;
    for (const ListedAddress &address : *line.addresses) {
        LineDestination destination { address.text, {} };
        destination.to.sin_family = AF_INET;
        destination.to.sin_port = htons(line.port);
        if (address.numeric) {
            destination.to.sin_addr.s_addr = *address.numeric;
        } else if (const auto found = addressLookups_.answer(address.text, line.enteredAt)) {
            // A name the resolver does not know goes to the limited broadcast address.
            destination.to.sin_addr.s_addr = found->destination();
        } else {
            complete = false;
            if (awaited)
                awaited->push_back(address.text);
            continue;
        }
        destinations_.push_back(destination);
    }
    return complete;
}

void ChatEngine::deliver(WaitingLine &line)
{
    deliverChatLine(*sendSocket_, line.line, destinations_,
        [this](const sockaddr_in &to) { return connectSendSocket(to); });
    if (!line.line.failures.empty())
        connectedTo_.reset(); // the next line connects anew
}

int ChatEngine::connectSendSocket(const sockaddr_in &to)
{
    // The socket is connected again whenever the address differs from the last line's.
    if (connectedTo_ && connectedTo_->sin_port == to.sin_port
        && connectedTo_->sin_addr.s_addr == to.sin_addr.s_addr)
        return 0;
    connectedTo_.reset();
    sendSocket_->connectTo(to);
    const int error = sendSocket_->lastError();
    if (error == 0)
        connectedTo_ = to;
    return error;
}

std::size_t ChatEngine::chatLineBytes(std::string_view text) const
{
    return writtenChatLine(hostNames_.name(), text, encoding_).size();
}

std::uint16_t ChatEngine::sendPort()
{
    if (!portLookup_.done || portLookup_.text != settings_.port) {
        portLookup_.databaseStamp = servicesDatabaseStamp();
        portLookup_.port = resolvePort(settings_.port);
        portLookup_.text = settings_.port;
        portLookup_.checkedAt = std::chrono::steady_clock::now();
        portLookup_.done = true;
    }
    return portLookup_.port;
}

void ChatEngine::refreshSendPort()
{
    if (!portLookup_.done)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - portLookup_.checkedAt < refreshInterval)
        return;
    portLookup_.checkedAt = now;
    if (servicesDatabaseStamp() != portLookup_.databaseStamp)
        portLookup_.done = false;
}

std::vector<SendResult> ChatEngine::stop()
{
    std::vector<SendResult> unsent;
    for (WaitingLine &line : waiting_) {
        line.line.status = SendResult::Status::Failed;
        line.line.code = Winsock::WSANOTINITIALISED;
        line.line.description = winsockErrorText(line.line.code);
        unsent.push_back(std::move(line.line));
    }
    waiting_.clear();
    receiverId_.store(0);
    if (receiverThread_.joinable()) {
        if (!receiverEnded_.load() && receiveSocket_)
            receiveSocket_->wakeReceiver();
        receiverThread_.join();
    }
    sendSocket_.reset();
    // The groups are left before the socket goes.
    membership_.reset();
    receiveSocket_.reset();
    boundPort_.store(0);
    sink_ = nullptr;
    return unsent;
}

bool ChatEngine::receiverRunning() const
{
    return receiverThread_.joinable() && !receiverEnded_.load();
}

void ChatEngine::receiveUntilStopped(const std::string &address, const std::string &port)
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
            sink.receiverFailed(socket.lastError(), errorText("Bind Error #", socket.lastError()));
            return;
        }
        boundPort_.store(ntohs(socket.localAddress().sin_port));
        sink.receiverBound(formatSocketAddress(socket.localAddress()));

        // Each datagram has a zeroed buffer of its own; after a batch, only the buffers it used
        // need zeroing again.
        static_assert(sizeof(ReceiveBuffer) == ReceiveBuffer::size);
        std::vector<ReceiveBuffer> buffers(receiveBatch);
        std::vector<UdpSocket::Datagram> datagrams(receiveBatch);
        std::size_t used = 0;
        for (;;) {
            for (std::size_t i = 0; i < used; ++i)
                buffers[i].clear();
            const int taken = socket.receiveMany(reinterpret_cast<char *>(buffers.data()),
                sizeof(ReceiveBuffer), ReceiveBuffer::offered, datagrams.data(), receiveBatch);
            used = taken > 0 ? static_cast<std::size_t>(taken) : 0;
            // The stop check comes before the error check, so the wake-up at shutdown is never
            // reported.
            if (receiverId_.load() == 0)
                return;
            if (taken < 0) {
                sink.receiverFailed(
                    socket.lastError(), errorText("Receive Error #", socket.lastError()));
                return;
            }
            // The datagrams of one batch were waiting together: they share the time of arrival.
            const std::uint32_t arrival = used > 0 ? secondOfDay(clock_.now()) : 0;
            LineBatch batch;
            batch.lines.reserve(used);
            batch.origins.reserve(used);
            for (std::size_t i = 0; i < used; ++i) {
                const UdpSocket::Datagram &datagram = datagrams[i];
                if (datagram.error != 0) {
                    // The lines before it are reported first, so the reports keep the order.
                    if (!batch.lines.empty())
                        sink.batchReceived(std::exchange(batch, {}));
                    sink.datagramDropped({ datagram.error, winsockErrorText(datagram.error),
                        datagram.size, formatSocketAddress(datagram.sender) });
                    continue;
                }
                batch.lines.push_back(logLineFrom(buffers[i], showTime_.load(), clock_));
                const std::size_t textLength = ::strnlen(buffers[i].bytes, ReceiveBuffer::size);
                batch.origins.push_back({ PeerAddress::from(datagram.sender), arrival,
                    static_cast<std::uint16_t>(batch.lines.back().size() - textLength),
                    deliveryOf(datagram.destination, datagram.receivingAddress) });
            }
            if (!batch.lines.empty())
                sink.batchReceived(std::move(batch));
        }
    } catch (...) {
        // Nothing may leave a thread body; an exhausted memory or a throwing sink ends the
        // receiver like an error would, and the program runs on.
    }
}
