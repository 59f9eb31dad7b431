// The receive socket's memberships of multicast groups, and the engine's lines to a group. The
// process moves itself into a network namespace of its own first, so that no group is ever
// joined or sent to on the machine's own network.

#include "GroupMembership.h"

#include "AddressResolution.h"
#include "BuildSpeed.h"
#include "ChatEngine.h"
#include "RecordingSink.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int patienceMs = zindrel::test::defaultWaitMs;

const char *const firstGroup = "239.255.77.1";
const char *const secondGroup = "239.255.77.2";

std::uint32_t groupAddress(const char *text)
{
    return ::inet_addr(text);
}

int indexOf(const QString &device)
{
    return int(::if_nametoindex(device.toLatin1().constData()));
}

bool joined(const GroupMembership &membership, const char *group, const QString &device)
{
    return membership.memberships().count({ groupAddress(group), indexOf(device) }) != 0;
}

// The groups the kernel lists for a device: /proc/self/net/igmp gives a line per device, then a
// line per group with the address in network byte order written as a hexadecimal number.
QStringList kernelGroups(const QString &device)
{
    QFile igmp(u"/proc/self/net/igmp"_s);
    if (!igmp.open(QIODevice::ReadOnly))
        return {};
    QStringList groups;
    QString current;
    for (const QByteArray &line : igmp.readAll().split('\n')) {
        const QString text = QString::fromLatin1(line);
        if (!text.isEmpty() && text.front().isDigit())
            current = text.section(u'\t', 1).section(u':', 0, 0).trimmed();
        else if (text.startsWith(u'\t') && current == device)
            groups.append(text.trimmed().section(u' ', 0, 0));
    }
    return groups;
}

bool kernelJoined(const char *group, const QString &device)
{
    return kernelGroups(device).contains(QString::asprintf("%08X", groupAddress(group)));
}

// Whether a routing socket of this namespace listens to the changes of links and IPv4 (or IPv6)
// addresses, as the watcher's does once its thread has started.
bool watcherListening(uint wanted = RTMGRP_LINK | RTMGRP_IPV4_IFADDR)
{
    QFile netlink(u"/proc/self/net/netlink"_s);
    if (!netlink.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : netlink.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(1) == "0"
            && (fields.at(3).toUInt(nullptr, 16) & wanted) == wanted)
            return true;
    }
    return false;
}

// Runs ip; the command when it failed, else an empty text. ip says why on the test's own error
// output. posix_spawn rather than QProcess, whose vfork-style start the thread sanitizer
// cannot follow.
QString ip(const QString &arguments)
{
    std::vector<QByteArray> words { "ip" };
    for (const QString &word : arguments.split(u' '))
        words.push_back(word.toLocal8Bit());
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    if (::posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ) == 0
        && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    return u"ip "_s + arguments + u" failed"_s;
}

// One end of a veth pair, whose other end ("<name>p") stays down and has no address, so that it
// never qualifies itself. Steps in the form "link set %1 up", run in order. A veth rather than a
// dummy device: kernels without the dummy driver still have veth, which the LAN tests need too.
QString addInterface(const QString &name, const QStringList &steps)
{
    QString error = ip(u"link add %1 type veth peer name %1p"_s.arg(name));
    for (const QString &step : steps) {
        if (error.isEmpty())
            error = ip(step.arg(name));
    }
    return error;
}

const char *const firstV6Group = "ff15::6540";
const char *const secondV6Group = "ff12::6541";

PeerAddress::Bytes v6Group(const char *text)
{
    return PeerAddress::parse(text, 0).bytes;
}

bool joinedV6(const GroupMembership &membership, const char *group, const QString &device)
{
    return membership.ipv6Memberships().count({ v6Group(group), indexOf(device) }) != 0;
}

// /proc/self/net/igmp6 gives a line per device and group: index, device, the group as 32
// hexadecimal digits, users, flags, timer.
bool kernelJoinedV6(const char *group, const QString &device)
{
    QFile igmp6(u"/proc/self/net/igmp6"_s);
    if (!igmp6.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted
        = QByteArray(reinterpret_cast<const char *>(v6Group(group).data()), 16).toHex();
    for (const QByteArray &line : igmp6.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 2 && fields.at(1) == device.toLatin1() && fields.at(2) == wanted)
            return true;
    }
    return false;
}

