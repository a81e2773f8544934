// Commands: direct writes (auto-tuning, output, auto/manual, manual MV) and the entry
// commands that open the setting dialogs.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>

#include "input_range.h"
#include "maindisp.h"
#include "messagebox.h"
#include "program_strings.h"
#include "read_values.h"
#include "setting_rule.h"
#include "select_disp.h"
#include "setting_disp.h"
#include "subdisp_alarm.h"
#include "subdisp_chname.h"
#include "valmor_chartctl.h"

namespace {

qz::Int16 toggled(qz::Int16 v) { return v != 1 ? 1 : 0; }

// Whether the channel's controller is known not to be auto-tuning.
bool knownNotAutoTuning(const qz::ProgramState& s, int ch) {
    const auto at = qz::ReadValues(s, ch).item(11);
    return at && *at != 1;
}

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

qz::EntryTarget MainDisp::SetRangeText(const QString& text) { return qz::SetRangeText(s, text.toStdString()); }

bool MainDisp::entryOffered(int ch, int item, bool rangeOnly) {
    if (ch < 0 || ch >= qz::kChannels) return false;
    // An entry whose range or whose rule comes from a value not read would let a wrong value
    // through or refuse a right one: the operator is told which value is missing.
    int notRead = -1;
    if (!rangeOnly) notRead = qz::ReadValues(s, ch).item(11) ? qz::SettingRuleOf(s, ch, item).notRead : 11;
    if (notRead < 0) notRead = qz::RangeNotRead(s, ch, item);
    if (notRead < 0) return true;
    platform::msgBox(platform::ResText(1005) + "\n" + channelName(ch).toStdString() + ": " + qz::SettingItemName(notRead),
                     platform::MsgOkOnly, "");
    return false;
}

// ---- the setting dialogs, made on first use ---------------------------------------------

template <class Dialog>
static Dialog& entryDialog(QPointer<Dialog>& dialog, MainDisp* owner) {
    if (!dialog) {
        dialog = new Dialog(owner->s, owner);
        dialog->SendSetItem = [owner](int ch, int item) { owner->link->SendSetItem(ch, item); };
    }
    return *dialog;
}

Setting_Disp& MainDisp::settingDisp() { return entryDialog(settingDialog_, this); }
Setting4_Disp& MainDisp::setting4Disp() { return entryDialog(setting4Dialog_, this); }
Select_Disp& MainDisp::selectDisp() { return entryDialog(selectDialog_, this); }

Setting2_Disp& MainDisp::setting2Disp() {
    if (!setting2Dialog_) setting2Dialog_ = new Setting2_Disp(s, this);
    return *setting2Dialog_;
}

Select2_Disp& MainDisp::select2Disp() {
    if (!select2Dialog_) select2Dialog_ = new Select2_Disp(s, this);
    return *select2Dialog_;
}

SubDisp_Chname& MainDisp::chnameDialog() {
    if (!chnameDialog_) {
        chnameDialog_ = new SubDisp_Chname;
        chnameDialog_->LoadChName = [this] {
            LoadChName();
            // The chart's channel labels show the names too.
            Valmor_ChartCtl1->setChartMaxCh(Valmor_ChartCtl1->ChartMaxCh());
        };
    }
    return *chnameDialog_;
}

SubDisp_Alarm& MainDisp::alarmDialog() {
    if (!alarmDialog_) alarmDialog_ = new SubDisp_Alarm(s);
    return *alarmDialog_;
}

void MainDisp::Command_AT_Click(int row) {
    beep();
    const int ch = rowChannel(row);
    // A switch whose state was not read is not turned over: nobody knows which way it would go.
    if (ch < 0) return;
    const auto at = qz::ReadValues(s, ch).item(11);
    if (!at) return;
    s.DataSet[ch][11] = toggled(static_cast<qz::Int16>(*at));
    s.SetItemNo = 11;
    link->PostSingleWrite(ch, 11);
}

void MainDisp::Command_OUT_Click(int row) {
    beep();
    const int ch = rowChannel(row);
    if (ch < 0 || !knownNotAutoTuning(s, ch)) return;
    const auto output = qz::ReadValues(s, ch).item(45);
    if (!output) return;
    s.DataSet[ch][45] = toggled(static_cast<qz::Int16>(*output));
    s.SetItemNo = 45;
    link->PostSingleWrite(ch, 45);
}

void MainDisp::tb3_OUTOFF_Click() {
    const int ch = tabChannel();
    // Which switch this is comes with the status word.
    const auto status = qz::ReadValues(s, ch).status();
    if (!status || (*status & 0x0800)) return;
    const int item = (*status & 0x1000) ? 46 : 45;
    const auto now = qz::ReadValues(s, ch).item(item);
    if (!now) return;
    s.DataSet[ch][item] = toggled(static_cast<qz::Int16>(*now));
    s.SetItemNo = static_cast<qz::Int16>(item);
    link->PostSingleWrite(ch, item);
}

std::optional<qz::Int16> MainDisp::manualStep(int ch, int step) const {
    const qz::ReadValues r(s, ch);
    // A step starts only from the manual MV the controller holds: from any other value (one
    // read before a switch, or an output's MV) it would jump the output.
    const auto from = r.manualMvStart();
    const auto high10 = r.item(32), low10 = r.item(33);
    const auto model = r.modelWord();
    if (!from || !high10 || !low10 || !model) return std::nullopt;
    // Worked out wide and brought back into 16 bits, so odd limits cannot overflow.
    const int high = 10 * *high10;
    const int low = (*model & 2) ? -10 * *high10 : 10 * *low10;
    static const int steps[] = {10, 1, -1, -10, 100, -100};
    int mv = *from;
    if (step >= 0 && step < 6) mv += steps[step];
    if (mv > high) mv = high;
    if (mv < low) mv = low;
    return static_cast<qz::Int16>(std::clamp(mv, INT16_MIN + 0, INT16_MAX + 0));
}

void MainDisp::Manuval_Click(int step) {
    const int ch = tabChannel();
    const auto mv = manualStep(ch, step);
    if (!mv) return;
    s.DataSet[ch][47] = *mv;
    s.SetItemNo = 47;
    link->PostSingleWrite(ch, 47);
}

void MainDisp::Command_1channe_sv_Click() {
    beep();
    s.SetChannel = static_cast<qz::Int16>(tabChannel());
    if (qz::ReadValues(s, s.SetChannel).item(11) == 1) return;
    if (!entryOffered(s.SetChannel, 10)) return;
    s.SetItemNo = 10;
    settingDisp().openFor(SetRangeText(Text_SV->text()));
}

void MainDisp::Command_change_Click(int row) {
    beep();
    const int ch = rowChannel(row);
    if (ch < 0 || qz::ReadValues(s, ch).item(11) == 1) return;
    if (!entryOffered(ch, s.SetItemNo)) return;
    settingDisp().openFor(SetRangeText(Setdata_Para[row]->text()));
}

void MainDisp::Command_change2_Click(int row) {
    beep();
    const int ch = rowChannel(row);
    if (ch < 0 || qz::ReadValues(s, ch).item(11) == 1) return;
    if (!entryOffered(ch, s.SetItemNo)) return;
    selectDisp().openFor(s.SetItemNo, ch);
}

void MainDisp::Cmd_change2_Click(int k) {
    beep();
    if (k < 0 || k >= 45) return;
    if (k != 1 && k != 36 && k != 37 && k != 41) s.SetItemNo = static_cast<qz::Int16>(k + 10);
    const int guard = std::clamp<int>(s.SetChannel, 0, qz::kChannels - 1);
    if (qz::ReadValues(s, guard).item(11) == 1) {
        platform::msgBox(platform::ResText(227) + " " + channelName(guard).toStdString(), platform::MsgOkOnly, "");
        return;
    }
    static const int options[] = {23, 30, 35, 39, 40, 45, 48, 49, 50, 52};
    const bool option = std::find(std::begin(options), std::end(options), s.SetItemNo) != std::end(options);
    // A batch value's range comes from the channel set last.
    if (!option && !entryOffered(guard, s.SetItemNo, true)) return;
    const qz::EntryTarget target = SetRangeText(Setdata_Para2[k] ? Setdata_Para2[k]->text() : QString());
    const int item = s.SetItemNo;
    if (option)
        select2Disp().openFor(item);
    else
        setting2Disp().openFor(target);
}

void MainDisp::mnuCHname_Click() {
    SubDisp_Chname& d = chnameDialog();
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        d.setName(ch, storedChannelName(ch));
        const bool present = s.ChAbsent[ch] == 0;
        d.Label1[ch]->setEnabled(present);
        d.ChName[ch]->setEnabled(present);
        if (present) d.Label_channel[std::min(ch / 25, 3) + 1]->setEnabled(true);
    }
    d.show();
    d.raise();
    d.activateWindow();
}

void MainDisp::mnuColor_Click() {
    SubDisp_Alarm& d = alarmDialog();
    d.show();
    d.raise();
    d.activateWindow();
}
