// CSV logging from the logging tab: the head and row texts, the point limits, the schedule on
// an injected clock (midnight included), Start, Stop and Browse with their questions and file
// dialog, the resume after a restart or a crash, rows that cannot be written, and a file that
// another running copy logs into.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "another_user.h"
#include "csv_logging.h"
#include "csv_text.h"
#include "log_fixture.h"
#include "settings_csv.h"
#include "wait_until.h"

namespace {

// A disk that fails under one file: writes to it beyond `room` more bytes fail with `err`, as
// on a full disk (ENOSPC) or a failing one (EIO). Other files are written as ever.
struct FailingDisk {
    dev_t dev = 0;
    ino_t ino = 0;
    long room = -1;  // no failure
    int err = 0;
    int failed = 0;
} failingDisk;

class DiskFailure {
public:
    DiskFailure(const QString& path, long room, int err) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        failingDisk = {st.st_dev, st.st_ino, room, err, 0};
    }
    ~DiskFailure() { failingDisk.room = -1; }
};

}  // namespace

// The test program's own write(), which the code under test calls in place of the system's.
extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    struct stat st {};
    if (failingDisk.room >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == failingDisk.dev &&
        st.st_ino == failingDisk.ino) {
        if (failingDisk.room == 0) {
            ++failingDisk.failed;
            errno = failingDisk.err;
            return -1;
        }
        n = std::min(n, static_cast<size_t>(failingDisk.room));
        failingDisk.room -= static_cast<long>(n);
    }
    return ::syscall(SYS_write, fd, buf, n);
}

namespace {

using testsupport::clockAt;
using testsupport::crlfLines;
using testsupport::csvRecords;
using testsupport::fields;
using testsupport::fileText;

class LoggingTest : public testsupport::WindowFixture {
protected:
    qz::CsvLogging& log() { return *w->logging; }
    QString file(const char* name = "log.csv") const { return home() + "/" + name; }
    // Starts logging into `path`, appending, at list index `interval`.
    void startInto(const QString& path, int interval) {
        w->Check1->setChecked(true);
        w->Savename_text->setText(path);
        w->Logging_time->setCurrentIndex(interval);
        log().Command1_Click(0);
    }
    // Lets `seconds` seconds pass after the clock's second, as the two timers see them: each
    // second one countdown tick (while that timer runs), then five clock ticks.
    void run(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock = testsupport::plusSeconds(clock, 1);
            if (w->Timer2.isActive()) log().Timer2_Timer();
            for (int k = 0; k < 5; ++k) log().Timer1_Timer();
        }
    }
    // The time field of every data row of the file.
    std::vector<std::string> rowTimes(const QString& path) {
        std::vector<std::string> times;
        for (const std::string& line : crlfLines(fileText(path))) {
            const auto f = fields(line);
            if (f.size() > 1 && f[0] != platform::ResText(557)) times.push_back(f[1]);
        }
        return times;
    }
    // A crash: the window goes without its exit. The next run reads the store anew from its
    // file and resumes as after the demonstration's full read.
    void crashAndStart() {
        w.reset();
        static int run = 0;
        setenv("XDG_CONFIG_HOME", (dir.path() + QString("/.").repeated(++run)).toLocal8Bit().constData(), 1);
        w = std::make_unique<MainDisp>(s);
        w->regRead();
        s.CommHold = true;  // the demonstration fill
        s.RequestMode = 0;
        w->link->Timer4_Timer();
    }
    static std::string at(int h, int m, int sec) { return qz::longTimeText(clockAt(h, m, sec)); }
    // Message 555 with the system's reason.
    static std::string failure(int err) { return platform::ResText(555) + "\n" + std::strerror(err); }
};

TEST_F(LoggingTest, HeadAndRowTextByChannelKind) {
    const std::string longName = "Furnace zone twelve A";  // 21 characters, 15 are used
    put("Chname04", longName);
    struct Case {
        const char* what;
        int ch;
        std::function<void()> setUp;
        std::string head, row;
    } cases[] = {
        {"QZ-510, one output", 0, [&] { present(0); },
         "\"Ch01_PV\",\"Ch01_SV\",\"Ch01_MV\",", "\"100\",\"200\",\"50.5\","},
        {"second output, tenths input", 1,
         [&] {
             present(1, 0x0002);
             s.DataSet[1][51] = 1;
         },
         "\"Ch02_PV\",\"Ch02_SV\",\"Ch02_MV\",\"Ch02_MV2\",", "\"10.1\",\"20.1\",\"50.5\",\"25.0\","},
        {"RMX-510, DC input, two decimals", 2,
         [&] {
             present(2);
             s.ModelFlag[2] = -1;
             s.DataSet[2][51] = 30;
             s.DataSet[2][30] = 2;
         },
         "\"Ch03_PV\",\"Ch03_SV\",\"Ch03_MV\",", "\"1.02\",\"2.02\",\"50.5\","},
        {"name cut to 15 characters", 3, [&] { present(3); },
         "\"Furnace zone tw_PV\",\"Furnace zone tw_SV\",\"Furnace zone tw_MV\",", "\"103\",\"203\",\"50.5\","},
        {"communication error, second output", 4,
         [&] {
             present(4, 0x0002);
             s.ChComErr[4] = 1;
         },
         "\"Ch05_PV\",\"Ch05_SV\",\"Ch05_MV\",\"Ch05_MV2\",", "\"\",\"\",\"\",\"\","},
    };
    std::string allHead = "\"Date  : \",\"Time  :\",", allRow = "\"d\",\"t\",";
    std::vector<int> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        EXPECT_EQ(qz::LogHeadRow(s, {c.ch}), "\"Date  : \",\"Time  :\"," + c.head + "\r\n");
        EXPECT_EQ(qz::LogDataRow(s, qz::LogLayout(s, {c.ch}), "d", "t"), "\"d\",\"t\"," + c.row + "\r\n");
        allHead += c.head;
        allRow += c.row;
        all.push_back(c.ch);
    }
    // Together, in channel order, every column stays under its head.
    EXPECT_EQ(qz::LogHeadRow(s, all), allHead + "\r\n");
    EXPECT_EQ(qz::LogDataRow(s, qz::LogLayout(s, all), "d", "t"), allRow + "\r\n");
    EXPECT_EQ(qz::LogTitleLine(), "\"Process variable data\"\r\n");

    // Absent channels and unchecked boxes are not logged.
    s.ChAbsent[3] = 1;
    w->log_Check1[1]->setChecked(false);
    EXPECT_EQ(log().LoggedChannels(), (std::vector<int>{0, 2, 4}));
}

