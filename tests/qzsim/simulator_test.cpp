// The controllers' side of the protocol, frame in and reply out, without a line.

#include <gtest/gtest.h>

#include <thread>

#include "own_frames.h"
#include "simulator.h"

using namespace qzsim_test;
using qzsim::Family;
using qzsim::Simulator;
using Fault = Simulator::Fault;
using namespace std::chrono_literals;

namespace {

// What the line carries back; "" for silence.
std::string answer(Simulator& sim, const std::string& frame) {
    // handle gives an empty result when the simulator stays silent; a reply carries its bytes and
    // a delay, and this helper keeps only the bytes, so tests that check the delay call handle
    // themselves.
    auto r = sim.handle(frame);
    return r ? r->bytes : std::string();
}

// Each test gets a fresh Simulator with a QZ-510 at address 0 and an RMX-510 at address 1; any
// other address has no controller, so requests sent there go unanswered.
class SimulatorTest : public ::testing::Test {
protected:
    static constexpr int QZ = 0, RMX = 1;
    void SetUp() override {
        sim.addController(QZ, Family::QZ510);
        sim.addController(RMX, Family::RMX510);
    }
    // Item 0085 is the status word; value returns it as a signed 16-bit word, so a status with
    // 0x8000 set must be compared through a cast to std::int16_t.
    std::int16_t status(int address) { return sim.value(address, "0085"); }
    Simulator sim;
};

TEST_F(SimulatorTest, AnswersEachCommand) {
    // Flipping the lowest bit of the character before the last leaves the frame well formed but no
    // longer matching its check, which the case list expects to be met with silence.
    std::string badCheck = request(QZ, " ", "0080");
    badCheck[badCheck.size() - 2] ^= 1;
    // The address character is a blank, which is address 0 (the QZ-510), but the sub-address is
    // "!" instead of a blank.
    const std::string otherSub = valmor::buildFrame(0, " ", "!", " ", "0080", "").text;
    struct Case {
        const char* name;
        std::string frame;
        std::string expect;
    } cases[] = {
        {"PV", request(QZ, " ", "0080"), ack(QZ, " 00800019")},
        {"SV", request(RMX, " ", "0001"), ack(RMX, " 00010064")},
        {"model word of QZ-510", request(QZ, " ", "00A2"), ack(QZ, " 00A20001")},
        {"model word of RMX-510", request(RMX, " ", "00A2"), ack(RMX, " 00A20004")},
        {"scaling high", request(QZ, " ", "0018"), ack(QZ, " 0018055A")},
        {"presence test", request(RMX, " ", "0000"), ack(RMX, " 00000000")},
        {"item QZ-510 lacks", request(QZ, " ", "000A"), nak(QZ, '1')},
        {"item RMX-510 lacks", request(RMX, " ", "0005"), nak(RMX, '1')},
        {"RMX-510 only item", request(RMX, " ", "0042"), ack(RMX, " 00420000")},
        {"unknown item", request(QZ, " ", "0099"), nak(QZ, '1')},
        {"lower-case item", request(QZ, " ", "00a2"), nak(QZ, '1')},
        {"write", request(QZ, "P", "0001", "00C8"), ack(QZ, "P0001")},
        {"write of a measured item", request(QZ, "P", "0080", "0001"), nak(QZ, '1')},
        {"write of an item RMX-510 lacks", request(RMX, "P", "0038", "0001"), nak(RMX, '1')},
        {"identification write", request(QZ, "P", "0000", "8889"), ack(QZ, "P0000")},
        {"other write to 0000", request(QZ, "P", "0000", "1234"), nak(QZ, '1')},
        {"heater burnout of QZ-510", request(QZ, "a", "FBB0"), ack(QZ, "aFBB00000")},
        {"heater burnout of RMX-510", request(RMX, "a", "FBAC"), ack(RMX, "aFBAC0000")},
        {"the other family's heater burnout code", request(QZ, "a", "FBAC"), nak(QZ, '1')},
        {"q", request(RMX, "q", "0000", "0000"), ack(RMX, "q0000")},
        {"q with other data", request(RMX, "q", "0000", "0001"), nak(RMX, '1')},
        {"wrong check: silence", badCheck, ""},
        {"sub-address not blank: silence", otherSub, ""},
        {"no controller there: silence", request(5, " ", "0080"), ""},
        {"address beyond 94: silence", request(95, " ", "0080"), ""},
        {"read with data: silence", request(QZ, " ", "0080", "0000"), ""},
        {"write without data: silence", request(QZ, "P", "0001"), ""},
        {"unknown command: silence", request(QZ, "Z", "0080"), ""},
        {"truncated frame: silence", request(QZ, " ", "0080").substr(1), ""},
    };
    // All cases run in order on one simulator, so the write cases change state the later cases
    // see; none of the later cases reads an item written before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer(sim, c.frame), c.expect);
    }
}

