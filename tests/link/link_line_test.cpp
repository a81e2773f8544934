// The link end to end against simulated controllers on a pseudo-terminal: probe, full read,
// poll and retry, alarms, single writes, whole-channel transfers and re-reads, all driven by
// the dispatcher's ticks and the retry timer.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "link_fixture.h"
#include "simulated_line.h"
#include "simulator.h"
#include "pty_server.h"
#include "quiet_line.h"
#include "settings_store.h"
#include "wait_until.h"

using qzsim::Family;
using qzsim::Simulator;

namespace {

constexpr char ACK = 0x06;

// A request as the simulator logged it, taken apart.
struct Req {
    int ch;
    char cmd;
    std::string item, data;
};

Req parse(const std::string& frame) {
    // STX addr sub cmd item(4) data(0|4) check(2) ETX
    Req r{frame[1] - 32, frame[3], frame.substr(4, 4), ""};
    if (frame.size() == 15) r.data = frame.substr(8, 4);
    return r;
}

// The link and simulated controllers, on a pseudo-terminal or on a line of the test's own clock.
class SimulatorTest : public ::testing::Test {
protected:
    explicit SimulatorTest(bool onTheClock)
        : f(onTheClock ? std::make_unique<testsupport::SimulatedLine>(clock, sim) : nullptr,
            onTheClock ? &clock : nullptr) {}
    void SetUp() override {
        platform::SaveSetting(platform::kSection, "Port", "COM1");
        // Choice 0 leaves the component's time-out to the test: long where a reply is
        // expected (a pty now and then passes one on late), short where silence is.
        f.s.Time_Count = 0;
        f.comm.setTimeOut(kReplyWait);
    }
    static constexpr int kReplyWait = 500;

    // Requests the simulator has logged, once its side of the line is quiet: under load the
    // server may still be taking the last frames when the link has moved on.
    std::vector<Req> requests() {
        testsupport::countWhenQuiet([&] { return sim.requestLog().size(); });
        std::vector<Req> out;
        for (const auto& frame : sim.requestLog()) out.push_back(parse(frame));
        return out;
    }
    // Runs poll ticks until channel `ch` in phase `phase` is next, then one more tick.
    void pollStep(int ch, int phase) {
        f.s.PollChannel = static_cast<qz::Int16>(ch);
        f.s.PollPhase = static_cast<qz::Int16>(phase);
        f.s.RequestMode = 1;
        f.link.Timer4_Timer();
    }
    // The requests as runs of one request repeated: "ch cmd item" and how many times.
    std::vector<std::pair<std::string, int>> runs() {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& r : requests()) {
            std::string one = std::to_string(r.ch) + " " + r.cmd + r.item;
            if (!out.empty() && out.back().first == one) ++out.back().second;
            else out.emplace_back(one, 1);
        }
        return out;
    }
    // How many requests for `ch` asked for `item`, with whatever command.
    int timesAsked(int ch, const std::string& item) {
        int n = 0;
        for (const auto& r : requests()) n += r.ch == ch && r.item == item;
        return n;
    }
    int historyCount(const std::string& contents) {
        int n = 0;
        for (const auto& row : f.s.HistoryRows) n += row[3] == contents;
        return n;
    }

    Simulator sim;
    testsupport::FakeClock clock;
    testsupport::LinkFixture f;
};

class LineTest : public SimulatorTest {
protected:
    LineTest() : SimulatorTest(false) {}
    void SetUp() override {
        server = std::make_unique<qzsim::PtyServer>(sim);
        setenv("QZ510_COM1", server->slavePath().c_str(), 1);
        SimulatorTest::SetUp();
    }
    void TearDown() override {
        f.comm.PortClose();
        server.reset();
        unsetenv("QZ510_COM1");
    }

    std::unique_ptr<qzsim::PtyServer> server;
};

TEST_F(LineTest, ProbeStopsAtTheFirstAnswer) {
    sim.addController(5, Family::QZ510);
    sim.addController(9, Family::QZ510);
    platform::SaveSetting(platform::kSection, "Speed", "38400");
    f.comm.setTimeOut(150);
    EXPECT_EQ(f.link.OpenCommPort(), "ok");
    auto req = requests();
    ASSERT_EQ(req.size(), 6u);  // one try each for 0..4, then 5 answers
    for (int ch = 0; ch <= 5; ++ch) {
        EXPECT_EQ(req[ch].ch, ch);
        EXPECT_EQ(req[ch].cmd, ' ');
        EXPECT_EQ(req[ch].item, "0080");
    }
    EXPECT_EQ(f.w.panel[1], "OK");
    EXPECT_EQ(platform::GetSetting(platform::kSection, "Speed"), "9600");
    EXPECT_EQ(f.w.dialogRate, "9600");
    EXPECT_EQ(f.w.modalDialogs, 0);
}

TEST_F(LineTest, SilentLineShowsTheSettingsDialogOnce) {
    f.comm.setTimeOut(20);
    f.link.communicate();
    EXPECT_EQ(f.s.RequestMode, 6);
    EXPECT_EQ(f.w.modalDialogs, 1);
    EXPECT_EQ(f.w.dialogPort, "COM1");
    EXPECT_EQ(f.w.dialogRate, "9600");
    EXPECT_EQ(requests().size(), 95u);
    EXPECT_EQ(f.w.panel[1], "NG");
    EXPECT_EQ(f.s.ComErrPending, -1);

    sim.clearLog();
    f.link.Timer4_Timer();  // the dialog was shown: no line traffic, no second dialog
    EXPECT_EQ(f.s.RequestMode, 6);
    EXPECT_EQ(f.w.modalDialogs, 1);
    EXPECT_EQ(f.w.eventPasses, 1);
    EXPECT_TRUE(requests().empty());

    // The operator's OK clears the mark; a controller is there now. Its answer must be waited
    // for as long as a loaded machine may take to pass it on.
    f.s.CommDlgShown = false;
    sim.addController(2, Family::RMX510);
    f.comm.setTimeOut(kReplyWait);
    f.link.Timer4_Timer();
    EXPECT_EQ(f.s.RequestMode, 0);
}

TEST_F(LineTest, FullReadOfBothFamilies) {
    const std::vector<int> present = {0, 2, 3, 60};
    auto isPresent = [&](int ch) { return std::find(present.begin(), present.end(), ch) != present.end(); };
    for (int ch : present) sim.addController(ch, ch == 2 || ch == 60 ? Family::RMX510 : Family::QZ510);
    // Absent addresses cost three time-outs each: keep it short. A late reply to a present
    // one is then taken by the next try, which shows as a repeated request below.
    f.comm.setTimeOut(25);
    sim.setValue(2, "00A0", 0x0300);
    sim.setValue(60, "00A0", 0x0301);
    sim.setValue(3, "00A1", 0x0002);
    sim.setValue(0, "0001", -5);
    platform::SaveSetting(platform::kSection, "UNIT003", "degC");
    f.link.communicate();
    sim.clearLog();
    f.link.Timer4_Timer();

    EXPECT_EQ(f.s.RequestMode, 1);
    EXPECT_EQ(f.w.openingsFinished, 1);
    ASSERT_EQ(f.w.progress.size(), 5u * 95u);
    EXPECT_EQ(f.w.progress[94], 950.0f);
    EXPECT_EQ(f.w.progress.back(), 1330.0f);

    for (int ch = 0; ch < 95; ++ch) EXPECT_EQ(f.s.ChAbsent[ch], isPresent(ch) ? 0 : 1) << ch;
    EXPECT_EQ(f.s.ModelFlag[0], 0);
    EXPECT_EQ(f.s.ModelFlag[2], -1);
    EXPECT_EQ(f.s.RangeTableSel[2], -1);
    EXPECT_EQ(f.s.RangeTableSel[60], 0);
    EXPECT_EQ(f.s.RangeTableSel[0], 0);
    EXPECT_EQ(f.s.DataSet[0][10], -5);
    EXPECT_EQ(f.s.UnitText[2], "degC");
    EXPECT_EQ(f.s.UnitText[0], "%");
    EXPECT_EQ(f.s.ItemNotOnRMX[13], -1);
    EXPECT_EQ(f.s.ItemNotOnRMX[12], 0);

    // The exact order of requests on the line.
    std::vector<std::string> expect;
    auto add = [&](int ch, char cmd, const std::string& item, const std::string& data = "") {
        expect.push_back(std::to_string(ch) + cmd + item + data);
    };
    for (int ch = 0; ch < 95; ++ch) {
        bool present = isPresent(ch);
        for (int t = 0; t < (present ? 1 : 3); ++t) add(ch, ' ', "0000");
        if (present) {
            add(ch, ' ', "00A2");
            add(ch, ' ', "00A1");
        }
    }
    add(2, ' ', "00A0");
    add(60, ' ', "00A0");
    for (int ch = 0; ch < 95; ++ch) {
        if (!isPresent(ch)) continue;
        add(ch, 'P', "0000", "8889");
        add(ch, 'a', ch == 2 || ch == 60 ? "FBAC" : "FBB0");
        add(ch, 'q', "0000", "0000");
    }
    // The codes of the item-code table, in item order of each family's parameter reads.
    const std::vector<std::string> qz = {
        "0080", "0001", "0003", "0004", "0005", "0006", "0007", "0008", "0009", "000B", "000C", "000F", "0010", "0011",
        "0012", "0013", "0014", "0015", "0016", "0018", "0019", "001A", "001B", "001C", "001D", "001E", "001F", "0020",
        "0021", "0022", "0023", "0024", "0025", "0026", "0029", "002A", "0040", "0041", "0044", "0045", "0047", "0048"};
    const std::vector<std::string> rmx = {
        "0080", "0001", "0003", "0004", "0006", "0007", "0008", "000B", "000F", "0010", "0011", "0012", "0015", "0018",
        "0019", "001A", "001B", "001C", "001D", "001E", "0023", "0025", "0029", "0040", "0042", "0044", "0045", "0047",
        "0048", "000A"};
    for (int ch = 0; ch < 95; ++ch)
        if (isPresent(ch))
            for (const auto& code : ch == 2 || ch == 60 ? rmx : qz) add(ch, ' ', code);
    std::vector<std::string> got;
    for (const auto& r : requests()) {
        std::string one = std::to_string(r.ch) + r.cmd + r.item + r.data;
        // A retry after a late reply repeats a present controller's request; an absent
        // address never answers, so its tries are counted exactly.
        if (!got.empty() && got.back() == one && isPresent(r.ch) && got.size() < expect.size() &&
            expect[got.size()] != one)
            continue;
        got.push_back(one);
    }
    EXPECT_EQ(got, expect);
}

