// The display refresh, tab by tab: tables in, texts, lamps, visibility and colours out.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cmath>

#include <QAction>
#include <QAbstractButton>
#include <functional>
#include <QCheckBox>
#include <QHelpEvent>
#include <QMessageBox>
#include <QTimer>
#include <QToolTip>

#include "maindisp.h"
#include "opening_screen.h"
#include "prnselect.h"
#include "qt_services.h"
#include "bar_graph.h"
#include "stored_text.h"
#include "subdisp_about.h"
#include "subdisp_alarmmsg.h"
#include "chart_channel_props.h"
#include "mv_bar_graph.h"
#include "valmor_chartctl.h"
#include "settings_store.h"

namespace {

int lamp(QLabel* l) { return l->property("lampColour").toInt(); }

// A tool tip's text as the operator reads it: a tool tip that looks like markup is drawn as such.
QString tipAsShown(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}
bool shown(QWidget* w) { return !w->isHidden(); }

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
        w = std::make_unique<MainDisp>(s);
        w->regRead();
        w->Option1[0]->setChecked(true);
        w->Option2[0]->setChecked(true);
        for (int ch = 0; ch < 95; ++ch) {
            s.UnitText[ch] = "%";
            s.DataSet[ch][12] = 30;  // PID control
            s.DataSet[ch][39] = 1;   // alarm 1 type set
            s.DataSet[ch][40] = 1;
        }
        // The tables stand for what the controllers hold.
        qz::markAllKnown(s);
    }
    void TearDown() override {
        w.reset();
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("QZ510_HOME");
    }
    void showTab(int t) {
        w->SSTab2->setCurrentIndex(t);
        w->SelectDispItem();
    }

    using Places = std::vector<std::pair<std::string, QRect>>;
    QRect inWindow(QWidget* c, const QRect& r) const { return QRect(c->mapTo(w.get(), r.topLeft()), r.size()); }
    // The tabs, the page of tab `tab`, the notices and every widget of the page.
    QList<QWidget*> widgetsOf(int tab) const {
        QWidget* page = w->SSTab2->widget(tab);
        return QList<QWidget*>{w->SSTab2, page, w->Text_readmsg2, w->Text_readmsg3} + page->findChildren<QWidget*>();
    }
    // Where each of those stands, and the bars' scale ends.
    Places places(int tab) const {
        Places all;
        for (QWidget* c : widgetsOf(tab)) {
            const std::string name = c->objectName().toStdString();
            all.emplace_back(name, inWindow(c, c->rect()));
            if (auto* bar = qobject_cast<BarGr*>(c)) {
                all.emplace_back(name + " high end", inWindow(bar, bar->maxTextRect()));
                all.emplace_back(name + " low end", inWindow(bar, bar->minTextRect()));
            }
        }
        return all;
    }
    // The places that differ, before and after.
    static std::string moved(const Places& before, const Places& after) {
        std::string out;
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i].second != after[i].second) {
                const QRect a = before[i].second, b = after[i].second;
                out += before[i].first + QString(" (%1,%2 %3x%4 -> %5,%6 %7x%8) ")
                                             .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
                                             .arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height())
                                             .toStdString();
            }
        return out;
    }
    // Every label that shows and does not say all of its text.
    std::string cutLabels() const {
        std::string cut;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisible() && (l->contentsRect().width() < l->fontMetrics().horizontalAdvance(l->text()) ||
                                   l->contentsRect().height() < l->fontMetrics().height()))
                cut += l->objectName().toStdString() + " ";
        return cut;
    }

    QTemporaryDir dir;
    qz::ProgramState s;
    std::unique_ptr<MainDisp> w;
};

TEST_F(DisplayTest, OverviewPage) {
    s.ChAbsent[1] = 1;
    s.ChComErr[2] = 1;
    s.PvData[0] = 1234;
    s.DataSet[0][51] = 1;  // a tenths input type
    s.DataSet[0][10] = 1500;
    s.StatusWord[0] = 0x0004 | 0x0040 | 0x0100 | 0x0200;
    s.Alm1color = 0x123456;
    s.DataSet[0][11] = 1;
    s.DataSet[3][51] = 15;  // deg F
    s.DataSet[4][51] = 30;  // DC input: the unit text
    s.UnitText[4] = "kPa";
    s.DataSet[5][11] = 2;   // not running
    showTab(0);
    EXPECT_TRUE(shown(w->Frame_All[0]));
    EXPECT_EQ(w->DispPv[0]->text(), "123.4");
    EXPECT_EQ(w->DispSv[0]->text(), "150.0");
    EXPECT_EQ(w->Label_Unit[0]->text(), "deg.C");
    EXPECT_EQ(lamp(w->Label_at[0]), 0x80FFFF);
    EXPECT_EQ(lamp(w->Label_A1[0]), 0x123456);
    EXPECT_EQ(lamp(w->Label_A2[0]), 0xFFFFFF);
    EXPECT_EQ(lamp(w->Label_HB[0]), 0x0000FF);
    EXPECT_EQ(lamp(w->Label_SB[0]), 0x0000FF);
    EXPECT_FALSE(shown(w->Frame_All[1]));
    EXPECT_TRUE(shown(w->Frame_All[2]));
    EXPECT_TRUE(shown(w->Label4[2]));
    EXPECT_EQ(w->Label4[2]->text(), "Communication error");
    EXPECT_EQ(w->Label_Unit[3]->text(), "deg.F");
    EXPECT_EQ(w->Label_Unit[4]->text(), "kPa");
    EXPECT_EQ(lamp(w->Label_at[5]), 0xFFFFFF);

    // The channel recovers: its error mark goes.
    s.ChComErr[2] = 0;
    w->SelectDispItem();
    EXPECT_FALSE(shown(w->Label4[2]));

    // The fifth page: channels 80..94 in slots 0..14, the rest hidden.
    w->TabStrip1->setCurrentIndex(4);
    w->SelectDispItem();
    for (int slot = 0; slot < 20; ++slot) EXPECT_EQ(shown(w->Frame_All[slot]), slot < 15) << slot;
}

TEST_F(DisplayTest, AllChannelsShowTheBatchValues) {
    s.LogSetting_data[10] = 250;
    s.LogSetting_data[45] = 1;
    showTab(5);
    EXPECT_EQ(w->Setdata_Para2[0]->text(), "250");
    EXPECT_EQ(w->Setdata_Para2[35]->text(), "Control output OFF");
}

