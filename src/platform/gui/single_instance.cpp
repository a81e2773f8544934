#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>  // renameat2
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "lock_list.h"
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
    const auto listed = locksOn(st.st_dev, st.st_ino);
    if (!listed) return std::nullopt;
    std::vector<pid_t> holders;
    for (const ListedLock& lock : *listed)
        if (lock.kind == ListedLock::Kind::Flock && !lock.waiting) holders.push_back(lock.pid);
    return holders;
}

// Who a process is, as far as files are concerned.
struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// Far more than the system writes there.
constexpr std::size_t kStatusBound = 64 * 1024;

// The credentials of the process `pid`; none where they cannot be read.
std::optional<Credentials> credentialsOf(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() + static_cast<std::size_t>(n) > kStatusBound) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
    Credentials credentials;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        // Real, effective, saved and file-system ids: files are reached with the last.
        unsigned long ids[4] = {};
        if ((key == "Uid:" || key == "Gid:") && fields >> ids[0] >> ids[1] >> ids[2] >> ids[3]) {
            if (key == "Uid:") uid = static_cast<uid_t>(ids[3]);
            else gid = static_cast<gid_t>(ids[3]);
        } else if (key == "Groups:") {
            for (unsigned long group = 0; fields >> group;) credentials.groups.push_back(static_cast<gid_t>(group));
        }
    }
    if (!uid || !gid) return std::nullopt;
    credentials.uid = *uid;
    credentials.gid = *gid;
    return credentials;
}

// Whether the folder's permissions let `who` make and remove files in it; the superuser may
// wherever it is.
bool mayWrite(const Credentials& who, const struct stat& folder) {
    if (who.uid == 0) return true;
    if (who.uid == folder.st_uid) return writes(folder, S_IWUSR, S_IXUSR);
    if (who.gid == folder.st_gid || std::find(who.groups.begin(), who.groups.end(), folder.st_gid) != who.groups.end())
        return writes(folder, S_IWGRP, S_IXGRP);
    return writes(folder, S_IWOTH, S_IXOTH);
}

// Whether the process `pid` may make and remove files in the folder; none where its credentials
// cannot be read.
std::optional<bool> mayWrite(pid_t pid, const struct stat& folder) {
    const auto who = credentialsOf(pid);
    if (!who) return std::nullopt;
    return mayWrite(*who, folder);
}

// Whether this user may remove what stands in the folder `dir` by the folder's permissions: the
// superuser only where its permission bits let it, so that what stands in another user's private
// folder stays that user's.
bool folderLetsUserWrite(int dir, const struct stat& folder) {
    if (::geteuid() != 0) return ::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) == 0;
    if (folder.st_uid == 0) return writes(folder, S_IWUSR, S_IXUSR);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(static_cast<int>(groups.size()), groups.data()))));
    if (::getegid() == folder.st_gid || std::find(groups.begin(), groups.end(), folder.st_gid) != groups.end())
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
// folder's owner, one for everybody else who may write the folder. Their rights are the lock's, so
// nobody else can hold a turn in a file of the user's own. Two, since a file of a member of the
// folder's group may be one its owner, of no such group, cannot open.
constexpr const char* kOwnersTurn = ".qz510-monitor.lock.owner";
constexpr const char* kOthersTurn = ".qz510-monitor.lock.others";

enum class Side { Owner, Others };