class PolledLine : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        sim.addController(0, Family::QZ510);
        sim.addController(1, Family::RMX510);
        sim.addController(4, Family::QZ510);
        // The tables as a full read leaves them: 0 and 4 QZ-510 (4 with a second output),
        // 1 RMX-510, the rest absent.
        for (int ch = 0; ch < 95; ++ch) f.s.ChAbsent[ch] = 1;
        f.s.ChAbsent[0] = f.s.ChAbsent[1] = f.s.ChAbsent[4] = 0;
        f.s.ModelFlag[1] = -1;
        f.s.Info00A2[1] = 4;
        f.s.Info00A1[4] = 2;
        for (int item : qz::itemsNotOnRmx()) f.s.ItemNotOnRMX[item] = -1;
        qz::markAllKnown(f.s);
        f.comm.setEventsCheck(true);
        f.comm.setPort("COM1");
        ASSERT_TRUE(f.comm.PortOpen());
        f.s.RequestMode = 1;
    }
};

TEST_F(PolledLine, OneCycleReadsEachPhaseForEveryPresentChannel) {
    sim.setValue(0, "0085", 0x4000);  // manual mode: phase 3 reads the manual MV
    sim.setValue(1, "0085", 0x4000);  // ignored on the RMX-510 family
    f.s.PollChannel = 0;
    f.s.PollPhase = 0;
    for (int i = 0; i < 30; ++i) f.link.Timer4_Timer();
    std::vector<std::string> got;
    for (const auto& r : requests()) got.push_back(std::to_string(r.ch) + ":" + r.item);
    const std::vector<std::string> cycle1 = {
        "0:0080", "1:0080", "4:0080", "0:0085", "1:0085", "4:0085", "0:0003", "1:0003", "4:0003",
        "0:0039", "1:0080", "4:0080", "0:0081", "1:0081", "4:0081"};
    const std::vector<std::string> cycle2phase4 = {"0:0081", "1:0081", "4:0082"};
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 15), cycle1);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 27, got.end()), cycle2phase4);
    EXPECT_EQ(f.w.refreshes, 30);
    EXPECT_EQ(f.w.chartMaxCh, 94);
    EXPECT_EQ(f.s.PollChannel, 0);
    EXPECT_EQ(f.s.PollPhase, 0);
}

TEST_F(PolledLine, ErrorMarksThroughFailureRecoveryAndRetry) {
    auto marks = [&](int ch) {
        return std::vector<int>{f.s.ChComErr[ch], f.s.ChRetryHold[ch], f.s.ChRetryCount[ch], f.s.ChErrMark[ch]};
    };
    f.comm.setTimeOut(40);  // failing steps cost six time-outs; answered ones retry anyway
    sim.setOffline(4, true);
    pollStep(4, 0);
    EXPECT_EQ(marks(4), (std::vector<int>{1, 1, 3, 1}));
    EXPECT_EQ(f.s.ErrChCount, 1);
    EXPECT_TRUE(f.s.Timer5Enabled);
    EXPECT_TRUE(f.w.commNotice);
    EXPECT_EQ(f.w.commErrorLabels, std::vector<int>{4});
    EXPECT_EQ(historyCount("Communication error has occurred."), 1);
    pollStep(4, 0);  // failing again: no second record, not counted twice
    EXPECT_EQ(f.s.ErrChCount, 1);
    EXPECT_EQ(historyCount("Communication error has occurred."), 1);

    f.link.Timer5_Timer();  // held: no countdown while the channel fails
    EXPECT_EQ(f.s.ChRetryCount[4], 3);

    sim.setOffline(4, false);
    pollStep(4, 0);
    EXPECT_EQ(marks(4), (std::vector<int>{1, 0, 3, 1}));
    f.link.Timer5_Timer();
    f.link.Timer5_Timer();
    EXPECT_EQ(f.s.ChRetryCount[4], 1);

    // The retry goes unanswered: the channel stays in error with the countdown at 0 ...
    sim.setOffline(4, true);
    f.link.Timer5_Timer();
    EXPECT_EQ(marks(4), (std::vector<int>{1, 0, 0, 1}));
    // ... until an acknowledged poll step starts the countdown again.
    sim.setOffline(4, false);
    pollStep(4, 0);
    EXPECT_EQ(marks(4), (std::vector<int>{1, 0, 3, 1}));
    for (int i = 0; i < 3; ++i) f.link.Timer5_Timer();
    EXPECT_EQ(marks(4), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(f.s.ErrChCount, 0);
    EXPECT_FALSE(f.s.Timer5Enabled);
    EXPECT_FALSE(f.w.commNotice);
    EXPECT_EQ(historyCount("Communication error has been released."), 1);
    EXPECT_EQ(f.s.PvData[4], sim.value(4, "0080"));
}

TEST_F(PolledLine, FaultsOfAPollStepAndTheirRecords) {
    sim.setFault(0, "0080", Simulator::Fault::BadCheck, 6);
    pollStep(0, 0);
    EXPECT_EQ(historyCount("Checksum error occurred."), 1);
    EXPECT_EQ(f.s.ChComErr[0], 0);
    sim.clearFaults();
    sim.setFault(0, "0080", Simulator::Fault::OtherItem, 3);
    pollStep(0, 0);  // three dropped echoes, then the right reply
    EXPECT_EQ(f.w.panel[1], "OK");
    EXPECT_EQ(f.s.ChComErr[0], 0);
}

TEST_F(PolledLine, AlarmEdgesFromTheStatusWord) {
    sim.setValue(0, "0085", 0x000C);
    pollStep(0, 1);
    EXPECT_EQ(historyCount("Alarm 1 was turned on."), 1);
    EXPECT_EQ(historyCount("Alarm 2 was turned on."), 1);
    EXPECT_EQ(f.w.alarmMessages.size(), 2u);
    sim.setValue(0, "0085", 0x0000);
    pollStep(0, 1);
    EXPECT_EQ(historyCount("Alarm 1 was turned off."), 1);
    EXPECT_EQ(f.w.alarmMessages.size(), 2u);
    auto lines = f.historyFileLines();
    EXPECT_EQ(lines.size(), 4u);

    // The controller's own alarms: alarm 1 absolute high at 50 as its PV crosses it, alarm 2
    // deviation low once the program writes its type.
    sim.setValue(0, "0001", 100);
    sim.setValue(0, "000B", 50);
    sim.setValue(0, "0023", 5);
    sim.setValue(0, "000C", -10);
    sim.setValue(0, "0080", 60);
    pollStep(0, 1);
    EXPECT_EQ(historyCount("Alarm 1 was turned on."), 2);
    f.s.DataSet[0][40] = 2;
    f.link.PostSingleWrite(0, 40);
    f.link.Timer4_Timer();
    pollStep(0, 1);
    EXPECT_EQ(historyCount("Alarm 2 was turned on."), 2);
    EXPECT_EQ(f.w.alarmMessages.size(), 4u);
    sim.setValue(0, "0080", 95);
    pollStep(0, 1);
    EXPECT_EQ(historyCount("Alarm 2 was turned off."), 2);
    EXPECT_TRUE(f.s.AlarmState[0][0]);
}

TEST_F(PolledLine, SingleWriteOutcomes) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* panel;
        bool keyNotice;
        const char* history;  // expected new history contents, or ""
        qz::Int16 stored;     // DataSet value after the read-back
        bool known;
    } cases[] = {
        {"acknowledged", [] {}, "OK", false, "", 250, true},
        {"refused", [&] { sim.setFault(0, "0001", Simulator::Fault::Refuse, 1); }, "OK", false,
         "Negative acknowledgement was returned from controller.", 100, true},
        {"key-locked", [&] { sim.setKeyLocked(0, true); }, "OK", true, "", 100, true},
        // Neither the write nor its read-back answered: the controller may have taken it.
        {"silent", [&] {
             sim.setFault(0, "0001", Simulator::Fault::Silence);
             f.comm.setTimeOut(20);
         }, "", false, "", 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearFaults();
        f.comm.setTimeOut(kReplyWait);
        sim.setKeyLocked(0, false);
        sim.setValue(0, "0001", 100);
        f.link.Timer3_Timer();
        f.w.beeps = 0;
        int rowBefore = f.s.HistoryRow;
        c.arrange();
        sim.clearLog();
        f.s.DataSet[0][10] = 250;
        f.s.SetItemNo = 10;
        f.s.SetChannel = 0;
        f.link.SendSetItem();
        f.s.DataSet[0][10] = 777;  // changed before the tick: what was posted is written
        f.s.SetItemNo = 12;
        f.w.panel[1] = "";
        f.link.Timer4_Timer();
        EXPECT_EQ(f.s.RequestMode, 1);
        auto req = requests();
        ASSERT_GE(req.size(), 2u);
        EXPECT_EQ(req.front().cmd, 'P');
        EXPECT_EQ(req.front().item, "0001");
        EXPECT_EQ(req.front().data, "00FA");
        EXPECT_EQ(req.back().cmd, ' ');
        EXPECT_EQ(req.back().item, "0001");
        EXPECT_EQ(f.w.panel[1], c.panel);
        EXPECT_EQ(f.w.keyNotice, c.keyNotice);
        EXPECT_EQ(f.s.Timer3Enabled, c.keyNotice);
        EXPECT_EQ(f.w.beeps, c.keyNotice ? 1 : 0);
        if (*c.history) EXPECT_EQ(f.s.HistoryRows[rowBefore - 1][3], c.history);
        else EXPECT_EQ(f.s.HistoryRow, rowBefore);
        EXPECT_EQ(f.s.DataSet[0][10], c.stored);
        EXPECT_EQ(qz::isKnown(f.s, 0, 10), c.known);
    }
}

