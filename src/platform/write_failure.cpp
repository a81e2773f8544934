/*
 * Builds the operator's text for a failed write (message, an optional line for `what`, then a
 * reason). It opens that text in a box once per run of failures, sharing the open flag with the
 * box's answer so failures stay quiet until the operator closes it.
 */
#include "write_failure.h"

#include <cstring>

#include "messagebox.h"
#include "program_strings.h"

namespace qz {

namespace {

std::string withReason(int messageId, const std::string& what, const std::string& reason) {
    // An empty `what` adds no line of its own, so the reason follows straight after the message
    // text.
    return platform::ResText(messageId) + (what.empty() ? "" : "\n" + what) + "\n" + reason;
}

}  // namespace

std::string failureText(int messageId, int err, const std::string& what) {
    return withReason(messageId, what, std::strerror(err));
}

void WriteFailureNotice::failed(int err, const std::string& reason) {
    // One open message says it all.
    if (reported_ || *open_) return;
    reported_ = *open_ = true;
    platform::openMsgBox(withReason(messageId_, what_, reason.empty() ? std::strerror(err) : reason), platform::MsgOkOnly, "",
                         [open = open_](int) { *open = false; });
}

}  // namespace qz
