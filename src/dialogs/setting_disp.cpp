/*
 * Implements the three ten-key windows in one class. The constructor picks a layout and an object
 * name for each Window. openFor stores the target whose range and item OK later uses, and
 * refreshEntry renders the buffer the way the value will appear. OK checks the target's range and
 * then writes either the batch value (Setting2) or the channel's DataSet item. For a channel item
 * it also flags a re-read when the item moves other ranges and posts the write through
 * SendSetItem.
 */
#include "setting_disp.h"

#include <QLabel>
#include <QLineEdit>

#include "read_values.h"
#include "value_text.h"

namespace {

// Design of each window: current value width, range text left, OK top (twips), name suffix.
TenKeyDialog::Design designOf(bool batch, const char* suffix) {
    // Only the batch window (Setting2) takes the wider layout; Setting and Setting4 share the
    // narrower one.
    return batch ? TenKeyDialog::Design{2415, 1440, 2520, suffix} : TenKeyDialog::Design{1215, 1380, 2460, suffix};
}

}  // namespace

Setting_Disp::Setting_Disp(qz::ProgramState& state, QWidget* parent) : Setting_Disp(state, Window::Setting, parent) {}

Setting_Disp::Setting_Disp(qz::ProgramState& state, Window window, QWidget* parent)
    : TenKeyDialog(designOf(window == Window::Setting2, window == Window::Setting2   ? "2"
                                                        : window == Window::Setting4 ? "4"
                                                                                     : ""),
                   parent),
      s(state),
      window_(window) {
    setObjectName(window == Window::Setting2 ? "Setting2_Disp" : window == Window::Setting4 ? "Setting4_Disp" : "Setting_Disp");
}

void Setting_Disp::openFor(const qz::EntryTarget& target) {
    target_ = target;
    // Every window shows the range its OK checks; none rather than another target's.
    present(QString::fromStdString(target.nowText), QString::fromStdString(target.limitText.value_or("")));
}

// The sign key's bounds come from the target's range, except in the batch window, which keeps the
// pad's own bounds.
int Setting_Disp::signHigh() const { return window_ == Window::Setting2 ? TenKeyDialog::signHigh() : target_.high; }
int Setting_Disp::signLow() const { return window_ == Window::Setting2 ? TenKeyDialog::signLow() : target_.low; }

void Setting_Disp::refreshEntry() {
    if (window_ == Window::Setting2) return TenKeyDialog::refreshEntry();
    // Decimal display: as the value will show once it is set.
    const qz::ReadValues r(s, target_.channel);
    const int v = bufferValue();
    // For input types 30 and above on a decimal point item, the decimal places come from the
    // channel's item 30, or -1 when it is unread. An empty result leaves the entry box as it was.
    if (r.inputType().value_or(0) >= 30 && qz::IsDecimalPointItem(target_.item)) {
        const std::string text = qz::DecimalPointText(v, r.item(30).value_or(-1));
        if (!text.empty()) Disp_setdata->setText(QString::fromStdString(text));
    } else if (target_.inTenths) {
        Disp_setdata->setText(QString::fromStdString(qz::DecimalPointText(v, 1)));
    } else {
        TenKeyDialog::refreshEntry();
    }
}

// Items whose change moves other ranges: the dispatcher re-reads the channel after the write.
bool Setting_Disp::reReads() const {
    const int item = target_.item;
    // In the Setting window only items 28 and 29 re-read. In Setting4, items 24 and 25 re-read,
    // unless the channel reads as second family or DC input, where it is 28 and 29 again. An
    // unread flag counts as false.
    const bool scaling = item == 28 || item == 29;
    if (window_ == Window::Setting) return scaling;
    const qz::ReadValues r(s, target_.channel);
    if (r.secondFamily().value_or(false) || r.dcInput().value_or(false)) return scaling;
    return item == 24 || item == 25;
}

void Setting_Disp::okWithEntry(int v) {
    if (v > target_.high || v < target_.low) return refuse(229);
    beep();
    // A target outside the tables closes the dialog after the beep and writes nothing.
    if (target_.item < 0 || target_.item >= qz::kItems || target_.channel < 0 || target_.channel >= qz::kChannels)
        return (void)close();
    const auto value = static_cast<qz::Int16>(v);
    if (window_ == Window::Setting2) {
        // The batch window only stores the value; nothing is posted and no re-read is flagged.
        s.LogSetting_data[target_.item] = value;
    } else {
        s.DataSet[target_.channel][target_.item] = value;
        // The re-read flag is set before the write is posted, and the post is skipped when no
        // sender is connected.
        if (reReads()) s.ReReadAfterWrite = true;
        if (SendSetItem) SendSetItem(target_.channel, target_.item);
    }
    close();
}
