#include "write_failure.h"

#include <cstring>

#include "messagebox.h"
#include "program_strings.h"

namespace qz {

std::string failureText(int messageId, int err, const std::string& what) {
    return platform::ResText(messageId) + (what.empty() ? "" : "\n" + what) + "\n" + std::strerror(err);
}

void WriteFailureNotice::failed(int err, const std::string& reason) {
    // One open message says it all.
    if (reported_ || *open_) return;
    reported_ = *open_ = true;
    const std::string text = reason.empty() ? failureText(messageId_, err, what_)
                                            : platform::ResText(messageId_) + (what_.empty() ? "" : "\n" + what_) + "\n" + reason;
    platform::openMsgBox(text, platform::MsgOkOnly, "",
                         [open = open_](int) { *open = false; });
}

}  // namespace qz
