#include "HostNameCache.h"

#include "StopWorker.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

// Shared by the cache and the lookup thread, so a thread that outlives the cache still has
// somewhere to write.
struct HostNameCache::State
{
    State(Lookup lookupFunction, std::string fallbackName,
        std::chrono::steady_clock::duration interval)
        : lookup(std::move(lookupFunction))
        , fallback(std::move(fallbackName))
        , minimumInterval(interval)
    {
    }

    const Lookup lookup;
    const std::string fallback;
    const std::chrono::steady_clock::duration minimumInterval;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::string> answer;
    std::optional<std::chrono::steady_clock::time_point> lastAsked;
    bool asked = false; // a lookup is due and the thread has not taken it yet
    bool running = false; // asked, or running
    bool stopping = false;
};

HostNameCache::HostNameCache(
    Lookup lookup, std::string fallback, std::chrono::steady_clock::duration minimumInterval)
    : state_(std::make_shared<State>(std::move(lookup), std::move(fallback), minimumInterval))
{
}

HostNameCache::~HostNameCache()
{
    stopWorker(
        thread_, state_->mutex, state_->wake, state_->stopping, [this] { return state_->running; });
}

void HostNameCache::refresh()
{
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(state_->mutex);
        if (state_->running || !state_->lookup)
            return;
        if (state_->lastAsked && now - *state_->lastAsked < state_->minimumInterval)
            return;
        state_->lastAsked = now;
        state_->asked = true;
        state_->running = true;
    }
    // The thread is started by the first lookup and waits for the later ones.
    if (thread_.joinable()) {
        state_->wake.notify_one();
        return;
    }
    try {
        // The thread shares the state, so that one let go in a lookup that never returns keeps
        // only its own thread and the state alive.
        thread_ = std::thread([state = state_] { lookUpWhenAsked(*state); });
    } catch (const std::system_error &) {
        std::lock_guard lock(state_->mutex);
        state_->asked = false;
        state_->running = false;
        state_->lastAsked.reset(); // the next line tries again
    }
}

std::string HostNameCache::name() const
{
    std::lock_guard lock(state_->mutex);
    return state_->answer ? *state_->answer : state_->fallback;
}

bool HostNameCache::lookupRunning() const
{
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

void HostNameCache::lookUpWhenAsked(State &state)
{
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.wake.wait(lock, [&state] { return state.asked || state.stopping; });
        if (state.stopping)
            return;
        state.asked = false;
        lock.unlock();
        std::optional<std::string> found;
        try {
            found = state.lookup();
        } catch (...) {
            // A failed lookup leaves the last answer standing.
        }
        lock.lock();
        if (found && !found->empty())
            state.answer = std::move(found);
        state.running = false;
    }
}
