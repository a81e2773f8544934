#include "chart_setup.h"

#include <QDir>
#include <QFileInfo>

#include "chart_file.h"
#include "valmor_chartctl.h"

namespace qz {

namespace {

using namespace chart_record;

// The first record that the file does not hold; past the last one for a whole file.
int firstMissing(const ChartFile& file) {
    int r = 1;
    while (r <= kChartRecords && file.holds(r)) ++r;
    return r;
}

// The record's value, or its creation value where the file does not hold it.
std::int32_t recordValue(ChartFile& file, int r) {
    if (isChartRecord32(r)) return file.read32(r).value_or(chartCreationValue(r));
    return file.read16(r).value_or(static_cast<Int16>(chartCreationValue(r)));
}

void readColors(ChartFile& file, ProgramState& s, int family) {
    for (int ch = 0; ch < kChannels; ++ch) s.ChartPenColors[family][ch] = recordValue(file, Color + ch);
}

void readShared(ChartFile& file, ProgramState& s) {
    s.ChartXLong = recordValue(file, XLong);
    s.ChartInterval = recordValue(file, Interval);
    s.ChartYHigh = recordValue(file, YHigh);
    s.ChartYLow = recordValue(file, YLow);
    s.ChartWasRunning = static_cast<Int16>(recordValue(file, Running));
    for (int i = 0; i < 3; ++i) s.ChartReserved[i] = static_cast<Int16>(recordValue(file, Reserved + i));
    s.ChartYDivision = static_cast<Int16>(recordValue(file, YDivision));
}

// Writes the creation values from record `first` to the end.
bool completeFile(ChartFile& file, int first) {
    for (int r = first; r <= kChartRecords; ++r) {
        const std::int32_t v = chartCreationValue(r);
        if (!(isChartRecord32(r) ? file.write32(r, v) : file.write16(r, static_cast<Int16>(v))))
            return false;
    }
    return true;
}

// The chart divides by the division count and by the Y span, and steps by the interval.
void replaceUnusable(ProgramState& s) {
    if (s.ChartYDivision <= 0) s.ChartYDivision = static_cast<Int16>(chartCreationValue(YDivision));
    const auto inChart = [](std::int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; };  // held in 16 bits
    if (s.ChartYHigh <= s.ChartYLow || !inChart(s.ChartYHigh) || !inChart(s.ChartYLow)) {
        s.ChartYHigh = chartCreationValue(YHigh);
        s.ChartYLow = chartCreationValue(YLow);
    }
    if (s.ChartInterval < 1 || s.ChartInterval > 60) s.ChartInterval = chartCreationValue(Interval);
}

}  // namespace

QStringList system_init_files(ProgramState& state, const QString& folder) {
    QStringList failed;
    bool sharedTaken = false;
    for (int family = 0; family < kChartFamilies; ++family) {
        const QString name = chartFileName(family);
        const QString path = QDir(folder).filePath(name);
        ChartFile file(path);
        bool ok = !QFileInfo::exists(path) || file.openForReading();
        const int missing = firstMissing(file);
        readColors(file, state, family);
        if (!sharedTaken && missing > kChartRecords) {
            readShared(file, state);
            sharedTaken = true;
        }
        file.close();
        if (ok && missing <= kChartRecords) {
            ok = file.openForWriting() && completeFile(file, missing);
            ok = file.close() && ok;
        }
        if (!ok) failed << name;
    }
    if (!sharedTaken) {
        ChartFile none{QString()};  // holds nothing: the creation values
        readShared(none, state);
    }
    replaceUnusable(state);
    return failed;
}

void system_init_chart(const ProgramState& s, Valmor_ChartCtl& chart) {
    chart.setYScaleDivision(QString::number(s.ChartYDivision));
    if (s.ChartXLong != 0)
        chart.setXScaleLong(true);
    else
        chart.setXScaleShort(true);
    chart.setXScaleTime(QString::number(s.ChartInterval));
    chart.setYScaleHigh(QString::number(s.ChartYHigh));
    chart.setYScaleLow(QString::number(s.ChartYLow));
    chart.color_set();
}

}  // namespace qz
