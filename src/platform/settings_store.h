#pragma once
// The per-user settings store: texts under an application, a section and a key. Key names
// are compared without regard to case.

#include <string>

namespace platform {

constexpr const char* kAppName = "VALMOR KORDANE";
constexpr const char* kSection = "QZ-510 Monitor";

std::string GetSetting(const std::string& section, const std::string& key,
                       const std::string& defaultValue = std::string());
void SaveSetting(const std::string& section, const std::string& key, const std::string& value);
void DeleteSetting(const std::string& section, const std::string& key);

// Each save and delete is written to the file at once. While a batch lives they are written
// together, once, when the last batch ends: many keys stored at one go (the exit's) cost one
// write of the file, not one a key.
class SettingsBatch {
public:
    SettingsBatch();
    ~SettingsBatch();
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;
};

// Path of the store's file (for messages and tests).
std::string settingsFilePath();

}  // namespace platform
