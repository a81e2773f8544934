// The link's own logic, without a line: value conversions, alarm edges and the history,
// re-read rules, the dispatcher's slots, the demonstration start.

#include <gtest/gtest.h>

#include <QDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "file_size_limit.h"
#include "link_fixture.h"
#include "pty_peer.h"
#include "recording_messages.h"
#include "settings_store.h"

using testsupport::LinkFixture;

namespace {

// Checks that dataField writes a signed 16-bit value as four hex digits in two's complement, so
// -100 gives FF9C. It also checks how hexWordValue reads a word: lower case is accepted, an empty
// word reads as 0, and reading stops at the first non-hex character, so "12G4" gives 0x12. An
// eight-digit word passes only when its value fits in 16 bits: "000001F4" gives 500 and "00012345"
// fails.
TEST(Values, DataFieldAndDataWords) {
    struct { qz::Int16 v; const char* field; } fields[] = {
        {0, "0000"}, {10, "000A"}, {-1, "FFFF"}, {-100, "FF9C"}, {-32768, "8000"}, {32767, "7FFF"}};
    for (auto f : fields) EXPECT_EQ(qz::dataField(f.v), f.field) << f.v;

    struct { const char* word; bool ok; qz::Int16 v; } words[] = {
        {"FFFF", true, -1}, {"8000", true, -32768}, {"7FFF", true, 32767}, {"0300", true, 768},
        {"01f4", true, 500}, {"", true, 0}, {"12G4", true, 0x12}, {"000001F4", true, 500},
        {"00012345", false, 0}};
    for (auto w : words) {
        qz::Int16 v = 0;
        EXPECT_EQ(qz::hexWordValue(w.word, v), w.ok) << w.word;
        if (w.ok) {
            EXPECT_EQ(v, w.v) << w.word;
        }
    }
    // timeOutOfChoice turns a choice index into a timeout: choices 1, 11 and 14 give 100, 1500 and
    // 4000, and 15, past the last choice, gives 0.
    EXPECT_EQ(qz::timeOutOfChoice(1), 100);
    EXPECT_EQ(qz::timeOutOfChoice(11), 1500);
    EXPECT_EQ(qz::timeOutOfChoice(14), 4000);
    EXPECT_EQ(qz::timeOutOfChoice(15), 0);
}

TEST(Values, ReadDataSetStoresOnlyAWordThatWasRead) {
    using testsupport::ownReply;
    LinkFixture f;
    // Item 0 stores into PvData and any other item into DataSet. Only a reply that carries a word
    // changes the slot: "!  000100FA" ends in 00FA and stores 250, while a write acknowledgement
    // or a short read reply leaves the seeded 777.
    struct { const char* name; std::string reply; int item; qz::Int16 expect; } cases[] = {
        {"a read's word", ownReply(0x06, "!  000100FA"), 10, 250},
        {"a write's acknowledgement has no word", ownReply(0x06, "! P0001"), 10, 777},
        {"a read reply without its word", ownReply(0x06, "!  0001"), 10, 777},
        {"the PV's own table", ownReply(0x06, "!  0080FFFF"), 0, -1},
    };
    for (const auto& c : cases) {
        // Both slots are reseeded before every case, so a word stored by an earlier case cannot
        // satisfy a later expectation.
        f.s.DataSet[1][10] = 777;
        f.s.PvData[1] = 777;
        f.link.ReadDataSet(c.reply, 1, c.item);
        EXPECT_EQ(c.item == 0 ? f.s.PvData[1] : f.s.DataSet[1][10], c.expect) << c.name;
    }
}

TEST(Alarms, EdgesBecomeRecordsFileLinesAndWindows) {
    LinkFixture f;
    // Sets a channel's status word and runs AlarmChk, which reacts only to bits that changed since
    // the word it last saw for that channel.
    auto status = [&](int ch, int word) {
        f.s.StatusWord[ch] = static_cast<qz::Int16>(word);
        f.link.AlarmChk(ch);
    };
    // 0x000C sets bits 2 and 3, which come out as alarms 1 and 2 turning on. HistoryRow is always
    // one more than the ring slot the next record takes, so two records leave it at 3, and
    // repeating the same word adds nothing.
    status(0, 0x000C);
    status(0, 0x000C);  // the same word again: nothing
    ASSERT_EQ(f.s.HistoryRow, 3);
    EXPECT_EQ(f.s.HistoryRows[0][3], "Alarm 1 was turned on.");
    EXPECT_EQ(f.s.HistoryRows[1][3], "Alarm 2 was turned on.");
    // Only the pop-up text is prefixed with the channel label, and labels are one-based: channel 0
    // shows as Ch01.
    EXPECT_EQ(f.w.alarmMessages, (std::vector<std::string>{"Ch01Alarm 1 was turned on.", "Ch01Alarm 2 was turned on."}));
    // Window rows sit one below ring slots, so ring slot 0 appears in window row 1.
    EXPECT_EQ((f.w.historyCells[{1, 0}]), "2026/12/12");
    EXPECT_EQ((f.w.historyCells[{1, 1}]), "1:5:7 PM");
    EXPECT_EQ((f.w.historyCells[{1, 2}]), "Ch01");
    // The row after the last record is cleared, every cell of it.
    for (int col = 0; col < 4; ++col) {
        ASSERT_EQ(f.w.historyCells.count({3, col}), 1u) << col;
        EXPECT_EQ(f.w.historyCells.at({3, col}), "");
    }

    // 0x0340 sets bits 6, 8 and 9 on channel 4, which is labelled Ch05. The records come out in
    // ascending bit order: heater burnout, overscale, underscale.
    status(4, 0x0340);
    EXPECT_EQ(f.s.HistoryRows[2][3], "Heater burnout alarm was turned on.");
    EXPECT_EQ(f.s.HistoryRows[3][3], "PV is in overscale.");
    EXPECT_EQ(f.s.HistoryRows[4][3], "PV is in underscale.");
    EXPECT_EQ(f.s.HistoryRows[2][2], "Ch05");
    // 0x0080 turns bit 7 (loop break) on and bits 6, 8 and 9 off, giving four records, again in
    // bit order.
    status(4, 0x0080);
    EXPECT_EQ(f.s.HistoryRows[5][3], "Heater burnout alarm was turned off.");
    EXPECT_EQ(f.s.HistoryRows[6][3], "Loop break alarm was turned on.");
    EXPECT_EQ(f.s.HistoryRows[7][3], "PV is now normal after overscale was released.");
    EXPECT_EQ(f.s.HistoryRows[8][3], "PV is now normal after underscale is released.");
    // Six pop-ups in all: two, then three, then the loop break alone.
    EXPECT_EQ(f.w.alarmMessages.size(), 6u);  // only switchings-on pop up

    // The file gets one line per record, nine here, each holding the quoted time, channel and text
    // but no date.
    auto lines = f.historyFileLines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "\"1:5:7 PM\",\"Ch01\",\"Alarm 1 was turned on.\"");
}