// An IPv6 datagram socket of the test's own at a port of the system's choice, a member of the
// group on one interface, that is told the hop limit and the interface of each datagram.
class Ipv6GroupListener
{
public:
    Ipv6GroupListener(const char *group, const QString &device)
    {
        fd_ = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 any {};
        any.sin6_family = AF_INET6;
        socklen_t length = sizeof any;
        ipv6_mreq request {};
        const PeerAddress::Bytes bytes = v6Group(group);
        std::memcpy(request.ipv6mr_multiaddr.s6_addr, bytes.data(), bytes.size());
        request.ipv6mr_interface = static_cast<unsigned>(indexOf(device));
        const int on = 1;
        if (fd_ >= 0 && ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0
            && ::bind(fd_, reinterpret_cast<const sockaddr *>(&any), sizeof any) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr *>(&any), &length) == 0
            && ::setsockopt(fd_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) == 0
            && ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) == 0
            && ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) == 0)
            port_ = ntohs(any.sin6_port);
    }
    ~Ipv6GroupListener() { ::close(fd_); }
    Ipv6GroupListener(const Ipv6GroupListener &) = delete;
    Ipv6GroupListener &operator=(const Ipv6GroupListener &) = delete;

    std::uint16_t port() const { return port_; }

    struct Arrival
    {
        int hops = -1;
        int interfaceIndex = 0;
    };
    // The next datagram's hop limit and interface; none when nothing came within timeoutMs.
    std::optional<Arrival> receive(int timeoutMs = patienceMs)
    {
        timeval patience { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        char payload[2048];
        iovec piece { payload, sizeof payload };
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(in6_pktinfo))];
        msghdr message {};
        message.msg_iov = &piece;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(fd_, &message, 0) < 0)
            return std::nullopt;
        Arrival arrival;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)
                std::memcpy(&arrival.hops, CMSG_DATA(c), sizeof arrival.hops);
            if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
                in6_pktinfo info {};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                arrival.interfaceIndex = static_cast<int>(info.ipi6_ifindex);
            }
        }
        return arrival;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A datagram socket of the test's own on the group, at a port of the system's choice, that is
// told the TTL of each datagram.
class GroupListener
{
public:
    GroupListener()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any {};
        any.sin_family = AF_INET;
        socklen_t length = sizeof any;
        ip_mreqn request {};
        request.imr_multiaddr.s_addr = groupAddress(firstGroup);
        request.imr_ifindex = indexOf(u"d0"_s);
        const int on = 1;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr *>(&any), sizeof any) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr *>(&any), &length) == 0
            && ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0
            && ::setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0)
            port_ = ntohs(any.sin_port);
    }
    ~GroupListener() { ::close(fd_); }
    GroupListener(const GroupListener &) = delete;
    GroupListener &operator=(const GroupListener &) = delete;

    std::uint16_t port() const { return port_; }

    // The TTL of the next datagram; none when nothing came in time.
    std::optional<int> receiveTtl()
    {
        timeval patience { patienceMs / 1000, 0 };
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        char payload[2048];
        iovec piece { payload, sizeof payload };
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message {};
        message.msg_iov = &piece;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(fd_, &message, 0) < 0)
            return std::nullopt;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                int ttl = 0;
                std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
                return ttl;
            }
        }
        return std::nullopt;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Runs the calling thread alone on its CPU at a real-time priority, so that a thread it starts
// (which inherits both) gets no CPU until this one blocks or gives way. Undone when it goes.
class ThreadHold
{
public:
    ThreadHold()
    {
        ::pthread_getschedparam(::pthread_self(), &policy_, &param_);
        ::pthread_getaffinity_np(::pthread_self(), sizeof cpus_, &cpus_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<std::size_t>(std::max(::sched_getcpu(), 0)), &one);
        const sched_param realTime { 1 };
        held_ = ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0
            && ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &realTime) == 0;
    }
    ~ThreadHold()
    {
        ::pthread_setschedparam(::pthread_self(), policy_, &param_);
        ::pthread_setaffinity_np(::pthread_self(), sizeof cpus_, &cpus_);
    }
    ThreadHold(const ThreadHold &) = delete;
    ThreadHold &operator=(const ThreadHold &) = delete;

    bool held() const { return held_; }

private:
    int policy_ = SCHED_OTHER;
    sched_param param_ {};
    cpu_set_t cpus_ {};
    bool held_ = false;
};

