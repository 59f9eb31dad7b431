#pragma once

#include "AddressLookups.h"
#include "AddressResolution.h"
#include "BuildSpeed.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

// A host-name lookup that blocks until released, as one does behind a name server that never
// answers. Its state is shared with every copy of function(), so a lookup thread that outlives
// the test still finds it.
class GatedLookup
{
public:
    static constexpr int patienceMs = 5000 * zindrel::test::slowBuildFactor();

    explicit GatedLookup(std::string answer)
        : state_(std::make_shared<State>())
    {
        state_->answer = std::move(answer);
    }

    // The lookup to hand to an engine or a cache. An answer "!" throws instead.
    std::function<std::string()> function() const
    {
        return [state = state_] {
            std::unique_lock lock(state->mutex);
            ++state->started;
            state->changed.notify_all();
            state->changed.wait(lock, [&state] { return state->released; });
            std::string answer = state->answer;
            ++state->finished;
            state->changed.notify_all();
            if (answer == "!")
                throw std::runtime_error("lookup failed");
            return answer;
        };
    }

    // Lets every waiting and later lookup answer at once.
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

    void setAnswer(std::string answer)
    {
        std::lock_guard lock(state_->mutex);
        state_->answer = std::move(answer);
    }

    int started() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->started;
    }

    bool waitForStarted(int count, int timeoutMs = patienceMs) const
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
            [this, count] { return state_->started >= count; });
    }

    bool waitForFinished(int count, int timeoutMs = patienceMs) const
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
            [this, count] { return state_->finished >= count; });
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int started = 0;
        int finished = 0;
        std::string answer;
    };
    std::shared_ptr<State> state_;
};

// An address lookup held at the gate, as behind a name server that does not answer: once
// released, a dotted address as the gate's answer is found, any other text names no host, and
// "!" makes the lookup throw.
inline AddressLookups::Lookup addressLookupThrough(const GatedLookup &gate)
{
    return [answer = gate.function()](const std::string &) {
        const std::string text = answer();
        HostAddress found;
        if (const auto address = numericAddress(text)) {
            found.kind = HostAddress::Kind::Found;
            found.address = *address;
        } else {
            found.code = 11001;
        }
        return found;
    };
}
