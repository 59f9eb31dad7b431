#include "LineSender.h"

#include "AddressResolution.h"
#include "LineSend.h"
#include "SendAddresses.h"
#include "TextEncoding.h"
#include "WinsockError.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace {

constexpr std::chrono::seconds hostNamePatience { 2 };

// The resolver's name for this computer, or the system's own when the resolver has not answered
// in time: a silent name server must not hold up a build script for its whole time-out.
std::string hostName()
{
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> name = answer->get_future();
    try {
        std::thread([answer] {
            try {
                answer->set_value(localHostName());
            } catch (...) {
                answer->set_exception(std::current_exception());
            }
        }).detach();
        if (name.wait_for(hostNamePatience) == std::future_status::ready)
            return name.get();
    } catch (...) {
        // No thread, or a failed lookup: the system's name serves.
    }
    return systemHostName();
}

} // namespace

LineSender::LineSender(NetworkSettings settings)
    : settings_(std::move(settings))
{
    socket_.open();
    if (socket_.lastError() == 0)
        socket_.setBroadcast(true);
    openError_ = socket_.lastError();
    const int hops = multicastTtlFrom(settings_.multicastTtl);
    if (openError_ == 0) {
        socket_.setMulticastTtl(hops);
        socket_.setMulticastLoop(true);
    }
    ipv6Socket_.open(AF_INET6);
    if (ipv6Socket_.lastError() == 0) {
        ipv6Socket_.setMulticastTtl(hops);
        ipv6Socket_.setMulticastLoop(true);
    }
}

SendResult LineSender::send(std::string_view text)
{
    const TextEncoding encoding
        = TextEncoding::named(settings_.textEncoding).value_or(TextEncoding::utf8());
    SendResult line
        = composeChatLine(true, text, text.empty() ? std::string() : hostName(), encoding);
    if (line.status != SendResult::Status::Sent)
        return line;
    // One line and then the end: each name is asked of the resolver here, in the list's order.
    const std::vector<std::string> addresses = splitSendAddresses(settings_.sendAddress);
    const std::uint16_t port = resolvePort(settings_.port);
    std::vector<LineDestination> destinations;
    destinations.reserve(addresses.size());
    for (const std::string &address : addresses) {
        addDestinations(destinations, address, readSendEntry(address), port,
            [](const std::string &name) { return std::optional(lookUpHostAddress(name)); });
    }
    deliverChatLine(line, destinations, [this](const PeerAddress &to, std::string_view datagram) {
        if (to.isV6())
            return sendUnconnected(ipv6Socket_, to, datagram);
        socket_.connectTo(to);
        if (openError_ != 0)
            return openError_;
        return socket_.lastError() != 0 ? socket_.lastError() : sendConnected(socket_, datagram);
    });
    return line;
}
