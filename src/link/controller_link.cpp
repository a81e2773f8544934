#include "controller_link.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include "csv_field.h"
#include "csv_record.h"
#include "item_codes.h"
#include "messagebox.h"
#include "program_strings.h"
#include "serial_control.h"
#include "settings_store.h"
#include "termination.h"

namespace qz {

namespace {

constexpr char ACK = 0x06, NAK = 0x15, ESC = 0x1B;
const char* const kSection = platform::kSection;

char first(const std::string& reply) { return reply.empty() ? '\0' : reply[0]; }

std::string setting(const std::string& key, const std::string& def) {
    return platform::GetSetting(kSection, key, def);
}

// The number a text starts with, as the stored flags are compared.
double numberOf(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Last `n` digits of `value`.
std::string lastDigits(int value, int n) {
    std::string t = std::to_string(value);
    return t.substr(t.size() - static_cast<size_t>(n));
}

// A data word that was read: an empty one stands for no value at all.
bool readWord(const std::string& word, Int16& value) { return !word.empty() && hexWordValue(word, value); }

// Answered polls of a channel in one poll cycle: the back-off of its items to read again counts
// them.
constexpr int kPollPhases = 5;

// Items asked for again once their channel answers when their read fails: the range, option
// and model words and the setting items. The poll reads the monitor items anyway.
bool readAgainItem(int item) { return (item >= 6 && item <= 8) || item >= kFirstSettingItem; }

// SIGTERM during a line operation: it is left where it stands, up to the timer or the start
// that ran it; but a controller whose table writes have begun gets the rest of them first.
struct Ended {};

void endIfTerminated() {
    if (platform::lineWaitsCut()) throw Ended{};
}

// While it lives, the line's waits go on after SIGTERM, and the end waits for them (up to its
// bound): a controller's remaining table writes.
struct RemainingWrites {
    platform::FinishingWork work;
    platform::LineFinishing line;
};

// Runs `f`; false when SIGTERM ended it.
template <typename F>
bool unlessEnded(F&& f) {
    try {
        f();
        return true;
    } catch (const Ended&) {
        return false;
    }
}

// While it lives, a message that waits for the operator answers in the line's waits: the start's
// probe and full read hold the event loop for half a minute. Nothing but that message takes input
// then, so no request is posted in the middle of an exchange.
class WaitingWindowAnswers {
public:
    WaitingWindowAnswers(valmor::STDComm& comm, LinkWindow& w) : comm_(comm) {
        comm_.whileWaiting = [&w] { w.answerWaitingWindow(); };
    }
    ~WaitingWindowAnswers() { comm_.whileWaiting = nullptr; }
    WaitingWindowAnswers(const WaitingWindowAnswers&) = delete;
    WaitingWindowAnswers& operator=(const WaitingWindowAnswers&) = delete;

private:
    valmor::STDComm& comm_;
};

bool inItems(const std::vector<int>& items, int item) {
    for (int i : items)
        if (i == item) return true;
    return false;
}

}  // namespace

int timeOutOfChoice(int timeCount) {
    static const int table[] = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1500, 2000, 3000, 4000};
    return timeCount >= 1 && timeCount <= 14 ? table[timeCount - 1] : 0;
}

std::string dataField(Int16 value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(static_cast<std::uint16_t>(value)));
    return buf;
}

bool hexWordValue(const std::string& word, Int16& value) {
    long long v = 0;
    size_t digits = 0;
    for (char c : word) {
        int d = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) break;
        v = v * 16 + d;
        if (++digits > 8) return false;
    }
    if (digits <= 4) {
        value = static_cast<Int16>(static_cast<std::uint16_t>(v));
        return true;
    }
    // Longer literals are 32-bit values; they fit only when small enough.
    long long s32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    if (s32 < INT16_MIN || s32 > INT16_MAX) return false;
    value = static_cast<Int16>(s32);
    return true;
}

ControllerLink::ControllerLink(ProgramState& state, valmor::STDComm& c, LinkWindow& window)
    : s(state), comm(c), w(window) {}

std::string ControllerLink::channelName(int ch) {
    std::string digits = lastDigits(ch + 10001, 2);
    const std::string stored = setting("Chname" + digits, "");
    return stored.empty() ? "Ch" + digits : stored;
}

void ControllerLink::setTimer(LinkTimer timer, bool enabled) {
    bool& flag = timer == LinkTimer::Timer3 ? s.Timer3Enabled
               : timer == LinkTimer::Timer4 ? s.Timer4Enabled : s.Timer5Enabled;
    flag = enabled;
    w.enableTimer(timer, enabled);
}

// ---- the common road --------------------------------------------------------------------

std::string ControllerLink::transact(int ch, const std::string& cmd, const std::string& item,
                                     const std::string& data, int tries) {
    // A failure raised by the component counts as no answer: a stale reply must never be
    // taken for this request's.
    try {
        comm.RecvBufClear();
        comm.SendBufClear();
    } catch (const std::exception&) {
    }
    s.CommSubAddr = " ";
    s.CommAddr = std::string(1, static_cast<char>(ch + 32));
    endIfTerminated();
    std::string reply;
    try {
        reply = comm.RWcomm(s.CommAddr, s.CommSubAddr, cmd, item, data, static_cast<std::int16_t>(tries));
    } catch (const std::exception&) {
    }
    // Cut short by SIGTERM: no answer, and no failure either.
    endIfTerminated();
    return reply;
}

