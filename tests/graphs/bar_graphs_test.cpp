// The overview's bar graph and the one-channel tab's MV bar: texts, colours, the bar's
// geometry on screen, the guards, the scale-end click and repaints only on change.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QToolTip>
#include <clocale>
#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

#include "bar_graph.h"
#include "mv_bar_graph.h"
#include "program_state.h"
#include "recording_messages.h"
#include "runtime_error.h"

namespace {

using graphs::px;

// Colours are packed with red in the low byte and blue in the high byte, the same way bgr() packs
// a pixel. So 0xFF0000 is pure blue and 0x0000FF is pure red, and a colour getter's result can be
// compared directly with grabbed pixels.
constexpr std::int32_t kBlue = 0xFF0000, kRed = 0x0000FF;

// Counts what reaches the screen and the beeps.
class CountedBar : public BarGr {
public:
    // Tests set these counters to zero just before the step they measure. paints counts every
    // paint event that reaches the widget; beeps counts calls to the overridden beep.
    int paints = 0, beeps = 0;

protected:
    // Counts first and then hands on to the real painting, so grabbed images still show what the
    // bar itself draws.
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        BarGr::paintEvent(e);
    }
    // Does not call the base beep, so the test only counts the beeps.
    void beep() override { ++beeps; }
};

// The MV bar overrides only paintEvent, so it has a paint count and no beep count.
class CountedMvBar : public MV_BerGraph {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        MV_BerGraph::paintEvent(e);
    }
};

// Shows a widget and lets every pending paint happen.
void settle(QWidget& w) {
    // A hidden widget gets neither its pending resize nor paint events, so the widget is shown
    // once before flushing.
    if (!w.isVisible()) w.show();
    // Several rounds, so that events posted while earlier ones are handled are delivered too,
    // before the caller grabs or counts.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// QRgb is 0xAARRGGBB. This drops alpha and moves red to the low byte, so qRgb(0, 0, 255) becomes
// 0xFF0000, which equals kBlue.
std::int32_t bgr(QRgb c) { return qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16); }

// Rows of column x whose colour is `color`: how many and the first.
struct Span {
    // first stays -1 when no row matches, so callers check it only when count is above zero.
    int count = 0, first = -1;
};
// Scans column x from top to bottom and counts every match, including matches that are not next to
// each other. The count equals a bar's height only when nothing else in that column has the
// colour.
Span rowsOf(const QImage& img, int x, std::int32_t color) {
    Span r;
    for (int y = 0; y < img.height(); ++y)
        if (bgr(img.pixel(x, y)) == color) {
            if (r.first < 0) r.first = y;
            ++r.count;
        }
    return r;
}

// The arguments of every emission of a signal.
template <typename Sender, typename... Args>
struct Spy {
    // One entry per emission, holding that emission's arguments in signal order.
    std::vector<QVariantList> calls;
    // type_identity_t keeps the pointer argument out of deduction, so Sender and Args come only
    // from the signal's member pointer. Each argument goes through QVariant::fromValue, so each
    // parameter type must be a Qt meta-type.
    Spy(std::type_identity_t<Sender>* sender, void (Sender::*signal)(Args...)) {
        QObject::connect(sender, signal, sender, [this](Args... args) { calls.push_back({QVariant::fromValue(args)...}); });
    }
    int size() const { return static_cast<int>(calls.size()); }
    bool isEmpty() const { return calls.empty(); }
    void clear() { calls.clear(); }
    // at() throws std::out_of_range for a bad index. Tests check size() first with ASSERT_EQ
    // before indexing.
    const QVariantList& operator[](int i) const { return calls.at(i); }
    auto begin() const { return calls.begin(); }
    auto end() const { return calls.end(); }
};

// Presses at `at` and releases at `releaseAt`. sendEvent delivers both events synchronously, so
// the widget's handlers have run when this returns.
void click(QWidget& w, QPoint at, QPoint releaseAt, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    // The release reports NoButton as still held, because the button has just gone up.
    QMouseEvent release(QEvent::MouseButtonRelease, releaseAt, w.mapToGlobal(releaseAt), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
}
// A plain click, released where it was pressed.
void click(QWidget& w, QPoint at) { click(w, at, at); }

// ---- BarGr ----

class BarGrTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar.resize(36, 120);  // 540 x 1800 twips
        // The bar reads the alarm colours, the model flags and the channel data from s, so s must
        // be filled before a step that reads them.
        bar.setProgramState(&s);
        qz::markAllKnown(s);  // the values as read from the controllers
        settle(bar);  // a hidden widget gets its resize only when shown
    }
    // The host's order of sets on every refresh.
    void refresh(int decimals, float high, float low, std::int16_t status, float value) {
        // Decimals go first because they only affect later sets. The value goes last because the
        // bar's size is worked out against the ends in force when the value is set.
        bar.setNumDecimals(static_cast<std::uint8_t>(decimals));
        bar.setMax(high);
        bar.setMin(low);
        bar.setAlarmstatas(status);
        bar.setValue(value);
    }
    // Declared before bar, so s is built first and destroyed after the bar that points to it.
    qz::ProgramState s;
    CountedBar bar;
};

