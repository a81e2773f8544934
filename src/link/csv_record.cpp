#include "csv_record.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "messagebox.h"
#include "program_strings.h"

namespace qz {

namespace {

// Every byte, or the error number of the write that failed.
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

}  // namespace

int appendWhole(const std::string& path, const std::string& text, bool replace) {
    const int flags = O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : 0);
    int fd = ::open(path.c_str(), O_RDWR | flags, 0666);
    bool canRead = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags, 0666);
    if (fd < 0) return errno;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    std::string out;
    char last = '\n';
    if (end > 0 && canRead && ::pread(fd, &last, 1, end - 1) == 1 && last != '\n') out = "\r\n";
    out += text;
    std::size_t done = 0;
    int err = writeAll(fd, out, done);
    if (done < out.size() && ::ftruncate(fd, end) != 0) {
        // Nothing more can be done; the next record still starts on a line of its own.
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
        // A file system may report a lost write only at the close: take the whole text back.
        if (::truncate(path.c_str(), end) != 0) {
        }
    }
    return err;
}

int replaceWhole(const std::string& path, const std::string& text) {
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) return errno;
        target = resolved;
    }
    const bool replacing = ::stat(target.c_str(), &st) == 0;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A name of its own beside the target, so that the rename stays within one file system.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = folder + "/." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    std::size_t done = 0;
    int err = writeAll(fd, text, done);
    // Only what is on the disk may replace the old file: a full disk may show itself here.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (err == 0 && replacing && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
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
    // wait for a writer, and the check below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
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

std::string failureText(int messageId, int err) { return platform::ResText(messageId) + "\n" + std::strerror(err); }

void WriteFailureNotice::failed(int err) {
    // One open message says it all.
    if (reported_ || *open_) return;
    reported_ = *open_ = true;
    platform::openMsgBox(platform::ResText(messageId_) + "\n" + std::strerror(err), platform::MsgOkOnly, "",
                         [open = open_](int) { *open = false; });
}

}  // namespace qz
