// Data words taken out of replies of each protocol.

#include <gtest/gtest.h>

#include "stdcomm.h"

namespace {

// One reply and what the component should give back for it: the whole data part, the first and
// second data words, and the word count. An empty string marks a word that is not there.
struct DataCase {
    const char* name;
    std::string reply;
    std::string all;    // GetNData n = 0
    std::string word1;  // n = 1
    std::string word2;  // n = 2
    int count;          // isDataNum
};

// Wraps head and data as an own-protocol reply: ACK in front, two placeholder characters where the
// check field sits, then ETX. The cases still expect their data back, so extraction does not
// reject the placeholder check.
std::string own(const std::string& head, const std::string& data) {
    return "\x06" + head + data + "XX\x03";
}

// Word width follows the command type in the head: eight characters for '!' and '#', four
// otherwise. An unknown type gives the data part but no words and a count of 0. A data part that
// does not split into whole words still yields its first word but counts 0. MEWTOCOL-COM words
// swap their character pairs, so 3412 reads 1234. In Modbus, a byte count of 02 with only two
// characters after it gives nothing.
TEST(ReplyData, WordsAndCounts) {
    const DataCase cases[] = {
        {"own read", own("   0080", "01F4"), "01F4", "01F4", "", 1},
        {"own read, two words", own("   0080", "01F40002"), "01F40002", "01F4", "0002", 2},
        {"own double quote", own("  \"0080", "0001"), "0001", "0001", "", 1},
        {"own grave accent", own("  `0080", "0001"), "0001", "0001", "", 1},
        {"own a", own("  a0080", "0001"), "0001", "0001", "", 1},
        {"own b", own("  b0080", "0001"), "0001", "0001", "", 1},
        {"own eight-character word", own("  !0080", "12345678"), "12345678", "12345678", "", 1},
        {"own hash", own("  #0080", "1234567887654321"), "1234567887654321", "12345678", "87654321", 2},
        {"own unknown command type", own("  P0080", "0001"), "0001", "", "", 0},
        {"own 14 characters", own("   0080", "01F").substr(0, 14), "", "", "", 0},
        {"own 6 data characters", own("   0080", "01F4AB"), "01F4AB", "01F4", "", 0},
        {"own no data", own("   0080", ""), "", "", "", 0},
        {"MEWTOCOL-COM", "%01$RD34127856XX\r", "12345678", "1234", "5678", 2},
        {"MEWTOCOL-COM odd group", "%01$RD3412785XX\r", "1234578", "1234", "", 0},
        {"MEWTOCOL-COM too short", "%01$RD34XX\r", "", "", "", 0},
        {"Modbus ASCII", ":01030201F4XX\r\n", "01F4", "01F4", "", 1},
        {"Modbus RTU text form", ":01030201F4\xFF\xFF\r\n", "01F4", "01F4", "", 1},
        {"Modbus too short", ":010302F4XX\r\n", "", "", "", 0},
        {"empty", "", "", "", "", 0},
    };
    // Index 0 returns the whole data part; 1 and 2 return words counted from the front.
    valmor::STDComm comm;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(comm.GetNData(c.reply, 0), c.all);
        EXPECT_EQ(comm.GetNData(c.reply, 1), c.word1);
        EXPECT_EQ(comm.GetNData(c.reply, 2), c.word2);
        EXPECT_EQ(comm.isDataNum(c.reply), c.count);
    }
}

// A negative index is refused with error number 5 instead of giving an empty string.
TEST(ReplyData, NegativeIndexIsAnInvalidCall) {
    valmor::STDComm comm;
    try {
        comm.GetNData(own("   0080", "01F4"), -1);
        FAIL() << "no error";
    } catch (const valmor::CommError& e) {
        EXPECT_EQ(e.number(), 5);
    }
}

}  // namespace