// The defaults: range 0..100, value 50, one decimal, 10 intervals, alarm marks at 10 and 90, and a
// blue bar.
TEST_F(BarGrTest, StartsAsTheHostLoadsIt) {
    EXPECT_EQ(bar.minText(), "0.0");
    EXPECT_EQ(bar.maxText(), "100.0");
    EXPECT_EQ(bar.valueText(), "50.0");
    EXPECT_EQ(bar.NrPM(), 0);
    EXPECT_EQ(bar.NrIntervals(), 10);
    EXPECT_EQ(bar.NumDecimals(), 1);
    EXPECT_EQ(bar.AlarmMin(), 10.0f);
    EXPECT_EQ(bar.AlarmMax(), 90.0f);
    EXPECT_EQ(bar.barColor(), kBlue);
    // Nothing differs from the defaults, so nothing is written.
    EXPECT_TRUE(bar.WriteProperties().isEmpty());
}

TEST_F(BarGrTest, ScaleAndValueTextsFollowTheDecimalsOfTheirSet) {
    struct Case {
        int decimals;
        float v;
        const char* scale;
        float readBack;
        const char* value;
    };
    // readBack is the stored end rounded to the shown text. For example, 12.34 with one decimal
    // shows and stores 12.3, and -0.04 becomes "0.0" and reads back 0, with no minus sign. With
    // zero decimals the scale text keeps a fraction (12.5) while the value text rounds it (13).
    const Case cases[] = {
        {0, 100, "100", 100, "100"},
        {0, 12.5f, "12.5", 12.5f, "13"},  // the scale keeps the half, the value text rounds it
        {0, -3.5f, "-3.5", -3.5f, "-4"},
        {0, 100000, "100000", 100000, "100000"},
        {1, 12.34f, "12.3", 12.3f, "12.3"},
        {1, 12.25f, "12.3", 12.3f, "12.3"},  // half away from zero
        {1, -0.04f, "0.0", 0, "0.0"},
        {2, -19.99f, "-19.99", -19.99f, "-19.99"},
        {3, 1.5f, "1.500", 1.5f, "1.500"},
        {4, 1.23456f, "1.2346", 1.2346f, "1.2346"},
        {5, 0.5f, "0.50000", 0.5f, "0.50000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decimals << " decimals, " << c.v);
        // Min and max are set equal here; this test only reads the texts, so an empty range does
        // not matter.
        bar.setNumDecimals(static_cast<std::uint8_t>(c.decimals));
        bar.setMin(c.v);
        bar.setMax(c.v);
        bar.setValue(c.v);
        EXPECT_EQ(bar.minText(), c.scale);
        EXPECT_EQ(bar.maxText(), c.scale);
        EXPECT_FLOAT_EQ(bar.Min(), c.readBack);
        EXPECT_FLOAT_EQ(bar.Max(), c.readBack);
        EXPECT_EQ(bar.valueText(), c.value);
        EXPECT_FLOAT_EQ(bar.Value(), c.v);  // the value itself, not as shown
    }
}

TEST_F(BarGrTest, DecimalsTakeEffectAtTheNextSetOnly) {
    bar.setNumDecimals(3);
    // Three decimals are in force, but the max text still has the one decimal it was made with.
    EXPECT_EQ(bar.maxText(), "100.0");
    EXPECT_EQ(bar.valueText(), "50.0");
    bar.setMax(100);
    EXPECT_EQ(bar.maxText(), "100.000");
    // Min was not set again, so it keeps its one decimal.
    EXPECT_EQ(bar.minText(), "0.0");
}

TEST_F(BarGrTest, NumberTextsUseAPointWhateverTheLocale) {
    // The default Qt locale and the C numeric locale are saved and restored before the checks. The
    // texts were already made under the German settings, so the checks only compare the strings
    // stored then.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where the machine has it
    refresh(2, 12.5f, -1.25f, 0, 3.75f);
    std::setlocale(LC_NUMERIC, numeric.c_str());
    QLocale::setDefault(previous);
    EXPECT_EQ(bar.maxText(), "12.50");
    EXPECT_EQ(bar.minText(), "-1.25");
    EXPECT_EQ(bar.valueText(), "3.75");
    // The end reads back as -1.25, which shows the text is not cut at a German decimal comma.
    EXPECT_FLOAT_EQ(bar.Min(), -1.25f);
}

TEST(LeadingNumber, TakesTheNumberATextBeginsWith) {
    struct Case {
        const char* text;
        double v;
    };
    // Leading blanks are skipped and trailing text is ignored. "12,5" stops at the comma and gives
    // 12, "1.2.3" gives 1.2, and "nan", "inf" or no number at all give 0.
    const Case cases[] = {{"12.3", 12.3}, {"  -4.5 deg", -4.5}, {"+7", 7},  {".5", 0.5}, {"1e3x", 1000},
                          {"12,5", 12},   {"abc", 0},           {"", 0},    {"-", 0},   {"nan", 0},
                          {"inf", 0},     {"1.2.3", 1.2}};
    // Each text is built with fromLatin1, so the cases are plain single-byte strings.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(graphs::leadingNumber(QString::fromLatin1(c.text)), c.v) << c.text;
}

// 50 intervals and 5 decimals are accepted silently. Each set above those limits shows one warning
// and leaves the value at the limit.
TEST_F(BarGrTest, LimitsSetsWithAWarning) {
    testsupport::RecordingMessages messages;
    bar.setNrIntervals(50);
    bar.setNumDecimals(5);
    EXPECT_TRUE(messages.shown.empty());
    // Above the limit the count reads back as 50, so the bar never holds 51.
    bar.setNrIntervals(51);
    EXPECT_EQ(bar.NrIntervals(), 50);
    bar.setNumDecimals(6);
    EXPECT_EQ(bar.NumDecimals(), 5);
    // Exactly one message per rejected set, in the order of the sets.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "Number of X grids must be less than 50");
    EXPECT_EQ(messages.shown[1].text, "Number of decimals must be less than 5");
    for (const auto& m : messages.shown) {
        EXPECT_EQ(m.caption, "Warning");
        EXPECT_EQ(m.style, platform::MsgCritical | platform::MsgOkOnly);
    }
}

TEST_F(BarGrTest, BarGrowsFromTheBottomOfItsRangeAndIsClampedAtTheEnds) {
    // Frame 400..1320 twips; the bar's range 430..1290 (860 twips), 30 inside each end.
    struct Case {
        float value;
        double top, height;
        bool shown;
    };
    // The bar's top is 1290 - 860 * (value - Min) / (Max - Min). For example, 25 gives 1290 - 215
    // = 1075 with height 215. Values outside the range are clamped to full or empty.
    const Case cases[] = {
        {150, 430, 860, true},  // above Max: full
        {100, 430, 860, true},  // at Max
        {50, 860, 430, true},   // halfway
        {25, 1075, 215, true},
        {0, 1290, 0, false},    // at Min: empty
        {-10, 1290, 0, false},  // below Min
    };
    // px converts twips to pixels. The bar starts at 60 twips and is 300 wide, so 210 is its
    // middle.
    const int x = px(60 + 300 / 2);  // the bar's middle column
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        refresh(1, 100, 0, 0, c.value);
        EXPECT_EQ(bar.frameTwips(), QRectF(30, 400, 360, 920));
        EXPECT_EQ(bar.barTwips(), QRectF(60, c.top, 300, c.height));
        EXPECT_EQ(bar.barShown(), c.shown);
        const QImage img = bar.grab().toImage();
        const Span blue = rowsOf(img, x, kBlue);
        // Expects as many blue rows as pixel rows between the bar's top and bottom, which is zero
        // for an empty bar.
        EXPECT_EQ(blue.count, px(c.top + c.height) - px(c.top));
        if (c.shown) {
            // Only a shown bar has a first blue row; otherwise rowsOf leaves first at -1.
            EXPECT_EQ(blue.first, px(c.top));
        }
        // The frame's grey shows above the bar and below its bottom.
        EXPECT_EQ(bgr(img.pixel(x, px(430) - 1)), 0xC0C0C0);
        // Even at 150 the bar stops at its range, and the frame's grey shows at 1290.
        EXPECT_EQ(bgr(img.pixel(x, px(1290))), 0xC0C0C0);
    }
    // The bar is clamped, but the value text still shows the value as set.
    refresh(1, 100, 0, 0, -10);
    EXPECT_EQ(bar.valueText(), "-10.0");
}

