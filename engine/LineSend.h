#pragma once

#include "SendResult.h"

#include <functional>
#include <string>
#include <string_view>

class UdpSocket;

// How a typed line goes out, for every sender of the program:
// 1. an empty text sends nothing (Empty); no socket fails with 10093, as before a start;
// 2. connect() points the socket at where the line goes, giving 0 or the Winsock code of its
//    failure;
// 3. the text, every line break made one blank, is composed with hostName(), the name the line
//    carries;
// 4. a chat line over maxChatLineBytes is refused (TooLong), whatever the connect gave;
// 5. a failed connect fails the line;
// 6. the line leaves as one datagram. An ICMP error left by an earlier line to a port nobody
//    listens on belongs to that line; it fails the next send, which clears it, so a failed send
//    is made once more. Asking the socket for the error before every line would cost a line a
//    system call of its own.
// The result carries the chat line and the host name it was composed with, sent or not.
SendResult sendChatLine(UdpSocket *socket, std::string_view text,
    const std::function<int()> &connect, const std::function<std::string()> &hostName);
