#pragma once

#include "AddressResolution.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// The addresses of host names, looked up away from the caller's thread, so that a silent name
// server never stops the window. Answers are kept for a short while: a line uses an answer at
// most maxAge old, or one that came after the line was entered, and otherwise waits for a new
// lookup. The lookups run one after another on one thread of the object's own.
class AddressLookups
{
public:
    using Clock = std::chrono::steady_clock;
    using Lookup = std::function<HostAddress(const std::string &name)>;

    // The most names kept; the answer asked for longest ago goes first.
    static constexpr std::size_t maxNames = 64;

    explicit AddressLookups(
        Lookup lookup = lookUpHostAddress, Clock::duration maxAge = std::chrono::seconds(1));
    // Never waits for a lookup: an idle lookup thread ends at once and is waited for; one in a
    // lookup is let go, and its answer dropped.
    ~AddressLookups();

    AddressLookups(const AddressLookups &) = delete;
    AddressLookups &operator=(const AddressLookups &) = delete;

    // Called on the lookup thread after each answer, outside any lock of the lookups. Once set
    // to empty, or once the object is gone, it is not called again; it may be running while the
    // setter waits, never after the setter returns.
    void setAnsweredHandler(std::function<void()> handler);

    // The answer for name that came at or after since, or else one at most maxAge old. When
    // there is none, a lookup is asked for (unless one for the name is waiting or running) and
    // no value is given. Never waits.
    std::optional<HostAddress> answer(const std::string &name, Clock::time_point since);

private:
    struct State;
    static void lookUpWhenAsked(const std::shared_ptr<State> &state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};
