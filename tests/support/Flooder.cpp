/*
 * Runs a send loop on a thread of its own from construction to destruction, counting only the
 * datagrams that the socket took whole.
 */
#include "Flooder.h"

#include "UdpPeer.h"

#include <string>

Flooder::Flooder(std::uint16_t port, QByteArray payload, const char *address)
    : thread_([this, port, payload = std::move(payload), to = std::string(address)] {
        UdpPeer sender;
        while (running_.load()) {
            if (sender.sendTo(port, payload, to.c_str()))
                sent_.fetch_add(1, std::memory_order_relaxed);
        }
    })
{
}

Flooder::~Flooder()
{
    // Must come before the join, which would otherwise wait forever for the loop to end.
    running_.store(false);
    thread_.join();
}