// The interface changes that the tests make while threads run are made in-process, one ioctl
// each, which reports the change to the routing sockets before it returns. The socket is made
// for each call, so that it always lies in the process's namespace of the moment.
class InterfaceControl
{
public:
    static bool setFlag(const QString &device, int flag, bool on)
    {
        ifreq request = requestFor(device);
        if (!control(SIOCGIFFLAGS, request))
            return false;
        const int flags = on ? request.ifr_flags | flag : request.ifr_flags & ~flag;
        request.ifr_flags = static_cast<short>(flags);
        return control(SIOCSIFFLAGS, request);
    }

    // "0.0.0.0" removes the address.
    static bool setAddress(const QString &device, const QString &address)
    {
        ifreq request = requestFor(device);
        sockaddr_in in {};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = ::inet_addr(address.toLatin1().constData());
        std::memcpy(&request.ifr_addr, &in, sizeof in);
        return control(SIOCSIFADDR, request);
    }

    // Makes the device qualify, or stop qualifying, by one thing: "link" (up), "multicast" (the
    // flag) or "address" (its IPv4 address).
    static bool set(const QString &device, const QString &what, const QString &address, bool on)
    {
        if (what == u"link"_s)
            return setFlag(device, IFF_UP, on);
        if (what == u"multicast"_s)
            return setFlag(device, IFF_MULTICAST, on);
        return setAddress(device, on ? address : u"0.0.0.0"_s);
    }

private:
    static ifreq requestFor(const QString &device)
    {
        ifreq request {};
        const QByteArray name = device.toLatin1();
        std::memcpy(request.ifr_name, name.constData(),
            std::min(std::size_t(name.size()), std::size_t(IFNAMSIZ - 1)));
        return request;
    }

    static bool control(unsigned long command, ifreq &request)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool done = fd >= 0 && ::ioctl(fd, command, &request) == 0;
        if (fd >= 0)
            ::close(fd);
        return done;
    }
};

// The steps for an IPv6 interface: no address of the kernel's making at either end, the other
// end up, then the address given (if any) and the interface up or not.
QStringList ipv6Steps(const QString &address, bool up)
{
    QStringList steps { u"link set %1p addrgenmode none"_s, u"link set %1 addrgenmode none"_s,
        u"link set %1p up"_s };
    if (!address.isEmpty())
        steps << u"addr add "_s + address + u"/64 dev %1 nodad"_s;
    if (up)
        steps << u"link set %1 up"_s;
    return steps;
}

bool sent(const SendResult &result)
{
    if (result.status != SendResult::Status::Sent)
        qWarning("not sent: %d %s", int(result.code), result.description.c_str());
    return result.status == SendResult::Status::Sent;
}

} // namespace

class GroupMembershipTest : public QObject
{
    Q_OBJECT

public:
    GroupMembershipTest();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void joinsQualifyingInterfaces_data();
    void joinsQualifyingInterfaces();
    void joinsAnInterfaceThatComesUpLater_data();
    void joinsAnInterfaceThatComesUpLater();
    void joinsAnInterfaceThatComesUpWhileTheWatcherStarts();
    void changedGroupsLeaveTheOldOnes();
    void changedGroupsLeaveTheOldOnesOnAnInterfaceThatStoppedQualifying_data();
    void changedGroupsLeaveTheOldOnesOnAnInterfaceThatStoppedQualifying();
    void engineLineComesBackFromItsGroup();
    void engineMulticastTtl_data();
    void engineMulticastTtl();

    void ipv6JoinsQualifyingInterfaces_data();
    void ipv6JoinsQualifyingInterfaces();
    void ipv6JoinsAnInterfaceThatComesUpLater();
    void ipv6ChangedGroupsLeaveTheOldOnes();
    void ipv6EngineLineComesBackOncePerInterface();
    void ipv6EngineHopLimit_data();
    void ipv6EngineHopLimit();
    void ipv6EngineAllNodesOncePerInterface();
    void ipv6EngineSendFailures_data();
    void ipv6EngineSendFailures();

private:
    QString setUpFailure_;
    bool mayNotUnshare_ = false;
    int socket_ = -1;
    int socket6_ = -1;
};

