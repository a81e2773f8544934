#pragma once
// The program's side of the line: the 50 ms request dispatcher and everything it runs (the
// probe, the full read, the poll with its error retry, the writes, the re-reads), alarm edge
// detection and the alarm history.

#include <string>

#include "csv_record.h"
#include "link_window.h"
#include "program_state.h"
#include "stdcomm.h"

namespace qz {

// Time-out in ms of each time-out choice 1..14.
int timeOutOfChoice(int timeCount);

// 16-bit two's complement as four upper-case hex digits ("FFFF" for -1).
std::string dataField(Int16 value);

// A data word as the controller sends it: hex digits up to the first other character, as a
// signed 16-bit value for four digits. False when the value does not fit 16 bits.
bool hexWordValue(const std::string& word, Int16& value);

class ControllerLink {
public:
    ControllerLink(ProgramState& state, valmor::STDComm& comm, LinkWindow& window);

    // Start-up and the timers. After SIGTERM a line operation goes no further: the exchange under
    // way ends at once, nothing of it counts as an answer or a failure, and these leave it there
    // (communicate starts no dispatcher; the timer that ran it stops). A whole-table write whose
    // first write has gone out is the exception: its controller gets its remaining writes, each
    // with its tries, up to its first write that gets no good answer; one not begun is not begun.
    // The reads, writes and the probe below are run only through them.
    void communicate();
    void Timer4_Timer();
    void Timer3_Timer();
    void Timer5_Timer();
    void Timer6_Timer();

    // Posting a single write: SendSetItem for the setting dialogs (SetItemNo, SetChannel, or
    // the item and channel a dialog was opened for), PostSingleWrite for the window's direct
    // commands. The channel, item, code and value are fixed here (and ReReadAfterWrite taken
    // with them); the dispatcher writes exactly those. Item 55, the unit text, is saved
    // instead of written.
    // Every post goes into the request slots when the dispatcher is polling, else it waits
    // behind what is pending: nothing posted is replaced or dropped, and the dispatcher serves
    // the requests one a tick in the order they were posted.
    void SendSetItem();
    void SendSetItem(int ch, int item);
    void PostSingleWrite(int ch, int item);
    // A re-read of a channel's parameters; one already pending for the channel serves.
    void PostReRead(int ch);
    // A whole-table write of a channel (mode 3, 4, 7 or 8) that sends `values` and nothing
    // else, whatever the table holds when it is served; and its withdrawal while it has not been
    // served. The table gets each value its controller acknowledges.
    void PostTableWrite(int ch, Int16 mode, const TableValues& values);
    void WithdrawTableWrite(int ch, Int16 mode);

    // Waits, running window events, until no whole-channel transfer is pending; false when
    // the dispatcher took nothing for `limitMs` while it was pending (the line is stuck or
    // the dispatcher is held up), or at once after SIGTERM.
    bool WaitForTransfer(int limitMs);

    // The line probe.
    std::string OpenCommPort();
    std::string ScanChannels(const std::string& port, const std::string& speed);

    // Reads.
    // Stores the reply's data word; false when the reply held none.
    bool ReadDataSet(const std::string& StrRecv, int ch, int item);
    void ReadPara_setflg();
    void Setdata_read();
    void ReadMonitorData();
    void statecomchk(int ch);

    // Alarms and history.
    void AlarmChk(int ch);
    void History_Write(const std::string& kind, int ch, int onOff);
    // A record of the channel with the text `contents`, written as the alarms' are.
    void History_Record(int ch, const std::string& contents);
    // Starts the history file `HistoryFile` with `head`, unless it holds records of a start
    // within the same minute. A head that cannot be written is told as a record is, and is
    // written before the next record.
    void History_Start(const std::string& head);

    // Writes.
    void WriteOneSetting();
    void WriteSetTable();        // mode 4, QZ-510
    void WriteSetTableShort();   // mode 3, RMX-510
    void WriteSetTable2();       // mode 8
    void WriteSetTableShort2();  // mode 7

    // Channel name as the window, the files and the history show it: an empty stored name is
    // the default "ChNN", so that every channel can be told.
    static std::string channelName(int ch);

private:
    // Timer4's step: the request the dispatcher serves now.
    void serveRequest();
    // Timer5's step: a channel in communication error asked again once its wait is over.
    void retryChannels();
    std::string transact(int ch, const std::string& cmd, const std::string& item,
                         const std::string& data, int tries);
    void reportFailure(const std::string& reply, int ch);
    // A history record, and with `popup` its alarm window.
    void record(int ch, const std::string& contents, bool popup);
    // What a read's reply came to.
    enum class ReadOutcome {
        Stored,   // its word is in the table
        NoWord,   // acknowledged without a data word
        Refused,  // NAK: the controller's answer
        Failed,   // a bad check or no answer
    };
    // A read's reply into its table, with the status panel or the failure's report: the one
    // place every read stores its reply.
    ReadOutcome storeRead(const std::string& reply, int ch, int item);
    void readItem(int ch, int item);
    // The heater-burnout bits of the option word, asked by the family's own code. Bits not
    // read leave the option word not read, and both to be read again.
    void readHeaterBits(int ch);
    // A value the controller gave or acknowledged goes into its table.
    void keep(int ch, int item, Int16 v);
    // A write not confirmed: the table gets back what the controller was last known to hold.
    void giveBack(int ch, int item);
    // A write whose outcome is unknown: the controller may hold either value.
    void forget(int ch, int item);
    // The output and auto/manual switches of a QZ-510, from its status word.
    void statusSwitches(int ch);
    // An item to read again once its channel answers. A failed write, or a read of an item not
    // on the list yet, is a new failure: asked for at the channel's next answer.
    void readAgainLater(int ch, int item, bool written = false);
    void noReadAgain(int ch, int item);
    // Posts the read of the channel's items to read again, when their wait is over; each
    // answered poll of the channel counts the wait down.
    void askReadAgain(int ch);
    // The model and option words to read again, before the items that depend on them; once the
    // model word is read, the items that waited for it are asked for as its family has them.
    void readFamilyAgain(int ch);
    void readItemsAgain(int ch);
    bool reReadPending(int ch, bool itemsOnly) const;
    int pollItem(int ch) const;
    void advancePoll();
    void setTimer(LinkTimer timer, bool enabled);
    void post(const WaitingRequest& r);
    void makeCurrent(const WaitingRequest& r);
    // The dispatcher's way back after a request: the next waiting one, else polling.
    void nextRequest();
    void transfer(const std::vector<int>& list, bool skipInputType, Int16 mode);
    void demonstrationFill();
    void resumeLogging(bool wasLogging);

    ProgramState& s;
    valmor::STDComm& comm;
    LinkWindow& w;
    // Message 414 for a run of history records that cannot be written.
    WriteFailureNotice historyFailures_{414};
    std::string historyHead_;  // the history file's head while it is not written
};

}  // namespace qz
