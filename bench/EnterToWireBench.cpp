// From the Enter key to the datagram on the wire: the time from the key press in the program's
// input line to the datagram's arrival at a peer on 127.0.0.1 (the kernel's receive time stamp),
// against a bare QLineEdit whose returnPressed handler sends the same datagram on a plain socket.
// Both live in this process and take turns in blocks, so that both see the same machine. The
// goal: median and 99th percentile within 1.2 times the bare ones.
//
//   enter_to_wire_bench [--presses 2000] [--quick]

#include "BenchMain.h"
#include "BenchReport.h"
#include "BenchWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double ratioLimit = 1.2;
constexpr int block = 50; // presses on one side before the other takes its turn

long long realtimeNs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// A socket on 127.0.0.1 that stamps every datagram with its arrival time in the kernel.
class StampingPeer
{
public:
    StampingPeer()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sin {};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        socklen_t length = sizeof sin;
        if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0
            || ::bind(fd_, reinterpret_cast<const sockaddr *>(&sin), sizeof sin) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr *>(&sin), &length) != 0)
            return;
        port_ = ntohs(sin.sin_port);
    }
    ~StampingPeer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StampingPeer(const StampingPeer &) = delete;
    StampingPeer &operator=(const StampingPeer &) = delete;

    std::uint16_t port() const { return port_; }

    struct Arrival
    {
        std::string payload;
        long long stampNs = 0;
    };
    std::optional<Arrival> receive(int timeoutMs = 2000)
    {
        pollfd wait { fd_, POLLIN, 0 };
        if (::poll(&wait, 1, timeoutMs) != 1)
            return std::nullopt;
        char buffer[512];
        alignas(cmsghdr) char control[256];
        iovec io { buffer, sizeof buffer };
        msghdr message {};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = ::recvmsg(fd_, &message, 0);
        if (length < 0)
            return std::nullopt;
        Arrival arrival { std::string(buffer, static_cast<std::size_t>(length)), 0 };
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp {};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                arrival.stampNs = stamp.tv_sec * 1000000000LL + stamp.tv_nsec;
            }
        }
        return arrival;
    }
    void drain()
    {
        while (receive(0)) { }
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The baseline: a line edit whose returnPressed handler sends the datagram on a connected socket.
class BareSender
{
public:
    BareSender(std::uint16_t port, std::string hostName)
        : hostName_(std::move(hostName))
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without a connected socket no line arrives, which the measurement reports.
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        edit_.resize(300, 24);
        QObject::connect(&edit_, &QLineEdit::returnPressed, [this] {
            const QByteArray datagram
                = "<" + QByteArray::fromStdString(hostName_) + "> " + edit_.text().toUtf8();
            ::send(fd_, datagram.constData(), static_cast<std::size_t>(datagram.size()), 0);
            edit_.clear();
        });
        edit_.show();
    }
    ~BareSender()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    BareSender(const BareSender &) = delete;
    BareSender &operator=(const BareSender &) = delete;

    QLineEdit *edit() { return &edit_; }

private:
    QLineEdit edit_;
    std::string hostName_;
    int fd_ = -1;
};

// One press of Enter on a line edit holding text; the time to the datagram's arrival in µs, or
// nothing when no datagram with the text came.
std::optional<double> pressEnter(QLineEdit *edit, const QString &text, StampingPeer &peer)
{
    edit->setText(text);
    QCoreApplication::processEvents();
    const long long pressed = realtimeNs();
    QTest::keyClick(edit, Qt::Key_Return);
    const auto arrival = peer.receive();
    if (!arrival || arrival->payload.find(text.toStdString()) == std::string::npos)
        return std::nullopt;
    return double(arrival->stampNs - pressed) / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    const bool quick = quickRun(argc, argv);
    const int presses = std::stoi(optionValue(argc, argv, "--presses", quick ? "20" : "2000"));

    StampingPeer peer;
    if (peer.port() == 0)
        return 2;
    // The program receives on 127.0.0.2, as the peer holds the port on 127.0.0.1; its lines go to
    // the peer.
    BenchWindow program("127.0.0.2", std::to_string(peer.port()));
    QLineEdit *input = program.isReady()
        ? program.window().findChild<QLineEdit *>(QStringLiteral("inputLine"))
        : nullptr;
    if (!input) {
        std::fprintf(stderr, "the program's window did not come up\n");
        return 2;
    }

    // The program's first line tells the host name it sends, so that the bare sender's datagrams
    // are the same bytes.
    const QString text = QStringLiteral("a line typed into the chat, forty bytes");
    if (!pressEnter(input, text, peer)) {
        std::fprintf(stderr, "the program's line did not arrive\n");
        return 2;
    }
    input->setText(text);
    QTest::keyClick(input, Qt::Key_Return);
    const auto first = peer.receive();
    if (!first || first->payload.size() < 4 || first->payload.front() != '<') {
        std::fprintf(stderr, "the program's line did not arrive\n");
        return 2;
    }
    const std::string hostName = first->payload.substr(1, first->payload.find("> ") - 1);
    BareSender bare(peer.port(), hostName);
    if (!QTest::qWaitForWindowExposed(bare.edit()))
        return 2;

    std::vector<double> programUs;
    std::vector<double> bareUs;
    int missing = 0;
    for (int done = 0; done < presses; done += block) {
        for (int side = 0; side < 2; ++side) {
            peer.drain();
            for (int i = done; i < presses && i < done + block; ++i) {
                const QString numbered = text + QStringLiteral(" %1").arg(i);
                const auto us = pressEnter(side == 0 ? input : bare.edit(), numbered, peer);
                if (!us)
                    ++missing;
                else
                    (side == 0 ? programUs : bareUs).push_back(*us);
            }
        }
    }
    if (missing != 0 || programUs.empty() || bareUs.empty()) {
        std::printf("FAULT: %d line(s) did not arrive\n", missing);
        return 1;
    }
    std::vector<double> p = programUs;
    std::vector<double> b = bareUs;
    const double programMedian = percentile(p, 0.5);
    const double program99 = percentile(p, 0.99);
    const double bareMedian = percentile(b, 0.5);
    const double bare99 = percentile(b, 0.99);
    std::printf("%d presses each; key press to arrival in µs\n", presses);
    std::printf("bare QLineEdit: median %.1f, 99th percentile %.1f, worst %.1f\n", bareMedian,
        bare99, b.back());
    std::printf("program:        median %.1f, 99th percentile %.1f, worst %.1f\n", programMedian,
        program99, p.back());
    const double medianRatio = programMedian / bareMedian;
    const double ratio99 = program99 / bare99;
    printGoal(
        { "8", "Enter to wire", format("median %.0f us, p99 %.0f us", programMedian, program99),
            format("median %.0f us, p99 %.0f us bare QLineEdit", bareMedian, bare99),
            std::max(medianRatio, ratio99),
            format("<= %.1f for both; median %.2f, p99 %.2f", ratioLimit, medianRatio, ratio99),
            medianRatio <= ratioLimit && ratio99 <= ratioLimit, {} });
    return 0;
}
