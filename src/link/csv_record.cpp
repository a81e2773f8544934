#include "csv_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "whole_file.h"

namespace qz {

namespace {

// Opens the file at `path` to write, with `flags` besides: to read as well where the user may
// (`canRead`). Gives 0 and the descriptor in `fd`, or the error number.
int openToWrite(const std::string& path, int flags, int& fd, bool& canRead) {
    int opened = openFile(path, O_RDWR | flags, 0666, fd);
    canRead = opened == 0;
    if (opened == EACCES) opened = openFile(path, O_WRONLY | flags, 0666, fd);
    return opened;
}

}  // namespace

int appendWhole(const std::string& path, const std::string& text, bool replace) {
    int fd = -1;
    bool canRead = false;
    if (const int opened = openToWrite(path, O_CREAT | (replace ? O_TRUNC : 0), fd, canRead)) return opened;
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
        int again = -1;
        if (openFile(path, O_WRONLY | O_NONBLOCK, 0, again) == 0) {
            if (::ftruncate(again, end) != 0) {
            }
            ::close(again);
        }
    }
    return err;
}

int WriterLock::take(const std::string& path, bool make) {
    release();
    int fd = -1;
    bool canRead = false;
    // Not blocking: a name that is no regular file must not hold the start up.
    if (const int opened = openToWrite(path, O_NONBLOCK | O_NOCTTY | (make ? O_CREAT : 0), fd, canRead)) return opened;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? err : 0;
    }
    fd_ = fd;
    return 0;
}

void WriterLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace qz
