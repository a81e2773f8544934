// The chart file codec and the reading, creating and completing of the four chart files at
// start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "chart_folder.h"
#include "chart_setup.h"
#include "file_size_limit.h"

using namespace chart_test;
using qz::ChartFile;

namespace {

// ---- codec ----------------------------------------------------------------------------

struct WriteCase {
    int record;
    std::int32_t value;
    std::array<std::uint8_t, 4> bytes;
};

TEST(ChartFileCodec, WritesLittleEndianRecordsAtTheirPlace) {
    const WriteCase cases[] = {
        {1, 0x0000FF, {0xFF, 0, 0, 0}},
        {95, -2, {0xFE, 0xFF, 0xFF, 0xFF}},
        {99, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {100, 1, {0x01, 0, 0, 0}},
        {199, -1, {0xFF, 0xFF, 0, 0}},
        {150, 0x1234, {0x34, 0x12, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        ChartFolder folder;
        ChartFile file(folder.path(0));
        ASSERT_TRUE(file.openForWriting());
        const bool wide = qz::isChartRecord32(c.record);
        ASSERT_TRUE(wide ? file.write32(c.record, c.value)
                         : file.write16(c.record, static_cast<std::int16_t>(c.value)));
        if (wide)
            EXPECT_EQ(file.read32(c.record), c.value);
        else
            EXPECT_EQ(file.read16(c.record), c.value);
        ASSERT_TRUE(file.close());

        const QByteArray bytes = folder.bytes(0);
        ASSERT_EQ(bytes.size(), c.record * 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(std::uint8_t(bytes[(c.record - 1) * 4 + i]), c.bytes[i]) << "byte " << i;
    }
}

TEST(ChartFileCodec, SixteenBitRecordsIgnoreTheirLastTwoBytes) {
    ChartFolder folder;
    Records rec = seededRecords(1);
    rec[99] = -3;       // record 100
    rec[198] = 0x7FFF;  // record 199
    folder.write(0, encode(rec, 0xBBAA));
    ChartFile file(folder.path(0));
    ASSERT_TRUE(file.openForReading());
    EXPECT_EQ(file.read16(100), -3);
    EXPECT_EQ(file.read16(199), 0x7FFF);
    EXPECT_EQ(file.read32(98), 1001);
}

TEST(ChartFileCodec, HoldsARecordWhenItsValueBytesArePresent) {
    struct Case {
        int size, record;
        bool held;
    };
    const Case cases[] = {
        {0, 1, false},   {3, 1, false},     {4, 1, true},      {395, 99, false},
        {396, 99, true}, {397, 100, false}, {398, 100, true},  {793, 199, false},
        {794, 199, true}, {796, 200, false}, {796, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " record " << c.record);
        ChartFolder folder;
        folder.write(0, QByteArray(c.size, '\x01'));
        ChartFile file(folder.path(0));
        ASSERT_TRUE(file.openForReading());
        EXPECT_EQ(file.holds(c.record), c.held);
        if (qz::isChartRecord32(c.record))
            EXPECT_EQ(file.read32(c.record).has_value(), c.held);
        else
            EXPECT_EQ(file.read16(c.record).has_value(), c.held);
    }
}

TEST(ChartFileCodec, PaletteAnchors) {
    // Red in the low byte: entry 0 red, 3 green, 5 blue, 23 black.
    EXPECT_EQ(qz::DefaultPenPalette[0], 0x0000FF);
    EXPECT_EQ(qz::DefaultPenPalette[3], 0x00FF00);
    EXPECT_EQ(qz::DefaultPenPalette[5], 0xFF0000);
    EXPECT_EQ(qz::DefaultPenPalette[14], 0xC000C0);
    EXPECT_EQ(qz::DefaultPenPalette[23], 0x000000);
    EXPECT_EQ(qz::DefaultPenPalette[39], 0xC0C0C0);
}

// ---- set-up at start ----------------------------------------------------------------------

// The shared values as a file holds them, in record order 96..99, 195..199.
std::array<std::int32_t, 9> sharedOf(const Records& r) {
    return {r[95], r[96], r[97], r[98], r[194], r[195], r[196], r[197], r[198]};
}
std::array<std::int32_t, 9> sharedOf(const qz::ProgramState& s) {
    return {s.ChartXLong,      s.ChartInterval,    s.ChartYHigh,       s.ChartYLow,
            s.ChartWasRunning, s.ChartReserved[0], s.ChartReserved[1], s.ChartReserved[2],
            s.ChartYDivision};
}
// `r` with the shared values of `from`.
Records withShared(Records r, const Records& from) {
    for (int i : {95, 96, 97, 98, 194, 195, 196, 197, 198}) r[i] = from[i];
    return r;
}
std::array<std::int32_t, 95> colorsOf(const Records& r) {
    std::array<std::int32_t, 95> c{};
    std::copy_n(r.begin(), 95, c.begin());
    return c;
}

// A state that holds none of the values the files hold.
qz::ProgramState dirtyState() {
    qz::ProgramState s;
    for (auto& family : s.ChartPenColors) family.fill(-7);
    s.ChartXLong = 9;
    s.ChartInterval = 44;
    s.ChartYHigh = 9999;
    s.ChartYLow = -9999;
    s.ChartWasRunning = 3;
    s.ChartReserved = {5, 5, 5};
    s.ChartYDivision = 9;
    return s;
}

TEST(ChartSetUp, FirstStartCreatesAllFourFiles) {
    ChartFolder folder;
    qz::ProgramState s = dirtyState();
    const qz::ChartFilesSetUp done = qz::system_init_files(s, folder.dir.path());
    EXPECT_TRUE(done.failed.isEmpty());
    EXPECT_TRUE(done.missing.isEmpty());  // nothing was there to lose

    const QByteArray expected = encode(creationRecords());
    ASSERT_EQ(expected.size(), 199 * 4);
    for (int family = 0; family < 4; ++family) {
        SCOPED_TRACE(family);
        const QByteArray got = folder.bytes(family);
        ASSERT_EQ(got.size(), 199 * 4);
        for (int r = 1; r <= kRecords; ++r)
            EXPECT_EQ(decode(got, r), creationRecords()[r - 1]) << "record " << r;
        EXPECT_EQ(got, expected);  // and the unused bytes are 0
        EXPECT_EQ(s.ChartPenColors[family], colorsOf(creationRecords()));
    }
    EXPECT_EQ(sharedOf(s), sharedOf(creationRecords()));
}

TEST(ChartSetUp, DefaultColoursRepeatEveryFortyChannels) {
    ChartFolder folder;
    qz::ProgramState s;
    qz::system_init_files(s, folder.dir.path());
    const std::pair<int, std::int32_t> cases[] = {
        {0, 0x0000FF}, {39, 0xC0C0C0}, {40, 0x0000FF}, {43, 0x00FF00},
        {80, 0x0000FF}, {94, 0xC000C0},
    };
    for (auto [ch, colour] : cases)
        for (int family = 0; family < 4; ++family)
            EXPECT_EQ(s.ChartPenColors[family][ch], colour) << "channel " << ch << " family " << family;
}

TEST(ChartSetUp, OneMissingFileIsCreatedAndTheOthersDecide) {
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(testing::Message() << "missing QZCHART" << missing + 1);
        ChartFolder folder;
        for (int f = 0; f < 4; ++f)
            if (f != missing) folder.write(f, encode(seededRecords(f + 1), 0xBBAA));

        qz::ProgramState s = dirtyState();
        const qz::ChartFilesSetUp done = qz::system_init_files(s, folder.dir.path());
        EXPECT_TRUE(done.failed.isEmpty());
        EXPECT_TRUE(done.completed.isEmpty());
        EXPECT_EQ(done.missing, QStringList{qz::chartFileName(missing)});

        // Made with the settings in use, so that it cannot change them at the next start.
        const int decider = missing == 0 ? 1 : 0;  // the first file read whole
        EXPECT_EQ(folder.bytes(missing), encode(withShared(creationRecords(), seededRecords(decider + 1))));
        for (int f = 0; f < 4; ++f) {
            if (f == missing) {
                EXPECT_EQ(s.ChartPenColors[f], colorsOf(creationRecords()));
            } else {
                EXPECT_EQ(folder.bytes(f), encode(seededRecords(f + 1), 0xBBAA)) << "file " << f + 1;
                EXPECT_EQ(s.ChartPenColors[f], colorsOf(seededRecords(f + 1))) << "family " << f;
            }
        }
        EXPECT_EQ(sharedOf(s), sharedOf(seededRecords(decider + 1)));
    }
}

// A short file is completed: its pens with the creation values, its shared settings (all of
// them) with those in use, so that the four files agree; it is named as completed.
TEST(ChartSetUp, AShortFileIsCompletedAndDoesNotDecide) {
    struct Case {
        int size;          // of QZCHART1.DAT as found
        int keptRecords;   // its leading records left as they were
        bool decides;      // read whole, so its shared values are taken
    };
    const Case cases[] = {
        {0, 0, false},
        {200, 50, false},
        {202, 50, false},    // record 51 cut: rewritten whole
        {400, 100, false},   // colours and settings there, pen flags not
        {793, 198, false},   // record 199 cut inside its value
        {794, 199, true},    // ends after the value of record 199
    };
    const Records original = seededRecords(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        ChartFolder folder;
        folder.write(0, encode(original).left(c.size));
        for (int f = 1; f < 4; ++f) folder.write(f, encode(seededRecords(f + 1)));

        qz::ProgramState s = dirtyState();
        const qz::ChartFilesSetUp done = qz::system_init_files(s, folder.dir.path());
        EXPECT_TRUE(done.failed.isEmpty());
        EXPECT_EQ(done.completed, c.decides ? QStringList{} : QStringList{"QZCHART1.DAT"});
        EXPECT_TRUE(done.repaired.isEmpty());

        const QByteArray got = folder.bytes(0);
        EXPECT_EQ(got.size(), std::max(c.size, 199 * 4 - (c.decides ? 2 : 0)));
        Records want{};
        for (int r = 1; r <= kRecords; ++r) want[r - 1] = r <= c.keptRecords ? original[r - 1] : creationRecords()[r - 1];
        want = withShared(want, c.decides ? original : seededRecords(2));
        for (int r = 1; r <= kRecords; ++r) EXPECT_EQ(decode(got, r), want[r - 1]) << "record " << r;
        for (int ch = 0; ch < 95; ++ch) {
            const std::int32_t want = ch < c.keptRecords ? original[ch] : creationRecords()[ch];
            EXPECT_EQ(s.ChartPenColors[0][ch], want) << "channel " << ch;
        }
        EXPECT_EQ(sharedOf(s), sharedOf(c.decides ? original : seededRecords(2)));
    }
}

// A record out of range is taken as its creation value and written so: a shared one into all
// four files as it is taken, a pen flag into its own file. Values in range, also at the limits
// of the spin controls, are taken as they stand and change no file.
TEST(ChartSetUp, RecordsOutOfRangeTakeTheirCreationValuesAndAreRepaired) {
    using Values = std::vector<std::pair<int, std::int32_t>>;  // record, value
    struct Case {
        const char* what;
        int file;         // the file given the values, 0..3
        Values stored;    // into that file
        Values shared;    // what all four files hold afterwards
        Values own;       // what that file alone holds afterwards
    };
    const Case cases[] = {
        {"limits", 0, {{96, 0}, {97, 1}, {98, 2000}, {99, 1999}, {195, 0}, {199, 2}}, {}, {}},
        {"other limits", 0, {{96, 1}, {97, 60}, {98, -150}, {99, -200}, {195, 1}, {199, 10}, {100, 0}, {194, 1}}, {}, {}},
        {"X speed 2", 0, {{96, 2}}, {{96, 1}}, {}},
        {"X speed -1", 0, {{96, -1}}, {{96, 1}}, {}},
        {"running -17118", 0, {{195, -17118}}, {{195, 0}}, {}},
        {"running 2", 0, {{195, 2}}, {{195, 0}}, {}},
        {"interval 0", 0, {{97, 0}}, {{97, 5}}, {}},
        {"interval 61", 0, {{97, 61}}, {{97, 5}}, {}},
        {"negative interval", 0, {{97, -5}}, {{97, 5}}, {}},
        {"Y high 2001", 0, {{98, 2001}, {99, -50}}, {{98, 400}, {99, -50}}, {}},
        {"Y low -201", 0, {{98, 250}, {99, -201}}, {{98, 250}, {99, 0}}, {}},
        {"Y high beyond 16 bits", 0, {{98, 70000}, {99, 10}}, {{98, 400}, {99, 10}}, {}},
        {"Y high below Y low", 0, {{98, 100}, {99, 200}}, {{98, 400}, {99, 0}}, {}},
        {"Y high at Y low", 0, {{98, 100}, {99, 100}}, {{98, 400}, {99, 0}}, {}},
        {"Y high out, then below Y low", 0, {{98, 2050}, {99, 500}}, {{98, 400}, {99, 0}}, {}},
        {"no divisions", 0, {{199, 0}}, {{199, 4}}, {}},
        {"one division", 0, {{199, 1}}, {{199, 4}}, {}},
        {"eleven divisions", 0, {{199, 11}}, {{199, 4}}, {}},
        {"pen flags 3990 and -1", 1, {{105, 3990}, {194, -1}}, {}, {{105, 0}, {194, 0}}},
        {"several at once", 0, {{96, 7}, {97, 0}, {98, 0}, {99, 0}, {195, 32530}, {199, 0}, {150, 2}},
         {{96, 1}, {97, 5}, {98, 400}, {99, 0}, {195, 0}, {199, 4}}, {{150, 0}}},
        // A file whose settings are not taken: the taken ones are written in their place, into
        // all four, the Y ends together.
        {"running 7 in the third file", 2, {{195, 7}}, {{195, 1}}, {}},
        {"Y low out in the fourth file", 3, {{99, 3000}}, {{98, 1001}, {99, -101}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChartFolder folder;
        std::array<Records, 4> expected;
        for (int f = 0; f < 4; ++f) {
            Records rec = seededRecords(f + 1);
            if (f == c.file)
                for (auto [r, v] : c.stored) rec[r - 1] = v;
            folder.write(f, encode(rec, 0xBBAA));
            expected[f] = rec;
            for (auto [r, v] : c.shared) expected[f][r - 1] = v;
            if (f == c.file)
                for (auto [r, v] : c.own) expected[f][r - 1] = v;
        }

        qz::ProgramState s;
        const qz::ChartFilesSetUp done = qz::system_init_files(s, folder.dir.path());
        EXPECT_TRUE(done.failed.isEmpty());
        const bool damaged = !c.shared.empty() || !c.own.empty();
        EXPECT_EQ(done.repaired, damaged ? QStringList{qz::chartFileName(c.file)} : QStringList{});
        EXPECT_EQ(sharedOf(s), sharedOf(expected[0]));  // the first file decides
        for (int f = 0; f < 4; ++f) {
            const QByteArray got = folder.bytes(f);
            for (int r = 1; r <= kRecords; ++r)
                EXPECT_EQ(decode(got, r), expected[f][r - 1]) << "file " << f + 1 << " record " << r;
            // A file left alone keeps its bytes.
            if (!damaged) {
                EXPECT_EQ(got, encode(expected[f], 0xBBAA)) << "file " << f + 1;
            }
        }
    }
}

// Random bytes in a file: every value the chart takes or the files hold afterwards is in range.
TEST(ChartSetUp, RandomBytesLeaveEveryValueInRange) {
    ChartFolder folder;
    QByteArray noise(199 * 4, '\0');
    unsigned seed = 99;
    for (char& b : noise) b = char((seed = seed * 1103515245u + 12345u) >> 16);
    folder.write(0, noise);

    qz::ProgramState s;
    EXPECT_EQ(qz::system_init_files(s, folder.dir.path()).repaired, QStringList{"QZCHART1.DAT"});
    for (int f = 0; f < 4; ++f) {
        const QByteArray got = folder.bytes(f);
        for (int r = 96; r <= kRecords; ++r)
            EXPECT_TRUE(qz::chartRecordInRange(r, decode(got, r))) << "file " << f + 1 << " record " << r;
        EXPECT_GT(decode(got, 98), decode(got, 99)) << "file " << f + 1;
        EXPECT_EQ(got.mid(95 * 4, 4 * 4), folder.bytes(0).mid(95 * 4, 4 * 4)) << "file " << f + 1;  // 96..99 alike
    }
    // What the chart takes is what the first file now holds.
    Records first{};
    for (int r = 1; r <= kRecords; ++r) first[r - 1] = decode(folder.bytes(0), r);
    EXPECT_EQ(sharedOf(s), sharedOf(first));
    EXPECT_EQ(s.ChartWasRunning, 0);
    // The colours are taken as they come.
    for (int ch = 0; ch < 95; ++ch) EXPECT_EQ(s.ChartPenColors[0][ch], decode(noise, ch + 1));
}

// A name in the way of file 1 that is not a file is told with the reason the save would give.
TEST(ChartSetUp, AFileThatCannotBeHandledIsReportedAndTheOthersGoOn) {
    const struct Case {
        const char* what;
        bool fifo;  // else a folder
        int error;
    } cases[] = {{"a folder", false, EISDIR}, {"a FIFO", true, ENOTSUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartFolder folder;
        const QString inTheWay = QDir(folder.dir.path()).filePath(qz::chartFileName(0));
        if (c.fifo) ASSERT_EQ(::mkfifo(QFile::encodeName(inTheWay).constData(), 0644), 0);
        else ASSERT_TRUE(QDir().mkdir(inTheWay));
        folder.write(2, encode(seededRecords(3)));

        qz::ProgramState s = dirtyState();
        const qz::ChartFilesSetUp done = qz::system_init_files(s, folder.dir.path());
        EXPECT_EQ(done.failed, QStringList{"QZCHART1.DAT"});
        EXPECT_EQ(done.failedError, c.error) << std::strerror(done.failedError);
        EXPECT_EQ(done.missing, (QStringList{"QZCHART2.DAT", "QZCHART4.DAT"}));

        EXPECT_EQ(s.ChartPenColors[0], colorsOf(creationRecords()));
        EXPECT_EQ(folder.bytes(1), encode(withShared(creationRecords(), seededRecords(3))));
        EXPECT_EQ(folder.bytes(2), encode(seededRecords(3)));
        EXPECT_EQ(folder.bytes(3), encode(withShared(creationRecords(), seededRecords(3))));
        EXPECT_EQ(s.ChartPenColors[2], colorsOf(seededRecords(3)));
        EXPECT_EQ(sharedOf(s), sharedOf(seededRecords(3)));
    }
}

// A short file that cannot be completed whole (a full disk) stays as it was, and is told.
TEST(ChartSetUp, AFileThatCannotBeCompletedWholeStaysAsItWas) {
    ChartFolder folder;
    const QByteArray cut = encode(seededRecords(1)).left(500);
    folder.write(0, cut);
    for (int f = 1; f < 4; ++f) folder.write(f, encode(seededRecords(f + 1)));

    qz::ProgramState s = dirtyState();
    qz::ChartFilesSetUp done;
    {
        testsupport::FileSizeLimit full(600);
        done = qz::system_init_files(s, folder.dir.path());
    }
    EXPECT_EQ(done.failed, QStringList{"QZCHART1.DAT"});
    EXPECT_EQ(done.failedError, EFBIG);
    EXPECT_TRUE(done.completed.isEmpty());
    EXPECT_EQ(folder.bytes(0), cut);
    EXPECT_EQ(QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
    EXPECT_EQ(sharedOf(s), sharedOf(seededRecords(2)));
}

TEST(ChartSetUp, AnUnwritableFolderLeavesTheCreationValues) {
    ChartFolder folder;
    const QString notAFolder = QDir(folder.dir.path()).filePath("plain-file");
    QFile plain(notAFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    qz::ProgramState s = dirtyState();
    const QStringList failed = qz::system_init_files(s, notAFolder).failed;

    EXPECT_EQ(failed, (QStringList{"QZCHART1.DAT", "QZCHART2.DAT", "QZCHART3.DAT", "QZCHART4.DAT"}));
    for (int f = 0; f < 4; ++f) EXPECT_EQ(s.ChartPenColors[f], colorsOf(creationRecords()));
    EXPECT_EQ(sharedOf(s), sharedOf(creationRecords()));
}

}  // namespace
