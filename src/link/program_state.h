#pragma once
// Program-wide state: the channel tables, the request slots and the flags that the window,
// the dialogs and the dispatcher share. Main makes one; a test makes a fresh one.

#include <array>
#include <bitset>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace qz {

constexpr int kChannels = 95;
constexpr int kItems = 57;       // DataSet columns, item indexes 0..56
constexpr int kItemCodes = 58;   // ItemCodeTable, 0..57
constexpr int kFirstSettingItem = 10;  // items below are monitor and information words
constexpr int kHistoryRows = 100;

using Int16 = std::int16_t;
template <typename T>
using PerChannel = std::array<T, kChannels>;

// One single write, fixed when it is posted.
struct PostedWrite {
    bool pending = false;
    int channel = 0;
    int item = 0;
    std::string itemCode;
    Int16 value = 0;
    // The channel's parameters are read again after this write (it changes other ranges).
    bool reRead = false;
};

// What a whole-table write sends, fixed when it is posted: the value of each item it writes.
// An item not marked is not sent.
struct TableValues {
    std::array<Int16, kItems> value{};
    std::bitset<kItems> sends{};
    void set(int item, Int16 v) {
        value[item] = v;
        sends.set(item);
    }
};

// A request for the dispatcher that waits behind the one in the request slots: a single write
// (mode 2), a re-read (5) or a whole-table write (3, 4, 7, 8).
struct WaitingRequest {
    Int16 mode = 1;
    int channel = 0;
    PostedWrite write;
    TableValues table;
    // Mode 5 reads only the channel's items to read again (ReadAgain), without the flag write.
    bool itemsOnly = false;
};

struct ProgramState {
    // Item codes by item index (entries 55 and 57 stay empty).
    std::array<std::string, kItemCodes> ItemCodeTable{};

    // Channel tables.
    std::array<std::array<Int16, kItems>, kChannels> DataSet{};
    PerChannel<Int16> PvData{}, MvData{}, Mv2Data{}, StatusWord{};
    PerChannel<Int16> Info00A1{}, Info00A2{}, Info00A3{}, Info0083{}, Info0086{};
    PerChannel<Int16> ChAbsent{}, ModelFlag{}, RangeTableSel{};
    std::array<Int16, kItems> ItemNotOnRMX{};
    PerChannel<std::string> UnitText{};
    // Whether a table value is what the controller holds: read from it, or acknowledged by it
    // after a write. Indexed like DataSet; items 0, 1, 2, 3, 4, 7, 8 and 9 stand for PvData,
    // MvData, Mv2Data, Info0083, StatusWord and Info00A1..Info00A3, item 6 for the range word
    // of an RMX-510 that RangeTableSel is worked out from. ModelFlag and RangeTableSel count only
    // where item 8, the model word, is known. A value not known is shown as no number and never
    // saved, logged, exported or sent as if it were.
    std::array<std::bitset<kItems>, kChannels> Known{};
    // What each controller was last known to hold of its setting items (where Known): the
    // value a table gets back when a write of it was not confirmed.
    std::array<std::array<Int16, kItems>, kChannels> Held{};
    // Items to read again once their channel answers: their read or their write failed. The
    // poll asks for them at the channel's next answer, then less often while they keep failing:
    // ReadAgainWait counts the channel's answered polls down.
    std::array<std::bitset<kItems>, kChannels> ReadAgain{};
    PerChannel<Int16> ReadAgainWait{}, ReadAgainPause{};
    // Items whose latest reads were refused: a run of refusals has made its history record.
    std::array<std::bitset<kItems>, kChannels> RefusalRun{};
    // Items whose latest reads got replies that failed their check, in the same way.
    std::array<std::bitset<kItems>, kChannels> ChecksumRun{};
    // The same for the re-read flag write, tried again at each cycle while the bit stays set.
    PerChannel<bool> FlagRefusalRun{};