// Four hex digits are taken as a two's-complement word: FFFF reads back as -1, FF9C as -(0x10000 -
// 0xFF9C) = -100, 8000 as -32768 and 7FFF as 32767, and a read over the line echoes the same four
// digits.
TEST_F(SimulatorTest, WritesReadBackAsSignedWords) {
    struct Case {
        int address;
        const char* item;
        const char* data;
        std::int16_t value;
    } cases[] = {
        {QZ, "0001", "00C8", 200}, {QZ, "0001", "FFFF", -1},     {RMX, "0015", "FF9C", -100},
        {RMX, "000A", "7FFF", 32767}, {QZ, "0039", "8000", -32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + "=" + c.data);
        // ASSERT ends the test at a refused write, since the value and read checks after it would
        // only repeat the failure.
        ASSERT_EQ(answer(sim, request(c.address, "P", c.item, c.data)), ack(c.address, std::string("P") + c.item));
        EXPECT_EQ(sim.value(c.address, c.item), c.value);
        EXPECT_EQ(answer(sim, request(c.address, " ", c.item)), ack(c.address, std::string(" ") + c.item + c.data));
    }
}

// The lock answers each write with NAK code 5, the identification write and the flag, manual and
// auto-tuning items among them, while a read and the q command are still acknowledged.
TEST_F(SimulatorTest, KeyLockRefusesEveryWriteButNotReads) {
    sim.setKeyLocked(QZ, true);
    for (auto [item, data] : {std::pair{"0001", "00C8"}, {"0000", "8889"}, {"0070", "0001"}, {"0003", "0001"}}) {
        SCOPED_TRACE(item);
        EXPECT_EQ(answer(sim, request(QZ, "P", item, data)), nak(QZ, '5'));
    }
    // 100 is the SV the controller starts with, so the refused write of 200 left it as it was, and
    // the refused auto-tuning start left item 0003 at 0.
    EXPECT_EQ(sim.value(QZ, "0001"), 100);
    EXPECT_EQ(sim.value(QZ, "0003"), 0);
    EXPECT_EQ(answer(sim, request(QZ, " ", "0001")), ack(QZ, " 00010064"));
    EXPECT_EQ(answer(sim, request(QZ, "q", "0000", "0000")), ack(QZ, "q0000"));
    sim.setKeyLocked(QZ, false);
    EXPECT_EQ(answer(sim, request(QZ, "P", "0001", "00C8")), ack(QZ, "P0001"));
}

