// The trend chart control: where samples go on the canvas, the plot tick, run and stop, the
// chart files after each writer, pens and colours, and the value label pages.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <vector>

#include "chart_folder.h"
#include "chart_setup.h"
#include "file_size_limit.h"
#include "recording_messages.h"
#include "settings_store.h"
#include "valmor_chartctl.h"

using namespace chart_test;
using F = qz::ChartPropFamily;
using qz::PlotMark;
using qz::PlotPoint;

namespace {

class TestChart : public qz::Valmor_ChartCtl {
public:
    int beeps = 0;

protected:
    void beep() override { ++beeps; }
};

// A program folder with the chart files of a first start, made current; channel names in a
// settings store of their own; the chart set up as at start.
class ChartTest : public ::testing::Test {
protected:
    // The order matters. The config path is set before any channel name is saved. The folder is
    // made current before the chart files are created in it. The program state is handed to the
    // chart before system_init_chart fills the chart from it. The signals are connected only
    // afterwards, so status and changed hold just what a test itself causes.
    void SetUp() override {
        // Points XDG_CONFIG_HOME at the temporary folder, overwriting any value already set, so
        // channel names saved through platform::SaveSetting land there and not in the user's
        // settings.
        setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
        QDir::setCurrent(folder.dir.path());
        qz::markAllKnown(s);  // the tables stand for what the controllers hold
        qz::system_init_files(s, folder.dir.path());
        chart.setProgramState(&s);
        qz::system_init_chart(s, chart);
        QObject::connect(&chart, &qz::Valmor_ChartCtl::StatusPanelText, [this](const QString& t) { status << t; });
        QObject::connect(&chart, &qz::Valmor_ChartCtl::PropertyChanged, [this](const QString& n) { changed << n; });
        // Drops any message shown while starting, so each test counts only its own.
        messages.shown.clear();
    }
    void TearDown() override {
        // Returns to the directory kept in previous, which was taken when the fixture was built,
        // before SetUp changed it.
        QDir::setCurrent(previous);
        unsetenv("XDG_CONFIG_HOME");
    }

    // Sets the caption text that the chart parses as the sample of family f on channel ch; setting
    // it also raises PropertyChanged with a name such as Sv41Caption.
    void sample(F f, int ch, const QString& text) { chart.channelProps().setCaption(f, ch, text); }
    // The raw bytes of the four chart files, compared whole to prove that a step wrote nothing or
    // changed only certain records.
    std::array<QByteArray, 4> files() const {
        return {folder.bytes(0), folder.bytes(1), folder.bytes(2), folder.bytes(3)};
    }
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> t;
        for (const auto& m : messages.shown) t.push_back(m.text);
        return t;
    }
    // Marks of the last tick, without the x.
    std::vector<PlotMark> column() const { return chart.lastColumn(); }
    // Puts values straight into records of the four files, as another writer would.
    void poke(std::vector<std::pair<int, std::int32_t>> records) {
        // Each record is four bytes, least significant first, at byte (r - 1) * 4: record 97 set
        // to 33 becomes bytes 384 to 387 holding 33, 0, 0, 0. The same records are written into
        // all four files.
        for (int f = 0; f < 4; ++f) {
            QByteArray b = folder.bytes(f);
            for (auto [r, v] : records)
                for (int i = 0; i < 4; ++i) b[(r - 1) * 4 + i] = char((std::uint32_t(v) >> (8 * i)) & 0xFF);
            folder.write(f, b);
        }
    }
    const qz::Valmor_ChartCtl::Controls& ui() const { return chart.controls(); }

    QString previous = QDir::currentPath();
    QTemporaryDir config;
    ChartFolder folder;
    // Declared before chart, so chart, which is given a pointer to this state, is destroyed first.
    qz::ProgramState s;
    testsupport::RecordingMessages messages;
    TestChart chart;
    // status collects each StatusPanelText text and changed each PropertyChanged name, through the
    // connections made in SetUp.
    QStringList status, changed;
};

// The factor of the creation scale 400 to 0 spread over 3800 canvas units; a value v maps to (400
// - v) / kF400, so 200 lands at 1900.
constexpr float kF400 = 400.0f / 3800;

// ---- Sample to point ----

TEST(ChartPlotPoint, MapsSamplesOntoTheCanvasHeight) {
    // Each case gives the new sample v, the previous sample p, the scale ends and the factor, then
    // the expected point: y for v, and y0, where the line starts, for p.
    struct Case {
        double v, p;
        std::int16_t high, low;
        float factor;
        PlotPoint want;
    };
    // Factor for the scale 100 to -200, a span of 300.
    const float f300 = 300.0f / 3800;
    // Traced: 200 after 100 on 400..0 gives y 200 / kF400 = 1900 and y0 300 / kF400 = 2850.
    // Exactly the top gives 0, anything above gives 1, and the bottom end 3800 becomes 3792. On
    // 100..-200, -50 sits 150 below the top, so 150 / f300 = 1900. An out-of-range value leaves
    // its start unclamped, while an in-range one has its start clamped, as -100 on 400..0 becomes
    // 3792. A factor of 0 puts both at 3792.
    const Case cases[] = {
        {400, 400, 400, 0, kF400, {0, 0}},                          // at the top end
        {401, 400, 400, 0, kF400, {1, 0}},                          // above: y 1
        {500, -100, 400, 0, kF400, {1, float(500 / double(kF400))}},  // above: start not clamped
        {200, 100, 400, 0, kF400, {float(200 / kF400), float(300 / double(kF400))}},
        {0, 0, 400, 0, kF400, {3792, 3792}},                        // at the bottom end: 3800 -> 3792
        {0, 500, 400, 0, kF400, {3792, float(-100 / double(kF400))}},
        {-1, 0, 400, 0, kF400, {3792, float(400 / double(kF400))}},  // below: 3792, start unclamped
        {200, -100, 400, 0, kF400, {float(200 / kF400), 3792}},     // in range: start clamped
        {-50, -50, 100, -200, f300, {float(150 / f300), float(150 / double(f300))}},
        {-200, 100, 100, -200, f300, {3792, 0}},
        {50, 50, 400, 0, 0, {3792, 3792}},                          // no usable factor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " prev " << c.p << " scale " << c.high << ".." << c.low);
        const PlotPoint got = qz::plotPoint(c.v, c.p, c.high, c.low, c.factor);
        // EXPECT_FLOAT_EQ allows a few units in the last place, so the cases' mix of float and
        // double divisions still compares equal.
        EXPECT_FLOAT_EQ(got.y, c.want.y);
        EXPECT_FLOAT_EQ(got.y0, c.want.y0);
    }
}

