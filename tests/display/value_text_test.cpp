// Value texts of the monitor display, checked against tables of cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <locale>
#include <string>
#include <vector>

#include "value_text.h"

namespace {

using qz::Int16;
using qz::ProgramState;

// The expected texts are the English ones; set before the string table is first read.
[[maybe_unused]] const bool englishTexts = [] { return setenv("LC_ALL", "C", 1) == 0; }();

// How the channel under test is set up.
struct Input {
    // Checks the texts that qz::FormatValue, BatchValueText, AlarmTypeText and MakeRange build
    // from a ProgramState, against tables of cases. stateWith sets up one channel from an Input
    // and fills every other channel and table with 3, 3333, -1 and "decoy", so a read from the
    // wrong place changes the text. setRaw then puts the value under test where its item lives.
    // expectTexts runs each case on channels 0, 57 and 94 and prints the inputs on a mismatch.
    int t = 0;             // DataSet item 51
    int dp = 0;            // DataSet item 30
    // Written as ModelFlag -1 when true and 0 when false.
    bool rmx = false;      // ModelFlag
    // Written as RangeTableSel -1 when true; it picks the second range table in MakeRange.
    bool second = false;   // RangeTableSel
    // With second set, 0x100 here marks a DC-voltage-only channel in the cases below; on the first
    // table it changes nothing.
    Int16 info00A1 = 0;
};

// Designated initializers; every field not named keeps its default above.
Input sensor(int t) { return {.t = t}; }
Input dc(int t, int dp) { return {.t = t, .dp = dp}; }
Input rmx(int t, int dp = 0) { return {.t = t, .dp = dp, .rmx = true}; }

// Every other channel, and every table the case does not name, holds a decoy, so that a read
// of the wrong channel, table or item shows in the text.
ProgramState stateWith(const Input& in, int ch) {
    ProgramState s;
    for (int c = 0; c < qz::kChannels; ++c) {
        // Every DataSet item of every channel starts at 3, so an item the case did not set still
        // gives a visible number.
        s.DataSet[c].fill(3);
        s.PvData[c] = s.MvData[c] = s.Mv2Data[c] = s.Info0083[c] = s.StatusWord[c] = 3333;
        s.Info00A1[c] = s.Info00A2[c] = s.Info00A3[c] = 3333;
        // The channel under test is set from the Input below; the others keep -1.
        s.ModelFlag[c] = s.RangeTableSel[c] = -1;
        s.UnitText[c] = "decoy";
    }
    s.DataSet[ch][51] = static_cast<Int16>(in.t);
    s.DataSet[ch][30] = static_cast<Int16>(in.dp);
    s.ModelFlag[ch] = in.rmx ? -1 : 0;
    s.RangeTableSel[ch] = in.second ? -1 : 0;
    s.Info00A1[ch] = in.info00A1;
    // Item 55 shows this unit text whatever its raw value, as the selection cases check.
    s.UnitText[ch] = "kPa";
    // Marks everything read only after all values are written; ValuesNotKnown then clears single
    // items.
    qz::markAllKnown(s);
    return s;
}

// Where each item's value lives.
void setRaw(ProgramState& s, int item, int ch, Int16 v) {
    // Items 0 to 4 and 7 to 9 have arrays of their own; 5, 6 and every item from 10 up are DataSet
    // entries.
    switch (item) {
    case 0: s.PvData[ch] = v; break;
    case 1: s.MvData[ch] = v; break;
    case 2: s.Mv2Data[ch] = v; break;
    case 3: s.Info0083[ch] = v; break;
    case 4: s.StatusWord[ch] = v; break;
    case 7: s.Info00A1[ch] = v; break;
    case 8: s.Info00A2[ch] = v; break;
    case 9: s.Info00A3[ch] = v; break;
    default: s.DataSet[ch][item] = v; break;
    }
}

struct ValueCase {
    int item;
    Int16 v;
    Input in;
    std::string want;
};

// Each case on the first, a middle and the last channel.
void expectTexts(const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) {
        for (int ch : {0, 57, 94}) {
            ProgramState s = stateWith(c.in, ch);
            setRaw(s, c.item, ch, c.v);
            EXPECT_EQ(qz::FormatValue(s, c.item, ch), c.want)
                << "item " << c.item << " v " << c.v << " type " << c.in.t << " dp " << c.in.dp
                << (c.in.rmx ? " RMX" : " QZ") << " ch " << ch;
        }
    }
}

