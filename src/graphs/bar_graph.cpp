/*
 * Draws one channel's bar gauge and holds the number parsing and formatting it needs. Setters
 * store a property and emit PropertyChanged under its stored name, and change repaints only when a
 * shown field really differs. Redraw derives the twip layout from the widget size and ends in
 * SetValue. SetValue sizes the bar from Value against scale ends parsed back out of their
 * displayed texts, so the ends read back rounded. A left press and release on the same area emits
 * Click, or on a scale text writes SetChannel and SetItemNo into the shared program state before
 * asking the host to edit that limit.
 */
#include "bar_graph.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "messagebox.h"
#include "stored_text.h"
#include "program_state.h"
#include "read_values.h"

namespace graphs {

// Each edge is rounded on its own and the far corner is inclusive, so areas that meet share no
// pixel: left 30, width 60 twips covers pixels 2..5.
QRect pixelRect(double left, double top, double width, double height) {
    return QRect(QPoint(px(left), px(top)), QPoint(px(left + width) - 1, px(top + height) - 1));
}

// Only the leading ASCII run is copied, so a non-ASCII character ends the number. The sign is
// stripped because from_chars takes no '+', then put back on the value; the returned length still
// counts it.
std::optional<std::pair<double, qsizetype>> numberAtStart(QStringView text) {
    std::string s;
    for (qsizetype i = 0; i < text.size() && text[i].unicode() < 128; ++i) s += static_cast<char>(text[i].unicode());
    const bool negative = !s.empty() && s[0] == '-';
    const std::size_t start = !s.empty() && (negative || s[0] == '+') ? 1 : 0;
    // Digits or a point must come first: from_chars would also take "inf" and "nan".
    if (start >= s.size() || !(std::isdigit(static_cast<unsigned char>(s[start])) || s[start] == '.')) return {};
    double v = 0;
    const auto r = std::from_chars(s.data() + start, s.data() + s.size(), v);
    // An out-of-range match is taken as infinite, and the sign below still applies, so "-1e999"
    // gives minus infinity.
    if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
    else if (r.ec != std::errc()) return {};
    return std::pair{negative ? -v : v, static_cast<qsizetype>(r.ptr - s.data())};
}

// Only spaces are skipped: " 12.5 mA" gives 12.5, "abc" gives 0.
double leadingNumber(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    const auto number = numberAtStart(text.mid(i));
    return number ? number->first : 0;
}

// Rounds the scaled integer itself so halves go away from zero: 2.25 at one decimal scales to
// 22.5, rounds to 23 and prints "2.3".
QString fixedText(double value, int decimals) {
    const double scaled = std::round(value * std::pow(10.0, decimals));
    // A value beyond what a long long can hold falls back to Qt's own formatting.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 1e18) return QString::number(value, 'f', decimals);
    const long long n = static_cast<long long>(scaled);
    // Padding to decimals+1 digits keeps an integer digit: 0.05 at two decimals gives n=5, then
    // "005", then "0.05".
    QString digits = QString::number(n < 0 ? -n : n).rightJustified(decimals + 1, u'0');
    if (decimals > 0) digits.insert(digits.size() - decimals, u'.');
    // A small negative that rounds to zero, such as -0.04 at one decimal, prints "0.0" without a
    // sign.
    return n < 0 ? u'-' + digits : digits;
}

QString generalText(float value) {
    char buf[32];
    // Seven significant digits, the precision of a single.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 7);
    // to_chars writes no terminator, so the length comes from r.ptr.
    return QString::fromLatin1(buf, r.ptr - buf);
}

QColor colorFromBgr(std::int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

}  // namespace graphs

using graphs::px;

namespace {
// These are in the 0x00BBGGRR form that colorFromBgr reads, so the high byte is blue.
constexpr std::int32_t kBlue = 0xFF0000;
constexpr std::int32_t kRed = 0x0000FF;
const QColor kFrameGrey = graphs::colorFromBgr(0xC0C0C0);

// A count above its limit is refused with a warning and the limit kept.
std::uint8_t capped(std::uint8_t v, std::uint8_t limit, const char* message) {
    if (v <= limit) return v;
    platform::msgBox(message, platform::MsgCritical | platform::MsgOkOnly, "Warning");
    return limit;
}
}  // namespace

// Equal values, including an identical tick vector, schedule no repaint.
template <typename T>
void BarGr::change(T& field, const T& value) {
    if (field == value) return;
    field = value;
    update();
}

BarGr::BarGr(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    // Not smaller than 300 x 1000 twips.
    setMinimumSize(20, 67);
    // As the control starts: the scale texts without decimals, as the decimals are set after.
    setMin(0);
    setMax(100);
    setValue(50);
    setNrPM(0);
    setNumDecimals(1);
    setNrIntervals(10);
    // This runs before the stored properties load. NumDecimals is already 1 by then, so
    // ReadProperties below rewrites the ends as "0.0" and "100.0".
    Redraw();
    // The host's page stores none of these properties: all load with their defaults.
    ReadProperties({});
}

void BarGr::setTipText(const QString& text) {
    tipText_ = text;
    emit PropertyChanged(QStringLiteral("TipText"));
}

// The channel number is kept only as the index text and parsed back, so text without a leading
// number reads 0.
std::uint8_t BarGr::NrPM() const { return static_cast<std::uint8_t>(std::lround(graphs::leadingNumber(indexText_))); }

void BarGr::setNrPM(std::uint8_t v) {
    change(indexText_, QString::number(v));
    emit PropertyChanged(QStringLiteral("NrPM"));
}

void BarGr::setNrIntervals(std::uint8_t v) {
    nrIntervals_ = capped(v, 50, "Number of X grids must be less than 50");
    // Emitted even when the value was capped or left unchanged, and no repaint is asked for here.
    emit PropertyChanged(QStringLiteral("NrIntervals"));
}

void BarGr::setNumDecimals(std::uint8_t v) {
    numDecimals_ = capped(v, 5, "Number of decimals must be less than 5");
    emit PropertyChanged(QStringLiteral("NumDecimals"));
}

void BarGr::setValue(float v) {
    // Raising this first undoes an earlier setNoValue before SetValue rebuilds the bar and its
    // text.
    value_ = v;
    valueShown_ = true;
    SetValue();
    emit PropertyChanged(QStringLiteral("Value"));
}

void BarGr::setAlarmMin(float v) {
    alarmMin_ = v;
    emit PropertyChanged(QStringLiteral("AlarmMin"));
}

void BarGr::setAlarmMax(float v) {
    alarmMax_ = v;
    emit PropertyChanged(QStringLiteral("AlarmMax"));
}

// For example, 36 x 120 pixels is 540 x 1800 twips. That gives a frame 360 wide and 920 high at
// (30,400), a bar 300 wide from 60, the value text at 1515 and the min text at 1305.
void BarGr::Redraw() {
    const float W = static_cast<float>(width() * graphs::kTwipsPerPixel);
    const float H = static_cast<float>(height() * graphs::kTwipsPerPixel);
    change(valueTop_, double(H - 285));
    change(minTop_, double(H - 495));
    change(maxTop_, 215.0);
    change(backTop_, 400.0);
    change(backLeft_, 30.0);
    change(backWidth_, double(W * 2 / 3));
    change(backHeight_, double(H - 880));
    // These read backLeft_ and backWidth_ as just updated, so they must follow them.
    change(barLeft_, backLeft_ + 30);
    change(barWidth_, backWidth_ - 60);
    std::vector<double> ticks;
    // No intervals, no ticks: the step would divide by zero.
    if (nrIntervals_ > 0) {
        const float y0 = static_cast<float>(backTop_ + 30);
        // With 10 intervals and a frame 920 high, the ticks run from 430 in steps of 86, eleven in
        // all, the last at 1290, which is the frame bottom minus 30.
        const float d = static_cast<float>(backHeight_ - 60) / nrIntervals_;
        for (int i = 0; i <= nrIntervals_; ++i) ticks.push_back(y0 + i * d);
    }
    change(ticks_, ticks);
    change(tickLeft_, backLeft_ + backWidth_);
    // Runs last because it reads backTop_ and backHeight_ as set here.
    SetValue();
}

void BarGr::SetValue() {
    // After setNoScale both texts are empty and read as 0, so the ends are equal and the bar stays
    // empty.
    const float low = Min();
    const float high = Max();
    float height = 0;
    // Equal ends give no ratio: the bar stays empty.
    if (high != low) {
        // With min 0, max 100, value 50 and a frame 920 high, r is 0.5 and the height is 430, so
        // the bar top is 400+920-30-430 = 860.
        float r = (value_ - low) / (high - low);
        if (!(r > 0)) r = 0;  // also a value that is not a number
        if (r > 1) r = 1;
        height = r * static_cast<float>(backHeight_ - 60);
    }
    change(barHeight_, double(height));
    change(barTop_, backTop_ + backHeight_ - 30 - barHeight_);
    // Hidden when the value is hidden or the height is zero, as for a value at or below min.
    change(barShown_, valueShown_ && height > 0);
    change(valueText_, valueShown_ ? graphs::fixedText(value_, numDecimals_) : QString());
}

void BarGr::setNoScale() {
    // No PropertyChanged is emitted, and Min and Max read 0 until they are set again.
    change(minText_, QString());
    change(maxText_, QString());
    SetValue();
}

void BarGr::setNoValue() {
    valueShown_ = false;
    SetValue();
}

// A later setAlarmstatas replaces the grey.
void BarGr::setAlarmNotRead() { change(barColor_, std::int32_t{0x808080}); }

float BarGr::Min() const { return static_cast<float>(graphs::leadingNumber(minText_)); }
float BarGr::Max() const { return static_cast<float>(graphs::leadingNumber(maxText_)); }

// With no decimals the shortest single-precision text is used, so 12.5 stays "12.5" rather than
// rounding.
QString BarGr::scaleText(float v) const {
    return numDecimals_ == 0 ? graphs::generalText(v) : graphs::fixedText(v, numDecimals_);
}

// The bar is resized only by the next SetValue, as through setValue or Redraw.
void BarGr::setMin(float v) {
    change(minText_, scaleText(v));
    emit PropertyChanged(QStringLiteral("Min"));
}

void BarGr::setMax(float v) {
    change(maxText_, scaleText(v));
    emit PropertyChanged(QStringLiteral("Max"));
}

void BarGr::setAlarmstatas(std::int16_t status) {
    // Only bits 0x3CC count. Exactly 0x004 picks the first alarm colour and exactly 0x008 the
    // second. A single one of 0x040..0x200 gives red and none gives blue. Any other mix, such as
    // 0x00C, gives the third alarm colour.
    const int s = status & 0x3CC;
    const std::int32_t alm1 = state_ ? state_->Alm1color : kRed;
    const std::int32_t alm2 = state_ ? state_->Alm2color : kRed;
    const std::int32_t alm3 = state_ ? state_->Alm3color : kRed;
    std::int32_t color = alm3;
    switch (s) {
    case 0: color = kBlue; break;
    case 0x004: color = alm1; break;
    case 0x008: color = alm2; break;
    case 0x040: case 0x080: case 0x100: case 0x200: color = kRed; break;
    default: break;
    }
    change(barColor_, color);
}

// The defaults match those WriteProperties leaves out. NumDecimals applies last, so Min and Max
// here are formatted with the decimals already in force.
void BarGr::ReadProperties(const QVariantMap& bag) {
    setMin(bag.value(QStringLiteral("Min"), 0.0f).toFloat());
    setMax(bag.value(QStringLiteral("Max"), 100.0f).toFloat());
    setValue(bag.value(QStringLiteral("Value"), 50.0f).toFloat());
    setAlarmMin(bag.value(QStringLiteral("AlarmMin"), 10.0f).toFloat());
    setAlarmMax(bag.value(QStringLiteral("AlarmMax"), 90.0f).toFloat());
    setNrPM(static_cast<std::uint8_t>(bag.value(QStringLiteral("NrPM"), 0).toUInt()));
    setNrIntervals(static_cast<std::uint8_t>(bag.value(QStringLiteral("NrIntervals"), 10).toUInt()));
    setNumDecimals(static_cast<std::uint8_t>(bag.value(QStringLiteral("NumDecimals"), 1).toUInt()));
    setTipText(bag.value(QStringLiteral("TipText"), QString()).toString());
}

// Min and Max are written as parsed back from their texts: a Min set to 0.04 with one decimal
// shows "0.0", so it is omitted.
QVariantMap BarGr::WriteProperties() const {
    QVariantMap bag;
    auto put = [&bag](const char* name, const QVariant& value, const QVariant& byDefault) {
        if (value != byDefault) bag.insert(QLatin1String(name), value);
    };
    put("Min", Min(), 0.0f);
    put("Max", Max(), 100.0f);
    put("Value", Value(), 50.0f);
    put("AlarmMin", AlarmMin(), 10.0f);
    put("AlarmMax", AlarmMax(), 90.0f);
    put("NrPM", uint(NrPM()), 0u);
    put("NrIntervals", uint(NrIntervals()), 10u);
    put("NumDecimals", uint(NumDecimals()), 1u);
    put("TipText", TipText(), QString());
    return bag;
}

// Used both to paint and to hit-test, so a click lands exactly where the text is drawn in the
// current font.
QRect BarGr::textRect(double leftTw, double topTw, const QString& text) const {
    const QFontMetrics fm(font());
    return QRect(px(leftTw), px(topTw), fm.horizontalAdvance(text), fm.height());
}

QRect BarGr::maxTextRect() const { return textRect(75, maxTop_, maxText_); }
QRect BarGr::minTextRect() const { return textRect(75, minTop_, minText_); }

void BarGr::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor ink = palette().color(QPalette::WindowText);
    // The ticks lie on the surface, behind the frame and the texts.
    p.setPen(Qt::black);
    for (double y : ticks_) p.drawLine(px(tickLeft_), px(y), px(tickLeft_ + 60) - 1, px(y));
    const QRect back = graphs::pixelRect(backLeft_, backTop_, backWidth_, backHeight_);
    p.fillRect(back, kFrameGrey);
    p.setPen(Qt::black);
    // Shrunk by one so the outline falls on the filled area's last pixels.
    p.drawRect(back.adjusted(0, 0, -1, -1));
    if (barShown_) p.fillRect(graphs::pixelRect(barLeft_, barTop_, barWidth_, barHeight_), graphs::colorFromBgr(barColor_));
    p.setFont(font());
    p.setPen(ink);
    p.drawText(maxTextRect(), Qt::AlignRight | Qt::TextDontClip, maxText_);
    p.drawText(minTextRect(), Qt::AlignRight | Qt::TextDontClip, minText_);
    // The channel number uses the same rectangle as the tooltip hit-test.
    p.drawText(textRect(60, 30, indexText_), Qt::AlignRight | Qt::TextDontClip, indexText_);
    // The value text in its own bordered box, in front of the frame.
    const QRect value = textRect(45, valueTop_, valueText_).adjusted(0, 0, 6, 2);
    p.fillRect(value, palette().color(QPalette::Window));
    p.drawRect(value.adjusted(0, 0, -1, -1));
    p.drawText(value.adjusted(0, 1, -3, -1), Qt::AlignRight | Qt::TextDontClip, valueText_);
}

