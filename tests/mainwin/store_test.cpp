// The settings store at start and at exit, the close question, and the history file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

#include "maindisp.h"
#include "pty_server.h"
#include "qt_services.h"
#include "recording_messages.h"
#include "settings_store.h"
#include "simulator.h"
#include "startup.h"
#include "wait_until.h"

namespace {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("QZ510_HOME");
    }
    static void put(const std::string& key, const std::string& value) {
        platform::SaveSetting(platform::kSection, key, value);
    }
    static std::string get(const std::string& key) { return platform::GetSetting(platform::kSection, key, "<none>"); }
    std::unique_ptr<MainDisp> window() {
        auto w = std::make_unique<MainDisp>(s);
        w->regRead();
        return w;
    }

    QTemporaryDir dir;
    qz::ProgramState s;
};

TEST_F(StoreTest, EmptyStoreGivesTheDefaults) {
    auto w = window();
    EXPECT_EQ(w->SSTab1->currentIndex(), 0);
    EXPECT_EQ(w->SSTab2->currentIndex(), 0);
    EXPECT_EQ(w->Logging_time->currentIndex(), 9);
    EXPECT_EQ(w->Logging_time->currentText(), "10 sec");
    EXPECT_EQ(w->Check1->checkState(), Qt::Unchecked);
    for (auto* box : w->log_Check1) EXPECT_EQ(box->checkState(), Qt::Checked);
    for (auto* box : w->Option_Check)
        if (box) {
            EXPECT_EQ(box->checkState(), Qt::Unchecked);
        }
    for (auto v : s.LogSetting_data) EXPECT_EQ(v, 0);
    EXPECT_EQ(s.Alm1color, 255);
    EXPECT_EQ(s.Alm3color, 255);
    EXPECT_EQ(s.Time_Count, 2);
    EXPECT_EQ(s.Waittime, 0);
    EXPECT_EQ(w->tb3_CHName->currentIndex(), 0);
    EXPECT_EQ(w->tb3_CHName->itemText(94), "Ch95");
    EXPECT_EQ(w->log_Check1[9]->text(), "Ch10");
}

TEST_F(StoreTest, KeysAnyCaseIndexedKeysWithTheirBlankBadValuesFallBack) {
    put("SSTAB2", "3");
    put("LogName5", "0");     // without the blank: another key, never read
    put("LogName 6", "0");
    put("LogSetting 2", "1");
    put("Logtim", "abc");     // unusable: default, and the keys after it still load
    put("SSTab1", "7");       // no such tab
    put("Time_Count", "5");
    put("Waittime", " 12 ");
    put("LogSetting_data 41", "-300");
    put("Chname08", "Oven 8");
    put("tab3name", "7");
    auto w = window();
    EXPECT_EQ(w->SSTab2->currentIndex(), 3);
    EXPECT_EQ(w->log_Check1[5]->checkState(), Qt::Checked);
    EXPECT_EQ(w->log_Check1[6]->checkState(), Qt::Unchecked);
    EXPECT_EQ(w->Option_Check[2]->checkState(), Qt::Checked);
    EXPECT_TRUE(w->Cmd_change2[2]->isEnabled());  // the box's handler ran
    EXPECT_FALSE(w->Cmd_change2[3]->isEnabled());
    EXPECT_EQ(w->Logging_time->currentIndex(), 9);
    EXPECT_EQ(w->SSTab1->currentIndex(), 0);
    EXPECT_EQ(s.Time_Count, 5);
    EXPECT_EQ(s.Waittime, 12);
    EXPECT_EQ(s.LogSetting_data[41], -300);
    EXPECT_EQ(w->tb3_CHName->currentIndex(), 7);
    EXPECT_EQ(w->tb3_CHName->currentText(), "Oven 8");
}

TEST_F(StoreTest, ATimeOutThatIsNoMenuChoiceIsTheDefaultChoice) {
    for (const char* stored : {"0", "15", "-3", "x"}) {
        put("Time_Count", stored);
        s.Time_Count = 9;
        auto w = window();
        EXPECT_EQ(s.Time_Count, 2) << stored;
    }
}

TEST_F(StoreTest, LoadingKeepsTheStoredLogFileName) {
    put("Check1", "1");
    put("Log_Filename", "/data/line4.csv");
    auto w = window();
    EXPECT_EQ(w->Check1->checkState(), Qt::Checked);
    EXPECT_EQ(get("log_Filename"), "/data/line4.csv");
}