// On type 0, items 1 and 2 show tenths (1000 as "100.0"); the others show the raw whole number.
TEST(FormatValue, MonitorItemsComeFromTheirOwnTables) {
    expectTexts({
        {0, 1234, sensor(0), "1234"},
        {1, 1000, sensor(0), "100.0"},
        {2, 455, sensor(0), "45.5"},
        {3, 1234, sensor(0), "1234"},
        {4, 1234, sensor(0), "1234"},
        {5, 1234, sensor(0), "1234"},
        {6, 1234, sensor(0), "1234"},
        {7, 1234, sensor(0), "1234"},
        {8, 1234, sensor(0), "1234"},
        {9, 1234, sensor(0), "1234"},
    });
}

// The decimal point moves the raw value: 1234 at decimal point 2 is "12.34", and -5 is "-0.05"
// with its leading zero. A decimal point outside 0 to 3 gives empty text. The extremes 32767 and
// -32768 still format.
TEST(FormatValue, DcInputsFollowTheDecimalPoint) {
    expectTexts({
        {0, 1234, dc(30, 0), "1234"},
        {0, 1234, dc(31, 1), "123.4"},
        {0, 1234, dc(32, 2), "12.34"},
        {0, 1234, dc(35, 3), "1.234"},
        {0, 100, dc(30, 2), "1.00"},
        {0, 0, dc(30, 3), "0.000"},
        {0, -5, dc(33, 2), "-0.05"},
        {0, -1999, dc(34, 3), "-1.999"},
        {0, -1000, dc(30, 3), "-1.000"},
        {0, 32767, dc(30, 3), "32.767"},
        {0, -32768, dc(30, 1), "-3276.8"},
        {0, -32768, dc(30, 0), "-32768"},
        {0, 1234, dc(30, 4), ""},
        {0, 1234, dc(30, 5), ""},
        {0, 1234, dc(30, -1), ""},
        {10, 5000, dc(30, 2), "50.00"},
        {28, 9999, dc(31, 1), "999.9"},
        {56, -1, dc(32, 3), "-0.001"},
        // The model family plays no part here.
        {0, 1234, rmx(30, 2), "12.34"},
    });
}

TEST(FormatValue, TheInputTypeDecidesTheDecimalsOfThePv) {
    const std::vector<int> tenthsTypes = {1, 7, 11, 12, 16, 22, 26, 27};
    // Runs through types -2 to 37 with decimal point 2. The eight tenths types give "123.4", types
    // 30 to 35 follow the decimal point, and every other type, including out-of-range ones, shows
    // the whole number.
    for (int t = -2; t <= 37; ++t) {
        std::string want = "1234";
        if (std::find(tenthsTypes.begin(), tenthsTypes.end(), t) != tenthsTypes.end()) want = "123.4";
        else if (t >= 30 && t <= 35) want = "12.34";
        expectTexts({{0, 1234, dc(t, 2), want}});
    }
}

TEST(FormatValue, ItemsWithoutAFixedFormFollowTheInputType) {
    // Any of these items shows -1234 by the channel's type: whole on type 0 or 36, tenths on 1 and
    // 27, and by the decimal point on DC. An invalid decimal point 9 gives empty text.
    for (int item : {0, 3, 4, 5, 6, 7, 8, 9, 10, 18, 19, 22, 24, 25, 28, 29, 45, 46, 53, 56}) {
        expectTexts({
            {item, -1234, sensor(0), "-1234"},
            {item, -1234, sensor(1), "-123.4"},
            {item, -1234, sensor(27), "-123.4"},
            {item, -1234, dc(30, 2), "-12.34"},
            {item, -1234, dc(35, 9), ""},
            {item, -1234, sensor(36), "-1234"},
        });
    }
}