TEST_F(LoggingTest, PointLimitsAndIntervals) {
    struct Case {
        int index, count, message;
    } cases[] = {{0, 10, 0},   {0, 11, 590}, {-1, 10, 0}, {-1, 11, 590}, {1, 20, 0},  {1, 21, 591},
                 {0, 95, 590}, {4, 50, 0},   {4, 51, 594}, {8, 90, 0},   {8, 91, 598}, {9, 95, 0},
                 {16, 95, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(qz::PointLimitMessage(c.index, c.count), c.message) << c.index << " " << c.count;
    const int seconds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30, 60, 300, 600, 900, 1800, 3600};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(qz::LogIntervalOfIndex(i), seconds[i]);
    EXPECT_EQ(qz::LogIntervalOfIndex(-1), 0);
    EXPECT_EQ(qz::LogIntervalOfIndex(17), 0);

    // Through Start: 11 channels at 1 s are refused with nothing written, 10 start.
    for (int ch = 0; ch < 11; ++ch) present(ch);
    startInto(file(), 0);
    ASSERT_EQ(msgs.shown.size(), 1u);
    EXPECT_EQ(msgs.shown[0].text, platform::ResText(590));
    EXPECT_FALSE(QFileInfo::exists(file()));
    w->log_Check1[10]->setChecked(false);
    startInto(file(), 0);
    EXPECT_TRUE(w->Timer1.isActive());
    EXPECT_EQ(msgs.shown.size(), 1u);
}

TEST_F(LoggingTest, RowsKeepTheirSecondsOverMidnight) {
    present(0);
    struct Case {
        const char* what;
        std::tm start;
        int interval;  // list index
        int seconds;
        std::vector<std::string> times;
    } cases[] = {
        {"every 10 s", clockAt(12, 0, 0), 9, 35, {at(12, 0, 0), at(12, 0, 10), at(12, 0, 20), at(12, 0, 30)}},
        {"every second", clockAt(12, 0, 0), 0, 3, {at(12, 0, 0), at(12, 0, 1), at(12, 0, 2), at(12, 0, 3)}},
        // The next row is due at 00:00:05 and none comes in between.
        {"due after midnight", clockAt(23, 59, 45), 9, 30,
         {at(23, 59, 45), at(23, 59, 55), at(0, 0, 5), at(0, 0, 15)}},
        // Due at second 0: the countdown lets it out a second after midnight.
        {"due at midnight", clockAt(23, 59, 40), 9, 32,
         {at(23, 59, 40), at(23, 59, 50), at(0, 0, 1), at(0, 0, 11)}},
        {"started in the last interval of the day", clockAt(23, 59, 50), 9, 22,
         {at(23, 59, 50), at(0, 0, 1), at(0, 0, 11)}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = file(("run" + std::to_string(n++) + ".csv").c_str());
        clock = c.start;
        startInto(path, c.interval);
        run(c.seconds);
        EXPECT_EQ(rowTimes(path), c.times);
        log().Command1_Click(1);
    }
}

// A start or a resume whose second turns over while it runs, at each reading of the clock in
// turn: its first row and the plan of the next come from one reading, so the rows that follow
// are one interval apart, none doubled or skipped.
TEST_F(LoggingTest, ASecondTurningOverAtAStartDoublesOrSkipsNoRow) {
    present(0);
    // Ch01 only, also once the resume finds every channel present.
    for (int ch = 1; ch < qz::kChannels; ++ch) w->log_Check1[ch]->setChecked(false);
    int readings = 0, turnAt = 0;
    bool starting = false;
    s.Now = [&] {
        if (starting && ++readings == turnAt) clock = testsupport::plusSeconds(clock, 1);
        return clock;
    };
    // The second of the day of a row's time field, within the first minute after noon.
    auto second = [](const std::string& time) {
        for (int sec = 0; sec < 60; ++sec)
            if (time == at(12, 0, sec)) return sec;
        return -1;
    };
    int n = 0;
    for (bool resume : {false, true}) {
        for (int interval : {0, 2}) {  // list indexes: 1 s and 3 s
            for (turnAt = 1; turnAt <= 12; ++turnAt) {
                SCOPED_TRACE(std::string(resume ? "resume" : "start") + ", every " + std::to_string(interval + 1) +
                             " s, the second turns over at reading " + std::to_string(turnAt));
                const QString path = file(("turn" + std::to_string(n++) + ".csv").c_str());
                std::size_t before = 0;
                if (resume) {
                    clock = clockAt(11, 59, 0);
                    startInto(path, interval);
                    before = rowTimes(path).size();
                }
                clock = clockAt(12, 0, 0);
                readings = 0;
                starting = true;
                if (resume) crashAndStart();
                else startInto(path, interval);
                starting = false;
                ASSERT_TRUE(w->Timer1.isActive());
                // The clock ticks on in the second the start ended in, then in the next ones.
                for (int k = 0; k < 5; ++k) log().Timer1_Timer();
                run(7);
                const auto times = rowTimes(path);
                ASSERT_GE(times.size(), before + 3);
                const int first = second(times[before]);
                EXPECT_TRUE(first == 0 || first == 1) << times[before];
                for (std::size_t k = before; k < times.size(); ++k)
                    EXPECT_EQ(times[k], at(12, 0, first + static_cast<int>(k - before) * (interval + 1)));
                log().Command1_Click(1);
            }
        }
    }
}

TEST_F(LoggingTest, ARestartDoesNotKeepTheLatch) {
    present(0);
    const QString path = file();
    startInto(path, 0);
    // Stopped in the second of a row, before a tick released the latch.
    clock = clockAt(12, 0, 1);
    log().Timer1_Timer();
    log().Command1_Click(1);
    clock = clockAt(12, 0, 5);
    log().Command1_Click(0);
    run(2);
    EXPECT_EQ(rowTimes(path),
              (std::vector<std::string>{at(12, 0, 0), at(12, 0, 1), at(12, 0, 5), at(12, 0, 6), at(12, 0, 7)}));
}

TEST_F(LoggingTest, StartStopAndBrowseThroughTheDialogs) {
    present(0);
    present(1);
    const QString chosen = file("chosen.csv");
    const QString month = home() + "/Logging/2026/03";
    const std::string generated = (month + "/2026_3_12_12_0_0.csv").toStdString();

    // No name, not continued: message 508 and the file dialog; a cancel changes nothing.
    w->Command1[0]->click();
    ASSERT_EQ(msgs.shown.size(), 1u);
    EXPECT_EQ(msgs.shown[0].text, platform::ResText(508));
    ASSERT_EQ(msgs.fileRequests.size(), 1u);
    EXPECT_EQ(msgs.fileRequests[0].folder, month.toStdString());
    EXPECT_EQ(msgs.fileRequests[0].fileName, "2026_3_12_12_0_0.csv");
    EXPECT_EQ(msgs.fileRequests[0].filter, "*.csv");
    EXPECT_TRUE(QFileInfo(month).isDir());
    EXPECT_TRUE(w->Savename_text->text().isEmpty());
    EXPECT_FALSE(w->Timer1.isActive());
    EXPECT_EQ(get("log_start"), "<none>");
    EXPECT_EQ(QDir::currentPath(), home());

    // The same with a name chosen (its extension added): logging starts.
    msgs.fileAnswers.push_back((home() + "/chosen").toStdString());
    log().Command1_Click(0);
    EXPECT_EQ(w->Savename_text->text(), chosen);
    EXPECT_TRUE(w->Timer1.isActive());
    EXPECT_FALSE(w->Command1[0]->isEnabled());
    EXPECT_FALSE(w->Frame_logging->isEnabled());
    EXPECT_TRUE(w->Command1[1]->isEnabled());
    EXPECT_EQ(w->StatusBar1[2]->text().toStdString(), platform::ResText(19));
    EXPECT_EQ(get("log_start"), "1");
    EXPECT_EQ(crlfLines(fileText(chosen)).size(), 3u);

    // Stop, then Stop again while idle: the second does nothing.
    w->Command1[1]->click();
    EXPECT_FALSE(w->Timer1.isActive());
    EXPECT_FALSE(w->Timer2.isActive());
    EXPECT_TRUE(w->Command1[0]->isEnabled());
    EXPECT_TRUE(w->Frame_logging->isEnabled());
    EXPECT_EQ(w->StatusBar1[2]->text().toStdString(), platform::ResText(18));
    EXPECT_EQ(get("log_start"), "0");
    put("log_start", "x");
    log().Command1_Click(1);
    EXPECT_EQ(get("log_start"), "x");

    // A name shown, not continued: question 516. Yes starts the file anew.
    msgs.shown.clear();
    log().Command1_Click(0);
    ASSERT_EQ(msgs.shown.size(), 1u);
    EXPECT_EQ(msgs.shown[0].text, platform::ResText(516));
    EXPECT_EQ(msgs.shown[0].style, platform::MsgYesNo | platform::MsgExclamation);
    EXPECT_EQ(crlfLines(fileText(chosen)).size(), 3u);
    log().Command1_Click(1);
    // No: message 508 and the dialog; its cancel leaves the name and the file.
    msgs.answers = {platform::MsgNo};
    msgs.shown.clear();
    log().Command1_Click(0);
    ASSERT_EQ(msgs.shown.size(), 2u);
    EXPECT_EQ(msgs.shown[1].text, platform::ResText(508));
    EXPECT_EQ(w->Savename_text->text(), chosen);
    EXPECT_FALSE(w->Timer1.isActive());

    // Browse: the dialog only. A cancel keeps the name; a choice shows it and starts nothing.
    const auto requests = msgs.fileRequests.size();
    w->Command1[2]->click();
    EXPECT_EQ(w->Savename_text->text(), chosen);
    msgs.fileAnswers.push_back(file("other.csv").toStdString());
    log().Command1_Click(2);
    EXPECT_EQ(msgs.fileRequests.size(), requests + 2);
    EXPECT_EQ(w->Savename_text->text(), file("other.csv"));
    EXPECT_FALSE(w->Timer1.isActive());
    EXPECT_FALSE(QFileInfo::exists(file("other.csv")));

    // Continued with no name: a generated one in the month folder; a second start appends a
    // new title and head to it.
    w->Savename_text->clear();
    w->Check1->setChecked(true);
    EXPECT_EQ(get("Check1"), "1");
    log().Command1_Click(0);
    EXPECT_EQ(w->Savename_text->text().toStdString(), generated);
    log().Command1_Click(1);
    log().Command1_Click(0);
    const auto lines = crlfLines(fileText(QString::fromStdString(generated)));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], lines[0]);
    EXPECT_EQ(lines[4], lines[1]);
    EXPECT_EQ(get("log_Filename"), generated);  // stored when logging started
    log().Command1_Click(1);
    put("log_Filename", "x");
    w->Check1->setChecked(false);
    w->Check1->setChecked(true);
    EXPECT_EQ(get("log_Filename"), generated);

    // No channel to log: message 599, also when only absent channels are checked.
    w->log_Check1[0]->setChecked(false);
    s.ChAbsent[1] = 1;
    msgs.shown.clear();
    log().Command1_Click(0);
    ASSERT_EQ(msgs.shown.size(), 1u);
    EXPECT_EQ(msgs.shown[0].text, platform::ResText(599));
}