TEST(ChartSampleValue, ReadsPlainDecimalNumbersWhateverTheLocale) {
    const QLocale before;
    // German writes a comma as the decimal separator, so the cases show that the parse ignores the
    // default locale. "12,5" reads 12, stopping at the comma. "12.5 C" reads 12.5, ignoring the
    // trailing text. Overflow as in "1e999", text with no digits, and a caption never set give no
    // value.
    QLocale::setDefault(QLocale(QLocale::German));
    const std::pair<std::optional<QString>, std::optional<double>> cases[] = {
        {QString("12.5"), 12.5},   {QString("  -3.25"), -3.25}, {QString("12.5 C"), 12.5},
        {QString("1e2"), 100},     {QString("+7"), 7},          {QString(".5"), 0.5},
        {QString("12,5"), 12},     {QString("----"), {}},       {QString(""), {}},
        {QString("abc"), {}},      {QString("1e999"), {}},      {std::nullopt, {}},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text ? text->toStdString() : "<never set>");
        EXPECT_EQ(qz::sampleValue(text), want);
    }
    // The checks above use EXPECT rather than ASSERT, so this restore is always reached and later
    // tests see the earlier locale.
    QLocale::setDefault(before);
}

// ---- Plot tick ----

TEST_F(ChartTest, FirstColumnIsOneStepInAndDrawsAPoint) {
    // Each case picks the X speed and whether the start skips its first tick; the long speed steps
    // x by 1 and the short by 15.
    struct Case {
        bool shortSpeed, skip;
        std::vector<int> xs;  // x of the columns after Run and two timer ticks
    };
    const Case cases[] = {{false, false, {1, 2, 3}}, {true, false, {15, 30, 45}}, {false, true, {1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.shortSpeed ? "short" : "long") << (c.skip ? " skip" : ""));
        // The conditional is run only for its effect of selecting one speed option.
        c.shortSpeed ? chart.setXScaleShort(true) : chart.setXScaleLong(true);
        // Turns on the PV pen of channel 2, whose sample is set to 200 next.
        chart.ChartPenFlags[0][2] = 1;
        sample(F::Pv, 2, "200");
        s.ChartSkipTick = c.skip;
        std::vector<int> xs;
        // With ChartSkipTick set, auto_run starts without drawing, so PlotX stays 0 and the two
        // timer ticks give x 1 and 2. Otherwise the start itself draws the first column.
        chart.auto_run();
        if (!chart.lastColumn().empty()) xs.push_back(chart.lastColumn()[0].x);
        EXPECT_EQ(chart.PlotX(), c.skip ? 0 : xs.at(0));
        // auto_run clears the skip flag in both cases.
        EXPECT_FALSE(s.ChartSkipTick);
        for (int i = 0; i < 2; ++i) {
            chart.timChart_Timer();
            xs.push_back(chart.lastColumn().at(0).x);
        }
        EXPECT_EQ(xs, c.xs);
        chart.cmdStop_Click();
        sample(F::Pv, 2, "100");
        chart.auto_run();
        if (!c.skip) {  // the first column joins the new value to itself, not to the last plotted
            const PlotMark m = chart.lastColumn().at(0);
            EXPECT_EQ(m.x, c.xs[0]);
            // The new value 100 maps to (400 - 100) / kF400 = 2850, and y0 equals it rather than
            // 1900, where 200 was last drawn.
            EXPECT_FLOAT_EQ(m.y, 2850);
            EXPECT_FLOAT_EQ(m.y0, 2850);
        }
        // Stopped, so the next case starts from a halted chart.
        chart.cmdStop_Click();
    }
}

TEST_F(ChartTest, AColumnDrawsEveryPenOnOfThePresentChannelsInOrder) {
    s.Info00A1[5] = 2;  // second output
    s.ChAbsent[6] = 1;
    // Four pens on each of channels 5, 6 and 7; family f samples 100 * (f + 1), so family 1 reads
    // 200.
    for (int f = 0; f < 4; ++f)
        for (int ch : {5, 6, 7}) chart.ChartPenFlags[f][ch] = 1;
    for (int f = 0; f < 4; ++f)
        for (int ch : {5, 6, 7}) sample(F(f), ch, QString::number(100 * (f + 1)));
    chart.cmdRUN_Click();
    std::vector<std::pair<int, int>> drawn;
    // Marks come out channel by channel and, within a channel, family by family.
    for (const auto& m : column()) drawn.emplace_back(m.channel, m.family);
    // Channel 6 absent; channel 7 has no second output.
    EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{5, 0}, {5, 1}, {5, 2}, {5, 3}, {7, 0}, {7, 1}, {7, 2}}));
    // The pen colour in the image at the column.
    const QImage& img = chart.canvasImage();
    // Family 1 at 200 maps to y 1900 on channels 5 and 7 alike. Channel 7 is drawn later, so its
    // colour is the one left at that pixel. The stored colour keeps red in the low byte, then
    // green, then blue.
    const int px = qz::Valmor_ChartCtl::pixelX(1);
    EXPECT_EQ(img.pixelColor(px, qz::Valmor_ChartCtl::pixelY(1900)), QColor(s.ChartPenColors[1][7] & 0xFF,
                                                                           (s.ChartPenColors[1][7] >> 8) & 0xFF,
                                                                           (s.ChartPenColors[1][7] >> 16) & 0xFF));
}

TEST_F(ChartTest, ALineBreaksOnACommunicationErrorAndResumes) {
    // PV and SV pens on channel 3, and a PV pen on channel 4 as a line the error does not touch.
    for (int f = 0; f < 2; ++f) chart.ChartPenFlags[f][3] = 1;
    chart.ChartPenFlags[0][4] = 1;
    const auto set = [&](const char* pv, const char* sv) {
        sample(F::Pv, 3, pv);
        sample(F::Sv, 3, sv);
        sample(F::Pv, 4, "200");
    };
    // Canvas y of a value on the creation scale 400..0.
    const auto y = [](double v) { return float((400 - v) / double(kF400)); };
    set("100", "300");
    chart.cmdRUN_Click();  // x 1
    s.ChComErr[3] = 1;
    set("110", "310");
    chart.timChart_Timer();  // x 2: channel 3 not drawn
    // Expected marks are written as family, channel, x, start y, end y: here only PV of channel 4
    // at x 2, flat at 200.
    EXPECT_EQ(column(), (std::vector<PlotMark>{{0, 4, 2, y(200), y(200)}}));
    s.ChComErr[3] = 0;
    set("120", "320");
    chart.timChart_Timer();  // x 3: PV takes the sample without drawing, SV joins from before the error
    // SV starts from 300, its sample at x 1, so the 310 read during the error never became its
    // previous value.
    EXPECT_EQ(column(), (std::vector<PlotMark>{{1, 3, 3, y(300), y(320)}, {0, 4, 3, y(200), y(200)}}));
    set("130", "330");
    chart.timChart_Timer();  // x 4: both again
    // PV now joins 120, the sample it took at x 3, to 130.
    EXPECT_EQ(column(), (std::vector<PlotMark>{{0, 3, 4, y(120), y(130)}, {1, 3, 4, y(320), y(330)},
                                               {0, 4, 4, y(200), y(200)}}));
}

