/*
 * Hands out time and format callbacks that read one shared, mutex-guarded state, so a change
 * through the clock shows at the next call of every source.
 */
#include "FixedClock.h"

#include <mutex>

struct FixedClock::State
{
    mutable std::mutex mutex;
    std::tm time {};
    TimeFormat format = timeFormatFromPattern("%H:%M:%S", "AM", "PM");
    int reads = 0;
};

FixedClock::FixedClock()
    : state_(std::make_shared<State>())
{
    set(9, 5, 3);
}

void FixedClock::set(int hour, int minute, int second)
{
    std::lock_guard lock(state_->mutex);
    state_->time.tm_hour = hour;
    state_->time.tm_min = minute;
    state_->time.tm_sec = second;
}

void FixedClock::setFormat(const TimeFormat &format)
{
    std::lock_guard lock(state_->mutex);
    state_->format = format;
}

TimeSource FixedClock::source() const
{
    TimeSource source;
    // Captures the shared pointer, not this, so the state lives as long as the last source.
    source.now = [state = state_] {
        std::lock_guard lock(state->mutex);
        // Only time reads are counted; asking for the format leaves the count alone.
        ++state->reads;
        return state->time;
    };
    source.format = [state = state_] {
        std::lock_guard lock(state->mutex);
        return state->format;
    };
    return source;
}

int FixedClock::reads() const
{
    std::lock_guard lock(state_->mutex);
    return state_->reads;
}
