#pragma once
// Records of the program's CSV files (the log, the alarm history): each written whole or not at
// all, and a run of records that cannot be written told to the operator once.

#include <memory>
#include <string>

namespace qz {

// Writes `text` to the end of the file at `path` (created when missing; emptied first when
// `replace`), with one write, and closes it. When the write fails, the file is cut back to
// the length it had, so no part of `text` stays in it. A file whose last line has no line end
// gets one first, so the text always starts on a line of its own. Gives 0, or the error number
// of the failure.
int appendWhole(const std::string& path, const std::string& text, bool replace = false);

// Message `messageId` followed by the system's reason for the error number `err`.
std::string failureText(int messageId, int err);

// The operator's notice of records that cannot be written to one file: message `messageId`
// with the system's reason, for the first failure of a run only. A record written again ends
// the run. A failure while the message is still open says nothing more. The message does not
// hold its caller: the poll and the logging go on while it is open.
class WriteFailureNotice {
public:
    explicit WriteFailureNotice(int messageId) : messageId_(messageId) {}

    void failed(int err);
    // A record was written: the next failure starts a new run.
    void written() { reported_ = false; }

private:
    int messageId_;
    bool reported_ = false;
    // Shared with the open message's answer, which may come after this notice has gone.
    std::shared_ptr<bool> open_ = std::make_shared<bool>(false);
};

}  // namespace qz
