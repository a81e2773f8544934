// Request frames and check fields of the four protocols, seen where they leave the
// component: what it hands to the serial control and the protocol flags it sets.

#include <gtest/gtest.h>

#include "fake_serial.h"
#include "frames.h"
#include "stdcomm.h"

using valmor::STDComm;
using testsupport::FakeSerialControl;

namespace {

// Lets frames holding control bytes or a binary CRC be written as lists of values; each value is
// narrowed to a char.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// One request: the protocol selected, the fields passed to RWcomm, the exact frame the serial
// control must receive, and which protocol flag should be set.
struct FrameCase {
    const char* name;
    int protocol;
    const char* addr;
    const char* sub;
    const char* cmd;
    const char* item;
    const char* data;
    std::string frame;
    int flags;  // 0 own, 1 MEWTOCOL-COM, 2 Modbus ASCII, 3 Modbus RTU
};

// Makes gtest show a failing parameter by its case name instead of dumping its bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameTable : public ::testing::TestWithParam<FrameCase> {};

// The fake control never answers, so with one try and a 1 ms time-out RWcomm returns an empty
// string, and exactly one output is recorded. That output is the built frame, also kept as
// OutputBuffer.
TEST_P(FrameTable, SentFrameAndFlags) {
    const FrameCase& c = GetParam();
    auto control = std::make_unique<FakeSerialControl>();
    FakeSerialControl* fake = control.get();
    STDComm comm(std::move(control));
    ASSERT_TRUE(comm.PortOpen());
    comm.setSelectProtocol(static_cast<std::int16_t>(c.protocol));
    comm.setTimeOut(1);
    EXPECT_EQ(comm.RWcomm(c.addr, c.sub, c.cmd, c.item, c.data, 1), "");
    ASSERT_EQ(fake->outputs.size(), 1u);
    EXPECT_EQ(fake->outputs[0], c.frame);
    EXPECT_EQ(comm.OutputBuffer(), c.frame);
    // A set flag reads -1 and a clear one 0. The fallback cases expect all three at 0 even with
    // protocol 1 to 3 selected, because their frame went out in the own protocol.
    EXPECT_EQ(comm.Mewtcolflg(), c.flags == 1 ? -1 : 0);
    EXPECT_EQ(comm.ModASCflg(), c.flags == 2 ? -1 : 0);
    EXPECT_EQ(comm.ModRTUflg(), c.flags == 3 ? -1 : 0);
}

// The own-protocol read of item 0080, expected both for protocol 0 and for the MEWTOCOL-COM
// fallback.
const std::string kOwnRead0080 = bytes({0x02, 0x20, 0x20, 0x20, 0x30, 0x30, 0x38, 0x30, 0x44, 0x38, 0x03});

// OwnSumMultipleOf256 sends eight blanks, 8 × 0x20 = 256, so the sum check comes out as 00 and
// still takes two digits. For function 06 only the first four characters of the item go out; the
// rest is dropped and the data follows. Write-several inserts a byte count before the data. RTU
// with function 10 goes out as an own-protocol frame. ModbusRtuNonHexCountsZero expects exactly
// the bytes of ModbusRtuRead.
INSTANTIATE_TEST_SUITE_P(
    AllProtocols, FrameTable,
    ::testing::Values(
        FrameCase{"OwnRead", 0, " ", " ", " ", "0080", "", kOwnRead0080, 0},
        FrameCase{"OwnWrite", 0, "'", " ", "P", "0001", "FFFF",
                  "\x02' P0001FFFF" + valmor::SumCheckCode("' P0001FFFF") + "\x03", 0},
        FrameCase{"OwnSumMultipleOf256", 0, "    ", "    ", "", "", "", "\x02        00\x03", 0},
        FrameCase{"MewtocolRead", 1, "01", "", "RD", "0010000100", "", "%01#RDD001000010055\r", 1},
        FrameCase{"ModbusAsciiRead", 2, "01", "", "03", "00000001", "", ":010300000001FB\r\n", 2},
        FrameCase{"ModbusAsciiWriteOne", 2, "01", "", "06", "00019999", "0003", ":010600010003F5\r\n", 2},
        FrameCase{"ModbusAsciiWriteSeveral", 2, "01", "", "10", "00010002", "000A0102",
                  ":01100001000204000A0102DB\r\n", 2},
        FrameCase{"ModbusAsciiTwoCharacterBodyHasNoCheck", 2, "", "", "03", "", "", ":03\r\n", 2},
        FrameCase{"ModbusRtuRead", 3, "01", "", "03", "00000001", "",
                  bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}), 3},
        FrameCase{"ModbusRtuWriteOne", 3, "11", "", "06", "0001", "0003",
                  bytes({0x11, 0x06, 0x00, 0x01, 0x00, 0x03, 0x9A, 0x9B}), 3},
        FrameCase{"ModbusRtuNonHexCountsZero", 3, "1G", "", "03", "zz000001", "",
                  bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}), 3},
        // A command type the protocol does not know falls back to the own protocol.
        FrameCase{"FallbackCommandPWithMewtocol", 1, " ", " ", " ", "0080", "", kOwnRead0080, 0},
        FrameCase{"FallbackPWithModbusAscii", 2, "!", " ", "P", "0001", "0001",
                  "\x02! P00010001" + valmor::SumCheckCode("! P00010001") + "\x03", 0},
        FrameCase{"FallbackWriteSeveralWithRtu", 3, "01", "", "10", "0001", "00", "\x02" "01100001" "00" +
                  valmor::SumCheckCode("01100001" "00") + "\x03", 0},
        FrameCase{"FallbackReadWithOwnProtocolSetting", 0, "01", "", "RD", "0010000100", "",
                  "\x02" "01RD0010000100" + valmor::SumCheckCode("01RD0010000100") + "\x03", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// 0x4B37 is the published CRC-16/MODBUS check value for the ASCII digits 1 to 9. The BCC vector is
// the check field of the MewtocolRead frame, and the LRC vector is that of ModbusAsciiRead.
TEST(CheckFields, KnownVectors) {
    const std::string digits = "123456789";
    EXPECT_EQ(valmor::crc16Modbus(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0x4B37);
    EXPECT_EQ(valmor::SumCheckCode(std::string("   0080")), "D8");
    EXPECT_EQ(valmor::SumCheckCode(""), "00");
    EXPECT_EQ(valmor::BccCode("%01#RDD0010000100"), "55");
    EXPECT_EQ(valmor::LrcCode("010300000001"), "FB");
    // A two-character body gets no LRC, matching the Modbus ASCII frame case that carries none.
    EXPECT_EQ(valmor::LrcCode("01"), "");
    // Non-hex characters and a missing last digit count 0.
    EXPECT_EQ(valmor::LrcCode("01G"), "FF");
}

// The byte count sits at offset 13, after ':', address, function, start and quantity (1 + 2 + 2 +
// 4 + 4). It is half the data characters, rounded half to even: 1 gives 0, 3 gives 2, 5 gives 2, 7
// gives 4.
TEST(ModbusAsciiByteCount, HalfTheDataCharactersRoundedToEven) {
    struct { std::size_t chars; const char* count; } cases[] = {
        {8, "04"}, {1, "00"}, {3, "02"}, {5, "02"}, {7, "04"}, {0, "00"}};
    for (const auto& c : cases) {
        std::string data(c.chars, '0');
        auto f = valmor::buildFrame(2, "01", "", "10", "00010002", data);
        EXPECT_EQ(f.text.substr(13, 2), c.count) << c.chars << " data characters";
    }
}

// The RTU address is read as hex, so 100 is 256 and does not fit a byte. RWcomm throws error
// number 6 before anything reaches the control.
TEST(ModbusRtuFrame, AddressOutOfByteRangeRaisesOverflow) {
    auto control = std::make_unique<FakeSerialControl>();
    FakeSerialControl* fake = control.get();
    STDComm comm(std::move(control));
    ASSERT_TRUE(comm.PortOpen());
    comm.setSelectProtocol(3);
    try {
        comm.RWcomm("100", "", "03", "00000001", "", 3);
        FAIL() << "no error";
    } catch (const valmor::CommError& e) {
        EXPECT_EQ(e.number(), 6);
    }
    EXPECT_TRUE(fake->outputs.empty());
}

}  // namespace