    // Request slots.
    Int16 RequestMode = 0;
    Int16 RequestChannel = 0;
    Int16 WriteChannel = 0;
    std::string WriteItemCode = "    ";
    PostedWrite Posted;
    // The values of the whole-table write in the request slots.
    std::optional<TableValues> PostedTable;
    bool ReReadItemsOnly = false;
    // What was posted while another request waited for its tick, in the order it was posted:
    // no post replaces another. The dispatcher takes the next one when it has served the slots.
    std::deque<WaitingRequest> Waiting;
    // Counts the requests the dispatcher has taken from Waiting, so that a poster waiting for
    // its own can tell a dispatcher at work from one that is held up.
    std::uint32_t WaitingTaken = 0;
    Int16 SetItemNo = 0;
    Int16 SetChannel = 0;
    // Settable range of the value an entry dialog edits next, and whether it is in tenths.
    Int16 RangeHigh = 0;
    Int16 RangeLow = 0;
    bool EditInTenths = false;
    bool ReReadAfterWrite = false;
    bool CommHold = false;
    bool TransferBusy = false;
    // The whole-table write that ended last, so that a walk waiting for its own can tell it from
    // another one.
    struct TableWriteEnd {
        int channel = -1;
        Int16 mode = 0;
        // Items the controller did not acknowledge: the channel was not written.
        std::bitset<kItems> failed{};
    } LastTableWrite;
    // Set while an all-channel load or a batch transmission walks the channels: a whole-table
    // write posted by anything else then is refused, so that the walk's writes are its own.
    bool TableWalkRunning = false;
    Int16 ComErrPending = 0;
    Int16 ErrChCount = 0;
    bool FirstPollDone = false;
    Int16 ChartWasRunning = 0;
    bool ChartSkipTick = false;
    bool CommDlgShown = false;
    Int16 Time_Count = 2;
    Int16 Waittime = 0;

    // Request buffers of the line road.
    std::string CommAddr = " ";
    std::string CommSubAddr = " ";

    // Normal poll and error retry.
    Int16 PollChannel = 0;
    Int16 PollPhase = 0;
    Int16 PollMv2Turn = 0;
    PerChannel<Int16> ChComErr{}, ChRetryHold{}, ChRetryCount{}, ChErrMark{};

    // Alarm edges and the alarm history.
    std::array<std::array<bool, 7>, kChannels> AlarmState{};
    std::array<std::array<std::string, 4>, kHistoryRows> HistoryRows{};
    Int16 HistoryRow = 1;
    std::string HistoryFile;
    PerChannel<bool> AtRunFlag{};
    // A parameter re-read ran since the channel's status word was last read: the re-read bit
    // (0x8000) the table holds is then from before it, and starts no other.
    PerChannel<bool> ReReadSinceStatusRead{};

    // Operator choices kept in the settings store.
    std::int32_t Alm1color = 255, Alm2color = 255, Alm3color = 255;
    std::array<Int16, kItems> LogSetting_data{};
    std::array<std::string, 47> DefaultText{};

    // Chart set-up values, from the chart files (one colour table per pen family: PV, SV,
    // MV, MVb; colours 0x00BBGGRR).
    std::array<std::array<std::int32_t, kChannels>, 4> ChartPenColors{};
    std::int32_t ChartXLong = 1;
    std::int32_t ChartInterval = 5;
    std::int32_t ChartYHigh = 400;
    std::int32_t ChartYLow = 0;
    std::array<Int16, 3> ChartReserved{0, 0, 1};
    Int16 ChartYDivision = 4;

    // Window timers the link switches.
    bool Timer3Enabled = false;
    bool Timer4Enabled = false;
    bool Timer5Enabled = false;

    // Local time now; tests set a clock of their own.
    std::function<std::tm()> Now = [] {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm;
    };
};

inline bool isKnown(const ProgramState& s, int ch, int item) {
    return ch >= 0 && ch < kChannels && item >= 0 && item < kItems && s.Known[ch][item];
}

// Every value of every table counts as the controller's: demonstration mode, whose tables
// stand for controllers of their own.
inline void markAllKnown(ProgramState& s) {
    for (auto& k : s.Known) k.set();
}

}  // namespace qz
