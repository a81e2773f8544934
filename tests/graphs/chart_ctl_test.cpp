// The set-up of the trend chart control at start: settings, X speed and pen flags.

#include <gtest/gtest.h>

#include "chart_folder.h"
#include "chart_setup.h"
#include "valmor_chartctl.h"

using namespace chart_test;

namespace {

// What the chart shows of its settings.
struct Shown {
    QString division;
    bool xLong;
    QString interval, yHigh, yLow;
    bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Shown& v) {
    return o << v.division.toStdString() << (v.xLong ? " long " : " short ") << v.interval.toStdString()
             << " " << v.yHigh.toStdString() << ".." << v.yLow.toStdString();
}
Shown shownBy(const qz::Valmor_ChartCtl& c) {
    EXPECT_NE(c.XScaleLong(), c.XScaleShort());  // exactly one X mode selected
    return {c.YScaleDivision(), c.XScaleLong(), c.XScaleTime(), c.YScaleHigh(), c.YScaleLow()};
}

// A program folder made current, as the start-up makes it, for color_set.
class ChartCtlTest : public ::testing::Test {
protected:
    void SetUp() override { QDir::setCurrent(folder.dir.path()); }
    void TearDown() override { QDir::setCurrent(previous); }

    // Runs the whole chart set-up at start.
    void setUpChart() {
        qz::system_init_files(s, folder.dir.path());
        qz::system_init_chart(s, chart);
    }

    QString previous = QDir::currentPath();
    ChartFolder folder;
    qz::ProgramState s;
    qz::Valmor_ChartCtl chart;
};

TEST_F(ChartCtlTest, FirstStartShowsTheCreationSettingsAndNoPen) {
    chart.ChartPenFlags[1][3] = 1;  // left over: color_set must reload
    setUpChart();
    EXPECT_EQ(shownBy(chart), (Shown{"4", true, "5", "400", "0"}));
    for (const auto& family : chart.ChartPenFlags)
        for (auto flag : family) ASSERT_EQ(flag, 0);
    EXPECT_EQ(chart.ChartRunning(), 0);  // plotting is resumed later, not here
}

TEST_F(ChartCtlTest, ReceivesTheStoredSettingsAndPenFlags) {
    for (int f = 0; f < 4; ++f) {
        Records rec = seededRecords(f + 1);  // pen of channel f + 1 on in family f
        rec[95] = 0;                          // short X mode
        rec[96] = 30;
        rec[97] = 250;
        rec[98] = -50;
        rec[198] = 6;
        rec[99 + 94] = 1;  // channel 94 on in every family
        folder.write(f, encode(rec, 0xFFFF));
    }
    setUpChart();
    EXPECT_EQ(shownBy(chart), (Shown{"6", false, "30", "250", "-50"}));
    for (int f = 0; f < 4; ++f)
        for (int ch = 0; ch < 95; ++ch)
            EXPECT_EQ(chart.ChartPenFlags[f][ch], ch == f + 1 || ch == 94 ? 1 : 0)
                << "family " << f << " channel " << ch;
}

TEST_F(ChartCtlTest, AnyNonZeroXModeIsLong) {
    const std::pair<std::int32_t, bool> cases[] = {{1, true}, {-1, true}, {2, true}, {0, false}};
    for (auto [stored, isLong] : cases) {
        SCOPED_TRACE(stored);
        Records rec = creationRecords();
        rec[95] = stored;
        for (int f = 0; f < 4; ++f) folder.write(f, encode(rec));
        qz::Valmor_ChartCtl fresh;
        qz::system_init_files(s, folder.dir.path());
        qz::system_init_chart(s, fresh);
        EXPECT_EQ(shownBy(fresh).xLong, isLong);
    }
}

TEST_F(ChartCtlTest, ColorSetReadsWhatTheFilesHold) {
    Records rec = creationRecords();
    rec[99 + 7] = 1;
    folder.write(0, encode(rec));
    folder.write(1, encode(rec).left(99 * 4 + 10 * 4));  // flags of channels 0..9 only
    // QZCHART3.DAT and QZCHART4.DAT missing
    for (auto& family : chart.ChartPenFlags) family.fill(1);

    chart.color_set();
    for (int f = 0; f < 4; ++f)
        for (int ch = 0; ch < 95; ++ch)
            EXPECT_EQ(chart.ChartPenFlags[f][ch], f < 2 && ch == 7 ? 1 : 0)
                << "family " << f << " channel " << ch;
    EXPECT_FALSE(QFile::exists(folder.path(2)));  // reading creates nothing
}

TEST_F(ChartCtlTest, KeepsWhatTheWindowSets) {
    chart.setXScaleShort(true);
    chart.setXScaleLong(true);
    EXPECT_TRUE(chart.XScaleLong());
    EXPECT_FALSE(chart.XScaleShort());
    chart.setXScaleShort(true);
    EXPECT_FALSE(chart.XScaleLong());
    EXPECT_TRUE(chart.XScaleShort());

    chart.setChartMaxCh(94);
    EXPECT_EQ(chart.ChartMaxCh(), 94);
}

}  // namespace
