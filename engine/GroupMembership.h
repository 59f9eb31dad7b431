#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// A receive socket's memberships of multicast groups: each group joined on every interface that
// is up, carries multicast and has an IPv4 address, and on each such interface that comes up
// later (the routing socket tells, at once). Leaving happens when the groups change and when the
// object goes, before the socket is closed.
class GroupMembership
{
public:
    // socketDescriptor: an open IPv4 datagram socket that outlives this object.
    explicit GroupMembership(int socketDescriptor);
    ~GroupMembership(); // leaves every group; returns at once

    GroupMembership(const GroupMembership &) = delete;
    GroupMembership &operator=(const GroupMembership &) = delete;

    // Leaves the groups (network byte order) no longer wanted and joins the new ones. The
    // interfaces are watched while any group is wanted.
    void setGroups(const std::vector<std::uint32_t> &groups);

    // The (group, interface index) pairs joined now.
    std::set<std::pair<std::uint32_t, int>> memberships() const;

    // Joins the wanted groups on the interfaces that carry multicast now and forgets the
    // interfaces that are gone. The watcher calls it on every change of the interfaces.
    void update();

private:
    void startWatcher();
    void stopWatcher();
    void watch();
    void leave(std::uint32_t group, int interfaceIndex);

    const int socket_;
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> groups_;
    std::set<std::pair<std::uint32_t, int>> joined_;
    std::thread watcher_;
    int wakeFd_ = -1; // an eventfd that ends the watcher
};
