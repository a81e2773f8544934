#pragma once
// The program's section of the settings store as it is on disk, keys folded: for tests that
// check exactly what was saved.

#include <QSettings>
#include <map>
#include <string>

#include "settings_store.h"

namespace testsupport {

using Store = std::map<std::string, std::string>;

inline Store storedSettings() {
    QSettings file(QString::fromStdString(platform::settingsFilePath()), QSettings::IniFormat);
    file.beginGroup(platform::kSection);
    Store all;
    for (const QString& k : file.childKeys()) all[k.toLower().toStdString()] = file.value(k).toString().toStdString();
    return all;
}

}  // namespace testsupport
