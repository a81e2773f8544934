/*
 * Sends every box and dialog to the service last given to setMessageService, held in one pointer
 * for the whole program. Without a service, a box prints its caption and text to standard error
 * and answers with its first button, and both dialogs count as cancelled.
 */
#include "messagebox.h"

#include <cstdio>
#include <utility>

namespace platform {

namespace {
MessageService* current = nullptr;
}

void setMessageService(MessageService* service) { current = service; }

int msgBox(const std::string& text, int style, const std::string& caption) {
    if (current) return current->messageBox(text, style, caption);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    // Only the low four bits choose the buttons: MsgYesNo | MsgQuestion (36) gives 4 and answers
    // MsgYes, while MsgOkCancel (1) answers MsgOk.
    switch (style & MsgButtonsMask) {
    case MsgYesNo: return MsgYes;
    default: return MsgOk;
    }
}

void openMsgBox(const std::string& text, int style, const std::string& caption, MsgAnswer onAnswer) {
    if (current) return current->openMessageBox(text, style, caption, std::move(onAnswer));
    // The fallback cannot leave a box open, so it answers at once and calls onAnswer before
    // returning.
    const int answer = msgBox(text, style, caption);
    if (onAnswer) onAnswer(answer);
}

std::optional<std::string> fileDialog(const FileDialogRequest& request) {
    if (current) return current->fileDialog(request);
    return std::nullopt;
}

std::optional<std::uint32_t> colorDialog(std::uint32_t initialBgr) {
    if (current) return current->colorDialog(initialBgr);
    return std::nullopt;
}

}  // namespace platform
