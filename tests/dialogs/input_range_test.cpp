// The settable ranges of the entry dialogs: the input range tables, the alarm value ranges,
// every item row of the range set-up, the clamps and the three forms of the range text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "input_range.h"

namespace {

// Limits and flags of one channel, in the order the brace lists below fill them: type, RMX model,
// second table, the two info words, SV high and low, scaling high and low, and decimal point. {0}
// is type 0 with SV and scaling limits 1370 / -200.
struct Channel {
    int type = 0;
    bool rmx = false;
    bool secondTable = false;
    int info00A1 = 0;
    int info00A2 = 0;
    // These defaults equal the type 0 first-table row, so a case sets them only when it tests
    // them.
    int svHigh = 1370, svLow = -200;
    int scHigh = 1370, scLow = -200;
    int dp = 0;
};

// Builds the state for channel ch (7 unless given) with the item selected. It writes the channel
// into its data set at fixed indices: 51 type, 24/25 SV high/low, 28/29 scaling high/low and 30
// decimal point.
qz::ProgramState stateFor(const Channel& c, int item, int ch = 7) {
    qz::ProgramState s;
    s.SetChannel = static_cast<qz::Int16>(ch);
    s.SetItemNo = static_cast<qz::Int16>(item);
    auto& d = s.DataSet[ch];
    d[51] = static_cast<qz::Int16>(c.type);
    d[24] = static_cast<qz::Int16>(c.svHigh);
    d[25] = static_cast<qz::Int16>(c.svLow);
    d[28] = static_cast<qz::Int16>(c.scHigh);
    d[29] = static_cast<qz::Int16>(c.scLow);
    d[30] = static_cast<qz::Int16>(c.dp);
    // Both flags are stored as -1 for true and 0 for false.
    s.ModelFlag[ch] = c.rmx ? -1 : 0;
    s.RangeTableSel[ch] = c.secondTable ? -1 : 0;
    s.Info00A1[ch] = static_cast<qz::Int16>(c.info00A1);
    s.Info00A2[ch] = static_cast<qz::Int16>(c.info00A2);
    qz::markAllKnown(s);  // the values as read from the controller
    return s;
}

// Items 24 and 25 are the SV limits, 28 and 29 the scaling limits. Sensor types take their range
// from the selected table. DC types 30 to 35 and a type with no row take the scaling limits for
// items 24/25, and 9999 / -1999 for items 28/29. On an RMX with the second table and Info00A1 bit
// 0x100, every item takes the scaling limits.
TEST(InputRange, TablesAndScalingLimits) {
    struct Case {
        const char* name;
        Channel c;
        int item;
        int high, low;
    } cases[] = {
        {"K, first table", {0}, 24, 1370, -200},
        {"K, second table", {0, false, true}, 24, 1370, 0},
        {"K tenths, first", {1}, 24, 4000, -1999},
        {"K tenths, second", {1, false, true}, 24, 4000, 0},
        {"T tenths keeps its low on the second", {7, false, true}, 24, 4000, -1999},
        {"R has no low", {3}, 24, 1760, 0},
        {"PL-2 deg F", {24}, 24, 2500, 0},
        {"Pt100 tenths deg F", {26}, 24, 9999, -1999},
        {"JPt100 deg F, first", {29}, 24, 900, -300},
        {"JPt100 deg F, second", {29, false, true}, 24, 900, -300},
        {"K deg F, second", {15, false, true}, 24, 2500, 0},
        {"DC, first table: scaling", {30, false, false, 0, 0, 0, 0, 5000, -100}, 24, 5000, -100},
        {"DC, second table: scaling", {31, false, true, 0, 0, 0, 0, 5000, -100}, 25, 5000, -100},
        {"DC scaling limit edited", {30, false, false, 0, 0, 0, 0, 5000, -100}, 28, 9999, -1999},
        {"DC scaling low edited, second", {35, false, true, 0, 0, 0, 0, 5000, -100}, 29, 9999, -1999},
        {"type out of every row", {40, false, false, 0, 0, 0, 0, 300, 10}, 24, 300, 10},
        {"negative type", {-1, false, false, 0, 0, 0, 0, 300, 10}, 28, 9999, -1999},
        {"DC voltage only: scaling for any item", {0, true, true, 0x100, 0, 0, 0, 1000, 0}, 24, 1000, 0},
        {"DC voltage only: even item 28", {1, true, true, 0x100, 0, 0, 0, 1000, 0}, 28, 1000, 0},
        {"bit 0x100 on the first table counts not", {0, false, false, 0x100, 0, 0, 0, 1000, 0}, 24, 1370, -200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = stateFor(c.c, c.item);
        // Values that match no expected pair, so a pass shows that both ends were written.
        s.RangeHigh = 1234;
        s.RangeLow = 567;
        qz::SetInputRange(s);
        EXPECT_EQ(s.RangeHigh, c.high);
        EXPECT_EQ(s.RangeLow, c.low);
    }
}

// Every sensor row of both tables, whatever limit is edited: the scaling limits play no part.
TEST(InputRange, EveryRowOfBothTables) {
    struct Row {
        int type, firstHigh, firstLow, secondHigh, secondLow;
    } rows[] = {
        {0, 1370, -200, 1370, 0}, {1, 4000, -1999, 4000, 0}, {2, 1000, -200, 1000, 0},
        {3, 1760, 0, 1760, 0}, {4, 1760, 0, 1760, 0}, {5, 1820, 0, 1820, 0},
        {6, 800, -200, 800, 0}, {7, 4000, -1999, 4000, -1999}, {8, 1300, -200, 1300, 0},
        {9, 1390, 0, 1390, 0}, {10, 2315, 0, 2315, 0}, {11, 8500, -1999, 8500, -1999},
        {12, 5000, -1999, 5000, -1999}, {13, 850, -200, 850, -200}, {14, 500, -200, 500, -200},
        {15, 2500, -320, 2500, 0}, {16, 7500, -1999, 7500, 0}, {17, 1800, -320, 1800, 0},
        {18, 3200, 0, 3200, 0}, {19, 3200, 0, 3200, 0}, {20, 3300, 0, 3300, 0},
        {21, 1500, -320, 1500, 0}, {22, 7500, -1999, 7500, -1999}, {23, 2300, -320, 2300, 0},
        {24, 2500, 0, 2500, 0}, {25, 4200, 0, 4200, 0}, {26, 9999, -1999, 9999, -1999},
        {27, 9000, -1999, 9000, -1999}, {28, 1500, -300, 1500, -300}, {29, 900, -300, 900, -300},
    };
    // Each row is checked on both tables, with an SV item (24) and a scaling item (29).
    for (const Row& r : rows) {
        for (bool second : {false, true}) {
            for (int item : {24, 29}) {
                SCOPED_TRACE(testing::Message() << "type " << r.type << (second ? ", second" : ", first") << ", item " << item);
                // The scaling limits 111 / 11 appear in no row, so any leak of them into a sensor
                // range fails.
                auto s = stateFor({r.type, false, second, 0, 0, 0, 0, 111, 11}, item);
                s.RangeHigh = 1234;
                s.RangeLow = 567;
                qz::SetInputRange(s);
                EXPECT_EQ(s.RangeHigh, second ? r.secondHigh : r.firstHigh);
                EXPECT_EQ(s.RangeLow, second ? r.secondLow : r.firstLow);
            }
        }
    }
}

// The range of each alarm type code, and of codes no type has, for both alarm values.
TEST(InputRange, EveryAlarmType) {
    // SV limits 1370 / -200: span 1570.
    struct Case {
        // Types 1, 2, 7 and 8 give plus and minus the span, and 3, 4 and 9 give the span down to
        // 0. The rest, negative codes included, give the SV limits themselves.
        int type, high, low;
    } cases[] = {
        {0, 1370, -200},  {1, 1570, -1570}, {2, 1570, -1570}, {3, 1570, 0},     {4, 1570, 0},
        {5, 1370, -200},  {6, 1370, -200},  {7, 1570, -1570}, {8, 1570, -1570}, {9, 1570, 0},
        {10, 1370, -200}, {-1, 1370, -200},
    };
    for (const auto& c : cases) {
        // Item 18 is alarm 1, with its type at index 39. Item 19 is alarm 2, with its type at
        // index 40.
        for (int item : {18, 19}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << ", item " << item);
            auto s = stateFor({0}, item);
            s.DataSet[7][item == 18 ? 39 : 40] = static_cast<qz::Int16>(c.type);
            // The other alarm's type, one whose range differs, is not read.
            s.DataSet[7][item == 18 ? 40 : 39] = c.low == -c.high ? 3 : 1;
            qz::RangeLookup(s);
            EXPECT_EQ(s.RangeHigh, c.high);
            EXPECT_EQ(s.RangeLow, c.low);
        }
    }
}

// The span is SV high minus SV low, or scaling high minus scaling low on an RMX. Then the high end
// is clamped to 9999 and the low end to -1999. Example: RMX scaling 500 / 100 gives span 400, so a
// deviation type gets 400 / -400.
TEST(InputRange, AlarmValueRanges) {
    struct Case {
        const char* name;
        Channel c;
        int item, alarmType;
        // With 32767 / -32768 the span is 65535, which is clamped to 9999 / -1999. Reversed,
        // -65535 stays below 9999 on the high side and ends at the 16-bit extremes -32768 / 32767.
        int high, low;
    } cases[] = {
        {"deviation high", {0}, 18, 1, 1570, -1570},
        {"deviation low with standby", {0}, 18, 8, 1570, -1570},
        {"high/low limits", {0}, 18, 3, 1570, 0},
        {"range with standby", {0}, 18, 9, 1570, 0},
        {"process high: SV limits", {0}, 18, 5, 1370, -200},
        {"no alarm: SV limits", {0}, 18, 0, 1370, -200},
        {"unknown type: SV limits", {0}, 18, 12, 1370, -200},
        {"alarm 2 reads its own type", {0}, 19, 3, 1570, 0},
        {"span clamped", {0, false, false, 0, 0, 9999, -1999}, 18, 1, 9999, -1999},
        {"process high clamped", {0, false, false, 0, 0, 12000, -3000}, 18, 5, 9999, -1999},
        {"RMX takes the scaling limits", {0, true, false, 0, 0, 1370, -200, 500, 100}, 18, 1, 400, -400},
        // Limits no controller sends: the span does not wrap around in 16 bits.
        {"extreme limits", {0, false, false, 0, 0, 32767, -32768}, 18, 1, 9999, -1999},
        {"reversed extreme limits", {0, false, false, 0, 0, -32768, 32767}, 18, 1, -32768, 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = stateFor(c.c, c.item);
        s.DataSet[7][c.item == 18 ? 39 : 40] = static_cast<qz::Int16>(c.alarmType);
        // Type 5 gives the SV limits, unlike every deviation or limit case, so reading the wrong
        // alarm's type shows.
        s.DataSet[7][c.item == 18 ? 40 : 39] = 5;  // the other alarm's type is not read
        qz::RangeLookup(s);
        EXPECT_EQ(s.RangeHigh, c.high);
        EXPECT_EQ(s.RangeLow, c.low);
    }
}

// Each item number maps to its own range, edit mode and limit text. The text puts the low end
// first. Whole numbers get a leading space when not negative, as in " 0 to  1000". Tenths and DC
// values print with a point, for example 5000 at dp 2 becomes 50.00. A DC decimal point of 5 gives
// no text.
TEST(RangeSetUp, EveryItemRowAndItsText) {
    const Channel plain{0};
    const Channel kTenths{1, false, false, 0, 0, 4000, -1999};
    // Type 31 with SV limits 5000 / 0, scaling limits 5000 / -1000 and two decimal places.
    const Channel dc2{31, false, false, 0, 0, 5000, 0, 5000, -1000, 2};
    const Channel dcBadDp{31, false, false, 0, 0, 5000, 0, 5000, -1000, 5};
    // An RMX whose scaling limits 800 / -100 replace the SV limits for the SV item.
    const Channel rmx{0, true, false, 0, 0, 1370, -200, 800, -100};
    // In the cases, Info00A1 bits 0x600 and 0x200 pick heater burnout ranges 500 and 100, and
    // neither bit gives 50, all in tenths. Info00A2 bit 0x10 widens OUT1 to 105 / -5.
    struct Case {
        const char* name;
        Channel c;
        int item;
        int high, low;
        bool tenths;
        std::optional<std::string> text;
    } cases[] = {
        {"SV, QZ", plain, 10, 1370, -200, false, "-200 to  1370"},
        {"SV, RMX: scaling", rmx, 10, 800, -100, false, "-100 to  800"},
        {"SV, tenths type", kTenths, 10, 4000, -1999, true, "-199.9 to 400.0"},
        {"SV, DC dp 2", dc2, 10, 5000, 0, true, "0.00 to 50.00"},
        {"SV, DC dp 5: no text", dcBadDp, 10, 5000, 0, true, std::nullopt},
        {"P band, RMX", rmx, 12, 1100, 0, true, "0.0 to 110.0"},
        {"P band, deg F", {15}, 12, 2000, 0, false, " 0 to  2000"},
        {"P band, deg C", plain, 12, 1000, 0, false, " 0 to  1000"},
        {"P band, tenths", kTenths, 12, 9999, 0, true, "0.0 to 999.9"},
        {"P band, DC", dc2, 12, 1000, 0, true, "0.0 to 100.0"},
        {"OUT2 P band", plain, 13, 100, 0, true, "0.0 to 10.0"},
        {"integral", plain, 14, 1000, 0, false, " 0 to  1000"},
        {"derivative", plain, 15, 300, 0, false, " 0 to  300"},
        {"cycle", plain, 16, 120, 1, false, " 1 to  120"},
        {"cycle 2", plain, 17, 120, 1, false, " 1 to  120"},
        {"alarm 1, deviation", plain, 18, 1570, -1570, false, "-1570 to  1570"},
        {"heater burnout, 50 A", {0, false, false, 0x600}, 20, 500, 0, true, "0.0 to 50.0"},
        {"heater burnout, 10 A", {0, false, false, 0x200}, 20, 100, 0, true, "0.0 to 10.0"},
        {"heater burnout, 5 A", plain, 20, 50, 0, true, "0.0 to 5.0"},
        {"loop break time", plain, 21, 200, 0, false, " 0 to  200"},
        {"loop break span", plain, 22, 150, 0, false, " 0 to  150"},
        {"loop break span, tenths", kTenths, 22, 1500, 0, true, "0.0 to 150.0"},
        {"SV high limit", plain, 24, 1370, -200, false, "-200 to  1370"},
        {"SV low limit", plain, 25, 1370, -200, false, "-200 to  1370"},
        {"SV high limit, DC", dc2, 24, 5000, 0, true, "0.00 to 50.00"},
        {"sensor correction", plain, 26, 1000, -1000, true, "-100.0 to 100.0"},
        {"sensor correction, DC: decimal point", dc2, 26, 1000, -1000, true, "-10.00 to 10.00"},
        {"scaling high, DC", dc2, 28, 9999, -1000, true, "-10.00 to 99.99"},
        {"scaling low, DC", dc2, 29, 5000, -1999, true, "-19.99 to 50.00"},
        {"PV filter", plain, 31, 100, 0, true, "0.0 to 10.0"},
        {"OUT1 high", plain, 32, 100, 0, false, " 0 to  100"},
        {"OUT1 high, widened", {0, false, false, 0, 0x10}, 32, 105, 0, false, " 0 to  105"},
        {"OUT1 low, widened", {0, false, false, 0, 0x10}, 33, 100, -5, false, "-5 to  100"},
        {"hysteresis", plain, 34, 1000, 1, true, "0.1 to 100.0"},
        {"hysteresis, DC", dc2, 41, 1000, 1, true, "0.01 to 10.00"},
        {"OUT2 high", plain, 36, 100, 0, false, " 0 to  100"},
        {"OUT2 low", plain, 37, 100, 0, false, " 0 to  100"},
        {"alarm delay", plain, 43, 9999, 0, false, " 0 to  9999"},
        {"AT bias, deg C", plain, 53, 50, 0, false, " 0 to  50"},
        {"AT bias, tenths deg F", {16}, 53, 1000, 0, true, "0.0 to 100.0"},
        {"AT bias, DC", dc2, 53, 0, 0, false, " 0 to  0"},
        {"ARW", plain, 54, 100, 0, false, " 0 to  100"},
    };
    for (const auto& c : cases) {
        // A DC row holds for every DC type, the first and the last included.
        const std::vector<int> types = c.c.type >= 30 ? std::vector<int>{30, 31, 32, 33, 34, 35} : std::vector<int>{c.c.type};
        for (int type : types) {
            SCOPED_TRACE(testing::Message() << c.name << ", type " << type);
            Channel channel = c.c;
            channel.type = type;
            auto s = stateFor(channel, c.item);
            // Alarm 1 type 1 (deviation) gives the plus and minus 1570 row for item 18. The
            // outputs at 32/33 and 36/37 are fixed at 100 and 0 so those rows see known data.
            s.DataSet[7][39] = 1;
            s.DataSet[7][32] = 100;
            s.DataSet[7][33] = 0;
            s.DataSet[7][36] = 100;
            s.DataSet[7][37] = 0;
            // Starting from the opposite edit mode proves SetRangeText sets the mode itself.
            s.EditInTenths = !c.tenths;
            // "now" must come back unchanged as nowText, with the item and channel copied from the
            // state.
            const qz::EntryTarget t = qz::SetRangeText(s, "now");
            EXPECT_EQ(s.RangeHigh, c.high);
            EXPECT_EQ(s.RangeLow, c.low);
            EXPECT_EQ(s.EditInTenths, c.tenths);
            EXPECT_EQ(t.high, c.high);
            EXPECT_EQ(t.low, c.low);
            EXPECT_EQ(t.inTenths, c.tenths);
            EXPECT_EQ(t.item, c.item);
            EXPECT_EQ(t.channel, 7);
            EXPECT_EQ(t.nowText, "now");
            EXPECT_EQ(t.limitText, c.text);
        }
    }
}

// Selection items have no numeric range. They keep the range left by the last numeric item, turn
// tenths editing off and repeat that range's text.
TEST(RangeSetUp, SelectionItemsKeepThePreviousRange) {
    auto s = stateFor({0}, 14);
    // Item 14 (integral) first sets 1000 / 0, the range each selection item must then keep.
    qz::SetRangeText(s, "");
    for (int item : {11, 23, 30, 35, 39, 40, 45, 46, 47, 48, 49, 50, 51, 52, 55}) {
        SCOPED_TRACE(item);
        s.SetItemNo = static_cast<qz::Int16>(item);
        // Set again on every pass, so the clearing is proved item by item.
        s.EditInTenths = true;
        const qz::EntryTarget t = qz::SetRangeText(s, "");
        EXPECT_EQ(s.RangeHigh, 1000);
        EXPECT_EQ(s.RangeLow, 0);
        EXPECT_FALSE(s.EditInTenths);
        EXPECT_EQ(t.limitText, std::optional<std::string>(" 0 to  1000"));
    }
}

TEST(RangeSetUp, ManualReset) {
    struct Case {
        const char* name;
        int type, scHigh, scLow, pBand;
        int high, low;
        std::string text;
    } cases[] = {
        {"whole numbers", 0, 1000, 0, 50, 500, -500, "-50.0 to 50.0"},
        {"tenths type", 1, 4000, -1999, 30, 180, -180, "-18.0 to 18.0"},
        {"halves to even", 0, 5, 0, 50, 2, -2, "-0.2 to 0.2"},
        {"halves to even, odd", 0, 15, 0, 10, 2, -2, "-0.2 to 0.2"},
        {"clamped", 0, 9999, -1999, 1000, 9999, -1999, "-199.9 to 999.9"},
        // A scaling high below its low: each end is clamped on its own side only.
        {"reversed scaling", 0, 0, 3000, 100, -3000, 3000, "300.0 to -300.0"},
        {"reversed scaling beyond 16 bits: no wrap", 0, -30000, 30000, 2000, -32768, 32767, "3276.7 to -3276.8"},
    };
    // A clamped case: 11998 × 1000 / 100 ends at 9999 / -1999. A reversed case: span -3000 gives
    // high -3000 and low 3000. Both stay because the high end is clamped only above 9999 and the
    // low end only below -1999.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = stateFor({c.type, false, false, 0, 0, 0, 0, c.scHigh, c.scLow}, 56);
        s.DataSet[7][12] = static_cast<qz::Int16>(c.pBand);
        const qz::EntryTarget t = qz::SetRangeText(s, "");
        EXPECT_EQ(s.RangeHigh, c.high);
        EXPECT_EQ(s.RangeLow, c.low);
        // Manual reset is edited in tenths whatever the type.
        EXPECT_TRUE(s.EditInTenths);
        EXPECT_EQ(t.limitText, std::optional<std::string>(c.text));
    }
}

}  // namespace
