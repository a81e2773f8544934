#include "chart_file.h"

#include <QtEndian>

namespace qz {

QString chartFileName(int family) { return QStringLiteral("QZCHART%1.DAT").arg(family + 1); }

std::int32_t chartCreationValue(int record) {
    using namespace chart_record;
    if (record >= Color && record < XLong) return DefaultPenPalette[(record - Color) % 40];
    switch (record) {
    case XLong: return 1;
    case Interval: return 5;
    case YHigh: return 400;
    case Reserved + 2: return 1;
    case YDivision: return 4;
    default: return 0;  // Y low, pen flags, running flag, first two reserved
    }
}

bool chartRecordInRange(int record, std::int32_t value) {
    using namespace chart_record;
    const auto within = [value](int low, int high) { return value >= low && value <= high; };
    if (record == XLong || record == Running || (record >= PenFlag && record < Running)) return within(0, 1);
    switch (record) {
    case Interval: return within(kChartIntervalMin, kChartIntervalMax);
    case YHigh:
    case YLow: return within(kChartScaleMin, kChartScaleMax);
    case YDivision: return within(kChartDivisionMin, kChartDivisionMax);
    default: return true;
    }
}

ChartFile::ChartFile(const QString& path) : file_(path) {}

bool ChartFile::openForReading() { return file_.open(QIODevice::ReadOnly); }

bool ChartFile::openForWriting() { return file_.open(QIODevice::ReadWrite); }

bool ChartFile::close() {
    const bool ok = !file_.isOpen() || file_.flush();
    file_.close();
    return ok;
}

bool ChartFile::holds(int record) const {
    if (record < 1 || !file_.isOpen()) return false;
    const int width = isChartRecord32(record) ? 4 : 2;
    return file_.size() >= qint64(record - 1) * kChartRecordSize + width;
}

bool ChartFile::readRecord(int record, char* bytes, int count) {
    return holds(record) && file_.seek(qint64(record - 1) * kChartRecordSize) &&
           file_.read(bytes, count) == count;
}

std::optional<std::int32_t> ChartFile::read32(int record) {
    char b[4];
    if (!readRecord(record, b, 4)) return std::nullopt;
    return qFromLittleEndian<std::int32_t>(b);
}

std::optional<std::int16_t> ChartFile::read16(int record) {
    char b[2];
    if (!readRecord(record, b, 2)) return std::nullopt;
    return qFromLittleEndian<std::int16_t>(b);
}

bool ChartFile::writeRecord(int record, const char* bytes) {
    return record >= 1 && file_.isOpen() && file_.seek(qint64(record - 1) * kChartRecordSize) &&
           file_.write(bytes, kChartRecordSize) == kChartRecordSize;
}

bool ChartFile::write32(int record, std::int32_t value) {
    char b[4];
    qToLittleEndian(value, b);
    return writeRecord(record, b);
}

bool ChartFile::write16(int record, std::int16_t value) {
    char b[4] = {};
    qToLittleEndian(value, b);
    return writeRecord(record, b);
}

}  // namespace qz
