#pragma once
// The chart set-up at start: the four chart files into the program state, then the state into
// the trend chart control.

#include <QString>
#include <QStringList>

#include "program_state.h"

namespace qz {

class Valmor_ChartCtl;

// Reads the four chart files of `folder` into the pen colours and the chart settings of
// `state`, creating a missing file and completing a short one with the creation values. The
// settings come from the first file read whole, else they are the creation values; a value
// the chart cannot use falls back to its creation value. Returns the names of the files that
// could not be read, created or completed; the others are handled all the same.
QStringList system_init_files(ProgramState& state, const QString& folder);

// Puts the chart settings of `state` into the chart control and loads its pen flags.
void system_init_chart(const ProgramState& state, Valmor_ChartCtl& chart);

}  // namespace qz
