/*
 * Keeps a socket's multicast memberships in step with two things that change on their own: the
 * wanted groups and the usable interfaces. The setters store the wanted groups, drop the others
 * and call update(), which compares joined_ with a fresh interface list and joins or leaves the
 * difference. While a group is wanted, a watcher thread sleeps in poll() and calls the same
 * update() when the routing socket reports a change. mutex_ guards groups_ and joined_ between the
 * threads; watcher_ and wakeFd_ are outside it, so the setters must not run at the same time as
 * each other or the destructor.
 */
#include "GroupMembership.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

std::set<int> multicastInterfaces(int family)
{
    std::set<int> indexes;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return indexes;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs() lists an interface once per address and may give a null ifa_addr; the set
        // folds the repeats into one index.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != family || !entry->ifa_name)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_MULTICAST) == 0)
            continue;
        // Index 0 means the name no longer belongs to an interface, which can happen after the
        // list was taken.
        if (const unsigned index = ::if_nametoindex(entry->ifa_name); index != 0)
            indexes.insert(static_cast<int>(index));
    }
    ::freeifaddrs(list);
    return indexes;
}

namespace {

// A routing socket that reports links and addresses of the family coming and going; -1 when
// there is none to be had.
int openRoutingSocket(int family)
{
    // Non-blocking, because watch() reads until nothing is left and would otherwise hang in the
    // last recv().
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups
        = RTMGRP_LINK | (family == AF_INET6 ? RTMGRP_IPV6_IFADDR : RTMGRP_IPV4_IFADDR);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Without a routing socket the interfaces are looked at this often instead.
constexpr int fallbackPollMs = 2000;

} // namespace

GroupMembership::GroupMembership(int socketDescriptor, int family)
    : socket_(socketDescriptor)
    , family_(family)
{
}

GroupMembership::~GroupMembership()
{
    // The watcher ends before the groups are left, or its update() could join them again. This has
    // to precede the lock: the watcher takes mutex_ too, and joining the thread with it held could
    // deadlock.
    stopWatcher();
    std::lock_guard lock(mutex_);
    for (const auto &[group, index] : joined_)
        leave(group, index);
    joined_.clear();
}

void GroupMembership::setGroups(const std::vector<std::uint32_t> &groups)
{
    std::vector<Group> wanted(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        std::memcpy(wanted[i].data(), &groups[i], sizeof groups[i]);
    setWantedGroups(wanted);
}

void GroupMembership::setIpv6Groups(const std::vector<PeerAddress::Bytes> &groups)
{
    setWantedGroups(groups);
}

void GroupMembership::setWantedGroups(const std::vector<Group> &groups)
{
    {
        // The lock ends with this block, since update() takes the same non-recursive mutex and
        // stopWatcher() waits for a thread that may need it.
        std::lock_guard lock(mutex_);
        groups_ = groups;
        for (auto it = joined_.begin(); it != joined_.end();) {
            if (std::find(groups_.begin(), groups_.end(), it->first) == groups_.end()) {
                leave(it->first, it->second);
                it = joined_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joining here, on the caller's thread, means the first attempt at each new group is made
    // before the setter returns, not whenever the watcher gets to it.
    update();
    if (groups.empty())
        stopWatcher();
    else
        startWatcher();
}

std::set<std::pair<std::uint32_t, int>> GroupMembership::memberships() const
{
    std::set<std::pair<std::uint32_t, int>> v4;
    std::lock_guard lock(mutex_);
    if (family_ != AF_INET)
        return v4;
    for (const auto &[group, index] : joined_) {
        std::uint32_t address = 0;
        std::memcpy(&address, group.data(), sizeof address);
        v4.insert({ address, index });
    }
    return v4;
}

std::set<std::pair<PeerAddress::Bytes, int>> GroupMembership::ipv6Memberships() const
{
    std::lock_guard lock(mutex_);
    return family_ == AF_INET6 ? joined_ : std::set<std::pair<Group, int>> {};
}

void GroupMembership::update()
{
    {
        // Without a group there is nothing to join or leave: no interface is looked at, so a
        // start with a broadcast or unicast send address costs nothing here.
        std::lock_guard lock(mutex_);
        if (groups_.empty() && joined_.empty())
            return;
    }
    // The interfaces are listed without the lock, so memberships() need not wait for the system
    // calls. With group G joined on 2 and 3 and the list now {3, 4}, G is left on 2, kept on 3 and
    // joined on 4.
    const std::set<int> interfaces = multicastInterfaces(family_);
    std::lock_guard lock(mutex_);
    // An interface that no longer carries multicast is left, so that no membership outlives
    // what this object knows of (one that went away took its memberships with it).
    for (auto it = joined_.begin(); it != joined_.end();) {
        if (interfaces.count(it->second) != 0) {
            ++it;
            continue;
        }
        leave(it->first, it->second);
        it = joined_.erase(it);
    }
    for (const Group &group : groups_) {
        for (const int index : interfaces) {
            // A join that fails is not recorded, so the next update() tries it again.
            if (joined_.count({ group, index }) == 0 && join(group, index))
                joined_.insert({ group, index });
        }
    }
}

bool GroupMembership::join(const Group &group, int interfaceIndex)
{
    // EADDRINUSE: the socket is a member there already (an interface that came back).
    return changeMembership(true, group, interfaceIndex) == 0 || errno == EADDRINUSE;
}

void GroupMembership::leave(const Group &group, int interfaceIndex)
{
    // The result is dropped: on an interface that has gone there is no membership left to give up,
    // and the callers forget the pair either way.
    changeMembership(false, group, interfaceIndex);
}

int GroupMembership::changeMembership(bool join, const Group &group, int interfaceIndex) const
{
    if (family_ == AF_INET6) {
        ipv6_mreq request {};
        std::memcpy(request.ipv6mr_multiaddr.s6_addr, group.data(), group.size());
        request.ipv6mr_interface = static_cast<unsigned>(interfaceIndex);
        return ::setsockopt(socket_, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP,
            &request, sizeof request);
    }
    // ip_mreqn names the interface by index, as the IPv6 request does, so joined_ can hold the
    // same kind of pair for both families.
    ip_mreqn request {};
    std::memcpy(&request.imr_multiaddr.s_addr, group.data(), sizeof request.imr_multiaddr.s_addr);
    request.imr_ifindex = interfaceIndex;
    return ::setsockopt(socket_, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
        &request, sizeof request);
}

void GroupMembership::startWatcher()
{
    if (watcher_.joinable())
        return;
    // Made before the thread, which reads wakeFd_ as it starts. If either cannot be had, the
    // memberships still follow each setter call, but not later interface changes.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0)
        return;
    try {
        watcher_ = std::thread(&GroupMembership::watch, this);
    } catch (const std::system_error &) {
        ::close(wakeFd_);
        // stopWatcher() returns early without a thread, so the descriptor has to be released here.
        wakeFd_ = -1;
    }
}

void GroupMembership::stopWatcher()
{
    if (!watcher_.joinable())
        return;
    // An eventfd takes writes of eight bytes. watch() does not read the counter back, so the
    // descriptor stays readable until the thread sees it.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    // The descriptor is closed after the join because the thread polls it until it ends.
    watcher_.join();
    ::close(wakeFd_);
    wakeFd_ = -1;
}

void GroupMembership::watch()
{
    const int routing = openRoutingSocket(family_);
    std::array<pollfd, 2> waits { { { wakeFd_, POLLIN, 0 }, { routing, POLLIN, 0 } } };
    // Without a routing socket its entry is left out of the poll, and the timeout drives the loop.
    const nfds_t count = routing >= 0 ? 2 : 1;
    // What changed between the first look and the routing socket's opening was not reported.
    update();
    for (;;) {
        const int ready = ::poll(waits.data(), count, routing >= 0 ? -1 : fallbackPollMs);
        if (ready < 0 && errno != EINTR)
            break;
        // Looked at before the routing socket, so a stop does not wait for another round of
        // interface calls.
        if (waits[0].revents != 0)
            break;
        if (routing >= 0 && waits[1].revents != 0) {
            // What changed matters not: the interfaces are looked at anew.
            std::array<char, 8192> message;
            // Emptying the queue folds a burst of reports into one update(); messages left behind
            // would make the next poll() return at once.
            while (::recv(routing, message.data(), message.size(), 0) > 0) { }
        }
        update();
    }
    if (routing >= 0)
        ::close(routing);
}
