#include "csv_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "whole_file.h"

namespace qz {

int appendWhole(const std::string& path, const std::string& text, bool replace) {
    const int flags = O_CREAT | (replace ? O_TRUNC : 0);
    int fd = -1;
    int opened = openFile(path, O_RDWR | flags, 0666, fd);
    const bool canRead = opened == 0;
    if (opened == EACCES) opened = openFile(path, O_WRONLY | flags, 0666, fd);
    if (opened != 0) return opened;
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

}  // namespace qz
