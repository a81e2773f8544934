// The main window's commands against simulated controllers: what each direct command has the
// dispatcher write, the guards, the manual MV steps; the entry commands' dialogs; the
// time-out menu; view switching.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <QLineEdit>
#include <QMouseEvent>
#include <QCheckBox>

#include "bar_graph.h"
#include "maindisp.h"
#include "select_disp.h"
#include "setting_disp.h"
#include "subdisp_alarm.h"
#include "subdisp_chname.h"
#include "valmor_chartctl.h"
#include "program_strings.h"
#include "pty_server.h"
#include "recording_messages.h"
#include "settings_store.h"
#include "simulator.h"
#include "value_text.h"

namespace {

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
        server = std::make_unique<qzsim::PtyServer>(sim);
        setenv("QZ510_COM1", server->slavePath().c_str(), 1);
        for (int ch : {0, 3, 22, 94}) sim.addController(ch, qzsim::Family::QZ510);
        w = std::make_unique<MainDisp>(s);
        w->regRead();
        for (int ch = 0; ch < 95; ++ch) s.ChAbsent[ch] = 1;
        for (int ch : {0, 3, 22, 94}) s.ChAbsent[ch] = 0;
        qz::markAllKnown(s);  // the tables stand for what the controllers hold
        w->QZ510Com->setEventsCheck(true);
        w->QZ510Com->setTimeOut(500);
        ASSERT_TRUE(w->QZ510Com->PortOpen());
        w->Option1[0]->setChecked(true);
        s.RequestMode = 1;
    }
    void TearDown() override {
        w->QZ510Com->PortClose();
        w.reset();
        server.reset();
        for (const char* v : {"QZ510_COM1", "QZ510_HOME", "XDG_CONFIG_HOME"}) unsetenv(v);
    }
    // The writes one dispatcher tick puts on the line, as "channel:item=data".
    std::vector<std::string> tick() {
        sim.clearLog();
        if (s.RequestMode != 2) return {};
        w->link->Timer4_Timer();
        std::vector<std::string> writes;
        for (const std::string& f : sim.requestLog())
            if (f[3] == 'P') writes.push_back(std::to_string(f[1] - 32) + ":" + f.substr(4, 4) + "=" + f.substr(8, 4));
        return writes;
    }
    void group(int k) { w->Option1[k]->setChecked(true); }

    QTemporaryDir dir;
    qzsim::Simulator sim;
    std::unique_ptr<qzsim::PtyServer> server;
    qz::ProgramState s;
    std::unique_ptr<MainDisp> w;
};

using Writes = std::vector<std::string>;

