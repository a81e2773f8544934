// The ten-key entry windows Setting_Disp, Setting2_Disp and Setting4_Disp: how keys build
// the entry and what it shows, what OK checks and applies in each window, and that a dialog
// keeps the target it was opened for.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "input_range.h"
#include "recording_messages.h"
#include "ten_key_keys.h"
#include "setting_disp.h"

namespace {

using Log = std::vector<std::string>;

// Tests the ten-key entry dialogs Setting_Disp, Setting2_Disp and Setting4_Disp through one
// fixture that keeps a single Log of everything observable, in order. Message texts reach it
// through LoggedMessages; beeps and posted items reach it through the beep and SendSetItem hooks
// that make() replaces. open() sets the shared SetItemNo and SetChannel, hands the dialog the text
// from qz::SetRangeText and clears the log, so a case logs only what its keys and OK cause. SetUp
// gives channels 3, 5 and 6 known limits. The dialog is held by a QPointer, so unloaded() can tell
// whether a deferred delete destroyed it.
class LoggedMessages : public testsupport::RecordingMessages {
public:
    explicit LoggedMessages(Log& log) : log_(log) {}
    // Logs the text, then forwards to the base, so messages.shown still collects the message and
    // the base's return value is kept.
    int messageBox(const std::string& text, int style, const std::string& caption) override {
        log_.push_back(text);
        return RecordingMessages::messageBox(text, style, caption);
    }

private:
    Log& log_;
};

const char* const kCheck = "Check the input value.";
const char* const kRange = "Out of the setting range.";

// Chooses which dialog class make() builds.
enum class Kind { Setting, Setting2, Setting4 };

class TenKeyTest : public ::testing::Test {
protected:
    qz::ProgramState s;
    Log log;
    // Declared after log, because members are constructed in declaration order and LoggedMessages
    // keeps a reference to log.
    LoggedMessages messages{log};
    // Turns null when the dialog is deleted, including through a deferred delete after closing.
    QPointer<Setting_Disp> d;

    // Deletes whatever is left open; deleting a null pointer does nothing.
    void TearDown() override { delete d.data(); }

    void make(Kind kind) {
        // Only one dialog exists at a time; the one from the previous case goes first.
        delete d.data();
        d = kind == Kind::Setting2 ? new Setting2_Disp(s)
            : kind == Kind::Setting4 ? static_cast<Setting_Disp*>(new Setting4_Disp(s))
                                     : new Setting_Disp(s);
        d->beep = [this] { log.push_back("beep"); };
        // Logs the value in DataSet at the moment of posting, so a post shows what OK stored
        // before sending, e.g. "post 3:10=1370".
        d->SendSetItem = [this](int ch, int item) {
            log.push_back("post " + std::to_string(ch) + ":" + std::to_string(item) + "=" +
                          std::to_string(s.DataSet[ch][item]));
        };
    }

    // As an opener does it: shared item and channel, then the range set-up.
    void open(int item, int ch, const std::string& now = "now") {
        s.SetItemNo = static_cast<qz::Int16>(item);
        s.SetChannel = static_cast<qz::Int16>(ch);
        // The dialog gets its range from the shared state as it stands now. Later changes to the
        // shared state must not move it, as KeepsItsTarget checks.
        d->openFor(qz::SetRangeText(s, now));
        // Clears what opening logged, so a case's log starts with its own keys.
        log.clear();
    }

    QPushButton* button(const QString& caption) { return testsupport::buttonOf(d, caption); }
    void press(const std::string& keys) { testsupport::pressKeys(d.data(), keys); }

    bool unloaded() {
        // Runs pending deleteLater deletions now, so a dialog that closed itself is destroyed and
        // d turns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return d.isNull();
    }

    // Channel 3: QZ-510 of type 0 with SV limits 1370 / -200; channel 5: type 31 with
    // decimal point 2 and scaling 5000 / -1000; channel 6: type 1 (tenths).
    void SetUp() override {
        // Every item counts as read, so the values set below are used rather than shown as
        // unknown.
        qz::markAllKnown(s);  // the values as read from the controllers
        s.DataSet[3][51] = 0;
        s.DataSet[3][24] = 1370;
        s.DataSet[3][25] = -200;
        s.DataSet[5][51] = 31;
        s.DataSet[5][30] = 2;
        s.DataSet[5][24] = 5000;
        // SV limits 5000 and 0 at decimal point 2 show as "0.00 to 50.00" in the label test.
        s.DataSet[5][25] = 0;
        s.DataSet[5][28] = 5000;
        s.DataSet[5][29] = -1000;
        s.DataSet[6][51] = 1;
        s.DataSet[6][24] = 4000;
        s.DataSet[6][25] = -1999;
    }

