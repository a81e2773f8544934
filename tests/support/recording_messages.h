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
    // Boxes opened without waiting stay open, when `keepOpen` is set, until answerOpen().
    bool keepOpen = false;
    struct OpenBox {
        std::size_t shownIndex;
        int answer;
        platform::MsgAnswer onAnswer;
    };
    std::deque<OpenBox> open;
    // File and colour dialogs: what was asked, and the answers in order (nothing = cancel;
    // with no answer queued, cancel).
    std::vector<platform::FileDialogRequest> fileRequests;
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<std::uint32_t> colorRequests;
    std::deque<std::optional<std::uint32_t>> colorAnswers;

    RecordingMessages() { platform::setMessageService(this); }
    ~RecordingMessages() override { platform::setMessageService(nullptr); }

    void openMessageBox(const std::string& text, int style, const std::string& caption,
                        platform::MsgAnswer onAnswer) override {
        const int answer = RecordingMessages::messageBox(text, style, caption);
        if (keepOpen) open.push_back({shown.size() - 1, answer, std::move(onAnswer)});
        else if (onAnswer) onAnswer(answer);
    }

    // Answers the box open longest, with `answer` or else the one queued when it opened.
    void answerOpen(std::optional<int> answer = std::nullopt) {
        if (open.empty()) return;
        OpenBox box = std::move(open.front());
        open.pop_front();
        if (box.onAnswer) box.onAnswer(answer.value_or(box.answer));
    }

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

// Runs `check` while a message is open: for a box that holds its caller, as it opens (inside
// it); for one that does not, once it has opened, while it stays open. `opened` waits for the
// box; false when none opened.
inline bool whileMessageOpen(OpenMessages& box, const std::function<bool()>& opened,
                             const std::function<void()>& check) {
    box.keepOpen = true;
    bool checked = false;
    box.whileOpen = [&] {
        if (checked) return;
        checked = true;
        check();
    };
    const bool ok = opened();
    box.whileOpen = nullptr;
    if (ok && !checked && !box.open.empty()) check();
    return ok;
}

}  // namespace testsupport
