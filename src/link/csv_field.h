#pragma once
// A field of the program's CSV files (the alarm history, the log, the export).

#include <string>

namespace qz {

// A field between double quotes, a quote inside it doubled: a spreadsheet reads back the text
// as it was, whatever it holds.
inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

}  // namespace qz
