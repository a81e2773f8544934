#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "qt_services.h"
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
// what stood there has just been removed.
enum class Found { Lock, Stray, Gone, Failed };

// Only a regular file of one name is the lock: the program writes into it.
bool isLockFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// Opens the lock in the folder `dir`, made when missing. Stray: something else stands in its place
// (a symbolic link, a FIFO, a socket, a device, another name of some other file), which is no
// running copy; `error` then says that a file exists there.
Found openLock(int dir, Fd& lock, bool& writable, int& error) {
    // No link followed, no FIFO waited on, no terminal taken.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    lock.fd = ::openat(dir, kName, O_RDWR | O_CREAT | kFlags, 0666);
    writable = lock.fd >= 0;
    // The lock of another user sharing the folder may be only readable; its flock tells all the same.
    if (lock.fd < 0 && errno == EACCES) {
        lock.fd = ::openat(dir, kName, O_RDONLY | kFlags);
        if (lock.fd < 0 && errno == ENOENT) errno = EACCES;  // none there, and none can be made
    }
    struct stat st {};
    if (lock.fd < 0) {
        error = errno;
        if (::fstatat(dir, kName, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Found::Gone : Found::Failed;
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
    }
    error = EEXIST;
    return Found::Stray;
}

// Removes what stands in the lock's place unless it has become a lock meanwhile. Starts do this one
// at a time under the folder's flock, each judging anew, so that none removes the lock another
// start has just made in place of the same stray. The wait for that flock is bounded: a process
// that holds it for ever does not hold the start.
bool removeStray(int dir, int& error) {
    Fd guard(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (guard.fd < 0) {
        error = errno;
        return false;
    }
    if (const int err = qz::flockWithin(guard.fd, std::chrono::seconds(10))) {
        error = err;
        return false;
    }
    struct stat st {};
    if (::fstatat(dir, kName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        error = errno;
        return false;
    }
    if (isLockFile(st)) return true;
    if (S_ISDIR(st.st_mode)) {
        error = EISDIR;  // an operator's folder, perhaps: not removed
        return false;
    }
    if (::unlinkat(dir, kName, 0) != 0 && errno != ENOENT) {
        error = errno;
        return false;
    }
    return true;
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
        switch (openLock(dir.fd, lock, writable, error_)) {
        case Found::Failed: return;
        case Found::Gone: continue;
        case Found::Stray:
            if (!ownFolder || !removeStray(dir.fd, error_)) return;
            continue;
        case Found::Lock: break;
        }
        // The kernel lets go of the flock when its process ends, however it ends: a lock left by a
        // copy that has gone, or cut off while it was made, is simply taken.
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                anotherRuns_ = true;
            else
                error_ = errno;
            return;
        }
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