TEST_F(DisplayTest, OneChannelPage) {
    w->tb3_CHName->setCurrentIndex(-1);  // no choice: channel 0
    s.ChAbsent[0] = 1;
    showTab(1);
    EXPECT_TRUE(shown(w->Label_notConnect));
    EXPECT_FALSE(shown(w->Frame1));
    EXPECT_FALSE(shown(w->SSTab1));

    s.ChAbsent[0] = 0;
    s.ChComErr[0] = 1;
    w->SelectDispItem();
    EXPECT_FALSE(shown(w->Label_notConnect));
    EXPECT_TRUE(shown(w->Text_notConnect));
    EXPECT_EQ(w->Text_notConnect->text(), "Communication error");

    s.ChComErr[0] = 0;
    struct { int type; int info; const char* unit; const char* unit13; } units[] = {
        {14, 0, "deg.C", "deg.C"}, {15, 0, "deg.F", "deg.F"}, {29, 0, "deg.F", "deg.F"},
        {30, 0, "kPa", "%"}, {3, 0x0100, "kPa", "deg.C"}};
    s.UnitText[0] = "kPa";
    for (auto u : units) {
        s.DataSet[0][51] = static_cast<qz::Int16>(u.type);
        s.Info00A1[0] = static_cast<qz::Int16>(u.info);
        w->SelectDispItem();
        EXPECT_EQ(w->Label_CF[0]->text(), u.unit) << u.type;
        EXPECT_EQ(w->Label_CF[12]->text(), u.unit) << u.type;
        EXPECT_EQ(w->Label_CF[13]->text(), u.unit13) << u.type;
    }
    EXPECT_TRUE(shown(w->Frame1));
    EXPECT_FALSE(shown(w->Text_notConnect));

    // Auto/manual switching with manual control on.
    s.StatusWord[0] = 0x1000 | 0x4000 | 0x0400;
    w->SelectDispItem();
    EXPECT_EQ(w->tb3_OUTOFF->text(), "Auto/Manual");
    EXPECT_EQ(w->Label_OUTOFF->text(), "Manual control");
    for (auto* b : w->Manuval) EXPECT_TRUE(shown(b));
    s.StatusWord[0] = 0x0400;
    w->SelectDispItem();
    EXPECT_EQ(w->tb3_OUTOFF->text(), "Control OUT/OFF");
    EXPECT_EQ(w->Label_OUTOFF->text(), "Control output OFF");
    for (auto* b : w->Manuval) EXPECT_FALSE(shown(b));

    // Demonstration: the MV follows PV against SV.
    s.CommHold = true;
    s.PvData[0] = 1999;
    s.DataSet[0][10] = 2000;
    s.DataSet[0][45] = 0;
    w->SelectDispItem();
    EXPECT_EQ(s.MvData[0], 1000);
    EXPECT_EQ(w->Text_MV[0]->text(), "100.0");
    EXPECT_EQ(w->MV_BerGraph1->MvValue(), 1000);
    s.DataSet[0][45] = 1;
    w->SelectDispItem();
    EXPECT_EQ(s.MvData[0], 0);
    s.CommHold = false;

    // No second output hides its controls; the second family hides the output switch.
    s.Info00A1[0] = 0;
    w->SelectDispItem();
    EXPECT_FALSE(shown(w->MV_BerGraph2));
    EXPECT_FALSE(shown(w->Text_ohlb));
    s.Info00A1[0] = 2;
    s.Mv2Data[0] = 455;
    s.StatusWord[0] = 0x0002;
    w->SelectDispItem();
    EXPECT_TRUE(shown(w->MV_BerGraph2));
    EXPECT_EQ(w->Text_MV[1]->text(), "45.5");
    EXPECT_EQ(lamp(w->Lamp_CONT[1]), 0x00FFFF);
    s.ModelFlag[0] = -1;
    w->SelectDispItem();
    EXPECT_FALSE(shown(w->tb3_OUTOFF));
    EXPECT_EQ(w->Label_CF[13]->text(), "%");
}

