#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <thread>

// Sends one payload to a loopback port from a thread of its own, as fast as the socket takes it,
// until destroyed.
class Flooder
{
public:
    explicit Flooder(
        std::uint16_t port, QByteArray payload = "flood", const char *address = "127.0.0.1");
    ~Flooder();

    Flooder(const Flooder &) = delete;
    Flooder &operator=(const Flooder &) = delete;

    // Datagrams sent so far.
    std::uint64_t sent() const { return sent_.load(); }

private:
    std::atomic<bool> running_ { true };
    std::atomic<std::uint64_t> sent_ { 0 };
    std::thread thread_;
};