TEST_F(LoggingTest, NoIntervalChosenLogsEverySecond) {
    present(0);
    startInto(file(), -1);
    EXPECT_EQ(w->Logging_time->currentIndex(), 0);
    EXPECT_EQ(log().LogIntervalSec, 1);
}

TEST_F(LoggingTest, ResumesAfterTheFirstFullRead) {
    // The last run ended while logging into a file that it continued.
    const QString path = file("kept.csv");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("\"earlier rows\"\r\n");
    old.close();
    put("log_start", "1");
    put("Check1", "1");
    put("Log_Filename", path.toStdString());
    w = std::make_unique<MainDisp>(s);
    w->regRead();
    s.CommHold = true;  // the demonstration fill: every channel present
    s.RequestMode = 0;
    w->link->Timer4_Timer();
    EXPECT_TRUE(w->Timer1.isActive());
    const auto lines = crlfLines(fileText(path));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "\"earlier rows\"");
    EXPECT_EQ(fields(lines[2]).size(), 2u + 95 * 3);
    EXPECT_EQ(fields(lines[3]).size(), 2u + 95 * 3);

    // Not continued: question 516 first; No and a cancelled dialog leave it idle.
    put("Check1", "0");
    w = std::make_unique<MainDisp>(s);
    w->regRead();
    msgs.answers = {platform::MsgNo};
    s.RequestMode = 0;
    w->link->Timer4_Timer();
    ASSERT_EQ(msgs.shown.size(), 2u);
    EXPECT_EQ(msgs.shown[0].text, platform::ResText(516));
    EXPECT_FALSE(w->Timer1.isActive());
    EXPECT_EQ(crlfLines(fileText(path)).size(), 4u);
}

