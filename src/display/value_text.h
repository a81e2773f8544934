#pragma once
// The one route from a channel-table value to its display text, for the tabs, the chart and
// the CSV files. Pure functions: they read the state and never fail; an unknown code gives "".
// Numbers always use "." as the decimal point, whatever the user's locale: the chart and the
// bars parse these texts back.

#include <string>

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
std::string MakeRange(const ProgramState& s, int ch);

}  // namespace qz
