#pragma once
// The all-settings CSV export: every setting item of every channel in one file for a
// spreadsheet, one row per item, one column per channel. Nothing reads it back.

#include <QString>
#include <ctime>
#include <string>

#include "program_state.h"

namespace qz {

// Value field of setting item `item` of channel `ch`: " " for an absent channel, "----" for an
// item that the channel's model does not have, " " for a value not read, else the display text
// or the plain number.
std::string SettingsCsvValue(const ProgramState& s, int item, int ch);

// The whole file, 51 lines ended by CR LF. With `plainHeads` the channel heads are "No.0" to
// "No.94"; otherwise each carries text 76 behind the number.
std::string AllSettingsCsvText(const ProgramState& s, bool plainHeads, const std::tm& now);

// The menu command: asks for the file in the settings folder, confirms an overwrite and writes
// the export. `lastChoice` is the name the dialog keeps from one use to the next.
void SaveAllSettingsCsv(const ProgramState& s, const QString& programFolder, bool plainHeads,
                        std::string& lastChoice);

}  // namespace qz
