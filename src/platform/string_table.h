#pragma once
// String tables: lines of "id<TAB>text". In the text, \s is a blank (so that leading and
// trailing blanks survive), \t a tab, \n a line break, \r a carriage return and \\ a
// backslash.

#include <map>
#include <string>

namespace platform {

class StringTable {
public:
    StringTable() = default;
    // `english` and `japanese` are the tables' contents; the Japanese one is used when the
    // user's language is Japanese, and any id it lacks comes from the English one.
    StringTable(const std::string& english, const std::string& japanese, bool useJapanese);

    static std::map<int, std::string> parse(const std::string& tsv);
    static std::string unescape(const std::string& text);

    // The text of `id`, or empty when no table has it.
    std::string text(int id) const;
    bool has(int id) const;

private:
    std::map<int, std::string> primary_;
    std::map<int, std::string> fallback_;
};

// The user's language is Japanese: the first of QZ510_LANG, LC_ALL, LC_MESSAGES and LANG that
// is set begins with "ja".
bool userLanguageIsJapanese();

// Reads a compiled-in resource file; empty when missing.
std::string readResource(const std::string& path);

}  // namespace platform
