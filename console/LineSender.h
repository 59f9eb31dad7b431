#pragma once

#include "NetworkSettings.h"
#include "SendResult.h"
#include "UdpSocket.h"

#include <string_view>

// Sends chat lines as the engine does, with a send socket only: nothing is bound for
// receiving, so it works beside a running window or console on the same host and port.
class LineSender
{
public:
    explicit LineSender(NetworkSettings settings);

    // The same rules and results as ChatEngine::send. The host name is asked of the resolver
    // for this line, as there is no later line to carry a name that comes late; the system's
    // own name stands in when the resolver takes more than two seconds.
    SendResult send(std::string_view text);

private:
    NetworkSettings settings_;
    UdpSocket socket_;
    UdpSocket ipv6Socket_;
    int openError_ = 0;
};