TEST_F(LoggingTest, FirstRowsLeaveTheMvEmptyUntilItIsRead) {
    using Fields = std::vector<std::string>;
    present(0);
    present(1, 0x0002);
    // As the full read leaves the tables: the MV and the second MV wait for the poll.
    for (int ch : {0, 1}) {
        s.MvData[ch] = s.Mv2Data[ch] = 0;
        s.Known[ch][1] = s.Known[ch][2] = false;
    }
    startInto(file(), 0);
    run(1);
    // The poll reads Ch01's MV, then Ch02's MV and second MV.
    s.MvData[0] = 505;
    s.Known[0][1] = true;
    run(1);
    s.MvData[1] = 505;
    s.Mv2Data[1] = 250;
    s.Known[1][1] = s.Known[1][2] = true;
    run(1);
    const auto records = csvRecords(fileText(file()));
    ASSERT_EQ(records.size(), 6u);
    auto values = [&](std::size_t r) { return Fields(records[r].begin() + 2, records[r].end()); };
    const Fields unread = {"100", "200", "", "101", "201", "", "", ""};
    EXPECT_EQ(values(2), unread);
    EXPECT_EQ(values(3), unread);
    EXPECT_EQ(values(4), (Fields{"100", "200", "50.5", "101", "201", "", "", ""}));
    EXPECT_EQ(values(5), (Fields{"100", "200", "50.5", "101", "201", "50.5", "25.0", ""}));
}

// Ch02's option word (00A1) changes between the head and later rows: the rows keep the head's
// columns, so Ch03's stay in place; the next start writes a head from what is known then.
TEST_F(LoggingTest, RowsKeepTheHeadsColumnsWhenTheOptionWordIsReadLater) {
    using Fields = std::vector<std::string>;
    struct Case {
        const char* what;
        bool knownAtHead;
        std::int16_t wordAtHead, wordLater;
        bool headMv2;
        Fields mv2;  // Ch02's MV2 cell of the four rows; none where the head has no MV2
    } cases[] = {
        {"not read at the head, then read with a second output", false, 0, 0x0002, false, {}},
        {"not read at the head, the table holding a second output", false, 0x0002, 0x0002, false, {}},
        {"read with a second output, then read without", true, 0x0002, 0, true, {"25.0", "25.0", "", ""}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        present(0);
        present(1, c.wordAtHead);
        present(2);
        s.Known[1][7] = c.knownAtHead;
        const QString path = file(("run" + std::to_string(n++) + ".csv").c_str());
        startInto(path, 0);
        run(1);
        // The re-read of the option word.
        s.Info00A1[1] = c.wordLater;
        s.Known[1][7] = true;
        run(2);
        // Stopped and started again into the same file: a new head, with the MV2 known now.
        log().Command1_Click(1);
        log().Command1_Click(0);
        run(1);
        log().Command1_Click(1);

        auto headOf = [](bool mv2) {
            Fields head = {platform::ResText(557), platform::ResText(558), "Ch01_PV", "Ch01_SV", "Ch01_MV",
                           "Ch02_PV", "Ch02_SV", "Ch02_MV"};
            if (mv2) head.push_back("Ch02_MV2");
            for (const char* col : {"Ch03_PV", "Ch03_SV", "Ch03_MV", ""}) head.push_back(col);
            return head;
        };
        auto valuesOf = [](const std::optional<std::string>& mv2) {
            Fields values = {"100", "200", "50.5", "101", "201", "50.5"};
            if (mv2) values.push_back(*mv2);
            for (const char* v : {"102", "202", "50.5", ""}) values.push_back(v);
            return values;
        };
        const auto records = csvRecords(fileText(path));
        ASSERT_EQ(records.size(), 10u);
        EXPECT_EQ(records[1], headOf(c.headMv2));
        for (std::size_t r = 2; r < 6; ++r) {
            SCOPED_TRACE(r);
            ASSERT_EQ(records[r].size(), records[1].size());
            const std::optional<std::string> mv2 =
                c.headMv2 ? std::optional<std::string>(c.mv2[r - 2]) : std::nullopt;
            EXPECT_EQ(Fields(records[r].begin() + 2, records[r].end()), valuesOf(mv2));
        }
        const bool mv2Now = (c.wordLater & 0x0002) != 0;
        EXPECT_EQ(records[7], headOf(mv2Now));
        for (std::size_t r = 8; r < 10; ++r) {
            SCOPED_TRACE(r);
            ASSERT_EQ(records[r].size(), records[7].size());
            EXPECT_EQ(Fields(records[r].begin() + 2, records[r].end()),
                      valuesOf(mv2Now ? std::optional<std::string>("25.0") : std::nullopt));
        }
    }
}

TEST_F(LoggingTest, NamesWithQuotesAndCommasKeepTheirFieldsInEveryFile) {
    using Fields = std::vector<std::string>;
    const std::vector<std::string> names = {"x\",y", "A,B\"q;x", "\"Zone 1\"", "\"", ",,"};
    Fields head = {platform::ResText(557), platform::ResText(558)};
    for (int ch = 0; ch < static_cast<int>(names.size()); ++ch) {
        put("Chname0" + std::to_string(ch + 1), names[ch]);
        present(ch, ch == 1 ? 0x0002 : 0);
        for (const char* col : {"_PV", "_SV", "_MV"}) head.push_back(names[ch] + col);
        if (ch == 1) head.push_back(names[ch] + "_MV2");
    }
    head.push_back("");  // behind the last comma

    // The log: its head row over data rows of as many fields.
    startInto(file(), 0);
    run(1);
    const auto log = csvRecords(fileText(file()));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], Fields{platform::ResText(556)});
    EXPECT_EQ(log[1], head);
    for (std::size_t r = 2; r < log.size(); ++r) {
        ASSERT_EQ(log[r].size(), head.size());
        EXPECT_EQ(log[r][2], "100");
        EXPECT_EQ(log[r].back(), "");
    }

    // The alarm history: time, channel and contents.
    s.HistoryFile = (home() + "/His.txt").toStdString();
    for (int ch = 0; ch < static_cast<int>(names.size()); ++ch) w->link->History_Write("NAK", ch, 0);
    const auto history = csvRecords(fileText(QString::fromStdString(s.HistoryFile)));
    ASSERT_EQ(history.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(history[i], (Fields{s.HistoryRows[i][1], names[i], platform::ResText(412)}));

    // The all-settings export: its texts beside the values.
    s.DefaultText[0] = "\"5\",2";
    s.DefaultText[46] = "a\"\"b,";
    const QString exported = home() + "/Setdata/all.csv";
    QDir().mkpath(home() + "/Setdata");
    msgs.fileAnswers.push_back(exported.toStdString());
    w->mnuSave_CSV->trigger();
    const auto all = csvRecords(fileText(exported));
    ASSERT_EQ(all.size(), 51u);
    for (std::size_t r = 3; r < 50; ++r) ASSERT_EQ(all[r].size(), 98u) << r;
    EXPECT_EQ(all[4][1], s.DefaultText[0]);
    EXPECT_EQ(all[4][3], "200");
    EXPECT_EQ(all[49][1], s.DefaultText[46]);
}

