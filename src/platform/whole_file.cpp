#include "whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "termination.h"

namespace qz {

namespace {

// Folder and name of a path; "." for a name without one.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A folder held open while a path is walked and a file in it is written: each step and the write
// see the folder that was checked, whatever is renamed meanwhile.
class Folder {
public:
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    // Goes into `name`, a folder and no symbolic link: in this folder, or from the current folder
    // when `fromStart`. Gives 0, or the error number.
    int enter(const std::string& name, bool fromStart = false) {
        const int next = ::openat(fromStart ? AT_FDCWD : fd_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return errno;
        if (fd_ >= 0) ::close(fd_);
        fd_ = next;
        return 0;
    }

private:
    int fd_ = -1;
};

// Whatever stands at a name in a folder, a symbolic link itself too, held while it is looked at.
class Entry {
public:
    Entry(int folder, const std::string& name)
        : fd_(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)), error_(fd_ < 0 ? errno : 0) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    // 0, or the error number of the open.
    int error() const { return error_; }

private:
    const int fd_;
    const int error_;
};

// The names of a path in order, "." and empty ones left out.
void pushNames(const std::string& path, std::deque<std::string>& names) {
    std::deque<std::string> mine;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".") mine.push_back(part);
        at = slash + 1;
    }
    names.insert(names.begin(), mine.begin(), mine.end());
}

// Whether the symbolic link `link` in `folder` may be followed. In a folder that other users may
// write (the group's or others' write permission, or another user's folder) only a link of the
// user's own or of the folder's owner is, as the kernel does in world-writable sticky folders:
// another's link there could point a save at any file the user may write.
int mayFollow(int folder, const struct stat& link) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return errno;
    const uid_t me = ::geteuid();
    const bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_uid != me;
    return !shared || link.st_uid == me || link.st_uid == st.st_uid ? 0 : EACCES;
}

// Walks `path` as the system does, name by name, following the symbolic links met on the way
// (the last name's too) where mayFollow lets it. At the end `name` is the last name in `dir`,
// no symbolic link or not there; empty where the path ends in a folder ("/", "x/.."). Gives 0,
// or the error number: EACCES for a link that may not be followed, nothing behind it touched.
int walk(const std::string& path, Folder& dir, std::string& name) {
    if (path.empty()) return ENOENT;
    std::deque<std::string> left;
    pushNames(path, left);
    int err = dir.enter(path.front() == '/' ? "/" : ".", true);
    for (int links = 0; err == 0 && !left.empty();) {
        std::string part = std::move(left.front());
        left.pop_front();
        if (part == "..") {
            err = dir.enter(part);
            continue;
        }
        // What stands at the name, held: a link's owner and its target are read from the one
        // link, which another user cannot swap for another between the two reads.
        const Entry entry(dir.fd(), part);
        if (entry.error() != 0) {
            if (entry.error() != ENOENT || !left.empty()) return entry.error();
            name = std::move(part);  // the file to make
            return 0;
        }
        struct stat st {};
        if (::fstat(entry.fd(), &st) != 0) return errno;
        if (S_ISLNK(st.st_mode)) {
            if (++links > 40) return ELOOP;
            if ((err = mayFollow(dir.fd(), st)) != 0) return err;
            std::vector<char> to(PATH_MAX);
            const ssize_t n = ::readlinkat(entry.fd(), "", to.data(), to.size());
            if (n < 0) return errno;
            if (n == 0) return ENOENT;
            if (static_cast<std::size_t>(n) >= to.size()) return ENAMETOOLONG;
            pushNames(std::string(to.data(), static_cast<std::size_t>(n)), left);
            if (to[0] == '/') err = dir.enter("/", true);
            continue;
        }
        if (left.empty()) {
            name = std::move(part);
            return 0;
        }
        err = dir.enter(part);
    }
    name.clear();
    return err;
}

