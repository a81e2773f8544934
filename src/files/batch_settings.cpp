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
    // Its first lines are read from a file of any of the three kinds, so the largest is the bound.
    if (!settingsFileFits(*path, 0, kAllChannelFileMaxBytes, 983)) return false;
    const auto blocks = loadSettingsFile(*path, kAllChannelFileMaxBytes, 1, kBatchFileValues);
    if (!blocks) return false;
    for (int k = 0; k < kBatchFileValues; ++k) host_.s.LogSetting_data[kFirstFileItem + k] = blocks->front().values[k];
    return true;
}

void BatchSettings::Transmit() {
    ProgramState& s = host_.s;
    if (walkRunning(s)) return platform::ShowText(987);
    // Only Yes sends: a question that SIGTERM closed is no answer.
    if (platform::msgBox(platform::ResText(534), platform::MsgYesNo | platform::MsgExclamation, "") != platform::MsgYes)
        return;
    // A channel in auto-tuning ends the transmission before any table is changed, so that no
    // table shows values that were never sent.
    for (int ch = 0; ch < kChannels; ++ch) {
        if (connected(s, ch) && autoTuning(s, ch)) return refuseAutoTuning(ch);
    }
    TableWalk walk(host_, 1061);
    // A controller whose model was not read is not written: which items it has is not known. Nor
    // is one that may be auto-tuning.
    ChannelItems noFamily, tuningNotRead;
    std::array<bool, kChannels> familyNotRead{};
    for (int ch = 0; ch < kChannels; ++ch) {
        if (s.ChAbsent[ch] != 0) continue;
        if (connected(s, ch) && !familyOf(s, ch)) {
            familyNotRead[ch] = true;
            noFamily.emplace_back(ch, std::vector<int>{});
            continue;
        }
        walk.add(ch);
        for (int item = kFirstFileItem; item < kItems; ++item)
            if (checked_(item) && batchItemApplies(s, ch, item)) walk.fill(ch, item, s.LogSetting_data[item]);
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        if (s.ChAbsent[ch] != 0 || familyNotRead[ch]) continue;
        if (!connected(s, ch)) {
            walk.notAnswering(ch);  // it keeps what it had, and the operator is told
            continue;
        }
        const auto tuning = autoTuningState(s, ch);
        if (!tuning) {
            walk.skip(ch);
            tuningNotRead.emplace_back(ch, std::vector<int>{});
            continue;
        }
        if (*tuning) {
            walk.skip(ch);
            refuseAutoTuning(ch);
            continue;
        }
        if (!walk.send(ch, tableWriteMode(s, ch, true))) return showMessage_({});
    }
    showMessage_({});
    walk.finish();
    tellChannelItems({{1008, noFamily}, {1040, tuningNotRead}});
}

}  // namespace qz