TEST_F(ChartTest, ASampleWithoutValueIsNotDrawnAndTheLineStartsAfresh) {
    // Only the PV pen of channel 0 is on, and its caption starts unset.
    chart.ChartPenFlags[0][0] = 1;
    const auto y = [](double v) { return float((400 - v) / double(kF400)); };
    chart.cmdRUN_Click();  // never set: no value
    EXPECT_TRUE(column().empty());
    // The tick still advances x, though nothing is drawn.
    EXPECT_EQ(chart.PlotX(), 1);
    sample(F::Pv, 0, "100");
    chart.timChart_Timer();
    EXPECT_EQ(column(), (std::vector<PlotMark>{{0, 0, 2, y(100), y(100)}}));
    // "----" has no value, so this tick draws nothing.
    sample(F::Pv, 0, "----");
    chart.timChart_Timer();
    EXPECT_TRUE(column().empty());
    sample(F::Pv, 0, "200");
    chart.timChart_Timer();
    // At x 4 the line starts from 200 itself, not from the 100 drawn two ticks earlier.
    EXPECT_EQ(column(), (std::vector<PlotMark>{{0, 0, 4, y(200), y(200)}}));
}

TEST_F(ChartTest, ThePlotEndsAtTheRightEdge) {
    chart.ChartPenFlags[0][0] = 1;
    sample(F::Pv, 0, "50");
    // The short speed steps x by 15, so the run plus ticks 2 to 599 give 599 columns, the last at
    // 599 * 15 = 8985.
    chart.setXScaleShort(true);
    chart.cmdRUN_Click();
    poke({{96, 1}, {97, 33}});  // records 96 and 97 must be written, not found
    for (int tick = 2; tick < 600; ++tick) chart.timChart_Timer();
    EXPECT_EQ(chart.PlotX(), 8985);
    EXPECT_EQ(chart.ChartRunning(), 1);
    // The next step reaches 9000, which ends the plot: the running flag is cleared, the timer
    // stops, it beeps once, and "Plot end" is shown before standby.
    chart.timChart_Timer();
    EXPECT_EQ(chart.PlotX(), 9000);
    EXPECT_EQ(chart.ChartRunning(), 0);
    EXPECT_EQ(column().at(0).x, 8985);  // the ending tick draws nothing
    EXPECT_FALSE(ui().timChart->isActive());
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Plot end"});
    EXPECT_EQ(chart.beeps, 1);
    EXPECT_EQ(status.last(), "Chart standby");
    EXPECT_TRUE(ui().cmdRUN->isEnabled());
    // The end writes the short speed 0 into record 96 and the interval 5 into record 97 over the
    // poked 1 and 33, and clears the running flag in record 195, in all four files.
    for (int f = 0; f < 4; ++f) {
        const QByteArray b = folder.bytes(f);
        EXPECT_EQ(decode(b, 96), 0);
        EXPECT_EQ(decode(b, 97), 5);
        EXPECT_EQ(decode(b, 195), 0);
    }
}

// ---- Run and stop ----

TEST_F(ChartTest, RunAndStopSwitchTimerButtonsAndRunningFlagTogether) {
    // Every settings control that is disabled while plotting and enabled while stopped; cmdStop
    // stays enabled in both states.
    const auto settings = [&] {
        const auto& u = ui();
        return std::vector<QWidget*>{u.frmXScale, u.optShort, u.optLong, u.lblChartSpeed, u.lblSec, u.lblChartitv,
                                     u.updChartitv, u.frmYScale, u.lblHi, u.lblLo, u.updSH, u.updSL, u.lblSH,
                                     u.lblSL, u.Lbl_Y, u.UpDown1, u.Label2, u.frmChartsel, u.cmdChartsel, u.cmdRUN};
    };
    const auto expectState = [&](bool running, const char* text) {
        EXPECT_EQ(chart.ChartRunning(), running ? 1 : 0);
        EXPECT_EQ(ui().timChart->isActive(), running);
        for (QWidget* w : settings()) EXPECT_EQ(w->isEnabled(), !running) << w->objectName().toStdString();
        EXPECT_TRUE(ui().cmdStop->isEnabled());
        EXPECT_EQ(ui().lblMsg->text(), text);
        // Record 195 of each file follows the running flag.
        for (int f = 0; f < 4; ++f) EXPECT_EQ(decode(folder.bytes(f), 195), running ? 1 : 0);
    };
    EXPECT_EQ(ui().lblMsg->text(), "Chart standby");
    const auto before = files();

    s.ChartSkipTick = true;
    // With no pen on, the run is refused with one message and no file is written.
    chart.cmdRUN_Click();  // no pen on
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"The channel for chart plotting is not selected."});
    EXPECT_TRUE(s.ChartSkipTick);  // only a tick of a running chart clears it
    s.ChartSkipTick = false;
    EXPECT_EQ(files(), before);
    expectState(false, "Chart standby");
    chart.cmdStop_Click();  // stopped: nothing
    EXPECT_EQ(files(), before);

    // A pen on an absent channel and the MVb pen of a channel without a second output both count
    // as no pen, so the run is refused again with a second message.
    s.ChAbsent[1] = 1;
    chart.ChartPenFlags[0][1] = 1;  // on but absent: still none
    chart.ChartPenFlags[3][2] = 1;  // MVb of a channel without second output: none
    chart.cmdRUN_Click();
    EXPECT_EQ(messages.shown.size(), 2u);
    // Giving channel 2 a second output makes its MVb pen count, so this run starts, with the 2
    // second interval as 2000 ms on the timer.
    s.Info00A1[2] = 2;
    chart.setXScaleTime("2");
    chart.cmdRUN_Click();
    expectState(true, "Chart run");
    EXPECT_EQ(ui().timChart->interval(), 2000);
    EXPECT_EQ(status, QStringList{"Chart run"});
    chart.cmdStop_Click();
    expectState(false, "Chart standby");
    EXPECT_EQ(status, (QStringList{"Chart run", "Chart standby"}));

    // Stop writes the X speed and the interval in use over whatever the files hold.
    chart.cmdRUN_Click();
    // Poked while running, so stop must overwrite both records.
    poke({{96, 0}, {97, 33}});
    chart.cmdStop_Click();
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(decode(folder.bytes(f), 96), s.ChartXLong) << f;
        EXPECT_EQ(decode(folder.bytes(f), 97), s.ChartInterval) << f;
    }
    // Stop wrote s.ChartXLong and s.ChartInterval, 1 and 5, not the poked 0 and 33; setting the
    // interval text to "2" above left s.ChartInterval at 5.
    EXPECT_EQ(s.ChartXLong, 1);
    EXPECT_EQ(s.ChartInterval, 5);
}

