#pragma once
// The settings store's text: an INI file in the form that Qt's QSettings reads and wrote before
// (sections and keys escaped with %XX and %UXXXX, values with C escapes, quoted where they hold
// ',', ';', '=' or end in a blank, a leading '@' doubled, UTF-8). Values are texts only. A key read
// and not changed is written again exactly as it was read, so values of other kinds (a list, say)
// stay as they were.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniText {
public:
    // Reads `bytes` as QSettings does: sections of the same name are one, a later key of the same
    // name wins, comments and lines without '=' are dropped.
    static IniText parse(std::string_view bytes);
    // The whole file's text.
    std::string text() const;

    // Each key in the file's order, with its group (the section, and the part of the key before its
    // last '/', if any; "" at the top level) and its value as QSettings gives it as a text.
    void forEach(const std::function<void(const std::string& group, const std::string& key,
                                          const std::string& value)>& f) const;
    // Sets `key` of section `group`, in place of every key of that section equal to it without
    // regard to case; a new key goes to the end of its section, a new section to the end.
    void set(const std::string& group, const std::string& key, const std::string& value);
    // Removes every key of section `group` equal to `key` without regard to case.
    void remove(const std::string& group, const std::string& key);

    // A key or a value as the file holds it, and back (for QSettings' own forms).
    static std::string escapedKey(const std::string& key);
    static std::string unescapedKey(std::string_view escaped);
    static std::string escapedValue(const std::string& value);
    static std::string unescapedValue(std::string_view escaped);

private:
    struct Entry {
        std::string key;    // as QSettings names it; '/' stands for a '\' in the file
        std::string value;  // as a text
        std::string line;   // the line as read, written again while the key is not changed
    };
    struct Section {
        std::string name;  // "" for the top level ([General])
        std::vector<Entry> entries;
    };
    Section& section(const std::string& name);
    std::vector<Section> sections_;
};

// A key without regard to case, as the store compares keys.
std::string foldedKey(const std::string& key);

}  // namespace platform
