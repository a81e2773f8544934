#pragma once
// Records of the program's CSV files (the log, the alarm history): each written whole or not at
// all, and a run of records that cannot be written told to the operator once. Files written
// whole (settings, chart files, the export) replace the old file only once complete.

#include <memory>
#include <string>

namespace qz {

// Writes `text` to the end of the file at `path` (created when missing; emptied first when
// `replace`), with one write, and closes it. When the write fails, the file is cut back to
// the length it had, so no part of `text` stays in it. A file whose last line has no line end
// gets one first, so the text always starts on a line of its own. Gives 0, or the error number
// of the failure.
int appendWhole(const std::string& path, const std::string& text, bool replace = false);

// Puts a file holding exactly `text` at `path`: the text is written to a new file beside it,
// flushed to the disk and only then renamed over the old one, which otherwise stays as it was.
// A symbolic link is followed, and an existing file's permissions kept. Gives 0, or the error
// number of the failure.
int replaceWhole(const std::string& path, const std::string& text);

// Reads the regular file at `path` whole into `bytes`, at most `maxBytes` of it. Gives 0, or the
// error number: EFBIG for a larger file, EINVAL for a name that is not a regular file (a FIFO is
// refused, not waited on). `bytes` is changed only when the whole file was read.
int readWhole(const std::string& path, std::string& bytes, std::size_t maxBytes = std::string().max_size() - 1);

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