TEST_F(SimulatorTest, StatusBitsFollowWrites) {
    // The cast is needed because 0x8004 does not fit a signed 16-bit word; it sets bit 0x8000 and
    // an unrelated bit 0x0004 that every later check expects to survive.
    sim.setValue(QZ, "0085", static_cast<std::int16_t>(0x8004));
    answer(sim, request(QZ, "P", "0070", "0001"));
    EXPECT_EQ(status(QZ), 0x0004) << "the flag write clears only 0x8000";
    // Only data 0001 is accepted for item 0070; any other value is refused with code 1.
    EXPECT_EQ(answer(sim, request(QZ, "P", "0070", "0002")), nak(QZ, '1'));

    answer(sim, request(QZ, "P", "0038", "0001"));
    EXPECT_EQ(status(QZ), 0x4004);
    answer(sim, request(QZ, "P", "0038", "0000"));
    EXPECT_EQ(status(QZ), 0x0004);

    answer(sim, request(QZ, "P", "0037", "0001"));
    EXPECT_EQ(status(QZ), 0x0404) << "control output OFF";
    answer(sim, request(QZ, "P", "0037", "0000"));
    EXPECT_EQ(status(QZ), 0x0004);

    // Starting auto-tuning through item 0003 sets status bit 0x0800, and the item reads back as 1
    // while tuning runs.
    answer(sim, request(QZ, "P", "0003", "0001"));
    EXPECT_EQ(answer(sim, request(QZ, " ", "0003")), ack(QZ, " 00030001"));
    EXPECT_EQ(status(QZ), 0x0804);
    answer(sim, request(QZ, "P", "0003", "0000"));
    EXPECT_EQ(status(QZ), 0x0004) << "stopped by the operator: nothing to re-read";
}

TEST_F(SimulatorTest, AutoTuningEnds) {
    answer(sim, request(RMX, "P", "0003", "0001"));
    // endAutoTuning both clears item 0003 and sets status bit 0x8000, unlike a stop written by the
    // operator, which clears 0x0800 alone.
    sim.endAutoTuning(RMX);
    EXPECT_EQ(sim.value(RMX, "0003"), 0);
    EXPECT_EQ(status(RMX), static_cast<std::int16_t>(0x8000));

    // The status is reset so the 0x8000 left by the first end cannot hide whether the timed end
    // below sets it.
    sim.setValue(RMX, "0085", 0);
    // With the tuning time set to 20 and a 40 ms sleep, the tuning has ended by the next read,
    // which shows 0x8000 and item 0003 back at 0.
    sim.setAutoTuningTime(20);
    answer(sim, request(RMX, "P", "0003", "0001"));
    EXPECT_EQ(status(RMX), 0x0800);
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(answer(sim, request(RMX, " ", "0085")), ack(RMX, " 00858000"));
    EXPECT_EQ(answer(sim, request(RMX, " ", "0003")), ack(RMX, " 00030000"));
}

TEST_F(SimulatorTest, ControllersLeaveAndReturn) {
    const std::string read = request(QZ, " ", "0080");
    const std::string good = ack(QZ, " 00800019");
    // An offline controller stays present but answers nothing; a removed one is absent, and asking
    // for its value throws std::invalid_argument.
    sim.setOffline(QZ, true);
    EXPECT_EQ(answer(sim, read), "");
    sim.setOffline(QZ, false);
    EXPECT_EQ(answer(sim, read), good);
    sim.removeController(QZ);
    EXPECT_FALSE(sim.present(QZ));
    EXPECT_EQ(answer(sim, read), "");
    EXPECT_THROW(sim.value(QZ, "0080"), std::invalid_argument);
    // The log holds each of the three reads, those met with silence included.
    EXPECT_EQ(sim.requestLog(), std::vector<std::string>(3, read));
}