// A write that is neither acknowledged nor read back: refused, the controller kept its value;
// with its reply lost or damaged it may hold either, and the item is not known until it is read
// again, at the channel's next answer to a poll.
TEST_F(PolledLine, AWriteNotConfirmedIsReadAgainOnceTheChannelAnswers) {
    struct Case {
        const char* name;
        Simulator::Fault fault;
        bool known;  // the value from before stays as the controller's
    } cases[] = {{"silent", Simulator::Fault::Silence, false},
                 {"reply damaged", Simulator::Fault::BadCheck, false},
                 {"refused", Simulator::Fault::Refuse, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setValue(0, "0001", 100);
        f.s.RequestChannel = 0;
        f.link.ReadPara_setflg();
        ASSERT_EQ(f.s.DataSet[0][10], 100);
        f.comm.setTimeOut(30);
        sim.setFault(0, "0001", c.fault);
        f.s.DataSet[0][10] = 250;
        f.link.PostSingleWrite(0, 10);
        f.link.Timer4_Timer();
        EXPECT_EQ(qz::isKnown(f.s, 0, 10), c.known);
        if (c.known) {
            EXPECT_EQ(f.s.DataSet[0][10], 100);
        }
        // A refused read-back is the controller's answer: it is not asked for again.
        EXPECT_EQ(f.s.ReadAgain[0][10], !c.known);
        // The controller changes at its keys; it answers again.
        sim.clearFaults();
        sim.setValue(0, "0001", 130);
        f.comm.setTimeOut(kReplyWait);
        pollStep(4, 0);
        EXPECT_EQ(f.s.RequestMode, 1) << "another channel's answer asks for nothing";
        pollStep(0, 2);
        if (c.known) {
            EXPECT_EQ(f.s.RequestMode, 1);
            continue;
        }
        EXPECT_EQ(f.s.RequestMode, 5);
        sim.clearLog();
        f.link.Timer4_Timer();
        const auto req = requests();
        ASSERT_EQ(req.size(), 1u) << "only the item not confirmed";
        EXPECT_EQ(req[0].cmd, ' ');
        EXPECT_EQ(req[0].item, "0001");
        EXPECT_EQ(f.s.DataSet[0][10], 130);
        EXPECT_TRUE(qz::isKnown(f.s, 0, 10));
        EXPECT_FALSE(f.s.ReadAgain[0].any());
        EXPECT_EQ(f.s.RequestMode, 1);
        pollStep(0, 2);
        EXPECT_EQ(f.s.RequestMode, 1) << "nothing left to read again";
    }
}

// An item that keeps failing is read again at once, then after one poll cycle, three, seven...
TEST_F(PolledLine, AnItemThatKeepsFailingIsAskedForLessOften) {
    sim.setFault(0, "0001", Simulator::Fault::Silence);
    f.s.ReadAgain[0].set(10);
    std::vector<std::pair<int, int>> asked;  // cycle and phase
    for (int cycle = 0; cycle < 12; ++cycle) {
        for (int phase = 0; phase < 5; ++phase) {
            f.comm.setTimeOut(kReplyWait);
            pollStep(0, phase);
            if (f.s.RequestMode == 5) {
                asked.emplace_back(cycle, phase);
                f.comm.setTimeOut(20);  // the silent item
                f.link.Timer4_Timer();
            }
        }
    }
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {4, 0}, {11, 0}}));
    EXPECT_TRUE(f.s.ReadAgain[0][10]);
}

TEST_F(PolledLine, LateWriteAcknowledgementIsNeverTakenForTheReadBack) {
    // Try 1 of the write is answered after the time-out, try 2 at once: try 2's own ACK is
    // still on the line when the read-back starts, echoing the same item.
    f.comm.setTimeOut(100);
    sim.setFault(0, "", Simulator::Fault::Late, -1, 20);
    sim.setFault(0, "0001", Simulator::Fault::Late, 1, 150);
    sim.setValue(0, "0001", 100);
    f.s.DataSet[0][10] = 250;
    f.link.PostSingleWrite(0, 10);
    f.s.DataSet[0][10] = 777;
    f.link.Timer4_Timer();
    EXPECT_EQ(sim.value(0, "0001"), 250);
    EXPECT_EQ(f.s.DataSet[0][10], 250);
    EXPECT_EQ(f.w.panel[1], "OK");
}

TEST_F(PolledLine, WriteWithReReadChainsIntoMode5) {
    sim.setValue(0, "0085", 0);
    f.s.ReReadAfterWrite = true;
    f.s.DataSet[0][28] = 500;
    f.link.PostSingleWrite(0, 28);
    f.link.Timer4_Timer();
    EXPECT_EQ(f.s.RequestMode, 5);
    EXPECT_EQ(f.s.RequestChannel, 0);
    sim.clearLog();
    f.link.Timer4_Timer();
    EXPECT_EQ(f.s.RequestMode, 1);
    EXPECT_FALSE(f.s.ReReadAfterWrite);
    auto req = requests();
    ASSERT_EQ(req.size(), 1u + 41u);
    EXPECT_EQ(req[0].cmd, 'P');
    EXPECT_EQ(req[0].item, "0070");
    EXPECT_EQ(req[0].data, "0001");
    EXPECT_EQ(req[1].item, "0001");
    EXPECT_EQ(req.back().item, "0048");
    EXPECT_EQ(f.w.panel[4], "");
}

