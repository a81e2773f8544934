/*
 * Holds the file dialog, save and load steps that the settings-file commands share, the messages
 * listing channels and their items, and TableWalk, which sends table writes to controllers one
 * channel at a time. A walk collects channels with add and values with fill or leave, then calls
 * send for each channel. send merges the filled values with what was read, posts the write and
 * waits up to transferLimit; if it is not served it withdraws the write and reports the rest as
 * not sent. A SIGTERM ends the walk through endedBySigterm, which records it in the history and in
 * the store.
 */
#include "settings_transfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

#include "csv_record.h"
#include "messagebox.h"
#include "program_strings.h"
#include "item_codes.h"
#include "read_values.h"
#include "setting_rule.h"
#include "settings_file.h"
#include "settings_store.h"
#include "termination.h"
#include "value_text.h"
#include "whole_file.h"

namespace qz {

namespace {

// The store's key of the record of a walk that SIGTERM ended, until the next start has told it.
constexpr const char* kStoppedWalkKey = "Walk_Stopped";

// A positive limit from the host wins; otherwise the wait is 5000 plus six times timeOutOfChoice
// of Time_Count, so a value of 1000 gives 11000.
int transferLimit(const FilesHost& host) {
    if (host.transferLimitMs && host.transferLimitMs() > 0) return host.transferLimitMs();
    // The dispatcher takes a request on its next tick, after the poll step it may be in.
    return 5000 + 6 * timeOutOfChoice(host.s.Time_Count);
}

}  // namespace

// The dialog opens in Setdata on the last file's name without its folder; a cancel or an empty
// answer gives nullopt. ".dat" is added only when saving, and lastName keeps the full path.
std::optional<QString> askSettingsFile(const FilesHost& host, bool save, QString& lastName) {
    platform::FileDialogRequest request;
    request.save = save;
    request.folder = QDir(host.programFolder).filePath("Setdata").toStdString();
    request.fileName = QFileInfo(lastName).fileName().toStdString();
    request.filter = "*.dat(data file)|*.dat";
    // The overwrite question is the program's own.
    request.confirmOverwrite = false;
    const auto chosen = platform::fileDialog(request);
    QDir::setCurrent(host.programFolder);
    if (!chosen || chosen->empty()) return std::nullopt;
    QString path = QString::fromStdString(*chosen);
    if (save && QFileInfo(path).suffix().isEmpty()) path += ".dat";
    lastName = path;
    return path;
}

// Only a No answer to the overwrite question stops the save. On a failed replaceWhole the message
// text depends on whether a file of the name exists afterwards (985) or not (1050).
bool saveSettingsFile(const QString& path, const std::string& text) {
    if (QFileInfo::exists(path) &&
        platform::msgBox(platform::ResText(507), platform::MsgYesNo | platform::MsgQuestion, "") == platform::MsgNo) {
        platform::ShowText(508);
        return false;
    }
    const int err = replaceWhole(QFile::encodeName(path).toStdString(), text);
    if (err == 0) return true;
    // Nothing of the new text is in place: a file of the name is the one that was there.
    platform::msgBox(failureText(QFileInfo::exists(path) ? 985 : 1050, err), platform::MsgOkOnly, "");
    return false;
}

// Shows the refusal itself and returns false; the caller only decides whether to go on. A file
// above maxBytes gets its size added, while one below minBytes gets text sizeRefusal alone.
bool settingsFileFits(const QString& path, long long minBytes, long long maxBytes, int sizeRefusal) {
    long long size = 0;
    switch (checkSettingsFile(path, minBytes, maxBytes, &size)) {
    case FileCheck::Fits: return true;
    case FileCheck::NotRegular: platform::ShowText(983); return false;
    case FileCheck::OutOfSize:
        // A larger file than the kind can be is told with its size.
        if (size > maxBytes)
            platform::msgBox(platform::ResText(sizeRefusal) + "\n" + readFailureReason(EFBIG, static_cast<std::uint64_t>(size)),
                             platform::MsgOkOnly, "");
        else
            platform::ShowText(sizeRefusal);
        return false;
    }
    return false;
}

// A tag-only read (one block, no values) comes first, so tagAccepted can refuse the file before
// any number is checked; such a refusal shows no message here. A text too short for even the tag
// is refused by the full read below with its message.
std::optional<std::vector<SettingsBlock>> loadSettingsFile(const QString& path, long long maxBytes, int blocks,
                                                           int values,
                                                           const std::function<bool(const std::string&)>& tagAccepted,
                                                           bool notReadAllowed) {
    std::string text, reason;
    if (!readSettingsFile(path, maxBytes, text, &reason)) {
        platform::msgBox(platform::ResText(983) + "\n" + reason, platform::MsgOkOnly, "");
        return std::nullopt;
    }
    std::vector<SettingsBlock> read;
    if (tagAccepted && readSettingsBlocks(text, 1, 0, read).kind == ReadProblem::None && !tagAccepted(read.front().tag))
        return std::nullopt;
    const ReadProblem problem = readSettingsBlocks(text, blocks, values, read, notReadAllowed);
    if (problem.kind != ReadProblem::None) {
        platform::msgBox(readProblemText(problem), platform::MsgOkOnly, "");
        return std::nullopt;
    }
    return read;
}

void tellChannelItems(int headerId, const ChannelItems& list) { tellChannelItems({{headerId, list}}); }

// Sections with an empty list are skipped and nothing is shown when all are empty. Channels
// without items are gathered on one line ended by text 991, and every other channel gets its own
// line of item names.
void tellChannelItems(const std::vector<std::pair<int, ChannelItems>>& sections) {
    std::string text;
    for (const auto& [headerId, list] : sections) {
        if (list.empty()) continue;
        std::string whole;
        text += (text.empty() ? "" : "\n\n") + platform::ResText(headerId);
        for (const auto& [ch, items] : list) {
            if (items.empty()) {
                whole += (whole.empty() ? "" : ", ") + ControllerLink::channelName(ch);
                continue;
            }
            text += "\n" + ControllerLink::channelName(ch) + ":";
            for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : " ") + SettingItemName(items[i]);
        }
        if (!whole.empty()) text += "\n" + whole + ": " + platform::ResText(991);
    }
    if (!text.empty()) platform::msgBox(text, platform::MsgOkOnly, "");
}