TEST(FormatValue, FixedFormsIgnoreTheInputType) {
    // Items 1, 2, 13, 20, 31 and 47 always show tenths, and the whole-number items always show the
    // raw number. This holds even with decimal point 7, which empties the type-dependent items.
    for (const Input& in : {sensor(0), sensor(1), dc(30, 2), dc(30, 7), rmx(16)}) {
        for (int item : {1, 2, 13, 20, 31, 47}) {
            expectTexts({{item, 1000, in, "100.0"}, {item, -5, in, "-0.5"}, {item, 0, in, "0.0"}});
        }
        for (int item : {11, 14, 15, 16, 17, 21, 32, 33, 36, 37, 43, 44, 54}) {
            expectTexts({{item, 100, in, "100"}, {item, -5, in, "-5"}});
        }
    }
}

// The proportional band shows 35 as "3.5" on RMX of any type, on DC and on tenths sensors. It
// shows "35" on other QZ sensor types, including type 36.
TEST(FormatValue, ProportionalBandByModelFamily) {
    expectTexts({
        {12, 35, rmx(0), "3.5"},
        {12, 35, rmx(30, 2), "3.5"},
        {12, 35, rmx(36), "3.5"},
        {12, 35, dc(30, 2), "3.5"},
        {12, 35, dc(35, 0), "3.5"},
        {12, 35, sensor(1), "3.5"},
        {12, 35, sensor(27), "3.5"},
        {12, 35, sensor(0), "35"},
        {12, 35, sensor(15), "35"},
        {12, 35, sensor(29), "35"},
        {12, 35, sensor(36), "35"},
        {12, 0, sensor(0), "0"},
    });
}

TEST(FormatValue, SensorCorrectionFamilyIsInTenthsOnEverySensor) {
    // These items show tenths even on whole-number sensor types 0, 14 and 29. On types 30 to 35
    // they follow the decimal point, and an invalid one gives empty text; type 36 shows tenths and
    // type -1 a whole number.
    for (int item : {26, 27, 34, 38, 41, 42}) {
        expectTexts({
            {item, 15, sensor(0), "1.5"},
            {item, 15, sensor(14), "1.5"},
            {item, 15, sensor(29), "1.5"},
            {item, -15, rmx(2), "-1.5"},
            {item, 15, dc(30, 0), "15"},
            {item, 15, dc(30, 2), "0.15"},
            {item, 15, dc(35, 7), ""},
            {item, 15, dc(36, 1), "1.5"},
            {item, 15, dc(-1, 0), "15"},
        });
    }
}

TEST(FormatValue, SelectionItemsShowTheirTexts) {
    // A tenths channel, so that a code shown as a number would read "0.4" and not "".
    const Input in = sensor(1);
    // A code outside an item's list gives empty text. For items 48, 49, 50 and 52, any non-zero
    // code (-1, 2, 5) gives the second text.
    expectTexts({
        {23, 0, in, "Unlock"},
        {23, 1, in, "Lock 1"},
        {23, 2, in, "Lock 2"},
        {23, 3, in, "Lock 3"},
        {23, 4, in, ""},
        {23, -1, in, ""},
        {30, 0, in, "XXXX."},
        {30, 1, in, "XXX.X"},
        {30, 2, in, "XX.XX"},
        {30, 3, in, "X.XXX"},
        {30, 4, in, ""},
        {30, -1, in, ""},
        {35, 0, in, "Air cooling"},
        {35, 1, in, "Oil cooling"},
        {35, 2, in, "Water cooling"},
        {35, 3, in, ""},
        {39, 0, in, "No alarm action"},
        {39, 7, in, "High limit alarm with standby"},
        {40, 2, in, "Low limit alarm"},
        {40, 10, in, ""},
        {48, 0, in, "Energized"},
        {48, 1, in, "Deenergized"},
        {48, -1, in, "Deenergized"},
        {49, 0, in, "Energized"},
        {49, 2, in, "Deenergized"},
        {50, 0, in, "Alarm HOLD [Not used]"},
        {50, 5, in, "Aalarm HOLD [Used]"},
        {52, 0, in, "Heating(reverse)"},
        {52, 1, in, "Cooling(direct)"},
        {52, -1, in, "Cooling(direct)"},
        {55, 0, in, "kPa"},
        // The output OFF texts belong to the batch list only.
        {45, 1, in, "0.1"},
    });
}

