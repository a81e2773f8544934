#pragma once
// The settings store's text: an INI file in the form that Qt's QSettings reads and wrote before
// (sections and keys escaped with %XX and %UXXXX, values with C escapes, quoted where they hold
// ',', ';', '=' or end in a blank, a leading '@' doubled, UTF-8). Values are read as the text
// QSettings gives for them, and written as texts. A change rewrites only the lines of the keys it
// changes: every other byte stays where it was, so values of other kinds (a list, say), comments
// and lines that no reader takes for a key stay as they were.

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class IniText {
public:
    // Reads `bytes` as QSettings reads the whole file (to list its keys, or to save): sections of
    // the same name are one; of a key that more than one section holds (a key of [General] or of
    // another section written with the group's path, `QZ-510%20Monitor\Port`), the section whose
    // name sorts last holds the one read, and in it the last line of the key; comments and lines
    // without '=' are dropped, and a key that QSettings never finds (its name with a '/' at either
    // end or two together: `a\=`, `\k`, a key of `[]`) is none. Time linear in the file.
    static IniText parse(std::string_view bytes);
    // The whole file's text: the bytes read with this text's changes, and nothing else changed.
    std::string text() const;

    // Each key read, with its group (the section, and the part of the key before its last '/', if
    // any; "" at the top level) and its value as QSettings gives it as a text.
    void forEach(const std::function<void(const std::string& group, const std::string& key,
                                          const std::string& value)>& f) const;
    // Sets `key` of `group`: every line of the group's own section whose key is equal to it without
    // regard to case takes the value in its place, with the key as the file spells it; a line of
    // the same key in another section (`QZ-510%20Monitor\Port` in [General]) goes, as a save of
    // QSettings moves it to its group's section. A key not in the group's section yet is written as
    // `key` spells it after the last line of that section, a new section at the end; where that
    // would follow a last line that takes in what follows it (one that ends in a backslash or
    // inside quotes), it goes before that line, which stays the last.
    void set(const std::string& group, const std::string& key, const std::string& value);
    // Removes every line, in any section, that QSettings reads as `key` of `group` without regard
    // to the key's case.
    void remove(const std::string& group, const std::string& key);

    // A key or a value as the file holds it, and back (for QSettings' own forms).
    static std::string escapedKey(const std::string& key);
    static std::string unescapedKey(std::string_view escaped);
    static std::string escapedValue(const std::string& value);
    static std::string unescapedValue(std::string_view escaped);

private:
    struct Entry {
        int section;  // of sections_
        QString name;  // the whole key as QSettings names it: the section's name and the key, '/' for '\'
        std::string value;  // as a text
        // Its line in the file: the start, the '=', the end, and past the line end after it.
        std::size_t start, equals, end, next;
        bool first;  // on the file's first line
        enum class Change { None, Set, Removed } change = Change::None;
        std::string newValue;
    };
    // A key not in the file yet.
    struct Added {
        std::string key, value;
        std::uint64_t order;  // of the last set
        bool live;
    };
    // Sections by the name their keys have in QSettings: "" at the top level, else the name and '/'.
    struct Section {
        QString name;
        std::string header;     // its section line as the file last has it, up to its ']' ("" for none)
        std::size_t after = 0;  // past the last line of its last part in the file
        bool inFile = false;
        std::vector<Added> added;  // keys not in the file
        std::unordered_map<QString, std::size_t> addedByKey;  // by the key without regard to case
    };
    int section(const QString& name);
    // Lines changed by set() or remove() of `key` of `group`: its own section's, and the others.
    struct Lines {
        int own;         // the group's section
        QString folded;  // the key without regard to case
        const std::vector<int>* lines;
    };
    Lines linesOf(const std::string& group, const std::string& key);
    // Its section line: as the file last has it, else as QSettings writes it.
    static std::string headerOf(const Section& s);
    std::string bytes_;
    bool marked_ = false;     // a byte-order mark opens the file
    bool lastToEnd_ = false;  // the last line goes on to the file's end (no line end after it)
    std::vector<Entry> entries_;
    std::vector<Section> sections_;
    std::unordered_map<QString, int> sectionByName_;
    // Entries by the whole key with its last part without regard to case.
    std::unordered_map<QString, std::vector<int>> entriesByKey_;
    std::uint64_t sets_ = 0;
    // The last line, where it would take in a line after it.
    struct OpenEnd {
        std::size_t start = 0;
        bool header = false;
        int section = -1;  // the section it is in (for a section line, the one before it)
        int entry = -1;
    };
    std::optional<OpenEnd> openEnd_;
};

// A key without regard to case, as the store compares keys.
std::string foldedKey(const std::string& key);

}  // namespace platform
