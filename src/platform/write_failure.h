#pragma once
// Writes that fail (a record of the log or the alarm history, a save of the settings store) told
// to the operator once for a run of failures.

#include <memory>
#include <string>

namespace qz {

// Message `messageId`, then `what` (a file's path, say) on a line of its own when given, then the
// system's reason for the error number `err`.
std::string failureText(int messageId, int err, const std::string& what = {});

// The operator's notice of writes to one file that fail: message `messageId` with the system's
// reason, for the first failure of a run only. A write that succeeds ends the run. A failure while
// the message is still open says nothing more. The message does not hold its caller: the poll and
// the logging go on while it is open.
class WriteFailureNotice {
public:
    explicit WriteFailureNotice(int messageId, std::string what = {}) : messageId_(messageId), what_(std::move(what)) {}

    // `reason`, where given, is told in place of the system's text for `err` (a size, say).
    void failed(int err, const std::string& reason = {});
    // A write succeeded: the next failure starts a new run.
    void written() { reported_ = false; }

private:
    int messageId_;
    std::string what_;
    bool reported_ = false;
    // Shared with the open message's answer, which may come after this notice has gone.
    std::shared_ptr<bool> open_ = std::make_shared<bool>(false);
};

}  // namespace qz
