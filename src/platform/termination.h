#pragma once
// SIGTERM (a shutdown of the machine) as a request to end: the signal only notes it; the program
// ends at its next step, and waits on the line are cut short.

namespace platform {

// From here on SIGTERM is noted instead of ending the process, also when the process was started
// with it blocked. False when it cannot be (no pipe to wake the waits).
bool catchTermination();

// SIGTERM has come since catchTermination. It stays so.
bool terminationAsked();

// Readable from the moment SIGTERM has come, and for good: a wait that watches it beside its own
// file wakes at once. -1 before catchTermination.
int terminationFd();

}  // namespace platform
