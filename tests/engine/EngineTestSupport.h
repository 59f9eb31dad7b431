#pragma once

// Small real-world fixtures for the engine tests: loopback sockets, a settings file in a
// temporary directory, and a sink that records what the receiver hands over.

#include "ChatEngine.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace EngineTest {

inline sockaddr_in loopback(std::uint16_t port, const char *address = "127.0.0.1")
{
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = inet_addr(address);
    return sin;
}

// A plain datagram socket bound to a loopback address and a port of the system's choice.
class Peer
{
public:
    explicit Peer(const char *address = "127.0.0.1")
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sin = loopback(0, address);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&sin), sizeof sin);
        socklen_t length = sizeof sin;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&sin), &length);
        port_ = ntohs(sin.sin_port);
    }
    ~Peer() { ::close(fd_); }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    bool sendTo(std::uint16_t port, const QByteArray &payload, const char *address = "127.0.0.1")
    {
        const sockaddr_in to = loopback(port, address);
        return ::sendto(fd_, payload.constData(), static_cast<std::size_t>(payload.size()), 0,
                   reinterpret_cast<const sockaddr *>(&to), sizeof to)
            == payload.size();
    }

    // The next datagram, whole, or nothing when none comes within timeoutMs.
    std::optional<QByteArray> receive(int timeoutMs = 5000)
    {
        pollfd wait { fd_, POLLIN, 0 };
        if (::poll(&wait, 1, timeoutMs) != 1)
            return std::nullopt;
        QByteArray datagram(65536, '\0');
        const ssize_t length = ::recv(fd_, datagram.data(), 65536, 0);
        if (length < 0)
            return std::nullopt;
        datagram.resize(length);
        return datagram;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A port that nothing on 127.0.0.1 used a moment ago.
inline std::uint16_t freePort()
{
    return Peer().port();
}

// A zindrel.ini in its own temporary directory.
class SettingsFile
{
public:
    SettingsFile(
        const std::string &sendIpAddr, const std::string &recvIpAddr, const std::string &udpPort)
    {
        QFile file(dir_.filePath(QStringLiteral("zindrel.ini")));
        if (file.open(QIODevice::WriteOnly)) {
            const std::string text = "[CONFIG]\r\nsend_ip_addr=" + sendIpAddr
                + "\r\nrecv_ip_addr=" + recvIpAddr + "\r\nudp_port=" + udpPort + "\r\n";
            file.write(text.data(), static_cast<qint64>(text.size()));
        }
    }
    std::string path() const { return dir_.filePath(QStringLiteral("zindrel.ini")).toStdString(); }

private:
    QTemporaryDir dir_;
};

// Records what the receiver reports, for the test thread to look at.
class RecordingSink : public LineSink
{
public:
    void lineReceived(std::string line) override
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    void datagramDropped(DroppedDatagram notice) override
    {
        std::lock_guard lock(mutex_);
        dropped_.push_back(std::move(notice));
    }
    void receiverFailed(std::string text) override
    {
        std::lock_guard lock(mutex_);
        failures_.push_back(std::move(text));
    }
    void receiverBound(std::string localAddress) override
    {
        std::lock_guard lock(mutex_);
        bound_ = std::move(localAddress);
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::size_t lineCount() const
    {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    std::vector<DroppedDatagram> dropped() const
    {
        std::lock_guard lock(mutex_);
        return dropped_;
    }
    std::vector<std::string> failures() const
    {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    std::string bound() const
    {
        std::lock_guard lock(mutex_);
        return bound_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<DroppedDatagram> dropped_;
    std::vector<std::string> failures_;
    std::string bound_;
};

// Five minutes and three seconds past nine in the morning, 24-hour clock with a leading zero.
inline TimeSource fixedClock()
{
    TimeSource clock;
    clock.now = [] {
        std::tm time {};
        time.tm_hour = 9;
        time.tm_min = 5;
        time.tm_sec = 3;
        return time;
    };
    clock.format = [] { return timeFormatFromPattern("%H:%M:%S", "AM", "PM"); };
    return clock;
}

// An engine started on a free loopback port that it both sends to and listens on. The engine is
// declared last so that it stops before the sink it reports to goes away.
struct RunningEngine
{
    // showTime applies from the first line received.
    explicit RunningEngine(bool showTime = false)
    {
        engine.setShowTime(showTime);
        engine.start(sink, settings.path());
    }

    const std::uint16_t port = freePort();
    const SettingsFile settings { "127.0.0.1", "127.0.0.1", std::to_string(port) };
    RecordingSink sink;
    ChatEngine engine { fixedClock() };
};

inline std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace EngineTest
