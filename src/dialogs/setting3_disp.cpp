/*
 * Parses the chart's Y scale labels into 16-bit numbers and handles the ten-key OK for one scale
 * end. The entry must lie in kLowest..kHighest and must keep the high end above the low end;
 * otherwise it is refused with a message. An accepted value goes onto the chart, then into
 * ProgramState, then into every chart family's file, in that order. openFor sets which end OK
 * edits and presents the current text with the range.
 */
#include "setting3_disp.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

#include "chart_file.h"
#include "messagebox.h"
#include "stored_text.h"

namespace qz {

// Example: " 12.6kg" skips the blank, scans "12.6" (three digits) and stops at "k", giving 13.
std::int16_t chartScaleNumber(const QString& text) {
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    const int start = i;
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    int digits = 0;
    for (; i < n && text[i].isDigit(); ++i) ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && text[i].isDigit(); ++i) ++digits;
    if (digits == 0) return 0;
    // Only the scanned prefix is converted, so trailing units are ignored. nearbyint rounds in the
    // current mode, so under the default "2.5" gives 2 and "3.5" gives 4.
    const double v = std::nearbyint(text.mid(start, i - start).toDouble());
    // The clamp is done on the double before the cast, so "40000" gives 32767 and "-40000" gives
    // -32768.
    return static_cast<std::int16_t>(std::clamp(v, double(std::numeric_limits<std::int16_t>::min()),
                                                double(std::numeric_limits<std::int16_t>::max())));
}

}  // namespace qz

Setting3_Disp::Setting3_Disp(qz::ProgramState& state, std::unique_ptr<qz::ChartYScale> chart, QWidget* parent)
    : TenKeyDialog({2415, 1440, 2520, "3"}, parent),
      Disp_setdata3(Disp_setdata),
      change_data3(change_data),
      s(state),
      chart_(std::move(chart)) {
    qz::usePlainText(this);
}

void Setting3_Disp::openFor(int end, const QString& nowText) {
    // 0 selects the high end; okWithEntry treats any other value as the low end.
    ChartScaleSel = static_cast<std::int16_t>(end);
    const QString range = QString::number(kLowest) + " to " + QString::number(kHighest);
    present(nowText, range);
}

void Setting3_Disp::okWithEntry(int v) {
    // A value outside -200..2000 is refused with message 229 before either end is looked at.
    if (v > kHighest || v < kLowest) return refuse(229);
    const bool high = ChartScaleSel == 0;
    const std::int16_t highNow = qz::chartScaleNumber(chart_->YScaleHigh());
    const std::int16_t lowNow = qz::chartScaleNumber(chart_->YScaleLow());
    // The ends stay strictly ordered, and the check reads the chart's labels, not ProgramState.
    // With a low label of "0", a high of 0 is refused and a high of 1 is accepted.
    if (high ? v <= lowNow : v >= highNow) {
        // The chart keeps showing the end it had.
        if (high)
            chart_->setYScaleHigh(QString::number(highNow));
        else
            chart_->setYScaleLow(QString::number(lowNow));
        return refuse(561);
    }
    acceptEnd(high, v);
    // Acceptance returns the selection to the high end.
    ChartScaleSel = 0;
    beep();
    close();
}

void Setting3_Disp::acceptEnd(bool high, int value) {
    if (high) {
        chart_->setYScaleHigh(QString::number(value));
        s.ChartYHigh = value;
        writeChartFiles(qz::chart_record::YHigh, s.ChartYHigh);
    } else {
        chart_->setYScaleLow(QString::number(value));
        s.ChartYLow = value;
        writeChartFiles(qz::chart_record::YLow, s.ChartYLow);
    }
}

// Writes one 32-bit record into each family's file and collects the failures into one message.
void Setting3_Disp::writeChartFiles(int record, std::int32_t value) {
    // A file that fails does not stop the others; the operator is told which failed, since
    // the chart shows an end that the next start would not restore.
    QStringList failed;
    for (int family = 0; family < qz::kChartFamilies; ++family) {
        const QString name = qz::chartFileName(family);
        // Where the chart itself writes them.
        qz::ChartFile file(chart_->chartFilePath(family));
        // close runs even after a failed open or write. Its error replaces the message only when
        // the earlier steps succeeded, so the first cause is the one reported.
        bool ok = file.openForWriting() && file.write32(record, value);
        QString why = file.errorString();
        if (!file.close() && ok) {
            ok = false;
            why = file.errorString();
        }
        if (!ok) failed << name + ": " + why;
    }
    if (!failed.isEmpty())
        platform::msgBox(failed.join('\n').toStdString(), platform::MsgOkOnly | platform::MsgCritical, "");
}