// A value the controller was never asked for, or did not answer, is no number; so is one whose
// decimal point comes with an input type or decimal point place that is not known.
TEST(ValueTexts, ValuesNotKnownGiveNoNumber) {
    // A case clears Known for the listed items and expects the text that follows. An unknown item
    // 10 gives "", while an unknown type (51) still leaves the fixed-form items 14 and 47 and the
    // selection item 39 readable. Item 30 unknown matters only on DC; on sensor(0) item 10 still
    // shows "7".
    struct Case {
        int item;
        Input in;
        std::vector<int> unknown;
        std::string want;
    } cases[] = {
        {10, sensor(1), {}, "0.7"},
        {10, sensor(1), {10}, ""},
        {0, sensor(1), {0}, ""},
        {1, sensor(0), {1}, ""},
        {10, sensor(1), {51}, ""},
        {12, sensor(1), {51}, ""},
        {41, sensor(1), {51}, ""},
        {10, dc(30, 2), {30}, ""},
        {10, sensor(0), {30}, "7"},
        {14, sensor(1), {51}, "7"},
        {47, sensor(1), {51}, "0.7"},
        {39, sensor(1), {51}, "High limit alarm with standby"},
        {51, sensor(0), {51}, ""},
        {51, dc(30, 1), {28}, ""},
        {51, dc(30, 1), {30}, ""},
        {55, sensor(0), {55}, "kPa"},
        // The P band's unit and the range table come with the model word.
        {12, sensor(0), {8}, ""},
        {12, rmx(0), {8}, ""},
        {51, sensor(0), {8}, ""},
        // A second-family controller's range table comes with its range word.
        {51, rmx(0), {6}, ""},
        {51, rmx(0), {}, "-200 to 1370 deg.C K"},
        {10, sensor(0), {8}, "7"},
        // A DC-voltage-only channel is told by its option word.
        {51, Input{.t = 0, .second = true, .info00A1 = 0x100}, {7}, ""},
    };
    for (const Case& c : cases) {
        for (int ch : {0, 94}) {
            ProgramState s = stateWith(c.in, ch);
            // Item 51's text is the range text built from the type, so it is not overwritten with
            // 7.
            if (c.item != 51) setRaw(s, c.item, ch, 7);
            // Cleared after stateWith has marked everything known.
            for (int item : c.unknown) s.Known[ch][item] = false;
            EXPECT_EQ(qz::FormatValue(s, c.item, ch), c.want) << "item " << c.item << " ch " << ch;
        }
    }
}

TEST(ValueTexts, IndexesOutsideTheTablesGiveEmptyText) {
    const ProgramState s = stateWith(sensor(0), 0);
    // Items -1 and 57 and channels -1 and 95 are outside the tables; 32767 checks that a large
    // index gives empty text too.
    for (auto [item, ch] : std::initializer_list<std::pair<int, int>>{{-1, 0}, {57, 0}, {0, -1}, {0, 95}, {32767, 32767}}) {
        EXPECT_EQ(qz::FormatValue(s, item, ch), "") << item << " " << ch;
    }
    EXPECT_EQ(qz::BatchValueText(s, -1), "");
    EXPECT_EQ(qz::BatchValueText(s, 57), "");
    EXPECT_EQ(qz::MakeRange(s, -1), "");
    EXPECT_EQ(qz::MakeRange(s, 95), "");
}

// A locale whose decimal point is a comma.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(ValueTexts, DecimalPointIsAFullStopInAnyLocale) {
    // The facet is owned by the new locale. The old global locale is put back before the
    // expectations, so a failed check cannot leave the comma in place for later tests.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    ProgramState s = stateWith(dc(30, 2), 5);
    s.PvData[5] = 1234;
    s.MvData[5] = 1000;
    const std::string pv = qz::FormatValue(s, 0, 5);
    const std::string mv = qz::FormatValue(s, 1, 5);
    std::locale::global(before);
    EXPECT_EQ(pv, "12.34");
    EXPECT_EQ(mv, "100.0");
}