TEST_F(CommandsTest, DirectCommandsWriteAndGuard) {
    // Channel 3 on the one-channel tab with the status word given, limits 100 % / 0 % and an MV
    // of 40.0 % reported.
    const auto manual = [&](int status) {
        w->tb3_CHName->setCurrentIndex(3);
        s.StatusWord[3] = static_cast<qz::Int16>(status);
        s.DataSet[3][32] = 100;
        s.DataSet[3][33] = 0;
        s.Info00A2[3] = 0;
        s.MvData[3] = 400;
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        Writes expect;
    } cases[] = {
        {"AT on", [&] { s.DataSet[3][11] = 0; w->Command_AT_Click(3); }, {"3:0003=0001"}},
        {"AT from another value", [&] { s.DataSet[3][11] = 2; w->Command_AT_Click(3); }, {"3:0003=0001"}},
        {"AT off", [&] { s.DataSet[3][11] = 1; w->Command_AT_Click(3); }, {"3:0003=0000"}},
        {"output off", [&] { s.DataSet[3][11] = 0; s.DataSet[3][45] = 0; w->Command_OUT_Click(3); }, {"3:0037=0001"}},
        {"output during AT: nothing", [&] { s.DataSet[3][11] = 1; w->Command_OUT_Click(3); }, {}},
        {"second group, row 2", [&] { group(1); s.DataSet[22][11] = 0; w->Command_AT_Click(2); }, {"22:0003=0001"}},
        {"last group, row 14", [&] { group(4); s.DataSet[94][11] = 0; w->Command_AT_Click(14); }, {"94:0003=0001"}},
        {"last group, row 15: no channel", [&] { group(4); w->Command_AT_Click(15); w->Command_OUT_Click(19); }, {}},
        {"switch: output", [&] { w->tb3_CHName->setCurrentIndex(3); s.StatusWord[3] = 0; s.DataSet[3][45] = 1;
                                 w->tb3_OUTOFF_Click(); }, {"3:0037=0000"}},
        {"switch: auto/manual", [&] { w->tb3_CHName->setCurrentIndex(3); s.StatusWord[3] = 0x1000;
                                      s.DataSet[3][46] = 0; w->tb3_OUTOFF_Click(); }, {"3:0038=0001"}},
        {"switch during AT: nothing", [&] { w->tb3_CHName->setCurrentIndex(3); s.StatusWord[3] = 0x0800;
                                            w->tb3_OUTOFF_Click(); }, {}},
        {"manual MV with no channel chosen", [&] { w->tb3_CHName->setCurrentIndex(-1); s.StatusWord[0] = 0x1000 | 0x4000;
                                                   s.DataSet[0][32] = 100; s.DataSet[0][47] = 500; w->Manuval_Click(0); },
         {"0:0039=01FE"}},
        // A switch or a value that was never read is not turned over or stepped from.
        {"AT not read", [&] { s.Known[3].reset(11); w->Command_AT_Click(3); }, {}},
        {"output not read", [&] { s.Known[3].reset(45); w->Command_OUT_Click(3); }, {}},
        {"switch not read", [&] { w->tb3_CHName->setCurrentIndex(3); s.StatusWord[3] = 0x1000; s.Known[3].reset(46);
                                  w->tb3_OUTOFF_Click(); }, {}},
        {"manual MV limit not read", [&] { manual(0x1000 | 0x4000); s.Known[3].reset(32); w->Manuval_Click(0); }, {}},
        // A step starts only from the manual MV read in manual mode: never from the MV the
        // controller reports, nor in automatic mode or with the mode not read.
        {"manual MV read: from it, not from the MV", [&] { manual(0x1000 | 0x4000); s.DataSet[3][47] = 100;
                                                          w->Manuval_Click(0); }, {"3:0039=006E"}},
        {"manual mode, manual MV not read: not from the MV", [&] { manual(0x1000 | 0x4000); s.Known[3].reset(47);
                                                                   w->Manuval_Click(0); w->Manuval_Click(5); }, {}},
        {"automatic mode, manual MV read", [&] { manual(0x1000); s.DataSet[3][47] = 100; w->Manuval_Click(0); }, {}},
        {"manual MV read, status not read", [&] { manual(0x1000 | 0x4000); s.DataSet[3][47] = 100; s.Known[3].reset(4);
                                                  w->Manuval_Click(0); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        group(0);
        s.RequestMode = 1;
        c.act();
        EXPECT_EQ(tick(), c.expect);
        EXPECT_EQ(s.RequestMode, 1);
        qz::markAllKnown(s);
    }
    // The controller took the values written.
    EXPECT_EQ(sim.value(94, "0003"), 1);
    EXPECT_EQ(sim.value(3, "0038"), 1);
}

// An entry whose range or whose rule would come from a value not read is not opened: the
// operator is told which value is not read yet, and nothing is written.
TEST_F(CommandsTest, EntriesNeedingAValueNotReadAreNotOffered) {
    testsupport::RecordingMessages messages;
    // Channel 3: a first-family K sensor in tenths, SV limits 400.0 / -199.9, SV 150.0.
    auto arrange = [&] {
        qz::markAllKnown(s);
        s.ModelFlag[3] = 0;
        s.Info00A2[3] = 0;
        s.DataSet[3][51] = 1;
        s.DataSet[3][24] = 4000;
        s.DataSet[3][25] = -1999;
        s.DataSet[3][10] = 1500;
        s.DataSet[3][12] = 0;  // ON/OFF control: its hysteresis settable
        s.DataSet[3][39] = 1;
        s.DataSet[3][11] = 0;
        w->tb3_CHName->setCurrentIndex(3);
        group(0);
    };
    const auto fromList = [&](int item) {
        return [this, item] {
            w->Select_Command->setCurrentIndex(item <= 45 ? item - 10 : item - 12);
            w->Select_Command_Click();
            w->Command_change_Click(3);
        };
    };
    const auto svFromTab = [&] { w->Command_1channe_sv_Click(); };
    const auto barEnd = [&] {
        BarGr* bar = w->BarGr1[3];
        const QPoint at = bar->maxTextRect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
    };
    struct Case {
        const char* name;
        int notRead;
        std::function<void()> open;
        int named;  // the string that names the value not read
    } cases[] = {
        {"SV, input type not read", 51, svFromTab, 89 + 51},
        {"SV, SV high limit not read", 24, svFromTab, 91 + 24},
        {"SV, SV low limit not read", 25, svFromTab, 91 + 25},
        {"SV, model word not read", 8, svFromTab, 1006},
        {"SV high limit, input type not read", 51, fromList(24), 89 + 51},
        {"SV high limit, SV low limit not read", 25, fromList(24), 91 + 25},
        {"hysteresis, P band not read", 12, fromList(34), 91 + 12},
        {"P band, input type not read", 51, fromList(12), 89 + 51},
        {"alarm 1 value, alarm 1 type not read", 39, fromList(18), 91 + 39},
        {"sensor correction, input type not read", 51, fromList(26), 89 + 51},
        {"AT bias, input type not read", 51, fromList(42), 89 + 51},
        {"input type, range word of the second family not read", 6, fromList(51), 1006},
        {"bar's scale end, input type not read", 51, barEnd, 89 + 51},
        {"bar's scale end, model word not read", 8, barEnd, 1006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange();
        if (c.notRead == 6) {
            // A second-family controller: only its range word chooses the types it offers.
            s.ModelFlag[3] = -1;
            s.Info00A2[3] = 4;
        }
        s.Known[3].reset(c.notRead);
        messages.shown.clear();
        s.RequestMode = 1;
        c.open();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, platform::ResText(1005) + "\nCh04: " + platform::ResText(c.named));
        EXPECT_TRUE(w->settingDialog_.isNull() || w->settingDialog_->isHidden());
        EXPECT_TRUE(w->setting4Dialog_.isNull() || w->setting4Dialog_->isHidden());
        EXPECT_EQ(tick(), Writes{});
        if (w->settingDialog_) w->settingDialog_->close();
    }
    // Read, the same entries open with the range of the tenths input.
    arrange();
    messages.shown.clear();
    svFromTab();
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_FALSE(w->settingDialog_.isNull());
    EXPECT_EQ(w->settingDialog_->target().limitText.value_or(""), "-199.9 to 400.0");
    w->settingDialog_->close();
}

// The operator stops auto-tuning on ten channels of the settings list while other channels end
// theirs: every click is written, in the order made, and every ended channel is re-read, also
// when clicks pile up while a re-read runs and are handled together after it.
TEST_F(CommandsTest, TenClicksDuringReReadsMakeTenWrites) {
    for (int ch = 1; ch <= 19; ++ch)
        if (ch != 3) sim.addController(ch, qzsim::Family::QZ510);
    for (int ch = 0; ch <= 19; ++ch) {
        s.ChAbsent[ch] = 0;
        s.DataSet[ch][11] = 1;
        s.DataSet[ch][12] = 30;  // PID: the auto-tuning button shows
        s.AtRunFlag[ch] = true;
        sim.setValue(ch, "0003", 1);
    }
    group(0);
    w->Select_Command->setCurrentIndex(1);  // item 11
    w->Select_Command_Click();
    sim.clearLog();
    for (int i = 0; i < 10; ++i) {
        // Channel 10 + i ends its auto-tuning, as the poll finds it.
        s.DataSet[10 + i][11] = 0;
        sim.setValue(10 + i, "0003", 0);
        w->link->statecomchk(10 + i);
        w->Command_AT_Click(i);
        if (i % 3 != 2) w->link->Timer4_Timer();  // now and then two clicks come between ticks
    }
    for (int n = 0; n < 40 && (s.RequestMode != 1 || !s.Waiting.empty()); ++n) w->link->Timer4_Timer();

    Writes writes, expect;
    std::vector<int> reReads;
    for (const std::string& f : sim.requestLog()) {
        if (f[3] != 'P') continue;
        if (f.substr(4, 4) == "0070") reReads.push_back(f[1] - 32);
        else writes.push_back(std::to_string(f[1] - 32) + ":" + f.substr(4, 4) + "=" + f.substr(8, 4));
    }
    for (int ch = 0; ch < 10; ++ch) expect.push_back(std::to_string(ch) + ":0003=0000");
    EXPECT_EQ(writes, expect);
    std::sort(reReads.begin(), reReads.end());
    EXPECT_EQ(reReads, (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    for (int ch = 0; ch < 20; ++ch) {
        EXPECT_EQ(sim.value(ch, "0003"), 0) << ch;
        EXPECT_EQ(s.DataSet[ch][11], 0) << ch;
    }
}

TEST_F(CommandsTest, TheStatusPanelGetsTheTextThatStandsAtTheEndOfATick) {
    QLabel* panel = w->StatusBar1[1];
    w->QZ510Com->setTimeOut(100);
    struct Step {
        const char* name;
        bool online;
        QString shown;  // once events have run
    };
    // A silent controller leaves the panel blank; the next answer sets "OK" again.
    const Step steps[] = {{"answer", true, "OK"}, {"silent", false, ""}, {"answer again", true, "OK"}};
    for (const auto& st : steps) {
        SCOPED_TRACE(st.name);
        for (int ch : {0, 3, 22, 94}) sim.setOffline(ch, !st.online);
        const QString before = panel->text();
        w->link->Timer4_Timer();
        EXPECT_EQ(panel->text(), before);  // nothing reaches the bar within the tick
        QApplication::processEvents();
        EXPECT_EQ(panel->text(), st.shown);
    }
}

TEST_F(CommandsTest, ManualMvStepsAndLimits) {
    struct Case {
        int step, mv, high, low, info00A2;
        int expect;
    } cases[] = {
        {0, 500, 100, 0, 0, 510},    {1, 500, 100, 0, 0, 501},     {2, 500, 100, 0, 0, 499},
        {3, 500, 100, 0, 0, 490},    {4, 950, 100, 0, 0, 1000},    {5, 50, 100, 0, 0, 0},
        {5, -950, 100, 0, 2, -1000}, {4, 500, 40, 60, 0, 600},     {9, 500, 100, 0, 0, 500},
        {4, 32700, 5000, -5000, 0, 32767}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        w->tb3_CHName->setCurrentIndex(22);
        s.DataSet[22][47] = static_cast<qz::Int16>(c.mv);
        s.DataSet[22][32] = static_cast<qz::Int16>(c.high);
        s.DataSet[22][33] = static_cast<qz::Int16>(c.low);
        s.Info00A2[22] = static_cast<qz::Int16>(c.info00A2);
        s.StatusWord[22] = 0x1000 | 0x4000;
        w->Manuval_Click(c.step);
        EXPECT_EQ(s.DataSet[22][47], c.expect);
        EXPECT_EQ(s.RequestMode, 2);
        EXPECT_EQ(s.SetItemNo, 47);
        s.RequestMode = 1;
    }
}

// A manual MV step starts only from item 0039 read in manual mode since the latest switch into
// it, the program's own or one the status word shows: a controller may take its output over at
// the switch. Until the poll has read it, the six buttons are greyed and write nothing; then a
// step goes from what the controller holds.
TEST_F(CommandsTest, ManualStepsStartFromTheManualMvReadSinceTheSwitch) {
    constexpr int kCh = 3;
    // One poll step of the channel in the given phase (1 the status word, 3 the manual MV in
    // manual mode), with what it asked for served.
    const auto poll = [&](int phase) {
        s.PollChannel = kCh;
        s.PollPhase = static_cast<qz::Int16>(phase);
        w->link->Timer4_Timer();
        while (s.RequestMode != 1) w->link->Timer4_Timer();
    };
    const auto cycle = [&] {
        for (int phase = 0; phase < 5; ++phase) poll(phase);
    };
    // The operator's auto/manual switch.
    const auto switchMode = [&] {
        w->tb3_OUTOFF_Click();
        ASSERT_EQ(tick().size(), 1u);
        cycle();
    };
    const auto greyed = [&] {
        return std::all_of(w->Manuval.begin(), w->Manuval.end(), [](QPushButton* b) { return !b->isEnabled(); });
    };
    struct Case {
        const char* name;
        std::int16_t model;  // bit 2: heating/cooling
        std::function<void()> toManual;  // ends in manual mode, 0039 not read since
        int step;
        std::int16_t held;  // the manual MV the controller holds then
        const char* expect;
    } cases[] = {
        {"the MV read in automatic mode, switched to manual", 0x0001,
         [&] {
             s.Known[kCh].reset(47);
             sim.setValue(kCh, "0081", 200);
             poll(4);
             ASSERT_EQ(s.MvData[kCh], 200);
             w->tb3_OUTOFF_Click();
             ASSERT_EQ(tick(), Writes{"3:0038=0001"});
             sim.setValue(kCh, "0039", 400);  // the output taken over
             poll(1);
         },
         0, 400, "3:0039=019A"},
        {"heating/cooling cooling in manual mode, seen at the status read", 0x0003,
         [&] {
             sim.setValue(kCh, "0085", 0x1000 | 0x4000);
             sim.setValue(kCh, "0039", -300);
             sim.setDrift(true);
             sim.step();
             ASSERT_EQ(sim.value(kCh, "0081"), 0);
             ASSERT_EQ(sim.value(kCh, "0082"), 300);
             s.Known[kCh].reset(47);
             poll(4);
             poll(1);
         },
         1, -300, "3:0039=FED5"},
        {"read in manual mode, switched to automatic and back", 0x0001,
         [&] {
             sim.setValue(kCh, "0039", 500);
             switchMode();
             ASSERT_TRUE(qz::isKnown(s, kCh, 47));
             switchMode();
             w->tb3_OUTOFF_Click();
             ASSERT_EQ(tick(), Writes{"3:0038=0001"});
             sim.setValue(kCh, "0039", 250);
             poll(1);
         },
         0, 250, "3:0039=0104"},
        {"read in manual mode, switched to automatic and back at the controller", 0x0001,
         [&] {
             sim.setValue(kCh, "0085", 0x1000 | 0x4000);
             sim.setValue(kCh, "0039", 500);
             cycle();
             ASSERT_TRUE(qz::isKnown(s, kCh, 47));
             sim.setValue(kCh, "0085", 0x1000);
             poll(1);
             sim.setValue(kCh, "0085", 0x1000 | 0x4000);
             sim.setValue(kCh, "0039", 250);
             poll(1);
         },
         0, 250, "3:0039=0104"},
    };
    w->SSTab2->setCurrentIndex(1);
    w->tb3_CHName->setCurrentIndex(kCh);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.addController(kCh, qzsim::Family::QZ510);
        sim.setDrift(false);
        sim.setValue(kCh, "00A2", c.model);
        sim.setValue(kCh, "0085", 0x1000);
        // The tables as read in automatic mode.
        qz::markAllKnown(s);
        s.Info00A2[kCh] = c.model;
        s.StatusWord[kCh] = 0x1000;
        s.DataSet[kCh][46] = 0;
        s.DataSet[kCh][32] = 100;
        s.DataSet[kCh][33] = 0;
        s.RequestMode = 1;
        c.toManual();
        ASSERT_NE(s.StatusWord[kCh] & 0x4000, 0);

        // Before the poll reads 0039: greyed, and nothing is written.
        w->SelectDispItem();
        EXPECT_FALSE(w->Manuval[c.step]->isHidden());
        EXPECT_TRUE(greyed());
        w->Manuval_Click(c.step);
        EXPECT_EQ(tick(), Writes{});
        EXPECT_EQ(sim.value(kCh, "0039"), c.held);

        // Read at the next poll of the manual MV: the step goes from what the controller holds.
        poll(3);
        EXPECT_FALSE(greyed());
        w->Manuval_Click(c.step);
        EXPECT_EQ(tick(), Writes{c.expect});
    }
}

TEST_F(CommandsTest, EntryCommandsOpenTheirDialogs) {
    s.DataSet[3][11] = 1;  // channel 3 runs AT: its entries do nothing
    w->tb3_CHName->setCurrentIndex(3);
    w->Command_1channe_sv_Click();
    w->Command_change_Click(3);
    w->Command_change2_Click(3);
    EXPECT_TRUE(w->settingDialog_.isNull());
    EXPECT_TRUE(w->selectDialog_.isNull());

    s.DataSet[0][11] = 0;
    w->tb3_CHName->setCurrentIndex(0);
    w->Text_SV->setText("150");
    w->Command_1channe_sv_Click();
    ASSERT_FALSE(w->settingDialog_.isNull());
    EXPECT_TRUE(w->settingDialog_->isVisible());
    EXPECT_FALSE(w->settingDialog_->isModal());
    EXPECT_EQ(w->settingDialog_->Now_data->text(), "150");
    EXPECT_EQ(w->settingDialog_->target().item, 10);
    EXPECT_EQ(w->settingDialog_->target().channel, 0);
    EXPECT_EQ(s.SetItemNo, 10);
    EXPECT_EQ(s.SetChannel, 0);

    w->Select_Command->setCurrentIndex(29);  // item 39, an option item
    w->Select_Command_Click();
    s.DataSet[0][39] = 4;
    w->Command_change2_Click(0);
    ASSERT_FALSE(w->selectDialog_.isNull());
    EXPECT_TRUE(w->selectDialog_->Select_alarm->isVisibleTo(w->selectDialog_));
    EXPECT_TRUE(w->selectDialog_->Option_alarm[4]->isChecked());

    // The batch entry's guard looks at the channel last worked on.
    testsupport::RecordingMessages messages;
    s.SetChannel = 0;
    s.DataSet[0][11] = 1;
    w->Cmd_change2_Click(0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "During auto-tuning Ch01");
    EXPECT_TRUE(w->setting2Dialog_.isNull());
    s.DataSet[0][11] = 0;
    s.LogSetting_data[30] = 2;
    w->Cmd_change2_Click(20);  // item 30: the decimal point's options
    ASSERT_FALSE(w->select2Dialog_.isNull());
    EXPECT_TRUE(w->select2Dialog_->Select_dp->isVisibleTo(w->select2Dialog_));
    EXPECT_TRUE(w->select2Dialog_->Option_dp[2]->isChecked());
    w->Cmd_change2_Click(2);
    EXPECT_EQ(s.SetItemNo, 12);
    ASSERT_FALSE(w->setting2Dialog_.isNull());
    EXPECT_TRUE(w->setting2Dialog_->isVisible());
}

// Keys on a ten-key dialog, then its OK.
void enter(TenKeyDialog* d, const std::string& digits) {
    ASSERT_NE(d, nullptr);
    for (char c : digits) d->Ten_key_Click(c - '0');
    d->Command3_Click();
}

TEST_F(CommandsTest, WhatTheDialogsApplyReachesTheController) {
    for (int ch : {0, 3}) {
        s.DataSet[ch][51] = 0;
        s.DataSet[ch][24] = 1370;
        s.DataSet[ch][25] = -200;
        s.DataSet[ch][28] = 1370;
        s.DataSet[ch][29] = 0;
    }
    // SV from the one-channel tab: written, read back and shown.
    w->SSTab2->setCurrentIndex(1);
    w->tb3_CHName->setCurrentIndex(3);
    w->Command_1channe_sv_Click();
    enter(w->settingDialog_, "123");
    EXPECT_EQ(tick(), Writes{"3:0001=007B"});
    EXPECT_EQ(sim.value(3, "0001"), 123);
    EXPECT_EQ(s.RequestMode, 1);
    s.DataSet[3][10] = 0;
    sim.setValue(3, "0001", 124);  // what the controller holds is what is read back
    w->Command_1channe_sv_Click();
    enter(w->settingDialog_, "124");
    tick();
    EXPECT_EQ(s.DataSet[3][10], 124);
    w->refreshOneChannel();
    EXPECT_EQ(w->Text_SV->text(), "124");

    // The scaling high limit from the settings list: the channel is re-read after the write.
    group(0);
    w->Select_Command->setCurrentIndex(18);  // item 28
    w->Select_Command_Click();
    w->Command_change_Click(3);
    enter(w->settingDialog_, "500");
    EXPECT_EQ(tick(), Writes{"3:0018=01F4"});
    EXPECT_EQ(s.RequestMode, 5);
    EXPECT_EQ(s.RequestChannel, 3);
    w->link->Timer4_Timer();
    EXPECT_EQ(s.RequestMode, 1);
    EXPECT_FALSE(s.ReReadAfterWrite);

    // A bar's scale ends: the SV limits of a QZ-510 sensor channel, re-read after.
    const struct {
        bool high;
        int item;
        const char* digits;
        const char* write;
    } ends[] = {{true, 24, "1000", "3:0013=03E8"}, {false, 25, "100", "3:0014=0064"}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.high ? "maximum" : "minimum");
        s.DataSet[3][24] = 1370;
        s.DataSet[3][25] = -200;
        BarGr* bar = w->BarGr1[3];
        const QPoint at = (e.high ? bar->maxTextRect() : bar->minTextRect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
        ASSERT_FALSE(w->setting4Dialog_.isNull());
        EXPECT_EQ(w->setting4Dialog_->target().item, e.item);
        enter(w->setting4Dialog_, e.digits);
        EXPECT_EQ(tick(), Writes{e.write});
        EXPECT_EQ(s.RequestMode, 5);
        EXPECT_EQ(s.RequestChannel, 3);
        w->link->Timer4_Timer();
        EXPECT_EQ(s.RequestMode, 1);
    }

    // An option of the settings list.
    w->Select_Command->setCurrentIndex(29);  // item 39
    w->Select_Command_Click();
    w->Command_change2_Click(3);
    w->selectDialog_->Option_alarm[2]->click();
    w->selectDialog_->Command1->click();
    EXPECT_EQ(tick(), Writes{"3:0023=0002"});
    EXPECT_EQ(sim.value(3, "0023"), 2);
    EXPECT_EQ(s.RequestMode, 5);
    w->link->Timer4_Timer();

    // A batch value is kept, not sent.
    s.SetChannel = 3;
    w->Cmd_change2_Click(4);  // item 14
    enter(w->setting2Dialog_, "200");
    EXPECT_EQ(s.LogSetting_data[14], 200);
    EXPECT_EQ(s.RequestMode, 1);
    EXPECT_EQ(tick(), Writes{});
}

TEST_F(CommandsTest, AnOpenEntryKeepsItsTargetWhileOtherCommandsRun) {
    s.DataSet[3][24] = 1370;
    s.DataSet[3][25] = -200;
    w->tb3_CHName->setCurrentIndex(3);
    w->Command_1channe_sv_Click();
    w->settingDialog_->Ten_key_Click(1);
    w->settingDialog_->Ten_key_Click(2);
    // Auto-tuning of channel 0 is started and written while the dialog is open.
    s.DataSet[0][11] = 0;
    w->Command_AT_Click(0);
    EXPECT_EQ(tick(), Writes{"0:0003=0001"});
    EXPECT_EQ(s.SetItemNo, 11);
    w->settingDialog_->Command3_Click();
    EXPECT_EQ(tick(), Writes{"3:0001=000C"});
}

TEST_F(CommandsTest, NamesAndColoursShowInTheWindow) {
    testsupport::RecordingMessages messages;
    w->mnuCHname->trigger();
    ASSERT_FALSE(w->chnameDialog_.isNull());
    SubDisp_Chname& names = *w->chnameDialog_;
    EXPECT_TRUE(names.isVisible());
    EXPECT_TRUE(names.ChName[3]->isEnabled());
    EXPECT_FALSE(names.ChName[4]->isEnabled());
    EXPECT_FALSE(names.Label1[4]->isEnabled());
    EXPECT_TRUE(names.Label_channel[1]->isEnabled());
    EXPECT_FALSE(names.Label_channel[2]->isEnabled());
    EXPECT_FALSE(names.Label_channel[3]->isEnabled());
    EXPECT_TRUE(names.Label_channel[4]->isEnabled());
    names.ChName[3]->setText("Oven");
    group(0);
    names.Command1_Click();
    EXPECT_EQ(w->tb3_CHName->itemText(3), "Oven");
    EXPECT_EQ(w->BarGr1[3]->toolTip(), "Oven");
    EXPECT_EQ(w->label_setdata[3]->text(), "Oven");
    EXPECT_EQ(w->log_Check1[3]->text(), "Oven");
    // The chart's value page shows the name once the chart's tab is shown.
    w->SSTab2->setCurrentIndex(3);
    bool onChart = false;
    for (QLabel* l : w->Valmor_ChartCtl1->findChildren<QLabel*>()) onChart |= l->text() == "Oven";
    EXPECT_TRUE(onChart);

    w->mnuColor->trigger();
    ASSERT_FALSE(w->alarmDialog_.isNull());
    messages.colorAnswers = {0x0000FF00u};
    w->alarmDialog_->Cmd_Alm_Click(0);
    w->alarmDialog_->Cmd_OK_Click();
    EXPECT_EQ(s.Alm1color, 0xFF00);
    s.StatusWord[3] = 0x0004;
    w->Option2[0]->setChecked(true);
    w->TabStrip1->setCurrentIndex(0);
    w->refreshOverview();
    EXPECT_EQ(w->Label_A1[3]->property("lampColour").toInt(), 0xFF00);
}

// The chart's value labels after each change of their page, on the live line and in the
// demonstration: every label shows its own channel's values, as the overview does, from the
// first poll step after the change on.
TEST_F(CommandsTest, TheChartValueLabelsFollowEachPageChange) {
    const auto& chart = w->Valmor_ChartCtl1->controls();
    // Each label of the page shown that does not show its channel's text, as "Ch41 PV 33 (77)".
    auto wrongLabels = [&] {
        std::string wrong;
        const int base = chart.TabStrip1->currentIndex() * 40;
        for (int i = 0; i < (base == 80 ? 15 : 40); ++i) {
            const int ch = base + i;
            if (s.ChAbsent[ch] != 0) continue;
            const std::pair<const char*, int> families[] = {{"PV", 0}, {"SV", 10}, {"MV", 1}, {"MV2", 2}};
            for (int f = 0; f < 4; ++f) {
                const QLabel* label = chart.valueLabels[f][i];
                const std::string want = qz::FormatValue(s, families[f].second, ch);
                if (!label->isHidden() && label->text().toStdString() != want)
                    wrong += "Ch" + std::to_string(ch + 1) + " " + families[f].first + " " +
                             label->text().toStdString() + " (" + want + ") ";
            }
        }
        return wrong;
    };
    // Pages 1 to 40, 41 to 80, 81 to 95: every change from one to another.
    const int pages[] = {0, 1, 2, 0, 2, 1, 0};
    struct Mode {
        const char* name;
        std::function<void()> start;
        // A channel of each page and the PV and SV texts it shows.
        std::vector<std::tuple<int, std::string, std::string>> anchors;
    } modes[] = {
        {"live line",
         [&] {
             const std::pair<int, std::pair<int, int>> values[] = {
                 {0, {33, 111}}, {1, {34, 112}}, {40, {77, 150}}, {41, {78, 151}}, {80, {55, 140}}, {94, {66, 160}}};
             for (auto [ch, pvSv] : values) {
                 if (ch != 0 && ch != 94) sim.addController(ch, qzsim::Family::QZ510);
                 sim.setValue(ch, "0080", static_cast<std::int16_t>(pvSv.first));
                 sim.setValue(ch, "0001", static_cast<std::int16_t>(pvSv.second));
                 s.ChAbsent[ch] = 0;
             }
             // The settings as the full read leaves them, then the first poll cycle.
             for (int ch = 0; ch < 95; ++ch) {
                 if (s.ChAbsent[ch] != 0) continue;
                 s.RequestChannel = static_cast<qz::Int16>(ch);
                 s.RequestMode = 5;
                 w->link->Timer4_Timer();
             }
             ASSERT_EQ(s.RequestMode, 1);
         },
         {{0, "33", "111"}, {40, "77", "150"}, {41, "78", "151"}, {94, "66", "160"}}},
        {"demonstration",
         [&] {
             s.CommHold = true;
             s.RequestMode = 0;
             w->link->Timer4_Timer();  // every channel present, PV channel + 30, SV channel + 100
             ASSERT_EQ(s.RequestMode, 1);
         },
         {{0, "30", "100"}, {40, "70", "140"}, {41, "71", "141"}, {94, "124", "194"}}},
    };
    for (auto& m : modes) {
        SCOPED_TRACE(m.name);
        w->SSTab2->setCurrentIndex(3);
        chart.TabStrip1->setCurrentIndex(0);
        m.start();
        for (int n = 0; n < 40; ++n) w->link->Timer4_Timer();
        ASSERT_EQ(wrongLabels(), "");
        for (int k = 1; k < static_cast<int>(std::size(pages)); ++k) {
            SCOPED_TRACE("page " + std::to_string(pages[k - 1] + 1) + " to " + std::to_string(pages[k] + 1));
            chart.TabStrip1->setCurrentIndex(pages[k]);
            w->link->Timer4_Timer();  // one poll step
            EXPECT_EQ(wrongLabels(), "");
            for (const auto& [ch, pv, sv] : m.anchors)
                if (ch / 40 == pages[k]) {
                    EXPECT_EQ(chart.valueLabels[0][ch % 40]->text().toStdString(), pv) << "Ch" << ch + 1;
                    EXPECT_EQ(chart.valueLabels[1][ch % 40]->text().toStdString(), sv) << "Ch" << ch + 1;
                }
        }
    }
}

TEST_F(CommandsTest, TimeOutMenuReachesTheComponent) {
    w->mnuTime1_Click(5);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(w->QZ510Com->RWcomm("!", " ", " ", "0080", "", 1), "");  // channel 1 is absent
    EXPECT_GE(t.elapsed(), 490);
    EXPECT_TRUE(w->mnuTime1[5]->isChecked());
}

TEST_F(CommandsTest, ViewSwitching) {
    w->show();
    platform::SaveSetting(platform::kSection, "Chname63", "Dryer");
    w->Option2[0]->setChecked(true);
    w->TabStrip1->setCurrentIndex(4);
    w->Option2_Click(0);
    EXPECT_EQ(w->Frame_All[0]->title(), "Ch81");
    EXPECT_EQ(w->Frame_All[14]->title(), "Ch95");
    for (int i = 15; i < 20; ++i) EXPECT_FALSE(w->Frame_All[i]->isVisible());
    s.ChComErr[94] = 1;
    w->Option2_Click(0);
    EXPECT_TRUE(w->Label4[14]->isVisible());
    EXPECT_EQ(w->Label4[14]->text(), "Communication error");

    w->Option2[2]->setChecked(true);
    w->Option2_Click(2);
    EXPECT_TRUE(w->Frame4->isVisible());
    EXPECT_FALSE(w->Frame3->isVisible());
    EXPECT_FALSE(w->TabStrip1->isVisible());
    for (auto* f : w->Frame_All) EXPECT_FALSE(f->isVisible());

    group(3);
    w->Option1_Click(3);
    EXPECT_EQ(w->label_setdata[0]->text(), "Ch61");
    EXPECT_EQ(w->label_setdata[2]->text(), "Dryer");
    EXPECT_EQ(w->label_setdata[19]->text(), "Ch80");

    w->tb3_CHName->setCurrentIndex(7);
    w->tb3_CHName_Click();
    EXPECT_EQ(platform::GetSetting(platform::kSection, "tab3name"), "7");

    struct { int entry, item, caption, layout; } choices[] = {{35, 45, 136, 2}, {36, 48, 137, 1}, {0, 10, 101, 0}, {1, 11, 102, 2}};
    for (auto c : choices) {
        w->Select_Command->setCurrentIndex(c.entry);
        w->Select_Command_Click();
        EXPECT_EQ(s.SetItemNo, c.item);
        EXPECT_EQ(w->Frame_main->title(), T(c.caption));
        for (int l = 0; l < 3; ++l) EXPECT_EQ(w->Frame_sub1[l]->isVisibleTo(w->Frame_main), l == c.layout) << c.entry;
    }
}

}  // namespace
