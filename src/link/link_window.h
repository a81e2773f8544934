#pragma once
// What the controller link does on the window, behind one interface: the main window
// implements it, tests record it.

#include <cstdint>
#include <string>

namespace qz {

enum class LinkTimer { Timer3, Timer4, Timer5 };

class LinkWindow {
public:
    virtual ~LinkWindow() = default;

    // StatusBar1, panels 1..4.
    virtual void setStatusPanel(int panel, const std::string& text) = 0;
    // Text_readmsg2 (communication error) and Text_readmsg3 (key operation).
    virtual void setCommErrorNoticeVisible(bool visible) = 0;
    virtual void setKeyNoticeVisible(bool visible) = 0;
    virtual void beep() = 0;
    // The communication-error label of a channel's display row.
    virtual void showChannelCommError(int ch) = 0;
    virtual void enableTimer(LinkTimer timer, bool enabled) = 0;
    // One pass over pending window events.
    virtual void processEvents() = 0;
    // The same, but only while a window that blocks all others (a message) waits for the
    // operator: it answers then, and no other window can be reached.
    virtual void answerWaitingWindow() = 0;

    // Opening screen progress; then the opening screen goes and the main window shows.
    virtual void setOpeningProgress(float value) = 0;
    virtual void finishOpening() = 0;

    // SelectDispItem.
    virtual void refreshDisplay() = 0;
    // Trend chart: auto_run and ChartMaxCh.
    virtual void chartAutoRun() = 0;
    virtual void setChartMaxCh(std::int16_t value) = 0;

    // CSV logging resumed at start: the file-name caption, the per-channel boxes, the start.
    virtual std::string defaultLogFilePath() = 0;
    virtual void setLogFileCaption(const std::string& text) = 0;
    virtual void setLogChannelBox(int ch, bool checked, bool enabled) = 0;
    virtual void enableLogChannelBox(int ch) = 0;
    virtual bool logChannelBoxChecked(int ch) = 0;
    virtual void startLogging() = 0;

    // Alarm history grid (row 0..101, column 0..3) and the alarm message windows.
    virtual void setHistoryCell(int row, int col, const std::string& text) = 0;
    virtual void showAlarmMessage(const std::string& text) = 0;

    // Communication settings dialog: its boxes (loading it hidden) and its modal showing.
    virtual void setCommDialogPort(const std::string& text) = 0;
    virtual void setCommDialogRate(const std::string& text) = 0;
    virtual void showCommDialogModal() = 0;
    // Check mark of the time-out menu item 1..14, removed from the others.
    virtual void checkTimeOutMenu(int timeCount) = 0;
};

}  // namespace qz
