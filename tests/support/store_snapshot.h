#pragma once
// The program's section of the settings store as it is on disk, keys folded: for tests that
// check exactly what was saved. Read by QSettings itself, from a copy of a name of its own each
// time: QSettings keeps what it read of a file, and may take a file rewritten within the same
// moment at the same size for the one it read before.

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <map>
#include <string>

#include "settings_store.h"

namespace testsupport {

using Store = std::map<std::string, std::string>;

// What QSettings reads from the store's file, or from `path`, by section and key: each value as a
// text, or with `withKinds` a value of another kind (a list) as its kind and items. A key it lists
// but never finds by that name (`a/`, `/k`) is none.
inline std::map<std::string, Store> settingsAsQtReads(bool withKinds = false,
                                                      const QString& path = QString::fromStdString(platform::settingsFilePath())) {
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.ini");
    QFile::copy(path, copy);
    QSettings file(copy, QSettings::IniFormat);
    std::map<std::string, Store> all;
    for (const QString& k : file.allKeys()) {
        if (!file.contains(k)) continue;
        const qsizetype slash = k.lastIndexOf(u'/');
        const QVariant v = file.value(k);
        const QString text = !withKinds || v.typeId() == QMetaType::QString
                                 ? v.toString()
                                 : QString::fromUtf8(v.typeName()) + ": " + v.toStringList().join(u'|');
        all[slash < 0 ? std::string() : k.left(slash).toStdString()][k.mid(slash + 1).toStdString()] = text.toStdString();
    }
    return all;
}

inline Store storedSettings() {
    Store folded;
    const auto all = settingsAsQtReads();
    const auto section = all.find(platform::kSection);
    if (section == all.end()) return folded;
    for (const auto& [k, v] : section->second) folded[QString::fromStdString(k).toLower().toStdString()] = v;
    return folded;
}

}  // namespace testsupport
