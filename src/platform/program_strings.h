#pragma once
// The program's string table, in the user's language.

#include <string>

#include "string_table.h"

namespace platform {

const StringTable& programStrings();
inline std::string ResText(int id) { return programStrings().text(id); }

}  // namespace platform