TEST_F(ChartTest, AutoRunWhilePlottingRestartsOrStopsCleanly) {
    chart.ChartPenFlags[1][0] = 1;
    sample(F::Sv, 0, "10");
    chart.cmdRUN_Click();
    // The start at x 1 and five ticks at the long step of 1 reach x 6.
    for (int i = 0; i < 5; ++i) chart.timChart_Timer();
    EXPECT_EQ(chart.PlotX(), 6);

    chart.auto_run();  // pens on: starts again at the left edge
    EXPECT_EQ(chart.ChartRunning(), 1);
    EXPECT_EQ(chart.PlotX(), 1);
    EXPECT_TRUE(ui().timChart->isActive());
    EXPECT_FALSE(ui().cmdRUN->isEnabled());

    chart.ChartPenFlags[1][0] = 0;
    chart.auto_run();  // none on: stopped, and everything says so
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"The channel for chart plotting is not selected."});
    EXPECT_EQ(chart.ChartRunning(), 0);
    EXPECT_FALSE(ui().timChart->isActive());
    EXPECT_TRUE(ui().cmdRUN->isEnabled());
    EXPECT_TRUE(ui().frmXScale->isEnabled());
    EXPECT_EQ(ui().lblMsg->text(), "Chart standby");
    // The stop also cleared record 195 in every file.
    for (int f = 0; f < 4; ++f) EXPECT_EQ(decode(folder.bytes(f), 195), 0);
}

// ---- Chart files ----

TEST_F(ChartTest, EachWriterChangesExactlyItsRecords) {
    using Change = std::function<void(std::array<Records, 4>&)>;
    // Applies the same record changes to all four expected files; records are numbered from 1, so
    // record r is element r - 1.
    const auto shared = [](std::vector<std::pair<int, std::int32_t>> recs) {
        return Change([recs](std::array<Records, 4>& files) {
            for (auto& f : files)
                for (auto [r, v] : recs) f[r - 1] = v;
        });
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        Change change;
    };
    // The cases run in order on one chart, and each adds its change to want, so every later check
    // still demands the earlier changes and nothing more. The interval and the division step by 1,
    // and the Y ends by 50. In the "onto" case the low is put at 300 under the high of 350 left by
    // the case before; stepping up would reach the high, so record 99 stays 300.
    const Case cases[] = {
        {"short", [&] { chart.optShort_Click(); }, shared({{96, 0}})},
        {"long", [&] { chart.optLong_Click(); }, shared({{96, 1}})},
        {"interval up", [&] { ui().updChartitv->click(1); }, shared({{97, 6}})},
        {"division down", [&] { ui().UpDown1->click(-1); }, shared({{199, 3}})},
        {"Y high down", [&] { ui().updSH->click(-1); }, shared({{98, 350}})},
        {"Y low up", [&] { ui().updSL->click(1); }, shared({{99, 50}})},
        {"Y low onto Y high", [&] { chart.setYScaleLow("300"); ui().updSL->click(1); }, shared({{99, 300}})},
        {"run", [&] { chart.ChartPenFlags[0][0] = 1; chart.cmdRUN_Click(); }, shared({{195, 1}})},
        {"stop", [&] { chart.cmdStop_Click(); }, shared({{195, 0}})},
        {"colour",
         [&] {
             // Opens the selection page, turns on the family 2 pen of channel 4 and picks a colour
             // for it. The colour is written at once, as record 5 of file 3, one past the channel.
             chart.cmdChartsel_Click();
             chart.cmdDev2_Click(4);
             chart.chooseColor = [](std::int32_t) { return 0x123456; };
             chart.cmdColor_Click();
         },
         [](std::array<Records, 4>& f) { f[2][4] = 0x123456; }},
        {"selection completed",
         [&] {
             // Pen flags reach the files only when the selection ends, as record 100 plus the
             // channel in each family's file. That covers PV of channels 0 and 7 and the family 2
             // pen of channel 4 from the colour case.
             chart.cmdDev_Click(7);
             chart.cmdSelend_Click();
         },
         [](std::array<Records, 4>& f) {
             f[0][99 + 0] = 1;  // PV of channel 0 from the run case
             f[0][99 + 7] = 1;
             f[2][99 + 4] = 1;
         }},
    };
    // want starts from the records written at first start.
    std::array<Records, 4> want;
    want.fill(creationRecords());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        c.change(want);
        // Compared byte for byte, so a writer that touches any other record fails.
        for (int f = 0; f < 4; ++f) EXPECT_EQ(folder.bytes(f), encode(want[f])) << "file " << f + 1;
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ChartTest, AColourIsWrittenWhicheverPageIsShownAndCancelKeepsIt) {
    // Page 2 of TabStrip2 holds channels 80 onward, so its row 0 is channel 80.
    ui().TabStrip2->setCurrentIndex(2);
    chart.cmdChartsel_Click();
    chart.cmdDev1_Click(0);  // channel 80
    EXPECT_EQ(chart.ChartPenSelChannel(), 80);
    // The click turned the pen on, which enables the colour button.
    EXPECT_TRUE(ui().cmdColor->isEnabled());

    std::int32_t offered = -1;
    // An empty optional means the dialog was cancelled; offered keeps the colour the dialog was
    // given.
    chart.chooseColor = [&](std::int32_t current) {
        offered = current;
        return std::optional<std::int32_t>();
    };
    const auto before = files();
    chart.cmdColor_Click();  // cancelled
    EXPECT_EQ(offered, qz::DefaultPenPalette[0]);
    EXPECT_EQ(files(), before);

    // Changing the page keeps the selected channel, so the colour still goes to family 1 of
    // channel 80, record 81 of file 2.
    ui().TabStrip2->setCurrentIndex(0);
    chart.TabStrip2_Click();
    chart.chooseColor = [](std::int32_t) { return 0x00AA11; };
    chart.cmdColor_Click();
    EXPECT_EQ(s.ChartPenColors[1][80], 0x00AA11);
    EXPECT_EQ(decode(folder.bytes(1), 81), 0x00AA11);
    EXPECT_NE(chart.penButtonColor(1, 0), 0x00AA11);  // row 0 of page 1 is channel 0
}

