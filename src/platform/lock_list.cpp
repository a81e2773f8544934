#include "lock_list.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace platform {

namespace {

// Longer than any line the system writes there.
constexpr std::size_t kLineBound = 4096;

// "1: POSIX  ADVISORY  WRITE 1234 fe:01:5678 0 EOF"; a request waiting has "->" before its kind.
// False for a line of another shape, or on another file.
bool parseLine(const std::string& line, dev_t dev, ino_t ino, ListedLock& lock) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, where, start;
    if (!(fields >> number >> kind)) return false;
    lock.waiting = kind == "->";
    if (lock.waiting && !(fields >> kind)) return false;
    if (!(fields >> mode >> access >> lock.pid >> where >> start)) return false;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    char end = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu%c", &major, &minor, &inode, &end) != 3) return false;
    if (major != ::major(dev) || minor != ::minor(dev) || inode != ino) return false;
    lock.kind = kind == "FLOCK"    ? ListedLock::Kind::Flock
                : kind == "POSIX"  ? ListedLock::Kind::Posix
                : kind == "OFDLCK" ? ListedLock::Kind::OpenFileDescription
                                   : ListedLock::Kind::Other;
    lock.write = access == "WRITE";
    lock.start = std::strtoll(start.c_str(), nullptr, 10);
    return true;
}

// One reading of the list.
std::optional<std::vector<ListedLock>> readOnce(dev_t dev, ino_t ino, const char* list) {
    const int fd = ::open(list, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<ListedLock> found;
    std::string line;
    char chunk[65536];
    std::size_t total = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0 || (total += static_cast<std::size_t>(n)) > kLockListBound) {
            ok = false;
            break;
        }
        for (const char* p = chunk; p < chunk + n;) {
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(chunk + n - p)));
            line.append(p, eol ? eol : chunk + n);
            if (line.size() > kLineBound) {
                ok = false;
                break;
            }
            if (!eol) break;
            ListedLock lock;
            if (parseLine(line, dev, ino, lock)) found.push_back(lock);
            line.clear();
            p = eol + 1;
        }
        if (!ok) break;
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return found;
}

}  // namespace

// The system hands the list out a page at a time: a lock taken or let go while it is read shifts
// what follows, so that one reading can miss a lock or tell one twice. Read again until two
// readings agree, a few times at most.
std::optional<std::vector<ListedLock>> locksOn(dev_t dev, ino_t ino, const char* list) {
    std::optional<std::vector<ListedLock>> last = readOnce(dev, ino, list);
    for (int reading = 0; last && reading < 3; ++reading) {
        std::optional<std::vector<ListedLock>> now = readOnce(dev, ino, list);
        if (!now || *now == *last) return now;
        last = std::move(now);
    }
    return last;
}

}  // namespace platform