TEST_F(StoreTest, ExitSavesAsksAndGoesOnAfterNo) {
    testsupport::RecordingMessages messages;
    messages.answers = {platform::MsgNo};
    {
        auto w = window();
        w->SSTab2->setCurrentIndex(4);
        w->Logging_time->setCurrentIndex(3);
        w->Savename_text->setText("run.csv");
        w->log_Check1[0]->setChecked(false);
        w->Option_Check[44]->setChecked(true);
        s.LogSetting_data[36] = 17;
        s.LogSetting_data[41] = -2;
        s.Alm2color = 0x00FF00;
        w->mnuTime1_Click(14);
        EXPECT_TRUE(w->Form_Unload());  // No: the window stays
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Do you want to close the program?");
    EXPECT_EQ(messages.shown[0].caption, "QZ-510(RMX-510) Monitoring software");
    EXPECT_EQ(messages.shown[0].style, platform::MsgYesNo | platform::MsgExclamation);
    EXPECT_EQ(get("SSTab2"), "4");
    EXPECT_EQ(get("Logtim"), "3");
    EXPECT_EQ(get("Log_Filename"), "run.csv");
    EXPECT_EQ(get("LogName 0"), "0");
    EXPECT_EQ(get("LogName 1"), "<none>");  // its default, not changed in this run
    EXPECT_EQ(get("LogSetting 44"), "1");
    EXPECT_EQ(get("LogSetting 41"), "<none>");
    EXPECT_EQ(get("LogSetting_data 36"), "17");
    EXPECT_EQ(get("LogSetting_data 41"), "-2");
    EXPECT_EQ(get("LogSetting_data 1"), "<none>");
    EXPECT_EQ(get("Alm2color"), "65280");
    EXPECT_EQ(get("Time_Count"), "14");

    // What was saved comes back.
    qz::ProgramState again;
    MainDisp w2(again);
    w2.regRead();
    EXPECT_EQ(w2.SSTab2->currentIndex(), 4);
    EXPECT_EQ(w2.log_Check1[0]->checkState(), Qt::Unchecked);
    EXPECT_EQ(w2.log_Check1[1]->checkState(), Qt::Checked);
    EXPECT_EQ(w2.Option_Check[44]->checkState(), Qt::Checked);
    EXPECT_EQ(again.LogSetting_data[36], 17);
    EXPECT_EQ(again.Alm2color, 0x00FF00);
    EXPECT_EQ(again.Time_Count, 14);
}

// A run that changes nothing stores nothing at its exit, though a control began otherwise than
// the store had it: the log file name box is empty until logging resumes, and a value that is no
// choice shows as the default or the nearest choice.
TEST_F(StoreTest, ARunThatChangesNothingLeavesTheStoreAsItWas) {
    const struct {
        const char* what;
        const char* lines;  // of the store's section, as a run before wrote them or a hand edited them
    } cases[] = {
        {"a log file name, no logging recorded", "Log_Filename=/data/line4.csv\n"},
        {"a log file name, logging stopped", "log_start=0\nLog_Filename=/data/line4.csv\n"},
        {"a log file name, logging on but not resumed yet", "log_start=1\nCheck1=1\nLog_Filename=/data/line4.csv\n"},
        {"an interval that is no choice", "Logtim=99\n"},
        {"an interval that is no number", "Logtim=abc\n"},
        {"a tab that is not there", "SSTab1=7\nSSTab2=-1\n"},
        {"a check box value that is none", "Check1=3\n"},
        {"a channel box value that is none", "LogName%203=x\n"},
        {"a batch box value that is none", "LogSetting%2044=7\n"},
        {"batch values rounded and out of range", "LogSetting_data%2036=1.6\nLogSetting_data%200=40000\n"},
        {"a colour that is no number", "Alm1color=red\n"},
        {"a time-out that is no menu choice", "Time_Count=15\n"},
        {"a wait with blanks around it", "Waittime=\" 12 \"\n"},
    };
    testsupport::RecordingMessages messages;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString config = dir.path() + "/case" + QString::number(n++);
        ASSERT_TRUE(QDir().mkpath(config));
        setenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData(), 1);
        const QByteArray stored = QByteArray("[QZ-510%20Monitor]\n") + c.lines;
        QFile file(QString::fromStdString(platform::settingsFilePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stored);
        file.close();
        messages.answers = {platform::MsgNo};
        auto w = window();
        EXPECT_TRUE(w->Form_Unload());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), stored.toStdString());
        file.close();
    }
}

// What the program sets of its own is no choice of the run either: the box of a channel off the
// line, which the start unchecks, keeps its stored choice. What the operator changes is stored.
TEST_F(StoreTest, AChannelOffTheLineKeepsItsStoredChoice) {
    put("LogName 3", "1");
    put("LogName 4", "1");
    put("Logtim", "99");
    testsupport::RecordingMessages messages;
    messages.answers = {platform::MsgNo};
    auto w = window();
    w->log_Check1[4]->setChecked(false);  // the operator, before the channel went off the line
    w->Logging_time->setCurrentIndex(3);
    for (int ch : {3, 4}) w->setLogChannelBox(ch, false, false);  // as the start does
    EXPECT_EQ(w->log_Check1[3]->checkState(), Qt::Unchecked);
    EXPECT_TRUE(w->Form_Unload());
    EXPECT_EQ(get("LogName 3"), "1");
    EXPECT_EQ(get("LogName 4"), "0");
    EXPECT_EQ(get("Logtim"), "3");
}

