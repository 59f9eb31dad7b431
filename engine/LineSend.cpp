/*
 * A typed line becomes a datagram here, together with a record of what happened to it. The
 * composing step touches no socket: it fills a SendResult whose status says whether there is
 * anything to deliver. The delivering step sends that record's chatLine and replaces the status
 * with the real outcome. It doesn't check the status it is given, so only a result that was
 * composed as Sent belongs there.
 */
#include "LineSend.h"

#include "ChatLine.h"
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
    return composeChatLine(written(hostName), written(withoutLineBreaks(text)));
}

SendResult composeChatLine(bool haveSocket, std::string_view text, const std::string &hostName,
    const TextEncoding &encoding)
{
    // The order of the checks matters: an empty text is reported as Empty even when there is no
    // socket.
    SendResult result;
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
    // Counted after encoding, since the limit applies to the bytes sent: an é takes two in UTF-8
    // but one in windows-1252.
    result.bytes = result.chatLine.size();
    result.status
        = result.bytes > maxChatLineBytes ? SendResult::Status::TooLong : SendResult::Status::Sent;
    return result;
}

void deliverChatLine(UdpSocket &socket, SendResult &line,
    const std::vector<LineDestination> &destinations,
    const std::function<int(const sockaddr_in &to)> &connect)
{
    line.failures.clear();
    std::vector<sockaddr_in> reached;
    for (const LineDestination &destination : destinations) {
        // An address written twice, or a name and its address, gets the line once.
        const bool again = std::any_of(reached.begin(), reached.end(), [&](const sockaddr_in &to) {
            return to.sin_addr.s_addr == destination.to.sin_addr.s_addr
                && to.sin_port == destination.to.sin_port;
        });
        if (again)
            continue;
        // Entered before the attempt, so a repeat of a destination that failed is neither tried
        // again nor listed twice.
        reached.push_back(destination.to);
        int error = connect(destination.to);
        if (error == 0) {
            socket.send(line.chatLine);
            if (socket.lastError() != 0)
                socket.send(line.chatLine);
            error = socket.lastError();
        }
        if (error != 0)
            line.failures.push_back(
                { std::string(destination.address), error, winsockErrorText(error) });
    }
    line.addressCount = reached.size();
    // Both counts cover distinct destinations: for a, b, a with b failing, 1 < 2 gives Sent. Given
    // at least one destination, equal counts mean that all failed, so failures has a front.
    if (line.failures.size() < reached.size()) {
        line.status = SendResult::Status::Sent;
        return;
    }
    line.status = SendResult::Status::Failed;
    line.code = line.failures.front().code;
    line.description = line.failures.front().description;
}