void ControllerLink::reportFailure(const std::string& reply, int ch) {
    switch (first(reply)) {
    case NAK:
        w.setStatusPanel(1, "NG");
        History_Write("NAK", ch, 0);
        break;
    case ESC:
        History_Write("CHKSUM", ch, 0);
        break;
    default:
        w.setCommErrorNoticeVisible(true);
        s.ComErrPending = -1;
        break;
    }
}

ControllerLink::ReadOutcome ControllerLink::storeRead(const std::string& reply, int ch, int item) {
    const char answer = first(reply);
    if (answer != ACK) {
        // A run of refusals of one item is one record, and so is a run of replies that fail their
        // check; each run ends only at a good answer. The poll asks the item again at every cycle,
        // and a record each time would bury the alarms in the history.
        if (answer != NAK && answer != ESC) {
            reportFailure(reply, ch);
            return ReadOutcome::Failed;
        }
        auto& run = answer == NAK ? s.RefusalRun[ch] : s.ChecksumRun[ch];
        if (!run[item]) reportFailure(reply, ch);
        else if (answer == NAK) w.setStatusPanel(1, "NG");
        run.set(item);
        return answer == NAK ? ReadOutcome::Refused : ReadOutcome::Failed;
    }
    s.RefusalRun[ch].reset(item);
    s.ChecksumRun[ch].reset(item);
    w.setStatusPanel(1, "OK");
    return ReadDataSet(reply, ch, item) ? ReadOutcome::Stored : ReadOutcome::NoWord;
}

void ControllerLink::readItem(int ch, int item) {
    std::string reply = transact(ch, " ", s.ItemCodeTable[item], "", 6);
    s.ComErrPending = 0;
    switch (storeRead(reply, ch, item)) {
    case ReadOutcome::Stored:
        break;
    case ReadOutcome::Refused:
        // A refusal is the controller's answer: asked again, it would only be refused again.
        noReadAgain(ch, item);
        break;
    default:
        // Not read: the table keeps what it knew, and the item is asked for again.
        if (readAgainItem(item)) readAgainLater(ch, item);
        break;
    }
}

void ControllerLink::readHeaterBits(int ch) {
    const std::string item = s.ModelFlag[ch] == -1 ? setting("RMX_hb", "FBAC") : setting("QZ_hb", "FBB0");
    std::string reply = transact(ch, "a", item, "", 6);
    s.ComErrPending = 0;
    if (first(reply) == ACK) {
        w.setStatusPanel(1, "OK");
        Int16 v = 0;
        std::string word = reply.size() > 8 ? reply.substr(8, 4) : std::string();
        if (readWord(word, v)) {
            s.Info00A1[ch] = static_cast<Int16>(s.Info00A1[ch] | (v & 0x0600));
            return;
        }
    } else {
        reportFailure(reply, ch);
        // A refusal is the controller's answer: the option word stands without the bits, and
        // they are not asked for again.
        if (first(reply) == NAK) return;
    }
    // Without its bits the option word is not what the controller holds: it counts as not read,
    // and the word and its bits are read again together.
    s.Known[ch][7] = false;
    readAgainLater(ch, 7);
}

void ControllerLink::readAgainLater(int ch, int item, bool written) {
    if (s.ChAbsent[ch] != 0 || (s.ReadAgain[ch][item] && !written)) return;
    s.ReadAgain[ch].set(item);
    // A new failure is asked for at the channel's next answer, whatever pause older ones earned.
    s.ReadAgainWait[ch] = s.ReadAgainPause[ch] = 0;
}

void ControllerLink::noReadAgain(int ch, int item) {
    if (!s.ReadAgain[ch][item]) return;
    s.ReadAgain[ch].reset(item);
    if (s.ReadAgain[ch].none()) s.ReadAgainWait[ch] = s.ReadAgainPause[ch] = 0;
}

void ControllerLink::keep(int ch, int item, Int16 v) {
    switch (item) {
    case 0: s.PvData[ch] = v; break;
    case 1: s.MvData[ch] = v; break;
    case 2: s.Mv2Data[ch] = v; break;
    case 4: s.StatusWord[ch] = v; break;
    case 7: s.Info00A1[ch] = v; break;
    case 8: s.Info00A2[ch] = v; break;
    case 9: s.Info00A3[ch] = v; break;
    // The range word of an RMX-510 is kept only as the input-range table it chooses.
    case 6: s.RangeTableSel[ch] = v <= 768 ? -1 : 0; break;
    default: s.DataSet[ch][item] = v; break;
    }
    s.Held[ch][item] = v;
    s.Known[ch][item] = true;
    noReadAgain(ch, item);
}

void ControllerLink::giveBack(int ch, int item) {
    s.DataSet[ch][item] = s.Held[ch][item];
}

void ControllerLink::forget(int ch, int item) {
    giveBack(ch, item);
    s.Known[ch][item] = false;
}

void ControllerLink::statusSwitches(int ch) {
    const int word = static_cast<std::uint16_t>(s.StatusWord[ch]);
    keep(ch, 45, (word & 0x0400) ? 1 : 0);
    keep(ch, 46, (word & 0x4000) ? 1 : 0);
}

bool ControllerLink::ReadDataSet(const std::string& StrRecv, int ch, int item) {
    if (ch < 0 || ch >= kChannels || item < 0 || item >= kItems) return false;
    // A reply without a data word was not a read of this item: keep what the table holds.
    Int16 v = 0;
    if (!readWord(comm.GetNData(StrRecv, 1), v)) return false;
    const bool wasManual = isKnown(s, ch, 4) && (s.StatusWord[ch] & 0x4000);
    keep(ch, item, v);
    // A switch into manual mode, seen as the manual bit coming on: the manual MV read before it
    // may not be what the controller holds now.
    if (item == 4 && !wasManual && (v & 0x4000)) forget(ch, 47);
    // The status word tells the output and auto/manual switches of the primary family, which
    // are never read on their own: only once the model word has told the family.
    if (item == 4) {
        s.ReReadSinceStatusRead[ch] = false;
        if (familyKnown(s, ch) && s.ModelFlag[ch] == 0) statusSwitches(ch);
        AlarmChk(ch);
    } else if (item == 8) {
        s.ModelFlag[ch] = (v & 7) == 4 ? -1 : 0;
        if (s.ModelFlag[ch] == 0 && isKnown(s, ch, 4)) statusSwitches(ch);
    }
    return true;
}