// A choice changed back after the Start of logging stored another: the exit stores the last one.
TEST_F(StoreTest, AChoiceChangedBackAfterTheStartStoredAnotherIsStored) {
    put("Logtim", "12");
    testsupport::RecordingMessages messages;
    auto w = window();
    s.CommHold = true;  // the demonstration's full read: every channel there
    s.RequestMode = 0;
    w->link->Timer4_Timer();
    w->Savename_text->setText(dir.path() + "/run.csv");
    w->Logging_time->setCurrentIndex(9);
    w->log_Check1[2]->setChecked(false);
    w->Command1[0]->click();
    ASSERT_TRUE(w->Timer1.isActive());
    ASSERT_EQ(get("Logtim"), "9");
    w->Command1[1]->click();
    w->Logging_time->setCurrentIndex(12);
    w->log_Check1[2]->setChecked(true);
    messages.answers = {platform::MsgNo};
    EXPECT_TRUE(w->Form_Unload());
    EXPECT_EQ(get("Logtim"), "12");
    EXPECT_EQ(get("LogName 2"), "1");
}

// The program in a process of its own, offscreen, on the store of XDG_CONFIG_HOME, with a folder
// of its own; killed at the end if it has not ended.
struct ProgramProcess {
    ProgramProcess(const QString& folder, const std::string& port) : shot(folder + "/opened.png") {
        QDir().mkpath(folder + "/home");
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("QZ510_HOME=" + (folder + "/home").toStdString());
        env.push_back("QZ510_COM1=" + port);
        // Saved once the main window has opened: the sign that it has.
        env.push_back("QZ510_SCREENSHOT=" + shot.toStdString());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const QByteArray output = QFile::encodeName(folder + "/output.txt");
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
            const int out = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) std::_Exit(126);
            char* argv[] = {const_cast<char*>(QZ510_PROGRAM), nullptr};
            ::execve(QZ510_PROGRAM, argv, envp.data());
            std::_Exit(127);
        }
    }
    ~ProgramProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Its status once it has ended; none while it runs.
    std::optional<int> ended() {
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            status_ = status;
        }
        return status_;
    }
    const QString shot;
    pid_t pid = -1;
    std::optional<int> status_;
};