// Bit 0x0800 marks auto-tuning. While it stays set, DataSet[3][11] is left alone. Its falling edge
// resets that slot to 0 and writes no record, so HistoryRow stays at 1, an empty ring.
TEST(Alarms, AutoTuningBitClearsTheParameterWithoutARecord) {
    LinkFixture f;
    f.s.DataSet[3][11] = 1;
    f.s.StatusWord[3] = 0x0800;
    f.link.AlarmChk(3);
    f.link.AlarmChk(3);
    EXPECT_EQ(f.s.DataSet[3][11], 1);
    f.s.StatusWord[3] = 0;
    f.link.AlarmChk(3);
    EXPECT_EQ(f.s.DataSet[3][11], 0);
    EXPECT_EQ(f.s.HistoryRow, 1);
}

// A stored Chname01 replaces Ch01 as the label for channel 0. Even i writes CHKSUM and odd i
// writes NAK, with the seconds set to i % 60.
TEST(History, RingOfHundredAndTheClock) {
    LinkFixture f;
    platform::SaveSetting(platform::kSection, "Chname01", "Oven A");
    for (int i = 0; i < 101; ++i) {
        f.clock.tm_sec = i % 60;
        f.link.History_Write(i % 2 ? "NAK" : "CHKSUM", 0, 0);
    }
    // The ring has 100 slots, so record 101 (i = 100, second 40) overwrites slot 0 and HistoryRow
    // wraps to 2. Slot 1 still holds the NAK from i = 1, and the file keeps all 101 lines.
    EXPECT_EQ(f.s.HistoryRow, 2);
    EXPECT_EQ(f.s.HistoryRows[0][1], "1:5:40 PM");  // the 101st record
    EXPECT_EQ(f.s.HistoryRows[0][2], "Oven A");
    EXPECT_EQ(f.s.HistoryRows[1][3], "Negative acknowledgement was returned from controller.");
    EXPECT_EQ(f.historyFileLines().size(), 101u);

    // The time uses a 12-hour clock with no zero padding: hour 0 is 12 AM, 12 is 12 PM and 23 is
    // 11 PM.
    struct { int hour; const char* text; } clock[] = {{0, "12:5:7 AM"}, {12, "12:5:7 PM"}, {9, "9:5:7 AM"}, {23, "11:5:7 PM"}};
    for (auto c : clock) {
        f.clock = std::tm{};
        f.clock.tm_year = 126;
        f.clock.tm_mday = 1;
        f.clock.tm_hour = c.hour;
        f.clock.tm_min = 5;
        f.clock.tm_sec = 7;
        int row = f.s.HistoryRow;
        // With an empty code, a third argument of 0 records the error occurring and -1 records it
        // released. Channel 94 shows as Ch95. The record lands in slot HistoryRow - 1 as it was
        // before the write.
        f.link.History_Write("", 94, 0);
        EXPECT_EQ(f.s.HistoryRows[row - 1][1], c.text);
        EXPECT_EQ(f.s.HistoryRows[row - 1][0], "2026/1/1");
        EXPECT_EQ(f.s.HistoryRows[row - 1][2], "Ch95");
        EXPECT_EQ(f.s.HistoryRows[row - 1][3], "Communication error has occurred.");
    }
    f.link.History_Write("", 0, -1);
    EXPECT_EQ(f.s.HistoryRows[f.s.HistoryRow - 2][3], "Communication error has been released.");
    // Communication error records never pop up, unlike alarm switch-ons.
    EXPECT_TRUE(f.w.alarmMessages.empty());
}