// ---- the dispatcher ---------------------------------------------------------------------

void ControllerLink::communicate() {
    try {
        comm.setEventsCheck(true);
    } catch (const std::exception&) {
    }
    unlessEnded([&] {
        std::string r = OpenCommPort();
        s.RequestMode = r.empty() ? 6 : 0;
        setTimer(LinkTimer::Timer4, true);
    });
}

void ControllerLink::Timer4_Timer() {
    if (!unlessEnded([&] { serveRequest(); })) setTimer(LinkTimer::Timer4, false);
}

void ControllerLink::serveRequest() {
    switch (s.RequestMode) {
    case 0:
        Setdata_read();
        w.finishOpening();
        if (s.ChartWasRunning != 0) w.chartAutoRun();
        resumeLogging(numberOf(setting("log_start", "0")) == 1);
        nextRequest();
        break;
    case 1:
        ReadMonitorData();
        w.refreshDisplay();
        if (!s.FirstPollDone) {
            s.FirstPollDone = true;
            if (s.ChartWasRunning != 0) {
                s.ChartSkipTick = true;
                w.chartAutoRun();
            }
        }
        // A request that found the slots busy while this step ran waits for the next tick.
        if (s.RequestMode == 1 && !s.Waiting.empty()) nextRequest();
        break;
    case 2: {
        const int ch = s.Posted.pending ? s.Posted.channel : s.WriteChannel;
        const bool reRead = s.Posted.pending ? s.Posted.reRead : s.ReReadAfterWrite;
        WriteOneSetting();
        if (reRead && ch >= 0 && ch < kChannels) {
            // The re-read follows at once; one that waited for the same channel is this one.
            std::erase_if(s.Waiting, [ch](const WaitingRequest& r) { return r.mode == 5 && r.channel == ch; });
            s.RequestChannel = static_cast<Int16>(ch);
            s.ReReadItemsOnly = false;
            s.RequestMode = 5;
        } else {
            nextRequest();
        }
        break;
    }
    case 3: WriteSetTableShort(); nextRequest(); break;
    case 4: WriteSetTable(); nextRequest(); break;
    case 5: ReadPara_setflg(); nextRequest(); break;
    case 6:
        if (s.CommHold) {
            s.RequestMode = 0;
        } else if (!OpenCommPort().empty()) {
            s.RequestMode = 0;
        } else {
            w.processEvents();
        }
        break;
    case 7: WriteSetTableShort2(); nextRequest(); break;
    case 8: WriteSetTable2(); nextRequest(); break;
    default: nextRequest(); break;
    }
}

void ControllerLink::resumeLogging(bool wasLogging) {
    if (wasLogging) {
        if (numberOf(setting("Check1", "0")) == 1)
            w.setLogFileCaption(setting("Log_Filename", w.defaultLogFilePath()));
        else
            w.setLogFileCaption(setting("Log_Filename", "0"));
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        if (s.ChAbsent[ch] == 1) w.setLogChannelBox(ch, false, false);
        else w.enableLogChannelBox(ch);
    }
    if (!wasLogging) return;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (w.logChannelBoxChecked(ch)) {
            ReadMonitorData();
            w.refreshDisplay();
        }
    }
    w.startLogging();
}

void ControllerLink::Timer3_Timer() {
    w.setKeyNoticeVisible(false);
    setTimer(LinkTimer::Timer3, false);
}

void ControllerLink::Timer6_Timer() {
    if (s.ComErrPending == 0 && s.ErrChCount == 0) w.setCommErrorNoticeVisible(false);
}

void ControllerLink::SendSetItem() { SendSetItem(s.SetChannel, s.SetItemNo); }

void ControllerLink::SendSetItem(int ch, int item) {
    if (item == 55) {
        s.ReReadAfterWrite = false;  // nothing is written
        if (ch < 0 || ch >= kChannels) return;
        platform::SaveSetting(kSection, "UNIT" + lastDigits(ch + 10001, 3), s.UnitText[ch]);
        return;
    }
    PostSingleWrite(ch, item);
}

void ControllerLink::PostSingleWrite(int ch, int item) {
    // The flag belongs to this write, posted or not: a later one must not re-read because of it.
    const bool reRead = std::exchange(s.ReReadAfterWrite, false);
    if (ch < 0 || ch >= kChannels || item < 0 || item >= kItems) return;
    WaitingRequest r{2, ch, PostedWrite{true, ch, item, s.ItemCodeTable[item], s.DataSet[ch][item], reRead}, {}, false};
    post(r);
}

bool ControllerLink::reReadPending(int ch, bool itemsOnly) const {
    // A whole re-read serves for the items to read again too.
    auto serves = [&](bool pendingItemsOnly) { return !pendingItemsOnly || itemsOnly; };
    if (s.RequestMode == 5 && s.RequestChannel == ch && serves(s.ReReadItemsOnly)) return true;
    for (const WaitingRequest& r : s.Waiting)
        if (r.mode == 5 && r.channel == ch && serves(r.itemsOnly)) return true;
    return false;
}

