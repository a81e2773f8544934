#pragma once
// The stored property set a host keeps for one control instance: names to values, in the
// order they were written.

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace qz {

class PropertyBag {
public:
    using Entry = std::pair<QString, QVariant>;

    // The stored value, or defaultValue when the name is not stored.
    QVariant ReadProperty(const QString& name, const QVariant& defaultValue = QVariant()) const;
    // Stores the value unless it equals defaultValue; then any stored value of the name is
    // dropped, so that a later read gives the default. Without a default the value is stored.
    void WriteProperty(const QString& name, const QVariant& value, const QVariant& defaultValue = QVariant());

    bool contains(const QString& name) const;
    bool isEmpty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

    // Equality as the set compares a value with its default: integers by value whatever their
    // width and sign, anything else by type and value.
    static bool sameValue(const QVariant& a, const QVariant& b);

private:
    std::vector<Entry>::const_iterator find(const QString& name) const;
    std::vector<Entry> entries_;
};

}  // namespace qz