TEST_F(BarGrTest, ScalesAgainstTheEndsAsShown) {
    refresh(1, 100, 12.34f, 0, 56.15f);  // Min shows 12.3: the bar is half of 12.3..100
    // (56.15 - 12.3) / (100 - 12.3) = 43.85 / 87.7 = 0.5 of 860 twips.
    EXPECT_NEAR(bar.barTwips().height(), 430, 0.01);
    bar.setNumDecimals(0);
    bar.setMax(200);  // not sized until SetValue runs
    EXPECT_NEAR(bar.barTwips().height(), 430, 0.01);
    // The min text still shows 12.3, because decimals take effect only when an end is set again.
    // So the new height is 860 * 43.85 / 187.7, about 200.9 twips.
    bar.SetValue();
    EXPECT_NEAR(bar.barTwips().height(), 860 * (56.15 - 12.3) / (200 - 12.3), 0.01);
}

TEST_F(BarGrTest, EqualEndsGiveAnEmptyBar) {
    for (float value : {40.0f, 50.0f, 60.0f}) {
        // With max equal to min the range is zero, so no value shows a bar, whether below, at or
        // above 50.
        refresh(1, 50, 50, 0, value);
        EXPECT_FALSE(bar.barShown()) << value;
        EXPECT_EQ(rowsOf(bar.grab().toImage(), px(210), kBlue).count, 0) << value;
    }
    EXPECT_EQ(bar.valueText(), "60.0");
    // A NaN value hides the bar too.
    refresh(1, 50, 0, 0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(bar.barShown());
}

TEST_F(BarGrTest, TicksDivideTheBarsRangeAtTheNextRedraw) {
    const int x = px(390) + 1;  // right of the frame
    // Black rows beside the bar's range (the texts lie above and below it).
    auto tickRows = [&] { return rowsOf(bar.grab().toImage().copy(0, px(430), bar.width(), px(1290) - px(430) + 1), x, 0); };
    // 10 intervals give 11 ticks, 86 twips apart, from the range's top 430 to its bottom 1290.
    // tickRows crops the image to those rows, so the scale texts above and below are not counted
    // as black.
    ASSERT_EQ(bar.tickTops().size(), 11u);
    EXPECT_DOUBLE_EQ(bar.tickTops().front(), 430);
    EXPECT_DOUBLE_EQ(bar.tickTops().back(), 1290);
    EXPECT_DOUBLE_EQ(bar.tickTops()[5], 860);
    EXPECT_DOUBLE_EQ(bar.tickLeft(), 390);
    Span r = tickRows();
    EXPECT_EQ(r.count, 11);
    EXPECT_EQ(r.first, 0);
    // Four pixels right of tickLeft, the top tick's row already shows the window colour.
    EXPECT_EQ(bgr(bar.grab().toImage().pixel(px(390) + 4, px(430))), bgr(bar.palette().color(QPalette::Window).rgb()));

    // Setting the interval count alone does not lay out the ticks again; Redraw does.
    bar.setNrIntervals(4);
    EXPECT_EQ(bar.tickTops().size(), 11u);  // not yet
    bar.Redraw();
    // 4 intervals give 5 ticks, at 430, 645, 860, 1075 and 1290.
    EXPECT_EQ(tickRows().count, 5);

    // No intervals: no ticks, and the bar still shows its value.
    bar.setNrIntervals(0);
    // With zero intervals, Redraw leaves no tick tops at all.
    bar.Redraw();
    EXPECT_TRUE(bar.tickTops().empty());
    EXPECT_EQ(tickRows().count, 0);
    refresh(1, 100, 0, 0, 50);
    EXPECT_TRUE(bar.barShown());
}

TEST_F(BarGrTest, KeepsItsMinimumSizeAndLaysOutAgain) {
    bar.resize(13, 33);  // 200 x 500 twips
    EXPECT_EQ(bar.size(), QSize(20, 67));
    // The frame is the widget's height in twips less 880 (400 above it and 480 below it): 67 * 15
    // - 880 = 125. At the fixture's 120 px the same formula gives 1800 - 880 = 920.
    EXPECT_DOUBLE_EQ(bar.frameTwips().height(), 67 * 15 - 880);
    // The frame is two thirds of the widget's width in twips: 300 * 2 / 3 = 200, just as 540 gives
    // 360.
    EXPECT_DOUBLE_EQ(bar.frameTwips().width(), 20 * 15 * 2 / 3);
    // The last tick sits 30 twips inside the frame's bottom: 400 + 125 - 30 = 495.
    EXPECT_DOUBLE_EQ(bar.tickTops().back(), 400 + 67 * 15 - 880 - 30);
}

TEST_F(BarGrTest, AlarmBitsColourTheBar) {
    s.Alm1color = 0x00FF00;
    s.Alm2color = 0x00FFFF;
    s.Alm3color = 0xFF00FF;
    struct Case {
        int status;
        std::int32_t color;
    };
    // Bit 0x04 gives alarm colour 1 and 0x08 gives alarm colour 2. Both bits (0x0C), 0x40 with
    // 0x80, or 0x40 with 0x04 give alarm colour 3. A single bit of 0x40, 0x80, 0x100 or 0x200
    // gives red. 0x8000, 0x0800 and 0x0003 change nothing, so the bar stays blue, and 0x8004
    // counts only as 0x04.
    const Case cases[] = {
        {0x0000, kBlue},   {0x0004, 0x00FF00}, {0x0008, 0x00FFFF}, {0x000C, 0xFF00FF}, {0x0040, kRed},
        {0x0080, kRed},    {0x0100, kRed},     {0x0200, kRed},     {0x00C0, 0xFF00FF}, {0x0044, 0xFF00FF},
        {0x8000, kBlue},   {0x0800, kBlue},    {0x8004, 0x00FF00}, {0x0003, kBlue},
    };
    refresh(1, 100, 0, 0, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        bar.setAlarmstatas(static_cast<std::int16_t>(c.status));
        EXPECT_EQ(bar.barColor(), c.color);
        // The status getter reads 0 whatever was set.
        EXPECT_EQ(bar.Alarmstatas(), 0);
        // At value 100 the bar fills its range, so every row of the range shows the chosen colour.
        EXPECT_EQ(rowsOf(bar.grab().toImage(), px(210), c.color).count, px(1290) - px(430));
    }
    // The colour settings are read at every set.
    s.Alm1color = 0x123456;
    bar.setAlarmstatas(4);
    EXPECT_EQ(bar.barColor(), 0x123456);
}

TEST_F(BarGrTest, ClickOnAScaleEndPreparesTheLimitForItsEntry) {
    struct Case {
        std::int16_t model, inputType;
        bool high;
        int item;
    };
    // Model 0 with input type 0, 29 or 36 gives items 24 (high) and 25 (low). Input types 30 and
    // 35 give 28 and 29, as model -1 does whatever the input type.
    const Case cases[] = {
        {0, 0, true, 24},  {0, 0, false, 25},  {0, 29, true, 24}, {0, 30, true, 28},  {0, 35, false, 29},
        {0, 36, true, 24}, {-1, 0, true, 28}, {-1, 0, false, 29}, {-1, 36, false, 29},
    };
    Spy edits(&bar, &BarGr::ScaleLimitEdit);
    Spy clicks(&bar, &BarGr::Click);
    refresh(1, 400, -20, 0, 100);
    bar.setNrPM(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.inputType << (c.high ? " high" : " low"));
        // Bar number 5 is channel index 4, which is the index into ModelFlag and DataSet.
        s.ModelFlag[4] = c.model;
        // Field 51 of the channel's data set is the input type that chooses the item pair.
        s.DataSet[4][51] = c.inputType;
        s.SetChannel = 0;
        edits.clear();
        // The click lands in the middle of the end's text rectangle.
        click(bar, (c.high ? bar.maxTextRect() : bar.minTextRect()).center());
        EXPECT_EQ(s.SetChannel, 4);
        EXPECT_EQ(s.SetItemNo, c.item);
        ASSERT_EQ(edits.size(), 1);
        // The edit carries the end's text with the decimals in force: 400.0 or -20.0.
        EXPECT_EQ(edits[0][0].toString(), c.high ? "400.0" : "-20.0");
    }
    // Every scale-end click beeps once.
    EXPECT_EQ(bar.beeps, static_cast<int>(std::size(cases)));
    EXPECT_TRUE(clicks.isEmpty());
}