TEST_F(LoggingTest, ACrashWhileLoggingResumesIntoTheSameFile) {
    // Continued into a generated file; then the program is killed, so no exit saves anything.
    present(0);
    w->Check1->setChecked(true);
    log().Command1_Click(0);
    ASSERT_TRUE(w->Timer1.isActive());
    const QString first = w->Savename_text->text();
    ASSERT_FALSE(first.isEmpty());
    // The next run, later.
    clock = testsupport::plusSeconds(clock, 30);
    crashAndStart();
    EXPECT_TRUE(w->Timer1.isActive());
    EXPECT_EQ(w->Savename_text->text(), first);
    const auto lines = crlfLines(fileText(first));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], lines[0]);
    EXPECT_EQ(QDir(QFileInfo(first).path()).entryList(QDir::Files), QStringList{QFileInfo(first).fileName()});
}

// The interval and the channels chosen for logging, then a crash: the resume logs as chosen.
TEST_F(LoggingTest, ACrashWhileLoggingKeepsTheIntervalAndTheChannels) {
    struct Case {
        const char* what;
        int interval;  // list index
        std::vector<int> off;
    } cases[] = {
        {"2 s, five channels", 1, {}},
        {"3 s, three of the five", 2, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int ch = 0; ch < 5; ++ch) present(ch);
        for (int ch = 0; ch < qz::kChannels; ++ch)
            w->log_Check1[ch]->setChecked(ch < 5 && std::find(c.off.begin(), c.off.end(), ch) == c.off.end());
        const QString path = file((std::to_string(c.interval) + ".csv").c_str());
        startInto(path, c.interval);
        ASSERT_TRUE(w->Timer1.isActive());
        const std::vector<int> chosen = log().LoggedChannels();
        crashAndStart();
        ASSERT_TRUE(w->Timer1.isActive());
        EXPECT_EQ(w->Logging_time->currentIndex(), c.interval);
        EXPECT_EQ(log().LoggedChannels(), chosen);
        EXPECT_EQ(log().LogIntervalSec, c.interval + 1);
        // The resumed head names the chosen channels only.
        const auto lines = crlfLines(fileText(path));
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[4], lines[1]);
        log().Command1_Click(1);
    }
}

TEST_F(LoggingTest, EveryFailedRowIsToldOnceForItsRunAndLeavesNoPart) {
    for (int ch = 0; ch < 5; ++ch) present(ch, 0x0002);
    const std::size_t rowFields = 2 + 5 * 4;
    struct Case {
        const char* what;
        int err;
        long room;  // bytes of the first failing row that reach the file
        bool sizeLimit;  // the system's file size limit in place of a failing disk
    } cases[] = {
        {"disk full part-way through a row", ENOSPC, 20, false},
        {"disk full", ENOSPC, 0, false},
        {"input/output error", EIO, 0, false},
        {"file size limit part-way through a row", EFBIG, 20, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        msgs.shown.clear();
        const QString path = file(("run" + std::to_string(n++) + ".csv").c_str());
        startInto(path, 0);
        const std::string before = fileText(path);
        const std::tm started = clock;
        {
            // Three rows in a row fail.
            std::optional<DiskFailure> disk;
            std::optional<testsupport::FileSizeLimit> limit;
            if (c.sizeLimit) limit.emplace(before.size() + c.room);
            else disk.emplace(path, c.room, c.err);
            run(3);
            if (!c.sizeLimit) {
                EXPECT_EQ(failingDisk.failed, 3);
            }
        }
        EXPECT_EQ(fileText(path), before);
        ASSERT_EQ(msgs.shown.size(), 1u);
        EXPECT_EQ(msgs.shown[0].text, failure(c.err));
        EXPECT_EQ(msgs.shown[0].style, platform::MsgOkOnly);
        EXPECT_TRUE(w->Timer1.isActive());

        // The file can be written again: rows come, whole, with nothing more said.
        run(2);
        const auto lines = crlfLines(fileText(path));
        ASSERT_EQ(lines.size(), crlfLines(before).size() + 2);
        for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(fields(lines[i]).size(), rowFields) << lines[i];
        EXPECT_EQ(msgs.shown.size(), 1u);
        // Each lost row's schedule starts again from its second.
        auto second = [&](int k) { return qz::longTimeText(testsupport::plusSeconds(started, k)); };
        EXPECT_EQ(rowTimes(path), (std::vector<std::string>{second(0), second(4), second(5)}));

        // A new run of failures is told again.
        {
            DiskFailure again(path, 0, c.err);
            run(1);
        }
        EXPECT_EQ(msgs.shown.size(), 2u);
        log().Command1_Click(1);
    }

    // A file that ends in a torn line (from elsewhere): the next row starts on a line of its own.
    const QString path = file();
    startInto(path, 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\"torn");
    f.close();
    run(1);
    const auto after = crlfLines(fileText(path));
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[3], "\"torn");
    EXPECT_EQ(fields(after[4]).size(), rowFields);
}

