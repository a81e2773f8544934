/*
 * Draws a horizontal bar gauge: a fixed empty bar, a coloured bar whose width follows the MV
 * value, and a scale ticked every 10 % and labelled 0, 50 and 100. Setters store a field and emit
 * PropertyChanged with the property's name. The value and colour setters also recompute barWidth_
 * or barColor_, and repaint only when that result changes. The colour is kept as a QVariant and
 * turned into a 32-bit 0x00BBGGRR value by toLong, which raises a runtime error for types or texts
 * it cannot convert. ReadProperties and WriteProperties move the properties to and from a
 * name-keyed map, where a missing entry means the default.
 */
#include "mv_bar_graph.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "bar_graph.h"
#include "runtime_error.h"

namespace {

constexpr std::int32_t kBlue = 0xFF0000;

// A double rounded half to even into 32 bits, as a colour value is converted.
std::int32_t roundedLong(double d) {
    // std::nearbyint follows the current rounding mode, which by default rounds halves to even:
    // 2.5 gives 2, 3.5 gives 4.
    const double r = std::nearbyint(d);
    // NaN fails both comparisons, so it raises an overflow just like an out-of-range value.
    if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
        platform::raiseStd(platform::ErrOverflow);
    return static_cast<std::int32_t>(r);
}

// A whole text as a number, "." the decimal point whatever the locale.
std::int32_t textLong(const QString& text) {
    const QString t = text.trimmed();
    const auto number = graphs::numberAtStart(t);
    // The number must take up the whole trimmed text: " 12 " gives 12, while "12px" raises a type
    // mismatch.
    if (!number || number->second != t.size()) platform::raiseStd(platform::ErrTypeMismatch);
    return roundedLong(number->first);
}

std::int32_t toLong(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType: return 0;  // an empty value
    // True becomes -1 (all bits set), false becomes 0.
    case QMetaType::Bool: return v.toBool() ? -1 : 0;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return v.toInt();
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    // Wider integer types are checked against the 32-bit range before narrowing, so 3000000000
    // raises an overflow.
    case QMetaType::LongLong: {
        const long long n = v.toLongLong();
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            platform::raiseStd(platform::ErrOverflow);
        return static_cast<std::int32_t>(n);
    }
    case QMetaType::ULongLong:
        if (v.toULongLong() > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            platform::raiseStd(platform::ErrOverflow);
        return static_cast<std::int32_t>(v.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double: return roundedLong(v.toDouble());
    case QMetaType::QString: return textLong(v.toString());
    default: platform::raiseStd(platform::ErrTypeMismatch);
    }
}

}  // namespace

MV_BerGraph::MV_BerGraph(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    // Reading an empty bag gives every field its default. barWidth_ and barColor_ are not derived
    // here; only setValueText and applyColor set them.
    ReadProperties({});
}

QFont MV_BerGraph::ambientFont() const { return QWidget::font(); }

QFont MV_BerGraph::scaleFont() const {
    QFont labels = QWidget::font();
    labels.setPointSize(9);
    labels.setBold(true);
    return labels;
}

QSize MV_BerGraph::sizeHint() const {
    // The scale labels are drawn from 600 downward, so the height hint adds one line of the scale
    // font below that point.
    return {173, std::max(55, graphs::px(600) + QFontMetrics(scaleFont()).height())};
}

template <typename T>
void MV_BerGraph::store(T& field, const T& value, const char* name) {
    // Emits even when the new value equals the old one.
    field = value;
    emit PropertyChanged(QLatin1String(name));
}

void MV_BerGraph::setBackColor(std::int32_t v) { store(backColor_, v, "BackColor"); }
void MV_BerGraph::setForeColor(std::int32_t v) { store(foreColor_, v, "ForeColor"); }
void MV_BerGraph::setEnabled(bool v) { store(enabled_, v, "Enabled"); }
void MV_BerGraph::setFont(const QFont& v) { store(font_, v, "Font"); }
void MV_BerGraph::setBackStyle(std::int16_t v) { store(backStyle_, v, "BackStyle"); }
void MV_BerGraph::setBorderStyle(std::int16_t v) { store(borderStyle_, v, "BorderStyle"); }
void MV_BerGraph::setMaxValue(std::int16_t v) { store(maxValue_, v, "MaxValue"); }
void MV_BerGraph::setMinValue(std::int16_t v) { store(minValue_, v, "MinValue"); }

void MV_BerGraph::setValueText(const QString& text) {
    valueText_ = text;
    // A width below zero cannot be drawn: none is.
    const double width = std::max(0.0f, static_cast<float>((graphs::leadingNumber(valueText_) + 50) * 2));
    if (width == barWidth_) return;
    barWidth_ = width;
    update();
}

std::int16_t MV_BerGraph::MvValue() {
    const std::int16_t v = mvValue_;
    // Reading the value also re-derives the bar from it, unless setNoMvValue has hidden the bar.
    // mvValue_ itself is kept while the bar is hidden.
    if (!noValue_) setValueText(QString::number(v));
    return v;
}

void MV_BerGraph::setMvValue(std::int16_t v) {
    mvValue_ = v;
    noValue_ = false;
    setValueText(QString::number(mvValue_));
    emit PropertyChanged(QStringLiteral("MvValue"));
}

void MV_BerGraph::setNoMvValue() {
    // No PropertyChanged is sent here. mvValue_ is left untouched and shows again at the next
    // setMvValue.
    noValue_ = true;
    valueText_.clear();
    if (barWidth_ == 0) return;
    barWidth_ = 0;
    update();
}

void MV_BerGraph::applyColor() {
    // Conversion errors from toLong arise here, when the colour is set or read, not when the bag
    // is loaded.
    const std::int32_t color = toLong(mvColor_);
    if (color == barColor_) return;
    barColor_ = color;
    update();
}

QVariant MV_BerGraph::MvColor() {
    QVariant v = mvColor_;
    applyColor();
    return v;
}

void MV_BerGraph::setMvColor(const QVariant& v) {
    mvColor_ = v;
    applyColor();
    emit PropertyChanged(QStringLiteral("MvColor"));
}

void MV_BerGraph::InitProperties() {
    backColor_ = 0;
    foreColor_ = 0;
    enabled_ = false;
    font_ = ambientFont();
    backStyle_ = 0;
    borderStyle_ = 0;
    maxValue_ = 1050;
    minValue_ = -50;
    mvValue_ = 0;
    mvColor_ = QVariant(kBlue);
    // Going through setValueText gives the default value 0 its bar width of 100.
    setValueText(QString::number(mvValue_));
    barLeft_ = 240;
    barTop_ = 120;
    update();
}

void MV_BerGraph::ReadProperties(const QVariantMap& bag) {
    // Entries absent from the bag take the defaults. Integer entries are narrowed to 16 bits by
    // static_cast.
    auto read = [&bag](const char* name, const QVariant& byDefault) { return bag.value(QLatin1String(name), byDefault); };
    backColor_ = read("BackColor", 0).toInt();
    foreColor_ = read("ForeColor", 0).toInt();
    enabled_ = read("Enabled", false).toBool();
    font_ = read("Font", QVariant::fromValue(ambientFont())).value<QFont>();
    backStyle_ = static_cast<std::int16_t>(read("BackStyle", 0).toInt());
    borderStyle_ = static_cast<std::int16_t>(read("BorderStyle", 0).toInt());
    maxValue_ = static_cast<std::int16_t>(read("MaxValue", 1050).toInt());
    minValue_ = static_cast<std::int16_t>(read("MinValue", -50).toInt());
    mvValue_ = static_cast<std::int16_t>(read("MvValue", 0).toInt());
    mvColor_ = read("MvColor", kBlue);
}

QVariantMap MV_BerGraph::WriteProperties() const {
    QVariantMap bag;
    auto put = [&bag](const char* name, const QVariant& value, const QVariant& byDefault) {
        // Only properties that differ from their defaults are stored, so a control left at its
        // defaults gives an empty bag.
        if (value != byDefault) bag.insert(QLatin1String(name), value);
    };
    put("BackColor", backColor_, 0);
    put("ForeColor", foreColor_, 0);
    put("Enabled", enabled_, false);
    put("Font", QVariant::fromValue(font_), QVariant::fromValue(ambientFont()));
    put("BackStyle", int(backStyle_), 0);
    put("BorderStyle", int(borderStyle_), 0);
    put("MaxValue", int(maxValue_), 1050);
    put("MinValue", int(minValue_), -50);
    put("MvValue", int(mvValue_), 0);
    put("MvColor", mvColor_, kBlue);
    return bag;
}

void MV_BerGraph::paintEvent(QPaintEvent*) {
    using graphs::px;
    QPainter p(this);
    const QColor ink = palette().color(QPalette::WindowText);
    // The empty bar, then the bar in front of it.
    const QRect back = graphs::pixelRect(240, 120, 2202, 372);
    p.fillRect(back, palette().color(QPalette::Base));
    p.setPen(ink);
    p.drawRect(back.adjusted(0, 0, -1, -1));
    // barWidth_ is in the same units as pixelRect's other arguments. A width that comes to no
    // pixels draws nothing, not even the outline.
    const QRect bar = graphs::pixelRect(barLeft_, barTop_, barWidth_, 370);
    if (bar.width() > 0) {
        // barColor_ holds 0x00BBGGRR, so the default kBlue, 0xFF0000, paints blue.
        p.fillRect(bar, graphs::colorFromBgr(barColor_));
        p.setPen(Qt::black);
        p.drawRect(bar.adjusted(0, 0, -1, -1));
    }
    // Ticks every 10 %, with "0", "50" and "100" under the 0, 50 and 100 % ones.
    p.setPen(ink);
    // Eleven ticks, 200 units apart from 340 to 2340, running from 490 down to the label line at
    // 600.
    for (int i = 0; i <= 10; ++i) p.drawLine(px(340 + 200 * i), px(490), px(340 + 200 * i), px(600) - 1);
    p.setFont(scaleFont());
    p.drawText(graphs::pixelRect(290, 600, 135, 255), Qt::AlignLeft | Qt::TextDontClip, QStringLiteral("0"));
    p.drawText(graphs::pixelRect(1240, 600, 255, 255), Qt::AlignLeft | Qt::TextDontClip, QStringLiteral("50"));
    p.drawText(graphs::pixelRect(2180, 600, 375, 255), Qt::AlignLeft | Qt::TextDontClip, QStringLiteral("100"));
}