// What is worked out from a value not read shows nothing, as the number itself: the bar's scale
// and PV, the units, the range text, the settings list's reason and change button, the lamps and
// switch texts of a status word, the MV bar. A channel whose model word was not read shows
// nothing of one family: neither the P band's unit nor the family's rows.
TEST_F(DisplayTest, WhatIsWorkedOutFromValuesNotReadShowsNothing) {
    constexpr int ch = 3;
    constexpr std::int32_t kNotRead = 0xC0C0C0;
    // A first-family channel in deg.F, tenths: SV limits 400.0 / -199.9, PV 150.0, alarm 1 on,
    // control output on, auto/manual switching in manual control.
    auto arrange = [&] {
        s.ModelFlag[ch] = 0;
        s.Info00A2[ch] = 0;
        s.Info00A1[ch] = 0x0004 | 0x0008;
        s.DataSet[ch][51] = 16;
        s.DataSet[ch][24] = 4000;
        s.DataSet[ch][25] = -1999;
        s.DataSet[ch][12] = 30;
        s.DataSet[ch][39] = 1;
        s.DataSet[ch][11] = 0;
        s.PvData[ch] = 1500;
        s.MvData[ch] = 0;
        s.StatusWord[ch] = 0x0004 | 0x0001 | 0x1000 | 0x4000;
        qz::markAllKnown(s);
    };
    struct Shown {
        std::string barHigh, barLow, barValue, unit, pBandUnit, range, pBand;
        bool barDrawn, familyRows, alarmFrame;
        std::int32_t alarmLamp, outputLamp;
        std::string switchText;
        bool mvBar;
    };
    auto look = [&] {
        Shown v;
        w->Option2[1]->setChecked(true);
        showTab(0);
        v.barHigh = w->BarGr1[ch]->maxText().toStdString();
        v.barLow = w->BarGr1[ch]->minText().toStdString();
        v.barValue = w->BarGr1[ch]->valueText().toStdString();
        v.barDrawn = w->BarGr1[ch]->barShown();
        w->Option2[0]->setChecked(true);
        showTab(0);
        v.alarmLamp = lamp(w->Label_A1[ch]);
        w->tb3_CHName->setCurrentIndex(ch);
        w->SSTab1->setCurrentIndex(1);
        showTab(1);
        v.unit = w->Label_CF[0]->text().toStdString();
        v.pBandUnit = w->Label_CF[13]->text().toStdString();
        v.range = w->Label11->text().toStdString();
        v.pBand = w->Label_othval[1]->text().toStdString();
        v.familyRows = shown(w->Label_othval[6]);
        v.outputLamp = lamp(w->Lamp_CONT[0]);
        v.switchText = shown(w->Label_OUTOFF) ? w->Label_OUTOFF->text().toStdString() : "";
        v.mvBar = w->MV_BerGraph1->barTwips().width() > 0;
        w->SSTab1->setCurrentIndex(0);
        w->SelectDispItem();
        v.alarmFrame = shown(w->Frame_Alarm1);
        return v;
    };
    arrange();
    const Shown all = look();
    EXPECT_EQ(all.barHigh, "400.0");
    EXPECT_EQ(all.barLow, "-199.9");
    EXPECT_EQ(all.barValue, "150.0");
    EXPECT_TRUE(all.barDrawn);
    EXPECT_EQ(all.unit, "deg.F");
    EXPECT_EQ(all.pBandUnit, "deg.F");
    EXPECT_EQ(all.pBand, "3.0");
    EXPECT_EQ(all.alarmLamp, s.Alm1color);
    EXPECT_EQ(all.switchText, "Manual control");
    EXPECT_TRUE(all.mvBar);  // the sliver of 0 %

    struct Case {
        const char* name;
        std::vector<int> notRead;
        std::function<void(Shown&)> expect;  // what changes from `all`
    } cases[] = {
        {"input type", {51}, [](Shown& v) {
             v.barHigh = v.barLow = v.barValue = v.unit = v.pBandUnit = v.range = v.pBand = "";
             v.barDrawn = false;
         }},
        {"SV high limit", {24}, [](Shown& v) { v.barHigh = v.barLow = v.barValue = ""; v.barDrawn = false; }},
        {"PV", {0}, [](Shown& v) { v.barValue = ""; v.barDrawn = false; }},
        {"status word", {4}, [&](Shown& v) { v.alarmLamp = v.outputLamp = kNotRead; v.switchText = ""; }},
        {"MV", {1}, [](Shown& v) { v.mvBar = false; }},
        {"model word", {8}, [](Shown& v) {
             v.barHigh = v.barLow = v.barValue = v.pBandUnit = v.range = v.pBand = "";
             v.barDrawn = v.familyRows = false;
             v.switchText = "";
         }},
        {"option word", {7}, [](Shown& v) { v.unit = ""; v.alarmFrame = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange();
        for (int item : c.notRead) s.Known[ch].reset(item);
        Shown want = all;
        c.expect(want);
        const Shown got = look();
        EXPECT_EQ(got.barHigh, want.barHigh);
        EXPECT_EQ(got.barLow, want.barLow);
        EXPECT_EQ(got.barValue, want.barValue);
        EXPECT_EQ(got.barDrawn, want.barDrawn);
        EXPECT_EQ(got.unit, want.unit);
        EXPECT_EQ(got.pBandUnit, want.pBandUnit);
        EXPECT_EQ(got.range, want.range);
        EXPECT_EQ(got.pBand, want.pBand);
        EXPECT_EQ(got.familyRows, want.familyRows);
        EXPECT_EQ(got.alarmFrame, want.alarmFrame);
        EXPECT_EQ(got.alarmLamp, want.alarmLamp);
        EXPECT_EQ(got.outputLamp, want.outputLamp);
        EXPECT_EQ(got.switchText, want.switchText);
        EXPECT_EQ(got.mvBar, want.mvBar);
    }

    // The settings list: a reason that would come from a value not read is not given, and the
    // row offers no change.
    struct Row {
        const char* name;
        int item;
        int notRead;
    } rows[] = {
        {"alarm 1 value, alarm type not read", 18, 39},
        {"hysteresis, P band not read", 34, 12},
        {"scaling, input type not read", 28, 51},
        {"alarm 2 value, option word not read", 19, 7},
        {"manual reset, model word not read", 56, 8},
        {"SV, auto-tuning not read", 10, 11},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        arrange();
        s.DataSet[ch][39] = 0;  // what the table holds would say "No alarm action"
        s.DataSet[ch][51] = 16;
        w->Select_Command->setCurrentIndex(r.item <= 45 ? r.item - 10 : r.item - 12);
        w->Select_Command_Click();
        w->Option1[0]->setChecked(true);
        showTab(2);
        ASSERT_TRUE(shown(w->label_setdata[ch]));
        s.Known[ch].reset(r.notRead);
        w->SelectDispItem();
        EXPECT_EQ(w->settin_inf[ch]->text(), "");
        EXPECT_FALSE(shown(w->Command_change[ch]));
    }
}

TEST_F(DisplayTest, InformationPages) {
    w->tb3_CHName->setCurrentIndex(6);
    s.Info00A1[6] = 0;
    w->SSTab1->setCurrentIndex(0);
    showTab(1);
    for (QWidget* f : {w->Frame_Alarm1, w->Frame_Alarm2, w->Frame_HB, w->Frame_LP}) EXPECT_FALSE(shown(f));
    s.Info00A1[6] = 0x0004 | 0x0040;
    s.StatusWord[6] = 0x0004 | 0x0040;
    s.Alm1color = 0x00FF00;
    s.DataSet[6][18] = 25;
    w->SelectDispItem();
    EXPECT_TRUE(shown(w->Frame_Alarm1));
    EXPECT_FALSE(shown(w->Frame_Alarm2));
    EXPECT_EQ(lamp(w->Lamp_Alm1), 0x00FF00);
    EXPECT_EQ(lamp(w->Lamp_Alm_HB), 0x0000FF);
    EXPECT_EQ(w->Label_A1val[0]->text(), "25");

    w->SSTab1->setCurrentIndex(1);
    struct { int model; int type; bool limits, dc, dpRow; } cases[] = {
        {0, 3, true, false, false}, {0, 30, true, true, true}, {-1, 3, false, true, false}, {-1, 31, false, true, true}};
    for (auto c : cases) {
        s.ModelFlag[6] = static_cast<qz::Int16>(c.model);
        s.DataSet[6][51] = static_cast<qz::Int16>(c.type);
        w->SelectDispItem();
        EXPECT_EQ(shown(w->Label_othval[6]), c.limits) << c.model << "/" << c.type;
        EXPECT_EQ(shown(w->Frame_DC), c.dc) << c.model << "/" << c.type;
        if (c.dc) {
            EXPECT_EQ(shown(w->Label_dcval[2]), c.dpRow) << c.model << "/" << c.type;
        }
    }
    EXPECT_FALSE(shown(w->Frame_Cool));
}

TEST_F(DisplayTest, SettingsList) {
    auto rowFor = [&](int item, auto arrange) {
        w->Select_Command->setCurrentIndex(item <= 45 ? item - 10 : item - 12);
        w->Select_Command_Click();
        s.DataSet[3] = {};
        s.DataSet[3][12] = 30;
        s.DataSet[3][39] = s.DataSet[3][40] = 1;
        s.Info00A1[3] = s.StatusWord[3] = s.ModelFlag[3] = 0;
        arrange(s);
        showTab(2);
        return std::make_pair(w->settin_inf[3]->text().toStdString(), shown(w->Command_change[3]));
    };
    using S = qz::ProgramState;
    struct Case {
        const char* name;
        int item;
        std::function<void(S&)> arrange;
        const char* reason;
        bool button;
    } cases[] = {
        {"SV is settable", 10, [](S&) {}, "", true},
        {"manual reset on QZ-510", 56, [](S&) {}, "Non-existent item for QZx-510", false},
        {"manual reset on RMX-510", 56, [](S& x) { x.ModelFlag[3] = -1; }, "", true},
        {"SV high limit on RMX-510", 24, [](S& x) { x.ModelFlag[3] = -1; }, "Non-existent item for RMX-510", false},
        {"alarm 2 without the option", 19, [](S&) {}, "Unsettable: Option A2 not applied", false},
        {"alarm 2 type none", 19, [](S& x) { x.Info00A1[3] = 8; x.DataSet[3][40] = 0; }, "No alarm action", false},
        {"hysteresis under PID", 34, [](S&) {}, "Unsettable:", false},
        {"hysteresis under ON/OFF", 34, [](S& x) { x.DataSet[3][12] = 0; }, "", true},
        {"scaling on a sensor input", 28, [](S&) {}, "Input is not correct.", false},
        {"scaling on RMX-510", 28, [](S& x) { x.ModelFlag[3] = -1; }, "", true},
        {"heater burnout without the option", 20, [](S&) {}, "Option HB not applied", false},
        {"during auto-tuning", 10, [](S& x) { x.DataSet[3][11] = 1; }, "During auto-tuning", false},
        {"communication error", 10, [](S& x) { x.ChComErr[3] = 1; }, "Communication error", false},
    };
    for (const auto& c : cases) {
        auto [reason, button] = rowFor(c.item, c.arrange);
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_EQ(button, c.button) << c.name;
        s.ChComErr[3] = 0;
    }
    // Output OFF: the lamp is green while the output is on.
    rowFor(45, [](S&) {});
    EXPECT_TRUE(shown(w->Command_OUT[3]));
    EXPECT_EQ(lamp(w->Shape_OUT[3]), 0x00C000);
    rowFor(45, [](S& x) { x.StatusWord[3] = 0x1000; });
    EXPECT_FALSE(shown(w->Command_OUT[3]));
    // The last group: rows 15..19 hidden; an absent channel's row hidden.
    s.ChAbsent[82] = 1;
    w->Option1[4]->setChecked(true);
    w->SelectDispItem();
    for (int r = 0; r < 20; ++r) EXPECT_EQ(shown(w->label_setdata[r]), r < 15 && r != 2) << r;
}

// Every control of a settings-list row stands on its channel's row, whatever is hidden in that
// row or the rows above, for every item of the list; a refresh that changes nothing shows or
// hides nothing and moves nothing.
TEST_F(DisplayTest, SettingsListButtonsStayOnTheirChannelsRow) {
    // A mix of families and of controls hidden for a reason.
    for (int ch = 0; ch < 20; ++ch) {
        s.ModelFlag[ch] = ch % 3 == 1 ? -1 : 0;
        s.Info00A1[ch] = ch % 2 == 0 ? 0x00CA : 0;  // heating/cooling, alarm 2, HB, LP options
        s.DataSet[ch][51] = ch >= 10 ? 30 : 0;      // DC inputs in the second half
    }
    s.DataSet[3][12] = 0;      // ON/OFF control: no AT button
    s.DataSet[5][11] = 1;      // auto-tuning
    s.ChComErr[6] = 1;         // no buttons at all
    s.ChAbsent[9] = 1;         // the row is empty
    s.StatusWord[2] = 0x1000;  // the output button is the auto/manual switch: hidden for item 45
    w->resize(1100, 760);
    w->show();
    w->SSTab2->setCurrentIndex(2);
    auto rowControls = [&](int r) {
        return std::vector<QWidget*>{w->Select_comand[r],  w->Command_change2[r], w->Shape_AT[r],
                                     w->Command_AT[r],     w->Setdata_Para[r],    w->Command_change[r],
                                     w->settin_inf[r],     w->Command_OUT[r],     w->Shape_OUT[r]};
    };
    auto centreY = [&](QWidget* c) { return c->mapTo(w.get(), c->rect().center()).y(); };
    auto geometries = [&] {
        std::vector<QRect> all;
        for (int r = 0; r < 20; ++r)
            for (QWidget* c : rowControls(r)) all.push_back(QRect(c->mapTo(w.get(), QPoint()), c->size()));
        return all;
    };
    // Counts the times a row control is shown or hidden.
    struct Toggles : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Show || e->type() == QEvent::Hide) ++count;
            return false;
        }
    } toggles;
    for (int r = 0; r < 20; ++r)
        for (QWidget* c : rowControls(r)) c->installEventFilter(&toggles);

    for (int index = 0; index < 45; ++index) {
        w->Select_Command->setCurrentIndex(index);
        w->Select_Command_Click();
        w->SelectDispItem();
        QApplication::processEvents();
        const int item = s.SetItemNo;
        int buttonsSeen = 0;
        for (int r = 0; r < 20; ++r) {
            for (QWidget* c : rowControls(r)) {
                if (!c->isVisible()) continue;
                EXPECT_TRUE(w->label_setdata[r]->isVisible()) << "item " << item << " row " << r;
                EXPECT_EQ(centreY(c), centreY(w->label_setdata[r]))
                    << "item " << item << " row " << r << " " << c->objectName().toStdString();
                if (qobject_cast<QPushButton*>(c)) ++buttonsSeen;
            }
        }
        EXPECT_GT(buttonsSeen, 0) << "item " << item;
        // The same state again: nothing shows, hides or moves.
        const auto before = geometries();
        toggles.count = 0;
        w->SelectDispItem();
        QApplication::processEvents();
        EXPECT_EQ(toggles.count, 0) << "item " << item;
        EXPECT_EQ(geometries(), before) << "item " << item;
    }
    // A row whose buttons all go leaves the rows below where they were.
    w->Select_Command->setCurrentIndex(1);  // auto-tuning
    w->Select_Command_Click();
    w->SelectDispItem();
    QApplication::processEvents();
    const int below = centreY(w->Command_AT[4]);
    s.DataSet[2][12] = 0;
    w->SelectDispItem();
    QApplication::processEvents();
    EXPECT_FALSE(w->Command_AT[2]->isVisible());
    EXPECT_EQ(centreY(w->Command_AT[4]), below);
}