TEST_F(BarGrTest, ClickOnAScaleEndDoesNothingMoreWhileAutoTuning) {
    Spy edits(&bar, &BarGr::ScaleLimitEdit);
    bar.setNrPM(5);
    // With field 11 of channel 4's data set nonzero, a scale-end click still beeps and selects the
    // channel, but keeps the item number and emits no edit.
    s.DataSet[4][11] = 1;
    s.SetItemNo = 33;
    click(bar, bar.maxTextRect().center());
    // The beep and the channel are set before the bar checks this field.
    EXPECT_EQ(bar.beeps, 1);
    EXPECT_EQ(s.SetChannel, 4);
    EXPECT_EQ(s.SetItemNo, 33);
    EXPECT_TRUE(edits.isEmpty());
}

TEST_F(BarGrTest, ClickOnAScaleEndOfNoChannelDoesNothing) {
    Spy edits(&bar, &BarGr::ScaleLimitEdit);
    Spy clicks(&bar, &BarGr::Click);
    // Bar numbers 0, 96 and 255 lie outside 1..95, so clicks there neither beep, nor select, nor
    // emit anything.
    for (int nr : {0, 96, 255}) {
        bar.setNrPM(static_cast<std::uint8_t>(nr));
        s.SetChannel = 7;
        s.SetItemNo = 33;
        click(bar, bar.maxTextRect().center());
        click(bar, bar.minTextRect().center());
        EXPECT_EQ(s.SetChannel, 7) << nr;
        EXPECT_EQ(s.SetItemNo, 33) << nr;
    }
    EXPECT_EQ(bar.beeps, 0);
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_TRUE(clicks.isEmpty());
    // The last channel is one of the line.
    bar.setNrPM(95);
    // Bar 95 maps to channel index 94.
    click(bar, bar.minTextRect().center());
    EXPECT_EQ(s.SetChannel, 94);
    EXPECT_EQ(edits.size(), 1);
}