TEST(BatchValueText, ShowsTheBatchValueWithoutDecimalPoint) {
    struct Case {
        int item;
        Int16 v;
        std::string want;
    };
    const std::vector<Case> cases = {
        {10, 1234, "1234"},
        {26, -5, "-5"},
        {28, 1000, "1000"},
        {1, 1000, "1000"},
        {51, 3, "3"},
        {55, 2, "2"},
        {56, -32768, "-32768"},
        {23, 0, "Unlock"},
        {23, 3, "Lock 3"},
        {23, 4, ""},
        {30, 3, "X.XXX"},
        {30, 4, ""},
        {35, 2, "Water cooling"},
        {35, 3, ""},
        {39, 7, "High limit alarm with standby"},
        {40, 10, ""},
        {45, 0, "Control output ON"},
        {45, 1, "Control output OFF"},
        {45, 2, ""},
        {45, -1, ""},
        {48, -1, "Deenergized"},
        {49, 0, "Energized"},
        {50, 1, "Aalarm HOLD [Used]"},
        {52, 0, "Heating(reverse)"},
    };
    for (const Case& c : cases) {
        // Every channel shows its values in tenths; the batch list must not.
        ProgramState s = stateWith(sensor(1), 0);
        // Every channel is set to tenths type 1, so a batch text that took any channel's type
        // would show a decimal point.
        for (auto& row : s.DataSet) row[51] = 1;
        // The batch list reads LogSetting_data only, for example 1234 on item 10 as "1234". Item
        // 45's output ON/OFF texts appear only here.
        s.LogSetting_data[c.item] = c.v;
        EXPECT_EQ(qz::BatchValueText(s, c.item), c.want) << "item " << c.item << " v " << c.v;
    }
}

TEST(AlarmTypeText, NamesEachCode) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "No alarm action"},
        {1, "High limit alarm"},
        {2, "Low limit alarm"},
        {3, "High/Low limits alarm"},
        {4, "High/Low limit range alarm"},
        {5, "Process high alarm"},
        {6, "Process low alarm"},
        {7, "High limit alarm with standby"},
        {8, "Low limit alarm with standby"},
        {9, "High/Low limits alarm with standby"},
        {10, ""},
        {-1, ""},
        {32767, ""},
    };
    // Codes 0 to 9 are named; anything else, including -1 and 32767, gives empty text.
    for (const auto& [code, want] : cases) EXPECT_EQ(qz::AlarmTypeText(code), want) << code;
}

