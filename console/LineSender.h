#pragma once

#include "NetworkSettings.h"
#include "PeerAddress.h"
#include "SendResult.h"
#include "UdpSocket.h"

#include <string>
#include <string_view>
#include <vector>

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
    // The same line for one copy alone, at the port of the settings, as ChatEngine::send(text,
    // onlyTo) sends it.
    SendResult send(std::string_view text, const PeerAddress &onlyTo);

private:
    SendResult compose(std::string_view text) const;
    void deliver(SendResult &line, const std::vector<std::string> &addresses);

    NetworkSettings settings_;
    UdpSocket socket_;
    UdpSocket ipv6Socket_;
    int openError_ = 0;
};