TEST_F(BarGrTest, ClickElsewhereRaisesClick) {
    Spy edits(&bar, &BarGr::ScaleLimitEdit);
    Spy clicks(&bar, &BarGr::Click);
    bar.setNrPM(5);
    refresh(1, 100, 0, 0, 100);
    // On the bar itself, a click raises Click without beeping.
    click(bar, {px(210), px(860)});  // on the bar
    EXPECT_EQ(clicks.size(), 1);
    // The channel number, unlike a scale end, counts as elsewhere.
    click(bar, {2, 2});  // on the channel number
    EXPECT_EQ(clicks.size(), 2);
    // Pressed on a scale end and released elsewhere, or with the right button: no click.
    click(bar, bar.maxTextRect().center(), {px(210), px(860)});
    // A right-button click on a scale end or on the bar raises nothing.
    click(bar, bar.maxTextRect().center(), bar.maxTextRect().center(), Qt::RightButton);
    click(bar, {px(210), px(860)}, {px(210), px(860)}, Qt::RightButton);
    EXPECT_EQ(clicks.size(), 2);
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_EQ(bar.beeps, 0);
}

TEST_F(BarGrTest, ChannelNumberHasItsOwnToolTip) {
    bar.setToolTip("whole bar");
    bar.setNrPM(12);
    auto tipAt = [&](QPoint at) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, bar.mapToGlobal(at));
        QApplication::sendEvent(&bar, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The channel number is drawn from 60, 30 twips, so this point falls inside it.
    const QPoint number(px(60) + 2, px(30) + 4), onBar(px(210), px(860));
    EXPECT_EQ(tipAt(number), "whole bar");  // none of its own yet
    // Once a tip text is set, it applies only over the channel number; the rest of the bar keeps
    // the widget's own tool tip.
    bar.setTipText("Ch12");
    EXPECT_EQ(tipAt(number), "Ch12");
    EXPECT_EQ(tipAt(onBar), "whole bar");
    // Hides the tip so it does not stay on screen into later tests.
    QToolTip::hideText();
}