// The namespace and its interfaces are made before Qt Test starts its watchdog thread, so that no
// child is started beside other threads; later changes use InterfaceControl.
GroupMembershipTest::GroupMembershipTest()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        mayNotUnshare_ = errno == EPERM;
        setUpFailure_ = u"unshare(CLONE_NEWNET): "_s + QString::fromLocal8Bit(strerror(errno));
        return;
    }
    const QString address = u"addr add 10.55.%1.1/24 dev %2"_s;
    const QString up = u"link set %1 up"_s;
    const QString multicastOff = u"link set %1 multicast off up"_s;
    for (const QString &error : {
             ip(u"link set lo up"_s),
             addInterface(u"d0"_s, { address.arg(0), up }),
             ip(u"route add 224.0.0.0/4 dev d0"_s),
             addInterface(u"bare"_s, { up }),
             addInterface(u"off"_s, { address.arg(4) }),
             addInterface(u"nomc"_s, { address.arg(6), multicastOff }),
             // Made to qualify by the tests.
             addInterface(u"d1"_s, { address.arg(1) }),
             addInterface(u"d1a"_s, { up }),
             addInterface(u"d1m"_s, { address.arg(7), multicastOff }),
             addInterface(u"d2"_s, { address.arg(2) }),
             // Made to stop qualifying by the tests.
             addInterface(u"d3"_s, { address.arg(3), up }),
             // For IPv6: each with the one address given (nodad, so that none waits) and none
             // of its own making; the other end is up, so that the link carries datagrams.
             addInterface(u"s0"_s, ipv6Steps(u"fd56::1"_s, true)),
             addInterface(u"s1"_s, ipv6Steps(u"fd56:1::1"_s, true)),
             addInterface(u"s4"_s, ipv6Steps({}, true) << address.arg(8)),
             addInterface(u"soff"_s, ipv6Steps(u"fd56:4::1"_s, false)),
             addInterface(u"snomc"_s, ipv6Steps(u"fd56:6::1"_s, true) << multicastOff),
             // Made to qualify by the tests.
             addInterface(u"slate"_s, ipv6Steps(u"fd56:5::1"_s, false)),
         }) {
        if (!error.isEmpty() && setUpFailure_.isEmpty())
            setUpFailure_ = error;
    }
}

void GroupMembershipTest::initTestCase()
{
    if (mayNotUnshare_)
        QSKIP(qPrintable(
            u"needs a network namespace of its own (root or CAP_SYS_ADMIN); "_s + setUpFailure_));
    QVERIFY2(setUpFailure_.isEmpty(), qPrintable(setUpFailure_));
}

// A socket of its own for each test: closing it drops whatever a test left joined.
void GroupMembershipTest::init()
{
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    QVERIFY(socket_ >= 0);
    socket6_ = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    QVERIFY(socket6_ >= 0);
}

void GroupMembershipTest::cleanup()
{
    ::close(socket_);
    socket_ = -1;
    ::close(socket6_);
    socket6_ = -1;
}

void GroupMembershipTest::joinsQualifyingInterfaces_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("member");

    QTest::newRow("up, multicast, IPv4 address") << u"d0"_s << true;
    QTest::newRow("loopback: no multicast flag") << u"lo"_s << false;
    QTest::newRow("no IPv4 address") << u"bare"_s << false;
    QTest::newRow("down") << u"off"_s << false;
    QTest::newRow("multicast turned off") << u"nomc"_s << false;
}

void GroupMembershipTest::joinsQualifyingInterfaces()
{
    QFETCH(QString, device);
    QFETCH(bool, member);

    GroupMembership membership(socket_);
    membership.setGroups({ groupAddress(firstGroup) });
    QCOMPARE(joined(membership, firstGroup, device), member);
    QCOMPARE(kernelJoined(firstGroup, device), member);
}

void GroupMembershipTest::joinsAnInterfaceThatComesUpLater_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("address");

    QTest::newRow("link comes up") << u"d1"_s << u"link"_s << u"10.55.1.1"_s;
    QTest::newRow("address added") << u"d1a"_s << u"address"_s << u"10.55.5.1"_s;
    QTest::newRow("multicast turned on") << u"d1m"_s << u"multicast"_s << u"10.55.7.1"_s;
}