// Position k holds item kFirstFileItem + k: position 0 is item 10.
std::vector<int> notReadInBlock(const SettingsBlock& block) {
    std::vector<int> items;
    for (size_t k = 0; k < block.known.size(); ++k)
        if (!block.known[k]) items.push_back(kFirstFileItem + static_cast<int>(k));
    return items;
}

bool holdsAnyValue(const ProgramState& s, int ch, const SettingsBlock& block) {
    for (size_t k = 0; k < block.known.size(); ++k)
        if (block.known[k] && readsItem(s, ch, kFirstFileItem + static_cast<int>(k))) return true;
    return false;
}

// An empty item list marks a channel whose block holds no value a load would send, which
// tellChannelItems then names on the gathered line.
void addNotRead(ChannelItems& list, const ProgramState& s, int ch, const SettingsBlock& block) {
    // Only what a load would send: the switches and the manual MV (45..47) never are.
    std::vector<int> items;
    for (int item : notReadInBlock(block))
        if (readsItem(s, ch, item)) items.push_back(item);
    if (items.empty()) return;
    if (!holdsAnyValue(s, ch, block)) items.clear();
    list.emplace_back(ch, std::move(items));
}

// Lists the held items whose value depends on an input type (51) or a decimal point (30) that the
// block does not hold. dcVoltageOnly() != false is true when it is true and also when it was not
// read. A block without item 51 lists every held item ShownByInputType and, with dpMissing then
// true, every item ShownByDecimalPoint.
std::vector<int> dependentsNotHeld(const ProgramState& s, int ch, const SettingsBlock& block) {
    const auto held = [&](int item) {
        const int k = item - kFirstFileItem;
        return k >= 0 && k < static_cast<int>(block.known.size()) && block.known[k];
    };
    const bool typeHeld = held(51);
    const int type = typeHeld ? block.values[51 - kFirstFileItem] : -1;
    // A DC input, or a channel that may know DC voltage only, shows its values by the decimal point.
    const bool dpMissing = !held(30) && (!typeHeld || IsDcInputType(type) || ReadValues(s, ch).dcVoltageOnly() != false);
    std::vector<int> items;
    for (int item = kFirstFileItem; item < kFirstFileItem + static_cast<int>(block.known.size()); ++item) {
        if (!held(item) || !readsItem(s, ch, item)) continue;
        // Shown as the display shows it: what follows the input type or the decimal point.
        if ((!typeHeld && ShownByInputType(item)) || (dpMissing && ShownByDecimalPoint(item))) items.push_back(item);
    }
    return items;
}

