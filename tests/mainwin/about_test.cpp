// The About dialog: its texts, the send wait it steps and saves, the access code that opens
// the heater-burnout codes, and what each way out keeps.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "recording_messages.h"
#include "settings_store.h"
#include "store_snapshot.h"
#include "stdcomm.h"
#include "subdisp_about.h"

namespace {

using testsupport::Store;
using Operate = std::function<void(SubDisp_About&)>;

// Each click is one separate step of the spin control, so n clicks make n steps.
void stepUp(SubDisp_About& d, int n) {
    for (int i = 0; i < n; ++i) d.UpDown1->up->click();
}
void stepDown(SubDisp_About& d, int n) {
    for (int i = 0; i < n; ++i) d.UpDown1->down->click();
}

class AboutTest : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME points the settings store at this temporary folder, so each test starts with
    // an empty store of its own.
    QTemporaryDir dir;
    qz::ProgramState s;
    valmor::STDComm comm;
    testsupport::RecordingMessages messages;
    // The QPointer turns null when the dialog deletes itself, which unloaded() relies on.
    QPointer<SubDisp_About> dialog;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        // Deleting a null pointer does nothing, so a dialog that is already gone is harmless here.
        delete dialog.data();
        unsetenv("XDG_CONFIG_HOME");
    }

    static void store(const std::string& key, const std::string& value) {
        platform::SaveSetting(platform::kSection, key, value);
    }
    static Store stored() { return testsupport::storedSettings(); }
    // As the menu opens it: a fresh dialog, modeless, with no owner.
    SubDisp_About& open() {
        // The previous dialog is deleted first, so each opening builds a fresh object and at most
        // one dialog exists.
        delete dialog.data();
        dialog = new SubDisp_About(s);
        // This is the send component that receives the wait at OK; the test sets it to null to run
        // without one.
        dialog->QZ510Com = &comm;
        dialog->show();
        return *dialog;
    }
    // Whether the dialog is gone once pending deletions have run.
    bool unloaded() {
        // A closed dialog only queues its deletion. Running the DeferredDelete events performs it,
        // and then the QPointer reads null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }
};

TEST_F(AboutTest, LoadShowsTheTextsAndTheWaitInUse) {
    // The shown wait comes from s.Waittime (30), not from the stored 7. The code boxes open with
    // FBAC and FBB0, not the stored 1111 and 2222.
    store("RMX_hb", "1111");
    store("QZ_hb", "2222");
    store("Waittime", "7");
    const Store before = stored();
    s.Waittime = 30;
    SubDisp_About& d = open();

    const std::pair<QString, const char*> texts[] = {
        {d.windowTitle(), "Version information"},
        {d.Label1->text(), "QZ-510(RMX-510) Monitoring software"},
        {d.Label6->text(), "ZRQ-QZ001M"},
        {d.Label3->text(), "Version"},
        {d.Label4->text(), "1.2.0"},
        {d.Label2->text(), "Copyright (C)"},
        {d.Label7->text(), "VALMOR KORDANE CO., LTD."},
        {d.Label8->text(), "Send command standby"},
        {d.Lbl_Wait->text(), "30"},
        {d.Text1->text(), ""},
        {d.Command1->text(), "OK"},
        {d.Label5[0]->text(), "RMX-510"},
        {d.Text2[0]->text(), "FBAC"},
        {d.Label5[1]->text(), "QZ-510"},
        {d.Text2[1]->text(), "FBB0"},
    };
    for (const auto& [shown, expected] : texts) EXPECT_EQ(shown.toStdString(), expected);

    EXPECT_EQ(d.UpDown1->value(), 30);
    EXPECT_EQ(d.UpDown1->minimum(), 0);
    EXPECT_EQ(d.UpDown1->maximum(), 100);
    EXPECT_TRUE(d.MaintenanceFrame->isHidden());
    EXPECT_FALSE(d.isModal());
    EXPECT_EQ(d.parentWidget(), nullptr);
    EXPECT_EQ(s.Waittime, 30);
    EXPECT_EQ(stored(), before) << "loading saves nothing";
    // The component keeps 0 until OK.
    EXPECT_EQ(comm.Sendwait(), 0);
}

