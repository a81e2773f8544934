/*
 * Turns tab-separated tables into maps from id to text and looks texts up by id. parse reads each
 * line and decodes its text through unescape. The constructor keeps the chosen table as primary
 * and, for Japanese, the English one as fallback; text and has try primary first.
 * userLanguageIsJapanese chooses the language, and readResource loads a table's bytes through
 * QFile.
 */
#include "string_table.h"

#include <QFile>
#include <cstdlib>
#include <sstream>

namespace platform {

std::string StringTable::unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char n = text[++i];
        switch (n) {
        case 's': out += ' '; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // An unknown escape keeps its backslash: "a\qb" stays "a\qb".
        default: out += '\\'; out += n; break;
        }
    }
    return out;
}

std::map<int, std::string> StringTable::parse(const std::string& tsv) {
    std::map<int, std::string> table;
    std::istringstream in(tsv);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the CR of a CRLF line, so that files with Windows line ends parse alike.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        char* end = nullptr;
        std::string idText = line.substr(0, tab);
        long id = std::strtol(idText.c_str(), &end, 10);
        // The id must be the whole text before the tab: "12x" or an empty id skips the line. A
        // repeated id keeps its last line.
        if (idText.empty() || *end != '\0') continue;
        table[static_cast<int>(id)] = unescape(line.substr(tab + 1));
    }
    return table;
}

StringTable::StringTable(const std::string& english, const std::string& japanese,
                         bool useJapanese) {
    if (useJapanese) {
        primary_ = parse(japanese);
        fallback_ = parse(english);
    } else {
        primary_ = parse(english);
    }
}

std::string StringTable::text(int id) const {
    if (auto it = primary_.find(id); it != primary_.end()) return it->second;
    if (auto it = fallback_.find(id); it != fallback_.end()) return it->second;
    return {};
}

bool StringTable::has(int id) const { return primary_.count(id) || fallback_.count(id); }

bool userLanguageIsJapanese() {
    // QZ510_LANG (ja or en) lets one try the other interface without changing the locale.
    for (const char* var : {"QZ510_LANG", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // Only the first variable that is set and not empty decides: with LC_ALL=C, LANG=ja_JP is
        // never looked at.
        if (v && *v) return std::string(v).rfind("ja", 0) == 0;
    }
    return false;
}

std::string readResource(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // A missing or unreadable file gives the same empty text as an empty one.
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray data = f.readAll();
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

}  // namespace platform
