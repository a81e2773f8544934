// The display refresh: the shown tab from the channel tables, then every channel's values to
// the chart. A widget is touched only when what it shows changes: this runs every 50 ms.

#include <QGroupBox>
#include <QPushButton>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <array>
#include <cmath>
#include <optional>

#include "bar_graph.h"
#include "chart_channel_props.h"
#include "maindisp.h"
#include "valmor_chartctl.h"
#include "mv_bar_graph.h"
#include "read_values.h"
#include "setting_rule.h"
#include "value_text.h"

namespace {

// Compares before setting, so an unchanged text causes no relayout or repaint; a null label is
// skipped.
void setText(QLabel* label, const QString& text) {
    if (label && label->text() != text) label->setText(text);
}

// isHidden() equal to shown means the widget is in the wrong state, so setVisible runs only when
// it would change something: shown=true on a hidden widget shows it, and on a visible one does
// nothing.
void setShown(QWidget* w, bool shown) {
    if (w && w->isHidden() == shown) w->setVisible(shown);
}

// Colours keep red in the lowest byte, green in the middle byte and blue in the top byte, as
// setLamp unpacks them: 0x0000FF is full red and 0xFF0000 full blue.
constexpr std::int32_t kLampOff = 0xFFFFFF;  // white
constexpr std::int32_t kAutoTuningOn = 0x80FFFF;
constexpr std::int32_t kRed = 0x0000FF;
constexpr std::int32_t kGreen = 0x00C000;
constexpr std::int32_t kYellow = 0x00FFFF;
constexpr std::int32_t kBlue = 0xFF0000;
// A lamp whose state was not read: neither on nor off.
constexpr std::int32_t kLampNotRead = 0xC0C0C0;

// A lamp's colour from a state that may not have been read.
std::int32_t lamp(std::optional<bool> on, std::int32_t colour) {
    // An unread state gives grey rather than the off colour, so a lamp known to be off can be told
    // from one not read.
    if (!on) return kLampNotRead;
    return *on ? colour : kLampOff;
}

void showMv(MV_BerGraph* bar, std::optional<int> mv) {
    // With no MV read, the bar goes to its no-value state instead of keeping a stale bar.
    if (mv) bar->setMvValue(static_cast<qz::Int16>(*mv));
    else bar->setNoMvValue();
}

// Keeps all three states: an unread value stays unread instead of comparing false, so lamp() shows
// it grey.
std::optional<bool> equals(std::optional<int> v, int x) {
    if (!v) return std::nullopt;
    return *v == x;
}

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// refreshSettingsList uses this to decide whether an item's formatted value goes into the select
// column or the entry column.
bool settingsOptionItem(int item) {
    for (int i : {23, 30, 35, 39, 40, 48, 49, 50, 51, 52, 55})
        if (item == i) return true;
    return false;
}

// lampColours_ caches the last colour per label. try_emplace inserts on a label's first call,
// which always applies since added is true; a repeat of the cached colour returns before the
// palette is touched.
void MainDisp::setLamp(QLabel* lamp, std::int32_t colour) {
    if (!lamp) return;
    auto [known, added] = lampColours_.try_emplace(lamp, colour);
    if (!added && known->second == colour) return;
    known->second = colour;
    // The colour is also stored as a dynamic property, so it can be read back off the widget.
    lamp->setProperty("lampColour", colour);
    QPalette p = lamp->palette();
    // Unpacks the low byte as red, the next as green and the top as blue: 0x80FFFF gives red 255,
    // green 255, blue 128.
    p.setColor(QPalette::Window, QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    lamp->setPalette(p);
}

// A snapshot of everything that decides what the refresh draws; SelectDispItem compares it with
// the last one to know whether per-channel skipping is allowed.
MainDisp::ShownView MainDisp::currentView() const {
    ShownView v;
    v.tab = SSTab2->currentIndex();
    // Walking down from 3 to 0 leaves the index of the lowest checked button; with none checked,
    // overviewMode keeps the value ShownView gives it.
    for (int i = 3; i >= 0; --i)
        if (Option2[i]->isChecked()) v.overviewMode = i;
    v.overviewBase = overviewBase();
    v.groupBase = groupBase();
    v.channel = tabChannel();
    v.page = SSTab1->currentIndex();
    v.chartPage = Valmor_ChartCtl1->controls().TabStrip1->currentIndex();
    // The values shown in the chart window belong to the view too, so a change there forces a full
    // refresh.
    v.values = qz::displayedWindowValues(s);
    return v;
}

void MainDisp::SelectDispItem() {
    // A poll step changes one channel: only the channels whose tables changed are shown anew,
    // unless the view itself changed. What the widgets show is the same either way.
    const ShownView view = currentView();
    // A first run, or any change of tab, group, channel, page, chart page or shown values, redraws
    // everything.
    everything_ = !shownValid_ || !(view == shownView_);
    for (int ch = 0; ch < qz::kChannels; ++ch)
        unchanged_[ch] = !everything_ && shown_[ch] == qz::displayedChannelTables(s, ch);
    // Tabs 3 and 4 and any others draw nothing here; for them only the chart hand-off below runs.
    switch (view.tab) {
    case 0: refreshOverview(); break;
    case 1: refreshOneChannel(); break;
    case 2: refreshSettingsList(); break;
    case 5:
        // Tab 5 holds the batch values, which are redrawn only when the whole view must be.
        if (needsAll()) refreshAllChannels();
        break;
    default: break;
    }
    // Chart captions are refreshed whatever tab is shown.
    handOffToChart();
    // The refresh itself may set a table (the demonstration's MV): kept as it stands after it.
    for (int ch = 0; ch < qz::kChannels; ++ch)
        if (!unchanged_[ch]) shown_[ch] = qz::displayedChannelTables(s, ch);
    // A refresh called on its own goes over everything.
    unchanged_.fill(false);
    // Clearing every unchanged flag and setting everything_ means a refresh routine called outside
    // SelectDispItem redraws all of its channels.
    everything_ = true;
    shownView_ = view;
    shownValid_ = true;
}

// Draws the bar graphs for channels first through last inclusive, as chosen by the overview mode.
void MainDisp::refreshBars(int first, int last) {
    for (int ch = first; ch <= last; ++ch) {
        if (!needs(ch)) continue;
        BarGr* b = BarGr1[ch];
        // An absent channel only has its bar hidden; nothing else on the bar is set.
        if (s.ChAbsent[ch] == 1) {
            setShown(b, false);
            continue;
        }
        // Unlike an absent channel, one off the line still has its scale, alarm state and value
        // set below while it is hidden.
        if (s.ChComErr[ch] == 1) {
            setShown(b, false);
        } else {
            setShown(b, true);
        }
        // Scale, value and colour only from what was read: the panel beside shows no number then.
        const qz::ReadValues r(s, ch);
        const auto scale = qz::BarScaleOf(s, ch);
        if (!scale) {
            b->setNoScale();
        } else if (scale->decimals >= 0 && scale->decimals <= 3) {
            // A decimal point outside 0..3 leaves the former scale.
            const float unit = static_cast<float>(std::pow(10.0, scale->decimals));
            b->setNumDecimals(static_cast<std::uint8_t>(scale->decimals));
            b->setMax(static_cast<float>(scale->high) / unit);
            b->setMin(static_cast<float>(scale->low) / unit);
        }
        // The whole status word goes to the bar for its alarm display; an unread one gives the
        // not-read state.
        if (const auto status = r.status()) b->setAlarmstatas(static_cast<qz::Int16>(*status));
        else b->setAlarmNotRead();
        // A PV whose decimal point the bar cannot show is no number, as on the panel beside it.
        const auto pv = r.pv();
        const bool shownScale = scale && scale->decimals >= 0 && scale->decimals <= 3;
        // A PV of 253 with decimals 1 shows 25.3. No scale, a decimal point outside 0..3 or an
        // unread PV gives no value.
        if (shownScale && pv) b->setValue(static_cast<float>(*pv / std::pow(10.0, scale->decimals)));
        else b->setNoValue();
    }
}

// Overview modes 1 to 3 show bars for channels 0..39, 40..79 and 80..94; mode 0 shows 20 panels
// from overviewBase(); with no mode checked nothing is drawn.
void MainDisp::refreshOverview() {
    int view = -1;
    for (int i = 3; i >= 0; --i)
        if (Option2[i]->isChecked()) view = i;
    if (view == 1) return refreshBars(0, 39);
    if (view == 2) return refreshBars(40, 79);
    if (view == 3) return refreshBars(80, 94);
    if (view != 0) return;
    const int base = overviewBase();
    for (int slot = 0; slot < 20; ++slot) {
        const int ch = base + slot;
        // Slots past channel 94 have no channel, so they are redrawn only on a full refresh.
        if (ch <= 94 ? !needs(ch) : !needsAll()) continue;
        // Slots past the last channel, and absent channels, hide their whole frame.
        if (ch > 94 || s.ChAbsent[ch] == 1) {
            setShown(Frame_All[slot], false);
            continue;
        }
        // A channel off the line keeps its frame but shows only the T(451) message; its values and
        // lamps are left as they were.
        if (s.ChComErr[ch] == 1) {
            setShown(Frame_All[slot], true);
            setText(Label4[slot], T(451));
            setShown(Label4[slot], true);
            continue;
        }
        setShown(Label4[slot], false);
        setText(Label_Unit[slot], text(qz::ChannelUnit(s, ch)));
        setShown(Frame_All[slot], true);
        setText(DispPv[slot], text(qz::FormatValue(s, 0, ch)));
        setText(DispSv[slot], text(qz::FormatValue(s, 10, ch)));
        const qz::ReadValues r(s, ch);
        // Item 11 equal to 1 lights this lamp; an unread item 11 gives grey.
        setLamp(Label_at[slot], lamp(equals(r.item(11), 1), kAutoTuningOn));
        // The two alarm lamps take the configurable colours Alm1color and Alm2color; the other
        // three lamps are red.
        setLamp(Label_A1[slot], lamp(r.statusBit(0x0004), s.Alm1color));
        setLamp(Label_A2[slot], lamp(r.statusBit(0x0008), s.Alm2color));
        setLamp(Label_HB[slot], lamp(r.statusBit(0x0040), kRed));
        setLamp(Label_LP[slot], lamp(r.statusBit(0x0080), kRed));
        setLamp(Label_SB[slot], lamp(r.statusBit(0x0300), kRed));
    }
}

void MainDisp::refreshAllChannels() {
    // Items 10..56 map to k = 0..46; the k < 45 test drops items 55 and 56, matching the 0..44
    // range that Cmd_change2_Click accepts.
    for (int item = 10; item <= 56; ++item) {
        const int k = item - 10;
        if (k < 45 && Setdata_Para2[k]) setText(Setdata_Para2[k], text(qz::BatchValueText(s, item)));
    }
}

// Draws tab 1 for the channel chosen on the tab bar.
void MainDisp::refreshOneChannel() {
    const int ch = tabChannel();
    if (!needs(ch)) return;
    // For an absent or off-line channel the frames and page tabs are hidden. Label_notConnect
    // shows for an absent channel, and Text_notConnect with T(451) for one off the line.
    if (s.ChAbsent[ch] == 1 || s.ChComErr[ch] == 1) {
        const bool absent = s.ChAbsent[ch] == 1;
        for (QWidget* w : {static_cast<QWidget*>(Frame1), static_cast<QWidget*>(Frame2), static_cast<QWidget*>(SSTab1)})
            setShown(w, false);
        setShown(Label_notConnect, absent);
        setShown(Text_notConnect, !absent);
        if (!absent) setText(Text_notConnect, T(451));
        // An address without a controller has no range; one off the line keeps what was read.
        setText(Label11, absent ? QString() : text(qz::MakeRange(s, ch)));
        return;
    }
    for (QWidget* w : {static_cast<QWidget*>(Frame1), static_cast<QWidget*>(Frame2), static_cast<QWidget*>(SSTab1)})
        setShown(w, true);
    setShown(Label_notConnect, false);
    setShown(Text_notConnect, false);

    const qz::ReadValues r(s, ch);
    const QString unit = text(qz::ChannelUnit(s, ch));
    // Labels 0..12 take the channel's unit, and label 13 takes PBandUnit's text.
    for (int i = 0; i <= 12; ++i) setText(Label_CF[i], unit);
    setText(Label_CF[13], text(qz::PBandUnit(s, ch)));
    setText(Label11, text(qz::MakeRange(s, ch)));
    setText(Text_PV, text(qz::FormatValue(s, 0, ch)));
    setText(Text_SV, text(qz::FormatValue(s, 10, ch)));
    setLamp(Lamp_up, lamp(r.statusBit(0x0100), kRed));
    setLamp(Lamp_down, lamp(r.statusBit(0x0200), kRed));

    // With CommHold set, the MV is computed here instead of read. With item 45 at 1 it is 0;
    // otherwise it is 1000 while PV is below SV and 0 at or above it. For example, PV 240, SV 250
    // and item 45 at 0 give 1000. This write is why SelectDispItem copies the tables only after
    // the refresh.
    if (s.CommHold) {
        // The demonstration's MV: full while PV is below SV, none with the output OFF.
        s.MvData[ch] = s.DataSet[ch][45] == 1 ? 0 : s.PvData[ch] < s.DataSet[ch][10] ? 1000 : 0;
    }
    setText(Text_MV[0], text(qz::FormatValue(s, 1, ch)));
    MV_BerGraph1->setMvColor(kBlue);
    showMv(MV_BerGraph1, r.mv());
    setText(Text_ohl, text(qz::FormatValue(s, 32, ch)));
    setText(Text_oll, text(qz::FormatValue(s, 33, ch)));
    setLamp(Lamp_CONT[0], lamp(r.statusBit(0x0001), kGreen));
    setLamp(Lamp_AT, lamp(equals(r.item(11), 1), kYellow));
    const auto action = r.item(52);
    // Item 52 at 0 shows T(315) and any other value T(316); an unread item 52 leaves the label
    // blank.
    setText(Label_HEETCOOL, action ? T(*action == 0 ? 315 : 316) : QString());

    // The output and mode switches are the first family's, and say what the status word says.
    const auto second = r.secondFamily();
    const auto status = r.status();
    // The switches show only for a channel known to be of the first family; an unread family and
    // the second family both hide the label, button and step buttons.
    if (!second || *second) {
        setShown(Label_OUTOFF, false);
        setShown(tb3_OUTOFF, false);
        for (auto* b : Manuval) setShown(b, false);
    } else if (!status) {
        setShown(Label_OUTOFF, true);
        setText(Label_OUTOFF, QString());
        setShown(tb3_OUTOFF, false);
        for (auto* b : Manuval) setShown(b, false);
    } else {
        setShown(Label_OUTOFF, true);
        setShown(tb3_OUTOFF, true);
        // Bit 0x1000 makes the button the mode switch (T(314)) with step buttons; otherwise it is
        // the output switch (T(313)) and its label follows bit 0x0400. This matches
        // tb3_OUTOFF_Click choosing item 46 or 45.
        const bool switchesMode = *status & 0x1000;
        const bool manual = *status & 0x4000;
        if (switchesMode) {
            if (tb3_OUTOFF->text() != T(314)) tb3_OUTOFF->setText(T(314));
            // Greyed until there is a manual MV to step from.
            const bool steps = manualStep(ch, 0).has_value();
            for (auto* b : Manuval) {
                setShown(b, manual);
                if (b->isEnabled() != steps) b->setEnabled(steps);
            }
            setText(Label_OUTOFF, T(manual ? 320 : 319));
        } else {
            if (tb3_OUTOFF->text() != T(313)) tb3_OUTOFF->setText(T(313));
            for (auto* b : Manuval) setShown(b, false);
            setText(Label_OUTOFF, T((*status & 0x0400) ? 317 : 318));
        }
    }

    // Every widget of the second output shows or hides together; its values are filled only while
    // shown.
    const bool secondOutput = qz::hasSecondOutput(s, ch);
    for (QWidget* w : std::initializer_list<QWidget*>{Label58, Label_mvb, Label19[2], Label19[3], Label21[2], Label21[3],
                                                      Text_ohlb, Text_ollb, Text_MV[1], Lamp_CONT[1], MV_BerGraph2})
        setShown(w, secondOutput);
    if (secondOutput) {
        setText(Text_MV[1], text(qz::FormatValue(s, 2, ch)));
        setLamp(Lamp_CONT[1], lamp(r.statusBit(0x0002), kYellow));
        MV_BerGraph2->setMvColor(kYellow);
        showMv(MV_BerGraph2, r.mv2());
        setText(Text_ohlb, text(qz::FormatValue(s, 36, ch)));
        setText(Text_ollb, text(qz::FormatValue(s, 37, ch)));
    }
    // The SSTab1 page in front is drawn last, for the same channel.
    Disp_SStab1(SSTab1->currentIndex(), ch);
}

// Page 0 draws the alarm frames; any other page draws the other-values, cooling and DC frames.
void MainDisp::Disp_SStab1(int page, int ch) {
    if (ch < 0 || ch >= qz::kChannels) return;
    // Fills labels[0], labels[1] and so on with the listed items in order, so each list's order
    // must match its labels.
    auto values = [&](auto& labels, std::initializer_list<int> items) {
        int i = 0;
        for (int item : items) setText(labels[i++], text(qz::FormatValue(s, item, ch)));
    };
    const qz::ReadValues r(s, ch);
    // Frames of options the option word was not read for are not shown, as those without.
    auto option = [&](int mask) { return r.option(mask).value_or(false); };
    if (page == 0) {
        setShown(Frame_Alarm1, option(0x0004));
        if (option(0x0004)) {
            setLamp(Lamp_Alm1, lamp(r.statusBit(0x0004), s.Alm1color));
            // Label_A1val[0] shows item 18 and Label_A1val[4] shows item 39.
            values(Label_A1val, {18, 41, 43, 48, 39});
        }
        setShown(Frame_Alarm2, option(0x0008));
        if (option(0x0008)) {
            setLamp(Lamp_Alm2, lamp(r.statusBit(0x0008), s.Alm2color));
            values(Label_A2val, {19, 42, 44, 49, 40});
        }
        setShown(Frame_HB, option(0x0040));
        if (option(0x0040)) {
            setLamp(Lamp_Alm_HB, lamp(r.statusBit(0x0040), kRed));
            setText(Label_HBval, text(qz::FormatValue(s, 20, ch)));
        }
        setShown(Frame_LP, option(0x0080));
        if (option(0x0080)) {
            setLamp(Lamp_Alm_LP, lamp(r.statusBit(0x0080), kRed));
            values(Label_LPval, {21, 22});
        }
        return;
    }
    // Rows of one family only wait for the family.
    const auto second = r.secondFamily();
    const bool rmx = second.value_or(false);
    // Rows 6 and 7 show only for a channel known to be of the first family; an unread family hides
    // them as well.
    for (QWidget* w : {Label_othval[6], Label_othval[7], Label_CF[6], Label_CF[7], Label_oth[6], Label_oth[7]})
        setShown(w, second.has_value() && !rmx);
    // All eleven labels are filled even while rows 6 and 7 are hidden.
    values(Label_othval, {23, 12, 14, 15, 16, 54, 24, 25, 26, 31, 34});
    setShown(Frame_Cool, qz::hasSecondOutput(s, ch));
    if (qz::hasSecondOutput(s, ch)) values(Label_coolval, {35, 13, 17, 38});
    const bool dc = r.dcInput().value_or(false);
    // The DC frame shows for the second family or a DC input. Its third row shows, and takes item
    // 30, only with a DC input.
    setShown(Frame_DC, rmx || dc);
    if (rmx || dc) {
        setShown(Label_dcval[2], dc);
        setShown(Label_dc[2], dc);
        values(Label_dcval, {28, 29});
        if (dc) setText(Label_dcval[2], text(qz::FormatValue(s, 30, ch)));
    }
}

// Draws the settings list: one row per channel of the current group, each showing item SetItemNo.
void MainDisp::refreshSettingsList() {
    // A groupBase below 0 falls back to channel 0.
    const int base = std::max(0, groupBase());
    const int item = s.SetItemNo;
    const bool option = settingsOptionItem(item);
    // The group starting at 80 holds channels 80..94 only, so rows 15..19 stand for no channel, as
    // in rowChannel.
    const int rows = base == 80 ? 15 : 20;
    for (int r = 0; r < 20; ++r) {
        // Rows with no channel are redrawn only on a full refresh.
        if (r < rows ? !needs(base + r) : !needsAll()) continue;
        // Every control's visibility is decided whole before it is set: a control shown and
        // hidden again within one refresh lays the row out anew under the pointer.
        enum { Name, Select, Change2, ShapeAT, AT, Para, Change, Inf, OUT, ShapeOUT, Count };
        const std::array<QWidget*, Count> controls = {label_setdata[r], Select_comand[r], Command_change2[r],
                                                      Shape_AT[r],       Command_AT[r],    Setdata_Para[r],
                                                      Command_change[r], settin_inf[r],    Command_OUT[r],
                                                      Shape_OUT[r]};
        std::array<bool, Count> visible{};
        // Visibility starts from each control's current state, so a control no branch below
        // decides keeps it.
        for (int i = 0; i < Count; ++i) visible[i] = !controls[i]->isHidden();
        auto apply = [&] {
            for (int i = 0; i < Count; ++i) setShown(controls[i], visible[i]);
        };
        if (r >= rows) {  // no channel: the whole row goes
            visible.fill(false);
            apply();
            continue;
        }
        const int ch = base + r;
        // Row visibility.
        for (int i = Name; i <= Inf; ++i) visible[i] = s.ChAbsent[ch] != 1;
        // Value.
        const bool none = s.ChAbsent[ch] != 0 || s.ChComErr[ch] != 0;
        const QString value = none ? QString() : text(qz::FormatValue(s, item, ch));
        QString para = Setdata_Para[r]->text(), select = Select_comand[r]->text(), inf = settin_inf[r]->text();
        (option ? select : para) = value;
        // Status: the reason an item cannot be set, and the buttons; none where it would come
        // from a value not read, and then no change either.
        const qz::ReadValues rv(s, ch);
        // both puts the same message in the info column and the select column.
        auto both = [&](int id) { inf = select = T(id); };
        auto buttons = [&](bool at, bool out) {
            visible[AT] = visible[ShapeAT] = at;
            visible[OUT] = visible[ShapeOUT] = out;
        };
        std::optional<std::int32_t> atLamp, outLamp;
        bool changeButtons = true;
        const auto autoTuning = rv.item(11);
        // Branch order: absent or off line, then auto-tuning unread, then auto-tuning on, then
        // item 11, then item 45, then any other item by its rule.
        if (s.ChAbsent[ch] == 1 || s.ChComErr[ch] == 1) {
            both(s.ChAbsent[ch] == 1 ? 228 : 451);
            buttons(false, false);
            visible[Change] = visible[Change2] = false;
            changeButtons = false;
        } else if (!autoTuning) {
            inf.clear();
            buttons(false, false);
            visible[Change] = visible[Change2] = false;
            changeButtons = false;
        } else if (*autoTuning == 1) {
            both(227);
            // While auto-tuning is on, the change buttons hide. The AT button stays unless item 45
            // is shown, and the OUT button stays unless item 11 is shown.
            buttons(item != 45, item != 11);
            visible[Change] = visible[Change2] = false;
            changeButtons = false;
            atLamp = kYellow;
        } else if (item == 11) {
            // For item 11 the AT button shows only when item 12 is read and nonzero; an unread
            // item 12 counts as 0.
            buttons(rv.item(12).value_or(0) != 0, false);
            atLamp = kLampOff;
        } else if (item == 45) {
            const auto status = rv.status();
            // Comparing the optional with false holds only when the family is read and is the
            // first.
            if (rv.secondFamily() == false && status) {
                buttons(false, !(*status & 0x1000));
                // Bit 0x0400 set shows the OUT lamp off; clear shows it green.
                outLamp = (*status & 0x0400) ? kLampOff : kGreen;
            } else {
                buttons(false, false);
            }
        } else {
            const qz::SettingRule rule = qz::SettingRuleOf(s, ch, item);
            // A rule that rests on an unread value shows no reason and no change buttons.
            if (rule.notRead >= 0) {
                inf.clear();
                visible[Change] = visible[Change2] = false;
                changeButtons = false;
            } else if (rule.reason == 0) {
                inf.clear();
            } else if (rule.reasonAsValue) {
                both(rule.reason);
            } else {
                inf = T(rule.reason);
            }
        }
        // Where no branch ruled them out, the change buttons show only when no reason is given.
        if (changeButtons) visible[Change] = visible[Change2] = inf.isEmpty();
        setText(Setdata_Para[r], para);
        setText(Select_comand[r], select);
        setText(settin_inf[r], inf);
        // Lamps are set only by branches that chose a colour; otherwise they keep their last
        // colour.
        if (atLamp) setLamp(Shape_AT[r], *atLamp);
        if (outLamp) setLamp(Shape_OUT[r], *outLamp);
        apply();
    }
}

// Gives the chart four captions per channel: items 0, 10, 1 and 2 as Pv, Sv, Mv and Mvb.
void MainDisp::handOffToChart() {
    using F = qz::ChartPropFamily;
    qz::ChartChannelProps& props = Valmor_ChartCtl1->channelProps();
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        if (!needs(ch)) continue;
        props.setCaption(F::Pv, ch, text(qz::FormatValue(s, 0, ch)));
        props.setCaption(F::Sv, ch, text(qz::FormatValue(s, 10, ch)));
        props.setCaption(F::Mv, ch, text(qz::FormatValue(s, 1, ch)));
        props.setCaption(F::Mvb, ch, text(qz::FormatValue(s, 2, ch)));
    }
}