void ControllerLink::PostReRead(int ch) {
    if (ch < 0 || ch >= kChannels || reReadPending(ch, false)) return;
    post(WaitingRequest{5, ch, {}, {}, false});
}

void ControllerLink::askReadAgain(int ch) {
    if (s.ReadAgain[ch].none()) return;
    if (s.ReadAgainWait[ch] > 0 && --s.ReadAgainWait[ch] > 0) return;
    if (!reReadPending(ch, true)) post(WaitingRequest{5, ch, {}, {}, true});
}

void ControllerLink::PostTableWrite(int ch, Int16 mode, const TableValues& values) {
    if (ch < 0 || ch >= kChannels) return;
    post(WaitingRequest{mode, ch, {}, values, false});
}

void ControllerLink::WithdrawTableWrite(int ch, Int16 mode) {
    if (s.RequestMode == mode && s.WriteChannel == ch) {
        s.PostedTable.reset();
        nextRequest();
        return;
    }
    std::erase_if(s.Waiting, [&](const WaitingRequest& r) { return r.mode == mode && r.channel == ch; });
}

void ControllerLink::post(const WaitingRequest& r) {
    if (s.RequestMode == 1) makeCurrent(r);
    else s.Waiting.push_back(r);
}

void ControllerLink::makeCurrent(const WaitingRequest& r) {
    s.RequestMode = r.mode;
    switch (r.mode) {
    case 2:
        s.Posted = r.write;
        s.WriteItemCode = r.write.itemCode;
        s.WriteChannel = static_cast<Int16>(r.channel);
        break;
    case 5:
        s.RequestChannel = static_cast<Int16>(r.channel);
        s.ReReadItemsOnly = r.itemsOnly;
        break;
    default:
        s.WriteChannel = static_cast<Int16>(r.channel);
        s.PostedTable = r.table;
        break;
    }
}

void ControllerLink::nextRequest() {
    s.RequestMode = 1;
    if (s.Waiting.empty()) return;
    const WaitingRequest r = s.Waiting.front();
    s.Waiting.pop_front();
    ++s.WaitingTaken;
    makeCurrent(r);
}

