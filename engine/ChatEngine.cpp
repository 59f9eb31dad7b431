#include "ChatEngine.h"

#include "AddressResolution.h"
#include "ChatLine.h"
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

// Which sockets receive, for the receive address setting.
struct ReceivePlan
{
    int firstFamily = AF_INET;
    std::string firstAddress; // what the first socket binds
    bool secondIpv6 = false; // an IPv6 socket beside it, on all IPv6 addresses
};

ReceivePlan receivePlanFor(const std::string &receiveAddress)
{
    ReceivePlan plan { AF_INET, receiveAddress, false };
    const SendEntry entry = readSendEntry(receiveAddress);
    if (entry.kind == SendEntry::Kind::V6) {
        const bool any = entry.v6.bytes == PeerAddress::Bytes {};
        plan.firstFamily = any ? AF_INET : AF_INET6;
        plan.firstAddress = any ? "0.0.0.0" : receiveAddress;
        plan.secondIpv6 = any;
    } else if (entry.kind == SendEntry::Kind::V4) {
        // An IPv4-mapped address is bound as the IPv4 address it holds.
        plan.firstAddress = receiveAddress.find(':') == std::string::npos
            ? receiveAddress
            : PeerAddress::v4(entry.v4, 0).hostText();
        plan.secondIpv6 = entry.v4 == 0;
    }
    return plan;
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
    const ReceivePlan plan = receivePlanFor(settings_.receiveAddress);
    receiveSocket_->open(plan.firstFamily);
    sendSocket_->setBroadcast(true);
    if (plan.firstFamily == AF_INET) {
        receiveSocket_->setBroadcast(true);
        receiveSocket_->setReceiveBufferSize(receiveBufferBytes);
    } else if (receiveSocket_->descriptor() >= 0) {
        // Without IPv6 the bind reports the open's failure (10047), not a closed descriptor.
        receiveSocket_->setV6Only(true);
        receiveSocket_->setReceiveBufferSize(receiveBufferBytes);
    }
    if (plan.firstFamily == AF_INET6) {
        ipv6Membership_ = std::make_unique<GroupMembership>(receiveSocket_->descriptor(), AF_INET6);
    } else {
        membership_ = std::make_unique<GroupMembership>(receiveSocket_->descriptor());
    }
    if (plan.secondIpv6) {
        secondReceiveSocket_ = std::make_unique<UdpSocket>();
        secondReceiveSocket_->open(AF_INET6);
        if (secondReceiveSocket_->lastError() == 0)
            secondReceiveSocket_->setV6Only(true);
        if (secondReceiveSocket_->lastError() == 0) {
            secondReceiveSocket_->setReceiveBufferSize(receiveBufferBytes);
            ipv6Membership_
                = std::make_unique<GroupMembership>(secondReceiveSocket_->descriptor(), AF_INET6);
        } else {
            secondReceiveSocket_.reset();
        }
    }
    ipv6SendSocket_ = std::make_unique<UdpSocket>();
    ipv6SendSocket_->open(AF_INET6);
    applySendSettings();

    hostNames_.refresh();

    sink_ = &sink;
    if (secondReceiveSocket_) {
        serialSink_ = std::make_unique<SerialSink>(sink);
        sink_ = serialSink_.get();
    }
    // Set before the thread exists, so the receiver never sees the stop signal by mistake.
    // Each start's receiver has a number of its own; zero stays the stop signal.
    if (++startsMade_ == 0)
        ++startsMade_;
    receiverId_.store(startsMade_);
    receiverEnded_.store(false);
    try {
        receiverThread_ = std::thread(&ChatEngine::receiveUntilStopped, this, receiveSocket_.get(),
            true, plan.firstAddress, settings_.port);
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
        const SendEntry entry = readSendEntry(text);
        list->push_back({ std::move(text), entry });
    }
    sendList_ = std::move(list);
    for (UdpSocket *socket : { sendSocket_.get(), ipv6SendSocket_.get() }) {
        if (socket && (socket == sendSocket_.get() || socket->descriptor() >= 0)) {
            socket->setMulticastTtl(multicastTtlFrom(settings_.multicastTtl));
            socket->setMulticastLoop(true);
        }
    }
    if (membership_)
        membership_->setGroups(multicastGroups(settings_.sendAddress));
    if (ipv6Membership_)
        ipv6Membership_->setIpv6Groups(ipv6MulticastGroups(settings_.sendAddress));
}

std::set<std::pair<std::uint32_t, int>> ChatEngine::groupMemberships() const
{
    return membership_ ? membership_->memberships() : std::set<std::pair<std::uint32_t, int>> {};
}

