// The trend chart's stored property set: initialise, read and write of the 483 properties,
// and the set's own read and write semantics.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "chart_folder.h"
#include "chart_setup.h"
#include "property_bag.h"
#include "recording_messages.h"
#include "valmor_chartctl.h"

using chart_test::ChartFolder;
using F = qz::ChartPropFamily;
using qz::PropertyBag;

namespace {

// Wraps an int as a fixed-width 16- or 32-bit QVariant, so cases can pair values whose integer
// types differ while their numbers match.
QVariant i16(int v) { return QVariant::fromValue(static_cast<std::int16_t>(v)); }
QVariant i32(int v) { return QVariant::fromValue(static_cast<std::int32_t>(v)); }

// Writes each entry in list order with no default argument; the "no default" case below shows such
// a write always stores, so every entry lands in the bag.
PropertyBag bagOf(const std::vector<PropertyBag::Entry>& entries) {
    PropertyBag bag;
    for (const auto& [name, value] : entries) bag.WriteProperty(name, value);
    return bag;
}

// Lists stored names in the bag's own entry order, which tests compare with the order they expect
// writes to keep.
QStringList namesOf(const PropertyBag& bag) {
    QStringList n;
    for (const auto& e : bag.entries()) n << e.first;
    return n;
}

// ---- The stored set ----

TEST(PropertyBag, WriteStoresOnlyValuesThatDifferFromTheirDefault) {
    // One write: the value, the default it is compared with, and whether the bag should keep it.
    struct Case {
        const char* what;
        QVariant value, defaultValue;
        bool stored;
    };
    // Equality is numeric across integer widths and signedness (64-bit 5 equals unsigned 5), but
    // -1 is not unsigned max. Text compares case-sensitively and never equals a number, true is
    // not -1, and an invalid default means the value is always stored.
    const Case cases[] = {
        {"32-bit 0, 16-bit default 0", i32(0), i16(0), false},
        {"16-bit 0, 32-bit default 0", i16(0), i32(0), false},
        {"64-bit 5, unsigned default 5", QVariant(qlonglong(5)), QVariant(5u), false},
        {"-1 against unsigned max", QVariant(-1), QVariant(std::numeric_limits<qulonglong>::max()), true},
        {"1 against 0", i16(1), i16(0), true},
        {"text equal", QVariant("400"), QVariant("400"), false},
        {"text differs in case", QVariant("abc"), QVariant("ABC"), true},
        {"text 0 against number 0", QVariant("0"), QVariant(0), true},
        {"True against -1", QVariant(true), QVariant(-1), true},
        {"False against False", QVariant(false), QVariant(false), false},
        {"no default", i16(0), QVariant(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PropertyBag bag;
        bag.WriteProperty("P", c.value, c.defaultValue);
        EXPECT_EQ(bag.contains("P"), c.stored);
        // A name that was not stored reads back as the fallback passed in, here "missing", so the
        // read also proves absence.
        EXPECT_EQ(bag.ReadProperty("P", "missing"), c.stored ? c.value : QVariant("missing"));
    }
}

// Rewriting B keeps its first position rather than moving it to the end. Writing A's default
// removes A instead of storing it. A read of a never-written name with no fallback gives an
// invalid QVariant.
TEST(PropertyBag, KeepsWriteOrderAndDropsAValueRewrittenAsItsDefault) {
    PropertyBag bag;
    bag.WriteProperty("B", 2, 0);
    bag.WriteProperty("A", 1, 0);
    bag.WriteProperty("C", 3, 0);
    bag.WriteProperty("B", 7, 0);  // rewritten in place
    EXPECT_EQ(namesOf(bag), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(bag.ReadProperty("B", 0), QVariant(7));
    // A 16-bit 0 against an int default 0 counts as the default, so this drops A.
    bag.WriteProperty("A", i16(0), 0);
    EXPECT_EQ(namesOf(bag), (QStringList{"B", "C"}));
    EXPECT_EQ(bag.ReadProperty("A", 42), QVariant(42));
    EXPECT_FALSE(bag.ReadProperty("Z").isValid());
}

// ---- The chart's handlers ----

class ChartPersistTest : public ::testing::Test {
protected:
    // Points XDG_CONFIG_HOME at a fresh temporary folder before the chart is built, so config
    // looked up through that variable comes from there. The final 1 overwrites any value already
    // set.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
        chart = makeChart();
    }
    void TearDown() override {
        // The chart is destroyed while the variable still points at the temporary folder.
        chart.reset();
        unsetenv("XDG_CONFIG_HOME");
    }

    // A chart as the main window sets it up at start, with its change notices recorded.
    std::unique_ptr<qz::Valmor_ChartCtl> makeChart() {
        // Builds the chart in a fixed order: chart folder, program state files, state attached,
        // chart initialised.
        auto c = std::make_unique<qz::Valmor_ChartCtl>();
        c->setChartFolder(folder.dir.path());
        qz::system_init_files(s, folder.dir.path());
        c->setProgramState(&s);
        qz::system_init_chart(s, *c);
        // Connected only after setup, so `changed` records just the notices a test itself causes.
        QObject::connect(c.get(), &qz::Valmor_ChartCtl::PropertyChanged, [this](const QString& n) { changed << n; });
        return c;
    }
    const qz::Valmor_ChartCtl::Controls& ui() const { return chart->controls(); }
    // Raw bytes of the chart files for families 0 to 3, for before-and-after comparisons; a file
    // that cannot be opened reads as an empty array.
    std::array<QByteArray, 4> files() const {
        return {folder.bytes(0), folder.bytes(1), folder.bytes(2), folder.bytes(3)};
    }
    // The named property's value, or an invalid QVariant when the chart has none by that name.
    QVariant prop(const QString& name) const { return chart->chartProperty(name).value_or(QVariant()); }
    // Every property whose value differs from its default.
    QStringList notAtDefault() const {
        // Uses the same sameValue rule the bag uses when storing. It dereferences the default
        // unchecked, relying on every persisted name having one.
        QStringList n;
        for (const auto& name : qz::Valmor_ChartCtl::persistedPropertyNames())
            if (!PropertyBag::sameValue(prop(name), *qz::Valmor_ChartCtl::chartPropertyDefault(name))) n << name;
        return n;
    }
    void restore(const std::vector<std::pair<QString, QVariant>>& values) {
        // A fatal assertion here returns from this helper only, so a test calling it keeps running
        // after a refused name.
        for (const auto& [name, value] : values) ASSERT_TRUE(chart->restoreChartProperty(name, value)) << name.toStdString();
    }

    // Temporary config home set in SetUp.
    QTemporaryDir config;
    ChartFolder folder;
    // Program state the chart is given in makeChart.
    qz::ProgramState s;
    testsupport::RecordingMessages messages;
    std::unique_ptr<qz::Valmor_ChartCtl> chart;
    // Names from PropertyChanged notices, in arrival order.
    QStringList changed;
};

// Layout checked: Pv 0..94 at 0..94, eight chart-wide values at 95..102, then Sv from 103, Mv from
// 198, Mvb from 293, Stat from 388 to 482. That is 5 × 95 + 8 = 483.
TEST_F(ChartPersistTest, PersistedOrderPutsTheChartWidePropertiesBetweenPvAndSv) {
    const QStringList& names = qz::Valmor_ChartCtl::persistedPropertyNames();
    ASSERT_EQ(names.size(), 483);
    EXPECT_EQ(names.mid(94, 10), (QStringList{"Pv94Caption", "ChartMaxCh", "Charttime", "XScaleLong", "YScaleLow",
                                              "YScaleHigh", "XScaleShort", "XScaleTime", "YScaleDivision",
                                              "Sv0Caption"}));
    EXPECT_EQ(names[0], "Pv0Caption");
    EXPECT_EQ(names[198], "Mv0Caption");
    EXPECT_EQ(names[293], "Mvb0Caption");
    EXPECT_EQ(names[388], "Stat0Caption");
    EXPECT_EQ(names.last(), "Stat94Caption");
    // Sorting both lists compares the sets while ignoring order.
    QStringList a = names, b = qz::Valmor_ChartCtl::chartPropertyNames();
    a.sort();
    b.sort();
    EXPECT_EQ(a, b);  // the same properties as the interface, in an order of their own
}

// Eleven restored values give twelve off-default ones, because XScaleShort true also clears
// XScaleLong. Reading an empty bag then has to bring back every default, including the option
// buttons and scale labels.
TEST_F(ChartPersistTest, AnEmptySetGivesEveryDefaultAndWritesBackNothing) {
    restore({{"Pv0Caption", "1.5"},  {"Sv94Caption", "x"},   {"Mvb40Caption", "-3"}, {"Stat7Caption", 12},
             {"ChartMaxCh", 40},     {"Charttime", 70000}, {"XScaleShort", true},  {"YScaleHigh", "350"},
             {"YScaleLow", "-50"},   {"XScaleTime", "10"}, {"YScaleDivision", "6"}});
    ASSERT_EQ(notAtDefault().size(), 12);  // selecting the short speed also clears the long one
    chart->UserControl_ReadProperties(PropertyBag());
    EXPECT_EQ(notAtDefault(), QStringList());
    EXPECT_TRUE(ui().optLong->isChecked());
    EXPECT_FALSE(ui().optShort->isChecked());
    EXPECT_EQ(ui().lblSH->text(), "400");
    EXPECT_EQ(ui().lblSL->text(), "0");
    EXPECT_EQ(ui().lblChartitv->text(), "5");
    EXPECT_EQ(ui().Lbl_Y->text(), "4");

    PropertyBag out;
    // With everything at its default the write stores nothing, and reading that empty bag back
    // changes nothing.
    chart->UserControl_WriteProperties(out);
    EXPECT_TRUE(out.isEmpty());
    chart->UserControl_ReadProperties(out);
    EXPECT_EQ(notAtDefault(), QStringList());
}

// After initialise, channel captions, statuses, count and interval are back at default.
// YScaleHigh, XScaleShort and the XScaleLong it cleared stay as restored, and initialise raises no
// change notice.
TEST_F(ChartPersistTest, InitialiseResetsTheStoredValuesAndLeavesTheScaleControls) {
    restore({{"Pv3Caption", "7"}, {"Mv90Caption", "2"}, {"Stat94Caption", -1}, {"ChartMaxCh", 94},
             {"Charttime", 1000}, {"YScaleHigh", "350"}, {"XScaleShort", true}});
    chart->UserControl_InitProperties();
    EXPECT_EQ(notAtDefault(), (QStringList{"XScaleLong", "YScaleHigh", "XScaleShort"}));
    EXPECT_TRUE(changed.isEmpty());
}

// Entries equal to their defaults (Pv1 "0", Charttime 0, YScaleHigh "400", Stat0 0) must not be
// written back. Each written value must equal the one read, texts included exactly, e.g. " 3"
// keeps its blank.
TEST_F(ChartPersistTest, ReadThenWriteStoresTheSetReadWithoutItsDefaults) {
    // Mixed integer widths and values equal to their defaults, as another writer may leave them.
    const PropertyBag in = bagOf({
        {"Pv0Caption", "12.5"},  {"Pv1Caption", "0"},     {"ChartMaxCh", 40},        {"Charttime", i32(0)},
        {"XScaleLong", false},   {"YScaleLow", "-100"},   {"YScaleHigh", "400"},     {"XScaleShort", true},
        {"XScaleTime", "30"},    {"YScaleDivision", "8"}, {"Sv94Caption", "-0.5"},   {"Mv5Caption", "100.0"},
        {"Mvb80Caption", " 3"},  {"Stat0Caption", i16(0)}, {"Stat94Caption", 0x0204},
    });
    chart->UserControl_ReadProperties(in);
    PropertyBag out;
    chart->UserControl_WriteProperties(out);
    const QStringList want{"Pv0Caption", "ChartMaxCh", "XScaleLong",   "YScaleLow",   "XScaleShort", "XScaleTime",
                           "YScaleDivision", "Sv94Caption", "Mv5Caption", "Mvb80Caption", "Stat94Caption"};
    EXPECT_EQ(namesOf(out), want);
    for (const auto& [name, value] : out.entries()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(PropertyBag::sameValue(value, in.ReadProperty(name)));
    }
    // Typed as the properties are: 16-bit counts and statuses, 32-bit interval.
    EXPECT_EQ(out.ReadProperty("ChartMaxCh").metaType().id(), QMetaType::Short);
    EXPECT_EQ(out.ReadProperty("Stat94Caption").metaType().id(), QMetaType::Short);
    // Charttime equals its default after the read, so it is set off-default first to see its
    // written type, a 32-bit Int.
    restore({{"Charttime", 5000}});
    PropertyBag timed;
    chart->UserControl_WriteProperties(timed);
    EXPECT_EQ(timed.ReadProperty("Charttime").metaType().id(), QMetaType::Int);
    EXPECT_EQ(timed.ReadProperty("Charttime"), QVariant(5000));
}

// A read only stores values. Notices, the chart files, the timer interval, the Y scaling numbers,
// every X, name and value label, and the plotted samples must all stay as they were before it.
TEST_F(ChartPersistTest, ReadRunsNoSetterNoticeOrRedraw) {
    const auto filesBefore = files();
    const int interval = ui().timChart->interval();
    const auto highInt = chart->ChartYHighInt(), lowInt = chart->ChartYLowInt();
    const float factor = chart->PlotYFactor();
    QStringList xLabels, names, values;
    // Gathers X scale labels 0..10, the 40 name and Label3 pairs, and the 4 × 40 value labels into
    // lists for comparison.
    auto snapshot = [&] {
        xLabels.clear(), names.clear(), values.clear();
        for (int i = 0; i <= 10; ++i) xLabels << ui().lblXscal[i]->text();
        for (int i = 0; i < 40; ++i) names << ui().lblName[i]->text() << ui().Label3[i]->text();
        for (int f = 0; f < 4; ++f)
            for (int i = 0; i < 40; ++i) values << ui().valueLabels[f][i]->text();
    };
    snapshot();
    const QStringList before = xLabels + names + values;

    chart->UserControl_ReadProperties(bagOf({{"Pv3Caption", "12.3"}, {"Stat5Caption", 4}, {"ChartMaxCh", 94},
                                             {"Charttime", 9000}, {"XScaleLong", false}, {"XScaleShort", true},
                                             {"YScaleLow", "-50"}, {"YScaleHigh", "350"}, {"XScaleTime", "60"},
                                             {"YScaleDivision", "5"}}));
    EXPECT_EQ(prop("Pv3Caption"), QVariant("12.3"));
    EXPECT_EQ(prop("ChartMaxCh"), QVariant(94));
    EXPECT_EQ(prop("Charttime"), QVariant(9000));
    EXPECT_EQ(ui().lblSH->text(), "350");
    EXPECT_TRUE(ui().optShort->isChecked());

    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(files(), filesBefore);  // no option click handler wrote the X speed
    EXPECT_EQ(ui().timChart->interval(), interval);
    EXPECT_EQ(chart->ChartYHighInt(), highInt);
    EXPECT_EQ(chart->ChartYLowInt(), lowInt);
    EXPECT_EQ(chart->PlotYFactor(), factor);
    // Restored captions stay off the value labels and out of the plotted samples.
    EXPECT_FALSE(chart->channelProps().ChartSamples()[0][3].has_value());
    EXPECT_FALSE(chart->channelProps().ChartStatSamples()[5].has_value());
    snapshot();
    EXPECT_EQ(xLabels + names + values, before);
}

// Each case gives the stored booleans (none means absent), the options expected after the read,
// and the names a write should then store.
TEST_F(ChartPersistTest, XSpeedOptionsFollowTheStoredBooleansLongFirst) {
    const QVariant none;  // not stored
    struct Case {
        QVariant xLong, xShort;
        bool optLong, optShort;
        QStringList written;
    };
    const Case cases[] = {
        {none, none, true, false, {}},
        {true, false, true, false, {}},
        {true, true, false, true, {"XScaleLong", "XScaleShort"}},  // the short speed wins
        {false, true, false, true, {"XScaleLong", "XScaleShort"}},
        {none, true, false, true, {"XScaleLong", "XScaleShort"}},
        {false, false, false, false, {"XScaleLong"}},  // neither selected
        {false, none, false, false, {"XScaleLong"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xLong.toString().toStdString() << "/" << c.xShort.toString().toStdString());
        // A fresh chart per case, so an option checked by an earlier case cannot carry over;
        // assigning destroys the previous chart.
        chart = makeChart();
        const auto filesBefore = files();
        PropertyBag in;
        if (c.xLong.isValid()) in.WriteProperty("XScaleLong", c.xLong);
        if (c.xShort.isValid()) in.WriteProperty("XScaleShort", c.xShort);
        chart->UserControl_ReadProperties(in);
        EXPECT_EQ(ui().optLong->isChecked(), c.optLong);
        EXPECT_EQ(ui().optShort->isChecked(), c.optShort);
        EXPECT_EQ(files(), filesBefore);
        PropertyBag out;
        chart->UserControl_WriteProperties(out);
        EXPECT_EQ(namesOf(out), c.written);
        // Fallbacks equal to the defaults (long true, short false) let unstored names read as the
        // value they stand for. Each must match the option's state, e.g. false/false writes only
        // XScaleLong false.
        EXPECT_EQ(out.ReadProperty("XScaleLong", true), QVariant(c.optLong));
        EXPECT_EQ(out.ReadProperty("XScaleShort", false), QVariant(c.optShort));
    }
}

// Every caption is blanked first, so only the read can bring the fixed texts back. The status line
// must follow whether the chart is running.
TEST_F(ChartPersistTest, ReadSetsTheOwnCaptionsAndTheStatusByTheRunningFlag) {
    struct Caption {
        QWidget* w;
        const char* want;
    };
    const Caption captions[] = {
        {ui().frmXScale, "X axis"},
        {ui().optShort, "Short"},
        {ui().optLong, "Long"},
        {ui().lblChartSpeed, "Recording cycle"},
        {ui().lblSec, "Sec."},
        {ui().frmYScale, "Y axis"},
        {ui().lblHi, "High"},
        {ui().lblLo, "Low"},
        {ui().Label2, "Division"},
        {ui().cmdRUN, "Start"},
        {ui().cmdStop, "Stop"},
        {ui().lblXscal[11], "Min."},
        {ui().cmdChartsel, "Select channels and items to be plotted on chart."},
        {ui().frmChartsel, "The channel selection to plot a chart"},
        {ui().Label1[0], "PV chart selection"},
        {ui().Label1[1], "SV chart selection"},
        {ui().Label1[2], "MV chart selection"},
        {ui().Label1[3], "MV2 chart selection"},
        {ui().cmdColor, "Channel, Color selection confirmation."},
        {ui().cmdSelend, "Selection completed"},
    };
    // The captions list holds only labels, buttons and group boxes, the three kinds these helpers
    // handle.
    auto text = [](QWidget* w) {
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        return qobject_cast<QGroupBox*>(w)->title();
    };
    auto clear = [](QWidget* w) {
        if (auto* l = qobject_cast<QLabel*>(w)) l->clear();
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(QString());
        else qobject_cast<QGroupBox*>(w)->setTitle(QString());
    };

    struct Case {
        bool running;
        QString status;
    };
    // Standby runs first, while the chart is still stopped; the running case then starts it for
    // the second read.
    for (const Case& c : {Case{false, "Chart standby"}, Case{true, "Chart run"}}) {
        SCOPED_TRACE(c.running);
        if (c.running) {
            // One pen flag is set before clicking run, and the assertion confirms the chart really
            // started.
            chart->ChartPenFlags[0][0] = 1;
            chart->cmdRUN_Click();
            ASSERT_EQ(chart->ChartRunning(), 1);
        }
        for (const auto& [w, want] : captions) clear(w);
        ui().lblMsg->clear();
        chart->UserControl_ReadProperties(PropertyBag());
        for (const auto& [w, want] : captions) EXPECT_EQ(text(w), QString(want)) << w->objectName().toStdString();
        EXPECT_EQ(ui().lblMsg->text(), c.status);
    }
    // Stops the run the second case started.
    chart->cmdStop_Click();
}

// Each case restores a known `before` value first, so a taken default differs from what was
// already there. Examples: 40000 overflows 16 bits and gives 0, " -12 " trims to -12, 2.5 rounds
// to 2, true gives -1, "True" gives true, and an invalid or map value gives "400".
TEST_F(ChartPersistTest, AStoredValueWithoutThePropertysTypeTakesTheDefault) {
    struct Case {
        const char* name;
        QVariant before, stored, got;
    };
    const Case cases[] = {
        {"Stat5Caption", 9, "abc", 0},
        {"Stat5Caption", 9, 40000, 0},              // beyond 16 bits
        {"Stat5Caption", 9, " -12 ", -12},          // a number text converts
        {"ChartMaxCh", 9, 2.5, 2},                  // rounded half to even
        {"ChartMaxCh", 9, QVariantList{1}, 0},
        {"Charttime", 9, qlonglong(5000000000), 0},  // beyond 32 bits
        {"Charttime", 9, "3000", 3000},
        {"Charttime", 9, true, -1},                 // True is -1
        {"XScaleShort", true, QVariantList{}, false},
        {"XScaleShort", false, "True", true},
        {"XScaleShort", true, "perhaps", false},
        {"YScaleHigh", "350", QVariant(), "400"},   // stored without a value
        {"YScaleHigh", "350", QVariantMap{}, "400"},
        {"YScaleHigh", "350", 300, "300"},
        {"Pv0Caption", "1", QVariant(QByteArray("5")), "0"},
        {"Mvb7Caption", "1", 2.25, "2.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.stored.toString().toStdString());
        // Restore goes through the same accepted path as the other tests, so `before` is in place
        // ahead of the read.
        restore({{c.name, c.before}});
        PropertyBag in;
        in.WriteProperty(c.name, c.stored);
        chart->UserControl_ReadProperties(in);
        EXPECT_TRUE(PropertyBag::sameValue(prop(c.name), c.got)) << prop(c.name).toString().toStdString();
    }
}

}  // namespace
