/*
 * Works out the settable range of one item of the edited channel from values already read from the
 * controller. RangeNotRead lists, in order, the values a range is built from and returns the first
 * one not read, so a dialog opens only once all of them are known. SetRangeText then picks the
 * range by item, calling SetInputRange for measuring limits and RangeLookup for alarm values. It
 * writes RangeHigh, RangeLow and EditInTenths into the state and returns them with a limit text.
 * Ranges are computed in long long and narrowed to 16 bits only when stored.
 */
#include "input_range.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "read_values.h"
#include "value_text.h"

namespace qz {

namespace {

// One input type's measuring range, high end then low end, in the units the value is entered in.
struct RangeRow {
    int high, low;
};

// By input type 0..29; tenths types in tenths.
constexpr RangeRow kFirstTable[30] = {
    {1370, -200}, {4000, -1999}, {1000, -200}, {1760, 0},     {1760, 0},     {1820, 0},
    {800, -200},  {4000, -1999}, {1300, -200}, {1390, 0},     {2315, 0},     {8500, -1999},
    {5000, -1999}, {850, -200},  {500, -200},  {2500, -320},  {7500, -1999}, {1800, -320},
    {3200, 0},    {3200, 0},     {3300, 0},    {1500, -320},  {7500, -1999}, {2300, -320},
    {2500, 0},    {4200, 0},     {9999, -1999}, {9000, -1999}, {1500, -300}, {900, -300}};
// Used instead of the first table when the channel reports its second range table; several rows
// start at 0 here, e.g. type 0 runs 0 to 1370 instead of -200 to 1370.
constexpr RangeRow kSecondTable[30] = {
    {1370, 0},    {4000, 0},     {1000, 0},    {1760, 0},     {1760, 0},     {1820, 0},
    {800, 0},     {4000, -1999}, {1300, 0},    {1390, 0},     {2315, 0},     {8500, -1999},
    {5000, -1999}, {850, -200},  {500, -200},  {2500, 0},     {7500, 0},     {1800, 0},
    {3200, 0},    {3200, 0},     {3300, 0},    {1500, 0},     {7500, -1999}, {2300, 0},
    {2500, 0},    {4200, 0},     {9999, -1999}, {9000, -1999}, {1500, -300}, {900, -300}};

// The widest settable range: the bounds RangeLookup and item 56 clamp to, and the whole range
// offered while a scaling limit is edited without a tabled input type.
constexpr int kTop = 9999;
constexpr int kBottom = -1999;

// Ranges are worked out wide; what reaches the 16-bit pair is held within 16 bits.
Int16 narrow(long long v) {
    // Out-of-range values saturate rather than wrap, e.g. 40000 is stored as the largest Int16.
    return static_cast<Int16>(std::clamp<long long>(v, std::numeric_limits<Int16>::min(),
                                                    std::numeric_limits<Int16>::max()));
}

// Both ends are narrowed separately, so a high end below the low end is stored as it is.
void setRange(ProgramState& s, long long high, long long low) {
    s.RangeHigh = narrow(high);
    s.RangeLow = narrow(low);
}

// Rounded to the nearest integer, halves to even.
long long roundEven(float v) { return std::llrint(static_cast<double>(v)); }

// The channel being edited; an index outside the tables counts as channel 0.
int editedChannel(const ProgramState& s) { return s.SetChannel >= 0 && s.SetChannel < kChannels ? s.SetChannel : 0; }

// The channel's values for the range: RangeNotRead has made sure that those it asks for were read.
struct RangeValues {
    ReadValues r;
    // An item that was not read counts as 0.
    int operator[](int item) const { return r.item(item).value_or(0); }
    // An unknown family counts as the first family, and an unknown range table as the first table.
    bool second() const { return r.secondFamily().value_or(false); }
    bool secondTable() const { return r.secondRangeTable().value_or(false); }
};

// Values of SetChannel, or of channel 0 when SetChannel lies outside the tables.
RangeValues rangeValues(const ProgramState& s) { return {ReadValues(s, editedChannel(s))}; }

}  // namespace

// The needed items are checked in the order they were added, so the model word comes first where
// it is asked for. Example: item 24 on a first-family channel of type 3 needs 8, 51 and then 25,
// so with 51 unread it returns 51. An item listed twice changes nothing.
int RangeNotRead(const ProgramState& s, int ch, int item) {
    const ReadValues r(s, ch);
    constexpr int kModelWord = 8, kOptionWord = 7, kRangeWord = 6;
    std::vector<int> needs;
    // Kept optional: while the family is unknown, the case for 10, 18 and 19 asks for neither pair
    // of scaling limits.
    const auto second = r.secondFamily();
    const auto type = r.inputType();
    // The input range of a type, and the scaling limits where it has none.
    auto inputRange = [&] {
        needs.push_back(51);
        // A second-family controller's range word chooses its range table.
        if (r.secondFamily().value_or(false)) needs.push_back(kRangeWord);
        if (r.secondRangeTable().value_or(false)) needs.push_back(kOptionWord);
        if (!type || *type < 0 || *type > 29 || r.dcVoltageOnly().value_or(false)) needs.insert(needs.end(), {28, 29});
    };
    switch (item) {
    // Alarm values 18 and 19 also need their alarm type (39 or 40), on which RangeLookup chooses
    // the form of the range.
    case 10: case 18: case 19:
        needs = {kModelWord, 51};
        if (second) needs.insert(needs.end(), *second ? std::initializer_list<int>{28, 29} : std::initializer_list<int>{24, 25});
        if (item != 10) needs.push_back(item == 18 ? 39 : 40);
        break;
    case 12: needs = {kModelWord, 51}; break;
    case 20: needs = {kOptionWord}; break;
    case 22: case 53: needs = {51}; break;
    case 24: case 25: case 28: case 29:
        needs = {kModelWord};
        inputRange();
        // The partner limit bounds the edited one: 24 needs 25, 25 needs 24, 28 needs 29 and 29
        // needs 28.
        needs.push_back(item == 24 || item == 28 ? item + 1 : item - 1);
        break;
    case 32: needs = {kModelWord, 33}; break;
    case 33: needs = {kModelWord, 32}; break;
    case 36: needs = {37}; break;
    case 37: needs = {36}; break;
    // Item 56's range is computed from the input type, the scaling limits and item 12.
    case 56: needs = {51, 28, 29, 12}; break;
    case 51:
        needs = {kModelWord, kOptionWord};
        // A second-family controller's range word tells which types it offers.
        if (second.value_or(false)) needs.push_back(kRangeWord);
        break;
    default: break;
    }
    // A value shown by its input type (in tenths, or by a DC input's decimal point) is entered so.
    if (DependsOnInputType(item)) needs.push_back(51);
    // The decimal point item 30 is needed when the type is unknown or a DC type 30..35, as
    // SetRangeText then formats the limit text with it.
    if (IsDecimalPointItem(item) && (!type || (*type >= 30 && *type <= 35))) needs.push_back(30);
    for (int needed : needs)
        if (!r.item(needed)) return needed;
    return -1;
}

bool IsDecimalPointItem(int item) { return DependsOnDecimalPoint(item); }

// Example: -5 gives "-5", 5 gives " 5".
std::string signedNumberText(int v) { return v < 0 ? std::to_string(v) : " " + std::to_string(v); }

// Picks the source in this order: a DC-voltage-only channel takes the scaling limits 28 and 29; a
// type 0..29 takes its table row; otherwise the scaling limits are used, or the widest range while
// item 28 or 29 itself is edited, since a limit cannot be bounded by its own value.
void SetInputRange(ProgramState& s) {
    const RangeValues d = rangeValues(s);
    const int t = d[51];
    const bool second = d.secondTable();
    if (d.r.dcVoltageOnly().value_or(false)) return setRange(s, d[28], d[29]);
    s.RangeLow = 0;
    if (t >= 0 && t <= 29) {
        const RangeRow& row = second ? kSecondTable[t] : kFirstTable[t];
        return setRange(s, row.high, row.low);
    }
    if (s.SetItemNo == 28 || s.SetItemNo == 29) return setRange(s, kTop, kBottom);
    setRange(s, d[28], d[29]);
}

// Other items keep the range already set, only clamped to 9999 and -1999. For 18 and 19 the alarm
// type chooses: codes 1, 2, 7 and 8 get plus or minus the span, codes 3, 4 and 9 get 0 up to the
// span, and any other code gets the scaling limits themselves.
void RangeLookup(ProgramState& s) {
    const RangeValues d = rangeValues(s);
    const bool rmx = d.second();
    const long long high = rmx ? d[28] : d[24];
    const long long low = rmx ? d[29] : d[25];
    // Example: limits 4000 and -1999 give a span of 5999, so alarm type 1 gets -5999 to 5999, and
    // the low end is then clamped to -1999.
    const long long span = high - low;
    long long rangeHigh = s.RangeHigh, rangeLow = s.RangeLow;
    if (s.SetItemNo == 18 || s.SetItemNo == 19) {
        switch (s.SetItemNo == 18 ? d[39] : d[40]) {
        case 1: case 2: case 7: case 8:
            rangeHigh = span;
            rangeLow = -span;
            break;
        case 3: case 4: case 9:
            rangeHigh = span;
            rangeLow = 0;
            break;
        default:
            rangeHigh = high;
            rangeLow = low;
            break;
        }
    }
    // Only the high end is lowered and only the low end raised, so a range that is already
    // narrower is kept.
    setRange(s, std::min<long long>(rangeHigh, kTop), std::max<long long>(rangeLow, kBottom));
}

// Items not listed keep the previous range but get EditInTenths false.
EntryTarget SetRangeText(ProgramState& s, const std::string& nowText) {
    const int item = s.SetItemNo;
    const int ch = editedChannel(s);
    const RangeValues d = rangeValues(s);
    const int t = d[51];
    const bool rmx = d.second();
    const bool tenthsType = IsTenthsInputType(t);
    const bool dcType = IsDcInputType(t);
    const bool byType = tenthsType || dcType;

    bool tenths = false;
    switch (item) {
    case 10:
        tenths = byType;
        setRange(s, rmx ? d[28] : d[24], rmx ? d[29] : d[25]);
        break;
    case 12:
        tenths = rmx || byType;
        // Second family 1100, else DC type 1000, else tenths type 9999, else 2000 for types above
        // 14 and 1000 for the rest.
        setRange(s, rmx ? 1100 : dcType ? 1000 : tenthsType ? 9999 : t > 14 ? 2000 : 1000, 0);
        break;
    case 13: tenths = true; setRange(s, 100, 0); break;
    case 14: setRange(s, 1000, 0); break;
    case 15: setRange(s, 300, 0); break;
    case 16: case 17: setRange(s, 120, 1); break;
    case 18: case 19:
        tenths = byType;
        RangeLookup(s);
        break;
    case 20: {
        static constexpr int kCurrent[] = {50, 100, 200, 500};
        tenths = true;
        // Option bits 9 and 10 pick the current: options 0x400 gives index 2, so 200, entered in
        // tenths.
        setRange(s, kCurrent[(d.r.options().value_or(0) & 0x600) >> 9], 0);
        break;
    }
    case 21: setRange(s, 200, 0); break;
    case 22:
        tenths = byType;
        setRange(s, tenths ? 1500 : 150, 0);
        break;
    case 24: case 28:  // a high limit: from its low limit up
        tenths = byType;
        SetInputRange(s);
        // The measuring range is kept at the top, but the low end is raised to the paired low
        // limit; e.g. with item 25 at -100, item 24 runs from -100.
        s.RangeLow = d[item + 1];
        break;
    case 25: case 29:  // a low limit: up to its high limit
        tenths = byType;
        SetInputRange(s);
        s.RangeHigh = d[item - 1];
        break;
    case 26: case 27: tenths = true; setRange(s, 1000, -1000); break;
    case 31: tenths = true; setRange(s, 100, 0); break;
    // A model with bit 0x10 allows 105 and -5. The two values bound each other: 33 bounds 32 from
    // below, and 32 bounds 33 from above.
    case 32: setRange(s, d.r.modelBit(0x10).value_or(false) ? 105 : 100, d[33]); break;
    case 33: setRange(s, d[32], d.r.modelBit(0x10).value_or(false) ? -5 : 0); break;
    case 34: case 38: case 41: case 42: tenths = true; setRange(s, 1000, 1); break;
    case 36: setRange(s, 100, d[37]); break;
    case 37: setRange(s, d[36], 0); break;
    case 43: case 44: setRange(s, 9999, 0); break;
    case 53: {
        // Types 0..14 get 50, types 15..29 get 100, others 0; a tenths type is entered in tenths,
        // so 50 becomes 500.
        const int base = t >= 0 && t <= 14 ? 50 : t >= 15 && t <= 29 ? 100 : 0;
        tenths = tenthsType;
        setRange(s, tenthsType ? 10 * base : base, 0);
        break;
    }
    case 54: setRange(s, 100, 0); break;
    // Example: scaling limits 1370 and -200 with item 12 at 50 give c = 1570 * 50 / 100 = 785, so
    // the range is -785 to 785.
    case 56: {
        // In single precision, as the controller's manual reset is specified.
        float a = d[29], b = d[28];
        if (tenthsType) {
            a /= 10;
            b /= 10;
        }
        const float c = (b - a) * static_cast<float>(d[12]) / 100;
        tenths = true;
        const long long low = -c < kBottom ? kBottom : roundEven(-c);
        const long long high = c > kTop ? kTop : roundEven(c);
        // A scaling high far below its low leaves the other end unclamped: held within 16 bits.
        setRange(s, high, low);
        break;
    }
    default:
        break;  // the range of the previous set-up stays
    }
    // Written for every item, so a previous item's tenths setting never carries over.
    s.EditInTenths = tenths;

    EntryTarget target;
    target.item = item;
    target.channel = ch;
    target.high = s.RangeHigh;
    target.low = s.RangeLow;
    target.inTenths = tenths;
    target.nowText = nowText;
    // A DC type's decimal point item is formatted with item 30's point, and a point outside 0..3
    // leaves limitText empty. Other whole numbers appear as Str() writes them, e.g. " 0 to  100",
    // and tenths values with one decimal place.
    if (t >= 30 && IsDecimalPointItem(item)) {
        const int dp = d.r.item(30).value_or(-1);
        if (dp >= 0 && dp <= 3)
            target.limitText = DecimalPointText(s.RangeLow, dp) + " to " + DecimalPointText(s.RangeHigh, dp);
    } else if (!tenths) {
        target.limitText = signedNumberText(s.RangeLow) + " to " + signedNumberText(s.RangeHigh);
    } else {
        target.limitText = DecimalPointText(s.RangeLow, 1) + " to " + DecimalPointText(s.RangeHigh, 1);
    }
    return target;
}

}  // namespace qz
