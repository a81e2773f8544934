// The communication settings dialog: what it shows when it loads, what OK keeps, and that
// every other way out ends the program without saving.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "recording_messages.h"
#include "settings_store.h"
#include "store_snapshot.h"
#include "subdisp_comm.h"

namespace {

using testsupport::Store;

// Tests the communication-settings dialog SubDisp_comm against a fixture that points
// XDG_CONFIG_HOME at a temporary directory, so every store and stored call works on a private
// settings store. Each test builds the dialog with open(), which fills the port and rate combos as
// the probe does and swaps endProgram for a counter. The test then drives the dialog directly, or
// from a zero-delay QTimer callback that runs inside exec(). Afterwards it compares the stored
// settings, the ProgramState fields the dialog owns (Time_Count, CommHold, CommDlgShown), every
// field it must leave alone through otherState, and the texts gathered in messages.shown.
QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

// Everything of the state the dialog has no business with.
auto otherState(const qz::ProgramState& s) {
    // Packs the fields into one tuple, so a single EXPECT_EQ compares all of them before and
    // after. A field is checked only if it is listed here.
    return std::make_tuple(s.RequestMode, s.RequestChannel, s.WriteChannel, s.SetItemNo, s.SetChannel,
                           s.ReReadAfterWrite, s.TransferBusy, s.ComErrPending, s.Waittime, s.FirstPollDone,
                           s.Timer3Enabled, s.Timer4Enabled, s.Timer5Enabled);
}

// A fresh QTemporaryDir and ProgramState are made for each test, so nothing carries over between
// tests. Stored settings and state do carry over between the cases of one test's loop, which is
// why each loop resets them.
class CommDialog : public ::testing::Test {
protected:
    QTemporaryDir dir;
    qz::ProgramState s;
    testsupport::RecordingMessages messages;
    // Counts calls to the dialog's endProgram hook. Any value above 0 means the dialog asked the
    // program to end.
    int ends = 0;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Makes the settings read and written by the dialog live in the temporary directory rather
        // than the user's configuration. The last argument 1 overwrites a value already set in the
        // environment.
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        // As the probe leaves things when it shows the dialog.
        s.CommDlgShown = true;
        // Non-default values, so otherState would show a change if the dialog reset them. Waittime
        // 4 also matches the "waittime" the OK test expects to stay stored.
        s.RequestMode = 6;
        s.Waittime = 4;
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // Writes one key into platform::kSection, the section the dialog loads from and saves to.
    static void store(const std::string& key, const std::string& value) {
        platform::SaveSetting(platform::kSection, key, value);
    }
    static Store stored() { return testsupport::storedSettings(); }

    // Loaded and filled as the probe does it.
    std::unique_ptr<SubDisp_comm> open(const QString& port, const QString& rate) {
        // The constructor does the loading; the load test shows it leaves the dialog hidden and
        // writes nothing to the store.
        auto d = std::make_unique<SubDisp_comm>(s);
        // The combos are filled after loading, so these texts, not the stored Port and Speed, are
        // what OK saves; the OK test stores COM1 and opens with COM3, then expects "COM3".
        d->Combo_Port->setCurrentText(port);
        d->Combo_Rate->setCurrentText(rate);
        // Ending the program only counts here, so the test process keeps running after Shut down.
        d->endProgram = [this] { ++ends; };
        return d;
    }
};

TEST_F(CommDialog, LoadSetsCaptionsAndLists) {
    auto d = open("COM1", "9600");
    const std::pair<QString, const char*> captions[] = {
        {d->windowTitle(), "Communication condition setting display"},
        {d->Label1->text(), "Communication port selection"},
        {d->Label2->text(), "Communication speed selection"},
        {d->Label4->text(), "Time out period selection"},
        {d->Command3->text(), "Shut down"},
        {d->Chk_demo->text(), "Start up with the demonstration screen.\r\n"},
        {d->Command1->text(), "OK"},
        {d->rateUnit->text(), "bps"},
        {d->timeOutUnit->text(), "msec"},
    };
    // Compared as std::string, so a failure message prints both texts.
    for (const auto& [shown, expected] : captions) EXPECT_EQ(shown.toStdString(), expected);

    EXPECT_EQ(items(d->Combo_Port), QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}));
    EXPECT_EQ(items(d->Combo_Rate), QStringList({"9600", "19200"}));
    // Fourteen time-out choices; the stored Time_Count is the 1-based position in this list, so
    // index 13 ("4000") goes with Time_Count 14.
    EXPECT_EQ(items(d->Combo1), QStringList({"100", "200", "300", "400", "500", "600", "700", "800", "900", "1000",
                                             "1500", "2000", "3000", "4000"}));
    EXPECT_FALSE(d->Chk_demo->isChecked());
    EXPECT_TRUE(d->isModal());
    EXPECT_TRUE(d->isHidden()) << "loading must not show it";
}

