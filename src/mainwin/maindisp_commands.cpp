// Commands: direct writes (auto-tuning, output, auto/manual, manual MV) and the entry
// commands that open the setting dialogs.

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <algorithm>

#include "dialog_standin.h"
#include "maindisp.h"
#include "messagebox.h"
#include "program_strings.h"

namespace {

// Option items: their frame in the selection dialogs, by item.
QString optionFrame(int item) {
    switch (item) {
    case 23: return "set value lock";
    case 30: return "decimal point";
    case 35: return "cooling action";
    case 39: case 40: return "alarm type";
    case 45: return "control output OFF";
    case 48: case 49: return "energized/de-energized";
    case 50: return "alarm hold";
    case 51: return "input type";
    case 52: return "direct/reverse";
    case 55: return "unit";
    default: return {};
    }
}

qz::Int16 toggled(qz::Int16 v) { return v != 1 ? 1 : 0; }

}  // namespace

int MainDisp::rowChannel(int row) {
    const int base = groupBase();
    if (base >= 0) {
        const int ch = base + row;
        // Rows 15..19 of the last group stand for no channel.
        if (row < 0 || row > 19 || ch > 94) return -1;
        s.SetChannel = static_cast<qz::Int16>(ch);
    }
    return s.SetChannel;
}

int MainDisp::tabChannel() const { return std::clamp(tb3_CHName->currentIndex(), 0, qz::kChannels - 1); }

void MainDisp::SetRangeText(const QString& text) {
    // The range of the edited item comes with the entry dialogs; the current value goes now.
    for (DialogStandIn* d : {Setting_Disp, Setting2_Disp, Setting4_Disp}) d->setProperty("currentValue", text);
}

void MainDisp::Command_AT_Click(int row) {
    beep();
    const int ch = rowChannel(row);
    if (ch < 0) return;
    s.DataSet[ch][11] = toggled(s.DataSet[ch][11]);
    s.SetItemNo = 11;
    link->PostSingleWrite(ch, 11);
}

void MainDisp::Command_OUT_Click(int row) {
    beep();
    const int ch = rowChannel(row);
    if (ch < 0 || s.DataSet[ch][11] == 1) return;
    s.DataSet[ch][45] = toggled(s.DataSet[ch][45]);
    s.SetItemNo = 45;
    link->PostSingleWrite(ch, 45);
}

void MainDisp::tb3_OUTOFF_Click() {
    const int ch = tabChannel();
    const int status = static_cast<std::uint16_t>(s.StatusWord[ch]);
    if (status & 0x0800) return;
    const int item = (status & 0x1000) ? 46 : 45;
    s.DataSet[ch][item] = toggled(s.DataSet[ch][item]);
    s.SetItemNo = static_cast<qz::Int16>(item);
    link->PostSingleWrite(ch, item);
}

void MainDisp::Manuval_Click(int step) {
    const int ch = tabChannel();
    // Worked out wide and brought back into 16 bits, so odd limits cannot overflow.
    const int high = 10 * s.DataSet[ch][32];
    const int low = (s.Info00A2[ch] & 2) ? -10 * s.DataSet[ch][32] : 10 * s.DataSet[ch][33];
    static const int steps[] = {10, 1, -1, -10, 100, -100};
    int mv = s.DataSet[ch][47];
    if (step >= 0 && step < 6) mv += steps[step];
    if (mv > high) mv = high;
    if (mv < low) mv = low;
    s.DataSet[ch][47] = static_cast<qz::Int16>(std::clamp(mv, INT16_MIN + 0, INT16_MAX + 0));
    s.SetItemNo = 47;
    link->PostSingleWrite(ch, 47);
}

void MainDisp::Command_1channe_sv_Click() {
    beep();
    s.SetChannel = static_cast<qz::Int16>(tabChannel());
    if (s.DataSet[s.SetChannel][11] == 1) return;
    s.SetItemNo = 10;
    SetRangeText(Text_SV->text());
    Setting_Disp->change_data.clear();
    Setting_Disp->open();
}

void MainDisp::Command_change_Click(int row) {
    beep();
    const int ch = rowChannel(row);
    if (ch < 0 || s.DataSet[ch][11] == 1) return;
    SetRangeText(Setdata_Para[row]->text());
    Setting_Disp->change_data.clear();
    Setting_Disp->open();
}

void MainDisp::Command_change2_Click(int row) {
    beep();
    const int ch = rowChannel(row);
    if (ch < 0 || s.DataSet[ch][11] == 1) return;
    const int item = s.SetItemNo;
    Select_Disp->frameShown.clear();
    Select_Disp->optionSelected = -1;
    if (item == 55) {
        Select_Disp->frameShown = optionFrame(55);
        Select_Disp->unitText = QString::fromStdString(s.UnitText[ch]);
    } else if (item != 45 && !optionFrame(item).isEmpty()) {
        Select_Disp->frameShown = optionFrame(item);
        Select_Disp->optionSelected = s.DataSet[ch][item];
    }
    Select_Disp->open();
}

void MainDisp::Cmd_change2_Click(int k) {
    beep();
    if (k < 0 || k >= 45) return;
    if (k != 1 && k != 36 && k != 37 && k != 41) s.SetItemNo = static_cast<qz::Int16>(k + 10);
    const int guard = std::clamp<int>(s.SetChannel, 0, qz::kChannels - 1);
    if (s.DataSet[guard][11] == 1) {
        platform::msgBox(platform::ResText(227) + " " + channelName(guard).toStdString(), platform::MsgOkOnly, "");
        return;
    }
    if (Setdata_Para2[k]) SetRangeText(Setdata_Para2[k]->text());
    Setting2_Disp->change_data.clear();
    const int item = s.SetItemNo;
    static const int options[] = {23, 30, 35, 39, 40, 45, 48, 49, 50, 52};
    if (std::find(std::begin(options), std::end(options), item) != std::end(options)) {
        Select2_Disp->frameShown = optionFrame(item);
        Select2_Disp->optionSelected = s.LogSetting_data[item];
        Select2_Disp->open();
    } else {
        Setting2_Disp->open();
    }
}