void GroupMembershipTest::joinsAnInterfaceThatComesUpLater()
{
    QFETCH(QString, device);
    QFETCH(QString, change);
    QFETCH(QString, address);

    GroupMembership membership(socket_);
    membership.setGroups({ groupAddress(firstGroup) });
    QVERIFY(!joined(membership, firstGroup, device));
    // A change before the watcher listens is the case of the next test.
    QTRY_VERIFY_WITH_TIMEOUT(watcherListening(), patienceMs);
    QVERIFY(InterfaceControl::set(device, change, address, true));
    auto undo = qScopeGuard([&] { InterfaceControl::set(device, change, address, false); });
    QTRY_VERIFY_WITH_TIMEOUT(joined(membership, firstGroup, device), patienceMs);
    QVERIFY(kernelJoined(firstGroup, device));
}

void GroupMembershipTest::joinsAnInterfaceThatComesUpWhileTheWatcherStarts()
{
    GroupMembership membership(socket_);
    {
        // The interface comes up after the first look at the interfaces and before the watcher
        // thread has run at all; no later change of the interfaces follows.
        ThreadHold hold;
        if (!hold.held())
            QSKIP("needs a real-time priority to hold the watcher thread back");
        membership.setGroups({ groupAddress(firstGroup) });
        QVERIFY(InterfaceControl::setFlag(u"d2"_s, IFF_UP, true));
    }
    auto down = qScopeGuard([] { InterfaceControl::setFlag(u"d2"_s, IFF_UP, false); });
    QTRY_VERIFY2_WITH_TIMEOUT(joined(membership, firstGroup, u"d2"_s),
        "d2 came up before the watcher listened, and no later change woke it", patienceMs);
    QVERIFY(kernelJoined(firstGroup, u"d2"_s));
}

void GroupMembershipTest::changedGroupsLeaveTheOldOnes()
{
    const QStringList devices { u"d0"_s, u"d3"_s, u"lo"_s, u"bare"_s, u"off"_s, u"nomc"_s };
    const auto inKernel = [&devices](const char *group) {
        return std::any_of(devices.begin(), devices.end(),
            [group](const QString &device) { return kernelJoined(group, device); });
    };
    {
        GroupMembership membership(socket_);
        membership.setGroups({ groupAddress(firstGroup) });
        QVERIFY(joined(membership, firstGroup, u"d0"_s));

        membership.setGroups({ groupAddress(secondGroup) });
        QVERIFY(joined(membership, secondGroup, u"d0"_s));
        QVERIFY(kernelJoined(secondGroup, u"d0"_s));
        QVERIFY(!inKernel(firstGroup));
        for (const auto &[group, index] : membership.memberships())
            QCOMPARE(group, groupAddress(secondGroup));

        membership.setGroups({});
        QVERIFY(membership.memberships().empty());
        QVERIFY(!inKernel(secondGroup));

        membership.setGroups({ groupAddress(firstGroup), groupAddress(secondGroup) });
        QVERIFY(kernelJoined(firstGroup, u"d0"_s));
        QVERIFY(kernelJoined(secondGroup, u"d0"_s));
    }
    QVERIFY(!inKernel(firstGroup));
    QVERIFY(!inKernel(secondGroup));
}

void GroupMembershipTest::changedGroupsLeaveTheOldOnesOnAnInterfaceThatStoppedQualifying_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("link down") << u"link"_s;
    QTest::newRow("multicast off") << u"multicast"_s;
    QTest::newRow("address removed") << u"address"_s;
}

void GroupMembershipTest::changedGroupsLeaveTheOldOnesOnAnInterfaceThatStoppedQualifying()
{
    QFETCH(QString, change);
    const QString device = u"d3"_s;
    const QString address = u"10.55.3.1"_s;

    GroupMembership membership(socket_);
    membership.setGroups({ groupAddress(firstGroup) });
    QVERIFY(joined(membership, firstGroup, device));
    QTRY_VERIFY_WITH_TIMEOUT(watcherListening(), patienceMs);
    QVERIFY(InterfaceControl::set(device, change, address, false));
    auto restore = qScopeGuard([&] { InterfaceControl::set(device, change, address, true); });
    QTRY_VERIFY_WITH_TIMEOUT(!joined(membership, firstGroup, device), patienceMs);

    membership.setGroups({ groupAddress(secondGroup) });
    QVERIFY(InterfaceControl::set(device, change, address, true));
    restore.dismiss();
    QTRY_VERIFY_WITH_TIMEOUT(joined(membership, secondGroup, device), patienceMs);
    QVERIFY(kernelJoined(secondGroup, device));
    QVERIFY2(!kernelJoined(firstGroup, device), "the old group is still joined there");
}