TEST(History, UnwritableFileIsToldAndTheRingKept) {
    testsupport::RecordingMessages messages;
    LinkFixture f;
    // The folder in this path does not exist, so the append fails. The message carries the system
    // error text, yet the record still enters the ring with label Ch03.
    f.s.HistoryFile = f.dir.path().toStdString() + "/missing/His.txt";
    f.link.History_Write("NAK", 2, 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "Cannot write in the file. Check if the alarm history file is open.\nNo such file or directory");
    EXPECT_EQ(f.s.HistoryRow, 2);
    EXPECT_EQ(f.s.HistoryRows[0][2], "Ch03");
}

// A head that cannot be written at start is told as a record is, once for the run of failures,
// and goes before the first record written: the file never starts without it.
TEST(History, AHeadNotWrittenIsToldAndGoesBeforeTheNextRecord) {
    struct Case {
        const char* what;
        int error;
    } cases[] = {{"a folder not there", ENOENT}, {"a full disk", EFBIG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RecordingMessages messages;
        LinkFixture f;
        const QString folder = f.dir.path() + "/History";
        if (c.error != ENOENT) {
            ASSERT_TRUE(QDir().mkdir(folder));
        }
        f.s.HistoryFile = (folder + "/His.txt").toStdString();
        {
            // The limit lives only inside this block, so it is lifted before the later writes.
            std::optional<testsupport::FileSizeLimit> full;
            if (c.error == EFBIG) full.emplace(0);
            f.link.History_Start("\"head\"\r\n\"Time\",\"Channel\",\"Contain\"\r\n");
            f.link.History_Write("NAK", 2, 0);
        }
        // The failed head and the failed record together raise a single message.
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text,
                  "Cannot write in the file. Check if the alarm history file is open.\n" + std::string(std::strerror(c.error)));
        // With the folder in place, the next write puts the head first and then its record. The
        // record that failed (Ch03) never reaches the file, which leaves two head lines plus Ch04
        // and Ch05.
        QDir().mkdir(folder);
        f.link.History_Write("NAK", 3, 0);
        f.link.History_Write("NAK", 4, 0);
        const auto lines = f.historyFileLines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "\"head\"");
        EXPECT_EQ(lines[1], "\"Time\",\"Channel\",\"Contain\"");
        EXPECT_NE(lines[2].find("\"Ch04\""), std::string::npos) << lines[2];
        EXPECT_NE(lines[3].find("\"Ch05\""), std::string::npos) << lines[3];
        // Writes that succeed after the failures add no further message.
        EXPECT_EQ(messages.shown.size(), 1u);
    }
}

