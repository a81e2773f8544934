#pragma once
// Records of the program's CSV files (the log, the alarm history): each written whole or not at
// all, and a run of records that cannot be written told to the operator once.

#include <memory>
#include <string>

#include "write_failure.h"

namespace qz {

struct WriteLockRequest;

// Writes `text` to the end of the file at `path` (created when missing; emptied first when
// `replace`), with one write, and closes it. When the write fails, the file is cut back to
// the length it had, so no part of `text` stays in it. A file whose last line has no line end
// gets one first, so the text always starts on a line of its own. Gives 0, or the error number
// of the failure.
int appendWhole(const std::string& path, const std::string& text, bool replace = false);

// The file that a copy of this program logs into, held from its start until it lets go: the
// rows go through the descriptor held, to the very file held, also once it has been renamed.
// What says that a copy writes it can be made only by a writer of the file: a write lock of the
// open file description, which needs the file open for writing. Readers' locks (flocks of any
// kind, read locks) are no writer. Where readers' read locks keep the write lock out, the copy
// holds a read lock, which keeps every writer's write lock out in turn, and asks for the write
// lock through a second description of the file, a request that its own read lock keeps waiting
// while it logs: that waiting request, which only a writer can make either, says so, in the
// system's list of locks. The system lets go of both when the process ends, however it ends.
class WriterLock {
public:
    WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    ~WriterLock();

    // Lets go of any file held, then holds the file at `path` (made when missing where `make`),
    // waiting for nobody: gives 0, EWOULDBLOCK where another writer holds or waits for it (or
    // where that cannot be told), or the error number of opening it, as appendWhole would meet
    // it. A file system without such locks holds nothing and gives 0: the file is written
    // unguarded.
    int take(const std::string& path, bool make);
    // As appendWhole, to the file held. A file held that no longer has a name anywhere takes no
    // rows: ENOENT.
    int append(const std::string& text, bool replace = false);
    void release();

private:
    // Gives 0 once the file open in fd_ is held (or cannot be), else the reason as take().
    int hold();
    // Gives 0 once this copy's request for the write lock waits behind readers' read locks, the only
    // writer's request there; else the reason as take().
    int waitBehindReaders();
    void stopWaiting();

    int fd_ = -1;
    bool canRead_ = false;
    // The request waiting behind readers' read locks, with its thread; none where the write lock is
    // held.
    std::unique_ptr<WriteLockRequest> waiting_;
};

}  // namespace qz
