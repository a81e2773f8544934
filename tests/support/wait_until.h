#pragma once
// Waiting on real time (the line, the simulator's replies, timers) by the clock, not by a count
// of steps or a fixed sleep: on a loaded machine either runs out before what it waits for has
// happened.

#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

// Far more than any load makes of a wait that takes well under a second, yet inside the
// tests' time-out.
inline constexpr std::chrono::milliseconds kWaitLimit{60'000};

// Runs `step` until `done` holds; false when `limit` of real time passes first.
template <typename Done, typename Step>
bool runUntil(Done&& done, Step&& step, std::chrono::milliseconds limit = kWaitLimit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        step();
    }
    return true;
}

// Adds what comes in on the component's line to `got` until `done` holds; false when `limit`
// passes first.
template <typename Comm, typename Done>
bool takeInputUntil(Comm& comm, std::string& got, Done&& done, std::chrono::milliseconds limit = kWaitLimit) {
    return runUntil(done, [&] {
        got += comm.InputBuffer();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }, limit);
}

}  // namespace testsupport