// A file that cannot be written whole is told once with the reason, and stays as it was.
TEST_F(ChartTest, AFileThatCannotBeWrittenIsReportedOnce) {
    {
        SCOPED_TRACE("a folder in the place of one");
        // File 2 is replaced by a folder of the same name, so writing it fails with the system's
        // reason, while files 1, 3 and 4 still take the short speed.
        QFile::remove(folder.path(1));
        QDir(folder.dir.path()).mkdir(qz::chartFileName(1));
        chart.optShort_Click();
        EXPECT_EQ(shownTexts(), std::vector<std::string>{"Cannot write in the chart file: QZCHART2.DAT\nIs a directory"});
        for (int f : {0, 2, 3}) EXPECT_EQ(decode(folder.bytes(f), 96), 0);
    }
    {
        SCOPED_TRACE("a full disk");
        messages.shown.clear();
        // The folder is removed and file 2 made a copy of file 1, so all four are again writable
        // and alike.
        ASSERT_TRUE(QDir(folder.dir.path()).rmdir(qz::chartFileName(1)));
        folder.write(1, folder.bytes(0));
        const auto before = files();
        {
            // While this limit object lives every file write fails as too large. All four names go
            // into one message, and each file keeps its bytes.
            testsupport::FileSizeLimit full(100);
            chart.optLong_Click();
        }
        EXPECT_EQ(shownTexts(), std::vector<std::string>{"Cannot write in the chart file: QZCHART1.DAT, QZCHART2.DAT, "
                                                         "QZCHART3.DAT, QZCHART4.DAT\nFile too large"});
        EXPECT_EQ(files(), before);
        // Exactly the four chart files remain, hidden files included, so no partial file is left
        // behind.
        EXPECT_EQ(QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
    }
}

// The resume starts the chart after the full read and again at the first poll step: a file
// that cannot take the running flag is told once.
TEST_F(ChartTest, AResumeTellsAFileThatCannotBeWrittenOnce) {
    QFile::remove(folder.path(1));
    QDir(folder.dir.path()).mkdir(qz::chartFileName(1));
    chart.ChartPenFlags[0][0] = 1;
    chart.auto_run();
    // The second auto_run, with the skip flag, is the resume's second start. Both starts try to
    // write the running flag, yet the message appears once, and the chart keeps running with files
    // 1, 3 and 4 marked.
    s.ChartSkipTick = true;
    chart.auto_run();
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Cannot write in the chart file: QZCHART2.DAT\nIs a directory"});
    EXPECT_EQ(chart.ChartRunning(), 1);
    for (int f : {0, 2, 3}) EXPECT_EQ(decode(folder.bytes(f), 195), 1);
}

// A resume that finds no pen chosen says so once, not at each of its two starts.
TEST_F(ChartTest, AResumeWithoutAPenTellsItOnce) {
    chart.auto_run();
    s.ChartSkipTick = true;
    // Two starts without any pen on still give a single message.
    chart.auto_run();
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"The channel for chart plotting is not selected."});
    EXPECT_EQ(chart.ChartRunning(), 0);
}

TEST_F(ChartTest, ColorSetLoadsTheConfirmedPenFlagsAfterARestart) {
    // Channel 3's PV pen is turned on and confirmed by ending the selection; channel 9's is turned
    // on only after that.
    chart.cmdChartsel_Click();
    chart.cmdDev_Click(3);
    chart.cmdSelend_Click();
    chart.cmdDev_Click(9);  // not confirmed

    // A second chart built from the same program state sees only the confirmed flag.
    TestChart restarted;
    restarted.setProgramState(&s);
    qz::system_init_chart(s, restarted);
    for (int ch : {3, 9}) EXPECT_EQ(restarted.ChartPenFlags[0][ch], ch == 3 ? 1 : 0);
    EXPECT_EQ(restarted.penButtonColor(0, 3), qz::DefaultPenPalette[3]);
    EXPECT_EQ(restarted.penButtonColor(0, 9), qz::kButtonFaceColor);
}

// ---- Scales ----

TEST_F(ChartTest, ScaleSetGivesTheYTextsFactorAndXTexts) {
    // Each case gives the texts entered and the speed. It then gives the scale in use, the three Y
    // texts, the texts of X labels 1 and 10, and the timer interval in ms.
    struct Case {
        const char *high, *low, *interval;
        bool shortSpeed;
        std::int16_t usedHigh, usedLow;
        QStringList yTexts;
        QString x1, x10;
        int charttime;
    };
    // The Y texts are high, midpoint and low, so 375..0 shows 187.5. X label k shows k times the
    // interval at the short speed and 15 times that at the long one: interval 5 at the long speed
    // gives 75 and 750. Equal ends, non-numbers, an interval of 0 or 61, and a high of 99999
    // beyond 16 bits fall back to 400..0 and 5.
    const Case cases[] = {
        {"400", "0", "5", true, 400, 0, {"400", "200", "0"}, "5", "50", 5000},
        {"400", "0", "5", false, 400, 0, {"400", "200", "0"}, "75", "750", 5000},
        {"375", "0", "1", false, 375, 0, {"375", "187.5", "0"}, "15", "150", 1000},
        {"100", "-200", "60", true, 100, -200, {"100", "-50", "-200"}, "60", "600", 60000},
        // Unusable values: the creation scale and interval.
        {"100", "100", "0", true, 400, 0, {"400", "200", "0"}, "5", "50", 5000},
        {"abc", "0", "61", true, 400, 0, {"400", "200", "0"}, "5", "50", 5000},
        {"99999", "0", "x", true, 400, 0, {"400", "200", "0"}, "5", "50", 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.high << ".." << c.low << " every " << c.interval);
        chart.setXScaleTime(c.interval);
        c.shortSpeed ? chart.setXScaleShort(true) : chart.setXScaleLong(true);
        // The low goes to the 16-bit minimum first, so the case's high is never judged against the
        // previous case's low.
        chart.setYScaleLow("-32768");
        chart.setYScaleHigh(c.high);
        chart.setYScaleLow(c.low);
        EXPECT_EQ(chart.PlotYHigh(), c.usedHigh);
        EXPECT_EQ(chart.PlotYLow(), c.usedLow);
        // The factor is always the span over the 3800 canvas units.
        EXPECT_FLOAT_EQ(chart.PlotYFactor(), float(c.usedHigh - c.usedLow) / 3800);
        EXPECT_EQ(chart.Charttime(), c.charttime);
        QStringList y;
        for (auto* l : ui().lblYscal) y << l->text();
        EXPECT_EQ(y, c.yTexts);
        EXPECT_EQ(ui().lblXscal[0]->text(), "0");
        EXPECT_EQ(ui().lblXscal[1]->text(), c.x1);
        EXPECT_EQ(ui().lblXscal[10]->text(), c.x10);
        EXPECT_EQ(ui().lblXscal[11]->text(), "Min.");
    }
}

TEST_F(ChartTest, GridLinesDivideTheHeight) {
    const QColor silver(0xC0, 0xC0, 0xC0);
    // n divisions give n - 1 lines at multiples of 3800 / n truncated: 3 gives a step of 1266, so
    // 1266 and 2532, and 7 gives steps of 542.
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"4", {950, 1900, 2850}}, {"3", {1266, 2532}}, {"2", {1900}},
        {"7", {542, 1084, 1626, 2168, 2710, 3252}},
        {"0", {950, 1900, 2850}},  // unusable: as the creation value 4
    };
    const int x = qz::Valmor_ChartCtl::pixelX(450);  // between vertical lines
    for (const auto& [division, ys] : cases) {
        SCOPED_TRACE(division);
        chart.setYScaleDivision(division);
        chart.UpDown1_Change();  // clears, then draws the grid
        std::vector<int> rows;
        // Collects every silver pixel down the column at x 450.
        for (int py = 0; py < chart.canvasImage().height(); ++py)
            if (chart.canvasImage().pixelColor(x, py) == silver) rows.push_back(py);
        std::vector<int> want;
        for (int y : ys) want.push_back(qz::Valmor_ChartCtl::pixelY(y));
        EXPECT_EQ(rows, want);
        // The bottom row at 3792 is black, not a grid line.
        EXPECT_EQ(chart.canvasImage().pixelColor(x, qz::Valmor_ChartCtl::pixelY(3792)), QColor(Qt::black));
    }
}

