#pragma once
// The program's string table, in the user's language.

#include <string>

#include "messagebox.h"
#include "string_table.h"

namespace platform {

const StringTable& programStrings();
inline std::string ResText(int id) { return programStrings().text(id); }
// Text `id` in a message box with OK only and no caption of its own.
inline void ShowText(int id) { msgBox(ResText(id), MsgOkOnly, ""); }

}  // namespace platform
