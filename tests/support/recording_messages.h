#pragma once
// Message service for tests: records every box and answers from a queue (default: the
// first button).

#include <deque>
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
};

}  // namespace testsupport