TEST_F(BarGrTest, RepaintsOnlyWhatChanged) {
    refresh(1, 400, 0, 0, 123.4f);
    settle(bar);
    // The counter is zeroed only after the first refresh has been painted.
    bar.paints = 0;
    for (int tick = 0; tick < 5; ++tick) {
        refresh(1, 400, 0, 0, 123.4f);
        bar.setNrPM(0);
        settle(bar);
    }
    // Repeating the same values paints nothing, so each setter compares the new value with the one
    // it holds.
    EXPECT_EQ(bar.paints, 0);
    struct Step {
        const char* what;
        std::function<void()> set;
        bool repaints;
    };
    // Only changes to what is drawn repaint. 0x80 after 0x40 is still red, so it paints nothing. A
    // new Alm3color paints even with an unchanged status, because the colour settings are read at
    // every set.
    const Step steps[] = {
        {"value", [&] { bar.setValue(200); }, true},
        {"same value", [&] { bar.setValue(200); }, false},
        {"max", [&] { bar.setMax(300); }, true},
        {"alarm", [&] { bar.setAlarmstatas(0x40); }, true},
        {"same colour", [&] { bar.setAlarmstatas(0x80); }, false},
        {"several alarms", [&] { s.Alm3color = 0x00FF00; bar.setAlarmstatas(0x0C); }, true},
        // The status as before, the colour set anew: the bar shows it.
        {"colour of several alarms", [&] { s.Alm3color = 0x123456; bar.setAlarmstatas(0x0C); }, true},
        {"decimals", [&] { bar.setNumDecimals(2); }, false},
        {"intervals", [&] { bar.setNrIntervals(5); }, false},
        {"alarm marks", [&] { bar.setAlarmMin(3); bar.setAlarmMax(4); }, false},
        {"tool tip", [&] { bar.setTipText("Ch05"); }, false},
        {"channel", [&] { bar.setNrPM(5); }, true},
    };
    for (const Step& step : steps) {
        bar.paints = 0;
        step.set();
        settle(bar);
        // Only whether any paint happened is compared, not how many.
        EXPECT_EQ(bar.paints > 0, step.repaints) << step.what;
    }
}

TEST_F(BarGrTest, PropertySetLoadsThroughTheSettersAndWritesWhatDiffers) {
    QVariantMap stored{{"Min", 12.345f}, {"Max", 99.5f},     {"Value", 20.0f},    {"NrPM", 7u},
                       {"NumDecimals", 2u}, {"NrIntervals", 5u}, {"TipText", "Ch07"}};
    // Min, 12.345, is formatted with the single decimal in force before the stored NumDecimals of
    // 2, so Min is applied before the decimals.
    bar.ReadProperties(stored);
    // The scale ends take the decimals in force before the stored ones.
    EXPECT_EQ(bar.minText(), "12.3");
    // 99.5 shows "99.5" under that one decimal.
    EXPECT_EQ(bar.maxText(), "99.5");
    EXPECT_EQ(bar.NumDecimals(), 2);
    EXPECT_EQ(bar.NrPM(), 7);
    EXPECT_EQ(bar.TipText(), "Ch07");
    EXPECT_EQ(bar.AlarmMin(), 10.0f);  // missing: its default
    const QVariantMap written = bar.WriteProperties();
    // Only properties that differ from the defaults are written. QVariantMap keeps the keys
    // sorted.
    EXPECT_EQ(written.keys(), (QStringList{"Max", "Min", "NrIntervals", "NrPM", "NumDecimals", "TipText", "Value"}));
    // Min is written as it was stored, after rounding to 12.3.
    EXPECT_FLOAT_EQ(written["Min"].toFloat(), 12.3f);

    // Each set of a stored property emits one PropertyChanged carrying its name.
    Spy changed(&bar, &BarGr::PropertyChanged);
    bar.setValue(1);
    bar.setAlarmstatas(4);  // not a stored property
    // The alarm status is not stored, so setting it emits nothing.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toString(), "Value");
}

// ---- MV_BerGraph ----

class MvBarTest : public ::testing::Test {
protected:
    // The bar's pixels on its middle row.
    Span barRow(std::int32_t color) {
        const QImage img = mv.grab().toImage();
        Span r;
        // The bar's box runs from 120 twips and is 372 high, so this is its middle row.
        const int y = px(120 + 372 / 2);
        for (int x = 0; x < img.width(); ++x)
            if (bgr(img.pixel(x, y)) == color) {
                if (r.first < 0) r.first = x;
                ++r.count;
            }
        return r;
    }
    CountedMvBar mv;
};

