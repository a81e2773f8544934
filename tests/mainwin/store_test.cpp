// The settings store at start and at exit, the close question, and the history file.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "maindisp.h"
#include "qt_services.h"
#include "recording_messages.h"
#include "settings_store.h"
#include "startup.h"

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
