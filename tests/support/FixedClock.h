#pragma once

#include "TimeOfDay.h"

#include <memory>

// A clock that stands still: 09:05:03 on a 24-hour clock with a leading zero until a test sets
// another time or format. Its sources read the clock's current setting on every call, from any
// thread, and stay usable after the FixedClock itself is gone.
class FixedClock
{
public:
    FixedClock();

    void set(int hour, int minute, int second);
    void setFormat(const TimeFormat &format);

    TimeSource source() const;
    // How often a source has read the time of day.
    int reads() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