TEST_F(PolledLine, ReReadAskedByTheControllerAndStoppedByTheKeyLock) {
    sim.setValue(1, "0085", static_cast<std::int16_t>(0x8000));
    pollStep(1, 1);
    EXPECT_EQ(f.s.RequestMode, 5);
    EXPECT_EQ(f.s.RequestChannel, 1);
    sim.clearLog();
    f.link.Timer4_Timer();
    EXPECT_EQ(requests().size(), 1u + 29u);  // the flag write, then the RMX-510 items
    EXPECT_EQ(sim.value(1, "0085") & 0x8000, 0);

    sim.setKeyLocked(1, true);
    f.s.ReReadAfterWrite = true;
    f.s.RequestChannel = 1;
    f.s.RequestMode = 5;
    sim.clearLog();
    f.link.Timer4_Timer();
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_TRUE(f.s.ReReadAfterWrite);
    EXPECT_EQ(f.w.panel[1], "NG");
    EXPECT_EQ(historyCount("Negative acknowledgement was returned from controller."), 0);
}

// Auto-tuning started by the program ends in the controller: the poll sees it end, in the status
// word or in item 0003, and the channel's parameters are read again, with the values the tuning
// left.
TEST_F(PolledLine, EndOfAutoTuningIsFollowedByAReRead) {
    struct Case {
        const char* name;
        int phase;  // the poll step that first sees the end
    } cases[] = {{"status word", 1}, {"auto-tuning item", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.s.DataSet[4][11] = 1;
        f.link.PostSingleWrite(4, 11);
        f.link.Timer4_Timer();
        ASSERT_EQ(sim.value(4, "0003"), 1);
        pollStep(4, 1);
        pollStep(4, 2);
        EXPECT_TRUE(f.s.AtRunFlag[4]);
        EXPECT_EQ(f.s.RequestMode, 1) << "no re-read while it runs";

        sim.endAutoTuning(4);
        sim.setValue(4, "0004", 77);  // the proportional band the tuning found
        sim.clearLog();
        pollStep(4, c.phase);
        EXPECT_FALSE(f.s.AtRunFlag[4]);
        EXPECT_EQ(f.s.DataSet[4][11], 0);
        EXPECT_EQ(f.s.RequestMode, 5);
        EXPECT_EQ(f.s.RequestChannel, 4);
        f.link.Timer4_Timer();
        EXPECT_EQ(f.s.RequestMode, 1);
        EXPECT_EQ(f.s.DataSet[4][12], 77);
        EXPECT_EQ(sim.value(4, "0085") & 0x8000, 0);
        // The poll step, then the re-read: the flag write and the 41 items.
        const auto req = requests();
        ASSERT_EQ(req.size(), 1u + 1u + 41u);
        EXPECT_EQ(req[1].cmd, 'P');
        EXPECT_EQ(req[1].item, "0070");
        EXPECT_EQ(req.back().item, "0048");
    }
}

// Every click is written and every re-read asked for is made, in the order they came, one
// request a tick: clicks posted while a re-read waits for its tick, while one runs with events
// running during its exchanges, several at once between two ticks, and during a poll exchange
// whose controller asks for a re-read.
TEST_F(PolledLine, NoPostedRequestIsReplacedOrDropped) {
    int argc = 1;
    char name[] = "link_line_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // A click as the window makes it: the table changed, then the write posted.
    auto click = [&](int ch, int item, qz::Int16 v) {
        f.s.DataSet[ch][item] = v;
        f.link.PostSingleWrite(ch, item);
    };
    auto clickDuringTheNextExchange = [&](int ch, int item, qz::Int16 v) {
        QTimer::singleShot(0, [=, &click] { click(ch, item, v); });
    };
    auto tickUntilPolling = [&] {
        for (int n = 0; n < 20 && (f.s.RequestMode != 1 || !f.s.Waiting.empty()); ++n) f.link.Timer4_Timer();
    };
    for (int ch : {0, 1, 4}) sim.setValue(ch, "0003", 1);  // auto-tuning
    sim.clearLog();

    // Channel 1 ends auto-tuning: its re-read waits for the tick, and two clicks come first.
    f.s.AtRunFlag[1] = true;
    f.s.DataSet[1][11] = 0;
    f.link.statecomchk(1);
    click(0, 11, 0);
    click(4, 11, 0);
    // During the re-read's exchanges events run: two more clicks.
    f.comm.setEventsCheck(false);
    clickDuringTheNextExchange(4, 45, 1);
    clickDuringTheNextExchange(0, 10, 321);
    tickUntilPolling();
    // A poll exchange that runs events while its controller asks for a re-read.
    f.comm.setEventsCheck(true);
    sim.setValue(4, "0085", static_cast<std::int16_t>(sim.value(4, "0085") | 0x8000));
    f.comm.setEventsCheck(false);
    clickDuringTheNextExchange(1, 10, 222);
    pollStep(4, 1);
    f.comm.setEventsCheck(true);
    // Two clicks between ticks, the second on the channel being re-read.
    click(0, 45, 1);
    click(4, 10, 444);
    tickUntilPolling();

    // What the line carried: the writes and the re-reads, each write read back at once.
    std::vector<std::string> got;
    const auto req = requests();
    for (size_t i = 0; i < req.size(); ++i) {
        const Req& r = req[i];
        if (r.cmd != 'P') continue;
        if (r.item == "0070") {
            got.push_back("re-read " + std::to_string(r.ch));
            continue;
        }
        got.push_back(std::to_string(r.ch) + ":" + r.item + "=" + r.data);
        ASSERT_LT(i + 1, req.size());
        EXPECT_EQ(req[i + 1].ch, r.ch);
        EXPECT_EQ(req[i + 1].cmd, ' ');
        EXPECT_EQ(req[i + 1].item, r.item);
    }
    const std::vector<std::string> expect = {
        "re-read 1",     "0:0003=0000", "4:0003=0000", "4:0037=0001", "0:0001=0141",
        "1:0001=00DE", "re-read 4",   "0:0037=0001", "4:0001=01BC"};
    EXPECT_EQ(got, expect);
    // Each table shows what its controller holds.
    for (auto [ch, item] : std::vector<std::pair<int, int>>{{0, 10}, {0, 11}, {0, 45}, {1, 10}, {1, 11}, {4, 10}, {4, 11}, {4, 45}})
        EXPECT_EQ(f.s.DataSet[ch][item], sim.value(ch, f.s.ItemCodeTable[item])) << ch << " " << item;
    EXPECT_EQ(f.s.RequestMode, 1);
    EXPECT_TRUE(f.s.Waiting.empty());
}

// A whole-table write and a single write each wait for the other, and a re-read asked for twice
// is made once.
TEST_F(PolledLine, TableWritesSingleWritesAndReReadsWaitForEachOther) {
    f.s.WriteChannel = 4;
    f.link.PostTableWrite(0, 4, {});
    EXPECT_EQ(f.s.RequestMode, 4);
    f.s.DataSet[4][10] = 55;
    f.link.PostSingleWrite(4, 10);
    EXPECT_EQ(f.s.RequestMode, 4);
    EXPECT_EQ(f.s.WriteChannel, 0);  // the table write's channel stays
    f.link.PostTableWrite(1, 3, {});
    f.link.PostReRead(4);
    f.link.PostReRead(4);
    f.link.WithdrawTableWrite(1, 3);
    ASSERT_EQ(f.s.Waiting.size(), 2u);
    sim.clearLog();
    std::vector<int> modes;
    for (int n = 0; n < 5 && f.s.RequestMode != 1; ++n) {
        modes.push_back(f.s.RequestMode);
        f.link.Timer4_Timer();
    }
    EXPECT_EQ(modes, (std::vector<int>{4, 2, 5}));
    EXPECT_EQ(f.s.LastTableWrite.channel, 0);
    EXPECT_EQ(sim.value(4, "0001"), 55);
    for (const Req& r : requests()) EXPECT_NE(r.ch, 1);

    // A write that changes other ranges is re-read after, and only it.
    f.link.PostSingleWrite(0, 10);
    f.s.ReReadAfterWrite = true;
    f.link.PostSingleWrite(4, 28);
    std::vector<std::pair<int, int>> served;
    for (int n = 0; n < 5 && f.s.RequestMode != 1; ++n) {
        served.emplace_back(f.s.RequestMode, f.s.RequestMode == 5 ? f.s.RequestChannel : f.s.WriteChannel);
        f.link.Timer4_Timer();
    }
    EXPECT_EQ(served, (std::vector<std::pair<int, int>>{{2, 0}, {2, 4}, {5, 4}}));
}

// The item codes of the whole-channel transfers, in the order the controllers take them.
const std::vector<std::string> kListQ = {
    "0044", "0018", "0019", "0013", "0014", "0023", "0024", "0001", "0004", "0005", "0006", "0007", "0008", "0009",
    "000B", "000C", "000F", "0010", "0011", "0012", "0015", "0016", "001A", "001B", "001C", "001D", "001E", "001F",
    "0020", "0021", "0022", "0025", "0026", "0029", "002A", "0040", "0041", "0045", "0047", "0048"};
const std::vector<std::string> kListR = {
    "0044", "0018", "0019", "0023", "0001", "0004", "0006", "0007", "0008", "000B", "000F", "0010", "0011", "0012",
    "0015", "001A", "001B", "001C", "001D", "001E", "0025", "0029", "0040", "0045", "0047", "0048", "000A"};

TEST_F(PolledLine, WholeChannelTransfers) {
    struct Case {
        qz::Int16 mode;
        int ch;
        size_t items;
        const char* firstCode;
        const char* lastCode;
    } cases[] = {{4, 0, 40, "0044", "0048"}, {8, 0, 39, "0018", "0048"},
                 {3, 1, 27, "0044", "000A"}, {7, 1, 26, "0018", "000A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        f.s.DataSet[c.ch][26] = -1;
        f.s.TransferBusy = true;
        f.s.WriteChannel = static_cast<qz::Int16>(c.ch);
        f.s.RequestMode = c.mode;
        sim.clearLog();
        f.link.Timer4_Timer();
        auto req = requests();
        ASSERT_EQ(req.size(), c.items);
        EXPECT_EQ(req.front().item, c.firstCode);
        EXPECT_EQ(req.back().item, c.lastCode);
        const auto& list = c.mode == 3 || c.mode == 7 ? kListR : kListQ;
        std::vector<std::string> codes;
        for (const auto& r : req) codes.push_back(r.item);
        EXPECT_EQ(codes, std::vector<std::string>(list.end() - static_cast<long>(c.items), list.end()));
        for (const auto& r : req) {
            EXPECT_EQ(r.cmd, 'P');
            if (r.item == "0015") {
                EXPECT_EQ(r.data, "FFFF");
            }
        }
        EXPECT_FALSE(f.s.TransferBusy);
        EXPECT_EQ(f.s.RequestMode, 1);
        EXPECT_EQ(f.w.panel[4], "");
        EXPECT_EQ(f.w.panel[1], "OK");
    }
    // A refusal in the middle is recorded and the transfer goes on. The refused item keeps the
    // controller's value; one whose replies came back damaged may hold either, and is not known.
    sim.setFault(0, "0014", Simulator::Fault::Refuse, 1);
    sim.setFault(0, "0005", Simulator::Fault::BadCheck);
    sim.clearLog();
    f.s.WriteChannel = 0;
    f.s.RequestMode = 4;
    f.link.Timer4_Timer();
    EXPECT_EQ(requests().size(), 40u + 5u);  // the damaged one tried six times
    EXPECT_EQ(historyCount("Negative acknowledgement was returned from controller."), 1);
    EXPECT_TRUE(qz::isKnown(f.s, 0, 25));
    EXPECT_FALSE(qz::isKnown(f.s, 0, 13));
    EXPECT_TRUE(f.s.ReadAgain[0][25] && f.s.ReadAgain[0][13]);
}

using Runs = std::vector<std::pair<std::string, int>>;

TEST_F(PolledLine, TriesOfEachOperationAgainstASilentController) {
    // Each operation meets a controller that stays silent to one item: the tries it makes
    // there, and that it goes on with its next request afterwards.
    const Runs reReadItems = [] {
        Runs r{{"0 P0070", 6}};
        for (const char* code : {"0001", "0003", "0004", "0005", "0006", "0007", "0008", "0009", "000B", "000C", "000F",
                                 "0010", "0011", "0012", "0013", "0014", "0015", "0016", "0018", "0019", "001A", "001B",
                                 "001C", "001D", "001E", "001F", "0020", "0021", "0022", "0023", "0024", "0025", "0026",
                                 "0029", "002A", "0040", "0041", "0044", "0045", "0047", "0048"})
            r.emplace_back(std::string("0  ") + code, 1);
        return r;
    }();
    struct Case {
        const char* name;
        const char* silentItem;
        std::function<void()> run;
        Runs expect;
        bool notice;  // the communication-error notice shown
    } cases[] = {
        {"poll read", "0080", [&] { pollStep(0, 0); }, {{"0  0080", 6}}, true},
        {"single write and its read-back", "0001",
         [&] {
             f.link.PostSingleWrite(0, 10);
             f.link.Timer4_Timer();
         },
         {{"0 P0001", 6}, {"0  0001", 6}}, true},
        {"re-read: the flag write, then every item once", "0070",
         [&] {
             f.s.RequestChannel = 0;
             f.s.RequestMode = 5;
             f.link.Timer4_Timer();
         },
         reReadItems, true},
        {"transfer: one item unanswered, the rest sent", "0018",
         [&] {
             f.s.TransferBusy = true;
             f.s.WriteChannel = 1;
             f.s.RequestMode = 7;
             f.link.Timer4_Timer();
         },
         {}, true},
        {"retry of a channel in error", "0080",
         [&] {
             f.s.ChComErr[0] = 1;
             f.s.ChRetryHold[0] = 0;
             f.s.ChRetryCount[0] = 1;
             f.s.ComErrPending = 0;
             f.link.Timer5_Timer();
         },
         {{"0  0080", 6}}, false},
    };
    const std::vector<std::string> listR = {"0018", "0019", "0023", "0001", "0004", "0006", "0007", "0008", "000B",
                                            "000F", "0010", "0011", "0012", "0015", "001A", "001B", "001C", "001D",
                                            "001E", "0025", "0029", "0040", "0045", "0047", "0048", "000A"};
    cases[3].expect.emplace_back("1 P0018", 6);
    for (size_t i = 1; i < listR.size(); ++i) cases[3].expect.emplace_back("1 P" + listR[i], 1);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearFaults();
        sim.setFault(std::string(c.name).rfind("transfer", 0) == 0 ? 1 : 0, c.silentItem, Simulator::Fault::Silence);
        // Long enough that an answered request is never tried twice on a busy machine.
        f.comm.setTimeOut(200);
        f.w.commNotice = false;
        sim.clearLog();
        c.run();
        EXPECT_EQ(runs(), c.expect);
        EXPECT_EQ(f.w.commNotice, c.notice);
    }
    // The retry that got no reply leaves the channel in error and marks nothing more.
    EXPECT_EQ(f.s.ComErrPending, 0);
    EXPECT_EQ(f.s.ChComErr[0], 1);
    EXPECT_EQ(f.s.ChRetryCount[0], 0);
    EXPECT_EQ(historyCount("Communication error has been released."), 0);
}

TEST_F(PolledLine, TransfersThatSendNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"absent channel", [&] { f.s.WriteChannel = 2; }},
        {"demonstration", [&] {
             f.s.WriteChannel = 0;
             f.s.CommHold = true;
         }},
    };
    for (const auto& c : cases) {
        f.comm.setTimeOut(20);  // should a request go out after all, it fails fast
        for (qz::Int16 mode : {3, 4, 7, 8}) {
            SCOPED_TRACE(testing::Message() << c.name << " mode " << mode);
            f.s.CommHold = false;
            c.arrange();
            f.s.TransferBusy = true;
            f.w.panel[4] = "busy";
            f.s.RequestMode = mode;
            sim.clearLog();
            f.link.Timer4_Timer();
            EXPECT_TRUE(requests().empty());
            EXPECT_FALSE(f.s.TransferBusy);
            EXPECT_EQ(f.w.panel[4], "");
            EXPECT_EQ(f.s.RequestMode, 1);
        }
    }
}

