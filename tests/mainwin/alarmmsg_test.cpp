// The alarm message window: what it shows, one window per alarm that comes on, and that each
// stays until its own OK or close box unloads it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "link_fixture.h"
#include "program_strings.h"
#include "settings_store.h"
#include "subdisp_alarmmsg.h"

namespace {

// Looks a program string up by its id, so expected texts come from the same strings the alarm
// window is given.
QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

// Lists each alarm window that is a visible top-level widget; a window that was unloaded or hidden
// is left out.
std::vector<SubDisp_AlarmMsg*> openWindows() {
    std::vector<SubDisp_AlarmMsg*> all;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<SubDisp_AlarmMsg*>(w); m && m->isVisible()) all.push_back(m);
    return all;
}

// Sorts the texts so that comparisons do not depend on the order in which Qt returns the top-level
// widgets.
QStringList openTexts() {
    QStringList texts;
    for (auto* w : openWindows()) texts << w->Label1->text();
    texts.sort();
    return texts;
}

// Runs a local event loop for the given time, so timers and queued events of the open windows get
// the chance to run.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The link's window, reduced to the alarm windows (as the main window opens them).
class AlarmWindows : public testsupport::RecordingWindow {
public:
    // Each message makes a new window with no parent, so several alarms give several windows.
    // Nothing here deletes it: it must unload itself, or TearDown deletes it.
    void showAlarmMessage(const std::string& t) override {
        (new SubDisp_AlarmMsg)->showText(QString::fromStdString(t));
    }
};

class AlarmMsg : public ::testing::Test {
protected:
    testsupport::LinkFixture f;
    AlarmWindows window;
    // The link is built from f and window, so both must be declared above it, since members are
    // set up in declaration order.
    qz::ControllerLink link{f.s, f.comm, window};

    // Windows are made with new and no parent, so any left open are deleted here; the escape test
    // also calls this between rounds.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<SubDisp_AlarmMsg*>(w)) delete w;
    }
};

TEST_F(AlarmMsg, ShowsItsTextUnderTheProgramCaptionModelessUntilClosed) {
    auto* m = new SubDisp_AlarmMsg;
    m->showText("Ch01" + text(400));

    EXPECT_EQ(m->windowTitle(), "QZ-510(RMX-510) Monitoring software");
    EXPECT_EQ(m->Label1->text(), "Ch01Alarm 1 was turned on.");
    EXPECT_EQ(m->Command1->text(), "OK");
    EXPECT_TRUE(m->isVisible());
    EXPECT_FALSE(m->isModal());
    // With no parent and not modal, the window is top-level and does not block the other windows.
    EXPECT_EQ(m->parentWidget(), nullptr);
    // Nothing closes it by itself.
    wait(300);
    EXPECT_EQ(openWindows(), std::vector<SubDisp_AlarmMsg*>{m});
}

TEST_F(AlarmMsg, EachAlarmComingOnOpensItsOwnWindowWithChannelNameAndEventText) {
    struct Case {
        const char* kind;
        int message;
    };
    const Case kinds[] = {{"Alarm1", 400}, {"Alarm2", 402}, {"HB", 404},
                          {"LP", 406},     {"UPS", 408},    {"DOWNS", 410}};
    platform::SaveSetting(platform::kSection, "Chname02", "Oven east");
    QStringList expected;
    for (const Case& k : kinds) {
        // A last argument of -1 marks the alarm as coming on. Channel index 1 takes its name from
        // the setting "Chname02", so its text is "Oven east" followed by the event text. This
        // gives two windows per kind, twelve in all.
        link.History_Write(k.kind, 0, -1);
        link.History_Write(k.kind, 1, -1);
        expected << "Ch01" + text(k.message) << "Oven east" + text(k.message);
    }
    expected.sort();
    EXPECT_EQ(openTexts(), expected);
    EXPECT_EQ(openTexts().first(), "Ch01Alarm 1 was turned on.");
}

TEST_F(AlarmMsg, EventsOtherThanAnAlarmComingOnOpenNoWindow) {
    // A last argument of 0, or a kind that is not an alarm, must still be recorded in the history.
    for (const char* kind : {"Alarm1", "Alarm2", "HB", "LP", "UPS", "DOWNS"}) link.History_Write(kind, 0, 0);
    link.History_Write("NAK", 3, 0);
    link.History_Write("CHKSUM", 3, 0);
    link.History_Write("", 3, 0);
    link.History_Write("", 3, -1);
    EXPECT_TRUE(openWindows().empty());
    EXPECT_EQ(f.s.HistoryRow, 11);  // all of them went to the history
}

TEST_F(AlarmMsg, EveryWayOutUnloadsThatWindowAndLeavesTheOthersOpen) {
    const std::pair<const char*, std::function<void(SubDisp_AlarmMsg&)>> ways[] = {
        {"OK", [](SubDisp_AlarmMsg& m) { m.Command1->click(); }},
        {"close box", [](SubDisp_AlarmMsg& m) { m.close(); }},
        {"Escape",
         [](SubDisp_AlarmMsg& m) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&m, &esc);
         }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        // Clears the windows of the previous way out, so each round starts with none open.
        TearDown();
        // A QPointer becomes null when its window is deleted, which tells an unloaded window apart
        // from one that is only hidden.
        std::vector<QPointer<SubDisp_AlarmMsg>> windows;
        for (const char* t : {"first", "second", "third"}) {
            windows.emplace_back(new SubDisp_AlarmMsg);
            windows.back()->showText(t);
        }
        leave(*windows[1]);
        // Deferred deletions run only when the event loop handles them; flushing them here lets
        // the check below see the deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(windows[1].isNull());
        EXPECT_EQ(openTexts(), (QStringList{"first", "third"}));
    }
}

TEST_F(AlarmMsg, AWindowGrowsWithALongText) {
    const QString longText = "Furnace zone 12 upper heater" + text(404);
    auto* m = new SubDisp_AlarmMsg;
    m->showText(longText);
    // The label must be at least as wide as its size hint, so the text is not cut, and it must end
    // inside the window, so the window grew with it.
    EXPECT_GE(m->Label1->width(), m->Label1->sizeHint().width());
    EXPECT_LE(m->Label1->geometry().right(), m->width());
}

}  // namespace
