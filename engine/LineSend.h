#pragma once

#include "SendResult.h"

#include <netinet/in.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TextEncoding;
class UdpSocket;

// How a typed line goes out, for every sender of the program, in two steps.
//
// The chat line for a text and a host name, both written in the encoding (UTF-8: the bytes as
// they are), every line break of the text made one blank.
std::string writtenChatLine(
    std::string_view hostName, std::string_view text, const TextEncoding &encoding);

// composeChatLine(): an empty text sends nothing (Empty); no socket fails with 10093, as before
// a start. The text, every line break made one blank, is composed with the host name the line
// carries, both written in the chosen encoding (UTF-8: the bytes as they are). A chat line over
// maxChatLineBytes is refused (TooLong). Otherwise the result is ready to go: status Sent with
// nothing sent yet.
SendResult composeChatLine(bool haveSocket, std::string_view text, const std::string &hostName,
    const TextEncoding &encoding);

// One address of the send list, as written (the text outlives the delivery), and where it
// resolved to.
struct LineDestination
{
    std::string_view address;
    sockaddr_in to {};
};

// deliverChatLine(): the composed line leaves as one datagram for each destination, in order:
// connect() points the socket there (0, or the Winsock code of its failure), then the line is
// sent. An ICMP error left by an earlier line to a port nobody listens on belongs to that line;
// it fails the next send, which clears it, so a failed send is made once more. Asking the socket
// for the error before every line would cost a line a system call of its own.
// Sent when any destination took the line, else Failed with the first failure's code; failures
// names each destination that did not take it.
void deliverChatLine(UdpSocket &socket, SendResult &line,
    const std::vector<LineDestination> &destinations,
    const std::function<int(const sockaddr_in &to)> &connect);
