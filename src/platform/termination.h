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

// From here on, once SIGTERM has come, the process ends within `limit` whatever it is doing: a
// system call that waits for ever (one the system restarts after the signal) holds the end up no
// longer. It then ends at once with status 0; the system lets go of its files, line and lock.
void endWithin(std::chrono::milliseconds limit);

// Readable from the moment SIGTERM has come, and for good: a wait that watches it beside its own
// file wakes at once. -1 before catchTermination.
int terminationFd();

}  // namespace platform