void GroupMembershipTest::engineLineComesBackFromItsGroup()
{
    RecordingSink sink;
    ChatEngine engine(TimeSource::system(), systemHostName);
    engine.start({ firstGroup, "0.0.0.0", "0" }, sink);
    const std::uint16_t port = sink.waitForBound();
    QVERIFY(port != 0);
    const std::string portText = std::to_string(port);
    engine.setSettings({ firstGroup, "0.0.0.0", portText });
    QVERIFY(engine.groupMemberships().count({ groupAddress(firstGroup), indexOf(u"d0"_s) }) != 0);

    QVERIFY(sent(engine.send("to the first group")));
    QVERIFY(sink.waitForLines(1));
    QVERIFY(QByteArray::fromStdString(sink.lines().back()).endsWith("to the first group"));

    engine.setSettings({ secondGroup, "0.0.0.0", portText });
    const auto memberships = engine.groupMemberships();
    QVERIFY(memberships.count({ groupAddress(secondGroup), indexOf(u"d0"_s) }) != 0);
    for (const auto &[group, index] : memberships)
        QCOMPARE(group, groupAddress(secondGroup));
    QVERIFY(!kernelJoined(firstGroup, u"d0"_s));

    QVERIFY(sent(engine.send("to the second group")));
    QVERIFY(sink.waitForLines(2));
    QVERIFY(QByteArray::fromStdString(sink.lines().back()).endsWith("to the second group"));

    engine.stop();
    QVERIFY(engine.groupMemberships().empty());
    QVERIFY(!kernelJoined(secondGroup, u"d0"_s));
}

void GroupMembershipTest::engineMulticastTtl_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("ttl");

    QTest::newRow("default") << NetworkSettings().multicastTtl.c_str() << 4;
    QTest::newRow("one hop") << "1" << 1;
    QTest::newRow("nine hops") << "9" << 9;
    QTest::newRow("the most") << "255" << 255;
    QTest::newRow("zero") << "0" << 4;
    QTest::newRow("beyond the most") << "256" << 4;
    QTest::newRow("no number") << "abc" << 4;
}

void GroupMembershipTest::engineMulticastTtl()
{
    QFETCH(QString, setting);
    QFETCH(int, ttl);

    GroupListener listener;
    QVERIFY(listener.port() != 0);
    RecordingSink sink;
    ChatEngine engine(TimeSource::system(), systemHostName);
    NetworkSettings settings { firstGroup, "0.0.0.0", "0", "UTF-8", setting.toStdString() };
    engine.start(settings, sink);
    QVERIFY(sink.waitForBound() != 0);
    // The engine's receiver keeps the port it bound; its lines go to the listener's.
    settings.port = std::to_string(listener.port());
    engine.setSettings(settings);

    QVERIFY(sent(engine.send("hops")));
    QCOMPARE(listener.receiveTtl(), std::optional<int>(ttl));
}

void GroupMembershipTest::ipv6JoinsQualifyingInterfaces_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("member");

    QTest::newRow("up, multicast, IPv6 address") << u"s0"_s << true;
    QTest::newRow("another such") << u"s1"_s << true;
    QTest::newRow("loopback: no multicast flag") << u"lo"_s << false;
    QTest::newRow("IPv4 address alone") << u"s4"_s << false;
    QTest::newRow("down") << u"soff"_s << false;
    QTest::newRow("multicast turned off") << u"snomc"_s << false;
}

void GroupMembershipTest::ipv6JoinsQualifyingInterfaces()
{
    QFETCH(QString, device);
    QFETCH(bool, member);

    GroupMembership membership(socket6_, AF_INET6);
    membership.setIpv6Groups({ v6Group(firstV6Group) });
    QCOMPARE(joinedV6(membership, firstV6Group, device), member);
    QCOMPARE(kernelJoinedV6(firstV6Group, device), member);
    // An IPv6 socket's memberships are never taken for IPv4 ones.
    QVERIFY(membership.memberships().empty());
}