TEST_F(PolledLine, LateNoisyPartialAndRefusedRepliesInThePoll) {
    sim.setValue(0, "0080", 321);
    struct Case {
        const char* name;
        Simulator::Fault fault;
        int count, param;
        int requests;
        const char* panel;
        const char* record;  // the history's newest record, "" for none
        bool channelError;
        qz::Int16 pv;
    } cases[] = {
        {"late once", Simulator::Fault::Late, 1, 300, 2, "OK", "", false, 321},
        {"noise before the reply", Simulator::Fault::Noise, -1, 0, 1, "OK", "", false, 321},
        {"partial once", Simulator::Fault::Partial, 1, 0, 2, "OK", "", false, 321},
        {"partial always", Simulator::Fault::Partial, -1, 0, 6, "", "Communication error has occurred.", true, 0},
        {"bad check always", Simulator::Fault::BadCheck, -1, 0, 6, "", "Checksum error occurred.", false, 777},
        {"refused", Simulator::Fault::Refuse, 1, 0, 1, "NG", "Negative acknowledgement was returned from controller.",
         false, 777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearFaults();
        sim.setFault(0, "0080", c.fault, c.count, c.param);
        f.comm.setTimeOut(200);
        f.s.ChComErr[0] = f.s.ChRetryHold[0] = f.s.ChErrMark[0] = 0;
        f.s.ErrChCount = 0;
        f.s.PvData[0] = 777;
        const int rowBefore = f.s.HistoryRow;
        sim.clearLog();
        pollStep(0, 0);
        EXPECT_EQ(requests().size(), static_cast<size_t>(c.requests));
        EXPECT_EQ(f.w.panel[1], c.panel);
        if (*c.record) EXPECT_EQ(f.s.HistoryRows[rowBefore - 1][3], c.record);
        else EXPECT_EQ(f.s.HistoryRow, rowBefore);
        EXPECT_EQ(f.s.ChComErr[0], c.channelError ? 1 : 0);
        EXPECT_EQ(f.s.PvData[0], c.pv);
        // A late reply lands before the next case asks, or it would be taken for that one's.
        if (c.fault == Simulator::Fault::Late) {
            std::string late;
            EXPECT_TRUE(testsupport::takeInputUntil(f.comm, late, [&] { return late.find('\x03') != std::string::npos; }));
        }
    }
}

TEST_F(PolledLine, NoChannelPresentKeepsThePollPosition) {
    for (int ch = 0; ch < 95; ++ch) f.s.ChAbsent[ch] = 1;
    f.s.PollChannel = 4;
    f.s.PollPhase = 3;
    f.s.PollMv2Turn = -1;
    sim.clearLog();
    f.link.Timer4_Timer();
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(f.s.PollChannel, 4);
    EXPECT_EQ(f.s.PollPhase, 3);
    EXPECT_EQ(f.s.PollMv2Turn, -1);
    EXPECT_EQ(f.w.refreshes, 1);
}

TEST_F(LineTest, ProbeGoesOnPastAFaultyAnswerToTheFirstGoodOne) {
    sim.addController(0, Family::QZ510);
    sim.addController(1, Family::QZ510);
    struct Case {
        const char* name;
        Simulator::Fault fault;
        std::vector<std::string> panel1;
        int comErrPending;
    } cases[] = {
        {"refused, then acknowledged", Simulator::Fault::Refuse, {"NG", "OK"}, 0},
        {"bad check, then acknowledged", Simulator::Fault::BadCheck, {"NG", "OK"}, 0},
        {"partial, then acknowledged", Simulator::Fault::Partial, {"NG", "OK"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearFaults();
        sim.setFault(0, "0080", c.fault);
        f.comm.setTimeOut(150);
        f.w.panel1History.clear();
        f.s.ComErrPending = -1;
        sim.clearLog();
        EXPECT_EQ(f.link.OpenCommPort(), "ok");
        auto req = requests();
        ASSERT_EQ(req.size(), 2u);  // one try each
        EXPECT_EQ(req[0].ch, 0);
        EXPECT_EQ(req[1].ch, 1);
        EXPECT_EQ(f.w.panel1History, c.panel1);
        EXPECT_EQ(f.s.ComErrPending, c.comErrPending);
        EXPECT_EQ(f.w.modalDialogs, 0);
        EXPECT_EQ(f.s.HistoryRow, 1);  // the probe keeps no records
    }
}

TEST_F(LineTest, FaultsDuringTheFullRead) {
    // Address 0 answers its presence test with bad checks only (absent), 1 is silent to its
    // SV (kept as it was, the read goes on), 3 refuses its integral time once, the RMX-510
    // at 4 answers its range word with a bad check once.
    for (int ch : {0, 1, 3}) sim.addController(ch, Family::QZ510);
    sim.addController(4, Family::RMX510);
    sim.setValue(4, "00A0", 0x0300);
    sim.setFault(4, "00A0", Simulator::Fault::BadCheck, 1);
    sim.setFault(0, "0000", Simulator::Fault::BadCheck);
    sim.setFault(1, "0001", Simulator::Fault::Silence);
    sim.setFault(3, "0006", Simulator::Fault::Refuse, 1);
    sim.setValue(3, "0004", 42);
    sim.setValue(1, "0004", 43);
    f.comm.setTimeOut(25);
    f.link.communicate();
    f.s.DataSet[1][10] = 555;
    f.s.DataSet[3][14] = 555;
    sim.clearLog();
    f.w.commNotice = false;
    f.link.Timer4_Timer();
    EXPECT_EQ(f.s.ChAbsent[0], 1);
    EXPECT_EQ(f.s.ChAbsent[1], 0);
    EXPECT_EQ(f.s.ChAbsent[3], 0);
    EXPECT_EQ(f.s.DataSet[1][10], 555);
    EXPECT_EQ(f.s.DataSet[1][12], 43);  // the items after it were read
    EXPECT_EQ(f.s.DataSet[3][14], 555);
    EXPECT_EQ(f.s.DataSet[3][12], 42);
    EXPECT_EQ(f.s.RangeTableSel[4], -1);
    EXPECT_TRUE(f.w.commNotice);
    EXPECT_EQ(historyCount("Checksum error occurred."), 0);  // the presence test records nothing
    EXPECT_EQ(historyCount("Negative acknowledgement was returned from controller."), 1);
    EXPECT_EQ(timesAsked(0, "0000"), 3);
    EXPECT_EQ(timesAsked(1, "0001"), 6);
    EXPECT_EQ(f.s.RequestMode, 1);
    // Neither value is known. The unanswered one is read again once its channel answers the
    // poll; the refused one was the controller's answer, and is not asked for again.
    EXPECT_FALSE(f.s.Known[1][10]);
    EXPECT_FALSE(f.s.Known[3][14]);
    EXPECT_TRUE(f.s.Known[3][12]);
    sim.clearFaults();
    sim.setValue(1, "0001", 321);
    sim.setValue(3, "0006", 234);
    f.comm.setTimeOut(kReplyWait);  // every controller answers now
    sim.clearLog();
    for (int n = 0; n < 30; ++n) f.link.Timer4_Timer();
    EXPECT_EQ(f.s.DataSet[1][10], 321);
    EXPECT_TRUE(f.s.ReadAgain[1].none() && f.s.ReadAgain[3].none());
    EXPECT_FALSE(f.s.Known[3][14]);
    EXPECT_EQ(timesAsked(3, "0006"), 0);
}

// The link on a line of the test's own clock, from its start: the probe and the full read, then
// polling, with every request a tick posts served at its tick.
class ClockedLine : public SimulatorTest {
protected:
    ClockedLine() : SimulatorTest(true) {}
    void start() {
        f.link.communicate();
        ASSERT_EQ(f.s.RequestMode, 0);
        f.link.Timer4_Timer();
        ASSERT_EQ(f.s.RequestMode, 1);
    }
    void pollCycles(int cycles) {
        int present = 0;
        for (int ch = 0; ch < 95; ++ch) present += f.s.ChAbsent[ch] == 0;
        for (int polls = 0; polls < cycles * 5 * present;) {
            if (f.s.RequestMode == 1) ++polls;
            f.link.Timer4_Timer();
        }
    }
    // Requests for `ch` as "cmd item", in order.
    std::vector<std::string> asked(int ch) {
        std::vector<std::string> out;
        for (const auto& r : requests())
            if (r.ch == ch) out.push_back(std::string(1, r.cmd) + r.item);
        return out;
    }
    // Whether a request for `ch` asked for an item its family lacks.
    bool askedOtherFamilysItem(int ch, Family family) {
        for (const auto& r : asked(ch)) {
            const int item = qz::itemIndexOfCode(f.s, r.substr(1));
            if (r[0] != ' ' || item < qz::kFirstSettingItem) continue;
            const bool lacks = family == Family::RMX510 ? f.s.ItemNotOnRMX[item] == -1 : item == 50 || item == 56;
            if (lacks) return true;
        }
        return false;
    }
public:
    static constexpr const char* kRefused = "Negative acknowledgement was returned from controller.";
};

// A second-family controller silent for its model word at start is of no family until it gives
// it: nothing of either family's own is asked of it, nor worked out from a word it did not
// give. At its first answer the word is read, and what the full read would have read with it.
TEST_F(ClockedLine, ASecondFamilyControllerSilentForItsModelWordAtStart) {
    sim.addController(0, Family::RMX510);
    sim.addController(1, Family::QZ510);
    sim.setValue(0, "00A0", 0x0300);  // the first input-range table
    sim.setValue(0, "FBAC", 0x0200);  // heater-burnout bits of the option word
    sim.setValue(0, "0042", 1);
    sim.setValue(0, "000A", 7);
    sim.setFault(0, "00A2", Simulator::Fault::Silence, 6);  // every try at start
    start();
    EXPECT_FALSE(f.s.Known[0][8]);
    EXPECT_TRUE(f.s.ReadAgain[0][8]);
    EXPECT_TRUE(f.s.Known[0][10]) << "the items both families have are read";
    for (int item : {6, 50, 56}) EXPECT_FALSE(f.s.Known[0][item]) << item;
    for (const auto& r : asked(0)) {
        EXPECT_NE(r, " 00A0");
        EXPECT_NE(r[0], 'a');
    }
    EXPECT_FALSE(askedOtherFamilysItem(0, Family::RMX510));
    EXPECT_FALSE(askedOtherFamilysItem(0, Family::QZ510));

    sim.clearLog();
    pollStep(0, 0);
    ASSERT_EQ(f.s.RequestMode, 5);
    f.link.Timer4_Timer();
    EXPECT_EQ(asked(0), (std::vector<std::string>{" 0080", " 00A2", " 00A0", "aFBAC", " 0042", " 000A"}));
    EXPECT_TRUE(f.s.Known[0][8]);
    EXPECT_EQ(f.s.ModelFlag[0], -1);
    EXPECT_TRUE(f.s.Known[0][6]);
    EXPECT_EQ(f.s.RangeTableSel[0], -1);
    EXPECT_EQ(f.s.Info00A1[0], 0x000C | 0x0200);
    EXPECT_EQ(f.s.DataSet[0][50], 1);
    EXPECT_EQ(f.s.DataSet[0][56], 7);
    EXPECT_TRUE(f.s.Known[0][50] && f.s.Known[0][56]);
    EXPECT_TRUE(f.s.ReadAgain[0].none());

    // Polling on: nothing of the other family is asked for, and nothing is refused.
    sim.clearLog();
    pollCycles(20);
    EXPECT_FALSE(askedOtherFamilysItem(0, Family::RMX510));
    EXPECT_EQ(f.historyFileLines().size(), 0u);
}

// Controllers of either family that answer their presence test and nothing else of the full
// read: at their first answer to a poll they are read as the full read would have read them.
TEST_F(ClockedLine, AControllerSilentThroughTheFullReadIsReadInFullAtItsFirstAnswer) {
    const std::pair<int, Family> controllers[] = {{0, Family::QZ510}, {1, Family::RMX510}};
    for (auto [ch, family] : controllers) {
        sim.addController(ch, family);
        sim.setFault(ch, "", Simulator::Fault::Silence);
        sim.setFault(ch, "0000", Simulator::Fault::Late, -1, 0);  // answered at once
        sim.setValue(ch, heaterBurnoutItem(family), 0x0400);
        sim.setValue(ch, "0001", static_cast<std::int16_t>(300 + ch));
    }
    sim.addController(2, Family::QZ510);  // the probe's answer
    sim.setValue(0, "00A1", 0x0002);      // a second output
    sim.setValue(1, "00A0", 0x0301);      // the second input-range table
    f.s.RangeTableSel[1] = -1;
    start();
    for (auto [ch, family] : controllers) {
        SCOPED_TRACE(ch);
        EXPECT_FALSE(f.s.Known[ch][7] || f.s.Known[ch][8]);
        EXPECT_FALSE(askedOtherFamilysItem(ch, family));
    }

    sim.clearFaults();
    for (auto [ch, family] : controllers) {
        SCOPED_TRACE(ch);
        sim.clearLog();
        pollStep(ch, 0);
        ASSERT_EQ(f.s.RequestMode, 5);
        f.link.Timer4_Timer();
        const auto got = asked(ch);
        const bool rmx = family == Family::RMX510;
        std::vector<std::string> first = {" 0080", " 00A2", " 00A1"};
        if (rmx) first.push_back(" 00A0");
        first.push_back(std::string("a") + heaterBurnoutItem(family));
        ASSERT_GE(got.size(), first.size());
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<long>(first.size())), first);
        EXPECT_FALSE(askedOtherFamilysItem(ch, family));
        EXPECT_EQ(f.s.ModelFlag[ch], rmx ? -1 : 0);
        EXPECT_EQ(f.s.Info00A1[ch], sim.value(ch, "00A1") | 0x0400);
        for (int item = qz::kFirstSettingItem; item < qz::kItems; ++item) {
            if (!qz::readsItem(f.s, ch, item)) continue;
            EXPECT_TRUE(f.s.Known[ch][item]) << item;
            EXPECT_EQ(f.s.DataSet[ch][item], sim.value(ch, f.s.ItemCodeTable[item])) << item;
        }
        EXPECT_TRUE(f.s.ReadAgain[ch].none());
    }
    EXPECT_EQ(f.s.RangeTableSel[1], 0);
    EXPECT_TRUE(f.s.Known[1][6]);
    EXPECT_EQ(f.s.DataSet[0][10], 300);
}

// A refused read is the controller's answer: not asked for again and again, and one history
// record. One item is refused from the start, one after its first read went unanswered.
TEST_F(ClockedLine, ARefusedItemIsNotAskedForAgain) {
    sim.addController(0, Family::QZ510);
    sim.addController(1, Family::QZ510);
    sim.setFault(0, "0006", Simulator::Fault::Refuse);
    sim.setFault(1, "0007", Simulator::Fault::Silence, 6);
    start();
    EXPECT_EQ(historyCount(kRefused), 1);
    EXPECT_TRUE(f.s.ReadAgain[1][15]);
    sim.setFault(1, "0007", Simulator::Fault::Refuse);
    sim.clearLog();
    pollCycles(200);
    EXPECT_EQ(timesAsked(0, "0006"), 0);
    EXPECT_EQ(timesAsked(1, "0007"), 1);
    EXPECT_EQ(f.historyFileLines().size(), 2u);
    EXPECT_FALSE(f.s.Known[0][14] || f.s.Known[1][15]);
    EXPECT_TRUE(f.s.ReadAgain[0].none() && f.s.ReadAgain[1].none());
}

// A poll item the controller refuses, or whose replies fail their check, is asked at every cycle,
// as before, but its run of refusals (or of check failures) makes one history record, each item
// of each channel its own. Only a good answer ends the run: the next failure makes a record again.
struct FailedAnswer {
    Simulator::Fault fault;
    const char* record;
    int triesPerRead;  // a reply that fails its check is asked for again at once
};
void PrintTo(const FailedAnswer& a, std::ostream* os) { *os << (a.fault == Simulator::Fault::Refuse ? "refusals" : "check failures"); }

class FailedAnswerRun : public ClockedLine, public ::testing::WithParamInterface<FailedAnswer> {};

TEST_P(FailedAnswerRun, OfAPollItemMakesOneRecord) {
    const FailedAnswer& c = GetParam();
    sim.addController(0, Family::QZ510);
    sim.addController(1, Family::QZ510);
    for (int a : {0, 1}) sim.setValue(a, "0085", 0x1000 | 0x4000);  // manual mode: the poll reads 0039
    sim.setFault(0, "0039", c.fault);
    sim.setFault(1, "0039", c.fault);
    sim.setFault(1, "0080", c.fault);
    const auto records = [&](int ch) {
        const std::string tail = "\"" + qz::ControllerLink::channelName(ch) + "\",\"" + c.record + "\"";
        int n = 0;
        for (const auto& line : f.historyFileLines()) n += line.ends_with(tail);
        return n;
    };
    start();
    sim.clearLog();
    pollCycles(200);
    EXPECT_EQ(timesAsked(0, "0039"), 200 * c.triesPerRead);
    EXPECT_EQ(timesAsked(1, "0039"), 200 * c.triesPerRead);
    EXPECT_GE(timesAsked(1, "0080"), 200 * c.triesPerRead);
    EXPECT_EQ(records(0), 1);
    EXPECT_EQ(records(1), 2);  // 0039 and 0080, the PV's run begun at the full read

    // Answered once, then failing again: a new run.
    sim.setFault(0, "0039", Simulator::Fault::None);
    pollCycles(1);
    EXPECT_TRUE(f.s.Known[0][47]);
    sim.setFault(0, "0039", c.fault);
    pollCycles(20);
    EXPECT_EQ(records(0), 2);
    EXPECT_EQ(records(1), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailedAnswerRun,
                         ::testing::Values(FailedAnswer{Simulator::Fault::Refuse, ClockedLine::kRefused, 1},
                                           FailedAnswer{Simulator::Fault::BadCheck, "Checksum error occurred.", 6}),
                         [](const auto& info) { return info.index == 0 ? "Refused" : "BadCheck"; });

// The option word is what the controller holds only with its heater-burnout bits, which a request
// of their own gives. Bits not given leave the word not read, and both are read again together at
// the channel's next answers, less and less often while the bits keep failing. Bits refused are
// the controller's answer: the word stands without them, and they are not asked for again. An
// option word not read at start is not completed by bits at start either.
TEST_F(ClockedLine, AnOptionWordCountsAsReadOnlyWithItsHeaterBurnoutBits) {
    enum class Bits { SilentAtStart, SilentTwice, SilentForGood, Refused, WordSilentAtStart };
    const struct {
        int ch;
        Family family;
        Bits bits;
    } cases[] = {
        {0, Family::QZ510, Bits::SilentAtStart},
        {1, Family::RMX510, Bits::SilentAtStart},
        {2, Family::QZ510, Bits::SilentTwice},
        {3, Family::QZ510, Bits::SilentForGood},
        {4, Family::RMX510, Bits::Refused},
        {5, Family::QZ510, Bits::WordSilentAtStart},
    };
    constexpr int kOptions = 0x0040;  // the heater-current option
    for (const auto& c : cases) {
        const std::string code = heaterBurnoutItem(c.family);
        sim.addController(c.ch, c.family);
        sim.setValue(c.ch, "00A1", kOptions);
        sim.setValue(c.ch, code, 0x0400);
        switch (c.bits) {
        case Bits::SilentAtStart: sim.setFault(c.ch, code, Simulator::Fault::Silence, 6); break;
        case Bits::SilentTwice: sim.setFault(c.ch, code, Simulator::Fault::Silence, 12); break;
        case Bits::SilentForGood: sim.setFault(c.ch, code, Simulator::Fault::Silence); break;
        case Bits::Refused: sim.setFault(c.ch, code, Simulator::Fault::Refuse); break;
        case Bits::WordSilentAtStart: sim.setFault(c.ch, "00A1", Simulator::Fault::Silence, 6); break;
        }
    }
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ch);
        const bool refused = c.bits == Bits::Refused;
        EXPECT_EQ(f.s.Known[c.ch][7], refused);
        EXPECT_EQ(f.s.ReadAgain[c.ch][7], !refused);
        EXPECT_EQ(f.s.Info00A1[c.ch], c.bits == Bits::WordSilentAtStart ? 0 : kOptions);
        EXPECT_EQ(timesAsked(c.ch, heaterBurnoutItem(c.family)), refused ? 1 : c.bits == Bits::WordSilentAtStart ? 0 : 6);
    }

    // The channel's first answer: the option word, then its bits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ch);
        sim.clearLog();
        pollStep(c.ch, 0);
        if (c.bits == Bits::Refused) {
            EXPECT_EQ(f.s.RequestMode, 1);
            continue;
        }
        ASSERT_EQ(f.s.RequestMode, 5);
        f.link.Timer4_Timer();
        const bool read = c.bits == Bits::SilentAtStart || c.bits == Bits::WordSilentAtStart;
        std::vector<std::string> expect = {" 0080", " 00A1"};
        expect.insert(expect.end(), read ? 1 : 6, std::string("a") + heaterBurnoutItem(c.family));
        EXPECT_EQ(asked(c.ch), expect);
        EXPECT_EQ(f.s.Known[c.ch][7], read);
        EXPECT_EQ(f.s.ReadAgain[c.ch][7], !read);
        EXPECT_EQ(f.s.Info00A1[c.ch], kOptions | (read ? 0x0400 : 0));
    }

    sim.clearLog();
    pollCycles(100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ch);
        const std::string code = heaterBurnoutItem(c.family);
        const bool read = c.bits != Bits::SilentForGood;
        EXPECT_EQ(f.s.Known[c.ch][7], read);
        EXPECT_EQ(f.s.ReadAgain[c.ch].none(), read);
        EXPECT_EQ(f.s.Info00A1[c.ch], kOptions | (read && c.bits != Bits::Refused ? 0x0400 : 0));
        // The word and its bits together, each silent request tried six times.
        const int words = timesAsked(c.ch, "00A1");
        EXPECT_EQ(timesAsked(c.ch, code), words * (read ? 1 : 6));
        switch (c.bits) {
        case Bits::SilentAtStart: case Bits::WordSilentAtStart: EXPECT_EQ(words, 0); break;
        case Bits::SilentTwice: EXPECT_EQ(words, 1); break;
        // After 1, 3, 7, 15 and 31 poll cycles, then every 31.
        case Bits::SilentForGood: EXPECT_EQ(words, 6); break;
        case Bits::Refused: EXPECT_EQ(words, 0); break;
        }
    }
    EXPECT_EQ(historyCount(kRefused), 1);
}

