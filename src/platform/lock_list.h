#pragma once
// The system's list of the locks held on files and of the requests waiting for them
// (/proc/locks), read up to a bound.

#include <sys/types.h>

#include <optional>
#include <vector>

namespace platform {

struct ListedLock {
    enum class Kind { Flock, Posix, OpenFileDescription, Other };
    Kind kind = Kind::Other;
    bool write = false;    // WRITE; else READ (or a lease's other access)
    bool waiting = false;  // a request waiting for the lock, not a lock held
    pid_t pid = -1;        // -1 where the system does not tell it (an open file description's lock)
    long long start = 0;   // first byte
    bool operator==(const ListedLock&) const = default;
};

// Longer than the list of any real system (about 200,000 locks): such a list is not read.
inline constexpr std::size_t kLockListBound = 16u << 20;

// The locks and waiting requests on the file `dev`, `ino` in the list `list`, the system's own
// unless given; none where the list cannot be read or is longer than kLockListBound. Read again
// until two readings agree, a few times at most.
std::optional<std::vector<ListedLock>> locksOn(dev_t dev, ino_t ino, const char* list = "/proc/locks");

}  // namespace platform