TEST_F(ChartTest, YEndStepOntoTheOtherEndIsRefused) {
    // The scale becomes 400..350, so 380 plots at (400 - 380) / (50 / 3800) = 1520.
    chart.setYScaleLow("350");
    chart.ChartPenFlags[0][0] = 1;
    sample(F::Pv, 0, "380");
    chart.cmdRUN_Click();
    chart.cmdStop_Click();
    const QPoint drawn(qz::Valmor_ChartCtl::pixelX(1), qz::Valmor_ChartCtl::pixelY(1520));
    EXPECT_NE(chart.canvasImage().pixelColor(drawn), QColor(Qt::white));
    // Stepping the high down by 50 would meet the low of 350, so the step is refused. The box, the
    // state and record 98 keep 400, yet the canvas is still cleared.
    ui().updSH->click(-1);
    EXPECT_EQ(chart.YScaleHigh(), "400");
    EXPECT_EQ(s.ChartYHigh, 400);
    for (int f = 0; f < 4; ++f) EXPECT_EQ(decode(folder.bytes(f), 98), 400);
    EXPECT_EQ(chart.canvasImage().pixelColor(drawn), QColor(Qt::white));  // cleared
}

TEST_F(ChartTest, ScaleLabelClickAsksForTheEntryDialog) {
    std::vector<std::pair<int, QString>> asked;
    QObject::connect(&chart, &qz::Valmor_ChartCtl::ScaleEntryRequested,
                     [&](int sel, const QString& now) { asked.emplace_back(sel, now); });
    chart.setYScaleLow("-150");
    chart.lblSL_Click();
    chart.lblSH_Click();
    EXPECT_EQ(asked, (std::vector<std::pair<int, QString>>{{1, "-150"}, {0, "400"}}));
    // Each label click beeps once.
    EXPECT_EQ(chart.beeps, 2);
}

// ---- Pen selection page ----

TEST_F(ChartTest, SelectionPageShowsPresentChannelsAndTheirPens) {
    s.ChAbsent.fill(1);
    // Only channels 15, 40, 42 and 81 are present, and channel 42 has a second output.
    for (int ch : {15, 40, 42, 81}) s.ChAbsent[ch] = 0;
    s.Info00A1[42] = 2;
    chart.ChartPenFlags[0][40] = 1;
    // The name keys count from one, so Chname41 names channel 40.
    platform::SaveSetting(platform::kSection, "Chname41", "Oven A");
    struct Case {
        int page;
        std::vector<int> shownRows;  // PV buttons
        std::vector<int> mvbRows;
        std::vector<bool> headings;
    };
    // Each page shows 40 channels, at 40 times the page plus the row. Channel 15 is row 15 of page
    // 0, channels 40 and 42 are rows 0 and 2 of page 1, and channel 81 is row 1 of page 2. The
    // fourth heading shows only on a page with an MVb button.
    const Case cases[] = {
        {0, {15}, {}, {true, true, true, false}},
        {1, {0, 2}, {2}, {true, true, true, true}},
        {0, {15}, {}, {true, true, true, false}},
        {2, {1}, {}, {true, true, true, false}},  // row 15 hidden again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ui().TabStrip2->setCurrentIndex(c.page);
        chart.cmdChartsel_Click();
        std::vector<int> shown, mvb;
        std::vector<bool> headings;
        for (int r = 0; r < 40; ++r) {
            if (!ui().penButtons[0][r]->isHidden()) shown.push_back(r);
            if (!ui().penButtons[3][r]->isHidden()) mvb.push_back(r);
        }
        for (auto* h : ui().Label1) headings.push_back(!h->isHidden());
        EXPECT_EQ(shown, c.shownRows);
        EXPECT_EQ(mvb, c.mvbRows);
        EXPECT_EQ(headings, c.headings);
    }
    // With channel 15 gone, page 0 has no present channel, and every heading and button hides.
    s.ChAbsent[15] = 1;  // a page without any present channel
    ui().TabStrip2->setCurrentIndex(0);
    chart.TabStrip2_Click();
    for (auto* h : ui().Label1) EXPECT_TRUE(h->isHidden());
    for (const auto& family : ui().penButtons)
        for (auto* b : family) EXPECT_TRUE(b->isHidden());
    ui().TabStrip2->setCurrentIndex(1);
    chart.TabStrip2_Click();
    // Channel 40 shows its saved name; channel 42 shows Ch and its number plus one.
    EXPECT_EQ(ui().penButtons[1][0]->text(), "Oven A");
    EXPECT_EQ(ui().penButtons[0][2]->text(), "Ch43");
    // The PV pen of channel 40 is on and shows its palette colour; its SV pen is off and shows the
    // button face.
    EXPECT_EQ(chart.penButtonColor(0, 0), qz::DefaultPenPalette[0]);
    EXPECT_EQ(chart.penButtonColor(1, 0), qz::kButtonFaceColor);
}

TEST_F(ChartTest, PenTogglesAndTheFrameButtons) {
    // Channel 6 gets a second output, so its MVb pen can be toggled.
    s.Info00A1[6] = 2;
    chart.cmdChartsel_Click();
    EXPECT_FALSE(ui().frmChartsel->isHidden());
    // Opening the selection frame disables run and stop until it is closed.
    EXPECT_FALSE(ui().cmdRUN->isEnabled());
    EXPECT_FALSE(ui().cmdStop->isEnabled());
    struct Step {
        std::function<void()> click;
        std::int16_t flag;
        std::int32_t button;
        bool colorEnabled;
    };
    // Each click on the same pen flips its flag. The button shows the palette colour only while
    // the pen is on, and the colour button is enabled only then; the selection stays on family 3,
    // channel 6.
    const Step steps[] = {
        {[&] { chart.cmdDev3_Click(6); }, 1, qz::DefaultPenPalette[6], true},
        {[&] { chart.cmdDev3_Click(6); }, 0, qz::kButtonFaceColor, false},
        {[&] { chart.cmdDev3_Click(6); }, 1, qz::DefaultPenPalette[6], true},
    };
    for (const auto& st : steps) {
        st.click();
        EXPECT_EQ(chart.ChartPenFlags[3][6], st.flag);
        EXPECT_EQ(chart.penButtonColor(3, 6), st.button);
        EXPECT_EQ(ui().cmdColor->isEnabled(), st.colorEnabled);
        EXPECT_EQ(chart.ChartPenSelFamily(), 3);
        EXPECT_EQ(chart.ChartPenSelChannel(), 6);
    }
    chart.cmdSelend_Click();
    EXPECT_TRUE(ui().frmChartsel->isHidden());
    EXPECT_TRUE(ui().cmdRUN->isEnabled());
    EXPECT_TRUE(ui().cmdStop->isEnabled());
    // Ending the selection gives the MVb value label of channel 6 the pen colour.
    EXPECT_EQ(chart.valueLabelColor(3, 6), qz::DefaultPenPalette[6]);

    chart.cmdRUN_Click();  // while plotting the frame stays hidden
    chart.cmdChartsel_Click();
    EXPECT_TRUE(ui().frmChartsel->isHidden());
}