// A new failure is asked for at the channel's next answer, whatever pause an old one earned, and
// every answered poll of the channel counts down the pause, not only its PV.
TEST_F(ClockedLine, ANewFailureIsAskedForAtTheChannelsNextAnswer) {
    sim.addController(0, Family::QZ510);
    start();
    // An SV write neither acknowledged nor read back, its item silent since: a long pause earned.
    auto earnALongPause = [&] {
        sim.setFault(0, "0001", Simulator::Fault::Silence);
        f.s.DataSet[0][10] = 250;
        f.link.PostSingleWrite(0, 10);
        f.link.Timer4_Timer();
        for (int n = 0; n < 20 && f.s.ReadAgainPause[0] < 7; ++n) pollCycles(1);
        ASSERT_GE(f.s.ReadAgainPause[0], 7);
    };
    // A P band write whose replies come back damaged, then the controller answers again.
    auto writeWithItsReplyLost = [&] {
        sim.setFault(0, "0004", Simulator::Fault::BadCheck);
        f.s.DataSet[0][12] = 45;
        f.link.PostSingleWrite(0, 12);
        f.link.Timer4_Timer();
        sim.setFault(0, "0004", Simulator::Fault::None);
        EXPECT_FALSE(f.s.Known[0][12]);
    };

    {
        SCOPED_TRACE("the list emptied by a whole re-read");
        earnALongPause();
        sim.clearFaults();
        f.link.PostReRead(0);
        f.link.Timer4_Timer();
        ASSERT_TRUE(f.s.ReadAgain[0].none());
        writeWithItsReplyLost();
        pollStep(0, 2);
        ASSERT_EQ(f.s.RequestMode, 5);
        f.link.Timer4_Timer();
        EXPECT_TRUE(f.s.Known[0][12]);
        EXPECT_EQ(f.s.DataSet[0][12], 45);
    }
    {
        SCOPED_TRACE("while an old failure waits");
        earnALongPause();
        writeWithItsReplyLost();
        pollStep(0, 3);
        ASSERT_EQ(f.s.RequestMode, 5);
        sim.clearLog();
        f.link.Timer4_Timer();
        EXPECT_EQ(runs(), (Runs{{"0  0001", 6}, {"0  0004", 1}}));
        EXPECT_TRUE(f.s.Known[0][12]);
    }
    {
        SCOPED_TRACE("a write of the item that waits");
        earnALongPause();
        f.link.PostSingleWrite(0, 10);
        f.link.Timer4_Timer();
        pollStep(0, 4);
        EXPECT_EQ(f.s.RequestMode, 5);
        f.link.Timer4_Timer();
    }
    {
        SCOPED_TRACE("each answered poll counts");
        // The SV failed again just now: one poll cycle's pause, counted in any of its polls.
        ASSERT_EQ(f.s.ReadAgainPause[0], 1);
        sim.clearFaults();
        for (int phase : {1, 2, 3, 4}) {
            pollStep(0, phase);
            EXPECT_EQ(f.s.RequestMode, 1) << phase;
        }
        pollStep(0, 1);
        EXPECT_EQ(f.s.RequestMode, 5);
    }
}

}  // namespace