    // The input types a case runs on: a case of the DC channel 5 holds for the first and the
    // last DC type as well.
    std::vector<int> typesOf(int ch) const {
        // Channel 5 cases are repeated on types 30, 31 and 35; other channels run once on the type
        // SetUp gave them.
        return ch == 5 ? std::vector<int>{30, 31, 35} : std::vector<int>{s.DataSet[ch][51]};
    }
};

// The buffer holds a sign character (space for plus, "-") and the digits, and the display formats
// it by the channel and item. On tenths channel 6, "1 2 3 +/-" gives buffer "-123" and display
// "-12.3". A refused sign key logs kRange and empties both; in "5 +/- 4", -5 is refused and "4"
// starts again as " 4".
TEST_F(TenKeyTest, KeysBuildTheEntryAndItsDisplay) {
    const struct {
        const char* name;
        Kind kind;
        int item, ch;
        const char* keys;
        const char* shown;
        const char* buffer;
        Log messages;
    } cases[] = {
        {"whole numbers show the buffer", Kind::Setting, 10, 3, "1 2 3", " 123", " 123", {}},
        {"leading zero", Kind::Setting, 10, 3, "0 5", " 5", " 5", {}},
        {"eight digits at most", Kind::Setting, 14, 3, "1 2 3 4 5 6 7 8 9", " 12345678", " 12345678", {}},
        {"tenths", Kind::Setting, 10, 6, "5", "0.5", " 5", {}},
        {"tenths, negative", Kind::Setting, 10, 6, "1 2 3 +/-", "-12.3", "-123", {}},
        {"decimal point 2", Kind::Setting, 10, 5, "1 2 3 4", "12.34", " 1234", {}},
        {"decimal point on a fixed-tenths item", Kind::Setting, 26, 5, "1 2 3", "1.23", " 123", {}},
        {"DC item without decimal point: tenths", Kind::Setting, 13, 5, "1 2 3", "12.3", " 123", {}},
        {"a letter on nothing, tenths", Kind::Setting, 10, 6, "kx", "0.0", "", {}},
        {"a letter on nothing, whole", Kind::Setting, 10, 3, "kx", "", "", {}},
        {"sign key within the range", Kind::Setting, 10, 3, "2 0 0 +/-", "-200", "-200", {}},
        {"sign key below the range", Kind::Setting, 10, 3, "2 0 1 +/-", "", "", {kRange}},
        {"sign key above the range", Kind::Setting, 10, 3, "1 3 7 1 k- +/-", "", "", {kRange}},
        {"sign key then a digit", Kind::Setting, 20, 3, "5 +/- 4", "0.4", " 4", {kRange}},
        {"sign on nothing is zero", Kind::Setting, 10, 3, "+/-", " 0", " 0", {}},
        {"sign on nothing, 0 out of range", Kind::Setting, 16, 3, "+/-", "", "", {kRange}},
        {"typed minus has no check", Kind::Setting, 10, 3, "5 k-", "-5", "-5", {}},
        {"backspace empties all", Kind::Setting, 10, 3, "1 2 kBack", "", "", {}},
        {"point empties all", Kind::Setting, 10, 6, "1 2 k.", "", "", {}},
        {"CE", Kind::Setting, 10, 3, "1 2 CE 4", " 4", " 4", {}},
        {"Setting4 shows decimals", Kind::Setting4, 24, 6, "1 2", "1.2", " 12", {}},
        {"Setting4's sign key uses the range", Kind::Setting4, 24, 3, "1 2 +/-", "-12", "-12", {}},
        // Values the batch window's sign key takes: outside this scale end's range.
        {"Setting4's sign key below its range", Kind::Setting4, 24, 3, "5 0 0 +/-", "", "", {kRange}},
        {"Setting4's sign key above its range", Kind::Setting4, 25, 3, "1 5 0 0 k- +/-", "", "", {kRange}},
        {"batch shows the buffer", Kind::Setting2, 10, 6, "1 2", " 12", " 12", {}},
        {"batch sign key to -1999", Kind::Setting2, 10, 3, "1 9 9 9 +/-", "-1999", "-1999", {}},
        {"batch sign key below -1999", Kind::Setting2, 10, 3, "2 0 0 0 +/-", "", "", {kRange}},
    };
    for (const auto& c : cases) {
        for (int type : typesOf(c.ch)) {
            SCOPED_TRACE(testing::Message() << c.name << ", type " << type);
            // Set before make and open, so the range text and display form follow the type of this
            // pass.
            s.DataSet[c.ch][51] = static_cast<qz::Int16>(type);
            make(c.kind);
            open(c.item, c.ch);
            press(c.keys);
            EXPECT_EQ(d->Disp_setdata->text(), c.shown);
            EXPECT_EQ(d->change_data->text(), c.buffer);
            EXPECT_EQ(log, c.messages);
            // No key sequence here closes the dialog; only OK, Cancel, close or Escape do.
            EXPECT_TRUE(d->isVisible());
        }
    }
}

// An accepted value beeps, is written to DataSet and is then posted; some items also set
// ReReadAfterWrite. A refused one logs a message, clears the display and leaves DataSet alone. The
// batch window (Setting2) stores into LogSetting_data and posts nothing.
TEST_F(TenKeyTest, OkChecksAndAppliesByWindow) {
    const struct {
        const char* name;
        Kind kind;
        int item, ch;
        bool rmx;
        const char* keys;
        Log log;  // messages, beeps and posts in order
        bool reRead;
        bool closes;
    } cases[] = {
        {"empty: beep after the message", Kind::Setting, 10, 3, false, "", {kCheck, "beep"}, false, false},
        {"empty on Setting4: beep", Kind::Setting4, 24, 3, false, "", {kCheck, "beep"}, false, false},
        {"empty batch: no beep", Kind::Setting2, 14, 3, false, "", {kCheck}, false, false},
        {"high end accepted", Kind::Setting, 10, 3, false, "1 3 7 0", {"beep", "post 3:10=1370"}, false, true},
        {"low end accepted", Kind::Setting, 10, 3, false, "2 0 0 k-", {"beep", "post 3:10=-200"}, false, true},
        {"one above", Kind::Setting, 10, 3, false, "1 3 7 1", {kRange}, false, false},
        {"one below", Kind::Setting, 10, 3, false, "2 0 1 k-", {kRange}, false, false},
        {"tenths value stored as typed", Kind::Setting, 10, 6, false, "5", {"beep", "post 6:10=5"}, false, true},
        {"decimal point value", Kind::Setting, 10, 5, false, "1 2 3 4", {"beep", "post 5:10=1234"}, false, true},
        {"letter on nothing is 0 in tenths", Kind::Setting, 10, 6, false, "kx", {"beep", "post 6:10=0"}, false, true},
        {"eight digits are out of range", Kind::Setting, 10, 3, false, "9 9 9 9 9 9 9 9", {kRange}, false, false},
        {"scaling high re-reads", Kind::Setting, 28, 5, false, "1 0 0", {"beep", "post 5:28=100"}, true, true},
        {"scaling low re-reads", Kind::Setting, 29, 5, false, "1 0 0", {"beep", "post 5:29=100"}, true, true},
        {"SV limit on Setting_Disp: no re-read", Kind::Setting, 24, 3, false, "1 0 0", {"beep", "post 3:24=100"}, false, true},
        {"Setting4, SV limit on QZ: re-read", Kind::Setting4, 24, 3, false, "1 0 0", {"beep", "post 3:24=100"}, true, true},
        {"Setting4, SV low limit on QZ: re-read", Kind::Setting4, 25, 3, false, "1 0 0", {"beep", "post 3:25=100"}, true, true},
        {"Setting4, scaling low on DC QZ: re-read", Kind::Setting4, 29, 5, false, "1 0 0", {"beep", "post 5:29=100"}, true, true},
        {"Setting4, SV low limit on DC QZ: none", Kind::Setting4, 25, 5, false, "1 0 0", {"beep", "post 5:25=100"}, false, true},
        {"Setting4, scaling low on RMX: re-read", Kind::Setting4, 29, 3, true, "1 0 0", {"beep", "post 3:29=100"}, true, true},
        {"Setting4, SV low limit on RMX: none", Kind::Setting4, 25, 3, true, "1 0 0", {"beep", "post 3:25=100"}, false, true},
        {"Setting4, scaling on DC QZ: re-read", Kind::Setting4, 28, 5, false, "1 0 0", {"beep", "post 5:28=100"}, true, true},
        {"Setting4, SV limit on DC QZ: none", Kind::Setting4, 24, 5, false, "1 0 0", {"beep", "post 5:24=100"}, false, true},
        {"Setting4, SV limit on RMX: none", Kind::Setting4, 24, 3, true, "1 0 0", {"beep", "post 3:24=100"}, false, true},
        {"Setting4, scaling on RMX: re-read", Kind::Setting4, 28, 3, true, "1 0 0", {"beep", "post 3:28=100"}, true, true},
        {"batch value: stored, nothing sent", Kind::Setting2, 14, 3, false, "5 0 0", {"beep"}, false, true},
        {"batch out of range", Kind::Setting2, 14, 3, false, "1 0 0 1", {kRange}, false, false},
        {"Enter is OK", Kind::Setting, 10, 3, false, "7 kEnter", {"beep", "post 3:10=7"}, false, true},
    };
    // SetUp's DataSet, restored for each pass, because accepted cases write into it.
    const auto fixture = s.DataSet;
    for (const auto& c : cases) {
        for (int type : typesOf(c.ch)) {
            SCOPED_TRACE(testing::Message() << c.name << ", type " << type);
            s.DataSet = fixture;  // as no earlier case left it
            s.DataSet[c.ch][51] = static_cast<qz::Int16>(type);
            // Only channel 3 is switched; the rmx cases all use channel 3.
            s.ModelFlag[3] = c.rmx ? -1 : 0;
            // Channel 3's scaling limits, read by the cases on items 28 and 29 of channel 3. SetUp
            // does not give them, so they are set after the restore.
            s.DataSet[3][28] = 1370;
            s.DataSet[3][29] = -200;
            s.ReReadAfterWrite = false;
            // Cleared so a batch case's check of item 14 starts at 0.
            s.LogSetting_data = {};
            const auto before = s.DataSet;
            make(c.kind);
            open(c.item, c.ch);
            press(c.keys);
            // A sequence ending in Enter has already confirmed, so pressing OK as well would act
            // twice.
            if (!QString(c.keys).endsWith("kEnter")) press("OK");
            EXPECT_EQ(log, c.log);
            EXPECT_EQ(s.ReReadAfterWrite, c.reRead);
            EXPECT_EQ(unloaded(), c.closes);
            if (!c.closes) {
                EXPECT_EQ(d->Disp_setdata->text(), "");
                EXPECT_EQ(s.DataSet, before);
            }
            if (c.kind == Kind::Setting2) {
                EXPECT_EQ(s.DataSet, before);
                // "5 0 0" is accepted and stores 500; "1 0 0 1" is refused and leaves 0.
                EXPECT_EQ(s.LogSetting_data[14], c.closes ? 500 : 0);
            }
        }
    }
}

TEST_F(TenKeyTest, RangeAndCurrentValueLabels) {
    make(Kind::Setting);
    open(10, 3, "1200");
    EXPECT_EQ(d->Now_data->text(), "1200");
    // Channel 3's SV limits -200 and 1370 as whole numbers.
    EXPECT_EQ(d->Limit_data->text(), "-200 to  1370");
    open(10, 5, "12.00");  // re-targeted
    // The same dialog re-opened for channel 5 shows that channel's limits, 0 and 5000, at decimal
    // point 2.
    EXPECT_EQ(d->Limit_data->text(), "0.00 to 50.00");
    // A decimal point the channel cannot have: no range to show, and not the last one.
    s.DataSet[4][51] = 31;
    s.DataSet[4][30] = 5;
    open(10, 4, "");
    EXPECT_EQ(d->Limit_data->text(), "");
    make(Kind::Setting4);
    open(28, 5, "50.00");
    EXPECT_EQ(d->Now_data->text(), "50.00");
    // Raw -1000 to 9999 at two decimals for the scaling high item on channel 5.
    EXPECT_EQ(d->Limit_data->text(), "-10.00 to 99.99");
    EXPECT_EQ(d->windowTitle(), "Setting value change display");
    EXPECT_EQ(d->Label1->text(), "Current setting value");
    EXPECT_EQ(d->Label2->text(), "Setting range");
    EXPECT_EQ(d->Command4->text(), "Cancel");
    // Setting4 is modeless, unlike the communication dialog.
    EXPECT_FALSE(d->isModal());
}

// A bar's scale entry re-targeted to another channel shows the range its OK then checks.
TEST_F(TenKeyTest, ARetargetedScaleEntryShowsTheRangeItChecks) {
    const struct {
        const char* name;
        int firstItem, firstCh, item, ch;
        const char* text;
        int low, high;
    } cases[] = {
        {"whole numbers to tenths", 24, 3, 24, 6, "-199.9 to 400.0", -1999, 4000},
        {"whole numbers to a decimal point", 24, 3, 28, 5, "-10.00 to 99.99", -1000, 9999},
        {"decimal point to tenths", 29, 5, 25, 6, "-199.9 to 400.0", -1999, 4000},
        {"tenths to whole numbers", 24, 6, 25, 3, "-200 to  1370", -200, 1370},
    };
    auto keysOf = [](int v) {
        std::string keys;
        // Spells a value as key presses, one digit per key, with the typed minus last: -1999
        // becomes "1 9 9 9 k-".
        for (char c : std::to_string(std::abs(v))) keys += std::string(1, c) + " ";
        return v < 0 ? keys + "k-" : keys;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int v : {c.low - 1, c.low, c.high, c.high + 1}) {
            SCOPED_TRACE(v);
            make(Kind::Setting4);
            open(c.firstItem, c.firstCh);
            open(c.item, c.ch);
            EXPECT_EQ(d->Limit_data->text().toStdString(), c.text);
            press(keysOf(v) + " OK");
            const bool inside = v >= c.low && v <= c.high;
            // The post carries the raw number typed, so -1999 on tenths channel 6 is posted as
            // -1999, not -199.9.
            const std::string post = "post " + std::to_string(c.ch) + ":" + std::to_string(c.item) + "=" + std::to_string(v);
            EXPECT_EQ(log, (inside ? Log{"beep", post} : Log{kRange}));
        }
    }
}

