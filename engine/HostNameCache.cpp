#include "HostNameCache.h"

#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

// Shared by the cache and the lookup thread, so a thread that outlives the cache still has
// somewhere to write.
struct HostNameCache::State
{
    State(Lookup lookupFunction, std::string fallbackName)
        : lookup(std::move(lookupFunction))
        , fallback(std::move(fallbackName))
    {
    }

    const Lookup lookup;
    const std::string fallback;
    mutable std::mutex mutex;
    std::optional<std::string> answer;
    bool running = false;
};

HostNameCache::HostNameCache(Lookup lookup, std::string fallback)
    : state_(std::make_shared<State>(std::move(lookup), std::move(fallback)))
{
}

HostNameCache::~HostNameCache() = default;

void HostNameCache::refresh()
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->running || !state_->lookup)
            return;
        state_->running = true;
    }
    try {
        // Detached: nothing joins it, so a lookup that never returns keeps only its own thread
        // and the shared state alive.
        std::thread([state = state_] {
            std::optional<std::string> found;
            try {
                found = state->lookup();
            } catch (...) {
                // A failed lookup leaves the last answer standing.
            }
            std::lock_guard lock(state->mutex);
            if (found && !found->empty())
                state->answer = std::move(found);
            state->running = false;
        }).detach();
    } catch (const std::system_error &) {
        std::lock_guard lock(state_->mutex);
        state_->running = false;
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
