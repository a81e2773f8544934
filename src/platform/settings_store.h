#pragma once
// The per-user settings store: texts under an application, a section and a key. Key names
// are compared without regard to case. The store is an INI file that QSettings reads as it wrote
// it; a save writes it whole (whole_file.h), over what is on the disk then, so it keeps its owner,
// group, permissions and access list, and the keys another copy of the program saved meanwhile.
// It rewrites only the lines of the keys it changes (ini_text.h): a key keeps the spelling the
// file has, and a new one is written as the program spells it.
// A save that cannot be written is told to the operator, once for a run of them, and the value
// stays as set for this run; the next save that succeeds writes it too.

#include <string>

namespace platform {

constexpr const char* kAppName = "VALMOR KORDANE";
constexpr const char* kSection = "QZ-510 Monitor";

// A save writes only this run's changes: storing a key as this run last read it (where it was not
// there, the default it was read with, if always the same one) or stored it, or deleting one it
// last found not there, is no change, and the file keeps what another copy saved for that key.
std::string GetSetting(const std::string& section, const std::string& key,
                       const std::string& defaultValue = std::string());
void SaveSetting(const std::string& section, const std::string& key, const std::string& value);
void DeleteSetting(const std::string& section, const std::string& key);

// While a batch lives, saves and deletes are kept for this run (reads see them) and written
// together, in one save of the whole file, when the last batch ends: many keys stored at one go
// (the exit's) cost one write of the file, not one a key. That save is told as any save is.
class SettingsBatch {
public:
    SettingsBatch();
    ~SettingsBatch();
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;
};

// Path of the store's file: `$XDG_CONFIG_HOME/VALMOR KORDANE.ini`, `~/.config/...` where
// XDG_CONFIG_HOME is not set.
std::string settingsFilePath();

}  // namespace platform
