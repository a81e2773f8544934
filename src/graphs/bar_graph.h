#pragma once
// BarGr: one channel's value as a vertical bar on the overview, with its scale ends, ticks,
// value text, channel number and alarm colour. Painted; positions are kept in twips as the
// host's layout rules give them and turned into pixels only when painting.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <QVariantMap>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qz {
struct ProgramState;
}

namespace graphs {

// Twips per device-independent pixel (1440 twips an inch at 96 pixels an inch).
constexpr double kTwipsPerPixel = 15.0;
inline int px(double twips) { return qRound(twips / kTwipsPerPixel); }
// The pixels an area given in twips covers.
QRect pixelRect(double left, double top, double width, double height);

// The number at the very start of a text (sign, digits, point, exponent; "." the decimal
// point whatever the locale): its value (infinite when out of range) and its length.
std::optional<std::pair<double, qsizetype>> numberAtStart(QStringView text);
// The number a text begins with, leading blanks skipped; 0 when it begins with none.
double leadingNumber(QStringView text);
// value rounded half away from zero to `decimals` places, "." as the decimal point and at
// least one integer digit ("0", "0.0", "0.00", ...).
QString fixedText(double value, int decimals);
// The shortest general text of a single-precision value (12.5 -> "12.5", 100 -> "100").
QString generalText(float value);
// A colour value 0x00BBGGRR (red in the low byte) as a Qt colour.
QColor colorFromBgr(std::int32_t bgr);

}  // namespace graphs

class BarGr : public QWidget {
    Q_OBJECT
public:
    // Created as the host loads it: every property at its stored default.
    explicit BarGr(QWidget* parent = nullptr);

    // The tables the scale-end click reads and writes, and the alarm colours. Without them
    // a scale-end click does nothing and the alarm colours are red.
    void setProgramState(qz::ProgramState* state) { state_ = state; }

    // Tool tip of the channel number.
    QString TipText() const { return tipText_; }
    void setTipText(const QString& text);
    // Channel number (1..95) shown at the top.
    std::uint8_t NrPM() const;
    void setNrPM(std::uint8_t v);
    // Scale intervals, 0..50; a larger value is refused with a message and 50 kept. The
    // ticks follow at the next Redraw.
    std::uint8_t NrIntervals() const { return nrIntervals_; }
    void setNrIntervals(std::uint8_t v);
    // Decimal places, 0..5; a larger value is refused with a message and 5 kept. The texts
    // follow at the next set of Min, Max or Value.
    std::uint8_t NumDecimals() const { return numDecimals_; }
    void setNumDecimals(std::uint8_t v);
    // The value shown; its set runs SetValue (the method below, not this setter).
    float Value() const { return value_; }
    void setValue(float v);
    // Kept and stored only.
    float AlarmMin() const { return alarmMin_; }
    void setAlarmMin(float v);
    float AlarmMax() const { return alarmMax_; }
    void setAlarmMax(float v);

    // Lays the control out again from its size, redraws the ticks and runs SetValue.
    void Redraw();
    // Sizes the bar from Value against the shown scale ends and writes the value text.
    void SetValue();
    // Nothing: the alarm marks are drawn nowhere.
    void SetAlarm() {}

    // Scale ends: they read back as shown, rounded to the decimals of their set.
    float Min() const;
    void setMin(float v);
    float Max() const;
    void setMax(float v);
    // Colours the bar from a controller status word; reads back 0.
    std::int16_t Alarmstatas() const { return 0; }
    void setAlarmstatas(std::int16_t status);

    // What was not read shows nothing: no scale texts (and so no bar), no value text and no
    // bar, or a bar in grey, neither alarm colour nor the plain one. A set of the scale ends,
    // the value or a status word shows them again.
    void setNoScale();
    void setNoValue();
    void setAlarmNotRead();

    // The stored property set: applied through the setters, in their stored order;
    // written without the properties that hold their defaults.
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    // What is shown.
    QString minText() const { return minText_; }
    QString maxText() const { return maxText_; }
    QString valueText() const { return valueText_; }
    // Bar in twips and whether it shows; the bar colour as 0x00BBGGRR.
    QRectF barTwips() const { return {barLeft_, barTop_, barWidth_, barHeight_}; }
    bool barShown() const { return barShown_; }
    std::int32_t barColor() const { return barColor_; }
    // Frame and ticks in twips: the ticks' heights and their left end.
    QRectF frameTwips() const { return {backLeft_, backTop_, backWidth_, backHeight_}; }
    const std::vector<double>& tickTops() const { return ticks_; }
    double tickLeft() const { return tickLeft_; }
    // Where the scale texts are, in pixels: a click there edits that scale end.
    QRect maxTextRect() const;
    QRect minTextRect() const;

    QSize sizeHint() const override { return {36, 120}; }

signals:
    // A click on the control anywhere but on the scale texts.
    void Click();
    // A click on a scale text of a channel that is not auto-tuning: SetChannel and SetItemNo
    // now name the limit; the host gives currentText to SetRangeText, empties the typed
    // value of its entry dialog and shows it without making it modal.
    void ScaleLimitEdit(const QString& currentText);
    // A stored property was set, under its stored name.
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool event(QEvent*) override;
    // The platform's default beep; a test counts it.
    virtual void beep();

private:
    enum class Area { None, Surface, MaxText, MinText };
    Area areaAt(const QPoint& pos) const;
    void editScaleLimit(bool high);
    QRect textRect(double leftTw, double topTw, const QString& text) const;
    QString scaleText(float v) const;
    // update() when what is shown changed.
    template <typename T>
    void change(T& field, const T& value);

    qz::ProgramState* state_ = nullptr;
    float value_ = 0, alarmMin_ = 0, alarmMax_ = 0;
    std::uint8_t numDecimals_ = 0, nrIntervals_ = 0;
    QString tipText_, indexText_, minText_, maxText_, valueText_;
    // Layout, twips.
    double valueTop_ = 0, minTop_ = 0, maxTop_ = 215;
    double backLeft_ = 30, backTop_ = 400, backWidth_ = 0, backHeight_ = 0;
    double barLeft_ = 0, barWidth_ = 0, barTop_ = 0, barHeight_ = 0;
    std::vector<double> ticks_;
    double tickLeft_ = 0;
    bool barShown_ = false;
    bool valueShown_ = true;
    std::int32_t barColor_ = 0xFF0000;
    Area pressed_ = Area::None;
};
