#pragma once
// One copy of the program per program folder.

#include <QString>
#include <sys/types.h>

#include <optional>

namespace platform {

// Holds the lock of the program's folder while the program runs: a file in the folder itself,
// so that every spelling of the folder's path finds the same lock. Only a lock held by a running
// copy of a user who may write the folder means that another instance runs; any other failure to
// take it is one of its own, with its error number. Makes the program's folder when missing.
class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    bool acquired() const { return fd_ >= 0; }
    bool anotherRuns() const { return anotherRuns_; }
    // Where the lock is, and why it could not be taken when neither of the above holds; where that
    // failure is about one of the files by which starts take turns, that file.
    QString path() const { return path_; }
    int error() const { return error_; }
    // The owner of the file at path() where the failure is that it could not be removed.
    std::optional<uid_t> owner() const { return owner_; }

private:
    // The lock's file, open and locked while the program runs; -1 when not taken.
    int fd_ = -1;
    QString path_;
    bool anotherRuns_ = false;
    int error_ = 0;
    std::optional<uid_t> owner_;
};

}  // namespace platform
