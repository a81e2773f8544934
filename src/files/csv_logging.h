#pragma once
// CSV process-value logging of the main window's logging tab: the chosen channels' PV, SV and
// MV texts, one row per interval, appended to a CSV file. The window owns the controls; this
// class runs their handlers and the two timers, and holds the schedule.

#include <QString>
#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "csv_record.h"
#include "messagebox.h"
#include "program_state.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace qz {

// Seconds between rows of Logging_time entry `index` (0..16); 0 for any other index.
int LogIntervalOfIndex(int index);

// The message that refuses `count` logged channels at Logging_time entry `listIndex`
// (590..598), or 0 when the interval allows them.
int PointLimitMessage(int listIndex, int count);

// One logged channel's columns as its file's head row names them: PV, SV, MV, and MV2 where the
// head gave it one. The data rows below a head keep its columns, whatever is read later.
struct LogColumns {
    int ch = 0;
    bool mv2 = false;
};
// The columns of the logged `channels` (in order) as what is known now gives them: an MV2 column
// where the channel's second output is known.
std::vector<LogColumns> LogLayout(const ProgramState& s, const std::vector<int>& channels);

// The lines of a log file, each ended by CR LF.
std::string LogTitleLine();
std::string LogHeadRow(const std::vector<LogColumns>& layout);
std::string LogHeadRow(const ProgramState& s, const std::vector<int>& channels);
std::string LogDataRow(const ProgramState& s, const std::vector<LogColumns>& layout, const std::string& date,
                       const std::string& time);

// The window's controls that logging uses.
struct LoggingControls {
    QWidget* Frame_logging = nullptr;
    QComboBox* Logging_time = nullptr;
    QLineEdit* Savename_text = nullptr;
    QCheckBox* Check1 = nullptr;
    std::array<QPushButton*, 3> Command1{};
    std::array<QCheckBox*, kChannels> log_Check1{};
    QLabel* StatusPanel2 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
};

class CsvLogging {
public:
    CsvLogging(ProgramState& state, const LoggingControls& controls, const QString& programFolder);

    // Index 0 Start, 1 Stop, 2 Browse.
    void Command1_Click(int Index);
    void Check1_Click();
    // The 200 ms logging clock and the 1 s countdown.
    void Timer1_Timer();
    void Timer2_Timer();

    // Generated full path of a new log file in the current month's folder; creates nothing.
    std::string LogFilePath() const;
    // Interval from the list; the next row due one interval after `now`.
    void LogTimeParts(const std::tm& now);
    // Channels whose box is checked and whose controller is present, in channel order.
    std::vector<int> LoggedChannels() const;

    Int16 LogIntervalSec = 0;
    std::int32_t NextLogTime = 0;
    Int16 LogRowLatch = 0;
    Int16 LogCountdown = 0;

private:
    // Makes the current month's log folders where missing; 0, or the error number of the
    // folder that could not be made.
    int ensureFolders() const;
    QString monthFolder(const std::tm& t) const;
    // The file dialog of Start and Browse; false when cancelled.
    bool chooseFile();
    // The start's checks and questions; begin() once they are answered, with the channels
    // chosen at the start.
    void start();
    // Message 508 and the file dialog, then the start.
    void askForFile(const std::vector<int>& channels);
    // Message 555 with the file's path for a file that another running copy logs into, then a new
    // file asked for as above.
    void refuseFileInUse(const std::string& path, const std::vector<int>& channels);
    void begin(const std::vector<int>& channels);
    // `onAnswer` for a box answered later: nothing once this object has gone.
    platform::MsgAnswer whileHere(std::function<void(int)> onAnswer) const;
    void stop();
    void backToIdle();
    // One data row of the logged channels, appended to the file held; false on failure.
    bool appendDataRow(const std::tm& now);
    // Message 555 with the system's reason for error number `err`, once for a run of failures:
    // a row written again ends the run.
    void reportWriteFailure(int err);
    // What a resume after a crash needs besides the file: the interval and the channels.
    void storeResumeChoices();

    ProgramState& s;
    LoggingControls c;
    // The columns of the head row last written, which every data row below it follows.
    std::vector<LogColumns> layout_;
    // The file logged into, held while logging runs so that no other copy empties it or writes
    // its rows between ours; the rows go to it.
    WriterLock liveLog_;
    QString ProgramFolder;
    WriteFailureNotice failures_{555};
    std::shared_ptr<const bool> here_ = std::make_shared<const bool>(true);
};

}  // namespace qz