// Keeps the twip layout in step with the new size.
void BarGr::resizeEvent(QResizeEvent*) { Redraw(); }

BarGr::Area BarGr::areaAt(const QPoint& pos) const {
    // Max is tested first, so where the two text rectangles overlap the max text wins.
    if (maxTextRect().contains(pos)) return Area::MaxText;
    if (minTextRect().contains(pos)) return Area::MinText;
    return rect().contains(pos) ? Area::Surface : Area::None;
}

void BarGr::mousePressEvent(QMouseEvent* e) {
    // Any press other than left clears the pending area, so a right press cancels a left click in
    // progress.
    pressed_ = e->button() == Qt::LeftButton ? areaAt(e->position().toPoint()) : Area::None;
}

void BarGr::mouseReleaseEvent(QMouseEvent* e) {
    const Area pressed = pressed_;
    // Cleared before the checks so that every release ends the press.
    pressed_ = Area::None;
    // A click: pressed and released on the same part.
    if (e->button() != Qt::LeftButton || pressed == Area::None || areaAt(e->position().toPoint()) != pressed) return;
    switch (pressed) {
    case Area::MaxText: editScaleLimit(true); break;
    case Area::MinText: editScaleLimit(false); break;
    default: emit Click(); break;
    }
}

bool BarGr::event(QEvent* e) {
    // The tip shows only over the channel number and only when a tip text is set; anything else
    // goes to the default handling.
    if (e->type() == QEvent::ToolTip && !tipText_.isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (textRect(60, 30, indexText_).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), qz::plainToolTip(tipText_), this);
            return true;
        }
    }
    return QWidget::event(e);
}