// ---- Value label page ----

TEST_F(ChartTest, ValueGridFollowsItsPageAndTheChannelStates) {
    // Channel 5 absent, channel 7 in communication error, channel 40 with a second output.
    s.ChAbsent[5] = 1;
    s.ChComErr[7] = 1;
    s.Info00A1[40] = 2;
    s.ChartPenColors[1][8] = 0x0000AA;  // pens off: colours all the same
    platform::SaveSetting(platform::kSection, "Chname41", "Line 41");
    // What position i shows: name, marker, PV, MVb; hidden as "".
    const auto row = [&](int i) {
        const auto& u = ui();
        // A hidden label reads "", a shown but empty one "-".
        auto shown = [](QLabel* l) { return l->isHidden() ? QString() : l->text().isEmpty() ? QString("-") : l->text(); };
        return QStringList{shown(u.lblName[i]), shown(u.Label3[i]), u.valueLabels[0][i]->isHidden() ? "" : "pv",
                           u.valueLabels[3][i]->isHidden() ? "" : "mvb"};
    };
    // Setting the highest channel rebuilds the page shown. With 94, the third page holds channels
    // 80 to 94 at positions 0 to 14.
    chart.setChartMaxCh(94);
    EXPECT_EQ(chart.ChartMaxCh(), 94);
    EXPECT_EQ(changed.count("ChartMaxCh"), 1);
    EXPECT_EQ(row(4), (QStringList{"Ch05", "", "pv", ""}));
    EXPECT_EQ(row(5), (QStringList{"", "", "", ""}));
    // Channel 7 shows its name and the Error marker, without values.
    EXPECT_EQ(row(7), (QStringList{"Ch08", "Error", "", ""}));
    EXPECT_EQ(chart.valueLabelColor(1, 8), 0x0000AA);
    EXPECT_EQ(ui().lblName[4]->toolTip(), "Ch05");

    s.ChComErr[7] = 0;
    ui().TabStrip1->setCurrentIndex(1);
    EXPECT_EQ(row(0), (QStringList{"Ch01", "", "pv", ""}));  // nothing until the next rebuild
    chart.setChartMaxCh(94);
    // After the rebuild, position 0 of page 1 is channel 40, with its saved name and, having a
    // second output, an MVb value.
    EXPECT_EQ(row(0), (QStringList{"Line 41", "", "pv", "mvb"}));
    ui().TabStrip1->setCurrentIndex(2);
    chart.setChartMaxCh(94);
    EXPECT_EQ(row(14), (QStringList{"Ch95", "", "pv", ""}));
    EXPECT_EQ(row(15), (QStringList{"", "", "", ""}));
    ui().TabStrip1->setCurrentIndex(0);
    chart.setChartMaxCh(94);
    // Back on page 0, the cleared error lets channel 7 show PV again.
    EXPECT_EQ(row(7), (QStringList{"Ch08", "", "pv", ""}));
    EXPECT_EQ(row(15), (QStringList{"Ch16", "", "pv", ""}));
}

TEST_F(ChartTest, CaptionsWriteTheLabelsOfTheShownPage) {
    // Page 1 shows channels 40 to 79, so SV of channel 41 sits at position 1.
    ui().TabStrip1->setCurrentIndex(1);
    sample(F::Sv, 41, "12.5");
    // Channel 1 is on page 0, not shown, so label 1 keeps 12.5; both captions still raise
    // PropertyChanged.
    sample(F::Sv, 1, "99");
    EXPECT_EQ(ui().valueLabels[1][1]->text(), "12.5");
    EXPECT_EQ(changed, (QStringList{"Sv41Caption", "Sv1Caption"}));
}

TEST_F(ChartTest, OnlyAFlagOfExactlyOneIsAPenOn) {
    struct Case {
        std::int16_t flag;
        bool on;
    };
    // Flags 2 and -1 are the odd ones, counted neither as on nor as off.
    for (const auto& c : {Case{1, true}, Case{2, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.flag);
        messages.shown.clear();
        chart.ChartPenFlags[0][0] = c.flag;
        sample(F::Pv, 0, "100");
        sample(F::Pv, 1, "100");
        chart.cmdRUN_Click();
        EXPECT_EQ(chart.ChartRunning(), c.on ? 1 : 0);
        EXPECT_EQ(messages.shown.size(), c.on ? 0u : 1u);  // 714: no pen on
        chart.ChartPenFlags[0][1] = 1;                      // another pen, so that it runs
        chart.cmdRUN_Click();
        std::vector<int> drawn;
        for (const auto& m : column()) drawn.push_back(m.channel);
        // Only the pen whose flag is exactly 1 is drawn.
        EXPECT_EQ(drawn, c.on ? (std::vector<int>{0, 1}) : (std::vector<int>{1}));
        chart.cmdStop_Click();
        chart.ChartPenFlags[0][1] = 0;
        chart.cmdChartsel_Click();
        // The button colour follows the same rule.
        EXPECT_EQ(chart.penButtonColor(0, 0), c.on ? qz::DefaultPenPalette[0] : qz::kButtonFaceColor);
        chart.cmdDev_Click(0);  // a click turns an odd flag on, as it turns off an on one
        EXPECT_EQ(chart.ChartPenFlags[0][0], c.on ? 0 : 1);
        chart.cmdSelend_Click();
    }
}

TEST_F(ChartTest, AnIntervalOfZeroOrLessIsRefused) {
    chart.setXScaleTime("2");
    // The interval text "2" becomes 2000 ms through ScaleSet.
    chart.ScaleSet();
    for (int ms : {0, -1000}) {
        changed.clear();
        // Zero and negative values are refused by name and directly, leaving the interval and the
        // timer at 2000 and raising no notice.
        EXPECT_FALSE(chart.setChartProperty("Charttime", ms));
        EXPECT_FALSE(chart.setCharttime(ms));
        EXPECT_EQ(chart.Charttime(), 2000);
        EXPECT_EQ(ui().timChart->interval(), 2000);
        EXPECT_TRUE(changed.isEmpty());
    }
    // 1 ms is accepted and goes straight to the timer.
    EXPECT_TRUE(chart.setChartProperty("Charttime", 1));
    EXPECT_EQ(ui().timChart->interval(), 1);
}

TEST_F(ChartTest, ClearingASpeedOptionChangesOnlyItAndWritesNothing) {
    // The chart starts at the long speed.
    ASSERT_TRUE(chart.XScaleLong());
    const auto before = files();
    chart.setXScaleShort(false);  // not selected: stays so, long stays selected
    EXPECT_TRUE(chart.XScaleLong());
    EXPECT_FALSE(chart.XScaleShort());
    // Clearing the selected option leaves neither selected, yet s.ChartXLong stays 1 and no file
    // is written; each setter still raises its notice.
    chart.setXScaleLong(false);
    EXPECT_FALSE(chart.XScaleLong());
    EXPECT_FALSE(chart.XScaleShort());
    EXPECT_EQ(s.ChartXLong, 1);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(changed, (QStringList{"XScaleShort", "XScaleLong"}));
    chart.setXScaleShort(true);  // selecting one runs its click handling
    EXPECT_TRUE(chart.XScaleShort());
    EXPECT_EQ(decode(folder.bytes(0), 96), 0);
}

TEST_F(ChartTest, ScaleChangesOtherThanTheDivisionAndTheStepsKeepThePlot) {
    chart.ChartPenFlags[0][0] = 1;
    // 250 maps to (400 - 250) / kF400 = 1425, between the grid lines at 950 and 1900.
    sample(F::Pv, 0, "250");  // off the grid lines
    chart.cmdRUN_Click();
    chart.cmdStop_Click();
    const QPoint drawn(qz::Valmor_ChartCtl::pixelX(1), qz::Valmor_ChartCtl::pixelY(1425));
    const QColor pen = chart.canvasImage().pixelColor(drawn);
    ASSERT_NE(pen, QColor(Qt::white));
    // None of these speed, interval or Y end changes clears the canvas, so the pixel keeps its pen
    // colour.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"short", [&] { chart.optShort_Click(); }},
        {"long", [&] { chart.setXScaleLong(true); }},
        {"interval", [&] { ui().updChartitv->click(1); }},
        {"Y high", [&] { chart.setYScaleHigh("350"); }},
        {"Y low", [&] { chart.setYScaleLow("50"); }},
    };
    for (const auto& [name, change] : changes) {
        change();
        EXPECT_EQ(chart.canvasImage().pixelColor(drawn), pen) << name;
    }
}

