#include "LineSender.h"

#include "AddressResolution.h"
#include "ChatEngine.h"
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
    if (openError_ == 0) {
        socket_.setMulticastTtl(multicastTtlFrom(settings_.multicastTtl));
        socket_.setMulticastLoop(true);
    }
}

SendResult LineSender::send(std::string_view text)
{
    SendResult line = compose(text);
    if (line.status == SendResult::Status::Sent)
        deliver(line, splitSendAddresses(settings_.sendAddress));
    return line;
}

SendResult LineSender::send(std::string_view text, const PeerAddress &onlyTo)
{
    SendResult line = compose(text);
    if (line.status != SendResult::Status::Sent)
        return line;
    if (const int refusal = ChatEngine::refusalFor(onlyTo); refusal != 0) {
        line.status = SendResult::Status::Failed;
        line.code = refusal;
        line.description = winsockErrorText(refusal);
        return line;
    }
    deliver(line, { onlyTo.hostText() });
    return line;
}

SendResult LineSender::compose(std::string_view text) const
{
    const TextEncoding encoding
        = TextEncoding::named(settings_.textEncoding).value_or(TextEncoding::utf8());
    return composeChatLine(true, text, text.empty() ? std::string() : hostName(), encoding);
}

void LineSender::deliver(SendResult &line, const std::vector<std::string> &addresses)
{
    // One line and then the end: each name is asked of the resolver here, in the list's order.
    std::vector<LineDestination> destinations;
    destinations.reserve(addresses.size());
    for (const std::string &address : addresses)
        destinations.push_back({ address, resolveSocketAddress(address, settings_.port) });
    deliverChatLine(socket_, line, destinations, [this](const sockaddr_in &to) {
        socket_.connectTo(to);
        return openError_ != 0 ? openError_ : socket_.lastError();
    });
}
