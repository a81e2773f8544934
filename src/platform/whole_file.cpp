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
#include <cerrno>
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

// The file a path names once its symbolic links are followed, also where the last one names a
// file not there yet: that file is the one to make, and the links stay.
int finalTarget(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        if (hops == 40) return ELOOP;
        std::vector<char> to(PATH_MAX);
        const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) >= to.size()) return ENAMETOOLONG;
        const std::string link(to.data(), static_cast<std::size_t>(n));
        target = !link.empty() && link.front() == '/' ? link : splitPath(target).first + "/" + link;
    }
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

// The access list (ACL) as the file system keeps it: set and read whole, no library needed.
constexpr char kAccessList[] = "system.posix_acl_access";

// The access list of the file at `path`, empty where it has none (also on a file system without
// access lists). Gives 0, or the error number of the failure.
int accessList(const std::string& path, std::string& list) {
    list.clear();
    for (;;) {
        const ssize_t size = ::getxattr(path.c_str(), kAccessList, nullptr, 0);
        if (size < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t n = ::getxattr(path.c_str(), kAccessList, list.data(), list.size());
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

int flockWithin(int fd, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return errno;
        // The end must not wait on another process.
        if (platform::terminationAsked()) return EINTR;
        if (std::chrono::steady_clock::now() >= until) return EWOULDBLOCK;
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
    std::string target;
    if (const int err = finalTarget(path, target)) return err;
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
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
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    }
    std::string list;
    if (replacing)
        if (const int err = accessList(target, list)) return err;
    const auto [folder, name] = splitPath(target);
    removeLeftovers(folder, name);
    // A name of its own beside the target, so that the rename stays within one file system. Over
    // an old file it is made for its owner alone, with no more than the old owner's rights: until
    // it has the old group, this user's own group must not read it.
    const mode_t createMode = replacing ? (old.st_mode & 0600) : 0666;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = folder + "/" + tempName(name, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int err = replacing ? takeOver(fd, old, std::move(list)) : 0;
    std::size_t done = 0;
    if (err == 0) err = writeAll(fd, text, done);
    // Only what is on the disk may replace the old file: a full disk may show itself here.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return err;
    }
    // The new name on the disk as well; the file is in place whatever this gives.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

int readWhole(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    // Not blocking: should the name have become a FIFO since it was looked at, opening it does not
    // wait for a writer, and the check below refuses it, as replaceWhole does.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? ENOTSUP : 0;
    std::string read;
    char chunk[65536];
    // One byte more than allowed tells a file that has grown since it was looked at.
    while (err == 0 && read.size() <= maxBytes) {
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, maxBytes + 1 - read.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        read.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (err == 0 && read.size() > maxBytes) err = EFBIG;
    if (err == 0) bytes = std::move(read);
    return err;
}

void removeLeftovers(const std::string& folder, const std::string& name, bool atStart) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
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

}  // namespace qz