TEST_F(LoggingTest, RowsComeAgainWhileTheMessageIsOpen) {
    testsupport::OpenMessages box;
    auto waitUntil = [](const std::function<bool()>& done) {
        return testsupport::runUntil(done, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); });
    };
    present(0);
    const QString path = file();
    startInto(path, 0);
    std::optional<DiskFailure> disk(std::in_place, path, 0, ENOSPC);
    bool rowWhileOpen = false;
    // The next row's second: the logging clock's own tick finds the disk full.
    clock = testsupport::plusSeconds(clock, 1);
    ASSERT_TRUE(testsupport::whileMessageOpen(
        box, [&] { return waitUntil([&] { return !box.shown.empty(); }); },
        [&] {
            // The disk has room again, and two seconds pass.
            disk.reset();
            log().Timer2_Timer();
            log().Timer2_Timer();
            clock = testsupport::plusSeconds(clock, 2);
            const std::size_t before = fileText(path).size();
            rowWhileOpen = waitUntil([&] { return fileText(path).size() > before; });
        }));
    EXPECT_EQ(box.shown[0].text, failure(ENOSPC));
    EXPECT_TRUE(rowWhileOpen);
    box.answerOpen();
}

TEST_F(LoggingTest, FailingStartGoesBackToIdle) {
    present(0);
    // The month's log folders cannot be made (a plain file named Logging), or the chosen
    // file's folder does not exist: message 555 with the reason, idle again, nothing written.
    const QString blocker = home() + "/Logging";
    struct Case {
        const char* what;
        QString path;
        bool blockFolders;
        int err;
    } cases[] = {{"log folders cannot be made", file(), true, ENOTDIR},
                 {"chosen folder missing", home() + "/missing/log.csv", false, ENOENT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        msgs.shown.clear();
        QFile plain(blocker);
        if (c.blockFolders) {
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        }
        plain.close();
        put("log_start", "x");
        startInto(c.path, 9);
        EXPECT_FALSE(w->Timer1.isActive());
        EXPECT_TRUE(w->Command1[0]->isEnabled());
        EXPECT_TRUE(w->Frame_logging->isEnabled());
        EXPECT_EQ(get("log_start"), "0");
        EXPECT_EQ(w->StatusBar1[2]->text().toStdString(), platform::ResText(18));
        ASSERT_EQ(msgs.shown.size(), 1u);
        EXPECT_EQ(msgs.shown[0].text, failure(c.err));
        EXPECT_FALSE(QFileInfo::exists(c.path));
        EXPECT_EQ(QDir::currentPath(), home());
        if (c.blockFolders) QFile::remove(blocker);
    }

    // A file that may not be written, even by root: message 555 and idle again.
    const QString readOnly = "/proc/sys/kernel/ostype";
    ASSERT_TRUE(QFileInfo::exists(readOnly));
    const std::string kept = fileText(readOnly);
    msgs.shown.clear();
    startInto(readOnly, 9);
    ASSERT_EQ(msgs.shown.size(), 1u);
    EXPECT_EQ(msgs.shown[0].text, failure(EACCES));
    EXPECT_FALSE(w->Timer1.isActive());
    EXPECT_EQ(get("log_start"), "0");
    EXPECT_EQ(fileText(readOnly), kept);

    // While logging: message 555 for the row, and logging goes on.
    const QString path = file();
    startInto(path, 0);
    const std::string before = fileText(path);
    {
        DiskFailure disk(path, 0, EIO);
        run(1);
    }
    ASSERT_EQ(msgs.shown.size(), 2u);
    EXPECT_EQ(msgs.shown[1].text, failure(EIO));
    EXPECT_TRUE(w->Timer1.isActive());
    run(1);
    EXPECT_EQ(crlfLines(fileText(path)).size(), crlfLines(before).size() + 1);
}

// A copy of the program, on the same settings store, that is to log into the file another running
// copy logs into (its resume, or a Start): message 555 with the file's name, then 508 and the file
// dialog, as for a new file. The running copy's file keeps every line and only its own rows, also
// while both log; once that copy has stopped or ended, the file may be logged into again.
TEST_F(LoggingTest, ACopyLeavesTheFileAnotherRunningCopyLogsInto) {
    struct Case {
        const char* what;
        bool anotherUser;  // the running copy: another user's process, else a window of this one
        bool keepFile;     // "Continue to save data" in this copy
        bool resume;       // this copy resumes from the store, else its Start
    } cases[] = {
        {"Start, continued", false, true, false},
        {"Start, not continued", false, false, false},
        {"resume, continued", false, true, true},
        {"resume, not continued", false, false, true},
        // Last: skipped where no other user can be had.
        {"another user's copy, Start, continued", true, true, false},
        {"another user's copy, resume, not continued", true, false, true},
    };
    const std::size_t firstFields = 2 + 5 * 4;  // five channels with a second output
    std::unique_ptr<QTemporaryDir> shared;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.anotherUser && !shared) {
            if (::geteuid() != 0) GTEST_SKIP() << "another user's copy needs the superuser";
            if (!(shared = testsupport::folderForAnotherUser())) GTEST_SKIP() << "no folder another user may reach";
        }
        const std::string tag = std::to_string(n++);
        const QString folder = c.anotherUser ? shared->path() : home();
        const QString path = folder + "/first" + QString::fromStdString(tag) + ".csv";
        const QString mine = file(("second" + tag + ".csv").c_str());

        // The running copy logs.
        qz::ProgramState s1;
        std::unique_ptr<MainDisp> first;
        std::optional<testsupport::RunningChild> other;
        if (c.anotherUser) {
            const std::string p = path.toStdString();
            other.emplace(
                [p] {
                    static qz::WriterLock held;  // until the process ends
                    if (held.take(p, true) != 0) return 1;
                    return qz::appendWhole(p, qz::LogTitleLine() + "\"its rows\"\r\n");
                },
                testsupport::kAnotherUser);
            ASSERT_EQ(other->told(), 0);
        } else {
            s1.Now = [this] { return clock; };
            first = std::make_unique<MainDisp>(s1);
            first->regRead();
            for (int ch = 0; ch < qz::kChannels; ++ch) s1.ChAbsent[ch] = 1;
            for (int ch = 0; ch < 5; ++ch) present(s1, ch, 0x0002);
            qz::markAllKnown(s1);
            first->Check1->setChecked(true);
            first->Savename_text->setText(path);
            first->Logging_time->setCurrentIndex(0);
            first->logging->Command1_Click(0);
            ASSERT_TRUE(first->Timer1.isActive());
        }
        // Seconds pass for both copies.
        auto both = [&](int seconds) {
            for (int i = 0; i < seconds; ++i) {
                clock = testsupport::plusSeconds(clock, 1);
                for (MainDisp* copy : {first.get(), w.get()}) {
                    if (!copy) continue;
                    if (copy->Timer2.isActive()) copy->logging->Timer2_Timer();
                    for (int k = 0; k < 5; ++k) copy->logging->Timer1_Timer();
                }
            }
        };
        both(2);
        const std::string before = fileText(path);
        ASSERT_FALSE(before.empty());

        // This copy.
        msgs.shown.clear();
        msgs.fileAnswers = {mine.toStdString()};
        const std::size_t requests = msgs.fileRequests.size();
        if (c.resume) {
            put("log_start", "1");
            put("Log_Filename", path.toStdString());
            put("Check1", c.keepFile ? "1" : "0");
            put("Logtim", "9");  // every channel of the resume's fill may be logged
            crashAndStart();
        } else {
            present(0);
            w->Check1->setChecked(c.keepFile);
            w->Savename_text->setText(path);
            w->Logging_time->setCurrentIndex(9);
            log().Command1_Click(0);
        }
        std::vector<std::string> told;
        for (const auto& shown : msgs.shown) told.push_back(shown.text);
        EXPECT_EQ(told, (std::vector<std::string>{platform::ResText(555) + "\n" + path.toStdString(),
                                                  platform::ResText(508)}));
        EXPECT_EQ(msgs.fileRequests.size(), requests + 1);
        EXPECT_EQ(fileText(path), before);
        // It logs into the new file.
        EXPECT_TRUE(w->Timer1.isActive());
        EXPECT_EQ(w->Savename_text->text(), mine);
        EXPECT_EQ(crlfLines(fileText(mine)).size(), 3u);

        // Both log on, each into its own file.
        both(12);
        const std::string after = fileText(path);
        EXPECT_EQ(after.substr(0, before.size()), before);
        if (first) {
            const auto lines = crlfLines(after.substr(before.size()));
            EXPECT_EQ(lines.size(), 12u);
            for (const std::string& line : lines) EXPECT_EQ(fields(line).size(), firstFields) << line;
        } else {
            EXPECT_EQ(after, before);
        }
        EXPECT_GT(crlfLines(fileText(mine)).size(), 3u);

        // The running copy stops, or ends: this one may continue its file.
        if (first) first->logging->Command1_Click(1);
        other.reset();
        log().Command1_Click(1);
        msgs.shown.clear();
        startInto(path, 9);
        EXPECT_TRUE(w->Timer1.isActive());
        EXPECT_TRUE(msgs.shown.empty());
        EXPECT_EQ(crlfLines(fileText(path)).size(), crlfLines(after).size() + 3);
        log().Command1_Click(1);
    }
}

