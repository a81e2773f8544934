#pragma once
// Records of the program's CSV files (the log, the alarm history): each written whole or not at
// all, and a run of records that cannot be written told to the operator once.

#include <string>

#include "write_failure.h"

namespace qz {

// Writes `text` to the end of the file at `path` (created when missing; emptied first when
// `replace`), with one write, and closes it. When the write fails, the file is cut back to
// the length it had, so no part of `text` stays in it. A file whose last line has no line end
// gets one first, so the text always starts on a line of its own. Gives 0, or the error number
// of the failure.
int appendWhole(const std::string& path, const std::string& text, bool replace = false);

// A file that this program writes while it holds it: an flock on a descriptor of its own, which
// another running copy, of any user, sees, and which the system lets go when the process ends,
// however it ends. The writes themselves go through appendWhole, which opens the file anew.
class WriterLock {
public:
    WriterLock() = default;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    ~WriterLock() { release(); }

    // Lets go of any file held, then holds the file at `path` (made when missing where `make`),
    // without waiting: gives 0, EWOULDBLOCK where another holder has it, or the error number of
    // opening it, as appendWhole would meet it. A file system without flocks holds nothing and
    // gives 0: the file is written unguarded.
    int take(const std::string& path, bool make);
    void release();

private:
    int fd_ = -1;
};

}  // namespace qz
