#pragma once
// MV_BerGraph: a manipulated variable (tenths of a percent) as a horizontal bar over a fixed
// scale "0", "50", "100" on the one-channel tab. Painted; the parts keep their places in
// twips, as the control has no resize handling.

#include <QFont>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>
#include <cstdint>

class MV_BerGraph : public QWidget {
    Q_OBJECT
public:
    // Created as the host loads it: every property at its stored default, the bar still in
    // its design shape (15 twips wide) until MvValue or MvColor is set or read.
    explicit MV_BerGraph(QWidget* parent = nullptr);

    // Stored and reported only; nothing on screen follows them. Enabled and Font are the
    // control's own stored values: they neither disable the widget nor change its texts.
    std::int32_t BackColor() const { return backColor_; }
    void setBackColor(std::int32_t v);
    std::int32_t ForeColor() const { return foreColor_; }
    void setForeColor(std::int32_t v);
    bool Enabled() const { return enabled_; }
    void setEnabled(bool v);
    QFont Font() const { return font_; }
    void setFont(const QFont& v);
    std::int16_t BackStyle() const { return backStyle_; }
    void setBackStyle(std::int16_t v);
    std::int16_t BorderStyle() const { return borderStyle_; }
    void setBorderStyle(std::int16_t v);
    void Refresh() {}
    // The range the scale is drawn for; they never limit the bar.
    std::int16_t MaxValue() const { return maxValue_; }
    void setMaxValue(std::int16_t v);
    std::int16_t MinValue() const { return minValue_; }
    void setMinValue(std::int16_t v);

    // The bar is (value + 50) x 2 twips wide, not limited; a width below zero draws none.
    // Reading applies the stored value to the bar too.
    std::int16_t MvValue();
    void setMvValue(std::int16_t v);
    // An MV not read: no bar at all, not the sliver of 0 %, until MvValue is set again.
    void setNoMvValue();
    // Bar colour, 0x00BBGGRR as a number or a numeric text. Set and get raise type mismatch
    // (or overflow) for a value that is no 32-bit colour; a set stores it first.
    QVariant MvColor();
    void setMvColor(const QVariant& v);

    // A container placing a new instance: defaults, and the bar sized to 0 at the left end.
    void InitProperties();
    // The stored property set: read into the stored values without touching the bar;
    // written without the properties that hold their defaults.
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    // What is shown: the bar in twips and its colour 0x00BBGGRR.
    QRectF barTwips() const { return {barLeft_, barTop_, barWidth_, 370}; }
    std::int32_t barColor() const { return barColor_; }

    // 2595 x 825 twips, and tall enough for the scale numbers in the font they are drawn in.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // Declared for the host; never raised.
    void Click();
    void DblClick();
    void KeyDown(short keyCode, short shift);
    void KeyPress(short keyAscii);
    void KeyUp(short keyCode, short shift);
    void MouseDown(short button, short shift, float x, float y);
    void MouseMove(short button, short shift, float x, float y);
    void MouseUp(short button, short shift, float x, float y);
    // A stored property was set, under its stored name.
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // Stores a property that only reports its set.
    template <typename T>
    void store(T& field, const T& value, const char* name);
    void setValueText(const QString& text);
    void applyColor();
    QFont ambientFont() const;
    QFont scaleFont() const;

    std::int32_t backColor_ = 0, foreColor_ = 0;
    bool enabled_ = false;
    QFont font_;
    std::int16_t backStyle_ = 0, borderStyle_ = 0;
    std::int16_t maxValue_ = 1050, minValue_ = -50, mvValue_ = 0;
    bool noValue_ = false;
    QVariant mvColor_;
    // The hidden value text whose change sizes the bar.
    QString valueText_ = QStringLiteral("Text1");
    double barLeft_ = 241, barTop_ = 121, barWidth_ = 15;
    std::int32_t barColor_ = 0xFF0000;
};
