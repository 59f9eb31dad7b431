/*
 * Takes a typed line from text to datagrams. composeChatLine() makes the SendResult,
 * addDestinations() turns each entry of the send list into one or more LineDestinations, and
 * deliverChatLine() passes the line to a send function for each of them and settles the final
 * status. sendConnected() and sendUnconnected() each send one datagram and return 0 or an error
 * code, the form deliverChatLine() expects from its send function.
 */
#include "LineSend.h"

#include "ChatLine.h"
#include "GroupMembership.h"
#include "TextEncoding.h"
#include "UdpSocket.h"
#include "WinsockError.h"

#include <algorithm>

std::string writtenChatLine(
    std::string_view hostName, std::string_view text, const TextEncoding &encoding)
{
    // UTF-8 is written as it is typed: bytes that are not UTF-8 pass unchanged, as they always
    // have.
    const auto written = [&encoding](std::string_view utf8) {
        return encoding.isUtf8() ? std::string(utf8) : encoding.encode(utf8);
    };
    // Line breaks go before the encoding, while the text is still as typed; the two-argument
    // composeChatLine() then adds the brackets.
    return composeChatLine(written(hostName), written(withoutLineBreaks(text)));
}

SendResult composeChatLine(bool haveSocket, std::string_view text, const std::string &hostName,
    const TextEncoding &encoding)
{
    SendResult result;
    // Kept before any check, so a refused or failed line still carries its text.
    result.text = std::string(text);
    if (text.empty()) {
        result.status = SendResult::Status::Empty;
        return result;
    }
    if (!haveSocket) {
        result.status = SendResult::Status::Failed;
        result.code = Winsock::WSANOTINITIALISED;
        result.description = winsockErrorText(result.code);
        return result;
    }
    result.hostName = hostName;
    result.chatLine = writtenChatLine(hostName, text, encoding);
    result.bytes = result.chatLine.size();
    // The limit counts encoded bytes with the host name and three bytes of framing: host "pc"
    // leaves room for 250 bytes of text (2 + 250 + 3 = 255), and one more is TooLong.
    result.status
        = result.bytes > maxChatLineBytes ? SendResult::Status::TooLong : SendResult::Status::Sent;
    return result;
}

bool addDestinations(std::vector<LineDestination> &destinations, std::string_view text,
    const SendEntry &entry, std::uint16_t port,
    const std::function<std::optional<HostAddress>(const std::string &name)> &lookUp)
{
    PeerAddress to;
    if (entry.kind == SendEntry::Kind::V4) {
        to = PeerAddress::v4(entry.v4, port);
    } else if (entry.kind == SendEntry::Kind::V6) {
        to = entry.v6;
        to.port = port;
    } else if (entry.kind == SendEntry::Kind::BadV6) {
        // Counts as added: the error travels with the entry, so deliverChatLine() reports it
        // beside the others instead of the whole list stopping here.
        destinations.push_back({ text, {}, false, badIpv6EntryCode });
        return true;
    } else if (const auto found = lookUp(std::string(text))) {
        // A name the resolver does not know goes to the limited broadcast address.
        to = found->destinationAt(port);
    } else {
        return false;
    }
    if (!to.needsInterface()) {
        destinations.push_back({ text, to });
        return true;
    }
    const std::set<int> interfaces = multicastInterfaces(AF_INET6);
    if (interfaces.empty()) {
        destinations.push_back({ text, to, false, Winsock::WSAENETUNREACH });
        return true;
    }
    bool first = true;
    // With interfaces {2, 5} this adds scope 2 with anotherInterface false, then scope 5 with it
    // true. The copies must stay adjacent, as deliverChatLine() groups them by that flag.
    for (const int index : interfaces) {
        PeerAddress copy = to;
        copy.scopeId = static_cast<std::uint32_t>(index);
        destinations.push_back({ text, copy, !first });
        first = false;
    }
    return true;
}

void deliverChatLine(
    SendResult &line, const std::vector<LineDestination> &destinations, const SendDatagram &send)
{
    line.failures.clear();
    std::vector<PeerAddress> reached;
    std::size_t addresses = 0;
    std::size_t i = 0;
    while (i < destinations.size()) {
        // One address with its copies on other interfaces.
        const LineDestination &first = destinations[i];
        // Stays false when every copy repeats an earlier destination; such an address is neither
        // counted nor reported.
        bool tried = false;
        bool took = false;
        int firstError = 0;
        do {
            const LineDestination &destination = destinations[i++];
            if (destination.error == 0
                && std::find(reached.begin(), reached.end(), destination.to) != reached.end())
                continue;
            // Noted before the send, so an address written twice is not tried again even if its
            // first send fails.
            if (destination.error == 0)
                reached.push_back(destination.to);
            tried = true;
            const int error
                = destination.error != 0 ? destination.error : send(destination.to, line.chatLine);
            // One copy that gets out is enough: an error on interface 2 is forgotten when
            // interface 5 takes the line.
            took = took || error == 0;
            if (error != 0 && firstError == 0)
                firstError = error;
        } while (i < destinations.size() && destinations[i].anotherInterface);
        if (!tried)
            continue;
        ++addresses;
        if (!took)
            line.failures.push_back(
                { std::string(first.address), firstError, winsockErrorText(firstError) });
    }
    line.addressCount = addresses;
    // For A, A, B the repeat is skipped and addresses is 2; if B alone fails, 1 < 2 gives Sent,
    // with B in failures. An empty list gives 0 < 0, hence Failed with no code set here.
    if (line.failures.size() < addresses) {
        line.status = SendResult::Status::Sent;
        return;
    }
    line.status = SendResult::Status::Failed;
    if (line.failures.empty())
        return;
    line.code = line.failures.front().code;
    line.description = line.failures.front().description;
}

int sendConnected(UdpSocket &socket, std::string_view datagram)
{
    socket.send(datagram);
    if (socket.lastError() != 0)
        socket.send(datagram);
    // After a repeat this is the second attempt's outcome; the first error is not passed on.
    return socket.lastError();
}

int sendUnconnected(UdpSocket &socket, const PeerAddress &to, std::string_view datagram)
{
    // A missing descriptor must not yield 0, which deliverChatLine() would take for a line sent,
    // so a code stands in when the socket has no error of its own.
    if (socket.descriptor() < 0)
        return socket.lastError() != 0 ? socket.lastError() : Winsock::WSANOTINITIALISED;
    socket.sendTo(to, datagram);
    return socket.lastError();
}