// Texts at their widest stay whole and apart, and a long text moves or squeezes nothing.
TEST_F(DisplayTest, TextsFitTheirRoom) {
    w->resize(1100, 760);
    w->show();
    auto settle = [&] {
        w->SelectDispItem();
        QApplication::processEvents();
    };
    auto inWindow = [&](QWidget* c) { return QRect(c->mapTo(w.get(), QPoint()), c->size()); };

    // A 12-byte name, the most the names dialog takes, shows whole where names stand.
    for (const char* name : {"ABCDEFGHIJKL", "WWWWWWWWWWWW", "MMMMMMMMMMMM", "\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97"}) {
        SCOPED_TRACE(name);
        platform::SaveSetting(platform::kSection, "Chname01", name);
        w->LoadChName();
        w->SSTab2->setCurrentIndex(0);
        settle();
        EXPECT_EQ(w->Frame_All[0]->title(), QString::fromUtf8(name));
        EXPECT_EQ(w->log_Check1[0]->text(), QString::fromUtf8(name));
        EXPECT_EQ(dynamic_cast<qz::StoredTextLabel*>(w->label_setdata[0])->shownText(), QString::fromUtf8(name));
    }

    // Settings list: the widest values, then short ones; nothing moves, and the left half's
    // boxes keep clear of the right half's names.
    w->SSTab2->setCurrentIndex(2);
    for (int ch = 0; ch < 20; ++ch) {
        s.DataSet[ch][51] = 30;  // a DC input: the decimal point applies
        s.DataSet[ch][30] = 1;
    }
    for (int index = 0; index < 45; ++index) {
        w->Select_Command->setCurrentIndex(index);
        w->Select_Command_Click();
        const int item = s.SetItemNo;
        SCOPED_TRACE(item);
        std::vector<QRect> wide, narrow;
        for (int pass = 0; pass < 2; ++pass) {
            for (int ch = 0; ch < 20; ++ch) s.DataSet[ch][item] = static_cast<qz::Int16>(pass == 0 ? -32768 : 1);
            settle();
            auto& out = pass == 0 ? wide : narrow;
            for (int r = 0; r < 20; ++r)
                for (QWidget* c : std::initializer_list<QWidget*>{w->Command_change[r], w->Command_change2[r], w->Command_AT[r],
                                                                 w->Command_OUT[r], w->Setdata_Para[r], w->Select_comand[r]})
                    out.push_back(inWindow(c));
        }
        EXPECT_EQ(wide, narrow);
        for (int r = 0; r < 10; ++r)
            for (QWidget* c : std::initializer_list<QWidget*>{w->Setdata_Para[r], w->settin_inf[r], w->Select_comand[r],
                                                             w->Command_OUT[r]}) {
                if (!c->isVisible()) continue;
                EXPECT_LT(inWindow(c).right() + 8, inWindow(w->label_setdata[r + 10]).left()) << c->objectName().toStdString();
                if (auto* label = qobject_cast<QLabel*>(c)) {
                    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                        << c->objectName().toStdString();
                }
            }
    }

    // One-channel tab: the MV bar's scale numbers within the bar; the alarm lamp keeps its size
    // beside the longest alarm type text.
    w->SSTab2->setCurrentIndex(1);
    s.Info00A1[0] = 0x000E;
    settle();
    for (MV_BerGraph* bar : {w->MV_BerGraph1, w->MV_BerGraph2}) {
        QFont scale = bar->font();
        scale.setPointSize(9);
        scale.setBold(true);
        EXPECT_GE(bar->height(), qRound(600 / 15.0) + QFontMetrics(scale).height()) << bar->objectName().toStdString();
    }
    std::vector<QRect> lamps;
    for (int type : {1, 6}) {  // "High limit alarm", "High/Low limits alarm with standby"
        s.DataSet[0][39] = static_cast<qz::Int16>(type);
        settle();
        lamps.push_back(inWindow(w->Lamp_Alm1));
        QLabel* value = w->Label_A1val[4];
        EXPECT_LE(value->fontMetrics().horizontalAdvance(value->text()), value->contentsRect().width()) << type;
    }
    EXPECT_EQ(lamps[0], lamps[1]);

    // Chart: the widest last time number ends before its unit.
    w->SSTab2->setCurrentIndex(3);
    QApplication::processEvents();
    const auto& chart = w->Valmor_ChartCtl1->controls();
    QLabel* last = chart.lblXscal[10];
    last->setText("9000");
    const int textRight = last->mapTo(w.get(), last->rect().center()).x() + last->fontMetrics().horizontalAdvance("9000") / 2;
    EXPECT_LT(textRight, chart.lblXscal[11]->mapTo(w.get(), QPoint()).x());
}

// What every widget of the shown tab and the chart's captions show.
std::vector<std::string> picture(MainDisp& m) {
    std::vector<std::string> out;
    for (QWidget* c : m.SSTab2->currentWidget()->findChildren<QWidget*>()) {
        std::string line = c->objectName().toStdString() + (c->isHidden() ? " hidden" : " shown");
        if (auto* l = qobject_cast<QLabel*>(c))
            line += " [" + l->text().toStdString() + "] " + l->palette().color(QPalette::Window).name().toStdString();
        if (auto* b = qobject_cast<QAbstractButton*>(c)) line += " [" + b->text().toStdString() + "]";
        if (auto* g = qobject_cast<QGroupBox*>(c)) line += " [" + g->title().toStdString() + "]";
        if (auto* bar = qobject_cast<BarGr*>(c))  // what it paints
            line += " " + bar->maxText().toStdString() + " " + bar->minText().toStdString() + " " +
                    bar->valueText().toStdString() + " " + std::to_string(bar->NumDecimals()) + " " +
                    std::to_string(bar->barShown()) + " " + std::to_string(bar->barTwips().height()) + " " +
                    std::to_string(bar->barColor());
        if (auto* mv = qobject_cast<MV_BerGraph*>(c))
            line += " " + std::to_string(mv->barTwips().width()) + " " + std::to_string(mv->barColor());
        out.push_back(line);
    }
    using F = qz::ChartPropFamily;
    for (F f : {F::Pv, F::Sv, F::Mv, F::Mvb})
        for (int ch = 0; ch < 95; ++ch)
            out.push_back(m.Valmor_ChartCtl1->channelProps().caption(f, ch).toStdString());
    return out;
}

