#pragma once
// The chart set-up at start: the four chart files into the program state, then the state into
// the trend chart control.

#include <QString>
#include <QStringList>

#include "program_state.h"

namespace qz {

class Valmor_ChartCtl;

// What the set-up did with the chart files, by file name.
struct ChartFilesSetUp {
    QStringList failed;    // could not be read, created, completed or repaired
    int failedError = 0;   // the error number of the first that failed
    QStringList failedReasons;  // the reason of each that failed, in the same order
    QStringList repaired;  // held values out of range, which now hold their creation values
    QStringList completed; // were cut short, and now end with the shared settings in use and
                           // the creation values of the pens
    QStringList missing;   // were not found, though another chart file was read, and are now
                           // made with the shared settings in use and the creation values of
                           // the pens
};

// Reads the four chart files of `folder` into the pen colours and the chart settings of
// `state`, creating a missing file and completing a short one: its pens with the creation
// values, its shared settings (all of them) with those in use. The settings come from the
// first file read whole, else they are the creation values. A value out of range is taken as
// its creation value and written so into its file; a shared setting that any file held out of
// range is written into all four as it is taken. A file that fails leaves the others to be
// handled all the same.
ChartFilesSetUp system_init_files(ProgramState& state, const QString& folder);

// Puts the chart settings of `state` into the chart control and loads its pen flags.
void system_init_chart(const ProgramState& state, Valmor_ChartCtl& chart);

}  // namespace qz