void GroupMembershipTest::ipv6JoinsAnInterfaceThatComesUpLater()
{
    const QString device = u"slate"_s;
    GroupMembership membership(socket6_, AF_INET6);
    membership.setIpv6Groups({ v6Group(firstV6Group) });
    QVERIFY(!joinedV6(membership, firstV6Group, device));
    QTRY_VERIFY_WITH_TIMEOUT(watcherListening(RTMGRP_LINK | RTMGRP_IPV6_IFADDR), patienceMs);
    QVERIFY(InterfaceControl::setFlag(device, IFF_UP, true));
    // Down again takes the address with it, so that slate qualifies in this test alone.
    auto down = qScopeGuard([&] { InterfaceControl::setFlag(device, IFF_UP, false); });
    QTRY_VERIFY_WITH_TIMEOUT(joinedV6(membership, firstV6Group, device), patienceMs);
    QVERIFY(kernelJoinedV6(firstV6Group, device));
    down.dismiss();
    QVERIFY(InterfaceControl::setFlag(device, IFF_UP, false));
    QTRY_VERIFY_WITH_TIMEOUT(!joinedV6(membership, firstV6Group, device), patienceMs);
}

void GroupMembershipTest::ipv6ChangedGroupsLeaveTheOldOnes()
{
    const QStringList devices { u"s0"_s, u"s1"_s, u"lo"_s, u"s4"_s, u"soff"_s, u"snomc"_s };
    const auto inKernel = [&devices](const char *group) {
        return std::any_of(devices.begin(), devices.end(),
            [group](const QString &device) { return kernelJoinedV6(group, device); });
    };
    {
        GroupMembership membership(socket6_, AF_INET6);
        membership.setIpv6Groups({ v6Group(firstV6Group) });
        QVERIFY(joinedV6(membership, firstV6Group, u"s0"_s));

        membership.setIpv6Groups({ v6Group(secondV6Group) });
        QVERIFY(kernelJoinedV6(secondV6Group, u"s0"_s));
        QVERIFY(kernelJoinedV6(secondV6Group, u"s1"_s));
        QVERIFY(!inKernel(firstV6Group));
        for (const auto &[group, index] : membership.ipv6Memberships())
            QVERIFY(group == v6Group(secondV6Group));

        membership.setIpv6Groups({});
        QVERIFY(membership.ipv6Memberships().empty());
        QVERIFY(!inKernel(secondV6Group));

        membership.setIpv6Groups({ v6Group(firstV6Group), v6Group(secondV6Group) });
        QVERIFY(kernelJoinedV6(firstV6Group, u"s1"_s));
        QVERIFY(kernelJoinedV6(secondV6Group, u"s1"_s));
    }
    QVERIFY(!inKernel(firstV6Group));
    QVERIFY(!inKernel(secondV6Group));
}

void GroupMembershipTest::ipv6EngineLineComesBackOncePerInterface()
{
    RecordingSink sink;
    ChatEngine engine(TimeSource::system(), systemHostName);
    engine.start({ firstV6Group, "0.0.0.0", "0" }, sink);
    const std::uint16_t port = sink.waitForBound();
    QVERIFY(port != 0);
    const std::string portText = std::to_string(port);
    engine.setSettings({ firstV6Group, "0.0.0.0", portText });
    const std::set<std::pair<PeerAddress::Bytes, int>> expected {
        { v6Group(firstV6Group), indexOf(u"s0"_s) }, { v6Group(firstV6Group), indexOf(u"s1"_s) }
    };
    QVERIFY(engine.ipv6GroupMemberships() == expected);
    // The IPv4 socket is never asked to join an IPv6 group.
    QVERIFY(engine.groupMemberships().empty());

    // Out on s0 and on s1, once each, and back from both.
    const SendResult result = engine.send("to the site group");
    QVERIFY(sent(result));
    QCOMPARE(result.addressCount, std::size_t { 1 });
    QVERIFY(sink.waitForLines(2));
    for (const std::string &line : sink.lines())
        QVERIFY(QByteArray::fromStdString(line).endsWith("to the site group"));
    QVERIFY(!sink.waitForLines(3, 200));

    engine.setSettings({ secondV6Group, "0.0.0.0", portText });
    for (const auto &[group, index] : engine.ipv6GroupMemberships())
        QVERIFY(group == v6Group(secondV6Group));
    QVERIFY(kernelJoinedV6(secondV6Group, u"s0"_s));
    QVERIFY(!kernelJoinedV6(firstV6Group, u"s0"_s));

    engine.stop();
    QVERIFY(engine.ipv6GroupMemberships().empty());
    QVERIFY(!kernelJoinedV6(secondV6Group, u"s0"_s));
    QVERIFY(!kernelJoinedV6(secondV6Group, u"s1"_s));
}

