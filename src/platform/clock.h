#pragma once
// Millisecond counter, wrapping as a 32-bit value. Compare two readings only through
// their difference, so that a wrap between them does no harm.

#include <cstdint>

namespace platform {

std::int32_t timeGetTime();

// True when counter value `now` has reached `mark`.
inline bool reached(std::int32_t now, std::int32_t mark) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                     static_cast<std::uint32_t>(mark)) >= 0;
}

// Milliseconds from `now` to `mark`, negative when past.
inline std::int32_t msUntil(std::int32_t now, std::int32_t mark) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(mark) -
                                     static_cast<std::uint32_t>(now));
}

inline std::int32_t addMs(std::int32_t t, std::int32_t ms) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + static_cast<std::uint32_t>(ms));
}

// Sleeps until the counter reaches `mark` (returns at once when it has).
void sleepUntil(std::int32_t mark);

// The counter and the sleep on it as one object, so that a test can drive time itself.
class MsClock {
public:
    virtual ~MsClock() = default;
    virtual std::int32_t now() { return timeGetTime(); }
    virtual void sleepUntil(std::int32_t mark) { platform::sleepUntil(mark); }
};

// The real counter.
MsClock& systemClock();

}  // namespace platform
