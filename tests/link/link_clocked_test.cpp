// The link against simulated controllers on a line whose clock the test drives: writes beside a
// controller whose replies come late, and the re-reads the status word's bit and the end of
// auto-tuning start. The same exchanges come at the same moments in every run.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "item_codes.h"
#include "link_fixture.h"
#include "simulated_line.h"

using qzsim::Family;
using qzsim::Simulator;

namespace {

// The link on simulated controllers, after its full read of them, polling.
struct Plant {
    testsupport::FakeClock clock;
    Simulator sim;
    testsupport::SimulatedLine* line = new testsupport::SimulatedLine(clock, sim);
    testsupport::LinkFixture f{std::unique_ptr<platform::SerialControl>(line), &clock};

    explicit Plant(const std::vector<std::pair<int, Family>>& controllers) {
        for (const auto& [address, family] : controllers) sim.addController(address, family);
        f.comm.setEventsCheck(true);
        f.comm.setTimeOut(100);
        f.comm.setPort("COM1");
        EXPECT_TRUE(f.comm.PortOpen());
        f.link.Setdata_read();
        f.s.RequestMode = 1;
        f.s.PollChannel = 0;
        f.s.PollPhase = 0;
        sim.clearLog();
    }
    // Ticks of the dispatcher until it has made `steps` poll steps and served what they asked for.
    void poll(int steps) {
        for (int made = 0, n = 0; made < steps || f.s.RequestMode != 1 || !f.s.Waiting.empty(); ++n) {
            ASSERT_LT(n, 100 * steps + 100) << "the dispatcher does not come back to polling";
            if (f.s.RequestMode == 1) {
                if (made == steps) break;
                ++made;
            }
            f.link.Timer4_Timer();
        }
    }
    // Serves one posted whole-table write.
    qz::ProgramState::TableWriteEnd write(int ch, const qz::TableValues& values) {
        f.link.PostTableWrite(ch, 4, values);
        f.link.Timer4_Timer();
        EXPECT_EQ(f.s.RequestMode, 1);
        return f.s.LastTableWrite;
    }
    int flagWrites(int address) {
        int n = 0;
        for (const std::string& frame : sim.requestLog()) n += frame[1] - 32 == address && frame.substr(3, 5) == "P0070";
        return n;
    }
};

// A batch transmission of SV 170 beside a controller whose proportional band replies come after
// the time-out, and one whose SV write goes unanswered: every write counts as done only with its
// own reply, so each table holds what its controller holds, and the unanswered write is named
// (its channel not written) and read again once the channel answers the poll.
TEST(LateReply, EachWriteCountsAsDoneOnlyWithItsOwnReply) {
    Plant p({{3, Family::QZ510}, {4, Family::QZ510}, {5, Family::QZ510}});
    auto& s = p.f.s;
    p.sim.setFault(3, "0004", Simulator::Fault::Late, -1, 200);
    p.sim.setFault(4, "0001", Simulator::Fault::Silence, 6);
    const qz::Int16 sv4 = p.sim.value(4, "0001");
    ASSERT_NE(sv4, 170);

    std::map<int, std::bitset<qz::kItems>> failed;
    for (int ch : {3, 4, 5}) {
        // The batch: the whole table as known, SV changed.
        qz::TableValues values;
        for (int item : qz::transferListQ())
            if (s.Known[ch][item]) values.set(item, s.DataSet[ch][item]);
        ASSERT_TRUE(values.sends[10] && values.sends[12]);
        values.set(10, 170);
        const auto end = p.write(ch, values);
        ASSERT_EQ(end.channel, ch);
        failed[ch] = end.failed;
    }
    EXPECT_TRUE(failed[3].none());
    EXPECT_EQ(failed[4], std::bitset<qz::kItems>().set(10));
    EXPECT_TRUE(failed[5].none());
    EXPECT_EQ(p.sim.value(4, "0001"), sv4);
    for (int ch : {3, 4, 5})
        for (int item : qz::transferListQ())
            EXPECT_EQ(s.DataSet[ch][item], p.sim.value(ch, s.ItemCodeTable[item])) << "channel " << ch << " item " << item;
    EXPECT_TRUE(s.ReadAgain[4][10]);

    // Read again once channel 4 answers a poll, whose cycle begins at channel 3.
    p.sim.clearLog();
    p.poll(3);
    EXPECT_FALSE(s.ReadAgain[4][10]);
    EXPECT_TRUE(s.Known[4][10]);
    EXPECT_EQ(s.DataSet[4][10], sv4);
    int svReads = 0;
    for (const std::string& frame : p.sim.requestLog()) svReads += frame.substr(1, 7) == "$  0001";
    EXPECT_EQ(svReads, 1);
}

// A load whose input type the controller does not take, refused or unanswered: the values
// scaled by that type would reach it in another scale (an SV limit of -199.9 as -1999 on a
// sensor in whole degrees), so none of them is sent; the others are, and the channel is named
// as not written.
TEST(TableWrite, ValuesScaledByAnInputTypeNotTakenAreNotSent) {
    for (const Simulator::Fault fault : {Simulator::Fault::Refuse, Simulator::Fault::Silence}) {
        SCOPED_TRACE(fault == Simulator::Fault::Refuse ? "refused" : "unanswered");
        Plant p({{3, Family::QZ510}});
        auto& s = p.f.s;
        const int ch = 3;
        p.sim.setFault(ch, "0044", fault, 6);
        qz::TableValues values;
        for (int item : qz::transferListQ())
            if (s.Known[ch][item]) values.set(item, s.DataSet[ch][item]);
        values.set(51, 1);  // K in tenths
        values.set(25, -1999);
        values.set(14, static_cast<qz::Int16>(s.DataSet[ch][14] + 1));  // an integral time: no scale
        const auto end = p.write(ch, values);

        std::set<std::string> written;
        for (const std::string& frame : p.sim.requestLog())
            if (frame[3] == 'P') written.insert(frame.substr(4, 4));
        for (int item : qz::transferListQ()) {
            const std::string& code = s.ItemCodeTable[item];
            const bool scaled = qz::DependsOnInputType(item);
            EXPECT_EQ(written.count(code) == 1, !scaled) << "item " << item;
            EXPECT_EQ(end.failed[item], scaled || item == 51) << "item " << item;
        }
        EXPECT_EQ(p.sim.value(ch, s.ItemCodeTable[14]), values.value[14]);
        EXPECT_NE(p.sim.value(ch, s.ItemCodeTable[25]), -1999);
    }
}

// The controller asks for its parameters to be read again (status bit 0x8000), by itself or
// because its auto-tuning ended: one re-read follows, not a second one started by the status
// word read before the first. Where the flag write is refused and the bit stays set, the flag
// write is tried again once a poll cycle (three cycles here, from when the sign comes): refused
// at the keys (NAK 5), no parameter is read; refused otherwise, the parameters are read each time.
TEST(ReReads, OnePerSignAndAtMostOneACycleWhileTheBitStays) {
    enum Sign { BitOnce, TuningEndsBeforeTheStatusRead, TuningEndsBeforeTheTuningItemRead, FlagWriteRefused, KeyLocked };
    struct Case {
        const char* name;
        Sign sign;
        int flagWrites;
        int parameterReads;
        int refusalRecords;  // a run of refused flag writes is one record
    } cases[] = {
        {"the bit set once", BitOnce, 1, 1, 0},
        {"auto-tuning ends before the status word is read", TuningEndsBeforeTheStatusRead, 1, 1, 0},
        {"auto-tuning ends between the status word's read and the auto-tuning item's", TuningEndsBeforeTheTuningItemRead, 1, 1, 0},
        {"the bit stays: the flag write refused", FlagWriteRefused, 3, 3, 1},
        {"the bit stays: the flag write refused at the keys", KeyLocked, 3, 0, 0},
    };
    constexpr int kCycle = 3 * 5;  // three channels, five phases
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plant p({{0, Family::QZ510}, {1, Family::RMX510}, {4, Family::QZ510}});
        auto& s = p.f.s;
        if (c.sign == TuningEndsBeforeTheStatusRead || c.sign == TuningEndsBeforeTheTuningItemRead) {
            s.DataSet[4][11] = 1;
            p.f.link.PostSingleWrite(4, 11);
            p.poll(kCycle);
            ASSERT_TRUE(s.AtRunFlag[4]);
            p.sim.setValue(4, "0004", 77);  // the proportional band the tuning found
        }
        if (c.sign == TuningEndsBeforeTheTuningItemRead) {
            p.poll(2 * 3);  // up to channel 4's status word
            ASSERT_EQ(s.PollPhase, 2);
            ASSERT_NE(s.StatusWord[4] & 0x0800, 0);
        }
        p.sim.clearLog();
        switch (c.sign) {
        case BitOnce:
        case FlagWriteRefused:
        case KeyLocked:
            p.sim.setValue(4, "0085", static_cast<std::int16_t>(p.sim.value(4, "0085") | 0x8000));
            if (c.sign == FlagWriteRefused) p.sim.setFault(4, "0070", Simulator::Fault::Refuse, -1, '1');
            p.sim.setKeyLocked(4, c.sign == KeyLocked);
            break;
        default:
            p.sim.endAutoTuning(4);
            break;
        }
        p.poll(3 * kCycle);
        EXPECT_EQ(p.flagWrites(4), c.flagWrites);
        int svReads = 0;  // the SV is read only with the parameters
        for (const std::string& frame : p.sim.requestLog()) svReads += frame.substr(1, 7) == "$  0001";
        EXPECT_EQ(svReads, c.parameterReads);
        EXPECT_EQ(p.flagWrites(0) + p.flagWrites(1), 0);
        int refusalRecords = 0;
        for (const std::string& line : p.f.historyFileLines())
            refusalRecords += line.ends_with("\"Negative acknowledgement was returned from controller.\"");
        EXPECT_EQ(refusalRecords, c.refusalRecords);
        if (c.sign == TuningEndsBeforeTheStatusRead || c.sign == TuningEndsBeforeTheTuningItemRead) {
            EXPECT_EQ(s.DataSet[4][12], 77);
            EXPECT_FALSE(s.AtRunFlag[4]);
        }
    }
}

}  // namespace
