// Windows beside a real window manager (openbox on a private X server): a message or question that
// waits for the operator stands above every other window of the program, the alarm windows kept
// on top included, also those that open after it. What is read is the stacking order the window
// manager gives.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "maindisp.h"
#include "private_display.h"
#include "program_strings.h"
#include "pty_server.h"
#include "qt_services.h"
#include "settings_store.h"
#include "simulator.h"
#include "startup.h"
#include "subdisp_alarmmsg.h"
#include "wait_until.h"

namespace {

bool haveManager = false;
QString noManager;

bool waitFor(const std::function<bool()>& done, int ms = testsupport::kWaitLimit.count()) {
    return testsupport::runUntil(done, [] { QApplication::processEvents(QEventLoop::AllEvents, 20); },
                                 std::chrono::milliseconds(ms));
}

// The windows the manager keeps, bottom to top.
std::vector<WId> stacking() {
    std::vector<WId> ids;
    const QString listed = testsupport::PrivateDisplay::rootProperty("_NET_CLIENT_LIST_STACKING");
    const QRegularExpression hex("0x[0-9a-fA-F]+");
    for (auto it = hex.globalMatch(listed.section('#', 1)); it.hasNext();)
        ids.push_back(static_cast<WId>(it.next().captured().toULongLong(nullptr, 16)));
    return ids;
}

std::vector<QWidget*> alarmWindows() {
    std::vector<QWidget*> all;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<SubDisp_AlarmMsg*>(w) && w->isVisible()) all.push_back(w);
    return all;
}

QMessageBox* openBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Whether the manager stacks `box` above every one of `others`, once it lists them all, and still
// a moment later, so that a window the manager puts on top afterwards is seen.
::testing::AssertionResult aboveAll(QWidget* box, const std::vector<QWidget*>& others) {
    const auto over = [&](const std::vector<WId>& order) -> QWidget* {
        const auto at = [&](QWidget* w) { return std::find(order.begin(), order.end(), w->winId()) - order.begin(); };
        if (at(box) == static_cast<long>(order.size())) return box;
        for (QWidget* w : others)
            if (at(w) == static_cast<long>(order.size()) || at(w) > at(box)) return w;
        return nullptr;
    };
    QWidget* wrong = nullptr;
    waitFor([&] { return !(wrong = over(stacking())); }, 20000);
    if (!wrong) {
        waitFor([] { return false; }, 500);
        wrong = over(stacking());
    }
    if (!wrong) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << wrong->windowTitle().toStdString() << "\" ("
                                         << wrong->metaObject()->className() << ") is not under the message";
}

void closeAlarmWindows() {
    for (QWidget* w : alarmWindows()) delete w;
}

class WindowStacking : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveManager) GTEST_SKIP() << noManager.toStdString();
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", home.toLocal8Bit().constData(), 1);
        QDir().mkpath(home);
        platform::setMessageService(&messages);
    }
    void TearDown() override {
        platform::setMessageService(nullptr);
        QDir::setCurrent(previous);
        unsetenv("QZ510_COM1");
        unsetenv("QZ510_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    const QString previous = QDir::currentPath();
    platform::QtMessageService messages{QString::fromStdString(platform::ResText(1))};
};

// Message 414 opened at start (the History folder cannot be made): the opening screen, the main
// window and the alarm windows of the first reads open after it, and more alarms come while it
// waits. It stays over all of them, and once answered the alarm windows close with their own OK.
TEST_F(WindowStacking, AMessageOpenedAtStartStaysAboveTheAlarmWindowsThatOpenAfterIt) {
    QFile history(home + "/History");
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.close();
    qzsim::Simulator sim;
    for (int ch = 0; ch < 95; ++ch) sim.addController(ch, qzsim::Family::QZ510);
    sim.setValue(0, "0085", 0x0004);  // alarm 1 of Ch01 on from the start
    qzsim::PtyServer server(sim);
    setenv("QZ510_COM1", server.slavePath().c_str(), 1);
    platform::SaveSetting(platform::kSection, "Speed", "19200");

    Program p = Main();
    ASSERT_TRUE(p.window);
    MainDisp& w = *p.window;
    QMessageBox* box = openBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().startsWith(QString::fromStdString(platform::ResText(414))));
    ASSERT_TRUE(waitFor([&] { return w.isVisible() && alarmWindows().size() == 1; }, 120000));
    EXPECT_TRUE(aboveAll(box, {&w, alarmWindows()[0]}));

    // Two more in one poll cycle.
    for (int ch : {1, 2}) sim.setValue(ch, "0085", 0x0004);
    ASSERT_TRUE(waitFor([&] { return alarmWindows().size() == 3; }, 60000));
    std::vector<QWidget*> others = alarmWindows();
    others.push_back(&w);
    EXPECT_TRUE(aboveAll(box, others));
    // The operator brings an alarm window up (a click on it): the message comes back over it.
    others[0]->activateWindow();
    EXPECT_TRUE(aboveAll(box, others)) << "after an alarm window was brought up";
    ASSERT_EQ(openBox(), box);

    // Answered, the message goes; the alarm windows close with their own OK buttons.
    box->button(QMessageBox::Ok)->click();
    for (QWidget* alarm : alarmWindows()) static_cast<SubDisp_AlarmMsg*>(alarm)->Command1->click();
    EXPECT_TRUE(waitFor([] { return alarmWindows().empty(); }, 10000));
    w.closeLine();
    delete p.window;
}

// The exit question, asked while an alarm window is open and with alarms coming while it waits.
TEST_F(WindowStacking, TheExitQuestionStaysAboveTheAlarmWindowsThatOpenAfterIt) {
    qz::ProgramState s;
    MainDisp w(s);
    w.show();
    w.showAlarmMessage("Ch01" + platform::ResText(400));
    ASSERT_TRUE(waitFor([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }, 20000));

    bool asked = false;
    QTimer::singleShot(0, &w, [&] {
        QMessageBox* box = openBox();
        ASSERT_TRUE(box);
        asked = box->text() == QString::fromStdString(platform::ResText(17));
        EXPECT_TRUE(aboveAll(box, {&w, alarmWindows()[0]}));
        for (int ch : {2, 3}) {
            w.showAlarmMessage("Ch0" + std::to_string(ch) + platform::ResText(400));
            std::vector<QWidget*> others = alarmWindows();
            others.push_back(&w);
            EXPECT_TRUE(aboveAll(box, others)) << "alarm windows: " << others.size() - 1;
        }
        box->button(QMessageBox::No)->click();
    });
    w.mnuEnd_Click();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(w.isVisible()) << "No keeps the program";
    closeAlarmWindows();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::PrivateDisplay display;
    haveManager = display.start(true);
    if (!haveManager) {
        noManager = display.why;
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status;
    {
        QApplication app(argc, argv);
        ignoreFileSizeSignal();
        setUpApplication();  // as the program does
        status = RUN_ALL_TESTS();
    }
    return status == 0 && !haveManager ? 77 : status;
}
