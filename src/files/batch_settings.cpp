#include "batch_settings.h"

#include "messagebox.h"
#include "program_strings.h"
#include "settings_file.h"

namespace qz {

namespace {

bool connected(const ProgramState& s, int ch) { return s.ChComErr[ch] == 0 && s.ChAbsent[ch] == 0; }

}  // namespace

BatchSettings::BatchSettings(FilesHost host, std::function<bool(int item)> checked,
                             std::function<void(const QString&)> showMessage)
    : host_(std::move(host)), checked_(std::move(checked)), showMessage_(std::move(showMessage)) {}

void BatchSettings::refuseAutoTuning(int ch) {
    showMessage_(QString::fromStdString(platform::ResText(227) + " " + ControllerLink::channelName(ch)));
    platform::ShowText(503);
    showMessage_({});
}

void BatchSettings::Save() {
    host_.w.beep();
    const auto path = askSettingsFile(host_, true, saveFileName);
    if (!path) return;
    saveSettingsFile(*path, batchFileText(host_.s));
}

bool BatchSettings::Load() {
    host_.w.beep();
    if (platform::msgBox(platform::ResText(535), platform::MsgYesNo | platform::MsgExclamation, "") == platform::MsgNo)
        return false;
    const auto path = askSettingsFile(host_, false, openFileName);
    if (!path) return false;
    // The tag is not looked at: a channel file or an all-channel file starts with the same items.
    const auto blocks = loadSettingsFile(*path, 1, kBatchFileValues);
    if (!blocks) return false;
    for (int k = 0; k < kBatchFileValues; ++k) host_.s.LogSetting_data[kFirstFileItem + k] = blocks->front().values[k];
    return true;
}

void BatchSettings::Transmit() {
    ProgramState& s = host_.s;
    if (platform::msgBox(platform::ResText(534), platform::MsgYesNo | platform::MsgExclamation, "") == platform::MsgNo)
        return;
    // A channel in auto-tuning ends the transmission before any table is changed, so that no
    // table shows values that were never sent.
    for (int ch = 0; ch < kChannels; ++ch) {
        if (connected(s, ch) && autoTuning(s, ch)) return refuseAutoTuning(ch);
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        if (!connected(s, ch)) continue;
        for (int item = kFirstFileItem; item < kItems; ++item)
            if (checked_(item) && batchItemApplies(s, ch, item)) s.DataSet[ch][item] = s.LogSetting_data[item];
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        if (!connected(s, ch)) continue;
        if (autoTuning(s, ch)) {
            refuseAutoTuning(ch);
            continue;
        }
        if (!sendTableAndWait(host_, ch, tableWriteMode(s, ch, true))) break;
    }
    showMessage_({});
}

}  // namespace qz
