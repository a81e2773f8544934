#pragma once
// Message boxes go through one service, so that the window shows them and a test can
// answer them and see what was asked.

#include <string>

namespace platform {

enum MsgStyle : int {
    MsgOkOnly = 0,
    MsgOkCancel = 1,
    MsgYesNo = 4,
    MsgCritical = 16,
    MsgQuestion = 32,
    MsgExclamation = 48,
    MsgInformation = 64,
};
constexpr int MsgButtonsMask = 0x0F;

enum MsgResult : int { MsgOk = 1, MsgCancel = 2, MsgYes = 6, MsgNo = 7 };

class MessageService {
public:
    virtual ~MessageService() = default;
    virtual int messageBox(const std::string& text, int style, const std::string& caption) = 0;
};

// The service in use; nullptr restores the fallback, which prints to standard error and
// takes the first button.
void setMessageService(MessageService* service);
int msgBox(const std::string& text, int style, const std::string& caption);

}  // namespace platform
