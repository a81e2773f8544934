#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "qt_services.h"
#include "termination.h"
#include "whole_file.h"

namespace platform {

namespace {

// Hidden, and without the file writer's mark for leftovers, which go at start.
constexpr const char* kName = ".qz510-monitor.lock";

// A descriptor closed when it goes.
struct Fd {
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int release() { return std::exchange(fd, -1); }
    int fd;
};

// Gone: nothing stands in the lock's place, yet none could be made there (`error` says why), or
// what stood there has just been removed. Made: the lock is new, and held.
enum class Found { Lock, Made, Stray, Gone, Failed };

// Only a regular file of one name is the lock: the program writes into it.
bool isLockFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// Whether those the bits `write` stands for may make and remove files in the folder.
bool writes(const struct stat& folder, mode_t write, mode_t search) {
    return (folder.st_mode & (write | search)) == (write | search);
}

// Rights on a lock of the user's own for those who may write the folder and for no one else, so
// that nobody else can hold it; an older lock with wider rights is narrowed. Group rights only
// where the lock has the folder's group. Another user's lock is left as it is.
void fitRights(int fd, const struct stat& lock, const struct stat& folder) {
    if (lock.st_uid != ::geteuid()) return;
    const bool groupWrites = writes(folder, S_IWGRP, S_IXGRP);
    bool folderGroup = lock.st_gid == folder.st_gid;
    if (groupWrites && !folderGroup) folderGroup = ::fchown(fd, static_cast<uid_t>(-1), folder.st_gid) == 0;
    mode_t mode = S_IRUSR | S_IWUSR;
    if (groupWrites && folderGroup) mode |= S_IRGRP | S_IWGRP;
    if (writes(folder, S_IWOTH, S_IXOTH)) mode |= S_IROTH | S_IWOTH;
    // Failing, the lock keeps its rights: then a holder who may not write the folder is passed by.
    if ((lock.st_mode & 07777) != mode) ::fchmod(fd, mode);
}

// Makes the lock in the folder `dir` where nothing stands in its place, held, with its rights and
// the process's number before it shows there: no other start sees it unheld or may not open it
// for want of rights, and removes it as left behind. 0, EEXIST where something has come in its
// place meanwhile, EOPNOTSUPP where the system makes no file without a name, else the error.
int makeLock(int dir, const struct stat& folder, Fd& lock, struct stat& st) {
    Fd made(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (made.fd < 0) return errno == EISDIR || errno == EOPNOTSUPP ? EOPNOTSUPP : errno;
    if (::fstat(made.fd, &st) != 0) return errno;
    fitRights(made.fd, st, folder);
    std::size_t written = 0;
    if (::flock(made.fd, LOCK_EX | LOCK_NB) != 0) return errno;
    if (const int err = qz::writeAll(made.fd, std::to_string(::getpid()) + "\n", written)) return err;
    // Named through its descriptor, which needs no privilege; without the process file system, none.
    const std::string self = "/proc/self/fd/" + std::to_string(made.fd);
    if (::linkat(AT_FDCWD, self.c_str(), dir, kName, AT_SYMLINK_FOLLOW) != 0) return errno == ENOENT ? EOPNOTSUPP : errno;
    if (::fstat(made.fd, &st) != 0) return errno;
    lock.fd = made.release();
    return 0;
}

// Opens the lock in the folder `dir`, made when missing; `st` tells what stands there. Stray:
// something else stands in its place (a symbolic link, a FIFO, a socket, a device, another name of
// some other file), which is no running copy; `error` then says that a file exists there.
Found openLock(int dir, const struct stat& folder, Fd& lock, bool& writable, struct stat& st, int& error) {
    // No link followed, no FIFO waited on, no terminal taken. Made private: its rights are given after.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    lock.fd = ::openat(dir, kName, O_RDWR | kFlags);
    if (lock.fd < 0 && errno == ENOENT) {
        const int err = makeLock(dir, folder, lock, st);
        if (err == 0) return Found::Made;
        if (err == EEXIST) return Found::Gone;  // judged anew
        if (err != EOPNOTSUPP) {
            error = err;
            st = {};
            return Found::Failed;
        }
        lock.fd = ::openat(dir, kName, O_RDWR | O_CREAT | kFlags, 0600);
    }
    writable = lock.fd >= 0;
    // The lock of another user sharing the folder may be only readable; its flock tells all the same.
    if (lock.fd < 0 && errno == EACCES) {
        lock.fd = ::openat(dir, kName, O_RDONLY | kFlags);
        if (lock.fd < 0 && errno == ENOENT) errno = EACCES;  // none there, and none can be made
    }
    if (lock.fd < 0) {
        error = errno;
        if (::fstatat(dir, kName, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Found::Gone : Found::Failed;
        // Removed by another start while it was looked at.
        if (S_ISREG(st.st_mode) && st.st_nlink == 0) return Found::Gone;
        // A link or a socket, refused, that another start has just replaced with the lock.
        if ((error == ELOOP || error == ENXIO) && S_ISREG(st.st_mode)) return Found::Gone;
        // Judged by what stands there: a regular file or a folder that cannot be opened stays a
        // failure of its own.
        if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return Found::Failed;
    } else {
        if (::fstat(lock.fd, &st) != 0) {
            error = errno;
            return Found::Failed;
        }
        if (isLockFile(st)) return Found::Lock;
        ::close(lock.release());
        if (S_ISREG(st.st_mode) && st.st_nlink == 0) return Found::Gone;
    }
    error = EEXIST;
    return Found::Stray;
}

// The processes that hold an flock on the file `st`, as the system lists them; none where the
// list cannot be read.
std::optional<std::vector<pid_t>> flockHolders(const struct stat& st) {
    std::ifstream locks("/proc/locks");
    if (!locks) return std::nullopt;
    std::vector<pid_t> holders;
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fe:01:5678 0 EOF"; a process waiting has "->" before FLOCK.
        std::istringstream fields(line);
        std::string number, kind, advisory, access, where;
        pid_t pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (fields >> number >> kind >> advisory >> access >> pid >> where && kind == "FLOCK" &&
            std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 && major == ::major(st.st_dev) &&
            minor == ::minor(st.st_dev) && inode == st.st_ino)
            holders.push_back(pid);
    }
    return holders;
}

// Whether the process `pid` may make and remove files in the folder, by the folder's permissions (a
// process of the superuser's may); none where its credentials cannot be read.
std::optional<bool> mayWrite(pid_t pid, const struct stat& folder) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
    std::vector<gid_t> groups;
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        // Real, effective, saved and file-system ids: files are reached with the last.
        unsigned long ids[4] = {};
        if ((key == "Uid:" || key == "Gid:") && fields >> ids[0] >> ids[1] >> ids[2] >> ids[3]) {
            if (key == "Uid:") uid = static_cast<uid_t>(ids[3]);
            else gid = static_cast<gid_t>(ids[3]);
        } else if (key == "Groups:") {
            for (unsigned long group = 0; fields >> group;) groups.push_back(static_cast<gid_t>(group));
        }
    }
    if (!uid || !gid) return std::nullopt;
    if (*uid == 0) return true;
    if (*uid == folder.st_uid) return writes(folder, S_IWUSR, S_IXUSR);
    if (*gid == folder.st_gid || std::find(groups.begin(), groups.end(), folder.st_gid) != groups.end())
        return writes(folder, S_IWGRP, S_IXGRP);
    return writes(folder, S_IWOTH, S_IXOTH);
}

// Who holds the lock `st`. Only a process that may write the folder is a copy that counts: nobody
// else can stop a start. A holder whose rights cannot be told counts as a copy. Unknown: the
// system's list of locks cannot be read.
enum class Held { Unknown, No, ByOutsiders, ByACopy };

Held heldBy(const struct stat& st, const struct stat& folder) {
    const auto holders = flockHolders(st);
    if (!holders) return Held::Unknown;
    if (holders->empty()) return Held::No;
    for (const pid_t pid : *holders)
        if (mayWrite(pid, folder).value_or(true)) return Held::ByACopy;
    return Held::ByOutsiders;
}

// Files whose flock is a start's turn to remove what stands in the lock's place: one for the
// folder's owner, one for everybody else who may write the folder. Only those may make them, and
// their rights are the lock's, so nobody else can hold a turn. Two, since a file of a member of the
// folder's group may be one its owner, of no such group, cannot open.
constexpr const char* kOwnersTurn = ".qz510-monitor.lock.owner";
constexpr const char* kOthersTurn = ".qz510-monitor.lock.others";

// Takes the turn into `turn`: the flock on the file of the user's side, while no start of the other
// side holds the other one; finding it held, lets go and tries again. 0, else the error that keeps
// it. The wait is bounded, so that a start that holds its turn for ever does not hold this one,
// and ends at once at SIGTERM.
int takeTurn(int dir, const struct stat& folder, Fd& turn) {
    const bool owner = folder.st_uid == ::geteuid();
    const char* const mine = owner ? kOwnersTurn : kOthersTurn;
    const char* const theirs = owner ? kOthersTurn : kOwnersTurn;
    turn.fd = ::openat(dir, mine, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat st {};
    if (turn.fd < 0 || ::fstat(turn.fd, &st) != 0) return errno;
    if (!isLockFile(st)) return EEXIST;
    fitRights(turn.fd, st, folder);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (unsigned tries = 0;; ++tries) {
        if (::flock(turn.fd, LOCK_EX | LOCK_NB) == 0) {
            // Taken first and looked at after: of two starts, one at least sees the other's held.
            struct stat other {};
            if (::fstatat(dir, theirs, &other, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
            const Held held = heldBy(other, folder);
            if (held == Held::No || held == Held::ByOutsiders) return 0;
            ::flock(turn.fd, LOCK_UN);
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            return errno;
        }
        if (terminationAsked()) return EINTR;
        if (std::chrono::steady_clock::now() >= until) return EWOULDBLOCK;
        // Pauses that differ from process to process, so that both sides letting go at once do not
        // meet again each time.
        const unsigned pause = 200 + (static_cast<unsigned>(::getpid()) * 7919u + tries * 104729u) % 1800u;
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
    }
}

// Removes what stands in the lock's place if `toGo`, judging it anew, says so: 0 to remove it, -1 to
// leave it, else the error that keeps it. Starts do this one at a time, in turn.
bool removeJudged(int dir, const struct stat& folder, int& error, const std::function<int(const struct stat&)>& toGo) {
    Fd turn;
    if (const int err = takeTurn(dir, folder, turn)) {
        error = err;
        return false;
    }
    struct stat st {};
    if (::fstatat(dir, kName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        error = errno;
        return false;
    }
    const int verdict = toGo(st);
    if (verdict < 0) return true;
    if (verdict > 0) {
        error = verdict;
        return false;
    }
    if (::unlinkat(dir, kName, 0) != 0 && errno != ENOENT) {
        error = errno;
        return false;
    }
    return true;
}

// Removes a stray unless it has become a lock meanwhile.
bool removeStray(int dir, const struct stat& folder, int& error) {
    return removeJudged(dir, folder, error, [](const struct stat& st) {
        if (isLockFile(st)) return -1;
        return S_ISDIR(st.st_mode) ? EISDIR : 0;  // an operator's folder, perhaps: not removed
    });
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the lock `lock`, which no copy that counts holds, unless it has been replaced or a copy
// has taken it meanwhile.
bool removeUnheld(int dir, const struct stat& lock, const struct stat& folder, int& error) {
    return removeJudged(dir, folder, error, [&](const struct stat& st) {
        if (!sameFile(st, lock)) return -1;
        const Held held = heldBy(st, folder);
        return held == Held::No || held == Held::ByOutsiders ? 0 : -1;
    });
}

}  // namespace

SingleInstance::SingleInstance() {
    const QString folder = programFolderPath();
    path_ = QDir(folder).filePath(kName);
    errno = 0;
    const int notMade = QDir().mkpath(folder) ? 0 : errno;
    Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        error_ = errno == ENOENT && notMade != 0 ? notMade : errno;
        return;
    }
    struct stat folderStat {};
    if (::fstat(dir.fd, &folderStat) != 0) {
        error_ = errno;
        return;
    }
    // What stands in a folder of another user's may be that user's: it stays, and the start is told.
    const bool ownFolder = folderStat.st_uid == ::geteuid();
    // A few rounds settle it unless something keeps putting strays there. Past them, the last
    // reason stands.
    for (int round = 0; round < 5; ++round) {
        Fd lock;
        bool writable = false;
        struct stat st {};
        switch (openLock(dir.fd, folderStat, lock, writable, st, error_)) {
        case Found::Failed: {
            // A lock this user may not open, perhaps left by a user of the folder's group, is judged
            // by who holds it. Held by no copy, it goes in a folder the user may write; where the
            // user may not, the reason the start cannot go on stays that it cannot be opened, and
            // where its removal fails, that failure's.
            if (error_ != EACCES || !isLockFile(st)) return;
            const Held held = heldBy(st, folderStat);
            if (held == Held::ByACopy) {
                anotherRuns_ = true;
                return;
            }
            if (held == Held::Unknown || ::faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) != 0 ||
                !removeUnheld(dir.fd, st, folderStat, error_))
                return;
            continue;
        }
        case Found::Gone: continue;
        case Found::Stray:
            if (!ownFolder || !removeStray(dir.fd, folderStat, error_)) return;
            continue;
        case Found::Made:
            error_ = 0;
            fd_ = lock.release();
            return;
        case Found::Lock: break;
        }
        fitRights(lock.fd, st, folderStat);
        // The kernel lets go of the flock when its process ends, however it ends: a lock left by a
        // copy that has gone, or cut off while it was made, is simply taken.
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                error_ = errno;
                return;
            }
            // One who may not write the folder, holding a lock from before its rights were narrowed,
            // loses it to a new one. A holder out of the system's list counts as a copy.
            if (heldBy(st, folderStat) != Held::ByOutsiders) {
                anotherRuns_ = true;
                return;
            }
            if (!removeUnheld(dir.fd, st, folderStat, error_)) return;
            continue;
        }
        // A lock removed or replaced before its flock was taken is no longer the folder's.
        struct stat now {};
        if (::fstatat(dir.fd, kName, &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, st)) continue;
        // The process, for whoever looks. A lock that cannot be written (a full disk, a file-size
        // limit) is told at once.
        std::size_t written = 0;
        if (writable) {
            // Just opened: the file's start is where the write goes.
            const int err = ::ftruncate(lock.fd, 0) != 0 ? errno : qz::writeAll(lock.fd, std::to_string(::getpid()) + "\n", written);
            if (err != 0) {
                error_ = err;
                return;
            }
        }
        error_ = 0;
        fd_ = lock.release();
        return;
    }
}

// The file stays: removed, a start that has just opened it would hold a lock no later start sees.
SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