// Walks `path` into the folder it names, as walk does. Gives 0, or the error number.
int walkInto(const std::string& path, Folder& dir) {
    std::string name;
    const int err = walk(path, dir, name);
    return err != 0 || name.empty() ? err : dir.enter(name);
}

// The name of `name` in `dir` for the calls that take no folder.
std::string pathIn(const Folder& dir, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(dir.fd()) + "/" + name;
}

// A number as the writer writes it: digits only, no leading zero, at most `maxDigits` of them.
bool plainNumber(const std::string& s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits || (s.size() > 1 && s[0] == '0')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The mark in the writer's own names, ".NAME.qz510-tmp.PID.N": an operator's file does not carry
// it by chance, so only what this writer made is ever taken for its leftover.
constexpr char kTempMark[] = ".qz510-tmp.";

std::string tempName(const std::string& name, int attempt) {
    return "." + name + kTempMark + std::to_string(::getpid()) + "." + std::to_string(attempt);
}

// The process number in a name of the writer's own shape (N below 100), whose NAME is `name`
// unless that is empty; 0 for a name of any other shape.
pid_t leftoverPid(const std::string& entry, const std::string& name) {
    const std::size_t attemptDot = entry.rfind('.');
    if (entry.empty() || entry[0] != '.' || attemptDot == std::string::npos || attemptDot < 2) return 0;
    const std::size_t pidDot = entry.rfind('.', attemptDot - 1);
    const std::size_t markLength = sizeof kTempMark - 1;
    // The mark ends at the dot before the PID, and a NAME of at least one character stands before it.
    if (pidDot == std::string::npos || pidDot + 1 < markLength + 2) return 0;
    const std::size_t mark = pidDot + 1 - markLength;
    if (entry.compare(mark, markLength, kTempMark) != 0) return 0;
    const std::string attempt = entry.substr(attemptDot + 1), pid = entry.substr(pidDot + 1, attemptDot - pidDot - 1);
    if (!plainNumber(attempt, 2) || !plainNumber(pid, 10)) return 0;
    if (!name.empty() && entry.compare(1, mark - 1, name) != 0) return 0;
    const long long value = std::stoll(pid);
    return value > 0 && value <= INT_MAX ? static_cast<pid_t>(value) : 0;
}

bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// removeLeftovers in the folder held open.
void removeLeftoversIn(const Folder& folder, const std::string& name, bool atStart) {
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        const pid_t pid = leftoverPid(entry, name);
        if (pid == 0) continue;
        if (pid == self ? !atStart : processRuns(pid)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        ::unlinkat(::dirfd(dir), entry.c_str(), 0);
    }
    ::closedir(dir);
}

// The access list (ACL) as the file system keeps it: set and read whole, no library needed.
constexpr char kAccessList[] = "system.posix_acl_access";

// The access list of the file at `path` (not of a link there), empty where it has none (also on a
// file system without access lists). Gives 0, or the error number of the failure.
int accessList(const std::string& path, std::string& list) {
    list.clear();
    for (;;) {
        const ssize_t size = ::lgetxattr(path.c_str(), kAccessList, nullptr, 0);
        if (size < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t n = ::lgetxattr(path.c_str(), kAccessList, list.data(), list.size());
        if (n >= 0) {
            list.resize(static_cast<std::size_t>(n));
            return 0;
        }
        if (errno != ERANGE) return errno;  // else it grew meanwhile: again
    }
}

// The list's entry for the file's own group gets no more than anybody has (the "other" entry).
// The list is a 4-byte version, then entries of a 2-byte tag, 2-byte permissions and 4-byte id,
// little-endian.
void narrowGroupEntry(std::string& list) {
    constexpr unsigned kGroupObj = 0x04, kOther = 0x20;
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(list[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(list[at + 1])) << 8;
    };
    unsigned other = 0;
    for (std::size_t at = 4; at + 8 <= list.size(); at += 8)
        if (u16(at) == kOther) other = u16(at + 2);
    for (std::size_t at = 4; at + 8 <= list.size(); at += 8)
        if (u16(at) == kGroupObj) {
            const unsigned perm = u16(at + 2) & other;
            list[at + 2] = static_cast<char>(perm & 0xFF);
            list[at + 3] = static_cast<char>(perm >> 8);
        }
}

// The new file's owner, group, permissions and access list as the old file's, before any byte goes
// in. It is made private (see replaceWhole), takes the owner and group, and only then the old
// permissions: at no moment may it be read by more than the old one allowed.
int takeOver(int fd, const struct stat& old, std::string list) {
    mode_t mode = old.st_mode & 07777;
    // The owner and group are kept where this user may keep them (the superuser always).
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Checked below, whatever the reason.
    }
    struct stat made {};
    if (::fstat(fd, &made) != 0 || made.st_gid != old.st_gid) {
        // Another group: it gets no more than anybody had.
        mode = (mode & ~mode_t(070)) | (mode & 070 & ((mode & 07) << 3));
        narrowGroupEntry(list);
    }
    if (list.empty()) {
        // None from a default list of the folder either: the old file had none.
        if (::fremovexattr(fd, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
        return ::fchmod(fd, mode) != 0 ? errno : 0;
    }
    // The list gives the permissions and the named users' and groups' rights at once; set after the
    // permissions instead, it would let a user the list keeps out read the file for a moment. The
    // group bits are the list's mask from here on, so the permissions are not set again but for the
    // set-id and sticky bits, with those same bits.
    if (::fsetxattr(fd, kAccessList, list.data(), list.size(), 0) != 0) return errno;
    if ((mode & 07000) == 0) return 0;
    struct stat listed {};
    if (::fstat(fd, &listed) != 0) return errno;
    return ::fchmod(fd, (listed.st_mode & 0777) | (mode & 07000)) != 0 ? errno : 0;
}

}  // namespace

int flockWithin(int fd, std::chrono::milliseconds limit, std::chrono::milliseconds afterTermination) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + limit;
    std::optional<Clock::time_point> met;  // when the wait met SIGTERM
    // While the wait goes on after SIGTERM, the end waits for it as for the holder's write.
    std::optional<platform::FinishingWork> holderFinishing;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return errno;
        const auto now = Clock::now();
        if (platform::terminationAsked()) {
            if (!met) met = now;
            if (now >= *met + afterTermination) return EINTR;
            if (!holderFinishing) holderFinishing.emplace();
        } else if (now >= until) {
            return EWOULDBLOCK;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

int writeAll(int fd, const std::string& bytes, std::size_t& done) {
    done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int replaceWhole(const std::string& path, const std::string& text) {
    Folder dir;
    std::string name;
    if (const int err = walk(path, dir, name)) return err;
    if (name.empty()) return EISDIR;
    // No symbolic link any more: one put in its place since is no regular file, and refused.
    struct stat old {};
    const bool replacing = ::fstatat(dir.fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!replacing && errno != ENOENT) return errno;
    if (replacing) {
        // The rename would put a plain file in place of a FIFO or a device (/dev/null, say), which
        // is never what a save means. "Operation not supported" tells the operator that the program
        // does not save over such a thing, where "Invalid argument" would read as its own fault; a
        // folder is told as one.
        if (S_ISDIR(old.st_mode)) return EISDIR;
        if (!S_ISREG(old.st_mode)) return ENOTSUP;
        // A rename would replace a file the user may not write wherever the folder may be written.
        // A file nobody may write is a read-only mark, kept from the superuser too, whom the access
        // check lets write anything.
        if ((old.st_mode & 0222) == 0) return EACCES;
        if (::faccessat(dir.fd(), name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    }
    std::string list;
    if (replacing)
        if (const int err = accessList(pathIn(dir, name), list)) return err;
    removeLeftoversIn(dir, name, false);
    // A name of its own beside the target, so that the rename stays within one file system. Over
    // an old file it is made for its owner alone, with no more than the old owner's rights: until
    // it has the old group, this user's own group must not read it.
    const mode_t createMode = replacing ? (old.st_mode & 0600) : 0666;
    // From the new file's making to its rename the save makes progress: an end after SIGTERM lets
    // it finish, rather than cut it and leave the old file with half a new one beside it.
    const platform::FinishingWork finishing;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = tempName(name, attempt);
        fd = ::openat(dir.fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int err = replacing ? takeOver(fd, old, std::move(list)) : 0;
    std::size_t done = 0;
    if (err == 0) err = writeAll(fd, text, done);
    // Only what is on the disk may replace the old file: a full disk may show itself here.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::renameat(dir.fd(), temp.c_str(), dir.fd(), name.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlinkat(dir.fd(), temp.c_str(), 0);
        return err;
    }
    // The new name on the disk as well; the file is in place whatever this gives.
    const int synced = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (synced >= 0) {
        ::fsync(synced);
        ::close(synced);
    }
    return 0;
}

int openFile(const std::string& path, int flags, mode_t mode, int& fd) {
    Folder dir;
    std::string name;
    if (const int err = walk(path, dir, name)) return err;
    if (name.empty()) return EISDIR;
    // A symbolic link put in the name's place since it was looked at is not followed (ELOOP). Not
    // blocking, so that a FIFO there does not wait for a reader, and no terminal taken.
    fd = ::openat(dir.fd(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    struct stat st {};
    if (fd < 0) {
        // A FIFO without a reader gives "No such device or address", one the user may not open
        // "Permission denied": such a name is told as no file, as replaceWhole tells it.
        const int err = errno;
        const bool special = ::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                             !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
        return special ? ENOTSUP : err;
    }
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? ENOTSUP : 0;
    if (err == 0 && (flags & O_NONBLOCK) == 0) {
        const int now = ::fcntl(fd, F_GETFL);
        if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) err = errno;
    }
    if (err != 0) {
        ::close(fd);
        fd = -1;
    }
    return err;
}

int makeFolder(const std::string& path) {
    const auto [parent, name] = splitPath(path);
    Folder dir;
    if (const int err = walkInto(parent, dir)) return err;
    if (::mkdirat(dir.fd(), name.c_str(), 0777) == 0) return 0;
    if (errno != EEXIST) return errno;
    Folder there;
    return walkInto(path, there);
}

int readWhole(const std::string& path, std::string& bytes, std::size_t maxBytes, std::uint64_t* tooLarge) {
    // Not blocking: should the name have become a FIFO since it was looked at, opening it does not
    // wait for a writer, and the check below refuses it, as replaceWhole does.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? ENOTSUP : 0;
    std::uint64_t size = err == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (err == 0 && size > maxBytes) err = EFBIG;
    std::string read;
    try {
        if (err == 0) read.reserve(static_cast<std::size_t>(size));
        char chunk[65536];
        // One byte more than allowed tells a file that has grown since it was looked at.
        while (err == 0 && read.size() <= maxBytes) {
            const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, maxBytes + 1 - read.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) err = errno;
            if (n <= 0) break;
            read.append(chunk, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        err = ENOMEM;
    }
    if (err == 0 && read.size() > maxBytes) {
        err = EFBIG;
        size = ::fstat(fd, &st) == 0 ? std::max<std::uint64_t>(st.st_size, read.size()) : read.size();
    }
    ::close(fd);
    if (err == EFBIG && tooLarge) *tooLarge = size;
    if (err == 0) bytes = std::move(read);
    return err;
}

std::string readFailureReason(int err, std::uint64_t tooLarge) {
    std::string reason = std::strerror(err);
    if (err == EFBIG && tooLarge > 0) reason += ": " + std::to_string(tooLarge) + " bytes";
    return reason;
}

void removeLeftovers(const std::string& folder, const std::string& name, bool atStart) {
    Folder dir;
    if (walkInto(folder, dir) == 0) removeLeftoversIn(dir, name, atStart);
}

}  // namespace qz