// The first line where two pictures differ, or "" when they are the same.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return a[i] + "  <>  " + b[i];
    return a.size() == b.size() ? "" : "a different number of lines";
}

// A refresh after one channel's change touches that channel only; what it leaves is what a
// refresh of every channel shows, on every tab and view, through changes of every kind, after
// a change of any one value of the tables that a window could show, and after each part of the
// view switches, at every place of every view.
TEST_F(DisplayTest, AStepRefreshShowsWhatAFullRefreshShows) {
    for (int ch = 0; ch < 95; ++ch) {
        s.ModelFlag[ch] = ch % 3 == 1 ? -1 : 0;
        s.Info00A1[ch] = static_cast<qz::Int16>(ch % 2 == 0 ? 0x00CE : 0x0002);
        s.DataSet[ch][51] = static_cast<qz::Int16>(ch % 5 == 0 ? 30 : ch % 5);
        s.DataSet[ch][30] = static_cast<qz::Int16>(ch % 4);
        s.PvData[ch] = static_cast<qz::Int16>(100 * ch - 900);
        s.StatusWord[ch] = static_cast<qz::Int16>(ch % 4 == 3 ? 0x000C : ch % 4 == 1 ? 0x0004 : 0);  // both alarms: Alm3color
    }
    s.ChAbsent[13] = s.ChAbsent[57] = 1;
    const qz::ProgramState start = s;
    MainDisp& step = *w;
    MainDisp full(s);  // the same tables, shown in full every time
    full.regRead();
    full.Option1[0]->setChecked(true);
    full.Option2[0]->setChecked(true);

    unsigned seed = 12345;
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // One change of one channel, as a poll step, a write or the error retry makes it.
    auto change = [&](int ch) {
        switch (next(9)) {
        case 0: s.PvData[ch] = static_cast<qz::Int16>(next(4000)) - 1999; break;
        case 1: s.StatusWord[ch] = static_cast<qz::Int16>(next(0x10000)); break;
        case 2: s.ChComErr[ch] = static_cast<qz::Int16>(!s.ChComErr[ch]); break;
        case 3: s.DataSet[ch][11] = static_cast<qz::Int16>(next(3)); break;  // auto-tuning
        case 4: s.DataSet[ch][10 + next(47)] = static_cast<qz::Int16>(next(60)); break;
        case 5: s.MvData[ch] = static_cast<qz::Int16>(next(1100)); s.Mv2Data[ch] = static_cast<qz::Int16>(next(1100)); break;
        case 6: s.DataSet[ch][12] = static_cast<qz::Int16>(next(2) * 30); break;  // ON/OFF or PID
        case 7: s.Known[ch].flip(next(2) ? 0 : 10 + next(47)); break;  // read at last, or to be read again
        default: s.UnitText[ch] = next(2) ? "kPa" : "%"; break;
        }
    };
    struct View {
        const char* name;
        std::function<void(MainDisp&)> set;
        int channel;  // one that it shows
    };
    auto tab = [](int t) { return [t](MainDisp& m) { m.SSTab2->setCurrentIndex(t); }; };
    auto overview = [](int mode, int page) {
        return [mode, page](MainDisp& m) {
            m.SSTab2->setCurrentIndex(0);
            m.Option2[mode]->setChecked(true);
            m.TabStrip1->setCurrentIndex(page);
        };
    };
    auto settings = [](int group, int index) {
        return [group, index](MainDisp& m) {
            m.SSTab2->setCurrentIndex(2);
            m.Option1[group]->setChecked(true);
            m.Select_Command->setCurrentIndex(index);
            m.Select_Command_Click();
        };
    };
    auto oneChannel = [](int ch, int page) {
        return [ch, page](MainDisp& m) {
            m.SSTab2->setCurrentIndex(1);
            m.tb3_CHName->setCurrentIndex(ch);
            m.SSTab1->setCurrentIndex(page);
        };
    };
    const View views[] = {
        {"overview, first page", overview(0, 0), 3},
        {"overview, fifth page", overview(0, 4), 83},
        {"bars 1 to 40", overview(1, 4), 3},
        {"bars 81 to 95", overview(3, 4), 83},
        {"one channel", oneChannel(4, 0), 4},
        {"one channel, other page", oneChannel(1, 1), 1},
        {"settings, SV", settings(0, 0), 3},
        {"settings, auto-tuning, last group", settings(4, 1), 83},
        {"settings, output OFF", settings(0, 35), 3},
        {"settings, alarm 2 type", settings(0, 30), 3},
        {"chart", tab(3), 3},
        {"all channels", tab(5), 3},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        v.set(step);
        v.set(full);
        for (int n = 0; n < 60; ++n) {
            // Channels of the view more often than the others.
            const int ch = static_cast<int>(next(3) == 0 ? next(95) : next(2) ? next(20) : 80 + next(15));
            change(ch);
            step.SelectDispItem();
            full.refreshEverything();
            full.SelectDispItem();
            ASSERT_EQ(picture(step), picture(full)) << "step " << n << ", channel " << ch;
        }
    }

    // Each value on its own: every table of the state that holds a channel's values, and every
    // value of no channel that a window could show. Listed here by hand, so that one that the
    // refresh reads and leaves out of its comparison shows as a difference.
    using S = qz::ProgramState;
    using I = qz::Int16;
    std::string failed;
    // Gives `field` each of `values` in turn, then its own value back, and compares after each.
    auto each = [&]<typename T>(const std::string& what, T& field, std::vector<T> values) {
        if (!failed.empty()) return;
        values.push_back(field);
        for (const T& value : values) {
            field = value;
            step.SelectDispItem();
            full.refreshEverything();
            full.SelectDispItem();
            const std::string difference = firstDifference(picture(step), picture(full));
            if (!difference.empty()) {
                failed = what + ": " + difference;
                return;
            }
        }
    };
    const std::pair<const char*, qz::PerChannel<I> S::*> words[] = {
        {"PvData", &S::PvData},       {"MvData", &S::MvData},         {"Mv2Data", &S::Mv2Data},
        {"StatusWord", &S::StatusWord}, {"Info00A1", &S::Info00A1},   {"Info00A2", &S::Info00A2},
        {"Info00A3", &S::Info00A3},   {"Info0083", &S::Info0083},     {"Info0086", &S::Info0086},
        {"ChAbsent", &S::ChAbsent},   {"ModelFlag", &S::ModelFlag},   {"RangeTableSel", &S::RangeTableSel},
        {"ChComErr", &S::ChComErr},   {"ChRetryHold", &S::ChRetryHold}, {"ChRetryCount", &S::ChRetryCount},
        {"ChErrMark", &S::ChErrMark}};
    const std::pair<const char*, std::int32_t S::*> colours[] = {
        {"Alm1color", &S::Alm1color}, {"Alm2color", &S::Alm2color}, {"Alm3color", &S::Alm3color}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        s = start;
        v.set(step);
        v.set(full);
        const int ch = v.channel;
        for (auto [name, table] : words) {
            I& word = (s.*table)[ch];
            each(name, word, {static_cast<I>(~word), 1, -1});
        }
        for (int item = 0; item < qz::kItems; ++item) {
            I& value = s.DataSet[ch][item];
            each("DataSet item " + std::to_string(item), value, {static_cast<I>(~value), 1, 2, 30});
        }
        each("UnitText", s.UnitText[ch], {std::string("kPa"), std::string()});
        each("AtRunFlag", s.AtRunFlag[ch], {!s.AtRunFlag[ch]});
        for (int k = 0; k < 7; ++k) each("AlarmState " + std::to_string(k), s.AlarmState[ch][k], {!s.AlarmState[ch][k]});
        for (int family = 0; family < 4; ++family)
            each("ChartPenColors " + std::to_string(family), s.ChartPenColors[family][ch], {0x123456});
        // Of no channel.
        for (auto [name, colour] : colours) each(name, s.*colour, {0x123456, 0x00FF00});
        each("CommHold", s.CommHold, {!s.CommHold});
        each("SetItemNo", s.SetItemNo, {I{28}, I{45}});
        each("ComErrPending", s.ComErrPending, {I{-1}});
        each("ErrChCount", s.ErrChCount, {I{3}});
        for (int item = 0; item < qz::kItems; ++item) {
            I& batch = s.LogSetting_data[item];
            each("LogSetting_data item " + std::to_string(item), batch, {static_cast<I>(~batch), 1});
            I& rmx = s.ItemNotOnRMX[item];
            each("ItemNotOnRMX item " + std::to_string(item), rmx, {static_cast<I>(~rmx)});
        }
        ASSERT_EQ(failed, "") << "channel " << ch;
    }

    // Each part of the view switched after the tables changed, then every place of the view
    // changed in turn, the last one included.
    struct Parts {
        int tab = 0, mode = 0, page = 0, group = 0, channel = 0, info = 0, chartPage = 0;
    };
    auto apply = [](MainDisp& m, const Parts& p) {
        m.SSTab2->setCurrentIndex(p.tab);
        m.Option2[p.mode]->setChecked(true);
        m.Option2_Click(p.mode);
        m.TabStrip1->setCurrentIndex(p.page);
        m.Option1[p.group]->setChecked(true);
        m.Option1_Click(p.group);
        m.tb3_CHName->setCurrentIndex(p.channel);
        m.SSTab1->setCurrentIndex(p.info);
        m.Valmor_ChartCtl1->controls().TabStrip1->setCurrentIndex(p.chartPage);
    };
    // The channels a view shows, in the order of their places.
    auto placesOf = [](const Parts& p) {
        auto run = [](int first, int count) {
            std::vector<int> chs;
            for (int ch = first; ch < std::min(first + count, 95); ++ch) chs.push_back(ch);
            return chs;
        };
        switch (p.tab) {
        case 0: return p.mode == 0 ? run(20 * p.page, 20) : run(40 * (p.mode - 1), 40);
        case 1: return std::vector<int>{p.channel};
        case 2: return run(20 * p.group, 20);
        case 3: return run(40 * p.chartPage, 40);
        default: return std::vector<int>{};
        }
    };
    auto compare = [&] {
        for (MainDisp* m : {&step, &full}) m->setChartMaxCh(94);  // as the poll does before the refresh
        step.SelectDispItem();
        full.refreshEverything();
        full.SelectDispItem();
        return firstDifference(picture(step), picture(full));
    };
    using Switch = std::pair<const char*, std::function<void(Parts&)>>;
    auto to = [](int Parts::*part, int value) { return [part, value](Parts& p) { p.*part = value; }; };
    const Switch switches[] = {
        {"overview page 21 to 40", to(&Parts::page, 1)},  {"overview page 41 to 60", to(&Parts::page, 2)},
        {"overview page 81 to 95", to(&Parts::page, 4)},  {"bars 1 to 40", to(&Parts::mode, 1)},
        {"bars 41 to 80", to(&Parts::mode, 2)},           {"bars 81 to 95", to(&Parts::mode, 3)},
        {"frames again", to(&Parts::mode, 0)},            {"overview page 1 to 20", to(&Parts::page, 0)},
        {"one-channel tab", to(&Parts::tab, 1)},          {"channel Ch95", to(&Parts::channel, 94)},
        {"other information page", to(&Parts::info, 1)},  {"channel Ch41", to(&Parts::channel, 40)},
        {"channel Ch02", to(&Parts::channel, 1)},         {"first information page", to(&Parts::info, 0)},
        {"settings tab", to(&Parts::tab, 2)},             {"group 21 to 40", to(&Parts::group, 1)},
        {"group 81 to 95", to(&Parts::group, 4)},         {"group 61 to 80", to(&Parts::group, 3)},
        {"chart tab", to(&Parts::tab, 3)},                {"chart page 41 to 80", to(&Parts::chartPage, 1)},
        {"chart page 81 to 95", to(&Parts::chartPage, 2)}, {"chart page 1 to 40", to(&Parts::chartPage, 0)},
        {"chart page 81 to 95 again", to(&Parts::chartPage, 2)},
        {"chart page 41 to 80 again", to(&Parts::chartPage, 1)},
        {"chart page 1 to 40 again", to(&Parts::chartPage, 0)},
        {"all channels tab", to(&Parts::tab, 5)},
        {"chart page while another tab shows", to(&Parts::chartPage, 2)},
        {"back to the chart", to(&Parts::tab, 3)},
        {"one-channel channel while another tab shows", to(&Parts::channel, 60)},
        {"back to one channel", to(&Parts::tab, 1)},
    };
    s = start;
    Parts view;
    apply(step, view);
    apply(full, view);
    ASSERT_EQ(compare(), "");
    for (const auto& [name, part] : switches) {
        SCOPED_TRACE(name);
        Parts target = view;
        part(target);
        // A channel the new view does not show changes: one the old view shows where there is one.
        const std::vector<int> before = placesOf(view), after = placesOf(target);
        auto shows = [](const std::vector<int>& places, int ch) {
            return std::find(places.begin(), places.end(), ch) != places.end();
        };
        std::vector<int> candidates;
        for (int ch = 0; ch < 95; ++ch)
            if (shows(before, ch) && !shows(after, ch)) candidates.push_back(ch);
        if (candidates.empty())
            for (int ch = 0; ch < 95; ++ch)
                if (!shows(after, ch)) candidates.push_back(ch);
        const int changed = candidates[next(static_cast<unsigned>(candidates.size()))];
        change(changed);
        view = target;
        apply(step, view);
        apply(full, view);
        ASSERT_EQ(compare(), "") << "after a change of channel " << changed;
        for (int ch : after) {
            s.ChComErr[ch] = 0;
            s.PvData[ch] = static_cast<qz::Int16>(s.PvData[ch] + 11);
            s.DataSet[ch][10] = static_cast<qz::Int16>(s.DataSet[ch][10] + 3);
            s.MvData[ch] = static_cast<qz::Int16>((s.MvData[ch] + 7) % 1000);
            ASSERT_EQ(compare(), "") << "after a change of channel " << ch << ", its place shown";
        }
    }
}

