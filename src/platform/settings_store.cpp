#include "settings_store.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

namespace platform {

namespace {

// Stored key by folded key, per section: looking a key up by scanning the section's keys on
// every read is too slow for the display, which reads channel names on every poll step.
std::map<QString, std::map<QString, QString>> keyIndex;

QSettings& store() {
    // Reopened when the configuration folder changes, so that tests can point
    // XDG_CONFIG_HOME at a folder of their own.
    static std::unique_ptr<QSettings> s;
    static QByteArray openedFor;
    QByteArray now = qgetenv("XDG_CONFIG_HOME");
    if (!s || now != openedFor) {
        s.reset();
        keyIndex.clear();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           now.isEmpty() ? QString() : QString::fromLocal8Bit(now));
        s = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                        QString::fromUtf8(kAppName));
        openedFor = now;
    }
    return *s;
}

// The key as stored in the open group, whatever its case; empty when there is none.
QString findKey(QSettings& s, const QString& key) {
    auto [it, made] = keyIndex.try_emplace(s.group());
    if (made)
        for (const QString& k : s.childKeys()) it->second[k.toLower()] = k;
    auto found = it->second.find(key.toLower());
    return found == it->second.end() ? QString() : found->second;
}

int batches = 0;

// Writes the file unless a batch will.
void written(QSettings& s) {
    if (batches == 0) s.sync();
}

void rememberKey(QSettings& s, const QString& key) { keyIndex[s.group()][key.toLower()] = key; }
void forgetKey(QSettings& s, const QString& key) { keyIndex[s.group()].erase(key.toLower()); }

}  // namespace

std::string GetSetting(const std::string& section, const std::string& key,
                       const std::string& defaultValue) {
    QSettings& s = store();
    s.beginGroup(QString::fromUtf8(section));
    QString k = findKey(s, QString::fromUtf8(key));
    std::string result = defaultValue;
    if (!k.isEmpty()) result = s.value(k).toString().toStdString();
    s.endGroup();
    return result;
}

void SaveSetting(const std::string& section, const std::string& key, const std::string& value) {
    QSettings& s = store();
    s.beginGroup(QString::fromUtf8(section));
    QString folded = QString::fromUtf8(key).toLower();
    QString old = findKey(s, folded);
    if (!old.isEmpty() && old != folded) s.remove(old);
    s.setValue(folded, QString::fromUtf8(value));
    rememberKey(s, folded);
    s.endGroup();
    written(s);
}

void DeleteSetting(const std::string& section, const std::string& key) {
    QSettings& s = store();
    s.beginGroup(QString::fromUtf8(section));
    QString k = findKey(s, QString::fromUtf8(key));
    if (!k.isEmpty()) {
        s.remove(k);
        forgetKey(s, k);
    }
    s.endGroup();
    written(s);
}

SettingsBatch::SettingsBatch() { ++batches; }

SettingsBatch::~SettingsBatch() {
    if (--batches == 0) store().sync();
}

std::string settingsFilePath() { return store().fileName().toStdString(); }

}  // namespace platform
