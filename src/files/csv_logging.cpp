#include "csv_logging.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cerrno>

#include "controller_link.h"
#include "csv_text.h"
#include "messagebox.h"
#include "program_strings.h"
#include "read_values.h"
#include "settings_store.h"
#include "value_text.h"
#include "whole_file.h"

namespace qz {

namespace {

constexpr int kSecondsPerDay = 86400;

const int kIntervals[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30, 60, 300, 600, 900, 1800, 3600};

int secondOfDay(const std::tm& t) { return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec; }

void store(const std::string& key, const std::string& value) {
    platform::SaveSetting(platform::kSection, key, value);
}

int boxValue(const QCheckBox* box) {
    return box->checkState() == Qt::Checked ? 1 : box->checkState() == Qt::PartiallyChecked ? 2 : 0;
}

// "Logging", the year as four digits and the month as two: the folders of a month's logs.
QStringList monthFolderParts(const std::tm& t) {
    return {QStringLiteral("Logging"), QString("%1").arg(t.tm_year + 1900, 4, 10, QChar('0')),
            QString("%1").arg(t.tm_mon + 1, 2, 10, QChar('0'))};
}

}  // namespace

int LogIntervalOfIndex(int index) { return index >= 0 && index < 17 ? kIntervals[index] : 0; }

int PointLimitMessage(int listIndex, int count) {
    for (int k = 1; k <= 9; ++k)
        if (listIndex < k && count > 10 * k) return 589 + k;
    return 0;
}

std::string LogTitleLine() { return quoted(platform::ResText(556)) + "\r\n"; }

std::vector<LogColumns> LogLayout(const ProgramState& s, const std::vector<int>& channels) {
    std::vector<LogColumns> layout;
    for (int ch : channels) layout.push_back({ch, hasSecondOutput(s, ch)});
    return layout;
}

std::string LogHeadRow(const std::vector<LogColumns>& layout) {
    std::string row = quoted(platform::ResText(557)) + "," + quoted(platform::ResText(558)) + ",";
    for (const LogColumns& col : layout) {
        const std::string name = QString::fromStdString(ControllerLink::channelName(col.ch)).left(15).toStdString();
        for (const char* suffix : {"_PV", "_SV", "_MV"}) row += quoted(name + suffix) + ",";
        if (col.mv2) row += quoted(name + "_MV2") + ",";
    }
    return row + "\r\n";
}

std::string LogHeadRow(const ProgramState& s, const std::vector<int>& channels) {
    return LogHeadRow(LogLayout(s, channels));
}

std::string LogDataRow(const ProgramState& s, const std::vector<LogColumns>& layout, const std::string& date,
                       const std::string& time) {
    std::string row = quoted(date) + "," + quoted(time) + ",";
    for (const LogColumns& col : layout) {
        const int ch = col.ch;
        // A channel in communication error keeps its columns, empty; so does a value not read
        // yet (FormatValue gives no text for it), and an MV2 whose output is not known now.
        auto cell = [&](int item, bool known) {
            row += quoted(s.ChComErr[ch] != 0 || !known ? std::string() : FormatValue(s, item, ch)) + ",";
        };
        for (int item : {0, 10, 1}) cell(item, true);
        if (col.mv2) cell(2, hasSecondOutput(s, ch));
    }
    return row + "\r\n";
}

CsvLogging::CsvLogging(ProgramState& state, const LoggingControls& controls, const QString& programFolder)
    : s(state), c(controls), ProgramFolder(programFolder) {}

std::vector<int> CsvLogging::LoggedChannels() const {
    std::vector<int> channels;
    for (int ch = 0; ch < kChannels; ++ch)
        if (boxValue(c.log_Check1[ch]) == 1 && s.ChAbsent[ch] == 0) channels.push_back(ch);
    return channels;
}

QString CsvLogging::monthFolder(const std::tm& t) const {
    return QDir(ProgramFolder).filePath(monthFolderParts(t).join('/'));
}

std::string CsvLogging::LogFilePath() const {
    const std::tm t = s.Now();
    const QString name = QString("%1_%2_%3_%4_%5_%6.csv")
                             .arg(t.tm_year + 1900)
                             .arg(t.tm_mon + 1)
                             .arg(t.tm_mday)
                             .arg(t.tm_hour)
                             .arg(t.tm_min)
                             .arg(t.tm_sec);
    return QDir(monthFolder(t)).filePath(name).toStdString();
}

int CsvLogging::ensureFolders() const {
    QString path = ProgramFolder;
    int err = 0;
    for (const QString& part : monthFolderParts(s.Now())) {
        path = QDir(path).filePath(part);
        // Not through another user's link in a shared folder either.
        if ((err = makeFolder(QFile::encodeName(path).toStdString())) != 0) break;
    }
    // Other commands open files by bare name in the program folder.
    QDir::setCurrent(ProgramFolder);
    return err;
}

void CsvLogging::LogTimeParts(const std::tm& now) {
    int seconds = LogIntervalOfIndex(c.Logging_time->currentIndex());
    if (seconds == 0) {
        c.Logging_time->setCurrentIndex(0);
        seconds = 1;
    }
    LogIntervalSec = static_cast<Int16>(seconds);
    NextLogTime = secondOfDay(now) + LogIntervalSec;
    if (NextLogTime >= kSecondsPerDay) NextLogTime -= kSecondsPerDay;
}

void CsvLogging::Command1_Click(int Index) {
    const int folderError = ensureFolders();
    switch (Index) {
    case 0:
        // A start that cannot make its folders fails as a start whose file cannot be written.
        if (folderError != 0) {
            failures_.written();
            reportWriteFailure(folderError);
            backToIdle();
        } else {
            start();
        }
        break;
    case 1: stop(); break;
    case 2: chooseFile(); break;
    default: break;
    }
}

bool CsvLogging::chooseFile() {
    platform::FileDialogRequest request;
    // A save dialog without its own overwrite question, so that a new name can be typed.
    request.save = true;
    request.confirmOverwrite = false;
    const QFileInfo preset(QString::fromStdString(LogFilePath()));
    request.folder = preset.path().toStdString();
    request.fileName = preset.fileName().toStdString();
    request.filter = "*.csv";
    const auto chosen = platform::fileDialog(request);
    QDir::setCurrent(ProgramFolder);
    if (!chosen) return false;
    QString path = QString::fromStdString(*chosen);
    if (QFileInfo(path).suffix().isEmpty()) path += ".csv";
    c.Savename_text->setText(path);
    return true;
}

void CsvLogging::start() {
    const std::vector<int> channels = LoggedChannels();
    if (channels.empty()) return platform::openMsgBox(platform::ResText(599), platform::MsgOkOnly, "");
    if (const int refused = PointLimitMessage(c.Logging_time->currentIndex(), static_cast<int>(channels.size())))
        return platform::openMsgBox(platform::ResText(refused), platform::MsgOkOnly, "");
    const bool keepFile = boxValue(c.Check1) == 1;
    if (c.Savename_text->text().isEmpty()) {
        if (!keepFile) return askForFile(channels);
        c.Savename_text->setText(QString::fromStdString(LogFilePath()));
    } else if (!keepFile) {
        // A file another copy logs into is not offered for overwriting. While logging runs the
        // file held is this copy's own, and the start ends at begin().
        const std::string path = c.Savename_text->text().toStdString();
        if (!c.Timer1->isActive()) {
            WriterLock probe;
            if (probe.take(path, false) == EWOULDBLOCK) return refuseFileInUse(path, channels);
        }
        // Only the start waits for the answer: a resume's poll goes on meanwhile.
        return platform::openMsgBox(platform::ResText(516), platform::MsgYesNo | platform::MsgExclamation, "",
                                    whileHere([this, channels](int answer) {
                                        if (answer == platform::MsgYes) begin(channels);
                                        else askForFile(channels);
                                    }));
    }
    begin(channels);
}

void CsvLogging::askForFile(const std::vector<int>& channels) {
    platform::openMsgBox(platform::ResText(508), platform::MsgOkOnly, "", whileHere([this, channels](int) {
                             if (chooseFile()) begin(channels);
                         }));
}

void CsvLogging::refuseFileInUse(const std::string& path, const std::vector<int>& channels) {
    platform::openMsgBox(platform::ResText(555) + "\n" + path, platform::MsgOkOnly, "",
                         whileHere([this, channels](int) { askForFile(channels); }));
}

platform::MsgAnswer CsvLogging::whileHere(std::function<void(int)> onAnswer) const {
    return [here = std::weak_ptr<const bool>(here_), onAnswer = std::move(onAnswer)](int answer) {
        if (here.lock()) onAnswer(answer);
    };
}

void CsvLogging::begin(const std::vector<int>& channels) {
    if (c.Timer1->isActive()) return;
    const bool keepFile = boxValue(c.Check1) == 1;
    // One reading of the clock plans the next row and stamps this one: a second that turned
    // over between two readings would double or skip a row.
    const std::tm now = s.Now();

    const std::string path = c.Savename_text->text().toStdString();
    // Each start is told of its own failure.
    failures_.written();
    // Held before anything is written, and kept until logging stops.
    if (const int err = liveLog_.take(path, true)) {
        if (err == EWOULDBLOCK) return refuseFileInUse(path, channels);
        reportWriteFailure(err);
        backToIdle();
        return;
    }
    store("log_start", "1");
    // The resume after a crash finds the file, the interval and the channels as after a clean
    // exit.
    store("Log_Filename", path);
    c.StatusPanel2->setText(QString::fromStdString(platform::ResText(19)));
    LogTimeParts(now);
    storeResumeChoices();
    // The columns, channels and MV2 alike, are decided once, with the head: an option word read
    // later must not move the columns of the rows below it.
    layout_ = LogLayout(s, channels);
    if (const int err = liveLog_.append(LogTitleLine() + LogHeadRow(layout_), !keepFile)) {
        reportWriteFailure(err);
        backToIdle();
        return;
    }
    // When the next row is due after midnight, the first row holds the latch as a clock row
    // does; else the next tick would write a second row in the same second. Otherwise the latch
    // starts free: one kept from before the last stop would hold back every row.
    const bool dueAfterMidnight = NextLogTime < secondOfDay(now);
    LogRowLatch = dueAfterMidnight ? 1 : 0;
    if (dueAfterMidnight) LogCountdown = LogIntervalSec;
    if (!appendDataRow(now)) {
        backToIdle();
        return;
    }
    if (dueAfterMidnight && !c.Timer2->isActive()) c.Timer2->start();
    c.Command1[0]->setEnabled(false);
    c.Frame_logging->setEnabled(false);
    c.Timer1->start();
}

void CsvLogging::backToIdle() {
    c.Timer1->stop();
    liveLog_.release();
    store("log_start", "0");
    c.StatusPanel2->setText(QString::fromStdString(platform::ResText(18)));
    c.Command1[0]->setEnabled(true);
    c.Frame_logging->setEnabled(true);
}

void CsvLogging::stop() {
    if (!c.Timer1->isActive()) return;
    c.Timer2->stop();
    backToIdle();
}

void CsvLogging::Check1_Click() {
    const int value = boxValue(c.Check1);
    store("Check1", std::to_string(value));
    if (value == 1) store("log_Filename", c.Savename_text->text().toStdString());
}

bool CsvLogging::appendDataRow(const std::tm& now) {
    const std::string row = LogDataRow(s, layout_, shortDateText(now), longTimeText(now));
    if (const int err = liveLog_.append(row)) {
        reportWriteFailure(err);
        return false;
    }
    failures_.written();
    return true;
}

void CsvLogging::reportWriteFailure(int err) { failures_.failed(err); }

void CsvLogging::storeResumeChoices() {
    // The keys and values of the exit's store.
    store("Logtim", std::to_string(c.Logging_time->currentIndex()));
    for (int ch = 0; ch < kChannels; ++ch) store("LogName " + std::to_string(ch), std::to_string(boxValue(c.log_Check1[ch])));
}

void CsvLogging::Timer1_Timer() {
    const std::tm t = s.Now();
    const int now = secondOfDay(t);
    if (now < NextLogTime) {
        LogRowLatch = 0;
        return;
    }
    if (LogRowLatch != 0) return;
    LogCountdown = LogIntervalSec;
    if (!c.Timer2->isActive()) c.Timer2->start();
    NextLogTime = now + LogIntervalSec;
    if (NextLogTime >= kSecondsPerDay) NextLogTime -= kSecondsPerDay;
    LogRowLatch = 1;
    // A row that could not be written is lost; the schedule starts again from now.
    if (!appendDataRow(t)) LogTimeParts(t);
}

void CsvLogging::Timer2_Timer() {
    if (LogCountdown > 0) {
        --LogCountdown;
    } else if (LogRowLatch == 1) {
        LogRowLatch = 0;
        c.Timer2->stop();
    }
}

}  // namespace qz