// The text reads low, "to", high, then the unit and sensor, or the signal for DC. Sensor rows come
// from the table RangeTableSel picks, and DC rows put the scaling limits at the channel's decimal
// point. An invalid decimal point 4 leaves both numbers empty, and a type with no row in its table
// gives empty text.
TEST(MakeRange, InputTypeTexts) {
    struct Case {
        Input in;
        Int16 scaleLow, scaleHigh;  // items 29 and 28
        std::string want;
    };
    const Input first{};
    auto onFirst = [](int t) { return Input{.t = t}; };
    auto onSecond = [](int t, int dp = 0) { return Input{.t = t, .dp = dp, .second = true}; };
    auto dcVoltageOnly = [](int t, int dp) { return Input{.t = t, .dp = dp, .second = true, .info00A1 = 0x100}; };
    auto dcOnFirst = [](int t, int dp) { return Input{.t = t, .dp = dp}; };
    const std::vector<Case> cases = {
        // Sensor rows of the first table: every sensor and both units.
        {first, 0, 0, "-200 to 1370 deg.C K"},
        {onFirst(1), 0, 0, "-199.9 to 400.0 deg.C K"},
        {onFirst(2), 0, 0, "-200 to 1000 deg.C J"},
        {onFirst(3), 0, 0, "0 to 1760 deg.C R"},
        {onFirst(4), 0, 0, "0 to 1760 deg.C S"},
        {onFirst(5), 0, 0, "0 to 1820 deg.C B"},
        {onFirst(6), 0, 0, "-200 to 800 deg.C E"},
        {onFirst(7), 0, 0, "-199.9 to 400.0 deg.C T"},
        {onFirst(8), 0, 0, "-200 to 1300 deg.C N"},
        {onFirst(9), 0, 0, "0 to 1390 deg.C PL-2"},
        {onFirst(10), 0, 0, "0 to 2315 deg.C C(W/Re5-26)"},
        {onFirst(11), 0, 0, "-199.9 to 850.0 deg.C Pt100"},
        {onFirst(12), 0, 0, "-199.9 to 500.0 deg.C JPt100"},
        {onFirst(13), 0, 0, "-200 to 850 deg.C Pt100"},
        {onFirst(14), 0, 0, "-200 to 500 deg.C JPt100"},
        {onFirst(15), 0, 0, "-320 to 2500 deg.F K"},
        {onFirst(16), 0, 0, "-199.9 to 750.0 deg.F K"},
        {onFirst(23), 0, 0, "-320 to 2300 deg.F N"},
        {onFirst(24), 0, 0, "0 to 2500 deg.F PL-2"},
        {onFirst(25), 0, 0, "0 to 4200 deg.F C(W/Re5-26)"},
        {onFirst(26), 0, 0, "-199.9 to 999.9 deg.F Pt100"},
        {onFirst(27), 0, 0, "-199.9 to 900.0 deg.F JPt100"},
        {onFirst(28), 0, 0, "-300 to 1500 deg.F Pt100"},
        {onFirst(29), 0, 0, "-300 to 900 deg.F JPt100"},
        // The second table: its own lows, the same highs.
        {onSecond(0), 0, 0, "0 to 1370 deg.C K"},
        {onSecond(1), 0, 0, "0.0 to 400.0 deg.C K"},
        {onSecond(7), 0, 0, "-199.9 to 400.0 deg.C T"},
        {onSecond(9), 0, 0, "0 to 1390 deg.C PL-2"},
        {onSecond(15), 0, 0, "0 to 2500 deg.F K"},
        {onSecond(16), 0, 0, "0.0 to 750.0 deg.F K"},
        {onSecond(21), 0, 0, "0 to 1500 deg.F E"},
        {onSecond(28), 0, 0, "-300 to 1500 deg.F Pt100"},
        // DC inputs: the scaling limits by the decimal point, then the signal.
        {dcOnFirst(30, 1), 0, 1000, "0.0 to 100.0 DC 4 to 20mA"},
        {dcOnFirst(31, 0), -1999, 9999, "-1999 to 9999 DC 0 to 20mA"},
        {dcOnFirst(32, 3), -1999, 9999, "-1.999 to 9.999 DC 0 to 1V"},
        {dcOnFirst(33, 2), 0, 1000, "0.00 to 10.00 DC 0 to 5V"},
        {dcOnFirst(34, 0), 0, 1000, "0 to 1000 DC 1 to 5V"},
        {dcOnFirst(35, 0), 0, 1000, "0 to 1000 DC 0 to 10V"},
        {dcOnFirst(30, 4), 0, 1000, " to  DC 4 to 20mA"},
        {onSecond(30, 1), 0, 1000, "0.0 to 100.0 DC 4 to 20mA"},
        {onSecond(32, 2), -100, 500, "-1.00 to 5.00 DC 0 to 1V"},
        // Types beyond each table's rows.
        {onSecond(33, 0), 0, 1000, ""},
        {onSecond(35, 0), 0, 1000, ""},
        {onSecond(36, 0), 0, 1000, ""},
        {onFirst(36), 0, 1000, ""},
        {onFirst(-1), 0, 1000, ""},
        // A DC-voltage-only channel has two types of its own; the numbers follow the
        // ordinary rule of the type.
        {dcVoltageOnly(0, 1), 0, 1000, "0 to 1000 DC 0 to 10V"},
        {dcVoltageOnly(1, 2), 0, 1000, "0.0 to 100.0 DC 1 to 5V"},
        {dcVoltageOnly(2, 0), 0, 1000, ""},
        {dcVoltageOnly(30, 0), 0, 1000, ""},
        // On the first table the voltage bit changes nothing.
        {Input{.info00A1 = 0x100}, 0, 1000, "-200 to 1370 deg.C K"},
    };
    for (const Case& c : cases) {
        for (int ch : {0, 94}) {
            ProgramState s = stateWith(c.in, ch);
            // Written after stateWith; only the DC rows read the scaling limits, e.g. 0 and 1000
            // at decimal point 1 as "0.0 to 100.0".
            s.DataSet[ch][29] = c.scaleLow;
            s.DataSet[ch][28] = c.scaleHigh;
            EXPECT_EQ(qz::MakeRange(s, ch), c.want) << "type " << c.in.t << " ch " << ch;
            // The input type item shows the same text.
            EXPECT_EQ(qz::FormatValue(s, 51, ch), c.want) << "type " << c.in.t << " ch " << ch;
        }
    }
}

}  // namespace
