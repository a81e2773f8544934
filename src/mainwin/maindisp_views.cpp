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
#include "settings_store.h"

int MainDisp::overviewBase() const { return std::max(0, TabStrip1->currentIndex()) * 20; }

int MainDisp::groupBase() const {
    for (int k = 0; k < 5; ++k)
        if (Option1[k]->isChecked()) return 20 * k;
    return -1;
}

void MainDisp::LoadChName() {
    const int selected = tb3_CHName->currentIndex();
    tb3_CHName->clear();
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        const QString name = channelName(ch);
        tb3_CHName->addItem(name);
        log_Check1[ch]->setText(name);
        BarGr1[ch]->setToolTip(name);
        BarGr1[ch]->setNrPM(static_cast<std::uint8_t>(ch + 1));
    }
    int first = overviewBase();
    for (int i = 0; i < (first == 80 ? 15 : 20); ++i) Frame_All[i]->setTitle(channelName(first + i));
    if (groupBase() >= 0) first = groupBase();
    for (int i = 0; i < (first == 80 ? 15 : 20); ++i) label_setdata[i]->setText(channelName(first + i));
    tb3_CHName->setCurrentIndex(selected);
}

void MainDisp::Option2_Click(int) {
    int mode = -1;
    for (int i = 0; i < 4 && mode < 0; ++i)
        if (Option2[i]->isChecked()) mode = i;
    if (mode < 0) return;
    if (mode == 0) {
        TabStrip1->show();
        const int base = overviewBase();
        const int rows = base == 80 ? 15 : 20;
        for (int i = 0; i < rows; ++i) {
            const int ch = base + i;
            if (s.ChAbsent[ch] != 0) continue;
            Frame_All[i]->show();
            Label4[i]->setText(T(451));
            Label4[i]->setVisible(s.ChComErr[ch] != 0);
        }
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
    for (int i = 0; i < (base == 80 ? 15 : 20); ++i) Frame_All[i]->setTitle(channelName(base + i));
}

void MainDisp::Option1_Click(int) {
    const int base = std::max(0, groupBase());
    for (int i = 0; i < (Option1[4]->isChecked() ? 15 : 20); ++i) label_setdata[i]->setText(channelName(base + i));
}

void MainDisp::tb3_CHName_Click() {
    platform::SaveSetting(platform::kSection, "tab3name", std::to_string(tb3_CHName->currentIndex()));
}

void MainDisp::SSTab2_TabChange(int) {
    if (SSTab2->currentIndex() == 0) Option2_Click(0);
    Select_Command_Click();
}

void MainDisp::Select_Command_Click() {
    const int n = Select_Command->currentIndex();
    s.SetItemNo = static_cast<qz::Int16>(n >= 0 && n <= 35 ? n + 10 : n + 12);
    Frame_main->setTitle(T(n + 101));
    for (int i = 0; i < 3; ++i) {
        Frame_sub1[i]->hide();
        Frame_sub2[i]->hide();
    }
    const int item = s.SetItemNo;
    int layout = 0;
    if (item == 11 || item == 45) layout = 2;
    for (int option : {23, 30, 35, 39, 40, 48, 49, 50, 51, 52, 55})
        if (item == option) layout = 1;
    Frame_sub1[layout]->show();
    Frame_sub2[layout]->show();
}

void MainDisp::Option_Check_Click(int index) {
    if (index < 0 || index >= 45 || !Option_Check[index]) return;
    const bool on = Option_Check[index]->checkState() == Qt::Checked;
    Cmd_change2[index]->setEnabled(on);
    Setdata_Para2[index]->setEnabled(on);
}

namespace {

// A scaled value with its decimal places; "." whatever the locale.
QString scaled(int value, int decimals) {
    decimals = std::clamp(decimals, 0, 3);
    return QString::number(value / std::pow(10.0, decimals), 'f', decimals);
}

}  // namespace

void MainDisp::SelectDispItem() {
    // The overview's 20-channel page: rows of absent channels hidden, errors marked, the
    // channel's PV, SV and MV. The full display of every tab comes with the display refresh.
    if (SSTab2->currentIndex() != 0 || !Option2[0]->isChecked()) return;
    const int base = overviewBase();
    const int rows = base == 80 ? 15 : 20;
    for (int i = 0; i < rows; ++i) {
        const int ch = base + i;
        const bool absent = s.ChAbsent[ch] == 1;
        if (Frame_All[i]->isVisible() == absent) Frame_All[i]->setVisible(!absent);
        if (absent) continue;
        const bool err = s.ChComErr[ch] != 0;
        if (Label4[i]->isVisibleTo(Frame_All[i]) != err) Label4[i]->setVisible(err);
        const int dp = s.DataSet[ch][30];
        const QString text = QString("PV %1\nSV %2\nMV %3")
                                 .arg(scaled(s.PvData[ch], dp), scaled(s.DataSet[ch][10], dp), scaled(s.MvData[ch], 1));
        if (overviewValues[i]->text() != text) overviewValues[i]->setText(text);
    }
}
