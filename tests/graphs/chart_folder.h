#pragma once
// A temporary program folder whose chart files the tests write and read byte by byte, without
// the codec under test.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "chart_file.h"

namespace chart_test {

constexpr int kRecords = 199;
// Record r at index r - 1.
using Records = std::array<std::int32_t, kRecords>;

inline bool is32(int record) { return record <= 99; }

// Records 1..99 fill 4 bytes; later ones fill 2 and carry `pad` in the other 2.
inline QByteArray encode(const Records& rec, std::uint16_t pad = 0) {
    QByteArray out;
    for (int r = 1; r <= kRecords; ++r) {
        const auto v = static_cast<std::uint32_t>(rec[r - 1]);
        const std::uint32_t word = is32(r) ? v : (v & 0xFFFFu) | (std::uint32_t(pad) << 16);
        for (int i = 0; i < 4; ++i) out.append(char((word >> (8 * i)) & 0xFF));
    }
    return out;
}

inline std::int32_t decode(const QByteArray& bytes, int record) {
    const int at = (record - 1) * 4;
    auto byte = [&](int i) { return std::uint32_t(std::uint8_t(bytes[at + i])); };
    if (is32(record)) return std::int32_t(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
    return std::int16_t(byte(0) | byte(1) << 8);
}

// What a newly created file holds.
inline Records creationRecords() {
    Records rec{};
    for (int ch = 0; ch < 95; ++ch) rec[ch] = qz::DefaultPenPalette[ch % 40];
    rec[95] = 1;     // 96 X long
    rec[96] = 5;     // 97 interval
    rec[97] = 400;   // 98 Y top
    rec[197] = 1;    // 198 third reserved
    rec[198] = 4;    // 199 Y divisions
    return rec;
}

// A file of its own for `seed`: colours, shared values and some pen flags all differ from
// the creation values and from other seeds.
inline Records seededRecords(int seed) {
    Records rec{};
    for (int ch = 0; ch < 95; ++ch) rec[ch] = 0x010000 * seed + ch;
    rec[95] = 0;
    rec[96] = 10 + seed;
    rec[97] = 1000 + seed;
    rec[98] = -100 - seed;
    rec[99 + seed] = 1;   // one pen on
    rec[194] = 1;         // 195 was running
    rec[195] = 7;
    rec[196] = 8;
    rec[197] = seed;
    rec[198] = 2 + seed;
    return rec;
}

struct ChartFolder {
    QTemporaryDir dir;

    QString path(int family) const { return QDir(dir.path()).filePath(qz::chartFileName(family)); }
    void write(int family, const QByteArray& bytes) const {
        QFile f(path(family));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write a test chart file");
    }
    QByteArray bytes(int family) const {
        QFile f(path(family));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace chart_test
