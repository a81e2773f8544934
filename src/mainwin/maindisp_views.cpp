// Channel names, view switching, the settings list's item choice and the display refresh.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <cmath>

#include "bar_graph.h"
#include "maindisp.h"
#include "subdisp_saveload.h"
#include "settings_store.h"
#include "stored_text.h"

namespace {

// The room comes from the widget's own font metrics, so it follows that widget's font.
int roomForName(const QWidget* w) { return qz::channelNameWidth(w->fontMetrics()); }

// A group box titled with a channel's name (never empty: a box without a title would give the
// title's room to its frame).
void showName(QGroupBox* box, int ch) { qz::setStoredTitle(box, channelName(ch), roomForName(box)); }

}  // namespace

// The first channel on the shown overview page: tab index times 20, so tab 4 gives 80. No tab
// selected (-1) counts as 0.
int MainDisp::overviewBase() const { return std::max(0, TabStrip1->currentIndex()) * 20; }

// 20 times the index of the first checked group button, so button 2 gives 40; -1 when none is
// checked.
int MainDisp::groupBase() const {
    for (int k = 0; k < 5; ++k)
        if (Option1[k]->isChecked()) return 20 * k;
    return -1;
}

void MainDisp::LoadChName() {
    QStringList names;
    for (int ch = 0; ch < qz::kChannels; ++ch) names << channelName(ch);
    // Kept because clear() drops the selection; it is restored after the refill.
    const int selected = tb3_CHName->currentIndex();
    tb3_CHName->clear();
    tb3_CHName->addItems(names);
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        qz::setStoredCaption(log_Check1[ch], names[ch], roomForName(log_Check1[ch]));
        BarGr1[ch]->setToolTip(qz::plainToolTip(names[ch]));
        // The bar's number is one-based: channel 0 shows 1.
        BarGr1[ch]->setNrPM(static_cast<std::uint8_t>(ch + 1));
    }
    int first = overviewBase();
    // The page starting at channel 80 holds only 15 rows (80 to 94), so it is titled for 15
    // frames, not 20.
    for (int i = 0; i < (first == 80 ? 15 : 20); ++i) showName(Frame_All[i], first + i);
    // The settings labels follow the checked group, or the overview page when no group is checked.
    if (groupBase() >= 0) first = groupBase();
    for (int i = 0; i < (first == 80 ? 15 : 20); ++i) label_setdata[i]->setText(names[first + i]);
    tb3_CHName->setCurrentIndex(selected);
    // The one-channel settings-file window fills its lists when it is made.
    if (saveLoadDialog) saveLoadDialog->setChannelNames(names);
}

void MainDisp::Option2_Click(int) {
    int mode = -1;
    for (int i = 0; i < 4 && mode < 0; ++i)
        if (Option2[i]->isChecked()) mode = i;
    // The first checked of the four view buttons picks the view; with none checked nothing
    // changes.
    if (mode < 0) return;
    framesPage->setVisible(mode == 0);
    if (mode == 0) {
        TabStrip1->show();
        const int base = overviewBase();
        const int rows = base == 80 ? 15 : 20;
        for (int i = 0; i < rows; ++i) {
            const int ch = base + i;
            // An absent channel's frame is left as it was, neither shown nor hidden here.
            if (s.ChAbsent[ch] != 0) continue;
            Frame_All[i]->show();
            Label4[i]->setText(T(451));
            Label4[i]->setVisible(s.ChComErr[ch] != 0);
        }
        // Rows 15 to 19 are hidden on the 15-row page.
        for (int i = rows; i < 20; ++i) Frame_All[i]->hide();
        Frame3->hide();
        Frame4->hide();
        Frame5->hide();
        return;
    }
    TabStrip1->hide();
    for (auto* f : Frame_All) f->hide();
    Frame3->setVisible(mode == 1);
    Frame4->setVisible(mode == 2);
    Frame5->setVisible(mode == 3);
}

void MainDisp::TabStrip1_Click() {
    const int base = overviewBase();
    for (int i = 0; i < (base == 80 ? 15 : 20); ++i) showName(Frame_All[i], base + i);
}

void MainDisp::Option1_Click(int) {
    // With no group checked the labels start at channel 0; the fifth group fills 15 labels.
    const int base = std::max(0, groupBase());
    for (int i = 0; i < (Option1[4]->isChecked() ? 15 : 20); ++i) label_setdata[i]->setText(channelName(base + i));
}

void MainDisp::tb3_CHName_Click() {
    // The choice is stored at once, not only at the exit.
    platform::SaveSetting(platform::kSection, "tab3name", std::to_string(tb3_CHName->currentIndex()));
}

void MainDisp::SSTab2_TabChange(int) {
    // Returning to the first tab reapplies the chosen view, then the item's frames.
    if (SSTab2->currentIndex() == 0) Option2_Click(0);
    Select_Command_Click();
}

void MainDisp::Select_Command_Click() {
    const int n = Select_Command->currentIndex();
    // List indices 0 to 35 become items 10 to 45; later ones skip two numbers, so index 36 gives
    // item 48. No selection (-1) gives 11.
    s.SetItemNo = static_cast<qz::Int16>(n >= 0 && n <= 35 ? n + 10 : n + 12);
    Frame_main->setTitle(T(n + 101));
    for (int i = 0; i < 3; ++i) {
        Frame_sub1[i]->hide();
        Frame_sub2[i]->hide();
    }
    const int item = s.SetItemNo;
    int layout = 0;
    // Items 11 and 45 use the third pair of sub-frames, and option items use the second. That test
    // runs last, so it wins over the first.
    if (item == 11 || item == 45) layout = 2;
    if (settingsOptionItem(item)) layout = 1;
    Frame_sub1[layout]->show();
    Frame_sub2[layout]->show();
}

void MainDisp::Option_Check_Click(int index) {
    if (index < 0 || index >= 45 || !Option_Check[index]) return;
    // Only a fully checked box enables the change button and the parameter; a partly checked one
    // disables them.
    const bool on = Option_Check[index]->checkState() == Qt::Checked;
    Cmd_change2[index]->setEnabled(on);
    Setdata_Para2[index]->setEnabled(on);
}