TEST_F(MvBarTest, BarWidthFollowsTheValueUnlimited) {
    mv.resize(mv.sizeHint());
    struct Case {
        std::int16_t v;
        double width;
    };
    // The width is (value + 50) * 2 twips, with no upper limit and zero from -50 down. For
    // example, 500 gives 1100, and 32767 gives 65634.
    const Case cases[] = {{-50, 0}, {0, 100}, {500, 1100}, {1000, 2100}, {1050, 2200},
                          {1100, 2300}, {-51, 0}, {-1000, 0}, {-32768, 0}, {32767, 65634}};
    mv.setMvColor(kBlue);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        mv.setMvValue(c.v);
        EXPECT_EQ(mv.MvValue(), c.v);
        EXPECT_DOUBLE_EQ(mv.barTwips().width(), c.width);
        // Inside its black border the bar is blue from the left end on.
        const Span blue = barRow(kBlue);
        // The last blue pixel is two before the bar's right edge, or the widget's last column when
        // the bar runs past it.
        const int lastBlue = std::min(px(241 + c.width) - 2, mv.width() - 1);
        EXPECT_EQ(blue.count, std::max(0, lastBlue - px(241)));
        if (c.width > 0) {
            // Blue starts one pixel right of 241 twips, just inside the border.
            EXPECT_EQ(blue.first, px(241) + 1);
        }
    }
    // Max and Min do not change the bar: 500 still gives 1100.
    mv.setMvValue(500);
    mv.setMaxValue(100);
    mv.setMinValue(0);
    EXPECT_DOUBLE_EQ(mv.barTwips().width(), 1100);
}

TEST_F(MvBarTest, ColourFromANumberOrANumericText) {
    mv.resize(mv.sizeHint());
    mv.setMvValue(500);
    struct Case {
        QVariant c;
        std::int32_t color;
    };
    // Numbers and numeric texts are accepted, including surrounding spaces and exponents. Halves
    // round to the even integer (254.5 gives 254, 255.5 gives 256), and true gives -1.
    const Case cases[] = {
        {255, 0x0000FF},        {QString("65535"), 0x00FFFF}, {QString(" 1.6777215e7 "), 0xFFFFFF},
        {254.5, 254},           {255.5, 256},                 {qlonglong(0xFF0000), kBlue},
        {QString("-0"), 0},     {true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c.toString().toStdString());
        mv.setMvColor(c.c);
        EXPECT_EQ(mv.barColor(), c.color);
        EXPECT_EQ(mv.MvColor(), c.c);
    }
    mv.setMvColor(0xFF);
    // 0xFF is red in this packing. At value 500 the red run spans the 1100-twip bar, less its two
    // border pixels.
    EXPECT_EQ(barRow(kRed).count, px(241 + 1100) - px(241) - 2);
}

TEST_F(MvBarTest, AColourThatIsNoNumberIsStoredAndFails) {
    mv.setMvColor(0x00FFFF);
    Spy changed(&mv, &MV_BerGraph::PropertyChanged);
    struct Case {
        QVariant c;
        int error;
    };
    // Any text that is not a whole number in plain form fails as a type mismatch, including "12,5"
    // and the empty text. 2^32, 3e9 and 1e999 fail as overflow.
    const Case cases[] = {{QString("blue"), platform::ErrTypeMismatch},
                          {QString("12,5"), platform::ErrTypeMismatch},
                          {QString(""), platform::ErrTypeMismatch},
                          {4294967296.0, platform::ErrOverflow},
                          {QString("3e9"), platform::ErrOverflow},
                          {QString("1e999"), platform::ErrOverflow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c.toString().toStdString());
        try {
            mv.setMvColor(c.c);
            ADD_FAILURE() << "set accepted";
        } catch (const platform::RuntimeError& e) {
            EXPECT_EQ(e.number(), c.error);
        }
        // The bar keeps the colour it had before.
        EXPECT_EQ(mv.barColor(), 0x00FFFF);
        // The failed value stays stored, so reading MvColor throws afterwards.
        EXPECT_THROW(mv.MvColor(), platform::RuntimeError);
    }
    // A set that throws emits no PropertyChanged.
    EXPECT_TRUE(changed.isEmpty());
}

TEST_F(MvBarTest, LoadedBarKeepsItsDesignShapeUntilItsValueIsSetOrRead) {
    // Before any set, the bar has its design shape of 15 by 370 twips at 241, 121.
    EXPECT_EQ(mv.barTwips(), QRectF(241, 121, 15, 370));
    // Loading stores the value without resizing the bar.
    mv.ReadProperties({{"MvValue", 500}});
    EXPECT_EQ(mv.barTwips().width(), 15);
    EXPECT_EQ(mv.MvValue(), 500);
    // Reading MvValue resizes the bar to (500 + 50) * 2 = 1100.
    EXPECT_EQ(mv.barTwips(), QRectF(241, 121, 1100, 370));

    // A new bar starts at value 0, which is 100 twips wide.
    MV_BerGraph fresh;
    EXPECT_EQ(fresh.MvValue(), 0);
    EXPECT_EQ(fresh.barTwips().width(), 100);
    // Loading stores the colour as given.
    fresh.ReadProperties({{"MvColor", 255}});
    EXPECT_EQ(fresh.barColor(), kBlue);  // not applied by the load
    EXPECT_EQ(fresh.MvColor(), 255);
    // Reading MvColor applies the loaded colour to the bar.
    EXPECT_EQ(fresh.barColor(), 255);

    MV_BerGraph placed;
    // InitProperties gives 240, 120, one twip left of and above the design shape, with value 0's
    // width of 100.
    placed.InitProperties();
    EXPECT_EQ(placed.barTwips(), QRectF(240, 120, 100, 370));
}