TEST_F(DisplayTest, BarViews) {
    // 0: QZ-510, first range table, type 0: the SV limits. 1: RMX-510, the same: the scaling.
    // 2: DC input with two decimals. 3: a decimal point the bar cannot show keeps the scale.
    for (int ch : {0, 1, 2, 3}) {
        s.DataSet[ch][24] = 400;
        s.DataSet[ch][25] = 0;
        s.DataSet[ch][28] = 10000;
        s.DataSet[ch][29] = -1999;
    }
    s.ModelFlag[1] = -1;
    s.DataSet[2][51] = 30;
    s.DataSet[2][30] = 2;
    s.PvData[2] = 1234;
    s.DataSet[3][51] = 30;
    s.DataSet[3][30] = 2;
    s.ChAbsent[5] = 1;
    s.ChComErr[6] = 1;
    s.PvData[6] = 77;
    w->Option2[1]->setChecked(true);
    showTab(0);
    EXPECT_EQ(w->BarGr1[0]->Max(), 400.0f);
    EXPECT_EQ(w->BarGr1[0]->Min(), 0.0f);
    EXPECT_EQ(w->BarGr1[0]->NumDecimals(), 0);
    EXPECT_EQ(w->BarGr1[1]->Max(), 10000.0f);
    EXPECT_EQ(w->BarGr1[2]->NumDecimals(), 2);
    EXPECT_FLOAT_EQ(w->BarGr1[2]->Max(), 100.0f);
    EXPECT_FLOAT_EQ(w->BarGr1[2]->Min(), -19.99f);
    EXPECT_FLOAT_EQ(w->BarGr1[2]->Value(), 12.34f);
    s.PvData[3] = 1234;
    w->SelectDispItem();
    EXPECT_EQ(w->BarGr1[3]->valueText(), "12.34");
    s.DataSet[3][30] = 4;
    s.DataSet[3][28] = 500;
    w->SelectDispItem();
    EXPECT_FLOAT_EQ(w->BarGr1[3]->Max(), 100.0f);
    // Its PV is no number, as on the panel: not one read with the former decimals.
    EXPECT_EQ(w->BarGr1[3]->valueText(), "");
    EXPECT_FALSE(w->BarGr1[3]->barShown());
    EXPECT_FALSE(shown(w->BarGr1[5]));
    EXPECT_FALSE(shown(w->BarGr1[6]));
    // Hidden, yet its value follows, in the scale it had.
    EXPECT_FLOAT_EQ(w->BarGr1[6]->Value(), static_cast<float>(77 / std::pow(10.0, w->BarGr1[6]->NumDecimals())));
    EXPECT_TRUE(shown(w->BarGr1[7]));
}

