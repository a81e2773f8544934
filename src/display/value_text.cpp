/*
 * Turns raw channel-table values into display texts. FormatValue tries the selection texts first,
 * then the item's ShownForm, and only then the channel's input type and decimal point, giving ""
 * wherever a value it needs was not read. MakeRange builds the input type text from the sensor
 * range tables or from a DC input's formatted ends, and the unit and bar-scale functions follow
 * the same read-values-only rule.
 */
#include "value_text.h"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include "program_strings.h"
#include "read_values.h"

namespace qz {

namespace {

using platform::ResText;

// Integer arithmetic only, so that no locale can change the decimal point.
std::string fixedPoint(int v, int decimals) {
    if (decimals == 0) return std::to_string(v);
    int divisor = 1;
    for (int i = 0; i < decimals; ++i) divisor *= 10;
    const int magnitude = std::abs(v);  // v is a 16-bit value: no overflow
    std::string fraction = std::to_string(magnitude % divisor);
    // magnitude % divisor has at most decimals digits, so the pad count never goes negative: v = 7
    // with 3 decimals gives fraction "7", padded to "007", and "0.007".
    fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
    // The sign comes from v, not from the whole part, so v = -5 with 1 decimal gives "-0.5"; v =
    // -1234 with 2 decimals gives "-12.34".
    return (v < 0 ? "-" : "") + std::to_string(magnitude / divisor) + "." + fraction;
}

std::string tenths(int v) { return fixedPoint(v, 1); }

// The code indexes the id list; a negative code or one past its end gives "".
std::string textOfCode(int code, std::initializer_list<int> ids) {
    if (code < 0 || code >= static_cast<int>(ids.size())) return {};
    return ResText(ids.begin()[code]);
}

// Texts of the selection items that the settings list and the batch list show alike.
std::optional<std::string> selectionText(int item, int v) {
    // nullopt means the item is no selection and the caller formats it as a number; an engaged ""
    // means a selection whose code has no text.
    switch (item) {
    case 23:
        return textOfCode(v, {244, 245, 246, 247});
    case 30: {
        static const std::array<const char*, 4> patterns = {"XXXX.", "XXX.X", "XX.XX", "X.XXX"};
        return v >= 0 && v < 4 ? patterns[v] : "";
    }
    case 35:
        return textOfCode(v, {217, 218, 219});
    case 39:
    case 40:
        return AlarmTypeText(v);
    case 48:
    case 49:
        // Any nonzero value takes the second text, here and in the two cases below.
        return ResText(v == 0 ? 242 : 243);
    case 50:
        return ResText(v == 0 ? 268 : 269);
    case 52:
        return ResText(v == 0 ? 213 : 214);
    default:
        return std::nullopt;
    }
}

struct SensorRanges {
    const char* first;
    const char* second;
};

// Indexed by input type 0..29; the first text goes with the first range table, the second with the
// second. Each ends in a space because the unit text follows.
constexpr std::array<SensorRanges, 30> kSensorRanges = {{
    {"-200 to 1370 ", "0 to 1370 "},
    {"-199.9 to 400.0 ", "0.0 to 400.0 "},
    {"-200 to 1000 ", "0 to 1000 "},
    {"0 to 1760 ", "0 to 1760 "},
    {"0 to 1760 ", "0 to 1760 "},
    {"0 to 1820 ", "0 to 1820 "},
    {"-200 to 800 ", "0 to 800 "},
    {"-199.9 to 400.0 ", "-199.9 to 400.0 "},
    {"-200 to 1300 ", "0 to 1300 "},
    {"0 to 1390 ", "0 to 1390 "},
    {"0 to 2315 ", "0 to 2315 "},
    {"-199.9 to 850.0 ", "-199.9 to 850.0 "},
    {"-199.9 to 500.0 ", "-199.9 to 500.0 "},
    {"-200 to 850 ", "-200 to 850 "},
    {"-200 to 500 ", "-200 to 500 "},
    {"-320 to 2500 ", "0 to 2500 "},
    {"-199.9 to 750.0 ", "0.0 to 750.0 "},
    {"-320 to 1800 ", "0 to 1800 "},
    {"0 to 3200 ", "0 to 3200 "},
    {"0 to 3200 ", "0 to 3200 "},
    {"0 to 3300 ", "0 to 3300 "},
    {"-320 to 1500 ", "0 to 1500 "},
    {"-199.9 to 750.0 ", "-199.9 to 750.0 "},
    {"-320 to 2300 ", "0 to 2300 "},
    {"0 to 2500 ", "0 to 2500 "},
    {"0 to 4200 ", "0 to 4200 "},
    {"-199.9 to 999.9 ", "-199.9 to 999.9 "},
    {"-199.9 to 900.0 ", "-199.9 to 900.0 "},
    {"-300 to 1500 ", "-300 to 1500 "},
    {"-300 to 900 ", "-300 to 900 "},
}};

// Types 15..29 are types 0..14 in deg F; type 9's sensor name is a table text.
constexpr int kPl2Slot = 9;
constexpr std::array<const char*, 15> kSensorNames = {
    " K", " K", " J", " R", " S", " B", " E", " T", " N", "", " C(W/Re5-26)", " Pt100", " JPt100", " Pt100", " JPt100"};

// Signals of types 30..35.
constexpr std::array<const char*, 6> kDcSignals = {
    " DC 4 to 20mA", " DC 0 to 20mA", " DC 0 to 1V", " DC 0 to 5V", " DC 1 to 5V", " DC 0 to 10V"};

// Called only with t in 0..29, which MakeRange checks. Example: t = 24 gives slot 9, so "0 to 2500
// ", text 216, a space and text 565.
std::string sensorText(int t, bool secondTable) {
    const SensorRanges& r = kSensorRanges[static_cast<size_t>(t)];
    const int slot = t % 15;
    std::string text = secondTable ? r.second : r.first;
    text += ResText(t < 15 ? 215 : 216);
    text += slot == kPl2Slot ? " " + ResText(565) : kSensorNames[static_cast<size_t>(slot)];
    return text;
}

std::string dcText(const ProgramState& s, int ch, const char* signal) {
    // Low end item 29, then high end item 28, each through FormatValue; item 30 must be read too,
    // since DC values are shown with its decimal point.
    if (!ReadValues(s, ch).all({28, 29, 30})) return {};
    return FormatValue(s, 29, ch) + " to " + FormatValue(s, 28, ch) + signal;
}

}  // namespace

bool IsTenthsInputType(int t) {
    switch (t) {
    case 1: case 7: case 11: case 12: case 16: case 22: case 26: case 27:
        return true;
    default:
        return false;
    }
}

bool IsDcInputType(int t) { return t >= 30 && t <= 35; }

std::string DecimalPointText(int v, int dp) { return dp >= 0 && dp <= 3 ? fixedPoint(v, dp) : ""; }

std::string FormatValue(const ProgramState& s, int item, int ch) {
    if (item < 0 || item >= kItems || ch < 0 || ch >= kChannels) return {};
    // The unit text is kept in UnitText, not the channel table, so it needs no read value.
    if (item == 55) return s.UnitText[ch];
    const ReadValues r(s, ch);
    // A value not read is no number.
    const auto value = r.item(item);
    if (!value) return {};
    const int v = *value;
    if (auto text = selectionText(item, v)) return *text;
    const ShownForm form = ShownFormOf(item);
    switch (form) {
    case ShownForm::Tenths: return tenths(v);
    case ShownForm::Whole: return std::to_string(v);
    case ShownForm::Own: return MakeRange(s, ch);  // the input type; the selections came above
    default: break;
    }
    // Nor is a value whose input type or decimal point is not known.
    const auto type = r.inputType();
    // A DC type also needs item 30; for any other type dp stays -1 when unread, and
    // DecimalPointText then gives "".
    if (!type || (IsDcInputType(*type) && !r.item(30))) return {};
    const int t = *type;
    const int dp = r.item(30).value_or(-1);
    switch (form) {
    case ShownForm::PBand: {
        // In % (tenths) on the second family, so the family must be known too.
        const auto second = r.secondFamily();
        if (!second) return {};
        // Example: a P band of 125 on the first family shows "125" for type 0 and "12.5" for type
        // 1.
        return *second || IsTenthsInputType(t) || IsDcInputType(t) ? tenths(v) : std::to_string(v);
    }
    case ShownForm::SensorTenths:
        // Every sensor type holds these in tenths.
        return t >= 0 && t <= 29 ? tenths(v) : DecimalPointText(v, dp);
    default:
        if (IsTenthsInputType(t)) return tenths(v);
        if (IsDcInputType(t)) return DecimalPointText(v, dp);
        return std::to_string(v);
    }
}

std::string BatchValueText(const ProgramState& s, int item) {
    if (item < 0 || item >= kItems) return {};
    const int v = s.LogSetting_data[item];
    // Item 45 has its own texts: code 0 gives 318, code 1 gives 317, any other "".
    if (item == 45) return textOfCode(v, {318, 317});
    if (auto text = selectionText(item, v)) return *text;
    return std::to_string(v);
}

std::string AlarmTypeText(int code) { return textOfCode(code, {200, 201, 203, 205, 207, 209, 211, 202, 204, 206}); }

std::string MakeRange(const ProgramState& s, int ch) {
    const ReadValues r(s, ch);
    const auto type = r.inputType();
    // Which range table and signals apply comes with the model and option words.
    const auto secondTable = r.secondRangeTable();
    const auto dcOnly = r.dcVoltageOnly();
    if (!type || !secondTable || !dcOnly) return {};
    const int t = *type;
    if (*dcOnly) {
        // A DC-voltage-only channel knows two types of its own.
        if (t == 0) return dcText(s, ch, kDcSignals[5]);
        if (t == 1) return dcText(s, ch, kDcSignals[4]);
        return {};
    }
    // Example: type 33 on the first table gives kDcSignals[3]; on the second table it is past
    // lastType and gives "".
    const int lastType = *secondTable ? 32 : 35;
    if (t < 0 || t > lastType) return {};
    if (t < 30) return sensorText(t, *secondTable);
    return dcText(s, ch, kDcSignals[static_cast<size_t>(t - 30)]);
}

std::string TemperatureUnit(const ProgramState& s, int ch) {
    const auto type = ReadValues(s, ch).inputType();
    if (!type) return {};
    if (*type >= 0 && *type <= 14) return ResText(215);
    if (*type >= 15 && *type <= 29) return ResText(216);
    return {};
}

std::string ChannelUnit(const ProgramState& s, int ch) {
    const ReadValues r(s, ch);
    const auto type = r.inputType();
    const auto options = r.options();
    if (!type || !options) return {};
    const std::string temperature = TemperatureUnit(s, ch);
    // Option bit 0x0100, or a type with no temperature unit, takes the channel's unit text;
    // otherwise the temperature unit.
    return (*options & 0x0100) || temperature.empty() ? r.unitText() : temperature;
}

std::string PBandUnit(const ProgramState& s, int ch) {
    const ReadValues r(s, ch);
    const auto second = r.secondFamily();
    if (!second) return {};
    // The second family gives "%" without needing the input type.
    if (*second) return "%";
    if (!r.inputType()) return {};
    const std::string temperature = TemperatureUnit(s, ch);
    return temperature.empty() ? "%" : temperature;
}

std::optional<BarScale> BarScaleOf(const ProgramState& s, int ch) {
    const ReadValues r(s, ch);
    const auto type = r.inputType();
    const auto second = r.secondFamily();
    const auto secondTable = r.secondRangeTable();
    if (!type || !second || !secondTable) return std::nullopt;
    const bool tenths = IsTenthsInputType(*type);
    // By default the ends are items 28 and 29 with no decimals; the branches below switch to
    // tenths, the read decimal point, or items 24 and 25.
    int n = 0, high = 28, low = 29;
    bool useDp = false;
    if (*secondTable) {
        const auto dcOnly = r.dcVoltageOnly();
        if (!dcOnly) return std::nullopt;
        if (*dcOnly) useDp = true;
        else if (tenths) n = 1;
        else if (*type >= 30 && *type <= 32) useDp = true;
    } else if (tenths) {
        n = 1;
        // Example: first range table, first family, type 1 gives 1 decimal with ends items 24 and
        // 25; on the second family the ends stay 28 and 29.
        if (!*second) high = 24, low = 25;
    } else if (*type >= 30 && *type <= 35) {
        useDp = true;
    } else if (!*second) {
        // A type that is neither tenths nor 30..35 on the first family and first table also uses
        // items 24 and 25, with no decimals.
        high = 24, low = 25;
    }
    if (useDp) {
        const auto dp = r.item(30);
        if (!dp) return std::nullopt;
        n = *dp;
    }
    const auto top = r.item(high), bottom = r.item(low);
    // Both ends must be read, or there is no scale.
    if (!top || !bottom) return std::nullopt;
    return BarScale{n, *top, *bottom};
}

}  // namespace qz
