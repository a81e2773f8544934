#pragma once
// What the settings-file commands share: the file dialogs and the save, the posting of a
// whole-table write, and the walk that posts one channel after another and waits for each.

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controller_link.h"
#include "link_window.h"
#include "program_state.h"
#include "settings_file.h"

namespace qz {

// What the settings-file windows use of the main window and the link.
struct FilesHost {
    ProgramState& s;
    ControllerLink& link;
    LinkWindow& w;
    QString programFolder;
    // The main window's LoadChName.
    std::function<void()> loadChName;
    // Longest wait for one whole-table write in ms, asked at each wait; none or 0 takes the
    // default for the reply time-out.
    std::function<int()> transferLimitMs;
};

// The file dialog of the settings files, opening in Setdata with the last name chosen in it.
// Nothing when cancelled. A saved name without an extension gets ".dat". The current folder is
// the program folder again afterwards.
std::optional<QString> askSettingsFile(const FilesHost& host, bool save, QString& lastName);

// Save: asks before overwriting (No: tells to choose a new name), writes the text whole, and
// tells the operator when that failed, with the system's reason and whether a file of the name
// was kept. False when nothing was written.
bool saveSettingsFile(const QString& path, const std::string& text);

// Tells the operator, with the load's own message, when the chosen name is not a regular file
// (message 983) or its size is outside minBytes..maxBytes (`sizeRefusal`); true when it may be read.
bool settingsFileFits(const QString& path, long long minBytes, long long maxBytes, int sizeRefusal);

// Reads a settings file of at most maxBytes and `blocks` blocks of `values` numbers, and checks
// every field. When it cannot be read or a field is wrong, the operator is told why and nothing
// comes back. `tagAccepted` is asked about the file's first tag before its numbers are looked
// at; when it refuses (it tells the operator why), nothing comes back either.
// `notReadAllowed`: the file may hold values as not read (a channel or an all-channel file).
std::optional<std::vector<SettingsBlock>> loadSettingsFile(
    const QString& path, long long maxBytes, int blocks, int values,
    const std::function<bool(const std::string&)>& tagAccepted = {}, bool notReadAllowed = false);

// Channels and some of their setting items; an empty list stands for every setting value.
using ChannelItems = std::vector<std::pair<int, std::vector<int>>>;
// Tells the operator, under the text `headerId`, which channels and items are meant: a line a
// channel and its items, and the channels meant whole together on one line. Nothing when the
// list is empty.
void tellChannelItems(int headerId, const ChannelItems& list);
// Several lists in one message, each under its own text; an empty list is left out.
void tellChannelItems(const std::vector<std::pair<int, ChannelItems>>& sections);
// Items of a block that the file holds as not read.
std::vector<int> notReadInBlock(const SettingsBlock& block);
// Whether a block holds any value that the parameter reads give for the channel: a block that
// holds none has nothing to send to it, or to save of it.
bool holdsAnyValue(const ProgramState& s, int ch, const SettingsBlock& block);
// Adds the channel and the items its block holds as not read to the list, when there are any;
// the channel alone when the block holds no value for it. Items no load sends (45..47) are not
// named: a file without them loads whole.
void addNotRead(ChannelItems& list, const ProgramState& s, int ch, const SettingsBlock& block);

// Items a block holds that depend on an input type or a decimal point it does not hold (for a
// DC input, or a channel that may be one): they mean nothing without it, and are not sent.
std::vector<int> dependentsNotHeld(const ProgramState& s, int ch, const SettingsBlock& block);
// Adds the channel and those items to the list, when there are any.
void addDependents(ChannelItems& list, const ProgramState& s, int ch, const SettingsBlock& block);

// The channel's family (true: the second), where its model was read: a table write, and the
// check of a file block's tag, wait for it.
std::optional<bool> familyOf(const ProgramState& s, int ch);

// Mode of the whole-table write of a channel: 3 / 4 (with the input type) or 7 / 8 (without) for
// the second / primary family.
Int16 tableWriteMode(const ProgramState& s, int ch, bool withoutInputType);

// A walk that writes channel tables one channel after another, waiting for each: the all-channel
// load, the batch transmission, and a one-channel load or move (a walk of one channel). Only one
// walk runs at a time, and nothing else posts a whole-table write meanwhile (see walkRunning).
// The values a walk fills are its own: a channel's table changes only by what its controller
// acknowledges, so whatever runs before a write cannot change what it sends.
// SIGTERM ends a walk: the channel whose writes have begun gets the rest of them (the link sees
// to it), no further channel is begun, and a history record names the walk and where it stopped;
// the store keeps that record for the next start to tell (stoppedWalkNote).
class TableWalk {
public:
    // `operation`: the text that names the walk in that record.
    TableWalk(FilesHost& host, int operation);
    ~TableWalk();
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;

    // The channel is to be written by this walk, in the order of these calls.
    void add(int ch);
    // A value the walk writes to a channel.
    void fill(int ch, int item, Int16 v);
    // An item the walk does not write to the channel, not even with what its table holds.
    void leave(int ch, int item);
    // The values of a block: those it holds as not read are left.
    void fill(int ch, const SettingsBlock& block);
    // Posts the channel's write (the walk's values, and for its other items what its table knows)
    // with the TransferBusy hand-shake and lets events run until the dispatcher has done it. A
    // channel that did not acknowledge every value is not written: finish() names it. When the
    // write is not done within the limit, or the write that ended was not this one, the request is
    // withdrawn, the operator is told at which channel the walk stopped and which channels were not
    // written, and false comes back: the caller ends the walk. After SIGTERM it tells nothing:
    // the history records where the walk stopped, and false comes back, the channel's write done or
    // not begun.
    bool send(int ch, Int16 mode);
    // The walk passes over the channel.
    void skip(int ch);
    // The walk passes over a channel that does not answer: finish() names it.
    void notAnswering(int ch);
    // The walk has ended: tells the operator which channels were not fully written.
    void finish();

private:
    std::string notWrittenText();
    // SIGTERM ended the walk at the channel, after its writes (`begun`) or before them.
    bool endedBySigterm(int ch, bool begun, bool fullyWritten);

    FilesHost& host_;
    int operation_;
    std::vector<int> pending_;
    std::vector<int> notWritten_;
    std::array<TableValues, kChannels> filled_{};
    std::array<std::bitset<kItems>, kChannels> left_{};
};

// Whether a walk is sending: the one-channel window's Move and Load, and another walk, refuse
// then (message 987) and change nothing.
bool walkRunning(const ProgramState& s);

// The record of the last walk that SIGTERM ended, with its history file's path, as the store keeps
// it until a start has told the operator; empty when there is none. Then forgotten.
std::string stoppedWalkNote();
void forgetStoppedWalkNote();

// Whether the channel's controller is auto-tuning (status bit 0x0800): its table may not be
// written or saved meanwhile. autoTuning: known to be; autoTuningState: nothing where the status
// word was not read, and a walk does not write the channel then.
bool autoTuning(const ProgramState& s, int ch);
std::optional<bool> autoTuningState(const ProgramState& s, int ch);

// Whether a checked batch item goes into a channel's table on the batch transmission (items
// 10..56; items without a check box never do).
bool batchItemApplies(const ProgramState& s, int ch, int item);

}  // namespace qz