void BarGr::beep() { QApplication::beep(); }

void BarGr::editScaleLimit(bool high) {
    if (!state_) return;
    // NrPM counts from 1: the text "3" addresses channel 2, and "0" or an empty text gives -1,
    // which is refused.
    const long ch = std::lround(graphs::leadingNumber(indexText_)) - 1;
    // A bar that shows no channel of the line must not address one.
    if (ch < 0 || ch >= qz::kChannels) return;
    // The beep and SetChannel come before the auto-tuning check, so a refused edit still beeps and
    // still sets the channel.
    beep();
    state_->SetChannel = static_cast<qz::Int16>(ch);
    const qz::ReadValues r(*state_, ch);
    if (r.item(11) == 1) return;  // auto-tuning: no edit
    // Which limits the scale ends are comes with the family and the input type. Where either
    // was not read, the entry of the SV limit names what is missing and opens nothing.
    const bool scaling = r.secondFamily().value_or(false) || r.dcInput().value_or(false);
    // A scaling input takes 28 or 29, any other takes 24 or 25, and high picks the first of each
    // pair.
    state_->SetItemNo = static_cast<qz::Int16>(high ? (scaling ? 28 : 24) : (scaling ? 29 : 25));
    // The current text goes out as shown, with the decimals of its set.
    emit ScaleLimitEdit(high ? maxText_ : minText_);
}