// Channels that drop off the line and come back, and the notices under the tabs, move nothing
// on the overview and the bar views: the scale ends of the bars are clicked.
TEST_F(DisplayTest, ChannelsOffTheLineMoveNothing) {
    w->resize(1100, 760);
    w->show();
    auto settle = [&] {
        w->SelectDispItem();
        QApplication::processEvents();
    };
    auto places = [&] { return DisplayTest::places(0); };
    auto whole = [&] { return cutLabels(); };
    for (int ch = 0; ch < 95; ++ch) {
        s.PvData[ch] = static_cast<qz::Int16>(10 * ch);
        s.DataSet[ch][24] = 400;
    }
    struct View {
        const char* name;
        int mode, page, first;
    };
    const View views[] = {{"overview, first page", 0, 0, 0},
                          {"overview, fifth page", 0, 4, 80},
                          {"bars 1 to 40", 1, 0, 0},
                          {"bars 41 to 80", 2, 0, 40},
                          {"bars 81 to 95", 3, 0, 80}};
    using Table = qz::PerChannel<qz::Int16> qz::ProgramState::*;
    const std::pair<const char*, Table> states[] = {{"communication error", &qz::ProgramState::ChComErr},
                                                    {"absent", &qz::ProgramState::ChAbsent}};
    // One channel; then a whole column of the frames and of the bars.
    const std::vector<int> offsets[] = {{3}, {3, 8, 13, 18, 23}};
    for (const View& v : views)
        for (auto [state, table] : states)
            for (const auto& group : offsets) {
                SCOPED_TRACE(std::string(v.name) + ", " + state + ", channels from " + std::to_string(v.first + group[0]) +
                             " in " + std::to_string(group.size()));
                w->SSTab2->setCurrentIndex(0);
                w->Option2[v.mode]->setChecked(true);
                w->Option2_Click(v.mode);
                w->TabStrip1->setCurrentIndex(v.page);
                settle();
                const auto before = places();
                auto set = [&](qz::Int16 value) {
                    for (int offset : group)
                        if (v.first + offset < 95) (s.*table)[v.first + offset] = value;
                    settle();
                };
                set(1);
                EXPECT_EQ(moved(before, places()), "") << "off the line";
                EXPECT_EQ(whole(), "") << "off the line";
                w->setCommErrorNoticeVisible(true);
                w->setKeyNoticeVisible(true);
                QApplication::processEvents();
                EXPECT_EQ(moved(before, places()), "") << "with the notices";
                EXPECT_EQ(whole(), "") << "with the notices";
                set(0);
                w->setCommErrorNoticeVisible(false);
                w->setKeyNoticeVisible(false);
                QApplication::processEvents();
                EXPECT_EQ(moved(before, places()), "") << "back";
            }
}

// The one-channel tab with its channel off the line and back, and with the notices under the
// tabs: what still shows keeps its place (the channel list above all), the error text stands
// where the frames began, and everything comes back to its place.
TEST_F(DisplayTest, OneChannelTabKeepsItsPlacesOffTheLine) {
    w->resize(1100, 760);
    w->show();
    w->SSTab2->setCurrentIndex(1);
    w->tb3_CHName->setCurrentIndex(3);
    s.Info00A1[3] = 0x000E;  // the alarm frames and the second output show
    auto settle = [&] {
        w->SelectDispItem();
        QApplication::processEvents();
    };
    const QList<QWidget*> widgets = widgetsOf(1);
    settle();  // the page's first showing polishes its widgets: their sizes settle on the next pass
    using Table = qz::PerChannel<qz::Int16> qz::ProgramState::*;
    const std::tuple<const char*, Table, QLabel*> states[] = {
        {"communication error", &qz::ProgramState::ChComErr, w->Text_notConnect},
        {"absent", &qz::ProgramState::ChAbsent, w->Label_notConnect}};
    for (auto [state, table, notice] : states) {
        SCOPED_TRACE(state);
        settle();
        const Places before = places(1);
        const QRect frames = inWindow(w->Frame1, w->Frame1->rect());
        const QString range = w->Label11->text();
        ASSERT_FALSE(range.isEmpty());
        (s.*table)[3] = 1;
        settle();
        ASSERT_FALSE(w->Frame1->isVisible());
        ASSERT_TRUE(notice->isVisible());
        // No controller has no range; a controller off the line keeps the one read of it.
        EXPECT_EQ(w->Label11->text(), table == &qz::ProgramState::ChAbsent ? QString() : range);
        // The places, then and now, of what shows now besides the error text.
        auto ofTheShown = [&](const Places& all) {
            Places out;
            for (qsizetype i = 0; i < widgets.size(); ++i)
                if (widgets[i]->isVisible() && widgets[i] != notice) out.push_back(all[static_cast<size_t>(i)]);
            return out;
        };
        const Places off = places(1);
        EXPECT_EQ(moved(ofTheShown(before), ofTheShown(off)), "") << "off the line";
        EXPECT_EQ(inWindow(notice, notice->rect()).topLeft(), frames.topLeft()) << "the error text";
        EXPECT_EQ(cutLabels(), "") << "off the line";
        w->setCommErrorNoticeVisible(true);
        w->setKeyNoticeVisible(true);
        QApplication::processEvents();
        EXPECT_EQ(moved(ofTheShown(off), ofTheShown(places(1))), "") << "with the notices";
        (s.*table)[3] = 0;
        w->setCommErrorNoticeVisible(false);
        w->setKeyNoticeVisible(false);
        settle();
        EXPECT_EQ(moved(ofTheShown(before), ofTheShown(places(1))), "") << "back";
    }
}

TEST_F(DisplayTest, TheChartValuePageFollowsTheChannelsWhenItShows) {
    const auto& chart = w->Valmor_ChartCtl1->controls();
    showTab(0);
    s.ChComErr[7] = 1;
    s.ChAbsent[8] = 1;
    w->setChartMaxCh(94);  // as the poll does while another tab is shown
    showTab(3);
    EXPECT_FALSE(chart.Label3[7]->isHidden());
    EXPECT_TRUE(chart.valueLabels[0][7]->isHidden());
    EXPECT_TRUE(chart.lblName[8]->isHidden());
    EXPECT_FALSE(chart.valueLabels[0][9]->isHidden());
    s.ChComErr[7] = 0;
    w->setChartMaxCh(94);  // shown: at once
    EXPECT_TRUE(chart.Label3[7]->isHidden());
}

TEST_F(DisplayTest, TheChartValuePageShowsTheLatestValuesWhenItShows) {
    const auto& chart = w->Valmor_ChartCtl1->controls();
    showTab(3);
    EXPECT_EQ(chart.valueLabels[0][5]->text(), "0");
    showTab(0);
    for (int pv : {111, 222}) {  // two steps while another tab is shown: the later one stands
        s.PvData[5] = static_cast<qz::Int16>(pv);
        w->SelectDispItem();
    }
    s.Mv2Data[39] = 25;
    w->SelectDispItem();
    w->SSTab2->setCurrentIndex(3);  // before any refresh runs on it
    EXPECT_EQ(chart.valueLabels[0][5]->text(), "222");
    EXPECT_EQ(chart.valueLabels[3][39]->text(), "2.5");
    s.PvData[5] = 333;
    w->SelectDispItem();  // shown: at once
    EXPECT_EQ(chart.valueLabels[0][5]->text(), "333");
}

