#include "LineSend.h"

#include "ChatLine.h"
#include "UdpSocket.h"
#include "WinsockError.h"

SendResult sendChatLine(UdpSocket *socket, std::string_view text,
    const std::function<int()> &connect, const std::function<std::string()> &hostName)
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
    if (!socket)
        return fail(Winsock::WSANOTINITIALISED);

    const int connectError = connect();
    result.hostName = hostName();
    result.chatLine = composeChatLine(result.hostName, withoutLineBreaks(text));
    result.bytes = result.chatLine.size();
    if (result.bytes > maxChatLineBytes) {
        result.status = SendResult::Status::TooLong;
        return result;
    }
    if (connectError != 0)
        return fail(connectError);

    socket->send(result.chatLine);
    if (socket->lastError() != 0)
        socket->send(result.chatLine);
    if (socket->lastError() != 0)
        return fail(socket->lastError());
    result.status = SendResult::Status::Sent;
    return result;
}