// What a reader of the live log, who opened it only to read, may hold on it.
enum class ReadersLock { FlockShared, FlockExclusive, ReadLock, OpenFileDescriptionReadLock };

// Holds `kind` on the file at `path`, opened to read only: 0 once held, else the error.
int holdAsReader(const std::string& path, ReadersLock kind) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct flock whole {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    switch (kind) {
    case ReadersLock::FlockShared: return ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : errno;
    case ReadersLock::FlockExclusive: return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    case ReadersLock::ReadLock: return ::fcntl(fd, F_SETLK, &whole) == 0 ? 0 : errno;
    case ReadersLock::OpenFileDescriptionReadLock: return ::fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
    }
    return EINVAL;
}

// Whoever may read the live log may lock it, which says nothing of a writer: the operator's Start
// or resume logs into it. Another copy that comes to log into it still stays out: while the
// reader's read lock keeps this copy's write lock out, once the reader has let go, and until this
// copy stops.
TEST_F(LoggingTest, AReadersLockIsNoOtherCopy) {
    const struct {
        const char* what;
        ReadersLock lock;
        bool resume;  // else the Start
    } cases[] = {
        {"flock -s, Start", ReadersLock::FlockShared, false},
        {"flock -x of one who opened it to read, Start", ReadersLock::FlockExclusive, false},
        {"read lock, Start", ReadersLock::ReadLock, false},
        {"read lock of an open file description, resume", ReadersLock::OpenFileDescriptionReadLock, true},
        {"flock -s, resume", ReadersLock::FlockShared, true},
    };
    // The reader: another user, who may only read the log, where the suite may start one.
    std::unique_ptr<QTemporaryDir> shared;
    if (::geteuid() == 0) shared = testsupport::folderForAnotherUser();
    const std::optional<testsupport::User> reader =
        shared ? std::optional<testsupport::User>(testsupport::kAnotherUser) : std::nullopt;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = (shared ? shared->path() : home()) + "/read" + QString::number(n++) + ".csv";
        const std::string p = path.toStdString();
        ASSERT_EQ(qz::appendWhole(p, qz::LogTitleLine()), 0);
        ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
        std::optional<testsupport::RunningChild> holder(std::in_place, [&] { return holdAsReader(p, c.lock); }, reader);
        ASSERT_EQ(holder->told(), 0);

        msgs.shown.clear();
        if (c.resume) {
            put("log_start", "1");
            put("Log_Filename", p);
            put("Check1", "1");
            put("Logtim", "9");
            crashAndStart();
        } else {
            present(0);
            startInto(path, 9);
        }
        for (const auto& shown : msgs.shown) ADD_FAILURE() << shown.text;
        ASSERT_TRUE(w->Timer1.isActive());
        const std::size_t lines = crlfLines(fileText(path)).size();
        EXPECT_EQ(lines, 4u);
        run(10);
        EXPECT_EQ(crlfLines(fileText(path)).size(), lines + 1);

        const auto anotherCopy = [p] {
            return testsupport::inChild([p] {
                qz::WriterLock other;
                return other.take(p, false);
            });
        };
        EXPECT_EQ(anotherCopy(), EWOULDBLOCK) << "while the reader holds its lock";
        holder.reset();
        EXPECT_EQ(anotherCopy(), EWOULDBLOCK) << "once the reader has let go";
        run(10);
        EXPECT_EQ(crlfLines(fileText(path)).size(), lines + 2);
        log().Command1_Click(1);
        EXPECT_EQ(anotherCopy(), 0) << "once this copy has stopped";
    }
}