TEST_F(DisplayTest, EveryRefreshHandsAllChannelsToTheChart) {
    using F = qz::ChartPropFamily;
    s.PvData[7] = 1234;
    s.DataSet[7][51] = 1;
    s.MvData[7] = 455;
    s.Mv2Data[7] = -10;
    showTab(3);  // the chart tab: nothing to refresh on it, the hand-off all the same
    const auto& props = w->Valmor_ChartCtl1->channelProps();
    EXPECT_EQ(props.caption(F::Pv, 7), "123.4");
    EXPECT_EQ(props.caption(F::Mv, 7), "45.5");
    EXPECT_EQ(props.caption(F::Mvb, 7), "-1.0");
    EXPECT_EQ(props.caption(F::Pv, 94), "0");
    EXPECT_EQ(props.caption(F::Sv, 94), "0");
    EXPECT_EQ(props.caption(F::Mvb, 94), "0.0");
}

// ---- What stored texts and values do to the window ----

TEST_F(DisplayTest, StoredTextsAreShownAsPlainText) {
    platform::SaveSetting(platform::kSection, "Chname02", "<b>Kiln</b> a<b");
    w->LoadChName();
    EXPECT_EQ(w->label_setdata[1]->text(), "<b>Kiln</b> a<b");
    SubDisp_AlarmMsg alarm;
    alarm.showText("<i>Dryer</i> Alarm1 ON");
    SubDisp_About about(s);
    OpuningDisp opening;
    qz::PrinterChoice choice;
    prnselect printers(qz::SystemPrinters(), choice);
    // Every other window the main window opens.
    w->settingDisp();
    w->setting2Disp();
    w->setting4Disp();
    w->selectDisp();
    w->select2Disp();
    w->chnameDialog();
    w->alarmDialog();
    w->setCommDialogPort("COM1");
    w->mnuSave_CH_Click();
    w->mnuSave_ALL_Click();
    w->numhyst->trigger();
    // Every label of the windows, whatever it shows now: a text set later is plain too.
    std::vector<QWidget*> windows{&alarm, &about, &opening, &printers};
    for (QWidget* top : QApplication::topLevelWidgets()) windows.push_back(top);
    for (QWidget* window : windows) {
        QList<QLabel*> labels = window->findChildren<QLabel*>();
        if (auto* l = qobject_cast<QLabel*>(window)) labels.push_back(l);
        for (QLabel* l : labels)
            EXPECT_EQ(l->textFormat(), Qt::PlainText)
                << window->objectName().toStdString() << " " << l->objectName().toStdString();
    }
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != w.get() && top->isVisible()) top->close();

    // A message box that carries a name shows it as it stands, under the caption it was given
    // or the program's own.
    platform::QtMessageService service("QZ-510 Monitor");
    for (const char* caption : {"", "Other"}) {
        Qt::TextFormat format = Qt::AutoText;
        QString title;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                format = box->textFormat();
                title = box->windowTitle();
                box->accept();
            }
        });
        service.messageBox("During auto-tuning <b>Kiln</b>", platform::MsgOkOnly, caption);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(title, *caption ? caption : "QZ-510 Monitor");
    }
}

TEST_F(DisplayTest, ALongStoredNameNeverWidensTheWindow) {
    w->show();
    const int width = w->width();
    for (int length : {100, 20000}) {
        SCOPED_TRACE(length);
        // Markup in it too: a tool tip shows it as it stands.
        const QString name = "<b>" + QString(length, QChar('K'));
        for (const char* key : {"Chname01", "Chname21", "Chname41"}) platform::SaveSetting(platform::kSection, key, name.toStdString());
        const auto everyTab = [&](MainDisp& window) {
            for (int tab = 0; tab < window.SSTab2->count(); ++tab) {
                window.SSTab2->setCurrentIndex(tab);
                window.Valmor_ChartCtl1->setChartMaxCh(94);
                window.SelectDispItem();
                QApplication::processEvents();
                EXPECT_EQ(window.width(), width) << "tab " << tab;
                EXPECT_LE(window.minimumSizeHint().width(), width) << "tab " << tab;
            }
        };
        w->LoadChName();
        everyTab(*w);
        // Cut where shown, whole in the tool tip.
        auto* row = dynamic_cast<qz::StoredTextLabel*>(w->label_setdata[0]);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text(), name);
        EXPECT_LT(row->shownText().size(), 60);
        EXPECT_TRUE(row->shownText().endsWith(QChar(0x2026)));
        EXPECT_EQ(tipAsShown(w->Frame_All[0]->toolTip()), name);
        EXPECT_EQ(tipAsShown(w->log_Check1[0]->toolTip()), name);
        EXPECT_EQ(tipAsShown(w->BarGr1[0]->toolTip()), name);
        QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), row->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(row, &tip);
        EXPECT_EQ(tipAsShown(QToolTip::text()), name);
        QToolTip::hideText();
        // The alarm message that carries the name keeps a usable size and its end in sight.
        SubDisp_AlarmMsg alarm;
        alarm.showText(name + " Alarm1 ON");
        QApplication::processEvents();
        EXPECT_LT(alarm.width(), 800);
        auto* message = dynamic_cast<qz::StoredTextLabel*>(alarm.Label1);
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->shownText().endsWith(" Alarm1 ON"));
        // A window that starts with the names stored.
        qz::ProgramState other;
        MainDisp fresh(other);
        fresh.regRead();
        fresh.show();
        everyTab(fresh);
    }
    EXPECT_TRUE(w->Frame_All[1]->toolTip().isEmpty());  // a name that fits has none
    EXPECT_EQ(w->Frame_All[1]->title(), "Ch02");
}

// A channel whose name is empty has its overview frame, and all within it, in line with the
// named channels' frames of its row.
TEST_F(DisplayTest, AnEmptyNameKeepsTheFrameInLine) {
    w->resize(1100, 760);
    w->show();
    platform::SaveSetting(platform::kSection, "Chname02", "");
    w->LoadChName();
    showTab(0);
    QApplication::processEvents();
    auto inRow = [&](int slot) {
        std::vector<std::pair<int, int>> out;  // top and height of the frame's contents and of each widget in it
        QGroupBox* frame = w->Frame_All[slot];
        out.emplace_back(inWindow(frame, frame->contentsRect()).top(), frame->contentsRect().height());
        for (QWidget* c : frame->findChildren<QWidget*>()) out.emplace_back(inWindow(c, c->rect()).top(), c->height());
        return out;
    };
    EXPECT_EQ(inRow(1), inRow(0));
    EXPECT_EQ(inRow(1), inRow(2));
    EXPECT_TRUE(w->Frame_All[1]->toolTip().isEmpty());
}

TEST_F(DisplayTest, BatchValueBoxesHoldTheirLongestTexts) {
    w->show();
    showTab(5);
    QApplication::processEvents();
    for (int k = 0; k < 45; ++k) {
        if (!w->Setdata_Para2[k]) continue;
        for (int v : {-32768, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
            s.LogSetting_data[k + 10] = static_cast<qz::Int16>(v);
            w->refreshAllChannels();
            QLabel* box = w->Setdata_Para2[k];
            EXPECT_GE(box->contentsRect().width(), box->fontMetrics().horizontalAdvance(box->text()))
                << "item " << k + 10 << ": " << box->text().toStdString();
        }
    }
}

TEST_F(DisplayTest, AboutIsOneWindow) {
    const auto open = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (dynamic_cast<SubDisp_About*>(top) && top->isVisible()) ++n;
        return n;
    };
    w->numabout->trigger();
    w->numabout->trigger();
    EXPECT_EQ(open(), 1);
    w->aboutWindow->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(open(), 0);
    w->numabout->trigger();  // closed is gone: a new one
    EXPECT_EQ(open(), 1);
}

}  // namespace