TEST_F(TenKeyTest, KeepsItsTargetAndIsRetargetedByTheNextOpening) {
    make(Kind::Setting);
    open(10, 3);
    press("5 0");
    // Other commands change the shared item, channel and range meanwhile.
    s.SetItemNo = 28;
    s.SetChannel = 5;
    s.RangeHigh = 10;
    s.RangeLow = 0;
    s.EditInTenths = true;
    // "5 0" then "+/-" twice gives -50 and back to 50, inside channel 3's -200 to 1370; "0" makes
    // 500. Against the shared range 0 to 10, -50 would be refused. With the shared tenths flag,
    // the display would read "50.0".
    press("+/- +/- 0");  // the sign key keeps to the dialog's range, not the shared one
    EXPECT_EQ(d->Disp_setdata->text(), " 500");
    press("OK");
    EXPECT_EQ(log, (Log{"beep", "post 3:10=500"}));
    // Item 28 on channel 5 would ask for a re-read; the write went to item 10 of channel 3, which
    // does not.
    EXPECT_FALSE(s.ReReadAfterWrite);
    ASSERT_TRUE(unloaded());

    make(Kind::Setting);
    open(10, 3);
    press("5");
    open(10, 6, "1.0");  // a second opening re-targets the open window
    // Re-targeting empties the entry, so the "5" typed for channel 3 is dropped.
    EXPECT_EQ(d->Disp_setdata->text(), "");
    press("3 0 0 0");
    // Channel 6 is in tenths: raw 3000 shows as "300.0" and is inside its -1999 to 4000 range.
    EXPECT_EQ(d->Disp_setdata->text(), "300.0");
    press("OK");
    EXPECT_EQ(log, (Log{"beep", "post 6:10=3000"}));
    // Still the 500 from the first dialog; the dropped "5" never reached channel 3.
    EXPECT_EQ(s.DataSet[3][10], 500);
    ASSERT_TRUE(unloaded());

    make(Kind::Setting2);  // the batch value too
    open(14, 3);
    press("5");
    // Changed after opening, so the batch value must still go to item 14.
    s.SetItemNo = 15;
    press("OK");
    EXPECT_EQ(s.LogSetting_data[14], 5);
    EXPECT_EQ(s.LogSetting_data[15], 0);
}

TEST_F(TenKeyTest, CancelAndCloseKeepEverything) {
    for (const std::string way : {"Cancel", "close", "Escape"}) {
        SCOPED_TRACE(way);
        make(Kind::Setting);
        open(10, 3);
        press("1 2");
        const auto before = s.DataSet;
        if (way == "Cancel") {
            press("Cancel");
        } else if (way == "Escape") {
            // Typed into the entry box, where the keys go.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
            // The event also carries the escape character as its text, as a real key press on the
            // entry box would.
            QCoreApplication::sendEvent(d->Disp_setdata, &esc);
        } else {
            d->close();
        }
        EXPECT_TRUE(unloaded());
        EXPECT_EQ(s.DataSet, before);
        EXPECT_TRUE(log.empty());
    }
}

}  // namespace
