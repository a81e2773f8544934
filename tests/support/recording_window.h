/*
 * Implements a LinkWindow that keeps what the link sends it: each override stores its argument in
 * a public field or counts the call, so a test can read these back. processEvents and
 * showCommDialogModal also call optional hooks, so a test can act at the moment the link lets
 * events run or opens its dialog.
 */
#pragma once
// A LinkWindow that records what the link shows, for tests.

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link_window.h"

namespace testsupport {

class RecordingWindow : public qz::LinkWindow {
public:
    // setStatusPanel indexes this by panel number with no range check, so entry 0 stays unused.
    std::array<std::string, 5> panel{};       // 1..4
    std::vector<std::string> panel1History;   // every text given to panel 1
    bool commNotice = false;
    bool keyNotice = false;
    int beeps = 0;
    std::vector<int> commErrorLabels;
    std::map<qz::LinkTimer, bool> timers;
    int eventPasses = 0;
    std::vector<float> progress;
    int openingsFinished = 0;
    int refreshes = 0;
    int autoRuns = 0;
    int chartMaxCh = -1;
    std::string logCaption;
    // Both arrays are indexed directly by channel number, with no range check.
    std::array<bool, 95> logChecked{};
    std::array<bool, 95> logEnabled{};
    int loggingStarts = 0;
    std::map<std::pair<int, int>, std::string> historyCells;
    std::vector<std::string> alarmMessages;
    std::string dialogPort, dialogRate;
    int modalDialogs = 0;
    std::function<void()> onModalDialog;  // what the operator does in the dialog
    std::function<void()> onEvents;       // what runs when the link lets events run
    int timeOutMenuChecked = 0;

    void setStatusPanel(int p, const std::string& text) override {
        panel[p] = text;
        // Later texts overwrite panel[1], so its full sequence is kept separately.
        if (p == 1) panel1History.push_back(text);
    }
    void setCommErrorNoticeVisible(bool v) override { commNotice = v; }
    void setKeyNoticeVisible(bool v) override { keyNotice = v; }
    void beep() override { ++beeps; }
    void showChannelCommError(int ch) override { commErrorLabels.push_back(ch); }
    // The map keeps the last state set for each timer; a timer never touched has no entry.
    void enableTimer(qz::LinkTimer t, bool on) override { timers[t] = on; }
    void processEvents() override {
        // The count rises before the hook runs, so the hook sees its own pass counted.
        ++eventPasses;
        if (onEvents) onEvents();
    }
    void answerWaitingWindow() override {}
    void setOpeningProgress(float v) override { progress.push_back(v); }
    void finishOpening() override { ++openingsFinished; }
    void refreshDisplay() override { ++refreshes; }
    void chartAutoRun() override { ++autoRuns; }
    // Starting at -1 tells a test the value was never set.
    void setChartMaxCh(std::int16_t v) override { chartMaxCh = v; }
    std::string defaultLogFilePath() override { return "Logging/default.csv"; }
    void setLogFileCaption(const std::string& t) override { logCaption = t; }
    void setLogChannelBox(int ch, bool checked, bool enabled) override {
        logChecked[ch] = checked;
        logEnabled[ch] = enabled;
    }
    // This sets enabled only and leaves the checked state as it was.
    void enableLogChannelBox(int ch) override { logEnabled[ch] = true; }
    // This returns what setLogChannelBox last stored, or what the test put in logChecked itself.
    bool logChannelBoxChecked(int ch) override { return logChecked[ch]; }
    void startLogging() override { ++loggingStarts; }
    void setHistoryCell(int row, int col, const std::string& text) override { historyCells[{row, col}] = text; }
    void showAlarmMessage(const std::string& text) override { alarmMessages.push_back(text); }
    void setCommDialogPort(const std::string& t) override { dialogPort = t; }
    void setCommDialogRate(const std::string& t) override { dialogRate = t; }
    void showCommDialogModal() override {
        ++modalDialogs;
        // The hook plays the operator while the dialog counts as open; the call returns when the
        // hook does.
        if (onModalDialog) onModalDialog();
    }
    void checkTimeOutMenu(int tc) override { timeOutMenuChecked = tc; }
};

}  // namespace testsupport
