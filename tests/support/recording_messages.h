#pragma once
// Message service for tests: records every box and answers from a queue (default: the
// first button).

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "messagebox.h"

namespace testsupport {

class RecordingMessages : public platform::MessageService {
public:
    struct Shown {
        std::string text;
        int style;
        std::string caption;
    };
    std::vector<Shown> shown;
    std::deque<int> answers;
    // File and colour dialogs: what was asked, and the answers in order (nothing = cancel;
    // with no answer queued, cancel).
    std::vector<platform::FileDialogRequest> fileRequests;
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<std::uint32_t> colorRequests;
    std::deque<std::optional<std::uint32_t>> colorAnswers;

    RecordingMessages() { platform::setMessageService(this); }
    ~RecordingMessages() override { platform::setMessageService(nullptr); }

    int messageBox(const std::string& text, int style, const std::string& caption) override {
        shown.push_back({text, style, caption});
        if (!answers.empty()) {
            int a = answers.front();
            answers.pop_front();
            return a;
        }
        return (style & platform::MsgButtonsMask) == platform::MsgYesNo ? platform::MsgYes : platform::MsgOk;
    }

    std::optional<std::string> fileDialog(const platform::FileDialogRequest& request) override {
        fileRequests.push_back(request);
        if (fileAnswers.empty()) return std::nullopt;
        auto a = fileAnswers.front();
        fileAnswers.pop_front();
        return a;
    }

    std::optional<std::uint32_t> colorDialog(std::uint32_t initialBgr) override {
        colorRequests.push_back(initialBgr);
        if (colorAnswers.empty()) return std::nullopt;
        auto a = colorAnswers.front();
        colorAnswers.pop_front();
        return a;
    }
};

// A message box that stays open, as a modal one does, while `whileOpen` runs.
class OpenMessages : public RecordingMessages {
public:
    std::function<void()> whileOpen;
    int messageBox(const std::string& text, int style, const std::string& caption) override {
        const int answer = RecordingMessages::messageBox(text, style, caption);
        if (whileOpen) whileOpen();
        return answer;
    }
};

}  // namespace testsupport