TEST_F(MvBarTest, PropertySetGivesDefaultsAndWritesWhatDiffers) {
    // Properties missing from the load take their defaults: MaxValue 1050, MinValue -50, and blue.
    mv.ReadProperties({{"BackColor", 5}, {"Enabled", true}});
    EXPECT_EQ(mv.BackColor(), 5);
    EXPECT_TRUE(mv.Enabled());
    EXPECT_EQ(mv.MaxValue(), 1050);
    EXPECT_EQ(mv.MinValue(), -50);
    EXPECT_EQ(mv.MvColor(), kBlue);
    // Only the loaded properties differ from the defaults, so only they are written.
    EXPECT_EQ(mv.WriteProperties(), (QVariantMap{{"BackColor", 5}, {"Enabled", true}}));
    mv.setMvValue(700);
    mv.setMinValue(-100);
    mv.setMvColor(QString("255"));
    const QVariantMap written = mv.WriteProperties();
    EXPECT_EQ(written.value("MvValue"), 700);
    EXPECT_EQ(written.value("MinValue"), -100);
    EXPECT_EQ(written.value("MvColor"), QString("255"));
    // MaxValue is still 1050, its default, so it is not written; the text colour is written back
    // as the text it was given.
    EXPECT_FALSE(written.contains("MaxValue"));
}

TEST_F(MvBarTest, StoredOnlyPropertiesChangeNothingOnScreen) {
    mv.resize(mv.sizeHint());
    mv.setMvColor(kBlue);
    mv.setMvValue(300);
    settle(mv);
    const QImage before = mv.grab().toImage();
    Spy changed(&mv, &MV_BerGraph::PropertyChanged);
    mv.paints = 0;
    QFont big = mv.font();
    big.setPointSize(30);
    // None of these sets, nor Refresh, paints or changes a pixel.
    mv.setBackColor(0x00FF00);
    mv.setForeColor(0xFFFFFF);
    mv.setEnabled(true);
    mv.setFont(big);
    mv.setBackStyle(1);
    mv.setBorderStyle(1);
    mv.setMaxValue(2000);
    mv.setMinValue(-1000);
    mv.Refresh();
    settle(mv);
    // Nothing was painted, and the grab matches the earlier one pixel for pixel.
    EXPECT_EQ(mv.paints, 0);
    EXPECT_EQ(mv.grab().toImage(), before);
    EXPECT_TRUE(mv.isEnabled());
    EXPECT_EQ(mv.Font(), big);
    EXPECT_EQ(mv.BackColor(), 0x00FF00);
    EXPECT_EQ(mv.ForeColor(), 0xFFFFFF);
    EXPECT_EQ(mv.BackStyle(), 1);
    EXPECT_EQ(mv.BorderStyle(), 1);
    EXPECT_EQ(mv.MaxValue(), 2000);
    EXPECT_EQ(mv.MinValue(), -1000);
    QStringList names;
    for (const auto& args : changed) names << args[0].toString();
    // Each stored property emits its name once, in the order of the sets.
    EXPECT_EQ(names, (QStringList{"BackColor", "ForeColor", "Enabled", "Font", "BackStyle", "BorderStyle",
                                  "MaxValue", "MinValue"}));
}

TEST_F(MvBarTest, RepaintsOnlyWhenTheBarChanged) {
    mv.resize(mv.sizeHint());
    mv.setMvColor(kBlue);
    mv.setMvValue(300);
    settle(mv);
    mv.paints = 0;
    // The same value and colour, set again, paint nothing.
    for (int tick = 0; tick < 5; ++tick) {
        mv.setMvColor(kBlue);
        mv.setMvValue(300);
        settle(mv);
    }
    EXPECT_EQ(mv.paints, 0);
    // A one-unit change moves the width by 2 twips, which is a change to repaint.
    mv.setMvValue(301);
    settle(mv);
    EXPECT_GT(mv.paints, 0);
    mv.paints = 0;
    // A new colour repaints at an unchanged width.
    mv.setMvColor(0x00FFFF);
    settle(mv);
    EXPECT_GT(mv.paints, 0);
    // Below -50 the width stays zero: nothing to repaint.
    mv.setMvValue(-60);
    settle(mv);
    mv.paints = 0;
    // -60 and -70 both give width zero, so nothing is repainted.
    mv.setMvValue(-70);
    settle(mv);
    EXPECT_EQ(mv.paints, 0);
}

}  // namespace