// A copy of a user who may write the log but not read it can hold no read lock: behind a reader's
// read lock it cannot tell that it alone would write the file, and leaves it. Behind a reader's
// flock it holds it, and writes its rows whole.
TEST_F(LoggingTest, ACopyThatMayOnlyWriteTheLogLeavesItOnlyBehindAReadLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "a copy of another user needs the superuser";
    const std::unique_ptr<QTemporaryDir> shared = testsupport::folderForAnotherUser();
    if (!shared) GTEST_SKIP() << "no folder another user may reach";
    for (const bool readLock : {false, true}) {
        SCOPED_TRACE(readLock ? "read lock" : "flock -s");
        const std::string path = shared->filePath(readLock ? "read-locked.csv" : "flocked.csv").toStdString();
        ASSERT_EQ(qz::appendWhole(path, qz::LogTitleLine()), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0622), 0);
        // The reader: this process, whose locks the copy's process does not take over.
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock whole {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        ASSERT_EQ(readLock ? ::fcntl(reader, F_SETLK, &whole) : ::flock(reader, LOCK_SH | LOCK_NB), 0);
        const int copy = testsupport::inChild(
            [&] {
                qz::WriterLock held;
                const int took = held.take(path, false);
                return took != 0 ? took : held.append("\"its row\"\r\n");
            },
            testsupport::kAnotherUser);
        ::close(reader);
        EXPECT_EQ(copy, readLock ? EWOULDBLOCK : 0);
        EXPECT_EQ(fileText(QString::fromStdString(path)), qz::LogTitleLine() + (readLock ? "" : "\"its row\"\r\n"));
    }
}

// Copies that come at the same instant to log into a file that a reader's read lock keeps from
// being written: one at most logs.
TEST_F(LoggingTest, CopiesThatComeTogetherBehindAReadersLockLogOneAtMost) {
    const std::string path = file("together.csv").toStdString();
    ASSERT_EQ(qz::appendWhole(path, qz::LogTitleLine()), 0);
    const testsupport::RunningChild holder([&] { return holdAsReader(path, ReadersLock::ReadLock); }, std::nullopt);
    ASSERT_EQ(holder.told(), 0);
    constexpr int kCopies = 4, kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // Each copy says whether it holds the file, then holds it until all have said.
        int told[2], end[2];
        ASSERT_EQ(::pipe(told), 0);
        ASSERT_EQ(::pipe(end), 0);
        std::fflush(nullptr);
        std::vector<pid_t> copies;
        for (int i = 0; i < kCopies; ++i) {
            const pid_t copy = ::fork();
            if (copy == 0) {
                ::close(told[0]);
                ::close(end[1]);
                qz::WriterLock lock;
                const char byte = lock.take(path, false) == 0 ? 'h' : 'o';
                if (::write(told[1], &byte, 1) != 1) std::_Exit(1);
                char ended;
                while (::read(end[0], &ended, 1) < 0 && errno == EINTR) {
                }
                std::_Exit(0);
            }
            ASSERT_GT(copy, 0);
            copies.push_back(copy);
        }
        ::close(told[1]);
        ::close(end[0]);
        int held = 0, heard = 0;
        for (char byte; heard < kCopies && ::read(told[0], &byte, 1) == 1; ++heard) held += byte == 'h';
        ::close(end[1]);
        ::close(told[0]);
        for (const pid_t copy : copies) ::waitpid(copy, nullptr, 0);
        EXPECT_EQ(heard, kCopies);
        EXPECT_LE(held, 1);
    }
}

// A log renamed while logging keeps taking the rows under its new name, and nothing is made at
// the old one. A log removed, or replaced by another file, takes no more rows: message 555 with
// the reason, once, logging going on; the other file stays as it was.
TEST_F(LoggingTest, RowsGoToTheFileHeldWhateverBecomesOfItsName) {
    present(0);
    const struct {
        const char* what;
        bool keepName;  // renamed, else removed or replaced
        bool replaced;
    } cases[] = {
        {"renamed", true, false},
        {"removed", false, false},
        {"replaced by another file", false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        msgs.shown.clear();
        const QString path = file(("held" + std::to_string(n) + ".csv").c_str());
        const QString moved = file(("moved" + std::to_string(n++) + ".csv").c_str());
        startInto(path, 0);
        ASSERT_TRUE(w->Timer1.isActive());
        const std::size_t lines = crlfLines(fileText(path)).size();
        if (c.keepName) {
            ASSERT_TRUE(QFile::rename(path, moved));
        } else {
            ASSERT_TRUE(QFile::remove(path));
        }
        const std::string other = "the operator's own\r\n";
        if (c.replaced) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(other.c_str());
        }
        run(3);
        EXPECT_TRUE(w->Timer1.isActive());
        if (c.keepName) {
            EXPECT_EQ(crlfLines(fileText(moved)).size(), lines + 3);
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_TRUE(msgs.shown.empty());
        } else {
            EXPECT_EQ(fileText(path), c.replaced ? other : std::string());
            EXPECT_EQ(c.replaced, QFileInfo::exists(path));
            ASSERT_EQ(msgs.shown.size(), 1u);
            EXPECT_EQ(msgs.shown[0].text, failure(ENOENT));
        }
        log().Command1_Click(1);
        QFile::remove(path);
    }
}

}  // namespace
