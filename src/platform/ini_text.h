#pragma once
// The settings store's text: an INI file in the form that Qt's QSettings reads and wrote before
// (sections and keys escaped with %XX and %UXXXX, values with C escapes, quoted where they hold
// ',', ';', '=' or end in a blank, a leading '@' doubled, UTF-8). Values are texts only. A change
// rewrites only the lines of the keys it changes: every other byte stays where it was, so values of
// other kinds (a list, say), comments and lines that no reader takes for a key stay as they were.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniText {
public:
    // Reads `bytes` as QSettings does: sections of the same name are one, a later key of the same
    // name wins, comments and lines without '=' are dropped, and a key that QSettings never finds
    // (its name with a '/' at either end or two together: `a\=`, `\k`, a key of `[]`) is none.
    static IniText parse(std::string_view bytes);
    // The whole file's text: the bytes read with this text's changes, and nothing else changed.
    std::string text() const;

    // Each key in the file's order, with its group (the section, and the part of the key before its
    // last '/', if any; "" at the top level) and its value as QSettings gives it as a text.
    void forEach(const std::function<void(const std::string& group, const std::string& key,
                                          const std::string& value)>& f) const;
    // Sets `key` of section `group`: every line of that section whose key is equal to it without
    // regard to case takes the value in its place, with the key as the file spells it. A key not
    // there yet is written as `key` spells it after the last line of its section, a new section at
    // the end; where that would follow a last line that takes in what follows it (one that ends in
    // a backslash or inside quotes), it goes before that line, which stays the last.
    void set(const std::string& group, const std::string& key, const std::string& value);
    // Removes every line of section `group` whose key is equal to `key` without regard to case.
    void remove(const std::string& group, const std::string& key);

    // A key or a value as the file holds it, and back (for QSettings' own forms).
    static std::string escapedKey(const std::string& key);
    static std::string unescapedKey(std::string_view escaped);
    static std::string escapedValue(const std::string& value);
    static std::string unescapedValue(std::string_view escaped);

private:
    // Sections by the name their keys have in QSettings: "" at the top level, else the name and '/'.
    struct Entry {
        std::string section;
        std::string key;     // as QSettings names it; '/' stands for a '\' in the file
        std::string folded;  // without regard to case
        std::string value;   // as a text
        // Its line in the file: the start, the '=', the end, and past the line end after it.
        std::size_t start, equals, end, next;
        bool first;  // on the file's first line
        enum class Change { None, Set, Removed } change = Change::None;
        std::string newValue;
    };
    struct Added {
        std::string key, folded, value;
    };
    struct Section {
        std::string name;
        std::string header;     // its section line as the file last has it ("" for none)
        std::size_t after = 0;  // past the last line of its last part in the file
        bool inFile = false;
        std::vector<Added> added;  // keys not in the file
    };
    Section& section(const std::string& name);
    const Section& section(const std::string& name) const;
    // Its section line: as the file last has it, else as QSettings writes it.
    static std::string headerOf(const Section& s);
    std::string bytes_;
    bool marked_ = false;     // a byte-order mark opens the file
    bool lastToEnd_ = false;  // the last line goes on to the file's end (no line end after it)
    std::vector<Entry> entries_;
    std::vector<Section> sections_;
    // The last line, where it would take in what follows it.
    struct OpenEnd {
        std::size_t start = 0;
        bool header = false;
        std::string section;  // the section it is in (for a section line, the one before it)
        int entry = -1;
    };
    std::optional<OpenEnd> openEnd_;
};

// A key without regard to case, as the store compares keys.
std::string foldedKey(const std::string& key);

}  // namespace platform