TEST(ReReadRules, StatusBitAndEndOfAutoTuning) {
    LinkFixture f;
    // Each call starts from mode 1. A re-read request shows as RequestMode 5 with RequestChannel
    // set to the checked channel.
    auto check = [&](int status, int at) {
        f.s.RequestMode = 1;
        f.s.StatusWord[7] = static_cast<qz::Int16>(status);
        f.s.DataSet[7][11] = static_cast<qz::Int16>(at);
        f.link.statecomchk(7);
        return f.s.RequestMode == 5 && f.s.RequestChannel == 7;
    };
    EXPECT_TRUE(check(0x8000, 0));   // the controller asks for a re-read
    EXPECT_TRUE(check(0x8000, 0));   // every time the bit stands
    EXPECT_FALSE(check(0, 1));       // auto-tuning starts
    EXPECT_FALSE(check(0, 1));       // and runs
    EXPECT_TRUE(check(0, 0));        // and ends: one re-read
    EXPECT_FALSE(check(0, 0));
    EXPECT_FALSE(check(0, 1));
    EXPECT_TRUE(check(0x8000, 0));   // both signs at once: one request
}

TEST(Dispatcher, SlotsAndPosting) {
    LinkFixture f;
    // A tick finding an out-of-range mode, 9 or -1, resets it to 1 without refreshing the window.
    for (qz::Int16 bad : {qz::Int16(9), qz::Int16(-1)}) {
        f.s.RequestMode = bad;
        f.link.Timer4_Timer();
        EXPECT_EQ(f.s.RequestMode, 1);
    }
    EXPECT_EQ(f.w.refreshes, 0);

    // Item 55 saves the channel's unit text under a key holding the one-based three-digit channel
    // number, so channel 9 gives UNIT010. It posts no write, which is why the mode stays 1.
    f.s.SetItemNo = 55;
    f.s.SetChannel = 9;
    f.s.UnitText[9] = "degC";
    f.link.SendSetItem();
    EXPECT_EQ(platform::GetSetting(platform::kSection, "UNIT010"), "degC");
    EXPECT_EQ(f.s.RequestMode, 1);
    // A channel outside the tables stores no unit text, as a write to it posts nothing.
    for (int bad : {95, -1}) {
        f.s.SetChannel = static_cast<qz::Int16>(bad);
        f.link.SendSetItem();
    }
    EXPECT_EQ(platform::GetSetting(platform::kSection, "UNIT096", "none"), "none");
    EXPECT_EQ(platform::GetSetting(platform::kSection, "UNIT000", "none"), "none");
    EXPECT_EQ(f.s.RequestMode, 1);

    // Item 10 is a real write: it switches the mode to 2 and picks item code "0001".
    f.s.SetItemNo = 10;
    f.s.SetChannel = 7;
    f.s.DataSet[7][10] = 250;
    f.link.SendSetItem();
    EXPECT_EQ(f.s.RequestMode, 2);
    EXPECT_EQ(f.s.WriteChannel, 7);
    EXPECT_EQ(f.s.WriteItemCode, "0001");
    // What was posted stays fixed whatever changes before the tick.
    f.s.SetItemNo = 12;
    f.s.DataSet[7][10] = 999;
    EXPECT_TRUE(f.s.Posted.pending);
    EXPECT_EQ(f.s.Posted.item, 10);
    EXPECT_EQ(f.s.Posted.value, 250);
    EXPECT_EQ(f.s.Posted.itemCode, "0001");
}