// Copy Q logs into a file it chose; copy P, started before and never used, ends: the store keeps
// Q's file name, so that the restart after Q is killed resumes into Q's file. P ends by Exit
// answered No, and by SIGTERM (the program itself, beside its own line).
TEST_F(StoreTest, AnotherCopysEndKeepsTheLogFileNameOfACopyThatLogs) {
    // Logging moves to its program folder; the test's own comes back, however it ends.
    const struct Back {
        QString folder = QDir::currentPath();
        ~Back() { QDir::setCurrent(folder); }
    } back;
    testsupport::RecordingMessages messages;
    int n = 0;
    for (const bool bySigterm : {false, true}) {
        SCOPED_TRACE(bySigterm ? "P ended by SIGTERM" : "P ended by Exit answered No");
        const QString config = dir.path() + "/copies" + QString::number(n++);
        ASSERT_TRUE(QDir().mkpath(config));
        setenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData(), 1);
        // "Continue to save data", Ch01 every second; P's line the faster.
        put("Check1", "1");
        put("Logtim", "0");
        for (int ch = 1; ch < qz::kChannels; ++ch) put("LogName " + std::to_string(ch), "0");
        put("Speed", "19200");
        const QString log = config + "/q.csv";
        const auto logText = [&log] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };

        // P starts, and its window opens.
        qzsim::Simulator sim;
        for (int ch = 0; ch < qz::kChannels; ++ch) sim.addController(ch, qzsim::Family::QZ510);
        qzsim::PtyServer line(sim);
        qz::ProgramState ps;
        std::unique_ptr<MainDisp> p;
        std::optional<ProgramProcess> program;
        if (bySigterm) {
            program.emplace(config + "/p", line.slavePath());
            ASSERT_TRUE(testsupport::runUntil([&] { return QFile::exists(program->shot) || program->ended(); },
                                              [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
                                              std::chrono::milliseconds(90'000)));
            ASSERT_FALSE(program->ended()) << "P ended before it opened";
        } else {
            p = std::make_unique<MainDisp>(ps);
            p->regRead();
        }

        // Q: the demonstration's full read, a file chosen, Start.
        qz::ProgramState qs;
        auto q = std::make_unique<MainDisp>(qs);
        q->regRead();
        qs.CommHold = true;
        qs.RequestMode = 0;
        q->link->Timer4_Timer();
        q->Savename_text->setText(log);
        q->Command1[0]->click();
        ASSERT_TRUE(q->Timer1.isActive());
        ASSERT_EQ(get("Log_Filename"), log.toStdString());

        // P ends.
        if (bySigterm) {
            ::kill(program->pid, SIGTERM);
            ASSERT_TRUE(testsupport::runUntil([&] { return program->ended().has_value(); },
                                              [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }));
            EXPECT_TRUE(WIFEXITED(*program->ended()) && WEXITSTATUS(*program->ended()) == 0);
        } else {
            messages.answers = {platform::MsgNo};
            EXPECT_TRUE(p->Form_Unload());
        }
        EXPECT_EQ(get("Log_Filename"), log.toStdString());

        // Q is killed: its exit never runs. The restart, a process of its own, resumes into Q's file.
        const QByteArray logged = logText();
        q.reset();
        setenv("XDG_CONFIG_HOME", (config + "/.").toLocal8Bit().constData(), 1);
        qz::ProgramState rs;
        MainDisp restart(rs);
        restart.regRead();
        rs.CommHold = true;
        rs.RequestMode = 0;
        restart.link->Timer4_Timer();
        EXPECT_EQ(restart.Savename_text->text().toStdString(), log.toStdString());
        EXPECT_TRUE(restart.Timer1.isActive());
        const QByteArray resumed = logText();
        EXPECT_TRUE(resumed.startsWith(logged) && resumed.size() > logged.size());
        EXPECT_TRUE(messages.fileRequests.empty());
    }
}

TEST_F(StoreTest, ExitOnYesEnds) {
    testsupport::RecordingMessages messages;
    messages.answers = {platform::MsgYes};
    auto w = window();
    w->Timer4.start();
    // The exit ends the running event loop.
    QTimer::singleShot(0, w.get(), [&] {
        EXPECT_FALSE(w->Form_Unload());
        EXPECT_FALSE(w->Timer4.isActive());
    });
    QTimer endless;  // a run that does not end
    QObject::connect(&endless, &QTimer::timeout, [] { QApplication::exit(99); });
    endless.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(StoreTest, ClosingTheLineStopsTheTimersFirst) {
    // The headless run's exit closes the line without the question: no tick may follow.
    auto w = window();
    for (QTimer* t : {&w->Timer4, &w->Timer5, &w->Timer6}) t->start();
    w->closeLine();
    for (QTimer* t : {&w->Timer4, &w->Timer5, &w->Timer6}) EXPECT_FALSE(t->isActive());
}

TEST_F(StoreTest, TimeOutMenu) {
    auto w = window();
    for (int choice : {14, 1, 1}) {
        w->mnuTime1_Click(choice);
        EXPECT_EQ(s.Time_Count, choice);
        for (int i = 1; i <= 14; ++i) EXPECT_EQ(w->mnuTime1[i]->isChecked(), i == choice);
    }
    w->mnuTime1_Click(15);
    EXPECT_EQ(s.Time_Count, 1);
    EXPECT_EQ(w->mnuTime1[14]->text(), "4000 msec(&F)");
}

TEST_F(StoreTest, HistoryFileNameHeaderAndTheSameMinute) {
    struct { QDateTime when; const char* name; } names[] = {
        {QDateTime(QDate(2026, 3, 5), QTime(9, 7)), "His_2026_3_5_9_7.txt"},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59)), "His_2026_12_31_23_59.txt"},
        {QDateTime(QDate(2026, 1, 1), QTime(0, 0)), "His_2026_1_1_0_0.txt"}};
    for (const auto& n : names) EXPECT_EQ(historyFileName(n.when), n.name);

    testsupport::RecordingMessages msgs;
    auto w = window();
    const QString path = dir.path() + "/His.txt";
    s.HistoryFile = path.toStdString();
    w->link->History_Start(historyFileHead(QDate(2026, 3, 5)));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.readAll();
    f.close();
    const QByteArray date = QLocale::system().toString(QDate(2026, 3, 5), QLocale::ShortFormat).toUtf8();
    EXPECT_EQ(head, "\"QZx-510(RMX-510) Alarm history\",\"    Data  : \",\"" + date + "\"\r\n\"Time\",\"Channel\",\"Contain\"\r\n");
    // A start within the same minute keeps what the earlier run recorded.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\"1:5:7 PM\",\"Ch01\",\"x\"\r\n");
    f.close();
    w->link->History_Start(historyFileHead(QDate(2026, 3, 5)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), head + "\"1:5:7 PM\",\"Ch01\",\"x\"\r\n");
    EXPECT_TRUE(msgs.shown.empty());
}

}  // namespace
