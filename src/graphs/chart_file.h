#pragma once
// The chart files: one per pen family, random access, 4-byte records numbered from 1.
// A 32-bit value fills its record; a 16-bit value takes the first 2 bytes of its record.
// All values are little-endian.

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>

namespace qz {

constexpr int kChartFamilies = 4;  // PV, SV, MV, MVb
constexpr int kChartRecordSize = 4;
constexpr int kChartRecords = 199;
// The largest a chart file can be: its records whole, the last one too. A larger one is no chart
// file and is refused unread.
constexpr std::size_t kChartFileMaxBytes = std::size_t(kChartRecords) * kChartRecordSize;

// Record numbers (channel ch = 0..94).
namespace chart_record {
constexpr int Color = 1;        // + ch, 32-bit
constexpr int XLong = 96;       // 32-bit from here to YLow
constexpr int Interval = 97;
constexpr int YHigh = 98;
constexpr int YLow = 99;
constexpr int PenFlag = 100;    // + ch, 16-bit from here to the end
constexpr int Running = 195;
constexpr int Reserved = 196;   // 196..198
constexpr int YDivision = 199;
}  // namespace chart_record

// Whether a record holds a 32-bit value (else a 16-bit one).
constexpr bool isChartRecord32(int record) { return record < chart_record::PenFlag; }

// The limits within which the chart's spin controls keep the settings.
constexpr int kChartIntervalMin = 1, kChartIntervalMax = 60;  // seconds
constexpr int kChartScaleMin = -200, kChartScaleMax = 2000, kChartScaleStep = 50;
constexpr int kChartDivisionMin = 2, kChartDivisionMax = 10;

// Whether a record's value is one the chart can have written: a flag (X speed, pen, running)
// 0 or 1, a setting within the limits above. A colour or a reserved record may hold any value;
// that the Y high lies above the Y low is a matter of the pair.
bool chartRecordInRange(int record, std::int32_t value);

// Colour of channel ch in a new file: entry ch mod 40, 0x00BBGGRR.
inline constexpr std::array<std::int32_t, 40> DefaultPenPalette{
    0x0000FF, 0x0080FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF, 0x808080,
    0x0000C0, 0x0040C0, 0x00C0C0, 0x00C000, 0xC0C000, 0xC00000, 0xC000C0, 0x404040,
    0x000080, 0x004080, 0x008080, 0x008000, 0x808000, 0x800000, 0x800080, 0x000000,
    0x000040, 0x404080, 0x004040, 0x004000, 0x404000, 0x400000, 0x400040, 0xE0E0E0,
    0x8080FF, 0x80C0FF, 0x80FFFF, 0x80FF80, 0xFFFF80, 0xFF8080, 0xFF80FF, 0xC0C0C0,
};

// "QZCHART1.DAT" .. "QZCHART4.DAT" for family 0..3.
QString chartFileName(int family);

// The value a newly created file holds in a record; 32-bit or 16-bit as the record is.
std::int32_t chartCreationValue(int record);

// One chart file, held whole while open. Written records go into the file at close, which
// puts the whole file in place of the old one, so a failure leaves the old one as it was.
class ChartFile {
public:
    explicit ChartFile(const QString& path);

    bool openForReading();
    // Reading and writing; a missing file starts empty and is created at close.
    bool openForWriting();
    // False when written records could not be put into the file; error() tells why.
    bool close();
    // The error number of the last failure to open or to close.
    int error() const { return error_; }
    // Its reason; for a file refused as larger than a chart file, with its size.
    QString errorString() const;

    // Whether the file holds the value bytes of the record: 4 for a 32-bit record, the first
    // 2 for a 16-bit one (a file may end after the 2 value bytes of its last record).
    bool holds(int record) const;
    // Empty when the file does not hold the record.
    std::optional<std::int32_t> read32(int record);
    std::optional<std::int16_t> read16(int record);
    // The last 2 bytes of a 16-bit record are written as 0.
    bool write32(int record, std::int32_t value);
    bool write16(int record, std::int16_t value);

private:
    bool load();
    bool readRecord(int record, char* bytes, int count);
    bool writeRecord(int record, const char* bytes);
    QString path_;
    std::string bytes_;
    bool open_ = false;
    bool changed_ = false;
    int error_ = 0;
    std::uint64_t tooLarge_ = 0;  // the size of a file refused as too large
};

}  // namespace qz