// The stored "14" selects index 13 and leaves Time_Count at 14, and " 7 " with spaces is read as
// 7. A missing key, "0", "15" or a non-number all select index 1 ("200") and set Time_Count to 2.
TEST_F(CommDialog, LoadSelectsTheStoredTimeOut) {
    struct Case {
        std::optional<std::string> stored;
        int index;      // of Combo1
        int timeCount;  // Time_Count after the load
    } const cases[] = {
        {std::nullopt, 1, 2}, {"1", 0, 1}, {"14", 13, 14}, {" 7 ", 6, 7},
        // None of the choices: the default choice.
        {"0", 1, 2},          {"15", 1, 2}, {"x", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        // A missing key is made by deleting it, so a case never sees a value left over from the
        // case before.
        if (c.stored)
            store("Time_Count", *c.stored);
        else
            platform::DeleteSetting(platform::kSection, "Time_Count");
        const Store before = stored();
        // Set to 9, a value no case expects, so the check below proves the load overwrote it.
        s.Time_Count = 9;
        auto d = open("COM1", "9600");
        EXPECT_EQ(d->Combo1->currentIndex(), c.index);
        EXPECT_EQ(s.Time_Count, c.timeCount);
        // Even when the default is chosen, the value that was not a choice (for example "0") stays
        // in the store until OK.
        EXPECT_EQ(stored(), before) << "loading saves nothing";
    }
}

// OK saves the combos' texts and Time_Count as Combo1's index plus 1. It sets CommHold from
// Chk_demo and clears CommDlgShown. The checkbox always loads unchecked, so with CommHold true
// before and no change, OK sets it back to false.
TEST_F(CommDialog, OkSavesTheChoicesAndLetsTheProbeRunAgain) {
    struct Case {
        const char* name;
        std::function<void(SubDisp_comm&)> operate;
        bool holdBefore;
        std::string port, speed, timeCount;
        bool hold;
    } const cases[] = {
        {"untouched", [](SubDisp_comm&) {}, false, "COM3", "19200", "5", false},
        {"demonstration", [](SubDisp_comm& d) { d.Chk_demo->setChecked(true); }, false, "COM3", "19200", "5", true},
        {"demonstration off again", [](SubDisp_comm&) {}, true, "COM3", "19200", "5", false},
        {"first time-out", [](SubDisp_comm& d) { d.Combo1->setCurrentIndex(0); }, false, "COM3", "19200", "1", false},
        {"last time-out", [](SubDisp_comm& d) { d.Combo1->setCurrentIndex(13); }, false, "COM3", "19200", "14", false},
        {"listed port and speed",
         [](SubDisp_comm& d) {
             d.Combo_Port->setCurrentIndex(7);
             d.Combo_Rate->setCurrentIndex(0);
         },
         false, "COM8", "9600", "5", false},
        {"typed texts kept as they are",
         [](SubDisp_comm& d) {
             // The combos take free text; a port or speed not in the list is saved exactly as
             // typed.
             d.Combo_Port->setEditText("COM12");
             d.Combo_Rate->setEditText("38400");
         },
         false, "COM12", "38400", "5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored for each case, because the previous case's OK overwrote them.
        store("Port", "COM1");
        store("Speed", "9600");
        store("Time_Count", "5");
        store("Waittime", "4");
        // OK clears this flag, so each case sets it again.
        s.CommDlgShown = true;
        s.CommHold = c.holdBefore;
        const auto others = otherState(s);

        auto d = open("COM3", "19200");
        // Runs once exec() has started its event loop. Passing the dialog as context drops the
        // callback if the dialog goes away first.
        QTimer::singleShot(0, d.get(), [&] {
            c.operate(*d);
            d->Command1->click();
        });
        EXPECT_EQ(d->exec(), QDialog::Accepted);

        EXPECT_FALSE(d->isVisible());
        // The store holds exactly these four keys afterwards; waittime keeps its stored "4".
        EXPECT_EQ(stored(), (Store{{"port", c.port}, {"speed", c.speed}, {"time_count", c.timeCount}, {"waittime", "4"}}));
        // Time_Count matches what was saved: "14" gives 14.
        EXPECT_EQ(s.Time_Count, std::stoi(c.timeCount));
        EXPECT_EQ(s.CommHold, c.hold);
        EXPECT_FALSE(s.CommDlgShown);
        EXPECT_EQ(otherState(s), others);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(ends, 0);
    }

    // A stored value that is no choice is saved as the choice the dialog showed, never as 0.
    store("Time_Count", "0");
    auto d = open("COM1", "9600");
    QTimer::singleShot(0, d.get(), [&] { d->Command1->click(); });
    EXPECT_EQ(d->exec(), QDialog::Accepted);
    EXPECT_EQ(platform::GetSetting(platform::kSection, "Time_Count", ""), "2");
    EXPECT_EQ(s.Time_Count, 2);
}

// Shut down, and the ways out the dialog does not offer as buttons.
TEST_F(CommDialog, EveryOtherWayOutShutsDownWithoutSaving) {
    struct Case {
        const char* name;
        std::function<void(SubDisp_comm&)> leave;
        bool shutsDown;
    } const cases[] = {
        {"shut-down button", [](SubDisp_comm& d) { d.Command3->click(); }, true},
        {"close box", [](SubDisp_comm& d) { d.close(); }, true},
        {"Escape does nothing",
         [](SubDisp_comm& d) {
             // Sent straight to the dialog, so it is handled before the callback goes on.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&d, &escape);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages and the end count build up across cases, so they are cleared per case.
        messages.shown.clear();
        ends = 0;
        store("Port", "COM2");
        store("Speed", "9600");
        store("Time_Count", "3");
        const Store before = stored();
        s.CommDlgShown = true;
        s.CommHold = false;
        const auto others = otherState(s);

        auto d = open("COM2", "9600");
        bool hiddenWhenEnded = false;
        size_t messagesWhenEnded = 0;
        // Records at the moment the program ends whether the dialog is already hidden and how many
        // messages came first, so the order of hide, message and end is checked.
        d->endProgram = [&] {
            ++ends;
            hiddenWhenEnded = d->isHidden();
            messagesWhenEnded = messages.shown.size();
        };
        bool stayedOpen = false;
        // Changes every choice before leaving, so any save would show in the store. Index 10 is
        // "1500", which would be Time_Count 11.
        QTimer::singleShot(0, d.get(), [&] {
            d->Combo_Port->setEditText("COM7");
            d->Chk_demo->setChecked(true);
            d->Combo1->setCurrentIndex(10);
            c.leave(*d);
        });
        // Queued after the first callback with the same zero delay, so it runs after it. If the
        // dialog is still visible, it ends exec() with a code that is neither Accepted nor
        // Rejected, so the loop cannot hang.
        QTimer::singleShot(0, d.get(), [&] {
            if (!d->isVisible()) return;
            stayedOpen = true;
            d->done(QDialog::Accepted + 1);
        });
        d->exec();

        EXPECT_EQ(stayedOpen, !c.shutsDown);
        EXPECT_EQ(stored(), before);
        // Unlike OK, these ways out leave the flag set.
        EXPECT_TRUE(s.CommDlgShown);
        EXPECT_FALSE(s.CommHold);
        EXPECT_EQ(s.Time_Count, 3);
        EXPECT_EQ(otherState(s), others);
        if (!c.shutsDown) {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_EQ(ends, 0);
            continue;
        }
        // ASSERT, so the index 0 reads below only run when the single message exists.
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "The software will be shut down.");
        EXPECT_EQ(messages.shown[0].caption, "QZ-510(RMX-510) Monitoring software");
        EXPECT_EQ(messages.shown[0].style, platform::MsgOkOnly);
        EXPECT_EQ(ends, 1);
        EXPECT_TRUE(hiddenWhenEnded);
        EXPECT_EQ(messagesWhenEnded, 1u) << "the program ends after the message";
    }
}

}  // namespace
