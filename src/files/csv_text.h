#pragma once
// Text form shared by the program's CSV files: quoted fields, CR LF line ends, the date and
// time in the user's regional forms, and a file write that never leaves half a record.

#include <ctime>
#include <string>

#include "csv_field.h"

namespace qz {

// The current date in the system's short date form and the time in its long time form. The
// forms are taken from the system locale once and kept for the run.
std::string shortDateText(const std::tm& t);
std::string longTimeText(const std::tm& t);

// Writes `text` to the end of the file at `path` (created when missing; emptied first when
// `replace`), with one write, and closes it. When the write fails, the file is cut back to
// the length it had, so no part of `text` stays in it. A file whose last line has no line end
// gets one first, so the text always starts on a line of its own. Gives 0, or the error number
// of the failure.
int appendWhole(const std::string& path, const std::string& text, bool replace = false);

}  // namespace qz