void addDependents(ChannelItems& list, const ProgramState& s, int ch, const SettingsBlock& block) {
    std::vector<int> items = dependentsNotHeld(s, ch, block);
    if (!items.empty()) list.emplace_back(ch, std::move(items));
}

std::optional<bool> familyOf(const ProgramState& s, int ch) { return ReadValues(s, ch).secondFamily(); }

// A family not read counts as the first: 4, or 8 without the input type.
Int16 tableWriteMode(const ProgramState& s, int ch, bool withoutInputType) {
    const bool second = familyOf(s, ch).value_or(false);
    if (withoutInputType) return second ? 7 : 8;
    return second ? 3 : 4;
}

// TableWalkRunning is set for the walk's lifetime, which walkRunning reports.
TableWalk::TableWalk(FilesHost& host, int operation) : host_(host), operation_(operation) {
    host_.s.TableWalkRunning = true;
}

TableWalk::~TableWalk() { host_.s.TableWalkRunning = false; }

void TableWalk::add(int ch) { pending_.push_back(ch); }

// filled_ holds values to send; left_ marks items that send must not take from the read values
// either.
void TableWalk::fill(int ch, int item, Int16 v) { filled_[ch].set(item, v); }

void TableWalk::leave(int ch, int item) { left_[ch].set(item); }

// Items that depend on an unheld type or decimal point are left, not filled, and so are items the
// block holds as not read.
void TableWalk::fill(int ch, const SettingsBlock& block) {
    // A value is only as good as the input type and decimal point it was read under.
    const std::vector<int> dependent = dependentsNotHeld(host_.s, ch, block);
    for (int k = 0; k < static_cast<int>(block.values.size()); ++k) {
        const int item = kFirstFileItem + k;
        if (block.known[k] && std::find(dependent.begin(), dependent.end(), item) == dependent.end())
            fill(ch, item, block.values[k]);
        else
            leave(ch, item);
    }
}

// Removes every entry of the channel from the channels still to be sent.
void TableWalk::skip(int ch) { std::erase(pending_, ch); }

void TableWalk::notAnswering(int ch) {
    skip(ch);
    notWritten_.push_back(ch);
}

// Clears the list, so each channel that was not fully written is told once, by finish or with a
// later failure message.
std::string TableWalk::notWrittenText() {
    std::string names;
    for (int c : notWritten_) names += (names.empty() ? "" : ", ") + ControllerLink::channelName(c);
    notWritten_.clear();
    return names.empty() ? names : platform::ResText(989) + "\n" + names;
}

void TableWalk::finish() {
    const std::string text = notWrittenText();
    if (!text.empty()) platform::msgBox(text, platform::MsgOkOnly, "");
}