TEST_F(SimulatorTest, Faults) {
    const std::string read = request(QZ, " ", "0080");
    const std::string good = ack(QZ, " 00800019");
    std::string badCheck = good;
    // The reply's check is the two hex digits before its last character; adding 1 and masking with
    // 0xFF gives a wrong check that still fits two digits, e.g. 0xFF becomes 0x00.
    const int check = std::stoi(good.substr(good.size() - 3, 2), nullptr, 16);
    badCheck.replace(badCheck.size() - 3, 2, valmor::hex2((check + 1) & 0xFF));
    struct Case {
        const char* name;
        std::string item;
        Fault fault;
        int count;
        int param;
        std::string expect;
        int delayMs;
    } cases[] = {
        {"silence", "0080", Fault::Silence, 1, 0, "", 0},
        {"late", "0080", Fault::Late, 1, 150, good, 150},
        {"bad check", "", Fault::BadCheck, 1, 0, badCheck, 0},
        {"another item's echo", "", Fault::OtherItem, 1, 0, ack(QZ, " 00810019"), 0},
        {"a chosen item's echo", "", Fault::OtherItem, 1, 0x00A2, ack(QZ, " 00A20019"), 0},
        {"noise first", "0080", Fault::Noise, 1, 0, "A0" + good, 0},
        {"partial", "0080", Fault::Partial, 1, 5, good.substr(0, 5), 0},
        {"partial, half by default", "0080", Fault::Partial, 1, 0, good.substr(0, good.size() / 2), 0},
        {"twice", "", Fault::Silence, 2, 0, "", 0},
        {"for another item only", "0001", Fault::Silence, 1, 0, good, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setFault(QZ, c.item, c.fault, c.count, c.param);
        // A fault set for another item is checked with a single read that must come back good; one
        // that applies is met count times before the read that shows it used up.
        const bool applies = c.item.empty() || c.item == "0080";
        for (int i = 0; i < (applies ? c.count : 1); ++i) {
            auto r = sim.handle(read);
            EXPECT_EQ(r ? r->bytes : "", c.expect);
            // A late reply carries its delay in delayMs with the right bytes; every other reply
            // here reports a delay of 0.
            EXPECT_EQ(r ? r->delayMs : 0, c.delayMs);
        }
        if (applies) {
            EXPECT_EQ(answer(sim, read), good) << "the fault is used up";
        }
        // Faults are cleared between cases so a fault a case left unused cannot spoil the next
        // one.
        sim.clearFaults();
    }
}

TEST_F(SimulatorTest, FaultsLastUntilCleared) {
    const std::string read = request(QZ, " ", "0080");
    // Without a count the fault has no limit, so the three reads below all stay silent.
    sim.setFault(QZ, "", Fault::Silence);
    sim.setFault(RMX, "", Fault::Noise);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(answer(sim, read), "");
    EXPECT_EQ(answer(sim, request(RMX, " ", "0080")).substr(0, 2), "A0");

    // A lost write never reaches the controller; a late one does.
    EXPECT_EQ(answer(sim, request(QZ, "P", "0001", "00C8")), "");
    // The silent write was never applied, so the SV is still 100; the late write below is applied
    // and only its reply waits.
    EXPECT_EQ(sim.value(QZ, "0001"), 100);
    // A count of -1 means no limit; this fault for item 0001 takes precedence over the QZ-wide
    // silence for that item only.
    sim.setFault(QZ, "0001", Fault::Late, -1, 100);  // the latest wins for its item
    EXPECT_EQ(sim.handle(request(QZ, "P", "0001", "00C8"))->delayMs, 100);
    EXPECT_EQ(sim.value(QZ, "0001"), 200);

    // Setting Fault::None for any item ends the QZ silence but leaves the RMX noise, which only
    // clearFaults removes.
    sim.setFault(QZ, "", Fault::None);
    EXPECT_EQ(answer(sim, read), ack(QZ, " 00800019"));
    sim.clearFaults();
    EXPECT_EQ(answer(sim, request(RMX, " ", "0080")), ack(RMX, " 00800019"));
}

TEST_F(SimulatorTest, RefusalsKeepTheirOwnCodes) {
    // The first entry's last try erases it while the second stands behind it.
    sim.setFault(QZ, "0001", Fault::Refuse, 1, '5');
    sim.setFault(RMX, "", Fault::Refuse, -1, '7');
    EXPECT_EQ(answer(sim, request(QZ, "P", "0001", "00C8")), nak(QZ, '5'));
    // The refused write was not applied, so the SV stays at its starting 100.
    EXPECT_EQ(sim.value(QZ, "0001"), 100);
    EXPECT_EQ(answer(sim, request(RMX, " ", "0080")), nak(RMX, '7'));
    EXPECT_EQ(answer(sim, request(QZ, "P", "0001", "00C8")), ack(QZ, "P0001"));
}

// A refusal with code 5 is the key lock: reads, the probe among them, are answered and leave
// its count alone; writes are refused and not acted on.
TEST_F(SimulatorTest, KeyLockFaultRefusesWritesOnly) {
    const std::string read = request(QZ, " ", "0080"), write = request(QZ, "P", "0001", "00C8");
    // Two writes use up this count; the reads in between leave it alone, as the third write shows
    // by being acknowledged.
    sim.setFault(QZ, "", Fault::Refuse, 2, '5');
    struct Step {
        std::string frame, expect;
    } steps[] = {
        {request(QZ, " ", "0000"), ack(QZ, " 00000000")},
        {read, ack(QZ, " 00800019")},
        {write, nak(QZ, '5')},
        {request(QZ, "a", "FBB0"), ack(QZ, "aFBB00000")},
        {read, ack(QZ, " 00800019")},
        {write, nak(QZ, '5')},
        {write, ack(QZ, "P0001")},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // Checked just before the last, accepted write, so every refused write before it is
        // covered.
        if (i + 1 == std::size(steps)) {
            EXPECT_EQ(sim.value(QZ, "0001"), 100) << "the refused writes changed nothing";
        }
        EXPECT_EQ(answer(sim, steps[i].frame), steps[i].expect);
    }
    // 200 is the value 00C8 written by the one write that got through.
    EXPECT_EQ(sim.value(QZ, "0001"), 200);

    // Reads still meet the faults given before the lock.
    sim.setFault(QZ, "0080", Fault::Silence);
    // With -1 the lock has no end, yet the read still meets the silence set for item 0080.
    sim.setFault(QZ, "", Fault::Refuse, -1, '5');
    EXPECT_EQ(answer(sim, read), "");
    EXPECT_EQ(answer(sim, write), nak(QZ, '5'));
}

TEST_F(SimulatorTest, DriftOnlyWhenAsked) {
    // Without drift a step leaves the PV at its starting 25.
    sim.step();
    EXPECT_EQ(sim.value(QZ, "0080"), 25);
    sim.setDrift(true);
    // 400 steps bring both PVs within 3 of 100, the SV both controllers start with, while output 1
    // (item 0081) stays within 0..1000.
    for (int i = 0; i < 400; ++i) sim.step();
    for (int address : {QZ, RMX}) {
        EXPECT_NEAR(sim.value(address, "0080"), 100, 3);
        EXPECT_GE(sim.value(address, "0081"), 0);
        EXPECT_LE(sim.value(address, "0081"), 1000);
    }
}

// In manual mode the outputs report the manual MV; a heating/cooling controller (model word
// bit 2) reports one below zero as its cooling output, on output 2.
TEST_F(SimulatorTest, ManualMvOnTheOutputs) {
    struct Case {
        const char* name;
        std::int16_t model, manualMv;
        std::int16_t out1, out2;
    } cases[] = {
        {"heating, up", 0x0001, 400, 400, 0},
        {"heating/cooling, heating", 0x0003, 400, 400, 0},
        {"heating/cooling, cooling", 0x0003, -300, 0, 300},
        {"heating/cooling, at zero", 0x0003, 0, 0, 0},
    };
    sim.setDrift(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Adding a controller at address 0 again is relied on to give each case a fresh QZ-510
        // with no state from the case before.
        sim.addController(QZ, Family::QZ510);
        sim.setValue(QZ, "00A2", c.model);
        // Output 2 is preset to 77 so a case can show whether the step touched it: only a model
        // word with bit 0x0002 makes it carry the cooling MV, as the expected value below picks.
        sim.setValue(QZ, "0082", 77);
        sim.setValue(QZ, "0085", 0x5000);
        sim.setValue(QZ, "0039", c.manualMv);
        sim.step();
        EXPECT_EQ(sim.value(QZ, "0081"), c.out1);
        EXPECT_EQ(sim.value(QZ, "0082"), c.model & 2 ? c.out2 : 77);
    }
}

// Alarm 1 (items 000B, 0023) and alarm 2 (000C, 0024) as the status word read over the line
// shows them, from a fresh controller with the given values.
TEST_F(SimulatorTest, AlarmBitsFollowThePv) {
    struct Case {
        const char* name;
        int address;
        int sv, pv;
        int type1, value1;
        int type2, value2;
        const char* status;
    } cases[] = {
        {"no alarm action", QZ, 100, 500, 0, 0, 0, 0, "0000"},
        {"deviation high, above", QZ, 100, 111, 1, 10, 0, 0, "0004"},
        {"deviation high, at the value", QZ, 100, 110, 1, 10, 0, 0, "0000"},
        {"deviation high, from another SV", QZ, 300, 111, 1, 10, 0, 0, "0000"},
        {"deviation high below SV", QZ, 100, 91, 1, -10, 0, 0, "0004"},
        {"deviation low, below", QZ, 100, 89, 2, -10, 0, 0, "0004"},
        {"deviation low, at the value", QZ, 100, 90, 2, -10, 0, 0, "0000"},
        {"outside the band, above", QZ, 100, 111, 3, 10, 0, 0, "0004"},
        {"outside the band, below", QZ, 100, 89, 3, 10, 0, 0, "0004"},
        {"outside the band, at its edge", QZ, 100, 90, 3, 10, 0, 0, "0000"},
        {"inside the band, at its edge", QZ, 100, 110, 4, 10, 0, 0, "0004"},
        {"inside the band, beyond it", QZ, 100, 89, 4, 10, 0, 0, "0000"},
        {"absolute high, above", QZ, 100, 51, 5, 50, 0, 0, "0004"},
        {"absolute high, at the value", QZ, 100, 50, 5, 50, 0, 0, "0000"},
        {"absolute low, below", QZ, 100, 49, 6, 50, 0, 0, "0004"},
        {"absolute low, at the value", QZ, 100, 50, 6, 50, 0, 0, "0000"},
        {"alarm 2 alone", QZ, 100, 51, 6, 50, 5, 50, "0008"},
        {"both alarms", QZ, 100, 30, 2, -10, 6, 50, "000C"},
        {"RMX-510, alarm 1", RMX, 100, 51, 5, 50, -1, 0, "0004"},
        {"RMX-510, absolute low", RMX, 100, 51, 6, 50, -1, 0, "0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.addController(c.address, c.address == QZ ? Family::QZ510 : Family::RMX510);
        sim.setValue(c.address, "0001", static_cast<std::int16_t>(c.sv));
        sim.setValue(c.address, "0080", static_cast<std::int16_t>(c.pv));
        sim.setValue(c.address, "0023", static_cast<std::int16_t>(c.type1));
        sim.setValue(c.address, "000B", static_cast<std::int16_t>(c.value1));
        if (c.type2 >= 0) {
            sim.setValue(c.address, "0024", static_cast<std::int16_t>(c.type2));
            sim.setValue(c.address, "000C", static_cast<std::int16_t>(c.value2));
        }
        // The status is read straight after the values are set, with no step, so the alarm bits
        // are worked out at the read.
        EXPECT_EQ(answer(sim, request(c.address, " ", "0085")), ack(c.address, std::string(" 0085") + c.status));
    }
    EXPECT_THROW(sim.setValue(RMX, "0024", 5), std::invalid_argument) << "RMX-510 has no alarm 2";
}

TEST_F(SimulatorTest, WrittenAlarmSettingsTakeEffectAtTheNextStatusRead) {
    const std::string readStatus = request(QZ, " ", "0085");
    sim.setValue(QZ, "0080", 150);
    // With the PV at 150, an absolute high alarm at 100 is on, at 200 off and back on at 100; type
    // 0 turns the bit off whatever the value.
    answer(sim, request(QZ, "P", "000B", "0064"));  // 100
    answer(sim, request(QZ, "P", "0023", "0005"));  // absolute high
    EXPECT_EQ(answer(sim, readStatus), ack(QZ, " 00850004"));
    answer(sim, request(QZ, "P", "000B", "00C8"));  // 200
    EXPECT_EQ(answer(sim, readStatus), ack(QZ, " 00850000"));
    answer(sim, request(QZ, "P", "000B", "0064"));
    EXPECT_EQ(answer(sim, readStatus), ack(QZ, " 00850004"));
    answer(sim, request(QZ, "P", "0023", "0000"));
    EXPECT_EQ(answer(sim, readStatus), ack(QZ, " 00850000")) << "no alarm action any more";
}

TEST_F(SimulatorTest, StandbyHoldsAnAlarmUntilThePvHasBeenClear) {
    const std::string readStatus = request(QZ, " ", "0085");
    sim.setValue(QZ, "0080", 150);
    sim.setValue(QZ, "000B", 10);
    sim.setValue(QZ, "0023", 7);  // deviation high with standby, already beyond at start
    // The PV is 50 above the SV of 100 from the start, so standby holds the bit off until a read
    // has seen the PV back within 10.
    EXPECT_EQ(answer(sim, readStatus), ack(QZ, " 00850000"));
    sim.setValue(QZ, "0080", 100);
    EXPECT_EQ(answer(sim, readStatus), ack(QZ, " 00850000"));
    sim.setValue(QZ, "0080", 150);
    EXPECT_EQ(answer(sim, readStatus), ack(QZ, " 00850004")) << "armed once the PV was clear";

    // A new type waits again; writing the same one does not.
    answer(sim, request(QZ, "P", "0023", "0007"));
    EXPECT_EQ(answer(sim, readStatus), ack(QZ, " 00850004"));
    // Type 9 waits again: at a PV of 150 its bit is off, and the read at 105 is where the PV is
    // seen clear before 50 sets the bit.
    answer(sim, request(QZ, "P", "0023", "0009"));
    EXPECT_EQ(answer(sim, readStatus), ack(QZ, " 00850000"));
    sim.setValue(QZ, "0080", 105);
    answer(sim, readStatus);
    sim.setValue(QZ, "0080", 50);
    EXPECT_EQ(answer(sim, readStatus), ack(QZ, " 00850004"));
}

TEST_F(SimulatorTest, DriftingPvTurnsAnAlarmOnAndOff) {
    sim.setValue(QZ, "000B", 50);
    sim.setValue(QZ, "0023", 5);
    sim.setDrift(true);
    // The bit changes within the step that carries the PV across 50 (a step moves it at most 6).
    auto stepUntil = [&](bool on) {
        // Steps at most 400 times until alarm bit 0x0004 matches, then returns the PV of that
        // step.
        for (int i = 0; i < 400 && ((status(QZ) & 0x0004) != 0) != on; ++i) sim.step();
        EXPECT_EQ((status(QZ) & 0x0004) != 0, on);
        return sim.value(QZ, "0080");
    };
    const int rising = stepUntil(true);
    EXPECT_GT(rising, 50);
    EXPECT_LE(rising, 56);
    // With the SV at 0 the drift carries the PV down, and the bit goes off at the step that takes
    // it to 50 or below.
    sim.setValue(QZ, "0001", 0);
    const int falling = stepUntil(false);
    EXPECT_LE(falling, 50);
    EXPECT_GE(falling, 44);
}

// An option is kind:addresses, then optionally item, param and count; "*" or an empty item means
// any item, an empty param is allowed, and count defaults to -1, no limit.
TEST(FaultOption, Parses) {
    using qzsim::parseFaultOption;
    struct Case {
        const char* text;
        std::vector<int> addresses;
        const char* item;
        Fault fault;
        int param, count;
    } cases[] = {
        {"silence:3", {3}, "", Fault::Silence, 0, -1},
        {"late:0-2:0080:150", {0, 1, 2}, "0080", Fault::Late, 150, -1},
        {"badcheck:1,4:*::2", {1, 4}, "", Fault::BadCheck, 0, 2},
        {"otheritem:5:0080:00A2", {5}, "0080", Fault::OtherItem, 0x00A2, -1},
        {"noise:94", {94}, "", Fault::Noise, 0, -1},
        {"partial:7:0001:5:3", {7}, "0001", Fault::Partial, 5, 3},
        {"refuse:2:0001:5", {2}, "0001", Fault::Refuse, '5', -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto f = parseFaultOption(c.text);
        EXPECT_EQ(f.addresses, c.addresses);
        EXPECT_EQ(f.item, c.item);
        EXPECT_EQ(f.fault, c.fault);
        EXPECT_EQ(f.param, c.param);
        EXPECT_EQ(f.count, c.count);
    }
    // Rejected: a missing address, an unknown kind, address 95, an item that is not four hex
    // digits, a non-numeric delay, a refusal code longer than one character, an echo item of two
    // digits, a count of 0 and a sixth field.
    for (const char* bad : {"", "silence", "loud:3", "late:95", "late:3:80", "late:3:0080:x", "refuse:3:*:55",
                            "otheritem:3:*:A2", "noise:3:*::0", "noise:3:*:0:1:9"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseFaultOption(bad), std::invalid_argument);
    }
    // Addresses are separated by commas, and a range includes both of its ends.
    EXPECT_EQ(qzsim::parseAddressList("1,3,5-7"), (std::vector<int>{1, 3, 5, 6, 7}));
}

// The form is addresses:item:value, with the value a plain decimal within the signed 16-bit range;
// -0 is taken as 0.
TEST(SetOption, Parses) {
    struct Case {
        const char* text;
        std::vector<int> addresses;
        const char* item;
        std::int16_t value;
    } cases[] = {
        {"3:000B:50", {3}, "000B", 50},
        {"0-2,5:0023:5", {0, 1, 2, 5}, "0023", 5},
        {"94:0080:-32768", {94}, "0080", -32768},
        {"1:0001:32767", {1}, "0001", 32767},
        {"1:0001:-0", {1}, "0001", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto s = qzsim::parseSetOption(c.text);
        EXPECT_EQ(s.addresses, c.addresses);
        EXPECT_EQ(s.item, c.item);
        EXPECT_EQ(s.value, c.value);
    }
    // Rejected: missing or extra fields, address 95, an item not exactly four upper-case hex
    // digits or given as "*", and a value that is empty, a lone sign, signed with "+", hex,
    // fractional or outside -32768..32767.
    for (const char* bad : {"", "3", "3:000B", "3:000B:1:2", "95:000B:1", ":000B:1", "3:000b:1", "3:0B:1", "3:*:1",
                            "3:000B:", "3:000B:-", "3:000B:x", "3:000B:1.5", "3:000B:0x10", "3:000B:+5",
                            "3:000B:32768", "3:000B:-32769", "3:000B:100000"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(qzsim::parseSetOption(bad), std::invalid_argument);
    }
}

TEST(ControllerList, Parses) {
    using List = std::vector<std::pair<int, Family>>;
    // Each comma-separated entry is an address or range followed by QZ or RMX, and a range expands
    // to one entry per address.
    EXPECT_EQ(qzsim::parseControllerList("0-2:QZ,94:RMX"),
              (List{{0, Family::QZ510}, {1, Family::QZ510}, {2, Family::QZ510}, {94, Family::RMX510}}));
    // Rejected: no family, an unknown family, a reversed range, address 95, a non-numeric or
    // negative address and a trailing comma.
    for (const char* bad : {"", "0-4", "0-4:XX", "5-3:QZ", "95:QZ", "a:QZ", "-1:QZ", "0-4:QZ,"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(qzsim::parseControllerList(bad), std::invalid_argument);
    }
}

}  // namespace
