#pragma once

#include <functional>
#include <memory>
#include <string>

// The host name a chat line carries, looked up away from the caller's thread: a lookup that
// hangs on a silent name server never delays a line. The newest answer is kept; before the
// first one, the fallback stands in.
class HostNameCache
{
public:
    using Lookup = std::function<std::string()>;

    HostNameCache(Lookup lookup, std::string fallback);
    // Never waits for a lookup: one still running finishes on its own and its answer is dropped.
    ~HostNameCache();

    HostNameCache(const HostNameCache &) = delete;
    HostNameCache &operator=(const HostNameCache &) = delete;

    // Starts a lookup on a thread of its own, unless one is still running. Returns at once.
    void refresh();

    // The newest non-empty answer, else the fallback. Never waits for a lookup.
    std::string name() const;

    // Whether a lookup is running now.
    bool lookupRunning() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
