#include "chart_setup.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "chart_file.h"
#include "valmor_chartctl.h"

namespace qz {

namespace {

using namespace chart_record;

// A file's values by record number (index 0 unused).
using RecordValues = std::array<std::int32_t, kChartRecords + 1>;
using Records = std::vector<std::pair<int, std::int32_t>>;

bool isShared(int r) { return (r >= XLong && r < PenFlag) || r >= Running; }

// The first record that the file does not hold; past the last one for a whole file.
int firstMissing(const ChartFile& file) {
    int r = 1;
    while (r <= kChartRecords && file.holds(r)) ++r;
    return r;
}

// Each record's value, or its creation value where the file does not hold it.
RecordValues readRecords(ChartFile& file) {
    RecordValues v{};
    for (int r = 1; r <= kChartRecords; ++r)
        v[r] = isChartRecord32(r) ? file.read32(r).value_or(chartCreationValue(r))
                                  : file.read16(r).value_or(static_cast<Int16>(chartCreationValue(r)));
    return v;
}

// Puts a creation value in place of each value out of range, in place of both Y ends when the
// high is not above the low. Returns the records so replaced.
std::set<int> repair(RecordValues& v) {
    std::set<int> replaced;
    const auto replace = [&](int r) {
        v[r] = chartCreationValue(r);
        replaced.insert(r);
    };
    for (int r = 1; r <= kChartRecords; ++r)
        if (!chartRecordInRange(r, v[r])) replace(r);
    if (v[YHigh] <= v[YLow]) {
        replace(YHigh);
        replace(YLow);
    }
    return replaced;
}

void takeShared(const RecordValues& v, ProgramState& s) {
    s.ChartXLong = v[XLong];
    s.ChartInterval = v[Interval];
    s.ChartYHigh = v[YHigh];
    s.ChartYLow = v[YLow];
    s.ChartWasRunning = static_cast<Int16>(v[Running]);
    for (int i = 0; i < 3; ++i) s.ChartReserved[i] = static_cast<Int16>(v[Reserved + i]);
    s.ChartYDivision = static_cast<Int16>(v[YDivision]);
}

// 0, or the error number of the failure.
int writeRecords(const QString& path, const Records& records) {
    ChartFile file(path);
    if (!file.openForWriting()) return file.error();
    for (const auto& [r, v] : records) isChartRecord32(r) ? file.write32(r, v) : file.write16(r, static_cast<Int16>(v));
    return file.close() ? 0 : file.error();
}

}  // namespace

ChartFilesSetUp system_init_files(ProgramState& state, const QString& folder) {
    struct Found {
        QString name, path;
        bool exists;
        int readError;   // 0 when it could be read (or was not there)
        QString readReason;
        Records writes;  // the creation values it lacks, and its own values put in range
        bool damaged;
        bool cutShort;  // found, but not whole
        int missing;    // its first record not held
    };
    std::vector<Found> files;
    std::optional<RecordValues> shared;  // of the first file read whole
    std::set<int> sharedRepairs;         // shared records some file held out of range
    for (int family = 0; family < kChartFamilies; ++family) {
        Found f{chartFileName(family), QDir(folder).filePath(chartFileName(family)), false, 0, {}, {}, false, false, 0};
        ChartFile file(f.path);
        f.exists = QFileInfo::exists(f.path);
        if (f.exists && !file.openForReading()) {
            f.readError = file.error();
            f.readReason = file.errorString();
        }
        const int missing = f.missing = firstMissing(file);
        f.cutShort = f.exists && f.readError == 0 && missing <= kChartRecords;
        RecordValues values = readRecords(file);
        file.close();
        const std::set<int> replaced = repair(values);
        f.damaged = !replaced.empty();
        // The shared settings it lacks follow below, once those in use are known.
        for (int r = missing; r <= kChartRecords; ++r)
            if (!isShared(r)) f.writes.emplace_back(r, chartCreationValue(r));
        for (int r : replaced) {
            if (isShared(r)) sharedRepairs.insert(r);
            else f.writes.emplace_back(r, values[r]);
        }
        for (int ch = 0; ch < kChannels; ++ch) state.ChartPenColors[family][ch] = values[Color + ch];
        if (!shared && missing > kChartRecords) shared = values;
        files.push_back(std::move(f));
    }
    if (!shared) {
        ChartFile none{QString()};  // holds nothing: the creation values
        shared = readRecords(none);
    }
    takeShared(*shared, state);
    // The four files agree on a repaired setting; the Y ends go together, so that no file is
    // left with a high below its low.
    if (sharedRepairs.count(YHigh) || sharedRepairs.count(YLow)) sharedRepairs.insert({YHigh, YLow});
    // Where no chart file is read the chart starts for the first time here: nothing was lost.
    const bool firstStart = std::none_of(files.begin(), files.end(), [](const Found& f) { return f.exists && f.readError == 0; });
    ChartFilesSetUp result;
    for (Found& f : files) {
        // A file made or completed here takes all the shared settings in use, so that it cannot
        // change them at the next start, when it is whole.
        for (int r = 1; r <= kChartRecords; ++r)
            if (isShared(r) && (sharedRepairs.count(r) || f.missing <= kChartRecords)) f.writes.emplace_back(r, (*shared)[r]);
        const int err = f.readError != 0 ? f.readError : f.writes.empty() ? 0 : writeRecords(f.path, f.writes);
        if (err != 0) {
            result.failed << f.name;
            result.failedReasons << (f.readError != 0 ? f.readReason : QString::fromLocal8Bit(std::strerror(err)));
            if (result.failedError == 0) result.failedError = err;
            continue;
        }
        if (f.damaged) result.repaired << f.name;
        if (f.cutShort) result.completed << f.name;
        if (!f.exists && !firstStart) result.missing << f.name;
    }
    return result;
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
