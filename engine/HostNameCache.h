#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// The host name a chat line carries, looked up away from the caller's thread: a lookup that
// hangs on a silent name server never delays a line. The newest answer is kept; before the
// first one, the fallback stands in. The lookups run one after another on one thread of the
// cache's own, which waits between them, so that asking for one costs the caller no thread start.
class HostNameCache
{
public:
    using Lookup = std::function<std::string()>;

    // A lookup begins at most once in minimumInterval, so that a burst of lines wakes the lookup
    // thread once rather than once a line.
    HostNameCache(Lookup lookup, std::string fallback,
        std::chrono::steady_clock::duration minimumInterval = std::chrono::seconds(1));
    // Never waits for a lookup: the lookup thread is told to end and, when idle, waited for (it
    // ends at once); one still in a lookup finishes on its own and its answer is dropped.
    ~HostNameCache();

    HostNameCache(const HostNameCache &) = delete;
    HostNameCache &operator=(const HostNameCache &) = delete;

    // Wakes the lookup thread for a new lookup, unless one is still running or the last began
    // less than the minimum interval ago. The thread is started by the first call that needs it.
    // Returns at once.
    void refresh();

    // The newest non-empty answer, else the fallback. Never waits for a lookup.
    std::string name() const;

    // Whether a lookup is asked for or running now: true from the refresh() that asks for it
    // until its answer is kept.
    bool lookupRunning() const;

private:
    struct State;
    // The lookup thread's body: a lookup each time one is asked for, until the cache is gone.
    static void lookUpWhenAsked(State &state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};
