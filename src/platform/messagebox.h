#pragma once
// Message boxes go through one service, so that the window shows them and a test can
// answer them and see what was asked.

#include <cstdint>
#include <functional>
#include <optional>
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

// What a file dialog is asked: open or save, its title, the folder and file name it starts
// with and its filter ("Text (*.csv)|*.csv", the pairs separated by '|').
struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string folder;
    std::string fileName;
    std::string filter;
    bool confirmOverwrite = true;  // save only
};

// What a box opened without waiting does with the button clicked (a MsgResult).
using MsgAnswer = std::function<void(int)>;

class MessageService {
public:
    virtual ~MessageService() = default;
    virtual int messageBox(const std::string& text, int style, const std::string& caption) = 0;
    // Opens the box and returns at once; `onAnswer` (when given) gets the button once the box
    // is answered. By default the box is waited for.
    virtual void openMessageBox(const std::string& text, int style, const std::string& caption, MsgAnswer onAnswer) {
        const int answer = messageBox(text, style, caption);
        if (onAnswer) onAnswer(answer);
    }
    // The chosen file's full path; nothing when cancelled.
    virtual std::optional<std::string> fileDialog(const FileDialogRequest&) { return std::nullopt; }
    // The chosen colour as 0x00BBGGRR; nothing when cancelled.
    virtual std::optional<std::uint32_t> colorDialog(std::uint32_t /*initialBgr*/) { return std::nullopt; }
};

// The service in use; nullptr restores the fallback, which prints to standard error and
// takes the first button.
void setMessageService(MessageService* service);
int msgBox(const std::string& text, int style, const std::string& caption);
// A box that does not hold its caller: what runs meanwhile (the poll, the timers) goes on, and
// only `onAnswer` waits for the answer.
void openMsgBox(const std::string& text, int style, const std::string& caption, MsgAnswer onAnswer = {});
// Through the service in use; without one, both count as cancelled.
std::optional<std::string> fileDialog(const FileDialogRequest& request);
std::optional<std::uint32_t> colorDialog(std::uint32_t initialBgr);

}  // namespace platform