// The re-read flag goes with the write it was set for, and with no other: a post that writes
// nothing takes it along too.
TEST(Dispatcher, AReReadGoesOnlyWithItsOwnWrite) {
    LinkFixture f;
    f.s.RequestMode = 1;
    // Each of these posts writes nothing: channels 95 and -1 lie outside the tables, item 57 posts
    // no write, and the two-argument SendSetItem with item 55 only stores a unit. Each one still
    // consumes ReReadAfterWrite.
    const std::function<void()> writingNothing[] = {
        [&] { f.link.PostSingleWrite(95, 10); },
        [&] { f.link.PostSingleWrite(-1, 10); },
        [&] { f.link.PostSingleWrite(3, 57); },
        [&] { f.link.SendSetItem(3, 55); },
    };
    for (const auto& post : writingNothing) {
        f.s.ReReadAfterWrite = true;
        post();
        EXPECT_FALSE(f.s.ReReadAfterWrite);
        EXPECT_EQ(f.s.RequestMode, 1);
    }
    // An auto-tuning click afterwards is written alone.
    f.link.PostSingleWrite(3, 11);
    f.s.ReReadAfterWrite = true;
    f.link.PostSingleWrite(4, 51);
    EXPECT_FALSE(f.s.Posted.reRead);
    ASSERT_EQ(f.s.Waiting.size(), 1u);
    EXPECT_TRUE(f.s.Waiting.front().write.reRead);
}

TEST(Dispatcher, TransientNotices) {
    LinkFixture f;
    f.w.keyNotice = f.w.commNotice = true;
    f.s.Timer3Enabled = true;
    // Timer3 hides the key notice and disables itself.
    f.link.Timer3_Timer();
    EXPECT_FALSE(f.w.keyNotice);
    EXPECT_FALSE(f.s.Timer3Enabled);
    f.s.ErrChCount = 1;
    // Timer6 keeps the communication notice while ErrChCount or ComErrPending is nonzero, and
    // hides it only when both are zero.
    f.link.Timer6_Timer();
    EXPECT_TRUE(f.w.commNotice);  // a channel is still in error
    f.s.ErrChCount = 0;
    f.s.ComErrPending = -1;
    f.link.Timer6_Timer();
    EXPECT_TRUE(f.w.commNotice);
    f.s.ComErrPending = 0;
    f.link.Timer6_Timer();
    EXPECT_FALSE(f.w.commNotice);
}

TEST(Dispatcher, WaitForATransferIsBounded) {
    LinkFixture f;
    f.s.TransferBusy = true;
    // While TransferBusy holds, the wait pumps events (eventPasses) and gives up with false once
    // the limit of 50 runs out. When the transfer is free, it returns true.
    EXPECT_FALSE(f.link.WaitForTransfer(50));
    EXPECT_GT(f.w.eventPasses, 0);
    f.s.TransferBusy = false;
    EXPECT_TRUE(f.link.WaitForTransfer(50));
}

