#pragma once

#include "PeerAddress.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// The indexes of the interfaces that are up, carry multicast and have an address of the family
// (AF_INET or AF_INET6).
std::set<int> multicastInterfaces(int family);

// A receive socket's memberships of multicast groups: each group joined on every interface that
// is up, carries multicast and has an address of the socket's family, and on each such interface
// that comes up later (the routing socket tells, at once). Leaving happens when the groups change
// and when the object goes, before the socket is closed.
class GroupMembership
{
public:
    // socketDescriptor: an open datagram socket of the family (AF_INET or AF_INET6) that
    // outlives this object.
    explicit GroupMembership(int socketDescriptor, int family = AF_INET);
    ~GroupMembership(); // leaves every group; returns at once

    GroupMembership(const GroupMembership &) = delete;
    GroupMembership &operator=(const GroupMembership &) = delete;

    // Leaves the groups (network byte order) no longer wanted and joins the new ones. The
    // interfaces are watched while any group is wanted.
    void setGroups(const std::vector<std::uint32_t> &groups);
    // The same for the IPv6 groups of an IPv6 socket.
    void setIpv6Groups(const std::vector<PeerAddress::Bytes> &groups);

    // The (group, interface index) pairs joined now: IPv4 groups (network byte order) on an
    // IPv4 socket, IPv6 groups on an IPv6 one.
    std::set<std::pair<std::uint32_t, int>> memberships() const;
    std::set<std::pair<PeerAddress::Bytes, int>> ipv6Memberships() const;

    // Joins the wanted groups on the interfaces that carry multicast now and forgets the
    // interfaces that are gone. The watcher calls it on every change of the interfaces.
    void update();

private:
    void startWatcher();
    void stopWatcher();
    void watch();
    // An IPv4 group is held in the first four bytes.
    using Group = PeerAddress::Bytes;
    void setWantedGroups(const std::vector<Group> &groups);
    bool join(const Group &group, int interfaceIndex);
    void leave(const Group &group, int interfaceIndex);
    // setsockopt's result for a join or a leave.
    int changeMembership(bool join, const Group &group, int interfaceIndex) const;

    const int socket_;
    const int family_;
    mutable std::mutex mutex_;
    std::vector<Group> groups_;
    std::set<std::pair<Group, int>> joined_;
    std::thread watcher_;
    int wakeFd_ = -1; // an eventfd that ends the watcher
};