void GroupMembershipTest::ipv6EngineHopLimit_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("hops");

    QTest::newRow("default") << NetworkSettings().multicastTtl.c_str() << 4;
    QTest::newRow("one hop") << "1" << 1;
    QTest::newRow("nine hops") << "9" << 9;
    QTest::newRow("the most") << "255" << 255;
    QTest::newRow("zero") << "0" << 4;
}

void GroupMembershipTest::ipv6EngineHopLimit()
{
    QFETCH(QString, setting);
    QFETCH(int, hops);

    Ipv6GroupListener listener(firstV6Group, u"s0"_s);
    QVERIFY(listener.port() != 0);
    RecordingSink sink;
    ChatEngine engine(TimeSource::system(), systemHostName);
    // The group with its interface: out on s0 alone.
    NetworkSettings settings { "ff15::6540%s0", "0.0.0.0", "0", "UTF-8", setting.toStdString() };
    engine.start(settings, sink);
    QVERIFY(sink.waitForBound() != 0);
    settings.port = std::to_string(listener.port());
    engine.setSettings(settings);

    QVERIFY(sent(engine.send("hops")));
    const auto arrival = listener.receive();
    QVERIFY(arrival.has_value());
    QCOMPARE(arrival->hops, hops);
    QCOMPARE(arrival->interfaceIndex, indexOf(u"s0"_s));
    QVERIFY(!listener.receive(200).has_value());
}

void GroupMembershipTest::ipv6EngineAllNodesOncePerInterface()
{
    // Every host is a member of ff02::1 on every interface: the listener's own membership
    // (on s0) adds nothing, and it hears the group on each interface.
    Ipv6GroupListener listener("ff02::1", u"s0"_s);
    QVERIFY(listener.port() != 0);
    RecordingSink sink;
    ChatEngine engine(TimeSource::system(), systemHostName);
    engine.start({ "127.0.0.1", "127.0.0.1", "0" }, sink);
    QVERIFY(sink.waitForBound() != 0);
    engine.setSettings({ "ff02::1", "127.0.0.1", std::to_string(listener.port()) });

    QVERIFY(sent(engine.send("to every node of the link")));
    // Each copy comes back on its own interface and arrives at the other end of the link,
    // which lies in this namespace too; no interface that does not qualify sends one.
    const std::multiset<int> expected { indexOf(u"s0"_s), indexOf(u"s0p"_s), indexOf(u"s1"_s),
        indexOf(u"s1p"_s) };
    std::multiset<int> interfaces;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto arrival = listener.receive();
        QVERIFY(arrival.has_value());
        interfaces.insert(arrival->interfaceIndex);
    }
    QVERIFY(!listener.receive(200).has_value());
    QVERIFY(interfaces == expected);
}

void GroupMembershipTest::ipv6EngineSendFailures_data()
{
    QTest::addColumn<QString>("sendAddress");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no route to the address")
        << u"fd99::1"_s << u"Not sent: Send Error #10051 (Network is unreachable)"_s;
    QTest::newRow("an interface number that no interface has")
        << u"fe80::1%4000"_s << u"Not sent: Send Error #10049 (Can't assign requested address)"_s;
    QTest::newRow("a group on an interface number that no interface has")
        << u"ff15::6540%4000"_s
        << u"Not sent: Send Error #10049 (Can't assign requested address)"_s;
}

void GroupMembershipTest::ipv6EngineSendFailures()
{
    QFETCH(QString, sendAddress);
    QFETCH(QString, reason);

    RecordingSink sink;
    ChatEngine engine(TimeSource::system(), systemHostName);
    engine.start({ sendAddress.toStdString(), "127.0.0.1", "6540" }, sink);
    QVERIFY(sink.waitForBound() != 0);
    const SendResult result = engine.send("nowhere");
    QCOMPARE(result.status, SendResult::Status::Failed);
    QCOMPARE(QString::fromStdString(result.reason()), reason);
}

QTEST_GUILESS_MAIN(GroupMembershipTest)
#include "GroupMembershipTest.moc"
