#include "write_failure.h"

#include <cstring>

#include "messagebox.h"
#include "program_strings.h"

namespace qz {

std::string failureText(int messageId, int err, const std::string& what) {
    return platform::ResText(messageId) + (what.empty() ? "" : "\n" + what) + "\n" + std::strerror(err);
}

void WriteFailureNotice::failed(int err) {
    // One open message says it all.
    if (reported_ || *open_) return;
    reported_ = *open_ = true;
    platform::openMsgBox(failureText(messageId_, err, what_), platform::MsgOkOnly, "",
                         [open = open_](int) { *open = false; });
}

}  // namespace qz
