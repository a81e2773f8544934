#pragma once
// Text form shared by the program's CSV files: quoted fields, CR LF line ends, the date and
// time in the user's regional forms; the whole-record write of csv_record.h.

#include <ctime>
#include <string>

#include "csv_field.h"
#include "csv_record.h"

namespace qz {

// The current date in the system's short date form and the time in its long time form. The
// forms are taken from the system locale once and kept for the run.
std::string shortDateText(const std::tm& t);
std::string longTimeText(const std::tm& t);

}  // namespace qz
