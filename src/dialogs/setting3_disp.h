#pragma once
// Setting3_Disp: the ten-key entry of one end of the trend chart's Y scale. The chart's scale
// labels open it (openFor); OK puts the new end on the chart and into the four chart files.

#include <QDir>
#include <QString>
#include <cstdint>
#include <memory>

#include "chart_file.h"
#include "program_state.h"
#include "ten_key_dialog.h"

class QLabel;
class QLineEdit;

namespace qz {

// What the entry needs of the chart: its Y scale ends as texts, and where its files are.
class ChartYScale {
public:
    virtual ~ChartYScale() = default;
    virtual QString YScaleHigh() const = 0;
    virtual QString YScaleLow() const = 0;
    virtual void setYScaleHigh(const QString& text) = 0;
    virtual void setYScaleLow(const QString& text) = 0;
    // The path of a family's chart file; by default in the current folder (the program folder).
    virtual QString chartFilePath(int family) const { return QDir::current().filePath(chartFileName(family)); }
};

// Any chart with those four members (Valmor_ChartCtl), reached through a pointer that must
// outlive the dialog.
template <class Chart>
class ChartYScaleOf final : public ChartYScale {
public:
    explicit ChartYScaleOf(Chart* chart) : chart_(chart) {}
    QString YScaleHigh() const override { return chart_->YScaleHigh(); }
    QString YScaleLow() const override { return chart_->YScaleLow(); }
    void setYScaleHigh(const QString& text) override { chart_->setYScaleHigh(text); }
    void setYScaleLow(const QString& text) override { chart_->setYScaleLow(text); }
    QString chartFilePath(int family) const override { return chart_->chartPath(family); }

private:
    Chart* chart_;
};

template <class Chart>
std::unique_ptr<ChartYScale> chartYScale(Chart* chart) {
    return std::make_unique<ChartYScaleOf<Chart>>(chart);
}

// The number a chart scale label shows, as the chart holds it in 16 bits: leading blanks
// skipped, the longest leading decimal number, 0 when none, rounded half to even and held
// within the 16-bit range.
std::int16_t chartScaleNumber(const QString& text);

}  // namespace qz

class Setting3_Disp : public TenKeyDialog {
public:
    // Deletes itself when it closes (OK, Cancel, close box): keep it in a QPointer and make
    // a new one for the next opening.
    Setting3_Disp(qz::ProgramState& state, std::unique_ptr<qz::ChartYScale> chart, QWidget* parent = nullptr);

    // Which end OK edits: 0 the high end, anything else the low end.
    std::int16_t ChartScaleSel = 0;

    // The chart's scale-label click (after its beep; the chart's ScaleEntryRequested):
    // `end` 0 for the high label, 1 for the low one, `nowText` the end's current value.
    // Empties the entry, shows the value and the range, and shows the dialog modeless; an
    // open dialog is re-targeted.
    void openFor(int end, const QString& nowText);

    // This window's names of the pad's entry box and buffer.
    QLineEdit* const Disp_setdata3;
    QLabel* const change_data3;

    static constexpr int kLowest = -200;
    static constexpr int kHighest = 2000;

protected:
    void okWithEntry(int value) override;

private:
    void acceptEnd(bool high, int value);
    void writeChartFiles(int record, std::int32_t value);

    qz::ProgramState& s;
    std::unique_ptr<qz::ChartYScale> chart_;
};
