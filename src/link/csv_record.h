#pragma once
// Records of the program's CSV files (the log, the alarm history): each written whole or not at
// all, and a run of records that cannot be written told to the operator once.

#include <string>

#include "write_failure.h"

namespace qz {

// Writes `text` to the end of the file at `path` (created when missing; emptied first when
// `replace`), with one write, and closes it. When the write fails, the file is cut back to
// the length it had, so no part of `text` stays in it. A file whose last line has no line end
// gets one first, so the text always starts on a line of its own. Gives 0, or the error number
// of the failure.
int appendWhole(const std::string& path, const std::string& text, bool replace = false);

}  // namespace qz
