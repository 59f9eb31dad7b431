/*
 * Answers each call at once from a table of names and lets one background thread fill it. answer()
 * either finds a usable entry or queues the name, and lookUpWhenAsked() takes names off the queue,
 * runs the lookup with no lock held, stores the result and calls the handler. Both sides share a
 * State through a shared_ptr; its mutex guards the table, the queue and the stop flag, and
 * handlerMutex guards the handler alone. The thread starts with the first name that has to be
 * looked up.
 */
#include "AddressLookups.h"

#include "StopWorker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

struct Entry
{
    std::optional<HostAddress> answer;
    AddressLookups::Clock::time_point answeredAt;
    AddressLookups::Clock::time_point askedAt;
    bool pending = false; // waiting for the thread, or in a lookup
};

} // namespace

// Shared by the object and its thread, so a thread let go in a lookup still has somewhere to
// write.
struct AddressLookups::State
{
    State(Lookup lookupFunction, Clock::duration age)
        : lookup(std::move(lookupFunction))
        , maxAge(age)
    {
    }

    const Lookup lookup;
    const Clock::duration maxAge;
    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::string, Entry> names;
    std::deque<std::string> asked;
    bool stopping = false;
    // Held while the handler runs, so that clearing it waits for a call under way.
    std::mutex handlerMutex;
    std::function<void()> answered;

    // Room for one more name: the one asked for longest ago that no lookup waits for goes.
    void makeRoom()
    {
        // Pending entries stay, because the thread will write to them. If all are pending, the
        // table grows past maxNames instead.
        while (names.size() >= maxNames) {
            auto oldest = names.end();
            for (auto it = names.begin(); it != names.end(); ++it) {
                if (!it->second.pending
                    && (oldest == names.end() || it->second.askedAt < oldest->second.askedAt))
                    oldest = it;
            }
            if (oldest == names.end())
                return;
            names.erase(oldest);
        }
    }
};

AddressLookups::AddressLookups(Lookup lookup, Clock::duration maxAge)
    : state_(std::make_shared<State>(std::move(lookup), maxAge))
{
}

AddressLookups::~AddressLookups()
{
    // The handler goes first: this waits for a call under way, and an answer that still arrives
    // later calls nothing.
    setAnsweredHandler({});
    stopWorker(thread_, state_->mutex, state_->wake, state_->stopping, [this] {
        return std::any_of(state_->names.begin(), state_->names.end(),
            [](const auto &entry) { return entry.second.pending; });
    });
}

void AddressLookups::setAnsweredHandler(std::function<void()> handler)
{
    std::lock_guard lock(state_->handlerMutex);
    state_->answered = std::move(handler);
}

// thread_ is used here without the mutex, so calls must not overlap each other or the destructor.
std::optional<HostAddress> AddressLookups::answer(const std::string &name, Clock::time_point since)
{
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->names.find(name);
        if (it == state_->names.end()) {
            state_->makeRoom();
            it = state_->names.emplace(name, Entry {}).first;
        }
        Entry &entry = it->second;
        entry.askedAt = now;
        // With a maxAge of 1 s, an answer 3 s old still serves a line entered 5 s ago, but not one
        // entered 2 s ago.
        if (entry.answer && (entry.answeredAt >= since || now - entry.answeredAt <= state_->maxAge))
            return entry.answer;
        if (entry.pending)
            return std::nullopt;
        entry.pending = true;
        state_->asked.push_back(name);
    }
    if (thread_.joinable()) {
        state_->wake.notify_one();
        return std::nullopt;
    }
    try {
        // The thread gets its own reference to the state, never the object. The name is already
        // queued, so its first wait ends without a notification.
        thread_ = std::thread([state = state_] { lookUpWhenAsked(state); });
    } catch (const std::system_error &) {
        // No thread to be had: this once the lookup runs here, so that no line waits for ever.
        const HostAddress found = state_->lookup(name);
        std::lock_guard lock(state_->mutex);
        // No thread will drain the queue, so the marks are cleared too; otherwise those names
        // would count as pending for ever.
        state_->asked.clear();
        for (auto &[key, entry] : state_->names)
            entry.pending = false;
        Entry &entry = state_->names[name];
        entry.answer = found;
        entry.answeredAt = Clock::now();
        return found;
    }
    return std::nullopt;
}

void AddressLookups::lookUpWhenAsked(const std::shared_ptr<State> &state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&state] { return !state->asked.empty() || state->stopping; });
        if (state->stopping)
            return;
        const std::string name = std::move(state->asked.front());
        state->asked.pop_front();
        // A lookup can block for long, and answer() needs this mutex meanwhile.
        lock.unlock();
        HostAddress found;
        // An exception leaving the thread function would end the process, so it becomes a failed
        // answer.
        try {
            found = state->lookup(name);
        } catch (...) {
            found.kind = HostAddress::Kind::Failed;
            found.code = 11003;
        }
        lock.lock();
        auto it = state->names.find(name);
        if (it != state->names.end()) {
            it->second.answer = found;
            it->second.answeredAt = Clock::now();
            it->second.pending = false;
        }
        lock.unlock();
        {
            // The handler must not call setAnsweredHandler(), which would lock this same mutex
            // again.
            std::lock_guard handlerLock(state->handlerMutex);
            if (state->answered)
                state->answered();
        }
        lock.lock();
    }
}