// Returns true only when this channel's write was served; a false ends the walk, as pending_ is
// then cleared. Items neither filled nor left take the value read from the controller, and items
// with neither stay unsent.
bool TableWalk::send(int ch, Int16 mode) {
    ProgramState& s = host_.s;
    // Checked before anything is posted, so no write of this channel goes out.
    if (platform::terminationAsked()) return endedBySigterm(ch, false, false);
    const int limit = transferLimit(host_);
    TableValues values = filled_[ch];
    const ReadValues r(s, ch);
    for (int item = 0; item < kItems; ++item) {
        if (values.sends[item] || left_[ch][item]) continue;
        if (const auto v = r.item(item)) values.set(item, static_cast<Int16>(*v));
    }
    s.TransferBusy = true;
    // Cleared so that only a write that ends after this post can match the check below.
    s.LastTableWrite = {};
    host_.link.PostTableWrite(ch, mode, values);
    host_.w.setStatusPanel(4, platform::ResText(453));
    const bool ended = host_.link.WaitForTransfer(limit);
    if (ended && s.LastTableWrite.channel == ch && s.LastTableWrite.mode == mode) {
        std::erase(pending_, ch);
        const bool fullyWritten = s.LastTableWrite.failed.none();
        // Any item that failed puts the channel on the list of those not fully written, while the
        // walk goes on.
        if (!fullyWritten) notWritten_.push_back(ch);
        // SIGTERM came while its writes went out: they were let finish, and the walk ends here.
        if (platform::terminationAsked()) return endedBySigterm(ch, true, fullyWritten);
        return true;
    }
    // Not served (the dispatcher is held up), or another write ended in its place: withdraw it,
    // so that it is not written later behind the operator's back.
    host_.link.WithdrawTableWrite(ch, mode);
    // Cleared only on this path; after a served write the flag stays as the link left it.
    s.TransferBusy = false;
    host_.w.setStatusPanel(4, "");
    if (platform::terminationAsked()) return endedBySigterm(ch, false, false);
    // Only present channels are named as not sent, and pending_ is cleared so that nothing more is
    // sent.
    std::string notSent;
    for (int c : pending_)
        if (s.ChAbsent[c] == 0) notSent += (notSent.empty() ? "" : ", ") + ControllerLink::channelName(c);
    pending_.clear();
    std::string text = platform::ResText(986) + "\n" + ControllerLink::channelName(ch) + "\n" +
                       platform::ResText(988) + "\n" + notSent;
    if (const std::string partly = notWrittenText(); !partly.empty()) text += "\n" + partly;
    platform::msgBox(text, platform::MsgOkOnly, "");
    return false;
}

// The record is the operation's name followed by one of three outcomes; after a begun write it
// also names the first channel still pending. Both lists are cleared and the result is always
// false, so the caller stops.
bool TableWalk::endedBySigterm(int ch, bool begun, bool fullyWritten) {
    // Two short writes, of the history and of the store, which the end lets finish.
    const platform::FinishingWork writing;
    std::string text = platform::ResText(operation_) + ": ";
    if (!begun) {
        text += platform::ResText(1066);
    } else {
        text += platform::ResText(fullyWritten ? 1064 : 1065);
        std::erase(pending_, ch);
        if (!pending_.empty()) text += " " + platform::ResText(1067) + " " + ControllerLink::channelName(pending_.front());
    }
    pending_.clear();
    notWritten_.clear();
    host_.link.History_Record(ch, text);
    platform::SaveSetting(platform::kSection, kStoppedWalkKey,
                          host_.s.HistoryFile + "\n" + ControllerLink::channelName(ch) + ", " + text);
    return false;
}

bool walkRunning(const ProgramState& s) { return s.TableWalkRunning; }

// The record of a walk that SIGTERM ended, or an empty string when there is none.
std::string stoppedWalkNote() { return platform::GetSetting(platform::kSection, kStoppedWalkKey, ""); }

void forgetStoppedWalkNote() { platform::DeleteSetting(platform::kSection, kStoppedWalkKey); }

// Bit 0x0800 of the status word; nullopt when it was not read, which autoTuning takes as false.
std::optional<bool> autoTuningState(const ProgramState& s, int ch) { return ReadValues(s, ch).statusBit(0x0800); }

bool autoTuning(const ProgramState& s, int ch) { return autoTuningState(s, ch).value_or(false); }

// Options that were not read count as 0, so no item tied to an option is sent; with options 0x0A
// items 13 and 19 apply but 20 does not. Items 28 and 29 need the second family or an input type
// of 30 or more, and any other item applies only within 10..56.
bool batchItemApplies(const ProgramState& s, int ch, int item) {
    const ReadValues r(s, ch);
    // An option or an input not read is taken as not there: its items are not sent.
    const int options = r.options().value_or(0);
    switch (item) {
    case 11: case 46: case 47: case 51: case 55: case 56:
        return false;
    case 13: case 17: case 27: case 35: case 36: case 38:
        return options & 0x02;
    case 19: case 40: case 42: case 44: case 49:
        return options & 0x08;
    case 20:
        return options & 0x40;
    case 21: case 22:
        return options & 0x80;
    case 28: case 29:
        return r.secondFamily().value_or(false) || r.inputType().value_or(0) >= 30;
    default:
        return item >= kFirstFileItem && item <= 56;
    }
}

}  // namespace qz