TEST(Dispatcher, AWaitForATransferQueuedBehindOthersLastsWhileTheDispatcherServesThem) {
    LinkFixture f;
    // Five re-reads are queued ahead of the table write, so six ticks are needed before the write
    // is served.
    f.s.CommHold = true;  // the requests take their ticks without the line
    f.s.RequestMode = 1;
    for (int ch = 0; ch < 5; ++ch) f.link.PostReRead(ch);
    f.s.TransferBusy = true;
    f.link.PostTableWrite(7, 4, {});
    // Each tick comes later than the limit after the post, but well within it after the last.
    f.w.onEvents = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        f.link.Timer4_Timer();
    };
    EXPECT_TRUE(f.link.WaitForTransfer(1000));
    EXPECT_EQ(f.s.LastTableWrite.channel, 7);
    EXPECT_EQ(f.s.RequestMode, 1);
}

TEST(Demonstration, StartsWithoutTheLine) {
    LinkFixture f;
    // CommHold starts the demonstration. communicate sets mode 6 and enables Timer4 without any
    // modal dialog. The first tick then moves to mode 0, and the second to mode 1, which finishes
    // opening, runs auto once and starts logging to default.csv.
    f.s.CommHold = true;
    f.s.ChartWasRunning = 1;
    platform::SaveSetting(platform::kSection, "log_start", "1");
    platform::SaveSetting(platform::kSection, "Check1", "1");
    f.w.logChecked[3] = true;

    f.link.communicate();
    EXPECT_EQ(f.s.RequestMode, 6);
    EXPECT_TRUE(f.s.Timer4Enabled);
    EXPECT_EQ(f.w.modalDialogs, 0);
    f.link.Timer4_Timer();
    EXPECT_EQ(f.s.RequestMode, 0);
    f.link.Timer4_Timer();
    EXPECT_EQ(f.s.RequestMode, 1);
    EXPECT_EQ(f.w.openingsFinished, 1);
    EXPECT_EQ(f.w.autoRuns, 1);
    EXPECT_EQ(f.w.logCaption, "Logging/default.csv");
    EXPECT_EQ(f.w.loggingStarts, 1);
    EXPECT_EQ(f.w.refreshes, 1);  // one poll step for the one checked log box
    // The demonstration data is sampled at the first, a middle and the last channel. PV is ch +
    // 30, item 10 is ch + 100 and Info0083 is ch + 100, while the other items are fixed values.
    for (int ch : {0, 50, 94}) {
        EXPECT_EQ(f.s.ChAbsent[ch], 0);
        EXPECT_EQ(f.s.PvData[ch], ch + 30);
        EXPECT_EQ(f.s.MvData[ch], 1000);
        EXPECT_EQ(f.s.Info0083[ch], ch + 100);
        EXPECT_EQ(f.s.Info00A1[ch], 132);
        EXPECT_EQ(f.s.Info00A2[ch], 4);
        EXPECT_EQ(f.s.DataSet[ch][10], ch + 100);
        EXPECT_EQ(f.s.DataSet[ch][14], 200);
        EXPECT_EQ(f.s.DataSet[ch][24], 1370);
        EXPECT_EQ(f.s.DataSet[ch][53], 20);
        EXPECT_TRUE(f.w.logEnabled[ch]);
    }
    // Polling under the demonstration start sends nothing but still advances.
    f.link.Timer4_Timer();
    // The demonstration tick runs auto again, sets ChartSkipTick, reports channel 94 as the
    // chart's highest and records no channel in error.
    EXPECT_EQ(f.w.autoRuns, 2);
    EXPECT_TRUE(f.s.ChartSkipTick);
    EXPECT_EQ(f.w.chartMaxCh, 94);
    EXPECT_EQ(f.s.ErrChCount, 0);
}

}  // namespace