std::set<std::pair<PeerAddress::Bytes, int>> ChatEngine::ipv6GroupMemberships() const
{
    return ipv6Membership_ ? ipv6Membership_->ipv6Memberships()
                           : std::set<std::pair<PeerAddress::Bytes, int>> {};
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

SendResult ChatEngine::send(std::string_view text, const PeerAddress &onlyTo)
{
    SendEntry entry;
    entry.kind = onlyTo.isV4() ? SendEntry::Kind::V4 : SendEntry::Kind::V6;
    entry.v4 = onlyTo.v4Address();
    entry.v6 = onlyTo;
    entry.v6.port = 0;
    if (onlyTo.family == PeerAddress::Family::None) {
        // Never taken for a name: a line for one copy must not go to everyone.
        SendResult refused
            = composeChatLine(sendSocket_ != nullptr, text, hostNames_.name(), encoding_);
        if (refused.status != SendResult::Status::Sent)
            return refused;
        refused.status = SendResult::Status::Failed;
        refused.code = Winsock::WSAEAFNOSUPPORT;
        refused.description = winsockErrorText(refused.code);
        return refused;
    }
    const ListedAddress address { onlyTo.hostText(), entry };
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
    const auto answer = [this, &line](const std::string &name) {
        return addressLookups_.answer(name, line.enteredAt);
    };
    for (const ListedAddress &address : *line.addresses) {
        if (!addDestinations(destinations_, address.text, address.entry, line.port, answer)) {
            complete = false;
            if (awaited)
                awaited->push_back(address.text);
        }
    }
    return complete;
}

void ChatEngine::deliver(WaitingLine &line)
{
    deliverChatLine(
        line.line, destinations_, [this](const PeerAddress &to, std::string_view datagram) {
            return sendDatagram(to, datagram);
        });
    if (!line.line.failures.empty())
        connectedTo_.reset(); // the next line connects anew
}

int ChatEngine::sendDatagram(const PeerAddress &to, std::string_view datagram)
{
    if (to.isV6())
        return sendUnconnected(*ipv6SendSocket_, to, datagram);
    const int error = connectSendSocket(to);
    return error != 0 ? error : sendConnected(*sendSocket_, datagram);
}

int ChatEngine::connectSendSocket(const PeerAddress &to)
{
    // The socket is connected again whenever the address differs from the last line's.
    if (connectedTo_ && *connectedTo_ == to)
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
    // Only the first receiver starts the second, so the second is known once the first is
    // joined.
    if (secondReceiverThread_.joinable()) {
        secondReceiveSocket_->wakeReceiver();
        secondReceiverThread_.join();
    }
    sendSocket_.reset();
    ipv6SendSocket_.reset();
    // The groups are left before the socket goes.
    membership_.reset();
    ipv6Membership_.reset();
    receiveSocket_.reset();
    secondReceiveSocket_.reset();
    boundPort_.store(0);
    sink_ = nullptr;
    serialSink_.reset();
    return unsent;
}

void ChatEngine::startSecondReceiver(std::uint16_t port)
{
    if (!secondReceiveSocket_)
        return;
    // A host whose IPv6 cannot take the port keeps IPv4 alone, as it would without IPv6.
    secondReceiveSocket_->bindTo("::", std::to_string(port));
    if (secondReceiveSocket_->lastError() != 0)
        return;
    secondReceiverEnded_.store(false);
    try {
        secondReceiverThread_ = std::thread(
            &ChatEngine::receiveUntilStopped, this, secondReceiveSocket_.get(), false, "", "");
    } catch (const std::system_error &) {
        secondReceiverEnded_.store(true);
    }
}

bool ChatEngine::receiverRunning() const
{
    return receiverThread_.joinable() && !receiverEnded_.load();
}

void ChatEngine::receiveUntilStopped(
    UdpSocket *receiveSocket, bool first, const std::string &address, const std::string &port)
{
    struct EndMark
    {
        std::atomic<bool> &ended;
        ~EndMark() { ended.store(true); }
    } endMark { first ? receiverEnded_ : secondReceiverEnded_ };

    LineSink &sink = *sink_;
    UdpSocket &socket = *receiveSocket;
    try {
        if (first)
            socket.bindTo(address, port);
        // A stop that came while binding ends the receiver as quietly as one during a receive.
        if (receiverId_.load() == 0)
            return;
        if (socket.lastError() != 0) {
            sink.receiverFailed(socket.lastError(), errorText("Bind Error #", socket.lastError()));
            return;
        }
        if (first) {
            const PeerAddress bound = PeerAddress::from(socket.localAddress());
            boundPort_.store(bound.port);
            startSecondReceiver(bound.port);
            sink.receiverBound(bound.text());
        }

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
                    static_cast<std::uint16_t>(batch.lines.back().size() - textLength) });
            }
            if (!batch.lines.empty())
                sink.batchReceived(std::move(batch));
        }
    } catch (...) {
        // Nothing may leave a thread body; an exhausted memory or a throwing sink ends the
        // receiver like an error would, and the program runs on.
    }
}
