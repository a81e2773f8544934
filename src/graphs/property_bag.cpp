/*
 * Keeps a control's stored properties as name-value pairs in a vector searched front to back, so
 * entries stay in the order each name was first written and a rewrite keeps its place. Writing a
 * value that sameValue finds equal to the given default removes the name, so a later read returns
 * the reader's default.
 */
#include "property_bag.h"

#include <QMetaType>
#include <algorithm>
#include <optional>

namespace qz {

namespace {

// Any integer with its sign apart, so that large unsigned values compare as well.
struct Wide {
    bool negative;
    unsigned long long magnitude;
    bool operator==(const Wide&) const = default;
};

std::optional<Wide> integerValue(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const long long n = v.toLongLong();
        // The magnitude comes from unsigned negation, so the lowest long long gets its true size
        // without signed overflow. Zero is never negative, so a signed 0 and an unsigned 0 compare
        // equal.
        return Wide{n < 0, n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n)};
    }
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return Wide{false, v.toULongLong()};
    default:
        return std::nullopt;
    }
}

}  // namespace

bool PropertyBag::sameValue(const QVariant& a, const QVariant& b) {
    const auto x = integerValue(a);
    const auto y = integerValue(b);
    // An integer never equals a non-integer: a default of 0 matches neither the text "0" nor a
    // bool false.
    if (x || y) return x && y && *x == *y;
    if (a.metaType() != b.metaType()) return false;
    return a == b;
}

std::vector<PropertyBag::Entry>::const_iterator PropertyBag::find(const QString& name) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == name; });
}

bool PropertyBag::contains(const QString& name) const { return find(name) != entries_.end(); }

QVariant PropertyBag::ReadProperty(const QString& name, const QVariant& defaultValue) const {
    const auto it = find(name);
    return it == entries_.end() ? defaultValue : it->second;
}

void PropertyBag::WriteProperty(const QString& name, const QVariant& value, const QVariant& defaultValue) {
    // A mutable iterator at the same offset as the one find returns, so the entry can be erased or
    // rewritten.
    const auto it = entries_.begin() + (find(name) - entries_.cbegin());
    if (defaultValue.isValid() && sameValue(value, defaultValue)) {
        if (it != entries_.end()) entries_.erase(it);
        return;
    }
    if (it != entries_.end()) it->second = value;
    else entries_.emplace_back(name, value);
}

}  // namespace qz
