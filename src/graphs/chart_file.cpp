/*
 * Names the four chart files, gives each record its creation value and its allowed range, and
 * reads and writes a chart file as a byte buffer held whole in memory. load fills the buffer
 * through readWhole, capped at kChartFileMaxBytes. Reads check holds first. Writes grow the buffer
 * with zeros and mark it changed. close writes the buffer back through replaceWhole only when
 * something was written. A file must be opened before holds, reads or writes succeed; close ends
 * that until the file is opened again.
 */
#include "chart_file.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

#include "whole_file.h"

namespace qz {

QString chartFileName(int family) { return QStringLiteral("QZCHART%1.DAT").arg(family + 1); }

std::int32_t chartCreationValue(int record) {
    using namespace chart_record;
    // Records Color to XLong-1 are the channel colours, and the palette repeats every 40 channels:
    // record 42 (channel 41) takes entry 1, 0x0080FF.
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
    // XLong, Running and each pen flag record from PenFlag up to Running-1 are flags, so only 0
    // and 1 pass.
    if (record == XLong || record == Running || (record >= PenFlag && record < Running)) return within(0, 1);
    switch (record) {
    case Interval: return within(kChartIntervalMin, kChartIntervalMax);
    case YHigh:
    case YLow: return within(kChartScaleMin, kChartScaleMax);
    case YDivision: return within(kChartDivisionMin, kChartDivisionMax);
    default: return true;
    }
}

ChartFile::ChartFile(const QString& path) : path_(path) {}

bool ChartFile::load() {
    bytes_.clear();
    tooLarge_ = 0;
    error_ = readWhole(QFile::encodeName(path_).toStdString(), bytes_, kChartFileMaxBytes, &tooLarge_);
    open_ = error_ == 0;
    return open_;
}

bool ChartFile::openForReading() { return load(); }

bool ChartFile::openForWriting() {
    // An existing file is loaded first, so records that are not written keep their old bytes when
    // close writes the whole buffer back.
    if (QFile::exists(path_)) return load();
    bytes_.clear();
    return open_ = true;
}

bool ChartFile::close() {
    const bool write = open_ && changed_;
    // Both flags clear even when nothing is written; a close without writes returns true and
    // leaves error_ as it was.
    open_ = changed_ = false;
    if (!write) return true;
    tooLarge_ = 0;
    error_ = replaceWhole(QFile::encodeName(path_).toStdString(), bytes_);
    return error_ == 0;
}

QString ChartFile::errorString() const { return QString::fromLocal8Bit(readFailureReason(error_, tooLarge_).c_str()); }

bool ChartFile::holds(int record) const {
    if (record < 1 || !open_) return false;
    const int width = isChartRecord32(record) ? 4 : 2;
    // The last record, 199, is 16-bit and needs 198 × 4 + 2 = 794 bytes. A file that stops two
    // bytes short of whole still holds it.
    return bytes_.size() >= std::size_t(record - 1) * kChartRecordSize + width;
}

bool ChartFile::readRecord(int record, char* bytes, int count) {
    if (!holds(record)) return false;
    std::memcpy(bytes, bytes_.data() + std::size_t(record - 1) * kChartRecordSize, count);
    return true;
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
    if (record < 1 || !open_) return false;
    const std::size_t at = std::size_t(record - 1) * kChartRecordSize;
    // As a random-access write past the end: the gap holds zeros.
    if (bytes_.size() < at + kChartRecordSize) bytes_.resize(at + kChartRecordSize, '\0');
    std::memcpy(bytes_.data() + at, bytes, kChartRecordSize);
    changed_ = true;
    return true;
}

bool ChartFile::write32(int record, std::int32_t value) {
    char b[4];
    qToLittleEndian(value, b);
    return writeRecord(record, b);
}

bool ChartFile::write16(int record, std::int16_t value) {
    // Zero-filled so that the two bytes after the little-endian value are 0 in the 4-byte record
    // that writeRecord copies.
    char b[4] = {};
    qToLittleEndian(value, b);
    return writeRecord(record, b);
}

}  // namespace qz