TEST_F(ChartTest, ScaleBoxesShowTheValuesInUse) {
    // Chart files that hold values the chart cannot use: a Y high beyond 16 bits, no
    // divisions, no interval.
    Records rec = creationRecords();
    // Records are indexed from 0 here, so rec[97] is record 98, the Y high, and 1502569647 does
    // not fit in 16 bits.
    rec[97] = 1502569647;  // 98
    rec[198] = 0;          // 199
    rec[96] = 0;           // 97
    for (int f = 0; f < 4; ++f) folder.write(f, encode(rec));
    // The files are read again into the program state before a new chart is built from it.
    qz::system_init_files(s, folder.dir.path());
    TestChart restarted;
    restarted.setProgramState(&s);
    qz::system_init_chart(s, restarted);
    EXPECT_EQ(restarted.YScaleHigh(), "400");
    EXPECT_EQ(restarted.YScaleLow(), "0");
    EXPECT_EQ(restarted.YScaleDivision(), "4");
    EXPECT_EQ(restarted.XScaleTime(), "5");
    EXPECT_EQ(restarted.PlotYHigh(), 400);
    EXPECT_EQ(s.ChartYHigh, 400);  // what the scale entry and the next writes start from
    // Set through the properties, the same.
    restarted.setYScaleDivision("0");
    restarted.setXScaleTime("x");
    restarted.setYScaleHigh("abc");
    // Unusable texts leave each box at the value in use.
    EXPECT_EQ(restarted.YScaleDivision(), "4");
    EXPECT_EQ(restarted.XScaleTime(), "5");
    EXPECT_EQ(restarted.YScaleHigh(), "400");
}

TEST_F(ChartTest, ValueLabelsHoldTheWidestValueText) {
    // Fills the value grid, so position 39 of each family is laid out.
    chart.setChartMaxCh(94);
    // Each text, including kWidestValueText, must fit within the label's content width.
    for (const char* text : {qz::kWidestValueText, "1372.0", "-32768", "-32.768", "-3276.8"}) {
        for (int f = 0; f < 4; ++f) {
            QLabel* l = ui().valueLabels[f][39];
            EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(QString(text))) << text;
        }
    }
    // A scale caption keeps clear of its value box's frame.
    for (auto [caption, box] : {std::pair{ui().Label2, ui().Lbl_Y}, std::pair{ui().lblHi, ui().lblSH}}) {
        // The caption must be wide enough for its text, and that text must end at least 2 pixels
        // left of its box.
        const int textRight = caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
        EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()));
        EXPECT_LE(textRight + 2, box->x()) << caption->text().toStdString();
    }
}

// ---- Properties by name ----

TEST_F(ChartTest, PropertiesByNameInInterfaceOrder) {
    const QStringList& names = qz::Valmor_ChartCtl::chartPropertyNames();
    ASSERT_EQ(names.size(), 483);
    // Names 0 to 94 are the PV captions and 95 to 102 the chart's own properties; the SV captions
    // follow from 103, and the list ends with Stat94Caption.
    EXPECT_EQ(names.mid(94, 10), (QStringList{"Pv94Caption", "ChartMaxCh", "Charttime", "XScaleLong", "YScaleLow",
                                              "YScaleHigh", "YScaleDivision", "XScaleShort", "XScaleTime",
                                              "Sv0Caption"}));
    EXPECT_EQ(names.last(), "Stat94Caption");

    struct Case {
        const char* name;
        QVariant set, got, defaultValue;
    };
    // Each case sets a value, reads it back, checks the notice and the default, then restores the
    // default.
    const Case cases[] = {
        {"Charttime", 3000, 3000, 0},       {"XScaleShort", true, true, false}, {"YScaleHigh", "350", "350", "400"},
        {"YScaleDivision", "6", "6", "4"},  {"Mvb3Caption", "7.5", "7.5", "0"}, {"Stat9Caption", -5, -5, 0},
        {"ChartMaxCh", 94, 94, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        EXPECT_TRUE(chart.setChartProperty(c.name, c.set));
        EXPECT_EQ(chart.chartProperty(c.name), c.got);
        EXPECT_TRUE(changed.contains(c.name));
        EXPECT_EQ(qz::Valmor_ChartCtl::chartPropertyDefault(c.name), c.defaultValue);
        changed.clear();
        // Restoring sets the value without raising PropertyChanged.
        EXPECT_TRUE(chart.restoreChartProperty(c.name, c.defaultValue));
        EXPECT_EQ(chart.chartProperty(c.name), c.defaultValue);
        EXPECT_TRUE(changed.isEmpty());  // restoring raises no notice
    }
    EXPECT_EQ(chart.chartProperty("Nothing"), std::nullopt);
    // 40000 is refused for ChartMaxCh, and Pv95Caption is refused because the caption names end at
    // channel 94.
    EXPECT_FALSE(chart.setChartProperty("ChartMaxCh", 40000));
    EXPECT_FALSE(chart.setChartProperty("Pv95Caption", "1"));
}

}  // namespace
