/*
 * A steady millisecond counter counted from program start and truncated to 32 bits, with a sleep
 * on it and one shared clock object.
 */
#include "clock.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point epoch = Clock::now();
}  // namespace

std::int32_t timeGetTime() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - epoch).count();
    // Going through uint32 makes the wrap well defined; the counter wraps after 2^32 ms, about
    // 49.7 days.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

void sleepUntil(std::int32_t mark) {
    for (;;) {
        std::int32_t left = msUntil(timeGetTime(), mark);
        if (left <= 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
}

MsClock& systemClock() {
    static MsClock clock;
    return clock;
}

}  // namespace platform