// Every step reaches Waittime at once; the store and the component only at OK.
TEST_F(AboutTest, ArrowsStepTheWaitWithinZeroToHundred) {
    struct Case {
        qz::Int16 start;
        int up, down;
        int position;
        const char* shown;
        qz::Int16 waittime;
    } const cases[] = {
        {0, 0, 0, 0, "0", 0},        {30, 1, 0, 31, "31", 31},     {30, 0, 2, 28, "28", 28},
        {30, 3, 1, 32, "32", 32},    {0, 0, 1, 0, "0", 0},         {1, 0, 3, 0, "0", 0},
        {100, 1, 0, 100, "100", 100}, {98, 5, 0, 100, "100", 100}, {100, 5, 1, 99, "99", 99},
        // A stored wait outside the arrows' range is shown as it is until the first step.
        {250, 0, 0, 100, "250", 250}, {250, 1, 0, 100, "250", 250}, {250, 0, 1, 99, "99", 99},
        {-5, 0, 0, 0, "-5", -5},      {-5, 1, 0, 1, "1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " +" << c.up << " -" << c.down);
        // The store is reset to 12 before every case; comparing it with before shows that steps
        // save nothing.
        store("Waittime", "12");
        const Store before = stored();
        s.Waittime = c.start;
        SubDisp_About& d = open();
        stepUp(d, c.up);
        stepDown(d, c.down);
        EXPECT_EQ(d.UpDown1->value(), c.position);
        EXPECT_EQ(d.Lbl_Wait->text().toStdString(), c.shown);
        EXPECT_EQ(s.Waittime, c.waittime);
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(comm.Sendwait(), 0);
    }
}

TEST_F(AboutTest, OnlyTheWholeCodeOpensTheFrameAndNothingClosesIt) {
    struct Case {
        std::vector<QString> typed;  // successive contents of Text1
        // Only the exact lower-case code opens the frame. Once open, later edits, including
        // clearing the box, leave it visible.
        bool visible;
    } const cases[] = {
        {{"zobek"}, true},
        {{"z", "zo", "zob", "zobe", "zobek"}, true},
        {{"zobek", "zobekx", ""}, true},
        {{"Zobek"}, false},
        {{"ZOBEK"}, false},
        {{"zobek "}, false},
        {{" zobek"}, false},
        {{"zobekk"}, false},
        {{"zobe"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.back().toStdString());
        SubDisp_About& d = open();
        // Each setText counts as one edit, as if the text had been typed in stages.
        for (const QString& t : c.typed) d.Text1->setText(t);
        EXPECT_EQ(d.MaintenanceFrame->isVisible(), c.visible);
    }
}

TEST_F(AboutTest, OkSavesTheWaitAndWithTheCodeTheHeaterBurnoutCodes) {
    struct Case {
        const char* name;
        qz::Int16 wait;
        Operate operate;
        bool withComm;
        Store after;  // the store after OK; it holds waittime 5, rmx_hb 1111, qz_hb 2222 before
        qz::Int16 sendwait;
    } const cases[] = {
        {"untouched", 30, [](SubDisp_About&) {}, true, {{"waittime", "30"}, {"rmx_hb", "1111"}, {"qz_hb", "2222"}}, 30},
        {"stepped", 30, [](SubDisp_About& d) { stepUp(d, 2); }, true,
         {{"waittime", "32"}, {"rmx_hb", "1111"}, {"qz_hb", "2222"}}, 32},
        {"stepped to none", 1, [](SubDisp_About& d) { stepDown(d, 1); }, true,
         {{"waittime", "0"}, {"rmx_hb", "1111"}, {"qz_hb", "2222"}}, 0},
        {"beyond the component's range", 250, [](SubDisp_About&) {}, true,
         {{"waittime", "250"}, {"rmx_hb", "1111"}, {"qz_hb", "2222"}}, 100},
        {"no communication object", 30, [](SubDisp_About&) {}, false,
         {{"waittime", "30"}, {"rmx_hb", "1111"}, {"qz_hb", "2222"}}, 0},
        {"code with the boxes as opened", 30, [](SubDisp_About& d) { d.Text1->setText("zobek"); }, true,
         {{"waittime", "30"}, {"rmx_hb", "FBAC"}, {"qz_hb", "FBB0"}}, 30},
        {"code with edited boxes", 30,
         [](SubDisp_About& d) {
             d.Text1->setText("zobek");
             d.Text2[0]->setText("1A2B");
             d.Text2[1]->setText("0F09");
         },
         true, {{"waittime", "30"}, {"rmx_hb", "1A2B"}, {"qz_hb", "0F09"}}, 30},
        {"lower-case digits kept in upper case", 30,
         [](SubDisp_About& d) {
             d.Text1->setText("zobek");
             d.Text2[0]->setText("fbad");
             d.Text2[1]->setText("Fbb1");
         },
         true, {{"waittime", "30"}, {"rmx_hb", "FBAD"}, {"qz_hb", "FBB1"}}, 30},
        {"code changed again after the frame opened", 30,
         [](SubDisp_About& d) {
             d.Text1->setText("zobek");
             d.Text2[0]->setText("1234");
             d.Text1->setText("zobekx");
         },
         true, {{"waittime", "30"}, {"rmx_hb", "1111"}, {"qz_hb", "2222"}}, 30},
        {"code in capitals", 30, [](SubDisp_About& d) { d.Text1->setText("ZOBEK"); }, true,
         {{"waittime", "30"}, {"rmx_hb", "1111"}, {"qz_hb", "2222"}}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store("Waittime", "5");
        store("RMX_hb", "1111");
        store("QZ_hb", "2222");
        comm.setSendwait(0);
        s.Waittime = c.wait;
        SubDisp_About& d = open();
        // Without a component, OK still saves to the store and closes.
        if (!c.withComm) d.QZ510Com = nullptr;
        c.operate(d);
        d.Command1->click();

        // The stored wait can exceed the component's wait: 250 is saved as 250 while the component
        // gets 100. Codes are saved, in upper case, only when Text1 holds the code at the moment
        // of OK, even if the frame is still open.
        EXPECT_EQ(stored(), c.after);
        EXPECT_EQ(comm.Sendwait(), c.sendwait);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_TRUE(unloaded());
    }
}

TEST_F(AboutTest, OkRefusesCodesThatAreNotFourHexDigits) {
    // Refused inputs: empty, three or five digits, a non-hex letter, spaces, a sign, a 0x prefix
    // and a full-width letter. Only four ASCII hex digits pass.
    const QString bad[] = {"", "FBA", "FBAC0", "FBAG", " FBA", "FBA ", "FB C", "-123", "0x1F", "\uFF26BAC"};
    for (int box = 0; box < 2; ++box) {
        for (const QString& code : bad) {
            SCOPED_TRACE(testing::Message() << "box " << box << " \"" << code.toStdString() << "\"");
            messages.shown.clear();
            store("Waittime", "5");
            store("RMX_hb", "1111");
            store("QZ_hb", "2222");
            const Store before = stored();
            comm.setSendwait(0);
            s.Waittime = 30;
            SubDisp_About& d = open();
            stepUp(d, 1);
            d.Text1->setText("zobek");
            // The other box gets a valid code, so the refusal can only come from the box under
            // test.
            d.Text2[1 - box]->setText("ABCD");
            d.Text2[box]->setText(code);
            d.Command1->click();

            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, "Check the input value.");
            EXPECT_EQ(messages.shown[0].style, platform::MsgOkOnly);
            EXPECT_EQ(messages.shown[0].caption, "");
            EXPECT_EQ(stored(), before) << "nothing is saved";
            EXPECT_EQ(comm.Sendwait(), 0);
            // The step to 31 stays in Waittime even though OK was refused.
            EXPECT_EQ(s.Waittime, 31);
            EXPECT_FALSE(unloaded());
            EXPECT_TRUE(d.isVisible()) << "stays open for correction";
            EXPECT_EQ(d.Text2[box]->text(), code);

            // Corrected, the same dialog goes through.
            d.Text2[box]->setText("0123");
            d.Command1->click();
            const Store after = box == 0 ? Store{{"waittime", "31"}, {"rmx_hb", "0123"}, {"qz_hb", "ABCD"}}
                                         : Store{{"waittime", "31"}, {"rmx_hb", "ABCD"}, {"qz_hb", "0123"}};
            EXPECT_EQ(stored(), after);
            EXPECT_EQ(comm.Sendwait(), 31);
            EXPECT_EQ(messages.shown.size(), 1u);
            EXPECT_TRUE(unloaded());
        }
    }
}

// Leaving without OK stores nothing and leaves the component alone; a stepped wait stays in
// Waittime for the next probe and the exit.
TEST_F(AboutTest, ClosingWithoutOkStoresNothing) {
    struct Case {
        const char* name;
        Operate leave;
    } const cases[] = {
        {"close box", [](SubDisp_About& d) { d.close(); }},
        {"Escape",
         [](SubDisp_About& d) {
             // Escape is sent straight to the dialog, as the key press reaches it.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&d, &escape);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store("Waittime", "5");
        store("RMX_hb", "1111");
        const Store before = stored();
        comm.setSendwait(3);
        s.Waittime = 30;
        SubDisp_About& d = open();
        stepUp(d, 4);
        d.Text1->setText("zobek");
        d.Text2[0]->setText("ABCD");
        c.leave(d);

        EXPECT_TRUE(unloaded());
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(comm.Sendwait(), 3);
        // Waittime keeps the four steps (30 + 4 = 34), while the store and the component keep
        // their old values.
        EXPECT_EQ(s.Waittime, 34);
        EXPECT_TRUE(messages.shown.empty());
    }
}

// Each opening starts afresh, whatever the one before was left with.
TEST_F(AboutTest, ReopeningStartsAfresh) {
    // The wait stepped from 10 to 12 carries over through Waittime, but the code, the open frame
    // and the edited box do not survive the reopening.
    s.Waittime = 10;
    SubDisp_About& first = open();
    first.Text1->setText("zobek");
    first.Text2[0]->setText("9999");
    stepUp(first, 2);
    first.close();
    ASSERT_TRUE(unloaded());

    SubDisp_About& d = open();
    EXPECT_EQ(d.Text1->text(), "");
    EXPECT_TRUE(d.MaintenanceFrame->isHidden());
    EXPECT_EQ(d.Text2[0]->text(), "FBAC");
    EXPECT_EQ(d.Lbl_Wait->text(), "12");
    EXPECT_EQ(d.UpDown1->value(), 12);
}

}  // namespace