bool ControllerLink::WaitForTransfer(int limitMs) {
    using Clock = std::chrono::steady_clock;
    auto giveUp = Clock::now() + std::chrono::milliseconds(limitMs);
    std::uint32_t taken = s.WaitingTaken;
    while (s.TransferBusy) {
        // Requests posted before this one are served first: each one taken starts the limit anew.
        if (s.WaitingTaken != taken) {
            taken = s.WaitingTaken;
            giveUp = Clock::now() + std::chrono::milliseconds(limitMs);
        }
        if (Clock::now() >= giveUp || platform::terminationAsked()) return false;
        w.processEvents();
        if (s.TransferBusy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ---- the probe --------------------------------------------------------------------------

std::string ControllerLink::OpenCommPort() {
    std::string speed = setting("Speed", "9600");
    if (speed != "19200" && speed != "9600") {
        speed = "9600";
        platform::SaveSetting(kSection, "Speed", "9600");
        w.setCommDialogRate("9600");
    }
    std::string port = setting("Port", "COM1");
    return ScanChannels(port, speed);
}

std::string ControllerLink::ScanChannels(const std::string& port, const std::string& speed) {
    auto attempt = [](auto&& f) {
        try {
            f();
        } catch (const std::exception&) {
        }
    };
    std::string reply;
    attempt([&] { comm.PortClose(); });
    if (s.Time_Count >= 1 && s.Time_Count <= 14) {
        w.checkTimeOutMenu(s.Time_Count);
        comm.setTimeOut(timeOutOfChoice(s.Time_Count));
    }
    attempt([&] { comm.setSendwait(s.Waittime); });
    attempt([&] { comm.setPort(port); });
    attempt([&] { comm.setBaudRate(speed); });
    if (s.CommHold) return {};
    if (!s.CommDlgShown) {
        attempt([&] { comm.PortOpen(); });
        const WaitingWindowAnswers answers(comm, w);
        for (int ch = 0; ch < kChannels; ++ch) {
            reply = transact(ch, " ", s.ItemCodeTable[0], "", 1);
            s.ComErrPending = 0;
            if (first(reply) == ACK) {
                w.setStatusPanel(1, "OK");
                break;
            }
            w.setStatusPanel(1, "NG");
            if (first(reply) != NAK && first(reply) != ESC) s.ComErrPending = -1;
        }
    }
    if (first(reply) == ACK) return "ok";
    if (!s.CommDlgShown) {
        endIfTerminated();
        w.setCommDialogPort(setting("Port", "COM1"));
        w.setCommDialogRate(setting("Speed", "9600"));
        s.CommDlgShown = true;
        attempt([&] { comm.PortClose(); });
        w.showCommDialogModal();
        // SIGTERM ends the dialog's wait as no answer of it.
        endIfTerminated();
    }
    return {};
}

// ---- full read --------------------------------------------------------------------------

void ControllerLink::demonstrationFill() {
    static const int tens[] = {12, 13, 34, 38, 41, 42};
    static const int zeros[] = {11, 18, 19, 20, 21, 22, 23, 25, 26, 27, 29, 30, 31, 33, 35, 37,
                                39, 40, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52};
    for (int ch = 0; ch < kChannels; ++ch) {
        auto& d = s.DataSet[ch];
        s.ChAbsent[ch] = 0;
        s.PvData[ch] = static_cast<Int16>(ch + 30);
        s.MvData[ch] = 1000;
        s.Mv2Data[ch] = s.StatusWord[ch] = s.Info0086[ch] = s.Info00A3[ch] = 0;
        s.Info0083[ch] = static_cast<Int16>(ch + 100);
        s.Info00A1[ch] = 132;
        s.Info00A2[ch] = 4;
        d[10] = static_cast<Int16>(ch + 100);
        for (int i : tens) d[i] = 10;
        d[14] = 200;
        d[15] = d[54] = 50;
        d[16] = d[17] = 30;
        d[24] = d[28] = 1370;
        d[32] = d[36] = 100;
        d[53] = 20;
        for (int i : zeros) d[i] = 0;
    }
    s.Held = s.DataSet;
    markAllKnown(s);
}

void ControllerLink::Setdata_read() {
    if (s.CommHold) {
        demonstrationFill();
        return;
    }
    // Nothing is known of the line until it is read.
    s.Known = {};
    s.RefusalRun = {};
    s.ChecksumRun = {};
    s.FlagRefusalRun = {};
    s.ReadAgain = {};
    s.ReadAgainWait = {};
    s.ReadAgainPause = {};
    s.CommAddr = " ";
    s.CommSubAddr = " ";
    try {
        comm.RecvBufClear();
        comm.SendBufClear();
    } catch (const std::exception&) {
    }
    const WaitingWindowAnswers answers(comm, w);
    float progress = 0;
    auto step = [&](float by) {
        progress += by;
        w.setOpeningProgress(progress);
    };

    // 1. Presence, model word and output configuration.
    for (int ch = 0; ch < kChannels; ++ch) {
        std::string reply = transact(ch, " ", "0000", "", 3);
        s.ComErrPending = 0;
        if (first(reply) == ACK) {
            w.setStatusPanel(1, "OK");
        } else {
            w.setStatusPanel(1, "NG");
            if (first(reply) != NAK && first(reply) != ESC) s.ComErrPending = -1;
        }
        s.ChAbsent[ch] = first(reply) == ACK ? 0 : 1;
        if (s.ChAbsent[ch] == 0) {
            readItem(ch, 8);
            readItem(ch, 7);
        }
        step(10);
    }
    // 2. Model family: worked out as each model word was read. A channel whose model word was
    // not read has no family until it is read again.
    for (int ch = 0; ch < kChannels; ++ch) step(1);
    // 3. Range table of the RMX-510 channels.
    for (int ch = 0; ch < kChannels; ++ch) {
        if (s.ChAbsent[ch] == 0 && familyKnown(s, ch) && s.ModelFlag[ch] == -1) readItem(ch, 6);
        step(1);
    }
    // 4. Items the RMX-510 family lacks.
    for (int item = 0; item < kItems; ++item) s.ItemNotOnRMX[item] = inItems(itemsNotOnRmx(), item) ? -1 : 0;
    // 5. Identification requests.
    for (int ch = 0; ch < kChannels; ++ch) {
        if (s.ChAbsent[ch] != 1) {
            std::string reply = transact(ch, "P", "0000", "8889", 6);
            s.ComErrPending = 0;
            if (first(reply) == ACK) w.setStatusPanel(1, "OK");
            else reportFailure(reply, ch);

            // The heater-burnout code is the family's own: asked once the family is known, and
            // only of an option word that was read, which the bits complete.
            if (familyKnown(s, ch) && s.Known[ch][7]) readHeaterBits(ch);

            reply = transact(ch, "q", "0000", "0000", 6);
            s.ComErrPending = 0;
            if (first(reply) == ACK) w.setStatusPanel(1, "OK");
            else reportFailure(reply, ch);
        }
        step(1);
    }
    // 6. Parameters.
    for (int ch = 0; ch < kChannels; ++ch) {
        if (s.ChAbsent[ch] == 0) {
            readItem(ch, 0);
            for (int item = kFirstSettingItem; item < kItems; ++item)
                if (asksItem(s, ch, item)) readItem(ch, item);
        }
        step(1);
    }
    // 7. Units.
    for (int i = 1; i <= kChannels; ++i) s.UnitText[i - 1] = setting("UNIT" + lastDigits(i + 10000, 3), "%");
}

// ---- re-read ----------------------------------------------------------------------------

void ControllerLink::ReadPara_setflg() {
    const int ch = s.RequestChannel;
    if (ch < 0 || ch >= kChannels) return;
    if (std::exchange(s.ReReadItemsOnly, false)) return readItemsAgain(ch);
    if (!s.CommHold) {
        s.ReReadSinceStatusRead[ch] = true;
        std::string reply = transact(ch, "P", "0070", "0001", 6);
        s.ComErrPending = 0;
        if (first(reply) == ACK) {
            w.setStatusPanel(1, "OK");
            s.FlagRefusalRun[ch] = false;
        } else if (first(reply) == NAK && reply.size() > 2 && reply[2] == '5') {
            w.setStatusPanel(1, "NG");
            return;
        } else if (first(reply) == NAK) {
            // One record for a run of refusals, as for a refused poll item.
            if (std::exchange(s.FlagRefusalRun[ch], true)) w.setStatusPanel(1, "NG");
            else reportFailure(reply, ch);
        } else {
            reportFailure(reply, ch);
        }
        w.setStatusPanel(4, platform::ResText(454));
        readFamilyAgain(ch);
        for (int item = kFirstSettingItem; item < kItems; ++item)
            if (asksItem(s, ch, item)) readItem(ch, item);
    }
    w.setStatusPanel(4, "");
    s.ReReadAfterWrite = false;
}

void ControllerLink::readFamilyAgain(int ch) {
    const bool hadFamily = familyKnown(s, ch);
    const bool hadOptions = hadFamily && s.Known[ch][7];
    const std::bitset<kItems> waiting = s.ReadAgain[ch];
    const Int16 wait = s.ReadAgainWait[ch], pause = s.ReadAgainPause[ch];
    if (s.ReadAgain[ch][8]) readItem(ch, 8);
    if (!hadFamily && familyKnown(s, ch)) {
        if (s.ModelFlag[ch] == -1 && !s.Known[ch][6]) readAgainLater(ch, 6);
        for (int item = kFirstSettingItem; item < kItems; ++item) {
            if (!familyHas(s, ch, item)) noReadAgain(ch, item);
            else if (asksItem(s, ch, item) && !s.Known[ch][item]) readAgainLater(ch, item);
        }
    }
    if (s.ReadAgain[ch][7]) readItem(ch, 7);
    if (s.ReadAgain[ch][6] && familyKnown(s, ch) && s.ModelFlag[ch] == -1) readItem(ch, 6);
    // A model or option word read now: the heater-burnout bits it lacks are asked for.
    if (!hadOptions && familyKnown(s, ch) && s.Known[ch][7]) {
        readHeaterBits(ch);
        // An option word that waited and is back for its bits failed again, not anew: unless
        // something else failed anew, its back-off goes on.
        if (waiting[7] && s.ReadAgain[ch][7] && (s.ReadAgain[ch] & ~waiting).none()) {
            s.ReadAgainWait[ch] = wait;
            s.ReadAgainPause[ch] = pause;
        }
    }
}

void ControllerLink::readItemsAgain(int ch) {
    if (s.CommHold || s.ChAbsent[ch] != 0 || s.ReadAgain[ch].none()) return;
    w.setStatusPanel(4, platform::ResText(454));
    readFamilyAgain(ch);
    const std::bitset<kItems> items = s.ReadAgain[ch];
    // An item of one family waits while the channel's family is not known.
    for (int item = kFirstSettingItem; item < kItems; ++item)
        if (items[item] && familyHas(s, ch, item)) readItem(ch, item);
    w.setStatusPanel(4, "");
    // Items that keep failing are asked for less and less often.
    if (s.ReadAgain[ch].any()) {
        s.ReadAgainPause[ch] = static_cast<Int16>(std::min(2 * s.ReadAgainPause[ch] + 1, 31));
        s.ReadAgainWait[ch] = static_cast<Int16>(s.ReadAgainPause[ch] * kPollPhases);
    }
}

void ControllerLink::statecomchk(int ch) {
    if (ch < 0 || ch >= kChannels) return;
    if ((s.StatusWord[ch] & 0x8000) && !s.ReReadSinceStatusRead[ch]) PostReRead(ch);
    if (s.DataSet[ch][11] == 1) {
        if (!s.AtRunFlag[ch]) s.AtRunFlag[ch] = true;
    } else if (s.AtRunFlag[ch]) {
        s.AtRunFlag[ch] = false;
        PostReRead(ch);
    }
}

// ---- normal poll and retry --------------------------------------------------------------

int ControllerLink::pollItem(int ch) const {
    switch (s.PollPhase) {
    case 0: return 0;
    case 1: return 4;
    case 2: return 11;
    case 3:
        // The manual MV is a QZ-510 item: asked only of a channel known to be one.
        if (!familyKnown(s, ch) || s.ModelFlag[ch] == -1) return 0;
        return isKnown(s, ch, 4) && (s.StatusWord[ch] & 0x4000) ? 47 : 0;
    default:
        if (s.PollMv2Turn == 0) return 1;
        if (familyKnown(s, ch) && (s.Info00A2[ch] & 7) == 4) return 1;
        if (isKnown(s, ch, 7) && (s.Info00A1[ch] & 2)) return 2;
        return 1;
    }
}

void ControllerLink::advancePoll() {
    const Int16 channel = s.PollChannel, phase = s.PollPhase, turn = s.PollMv2Turn;
    for (int tried = 0; tried < kChannels; ++tried) {
        if (++s.PollChannel > 94) {
            s.PollChannel = 0;
            if (++s.PollPhase > 4) {
                s.PollPhase = 0;
                s.PollMv2Turn = s.PollMv2Turn == -1 ? 0 : -1;
            }
        }
        if (s.ChAbsent[s.PollChannel] == 0) return;
    }
    // No channel is present: the position stays where it was.
    s.PollChannel = channel;
    s.PollPhase = phase;
    s.PollMv2Turn = turn;
}

void ControllerLink::ReadMonitorData() {
    const int ch = s.PollChannel;
    s.CommSubAddr = " ";
    const int item = pollItem(ch);
    w.setStatusPanel(1, "");
    if (s.ChAbsent[ch] == 0 && !s.CommHold) {
        std::string reply = transact(ch, " ", s.ItemCodeTable[item], "", 6);
        s.ComErrPending = 0;
        const ReadOutcome got = storeRead(reply, ch, item);
        // Every answer of the channel moves its items to read again on.
        if (got != ReadOutcome::Failed) askReadAgain(ch);
        switch (first(reply)) {
        case ACK:
            if (s.ChRetryHold[ch] == 1) s.ChRetryHold[ch] = 0;
            // A channel whose retry went unanswered starts its countdown again, so that
            // Timer5 can retry and clear it.
            if (s.ChComErr[ch] == 1 && s.ChRetryCount[ch] == 0) {
                s.ChRetryCount[ch] = 3;
                if (!s.Timer5Enabled) setTimer(LinkTimer::Timer5, true);
            }
            break;
        case NAK:
        case ESC:
            break;
        default:
            if (s.ChComErr[ch] == 0) {
                ++s.ErrChCount;
                if (!s.Timer5Enabled) setTimer(LinkTimer::Timer5, true);
            }
            s.ChComErr[ch] = 1;
            s.ChRetryHold[ch] = 1;
            s.PvData[ch] = 0;
            s.Known[ch][0] = false;
            s.ChRetryCount[ch] = 3;
            w.showChannelCommError(ch);
            if (s.ChErrMark[ch] == 0) {
                History_Write("", ch, 0);
                s.ChErrMark[ch] = 1;
            }
            break;
        }
    }
    if (item == 4 || item == 11) statecomchk(ch);
    advancePoll();
    w.setChartMaxCh(94);
}

void ControllerLink::Timer5_Timer() {
    if (!unlessEnded([&] { retryChannels(); })) setTimer(LinkTimer::Timer5, false);
}

void ControllerLink::retryChannels() {
    for (int ch = 0; ch < kChannels; ++ch) {
        if (s.ChAbsent[ch] != 0 || s.ChRetryCount[ch] <= 0) continue;
        if (s.ChRetryHold[ch] == 0) --s.ChRetryCount[ch];
        if (s.ChRetryCount[ch] != 0) continue;
        std::string reply = transact(ch, " ", s.ItemCodeTable[0], "", 6);
        if (reply.empty()) continue;
        s.ComErrPending = 0;
        const ReadOutcome got = storeRead(reply, ch, 0);
        if (got != ReadOutcome::Stored && got != ReadOutcome::NoWord) continue;
        s.ChComErr[ch] = 0;
        History_Write("", ch, -1);
        s.ChErrMark[ch] = 0;
        if (s.ErrChCount != 0) --s.ErrChCount;
        if (s.ErrChCount == 0) {
            setTimer(LinkTimer::Timer5, false);
            w.setCommErrorNoticeVisible(false);
        }
    }
}

// ---- alarms and history -----------------------------------------------------------------

void ControllerLink::AlarmChk(int ch) {
    static const struct { int mask; const char* kind; } bits[] = {
        {0x0004, "Alarm1"}, {0x0008, "Alarm2"}, {0x0040, "HB"},
        {0x0080, "LP"},     {0x0100, "UPS"},    {0x0200, "DOWNS"}};
    if (ch < 0 || ch >= kChannels) return;
    const int word = static_cast<std::uint16_t>(s.StatusWord[ch]);
    for (int k = 0; k < 6; ++k) {
        const bool on = (word & bits[k].mask) != 0;
        if (on && !s.AlarmState[ch][k]) {
            s.AlarmState[ch][k] = true;
            History_Write(bits[k].kind, ch, -1);
        } else if (!on && s.AlarmState[ch][k]) {
            s.AlarmState[ch][k] = false;
            History_Write(bits[k].kind, ch, 0);
        }
    }
    const bool tuning = (word & 0x0800) != 0;
    if (tuning && !s.AlarmState[ch][6]) {
        s.AlarmState[ch][6] = true;
    } else if (!tuning && s.AlarmState[ch][6]) {
        s.AlarmState[ch][6] = false;
        keep(ch, 11, 0);
    }
}

void ControllerLink::History_Start(const std::string& head) {
    struct stat st {};
    // A start within the same minute goes on with the file of the run before.
    if (::stat(s.HistoryFile.c_str(), &st) == 0 && st.st_size > 0) return;
    historyHead_ = head;
    // Whole or not at all, as every record after it.
    if (const int err = appendWhole(s.HistoryFile, historyHead_)) historyFailures_.failed(err);
    else historyHead_.clear();
}

void ControllerLink::History_Write(const std::string& kind, int ch, int onOff) {
    static const struct { const char* kind; int on; int off; bool popup; } kinds[] = {
        {"Alarm1", 400, 401, true}, {"Alarm2", 402, 403, true}, {"HB", 404, 405, true},
        {"LP", 406, 407, true},     {"UPS", 408, 409, true},    {"DOWNS", 410, 411, true},
        {"NAK", 412, 412, false},   {"CHKSUM", 413, 413, false}};
    std::string contents;
    bool popup = false;
    if (kind.empty()) {
        contents = platform::ResText(onOff == 0 ? 415 : 416);
    } else {
        for (const auto& k : kinds) {
            if (kind != k.kind) continue;
            contents = platform::ResText(onOff == -1 ? k.on : k.off);
            popup = k.popup && onOff == -1;
        }
    }
    record(ch, contents, popup);
}

void ControllerLink::History_Record(int ch, const std::string& contents) { record(ch, contents, false); }

void ControllerLink::record(int ch, const std::string& contents, bool popup) {
    const std::tm now = s.Now();
    int row = s.HistoryRow;
    if (row < 1 || row > kHistoryRows) row = s.HistoryRow = 1;
    auto& ring = s.HistoryRows[row - 1];

    ring[0] = std::to_string(now.tm_year + 1900) + "/" + std::to_string(now.tm_mon + 1) + "/" +
              std::to_string(now.tm_mday);
    w.setHistoryCell(row, 0, ring[0]);
    int hour12 = now.tm_hour % 12 == 0 ? 12 : now.tm_hour % 12;
    ring[1] = std::to_string(hour12) + ":" + std::to_string(now.tm_min) + ":" + std::to_string(now.tm_sec) +
              (now.tm_hour < 12 ? " AM" : " PM");
    w.setHistoryCell(row, 1, ring[1]);
    ring[2] = channelName(ch);
    w.setHistoryCell(row, 2, ring[2]);
    if (popup) w.showAlarmMessage(ring[2] + contents);
    ring[3] = contents;
    w.setHistoryCell(row, 3, contents);
    for (int col = 0; col < 4; ++col) w.setHistoryCell(row + 1, col, "");
    s.HistoryRow = static_cast<Int16>(row == kHistoryRows ? 1 : row + 1);

    // Whole or not at all, as a log row: a full disk leaves no torn line to glue the next to.
    // A head not written yet goes first, so that the file never starts without it.
    const std::string line = historyHead_ + quoted(ring[1]) + ',' + quoted(ring[2]) + ',' + quoted(contents) + "\r\n";
    if (const int err = appendWhole(s.HistoryFile, line)) {
        historyFailures_.failed(err);
    } else {
        historyFailures_.written();
        historyHead_.clear();
    }
}

// ---- writes -----------------------------------------------------------------------------

void ControllerLink::WriteOneSetting() {
    PostedWrite p = s.Posted;
    s.Posted.pending = false;
    if (!p.pending) {
        // Posted without the fixed record: take the slots as they stand now.
        int item = s.SetItemNo >= 0 && s.SetItemNo < kItems ? s.SetItemNo : 0;
        int ch = s.WriteChannel >= 0 && s.WriteChannel < kChannels ? s.WriteChannel : 0;
        p = PostedWrite{true, ch, item, s.WriteItemCode, s.DataSet[ch][item]};
    }
    if (s.CommHold) return;
    const std::string data = dataField(p.value);
    if (s.ChAbsent[p.channel] != 0) return giveBack(p.channel, p.item);

    std::string reply = transact(p.channel, "P", p.itemCode, data, 6);
    s.ComErrPending = 0;
    const bool written = first(reply) == ACK;
    if (written) {
        w.setStatusPanel(1, "OK");
    } else if (first(reply) == NAK && reply.size() > 2 && reply[2] == '5') {
        w.setStatusPanel(1, "NG");
        setTimer(LinkTimer::Timer3, true);
        w.setKeyNoticeVisible(true);
        w.beep();
    } else {
        reportFailure(reply, p.channel);
    }

    // The program's own auto/manual switch: the manual MV read before it may not be what the
    // controller holds after it.
    if (p.item == 46) forget(p.channel, 47);
    // Refused, the controller did not act on the write.
    const bool refused = first(reply) == NAK;
    reply = transact(p.channel, " ", p.itemCode, "", 6);
    s.ComErrPending = 0;
    const ReadOutcome back = storeRead(reply, p.channel, p.item);
    if (back == ReadOutcome::Stored) return;
    // Not read back: the table shows what the write got acknowledged; refused, what the
    // controller held before. With its reply lost or damaged the controller may hold either:
    // the item is not known. Not confirmed, it is read again once the channel answers, unless
    // the read-back was refused: that is the controller's answer.
    if (written) return keep(p.channel, p.item, p.value);
    if (refused) giveBack(p.channel, p.item);
    else forget(p.channel, p.item);
    if (back == ReadOutcome::Refused) noReadAgain(p.channel, p.item);
    else readAgainLater(p.channel, p.item, true);
}

void ControllerLink::transfer(const std::vector<int>& list, bool skipInputType, Int16 mode) {
    const int ch = s.WriteChannel;
    std::bitset<kItems> failed;
    if (ch >= 0 && ch < kChannels) {
        // What was posted with the request; posted without it, what the table knows now.
        TableValues values;
        if (s.PostedTable) {
            values = *s.PostedTable;
        } else {
            for (int item = 0; item < kItems; ++item)
                if (s.Known[ch][item]) values.set(item, s.DataSet[ch][item]);
        }
        // An input type the controller did not take: the values scaled by it would reach the
        // controller in another scale, so they are not sent, and the channel is not written.
        bool typeNotTaken = false;
        // Once its first write has gone out, SIGTERM lets the controller have the rest: cut off
        // there, it would hold part of one table and part of another. One that stops answering
        // meanwhile gets nothing after its first write that fails all its tries.
        std::optional<RemainingWrites> begun;
        for (size_t i = skipInputType ? 1 : 0; i < list.size(); ++i) {
            const int item = list[i];
            if (!values.sends[item] || s.ChAbsent[ch] != 0) continue;
            if (typeNotTaken && DependsOnInputType(item)) {
                failed.set(item);
                continue;
            }
            const Int16 v = values.value[item];
            if (s.CommHold) {
                keep(ch, item, v);
                continue;
            }
            if (!begun) {
                endIfTerminated();
                begun.emplace();
            }
            std::string reply = transact(ch, "P", s.ItemCodeTable[item], dataField(v), 6);
            s.ComErrPending = 0;
            if (first(reply) == ACK) {
                w.setStatusPanel(1, "OK");
                keep(ch, item, v);
            } else {
                reportFailure(reply, ch);
                failed.set(item);
                if (item == 51) typeNotTaken = true;
                // Refused, the controller kept its value; unanswered, it may hold either.
                if (first(reply) != NAK) forget(ch, item);
                readAgainLater(ch, item, true);
                // After SIGTERM, a write that got no answer through all its tries is the last.
                if (first(reply) != NAK && platform::terminationAsked()) break;
            }
        }
    }
    s.PostedTable.reset();
    w.setStatusPanel(4, "");
    s.LastTableWrite = {ch, mode, failed};
    s.TransferBusy = false;
}

void ControllerLink::WriteSetTable() { transfer(transferListQ(), false, 4); }
void ControllerLink::WriteSetTableShort() { transfer(transferListR(), false, 3); }
void ControllerLink::WriteSetTable2() { transfer(transferListQ(), true, 8); }
void ControllerLink::WriteSetTableShort2() { transfer(transferListR(), true, 7); }

}  // namespace qz