// Who holds the turn file `st` of `side`. Only a start that takes that turn counts: one of the
// folder's owner for the owner's file, one of anybody else who may write the folder for the other.
// A holder whose rights cannot be told counts.
Held heldByAStart(const struct stat& st, const struct stat& folder, Side side) {
    const auto holders = flockHolders(st);
    if (!holders) return Held::Unknown;
    if (holders->empty()) return Held::No;
    for (const pid_t pid : *holders) {
        const auto who = credentialsOf(pid);
        if (!who || (mayWrite(*who, folder) && (who->uid == folder.st_uid) == (side == Side::Owner)))
            return Held::ByACopy;
    }
    return Held::ByOutsiders;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file a failure is about where it is not the lock, and the owner of a file that could not
// be removed.
struct Blame {
    const char* name = nullptr;
    std::optional<uid_t> owner;
};

// What was found is to be looked at anew.
constexpr int kAgain = -1;

// A name of the file writer's shape (".NAME.qz510-tmp.PID.N"), so that one a kill leaves behind
// goes with the other leftovers at the next start.
std::string tempName(const char* name, int attempt) {
    return std::string(".") + name + ".qz510-tmp." + std::to_string(::getpid()) + "." + std::to_string(attempt);
}

// Puts a new turn file of the user's own, held, in the place of `judged` at `name`: a file the user
// cannot use that no start of `side` holds, or something else in its place. The two change places
// in one step, so that the name is never without a file, and the old one goes only while it is
// still the one judged and no start holds it; else they change back. 0 with the new file in
// `turn`; kAgain; else the error that keeps the old one, blamed on it and its owner.
int replaceTurn(int dir, const struct stat& folder, const char* name, const struct stat& judged, Side side, Fd& turn,
                Blame& blame) {
    const auto kept = [&](int err) {
        blame = {name, judged.st_uid};
        return err;
    };
    if (!folderLetsUserWrite(dir, folder)) return kept(EACCES);
    Fd made;
    std::string temp;
    for (int attempt = 0; made.fd < 0 && attempt < 100; ++attempt) {
        temp = tempName(name, attempt);
        made.fd = ::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made.fd < 0 && errno != EEXIST) return kept(errno);
    }
    if (made.fd < 0) return kept(EEXIST);
    struct stat st {}, old {};
    if (::fstat(made.fd, &st) != 0 || ::flock(made.fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::unlinkat(dir, temp.c_str(), 0);
        return kept(err);
    }
    fitRights(made.fd, st, folder);
    if (::renameat2(dir, temp.c_str(), dir, name, RENAME_EXCHANGE) != 0) {
        const int err = errno;
        ::unlinkat(dir, temp.c_str(), 0);
        if (err == ENOENT) return kAgain;
        // "Invalid argument" would read as the program's own fault.
        return kept(err == EINVAL ? ENOTSUP : err);
    }
    const bool stillJudged = ::fstatat(dir, temp.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(old, judged);
    const Held held = stillJudged && isLockFile(old) ? heldByAStart(old, folder, side) : Held::No;
    if (stillJudged && (held == Held::No || held == Held::ByOutsiders)) {
        ::unlinkat(dir, temp.c_str(), 0);
        turn.fd = made.release();
        return 0;
    }
    if (::renameat2(dir, temp.c_str(), dir, name, RENAME_EXCHANGE) == 0) ::unlinkat(dir, temp.c_str(), 0);
    return kAgain;
}

// Opens the turn file `name` of `side` into `turn`, made where missing, or put in the place of one
// the user cannot use (replaceTurn). 0; kAgain; else the error, blamed.
int openTurn(int dir, const struct stat& folder, Side side, const char* name, Fd& turn, Blame& blame) {
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return errno;
        Fd made(::openat(dir, name, kFlags | O_CREAT | O_EXCL, 0600));
        if (made.fd < 0) return errno == EEXIST ? kAgain : errno;
        if (::fstat(made.fd, &st) != 0) return errno;
        fitRights(made.fd, st, folder);
        turn.fd = made.release();
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        blame.name = name;
        return EISDIR;  // an operator's folder, perhaps: not removed
    }
    if (isLockFile(st)) {
        Fd opened(::openat(dir, name, kFlags));
        if (opened.fd >= 0) {
            struct stat now {};
            if (::fstat(opened.fd, &now) != 0) return errno;
            if (!sameFile(now, st)) return kAgain;
            fitRights(opened.fd, now, folder);
            turn.fd = opened.release();
            return 0;
        }
        if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return kAgain;
        if (errno != EACCES) {
            blame.name = name;
            return errno;
        }
        // One the user may not open may still be a start's turn: it goes once that start is over.
        const Held held = heldByAStart(st, folder, side);
        if (held == Held::ByACopy) return kAgain;
        if (held == Held::Unknown) {
            blame = {name, st.st_uid};
            return EACCES;
        }
    }
    return replaceTurn(dir, folder, name, st, side, turn, blame);
}

// Takes the turn into `turn`: the flock on the file of the user's side, while no start of the other
// side holds the other one; finding it held, lets go and tries again. A turn file that the user
// cannot use, or that only others than starts of its side hold, is replaced. 0, else the error
// that keeps it, blamed. The wait is bounded, so that a start that holds its turn for ever does
// not hold this one, and ends at once at SIGTERM.
int takeTurn(int dir, const struct stat& folder, Fd& turn, Blame& blame) {
    const Side side = folder.st_uid == ::geteuid() ? Side::Owner : Side::Others;
    const char* const mine = side == Side::Owner ? kOwnersTurn : kOthersTurn;
    const char* const theirs = side == Side::Owner ? kOthersTurn : kOwnersTurn;
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(10);
    auto nextLook = Clock::now();
    const char* waitedFor = mine;
    for (unsigned tries = 0;; ++tries) {
        if (turn.fd < 0) {
            const int opened = openTurn(dir, folder, side, mine, turn, blame);
            if (opened > 0) return opened;
        }
        if (turn.fd >= 0 && ::flock(turn.fd, LOCK_EX | LOCK_NB) == 0) {
            // A file put in its place since it was opened is the turn file now.
            struct stat held {}, named {}, other {};
            if (::fstat(turn.fd, &held) != 0) return errno;
            if (::fstatat(dir, mine, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(held, named)) {
                ::close(turn.release());
                continue;
            }
            // Taken first and looked at after: of two starts, one at least sees the other's held.
            if (::fstatat(dir, theirs, &other, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
            const Held otherHeld = heldByAStart(other, folder, side == Side::Owner ? Side::Others : Side::Owner);
            if (otherHeld == Held::No || otherHeld == Held::ByOutsiders) return 0;
            ::flock(turn.fd, LOCK_UN);
            waitedFor = theirs;
        } else if (turn.fd >= 0 && errno != EWOULDBLOCK && errno != EINTR) {
            blame.name = mine;
            return errno;
        } else if (turn.fd >= 0) {
            waitedFor = mine;
            // Held by none that takes this turn: the user cannot use it. Looked at now and then.
            struct stat held {};
            if (Clock::now() >= nextLook && ::fstat(turn.fd, &held) == 0 &&
                heldByAStart(held, folder, side) == Held::ByOutsiders) {
                ::close(turn.release());
                const int replaced = replaceTurn(dir, folder, mine, held, side, turn, blame);
                if (replaced > 0) return replaced;
                continue;
            }
            nextLook = Clock::now() + std::chrono::milliseconds(100);
        }
        if (terminationAsked()) return EINTR;
        if (Clock::now() >= until) {
            blame.name = waitedFor;
            return EWOULDBLOCK;
        }
        // Pauses that differ from process to process, so that both sides letting go at once do not
        // meet again each time.
        const unsigned pause = 200 + (static_cast<unsigned>(::getpid()) * 7919u + tries * 104729u) % 1800u;
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
    }
}

// What the link that stands in the lock's place while a removal is under way names.
constexpr const char* kSetAside = ".qz510-monitor.lock.set-aside";

// Whether `st`, in the lock's place, is such a link.
bool setAside(int dir, const struct stat& st) {
    char target[64];
    const ssize_t n = S_ISLNK(st.st_mode) ? ::readlinkat(dir, kName, target, sizeof target) : -1;
    return n >= 0 && std::string(target, static_cast<std::size_t>(n)) == kSetAside;
}

// Waits, up to a bound, for such a link to go: another start's removal ends within moments. False
// where it stays, or at SIGTERM.
bool waitWhileSetAside(int dir) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (struct stat st {}; ::fstatat(dir, kName, &st, AT_SYMLINK_NOFOLLOW) == 0 && setAside(dir, st);) {
        if (terminationAsked() || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Removes what stands in the lock's place, judged by `toGo` as `st`. It first changes places with a
// link to nothing, a stray that other starts leave until their turn, and goes only if judged so
// again there: a start that took it before it was moved is seen holding it, and it changes back;
// one after finds it gone. Where the system changes no two names in one step, it is simply
// removed. 0, else the error that keeps it.
int removeAside(int dir, const struct stat& st, const std::function<int(const struct stat&)>& toGo) {
    std::string temp;
    int made = EEXIST;
    for (int attempt = 0; made == EEXIST && attempt < 100; ++attempt) {
        temp = tempName(kName, attempt);
        made = ::symlinkat(kSetAside, dir, temp.c_str()) == 0 ? 0 : errno;
    }
    if (made == 0 && ::renameat2(dir, temp.c_str(), dir, kName, RENAME_EXCHANGE) == 0) {
        struct stat aside {};
        const bool goes = ::fstatat(dir, temp.c_str(), &aside, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(aside, st) &&
                          toGo(aside) == 0;
        if (!goes && ::renameat2(dir, temp.c_str(), dir, kName, RENAME_EXCHANGE) != 0) return errno;
        // What went, or the link back out of the way; then the link in the lock's place.
        ::unlinkat(dir, temp.c_str(), 0);
        if (goes) ::unlinkat(dir, kName, 0);
        return 0;
    }
    const int err = made == 0 ? errno : made;
    if (made == 0) ::unlinkat(dir, temp.c_str(), 0);
    if (made == 0 && err != EINVAL && err != ENOSYS) return err == ENOENT ? 0 : err;
    return ::unlinkat(dir, kName, 0) != 0 && errno != ENOENT ? errno : 0;
}

// Removes what stands in the lock's place if `toGo`, judging it anew, says so: 0 to remove it, -1 to
// leave it, else the error that keeps it. Starts do this one at a time, in turn.
bool removeJudged(int dir, const struct stat& folder, int& error, Blame& blame,
                  const std::function<int(const struct stat&)>& toGo) {
    Fd turn;
    if (const int err = takeTurn(dir, folder, turn, blame)) {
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
    if (const int err = removeAside(dir, st, toGo)) {
        error = err;
        blame.owner = st.st_uid;
        return false;
    }
    return true;
}

// Removes a stray unless it has become a lock meanwhile.
bool removeStray(int dir, const struct stat& folder, int& error, Blame& blame) {
    return removeJudged(dir, folder, error, blame, [](const struct stat& st) {
        if (isLockFile(st)) return -1;
        return S_ISDIR(st.st_mode) ? EISDIR : 0;  // an operator's folder, perhaps: not removed
    });
}

// Removes the lock `lock`, which no copy that counts holds, unless it has been replaced or a copy
// has taken it meanwhile.
bool removeUnheld(int dir, const struct stat& lock, const struct stat& folder, int& error, Blame& blame) {
    return removeJudged(dir, folder, error, blame, [&](const struct stat& st) {
        if (!sameFile(st, lock)) return -1;
        const Held held = heldBy(st, folder);
        return held == Held::No || held == Held::ByOutsiders ? 0 : -1;
    });
}

// How a start fared with the lock.
struct Outcome {
    int fd = -1;  // the lock, held
    bool anotherRuns = false;
    int error = 0;
    Blame blame;
};

Outcome takeLock(const QString& folder) {
    Outcome out;
    errno = 0;
    const int notMade = QDir().mkpath(folder) ? 0 : errno;
    Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        out.error = errno == ENOENT && notMade != 0 ? notMade : errno;
        return out;
    }
    struct stat folderStat {};
    if (::fstat(dir.fd, &folderStat) != 0) {
        out.error = errno;
        return out;
    }
    // What stands in a folder whose permissions do not let the user write it (another user's
    // private one) may be that user's: it stays, and the start is told.
    const bool mayRemove = folderStat.st_uid == ::geteuid() || folderLetsUserWrite(dir.fd, folderStat);
    // A few rounds settle it unless something keeps putting strays there; many starts at once may
    // each change what the others look at a few times. Past the rounds, the last reason stands.
    for (int round = 0; round < 20; ++round) {
        out.blame = {};
        Fd lock;
        bool writable = false;
        struct stat st {};
        Found found = openLock(dir.fd, folderStat, lock, writable, st, out.error);
        // Another name of some other file, which the user may not open: no lock either.
        if (found == Found::Failed && out.error == EACCES && S_ISREG(st.st_mode) && !isLockFile(st)) {
            found = Found::Stray;
            out.error = EEXIST;
        }
        switch (found) {
        case Found::Failed: {
            // A lock this user may not open, perhaps left by a user of the folder's group, is judged
            // by who holds it. Held by no copy, it goes in a folder the user may write; where the
            // user may not, the reason the start cannot go on stays that it cannot be opened, and
            // where its removal fails, that failure's.
            if (out.error != EACCES || !isLockFile(st)) return out;
            const Held held = heldBy(st, folderStat);
            if (held == Held::ByACopy) {
                out.anotherRuns = true;
                return out;
            }
            if (held == Held::Unknown || ::faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) != 0 ||
                !removeUnheld(dir.fd, st, folderStat, out.error, out.blame))
                return out;
            continue;
        }
        case Found::Gone: continue;
        case Found::Stray: {
            // Set aside by another start's removal: looked at anew once that is over. One that
            // stays past the wait is a stray like any other.
            struct stat now {};
            if (setAside(dir.fd, st)) {
                if (waitWhileSetAside(dir.fd)) continue;
                if (terminationAsked()) {
                    out.error = EINTR;
                    return out;
                }
            } else if (::fstatat(dir.fd, kName, &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, st)) {
                continue;  // gone or changed since it was looked at
            }
            if (!mayRemove || !removeStray(dir.fd, folderStat, out.error, out.blame)) return out;
            continue;
        }
        case Found::Made:
            out.error = 0;
            out.fd = lock.release();
            return out;
        case Found::Lock: break;
        }
        fitRights(lock.fd, st, folderStat);
        // The kernel lets go of the flock when its process ends, however it ends: a lock left by a
        // copy that has gone, or cut off while it was made, is simply taken.
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                out.error = errno;
                return out;
            }
            // One who may not write the folder, holding a lock from before its rights were narrowed,
            // loses it to a new one. A holder out of the system's list counts as a copy.
            if (heldBy(st, folderStat) != Held::ByOutsiders) {
                out.anotherRuns = true;
                return out;
            }
            if (!removeUnheld(dir.fd, st, folderStat, out.error, out.blame)) return out;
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
                out.error = err;
                return out;
            }
        }
        out.error = 0;
        out.fd = lock.release();
        return out;
    }
    // What changed in the last round gave no reason of its own.
    if (out.error == 0) out.error = EAGAIN;
    return out;
}

}  // namespace

SingleInstance::SingleInstance() {
    const QString folder = programFolderPath();
    path_ = QDir(folder).filePath(kName);
    const Outcome out = takeLock(folder);
    fd_ = out.fd;
    anotherRuns_ = out.anotherRuns;
    error_ = out.error;
    // A failure about a turn file names it; one of a removal names the owner of what stays.
    if (fd_ < 0 && !anotherRuns_) {
        if (out.blame.name) path_ = QDir(folder).filePath(QString::fromLatin1(out.blame.name));
        owner_ = out.blame.owner;
    }
}

// The file stays: removed, a start that has just opened it would hold a lock no later start sees.
SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
