#pragma once
// The one route from a channel-table value to its display text, for the tabs, the chart and
// the CSV files. Pure functions: they read the state and never fail; an unknown code gives "".
// Numbers always use "." as the decimal point, whatever the user's locale: the chart and the
// bars parse these texts back.

#include <optional>
#include <string>

#include "item_codes.h"  // ShownFormOf
#include "program_state.h"

namespace qz {

// Input types whose temperatures are held in tenths: 1, 7, 11, 12, 16, 22, 26, 27.
bool IsTenthsInputType(int t);
// Current and voltage input types 30..35, shown with the decimal point place of item 30.
bool IsDcInputType(int t);

// v scaled by the decimal point place dp: 0 "#####0", 1 "###0.0", 2 "##0.00", 3 "#0.000";
// any other dp gives "".
std::string DecimalPointText(int v, int dp);

// Display text of item 0..56 of channel 0..94 (an index outside those gives "").
std::string FormatValue(const ProgramState& s, int item, int ch);

// Display text of the batch-change value LogSetting_data[item]; no decimal point applied.
std::string BatchValueText(const ProgramState& s, int item);

// Name of alarm type code 0..9.
std::string AlarmTypeText(int code);

// Input type text of a channel: range, unit and sensor, or the scaling range and DC signal.
// Nothing where the input type, the model or option word, or a DC input's scaling was not read.
std::string MakeRange(const ProgramState& s, int ch);

// What follows are worked out only from values read: where one they need was not, they give
// nothing, as a number not read shows none.

// "deg.C" or "deg.F" for a sensor input type; empty for any other, or a type not read.
std::string TemperatureUnit(const ProgramState& s, int ch);
// The unit of a channel's temperature values: the operator's unit text for a DC input or a
// DC-voltage-only channel.
std::string ChannelUnit(const ProgramState& s, int ch);
// The unit of the P band: "%" on the second family and for a DC input, else the temperature.
std::string PBandUnit(const ProgramState& s, int ch);

// A bar's scale: its decimals (a DC input's decimal point as read, which may lie outside 0..3)
// and the raw values of its ends.
struct BarScale {
    int decimals;
    int high;
    int low;
};
std::optional<BarScale> BarScaleOf(const ProgramState& s, int ch);

}  // namespace qz
