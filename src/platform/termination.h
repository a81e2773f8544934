#pragma once
// SIGTERM (a shutdown of the machine) as a request to end: the signal only notes it; the program
// ends at its next step, and waits on the line are cut short.

#include <chrono>

namespace platform {

// From here on SIGTERM is noted instead of ending the process, also when the process was started
// with it blocked. False when it cannot be (no pipe to wake the waits).
bool catchTermination();

// SIGTERM has come since catchTermination. It stays so.
bool terminationAsked();

// The longest the end after SIGTERM waits for work that finishes (below): well within what a
// shutdown allows a program (90 s as a rule).
constexpr std::chrono::seconds kFinishingBound{30};

// From here on, once SIGTERM has come, the process ends within `limit` whatever it is doing: a
// system call that waits for ever (one the system restarts after the signal) holds the end up no
// longer. It then ends at once with status 0; the system lets go of its files, line and lock.
// Only work that finishes (below) holds the end past `limit`, up to `bound` after the signal; no
// such work begins once the end has come.
void endWithin(std::chrono::milliseconds limit, std::chrono::milliseconds bound = kFinishingBound);

// Work that the end lets finish while it lives: a save under way (a write that makes progress),
// the remaining writes of a controller. Waits have no place in it: they end at once after SIGTERM;
// only a wait for another copy's save under way is such work (qz::flockWithin).
class FinishingWork {
public:
    FinishingWork();
    ~FinishingWork();
    FinishingWork(const FinishingWork&) = delete;
    FinishingWork& operator=(const FinishingWork&) = delete;
};

// Readable from the moment SIGTERM has come, and for good: a wait that watches it beside its own
// file wakes at once. -1 before catchTermination.
int terminationFd();

}  // namespace platform
