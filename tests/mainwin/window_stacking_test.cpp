// The program's windows beside a real window manager (openbox on a private X server of 1024x768),
// as the operator meets them: what is read is what the window manager gives (the stacking order,
// the active window, a window's state and frame), after clicks and keys that go through it.
// - A window that blocks the others stands over every window it blocks, the alarm windows
//   included, also those that open while it waits; one opened after it stands over it; minimised
//   or covered, it is back in sight at a click on any window of the program.
// - An alarm window opens over the windows that block nothing and never takes the keyboard.
// - No window of the program is buried by the main window, and none is kept over another
//   program's window.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "maindisp.h"
#include "prnselect.h"
#include "private_display.h"
#include "program_state.h"
#include "program_strings.h"
#include "qt_services.h"
#include "read_values.h"
#include "setting_disp.h"
#include "startup.h"
#include "subdisp_about.h"
#include "subdisp_alarm.h"
#include "subdisp_alarmmsg.h"
#include "subdisp_allsaveload.h"
#include "subdisp_history.h"
#include "subdisp_saveload.h"
#include "subdisp_chname.h"
#include "subdisp_comm.h"
#include "poll_message.h"
#include "x_desk.h"

namespace {

bool haveManager = false;
QString noManager;
testsupport::XDesk* desk = nullptr;

// The window manager the cases run beside: the test command names it, openbox where none is named.
QString manager() { return qEnvironmentVariable("QZ510_TEST_WM", "openbox"); }

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        pump(10);
    }
    return true;
}

std::string nameOf(std::uint32_t id) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->internalWinId() == id) return '"' + w->windowTitle().toStdString() + "\" (" + w->metaObject()->className() + ")";
    return "another program's window (" + desk->className(id) + ")";
}

// What the operator sees once the program and the window manager have both dealt with everything
// that happened: the same over three rounds of the program's events and a window manager barrier.
struct Sight {
    std::vector<std::uint32_t> order;  // bottom to top
    std::uint32_t active = 0;
    bool operator==(const Sight&) const = default;
};
Sight settled() {
    Sight last;
    int same = 0;
    QElapsedTimer t, unchanged;
    t.start();
    unchanged.start();
    // The program looks again a moment after it asked the manager for something.
    while ((same < 3 || unchanged.elapsed() < 300) && t.elapsed() < 20000) {
        pump(30);
        EXPECT_TRUE(desk->barrier()) << "the window manager does not answer";
        Sight now{desk->stacking(), desk->active()};
        same = now == last ? same + 1 : 0;
        if (same == 0) unchanged.restart();
        last = now;
    }
    if (same < 3) {
        std::string seen;
        for (auto id : last.order) seen += nameOf(id) + " ";
        ADD_FAILURE() << "what the operator sees does not settle: " << seen << "active " << nameOf(last.active);
    }
    return last;
}

// `top` is shown and stands over each of `under` that shows.
::testing::AssertionResult over(std::uint32_t top, const std::vector<std::uint32_t>& under) {
    const Sight s = settled();
    const auto at = [&](std::uint32_t id) { return std::find(s.order.begin(), s.order.end(), id) - s.order.begin(); };
    // The whole order, bottom to top, where a check fails: which window is which by its number.
    const auto seen = [&] {
        std::string all;
        for (std::uint32_t id : s.order) all += "\n  " + std::to_string(id) + " " + nameOf(id);
        return all;
    };
    if (at(top) == long(s.order.size()) || !desk->shown(top)) return ::testing::AssertionFailure() << nameOf(top) << " is not in sight";
    for (std::uint32_t id : under)
        if (at(id) < long(s.order.size()) && desk->shown(id) && at(id) > at(top))
            return ::testing::AssertionFailure() << id << " " << nameOf(id) << " stands over " << top << " " << nameOf(top)
                                                 << "; bottom to top:" << seen();
    return ::testing::AssertionSuccess();
}
::testing::AssertionResult active(std::uint32_t id) {
    const Sight s = settled();
    if (s.active == id) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the keyboard is with " << s.active << " " << (s.active ? nameOf(s.active) : "no window") << ", not " << id << " "
                                         << nameOf(id);
}

std::uint32_t idOf(QWidget* w) { return static_cast<std::uint32_t>(w->winId()); }
std::vector<std::uint32_t> idsOf(const std::vector<QWidget*>& ws) {
    std::vector<std::uint32_t> ids;
    for (QWidget* w : ws) ids.push_back(idOf(w));
    return ids;
}

template <typename T>
std::vector<QWidget*> shownOf() {
    std::vector<QWidget*> all;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<T*>(w) && w->isVisible()) all.push_back(w);
    return all;
}
std::vector<QWidget*> alarmWindows() { return shownOf<SubDisp_AlarmMsg>(); }

QMessageBox* boxSaying(int id) {
    const QString text = QString::fromStdString(platform::ResText(id));
    for (QWidget* w : shownOf<QMessageBox>())
        if (static_cast<QMessageBox*>(w)->text().startsWith(text)) return static_cast<QMessageBox*>(w);
    return nullptr;
}

// The operator's own hand: a click in the middle of `w` where the screen shows it, a key.
bool clickOn(QWidget* w) {
    QWidget* top = w->window();
    return testsupport::XDesk::click(desk->origin(static_cast<std::uint32_t>(top->winId())) + w->mapTo(top, w->rect().center()));
}
bool key(const char* keys) { return testsupport::XDesk::xdo({"key", "--clearmodifiers", keys}); }
// The keyboard's way to a window (Alt+Tab, a task bar).
bool goTo(QWidget* w) { return testsupport::XDesk::xdo({"windowactivate", "--sync", QString::number(w->winId())}); }

// The SV entry of Ch01, open and with the keyboard.
Setting_Disp* svEntry(MainDisp& w) {
    w.tb3_CHName->setCurrentIndex(0);
    w.Text_SV->setText("150");
    w.Command_1channe_sv_Click();
    Setting_Disp* entry = w.settingDialog_;
    if (!entry || !entry->isVisible() || !goTo(entry)) {
        ADD_FAILURE() << "the SV entry did not open";
        return nullptr;
    }
    return entry;
}

// `box`, as its window manager shows it, lies centred over the part of `under` on the screen, moved
// only as far as it takes to lie on the screen.
::testing::AssertionResult centredOver(QWidget* box, const QRect& under) {
    settled();
    const QRect screen = box->screen()->geometry(), frame = desk->frame(static_cast<std::uint32_t>(box->winId()));
    QRect expected(QPoint(), frame.size());
    expected.moveCenter((under & screen).center());
    expected.moveLeft(std::clamp(expected.left(), screen.left(), screen.right() + 1 - expected.width()));
    expected.moveTop(std::clamp(expected.top(), screen.top(), screen.bottom() + 1 - expected.height()));
    const QPoint off = frame.topLeft() - expected.topLeft();
    if (frame.isEmpty() || off.manhattanLength() > 4)
        return ::testing::AssertionFailure() << "its frame is at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                             << frame.height() << ", not " << expected.x() << "," << expected.y();
    return ::testing::AssertionSuccess();
}

// A place inside `window` on the screen that no other shown window of the program covers.
std::optional<QPoint> freePlaceOf(QWidget* window) {
    const QRect inside = window->geometry() & window->screen()->geometry();
    for (int y = inside.top() + 60; y < inside.bottom(); y += 40)
        for (int x = inside.left() + 10; x < inside.right(); x += 40) {
            bool free = true;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != window && w->isVisible() && w->frameGeometry().contains(x, y)) free = false;
            if (free) return QPoint(x, y);
        }
    return std::nullopt;
}

// A place in the body of `window` (on none of its buttons) that no window stacked over it covers,
// by the frames the window manager gives.
std::optional<QPoint> bodyOf(QWidget* window) {
    const std::vector<std::uint32_t> order = desk->stacking();
    std::vector<QRect> covers;
    for (auto it = std::find(order.begin(), order.end(), idOf(window)); it != order.end(); ++it)
        if (*it != idOf(window) && desk->shown(*it)) covers.push_back(desk->frame(*it));
    const QRect inside = window->geometry() & window->screen()->geometry();
    for (int y = inside.top() + 4; y < inside.bottom() - 4; y += 4)
        for (int x = inside.left() + 4; x < inside.right() - 4; x += 4) {
            const QPoint p(x, y);
            if (std::any_of(covers.begin(), covers.end(), [&](const QRect& r) { return r.adjusted(-4, -4, 4, 4).contains(p); }))
                continue;
            if (!qobject_cast<QAbstractButton*>(window->childAt(window->mapFromGlobal(p)))) return p;
        }
    return std::nullopt;
}

// Runs `check` once `wait` waits in a loop of its own for the window that `is` tells (a dialog's),
// then lets that window go with `answer` (by default its close box) if it still shows, whatever
// `check` found: a failing check ends the case instead of leaving it waiting. Should that window
// not come within a minute, whatever waits is closed.
void meanwhile(const std::function<void()>& wait, const std::function<bool(QWidget*)>& is,
               const std::function<void(QWidget*)>& check,
               const std::function<void(QWidget*)>& answer = [](QWidget* w) { w->close(); }) {
    bool ran = false;
    QElapsedTimer since;
    since.start();
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] {
        QPointer<QWidget> waiting = QApplication::activeModalWidget();
        if (ran || !waiting) return;
        if (!is(waiting)) {
            if (since.elapsed() > 60000) waiting->close();
            return;
        }
        ran = true;
        check(waiting);
        if (waiting && waiting->isVisible()) answer(waiting);
    });
    t.start(20);
    wait();
    t.stop();
    EXPECT_TRUE(ran) << "the window did not come";
}

class WindowsBesideAManager;
struct Case {
    const char* name;
    void (*run)(WindowsBesideAManager&);
};

// The main window with one channel's values read, the program's message boxes, and folders of
// its own; what a case leaves open goes at its end.
class WindowsBesideAManager : public ::testing::TestWithParam<Case> {
public:
    void SetUp() override {
        if (!haveManager) GTEST_SKIP() << noManager.toStdString();
        for (const char* v : {"XDG_CONFIG_HOME", "QZ510_HOME", "QZ510_COM1"})
            if (const char* was = getenv(v)) environment[v] = was;
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", home.toLocal8Bit().constData(), 1);
        QDir().mkpath(home);
        platform::setMessageService(&messages);
    }
    void TearDown() override {
        if (!haveManager) return;
        if (w) w->closeLine();
        delete w;
        if (program.window) program.window->closeLine();
        delete program.window;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            top->close();
            top->deleteLater();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::setMessageService(nullptr);
        platform::setUnaskedKeyHold(std::chrono::seconds(1));
        QDir::setCurrent(previous);
        for (const char* v : {"XDG_CONFIG_HOME", "QZ510_HOME", "QZ510_COM1"}) {
            if (auto it = environment.find(v); it != environment.end()) setenv(v, it->second.c_str(), 1);
            else unsetenv(v);
        }
    }

    // The main window as polling left it: Ch01 read.
    MainDisp& mainWindow() {
        w = new MainDisp(s);
        for (int ch = 1; ch < 95; ++ch) s.ChAbsent[ch] = 1;
        qz::markAllKnown(s);
        w->show();
        EXPECT_TRUE(waitFor([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
        return *w;
    }
    // The alarm window that opens for an alarm of channel `ch`.
    QWidget* alarm(int ch) {
        const std::vector<QWidget*> before = alarmWindows();
        w->showAlarmMessage("Ch0" + std::to_string(ch) + platform::ResText(400));
        for (QWidget* a : alarmWindows())
            if (std::find(before.begin(), before.end(), a) == before.end()) return a;
        ADD_FAILURE() << "no alarm window opened";
        return w;
    }
    // 414 as the poll opens it: the program goes on.
    QMessageBox* message414() {
        testsupport::openAsThePollDoes(platform::ResText(414), platform::MsgOkOnly | platform::MsgExclamation);
        return boxSaying(414);
    }

    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    const QString previous = QDir::currentPath();
    std::map<std::string, std::string> environment;
    platform::QtMessageService messages{QString::fromStdString(platform::ResText(1))};
    qz::ProgramState s;
    MainDisp* w = nullptr;
    Program program;  // a start through Main, its window and state
};

// 414 opens at start (History cannot be made), then, with no port, the communication dialog: the
// dialog stands over the message and the opening screen and has the keyboard. Started in
// demonstration mode, the main window's frame lies on the 1024x768 screen, under the message.
void communicationDialogAfter414AtStart(WindowsBesideAManager& f) {
    QFile history(f.home + "/History");
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.close();
    setenv("QZ510_COM1", (f.dir.path() + "/no-such-port").toLocal8Bit().constData(), 1);
    Program& p = f.program;
    meanwhile(
        [&] { p = Main(); }, [](QWidget* w) { return dynamic_cast<SubDisp_comm*>(w) != nullptr; },
        [&](QWidget* waiting) {
            auto* dialog = dynamic_cast<SubDisp_comm*>(waiting);
            ASSERT_TRUE(dialog);
            dialog->endProgram = [] {};
            QMessageBox* box = boxSaying(414);
            ASSERT_TRUE(box);
            std::vector<std::uint32_t> under{idOf(box)};
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "OpuningDisp" && w->isVisible()) under.push_back(idOf(w));
            EXPECT_EQ(under.size(), 2u) << "the opening screen shows";
            EXPECT_TRUE(over(idOf(dialog), under));
            EXPECT_TRUE(active(idOf(dialog)));
        },
        [](QWidget* waiting) {
            auto* dialog = static_cast<SubDisp_comm*>(waiting);
            dialog->Chk_demo->setChecked(true);
            dialog->Command1->click();
        });
    ASSERT_TRUE(p.window);
    ASSERT_TRUE(waitFor([&] { return p.window->isVisible() && p.window->windowHandle()->isExposed(); }));
    QMessageBox* box = boxSaying(414);
    ASSERT_TRUE(box);
    EXPECT_TRUE(over(idOf(box), {idOf(p.window)}));
    settled();
    const QRect screen(0, 0, 1024, 768), frame = desk->frame(idOf(p.window));
    EXPECT_TRUE(screen.contains(frame)) << "the main window's frame: " << frame.x() << "," << frame.y() << " "
                                         << frame.width() << "x" << frame.height();
    box->button(QMessageBox::Ok)->click();
}

// 414 and then 516 wait; alarm windows open after them; 516 answered No opens Save As.
void saveAsAfterTwoMessages(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    QMessageBox* first = f.message414();
    bool saveAsAsked = false;
    testsupport::openAsThePollDoes(platform::ResText(516), platform::MsgYesNo | platform::MsgQuestion, [&](int answer) {
        if (answer != platform::MsgNo) return;
        saveAsAsked = true;
        platform::fileDialog({true, "Save As", f.home.toStdString(), "a.csv", "CSV (*.csv)|*.csv"});
    });
    QMessageBox* second = boxSaying(516);
    ASSERT_TRUE(first && second);
    f.alarm(1);
    f.alarm(2);
    ASSERT_EQ(alarmWindows().size(), 2u);
    std::vector<QWidget*> behind = alarmWindows();
    behind.push_back(&w);
    EXPECT_TRUE(over(idOf(first), idsOf(behind))) << "the older message";
    behind.push_back(first);
    EXPECT_TRUE(over(idOf(second), idsOf(behind))) << "the newer message";
    // The older one brought up without the keyboard (as a task bar may): the newer goes with it.
    ASSERT_TRUE(testsupport::XDesk::xdo({"windowraise", QString::number(idOf(first))}));
    EXPECT_TRUE(over(idOf(second), idsOf(behind))) << "the newer message, the older one raised";
    meanwhile([&] { second->button(QMessageBox::No)->click(); },
              [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
              [&](QWidget* saveAs) {
                  f.alarm(3);
                  std::vector<QWidget*> under = alarmWindows();
                  under.push_back(&w);
                  under.push_back(first);
                  EXPECT_TRUE(over(idOf(saveAs), idsOf(under)));
                  EXPECT_TRUE(active(idOf(saveAs)));
              });
    EXPECT_TRUE(saveAsAsked);
    EXPECT_TRUE(over(idOf(first), idsOf(alarmWindows()))) << "the message left after Save As";
}

// The program's own dialogs that wait (Printer Selection, Select Color, Save As), each with an
// alarm window open before it and more opening while it waits.
void dialogsWithAlarmsOpeningAfterThem(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    // Where the machine has no printer, the dialog is told so first.
    const auto noPrinterToldFirst = [](QWidget* waiting) {
        if (auto* told = qobject_cast<QMessageBox*>(waiting); told && told->text() == QString::fromStdString(platform::ResText(57)))
            told->button(QMessageBox::Ok)->click();
        return dynamic_cast<prnselect*>(waiting) != nullptr;
    };
    const struct {
        const char* name;
        std::function<void()> wait;
        std::function<bool(QWidget*)> is;
    } dialogs[] = {
        {"Printer Selection", [&] { w.mnupsel_Click(); }, noPrinterToldFirst},
        {"Select Color", [] { platform::colorDialog(0x0000FF); }, [](QWidget* d) { return qobject_cast<QColorDialog*>(d) != nullptr; }},
        {"Save As", [&] { platform::fileDialog({true, "Save As", f.home.toStdString(), "a.csv", "CSV (*.csv)|*.csv"}); },
         [](QWidget* d) { return qobject_cast<QFileDialog*>(d) != nullptr; }},
    };
    int ch = 1;
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.name);
        f.alarm(ch++);
        meanwhile(dialog.wait, dialog.is, [&](QWidget* waiting) {
            f.alarm(ch++);
            f.alarm(ch++);
            std::vector<QWidget*> under = alarmWindows();
            under.push_back(&w);
            EXPECT_TRUE(over(idOf(waiting), idsOf(under)));
            EXPECT_TRUE(active(idOf(waiting)));
        });
        for (QWidget* alarm : alarmWindows()) alarm->close();
    }
}

// The waiting message minimised, then the operator clicks the main window: it is in sight and
// has the keyboard.
void waitingWindowMinimisedThenAClickOnTheMainWindow(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    QWidget* alarm = f.alarm(1);
    QMessageBox* box = f.message414();
    ASSERT_TRUE(box);
    settled();  // the window manager has it
    ASSERT_TRUE(testsupport::XDesk::xdo({"windowminimize", QString::number(idOf(box))}));
    EXPECT_TRUE(over(idOf(box), {idOf(&w), idOf(alarm)})) << "minimised, it stays out of sight";
    const std::optional<QPoint> place = freePlaceOf(&w);
    ASSERT_TRUE(place);
    ASSERT_TRUE(testsupport::XDesk::click(*place));
    EXPECT_TRUE(over(idOf(box), {idOf(&w), idOf(alarm)}));
    EXPECT_TRUE(active(idOf(box)));
}

// The operator types into an entry window (the SV entry, Channel Name) as an alarm comes: the
// alarm window opens over it, and every key reaches the entry.
void alarmWindowOpeningWhileAnEntryIsTypedInto(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    const struct {
        const char* name;
        std::function<QWidget*()> open;
        std::function<QString()> typed;
    } entries[] = {
        {"SV entry",
         [&]() -> QWidget* {
             w.tb3_CHName->setCurrentIndex(0);
             w.Text_SV->setText("150");
             w.Command_1channe_sv_Click();
             return w.settingDialog_;
         },
         [&] { return w.settingDialog_ ? w.settingDialog_->Disp_setdata->text() : QString(); }},
        {"Channel Name",
         [&]() -> QWidget* {
             w.mnuCHname_Click();
             return w.chnameDialog_;
         },
         [&] {
             auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
             return edit ? edit->text() : QString();
         }},
    };
    int ch = 1;
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        QWidget* window = entry.open();
        ASSERT_TRUE(window && window->isVisible());
        ASSERT_TRUE(testsupport::XDesk::xdo({"windowactivate", "--sync", QString::number(idOf(window))}));
        ASSERT_TRUE(active(idOf(window)));
        if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget()); edit && entry.name[0] == 'C') edit->clear();
        ASSERT_TRUE(testsupport::XDesk::xdo({"type", "--delay", "60", "12"}));
        QWidget* alarm = f.alarm(ch++);
        ASSERT_TRUE(testsupport::XDesk::xdo({"type", "--delay", "60", "34"}));
        EXPECT_TRUE(over(idOf(alarm), {idOf(window), idOf(&w)}));
        EXPECT_TRUE(active(idOf(window)));
        EXPECT_EQ(entry.typed().trimmed(), "1234");
        window->close();
    }
}

// A message comes from the poll (555) while the operator types an SV: it stands over the entry and
// takes the keyboard from no window; the digit typed on reaches the entry, and Enter neither
// answers it unread nor sends the half-typed value. Keys typed as it gets the
// keyboard at once (as a manager may give it) are held back too. Clicked into, it takes its keys.
void messageOpeningWhileAnSvIsTyped(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    // However slow the machine, the keys below come while it holds them back.
    platform::setUnaskedKeyHold(std::chrono::minutes(10));
    QPointer<Setting_Disp> entry = svEntry(w);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(testsupport::XDesk::xdo({"type", "--delay", "60", "12"}));
    testsupport::openAsThePollDoes(platform::ResText(555), platform::MsgOkOnly | platform::MsgExclamation);
    QPointer<QMessageBox> box = boxSaying(555);
    ASSERT_TRUE(box);
    ASSERT_TRUE(testsupport::XDesk::xdo({"type", "--delay", "60", "3"}));
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(active(idOf(entry))) << "the message took the keyboard";
    EXPECT_EQ(f.s.RequestMode, 0) << "a write was posted";
    ASSERT_TRUE(box && box->isVisible()) << "a key answered the message";
    ASSERT_TRUE(entry && entry->isVisible()) << "a key closed the entry";
    EXPECT_EQ(entry->Disp_setdata->text().trimmed(), "123");
    EXPECT_TRUE(over(idOf(box), {idOf(entry), idOf(&w)}));
    ASSERT_TRUE(goTo(box));
    ASSERT_TRUE(key("Return"));
    settled();
    ASSERT_TRUE(box && box->isVisible()) << "a key typed as it got the keyboard answered it";
    ASSERT_TRUE(clickOn(box->findChild<QLabel*>("qt_msgbox_label")));
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(waitFor([&] { return !box; })) << "Enter after a click did not answer it";
}

// Each window that has no owner, opened over the main window, then a click on the main window.
void windowsWithoutAnOwnerAfterAClickOnTheMainWindow(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    const std::pair<const char*, std::function<QWidget*()>> windows[] = {
        {"Channel Name", [&]() -> QWidget* { w.mnuCHname_Click(); return w.chnameDialog_; }},
        {"Alarm color setting", [&]() -> QWidget* { w.mnuColor_Click(); return w.alarmDialog_; }},
        {"Version information", [&]() -> QWidget* { w.numabout->trigger(); return w.aboutWindow; }},
        {"one channel's settings file", [&]() -> QWidget* { w.mnuSave_CH_Click(); return w.saveLoadDialog; }},
        {"all channels' settings file", [&]() -> QWidget* { w.mnuSave_ALL_Click(); return w.allSaveLoadDialog; }},
        {"Alarm history", [&]() -> QWidget* { w.numhyst->trigger(); return w.historyWindow; }},
    };
    for (const auto& [name, open] : windows) {
        SCOPED_TRACE(name);
        QPointer<QWidget> window = open();
        ASSERT_TRUE(window && window->isVisible());
        settled();
        const std::optional<QPoint> place = freePlaceOf(&w);
        ASSERT_TRUE(place);
        ASSERT_TRUE(testsupport::XDesk::click(*place));
        EXPECT_TRUE(over(idOf(window), {idOf(&w)}));
        if (window) window->close();
    }
}

// Another program's window at `geometry`, which the operator has gone to. With `endsAtReturn`,
// Return typed into it ends it.
class AnotherProgram {
public:
    explicit AnotherProgram(const char* geometry, bool endsAtReturn = false) {
        QStringList args{"-name", "another-program", "-geometry", geometry};
        if (endsAtReturn) args << "-buttons" << "done" << "-default" << "done";
        process_.start("xmessage", args << "another program");
        if (!process_.waitForStarted(10000)) return;
        waitFor([&] {
            for (std::uint32_t w : desk->stacking())
                if (desk->className(w) == "another-program") id = w;
            return id != 0;
        });
        if (id && !testsupport::XDesk::xdo({"windowactivate", "--sync", QString::number(id)})) id = 0;
    }
    ~AnotherProgram() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool goTo() const { return testsupport::XDesk::xdo({"windowactivate", "--sync", QString::number(id)}); }
    // Still running a moment from now.
    bool running() { return !process_.waitForFinished(500); }
    std::uint32_t id = 0;

private:
    QProcess process_;
};

// Another program's window activated stands over every window of the program; a click on the
// main window brings the waiting message back over it.
void anotherProgramsWindowActivated(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    QWidget* alarm = f.alarm(1);
    QMessageBox* box = f.message414();
    ASSERT_TRUE(box);
    AnotherProgram other("+0+0");
    const std::uint32_t id = other.id;
    ASSERT_TRUE(id);
    EXPECT_TRUE(over(id, {idOf(&w), idOf(alarm), idOf(box)}));
    EXPECT_TRUE(active(id));
    // A message from the poll leaves the keyboard with the other program.
    testsupport::openAsThePollDoes(platform::ResText(555), platform::MsgOkOnly | platform::MsgExclamation);
    QMessageBox* later = boxSaying(555);
    ASSERT_TRUE(later);
    EXPECT_TRUE(active(id)) << "a message from the poll took the keyboard";
    const std::optional<QPoint> place = freePlaceOf(&w);
    ASSERT_TRUE(place);
    ASSERT_TRUE(testsupport::XDesk::click(*place));
    EXPECT_TRUE(over(idOf(later), {id, idOf(&w), idOf(alarm), idOf(box)}));
}

// The operator works in another program's window over the middle of the screen while alarm windows
// come, and a message comes unasked: that window keeps the keyboard and stays over every window of
// the program but a new alarm window, and the message stays over every window it blocks.
void anotherProgramsWindowInUseWhileAlarmsCome(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    ASSERT_TRUE(goTo(&w));
    QWidget* first = f.alarm(1);
    AnotherProgram other("400x300+312+234");
    ASSERT_TRUE(other.id);
    // Nothing waits: a new alarm window lifts no other window of the program.
    f.alarm(2);
    EXPECT_TRUE(over(other.id, {idOf(&w), idOf(first)})) << "with no message waiting";
    EXPECT_TRUE(active(other.id)) << "with no message waiting";
    // The message shows where the manager puts a new window; the operator goes back to the other
    // program's window.
    QPointer<QMessageBox> box = f.message414();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitFor([&] { return box && box->windowHandle()->isExposed(); }));
    settled();
    ASSERT_TRUE(other.goTo());
    for (int ch = 3; ch <= 5; ++ch) {
        SCOPED_TRACE("alarm window " + std::to_string(ch));
        f.alarm(ch);
        EXPECT_TRUE(over(other.id, {idOf(&w), idOf(first), idOf(box)}));
        EXPECT_TRUE(active(other.id));
        // openbox puts a new window only at the top, or lowers it to the bottom: the new alarm window
        // stays over the message until the message can be raised over it alone.
        if (manager() != "openbox") {
            std::vector<QWidget*> blocked = alarmWindows();
            blocked.push_back(&w);
            EXPECT_TRUE(over(idOf(box), idsOf(blocked)));
        }
    }
    // The operator back in the program: the message stands over every window it blocks.
    const std::optional<QPoint> place = freePlaceOf(&w);
    ASSERT_TRUE(place);
    ASSERT_TRUE(testsupport::XDesk::click(*place));
    std::vector<QWidget*> blocked = alarmWindows();
    blocked.push_back(&w);
    EXPECT_TRUE(over(idOf(box), idsOf(blocked)));
}

// The operator works in another program's window over the middle of the screen: whatever the
// manager does as the program's windows map (lifting an owner, a group, a modal window's parent),
// none of the windows that were open when that window was activated comes over it, while alarm
// windows and then an unasked message come and alarm windows go on coming. Each new alarm window
// stands over the older ones. The main window, brought up by a click, stays up.
void olderWindowsStayUnderAnotherProgramsWindow(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    ASSERT_TRUE(goTo(&w));
    std::vector<QWidget*> older{&w, f.alarm(1), f.alarm(2)};
    AnotherProgram other("400x300+312+234");
    ASSERT_TRUE(other.id);
    const auto nothingOlderOver = [&](const char* when) {
        EXPECT_TRUE(over(other.id, idsOf(older))) << when;
        EXPECT_TRUE(active(other.id)) << when;
    };
    const auto newestOverTheOlderAlarms = [&](QWidget* newest, const char* when) {
        std::vector<QWidget*> alarms = alarmWindows();
        std::erase(alarms, newest);
        EXPECT_TRUE(over(idOf(newest), idsOf(alarms))) << when;
    };
    int ch = 3;
    newestOverTheOlderAlarms(f.alarm(ch++), "an alarm window, nothing waiting");
    nothingOlderOver("an alarm window, nothing waiting");
    QPointer<QMessageBox> box = f.message414();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitFor([&] { return box && box->windowHandle()->isExposed(); }));
    nothingOlderOver("the message shown");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("alarm window " + std::to_string(ch));
        newestOverTheOlderAlarms(f.alarm(ch++), "an alarm window, the message waiting");
        nothingOlderOver("an alarm window, the message waiting");
        EXPECT_TRUE(over(idOf(box), idsOf(alarmWindows())));
    }
    // The operator brings the main window up: it stays up.
    const std::optional<QPoint> place = freePlaceOf(&w);
    ASSERT_TRUE(place);
    ASSERT_TRUE(testsupport::XDesk::click(*place));
    for (int i = 0; i < 6; ++i) {
        pump(500);
        EXPECT_TRUE(over(idOf(&w), {other.id})) << "the main window brought up, after " << (i + 1) * 500 << " ms";
    }
    EXPECT_TRUE(over(idOf(box), {other.id, idOf(&w)}));
}

// A manager that lifts the main window as a window of the program maps, the operator in another
// program's window: the main window goes back under it.
void olderWindowLiftedAsAWindowMaps(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    ASSERT_TRUE(goTo(&w));
    AnotherProgram other("400x300+312+234");
    ASSERT_TRUE(other.id);
    // openbox puts a window only at the top or the bottom (it lifts nothing of the program's), and
    // xfwm4 gives the keyboard to a window raised for it: neither can show this.
    if (manager() == "openbox" || manager() == "xfwm4") GTEST_SKIP() << "no lift without the keyboard beside " << manager().toStdString();
    f.alarm(1);
    ASSERT_TRUE(testsupport::XDesk::xdo({"windowraise", QString::number(idOf(&w))}));  // as such a manager does
    EXPECT_TRUE(over(other.id, {idOf(&w)}));
    EXPECT_TRUE(active(other.id));
}

// The operator works in another program's window over the middle of the screen while alarm windows
// come, and clicks a window of the program: the body of an alarm window (a window that takes no
// keys), the main window. Where a message waits under that window, it comes up over every window it
// blocks, with the keyboard: Return answers it and reaches no other program. The window clicked
// stays where the click put it, over the other program's window, also where nothing waits (the
// keyboard then stays where it was: the alarm window takes none), and also where the program, busy
// (as with many windows open), sees the click only after the manager has lifted the window.
void aClickOnAWindowOfTheProgram(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    platform::setUnaskedKeyHold(std::chrono::milliseconds(200));
    int ch = 1;
    const struct {
        const char* name;
        bool alarmWindow;  // else the main window
        bool messageWaits;
        bool busy;
    } clicks[] = {
        {"an alarm window's body, a message waiting", true, true, false},
        {"the main window, a message waiting", false, true, false},
        {"an alarm window's body, nothing waiting", true, false, false},
        {"an alarm window's body, a message waiting, the program busy", true, true, true},
        {"an alarm window's body, nothing waiting, the program busy", true, false, true},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.name);
        ASSERT_TRUE(goTo(&w));
        QWidget* alarm = nullptr;
        for (int i = 0; i < 3; ++i) alarm = f.alarm(ch++);
        QPointer<QMessageBox> box = click.messageWaits ? f.message414() : nullptr;
        ASSERT_TRUE(box || !click.messageWaits);
        ASSERT_TRUE(waitFor([&] { return !box || box->windowHandle()->isExposed(); }));
        settled();
        AnotherProgram other("400x300+312+234", true);
        ASSERT_TRUE(other.id);
        // The newest alarm window open before the other program's window came is partly under it.
        QWidget* window = click.alarmWindow ? alarm : &w;
        ASSERT_TRUE(over(other.id, box ? std::vector<std::uint32_t>{idOf(window), idOf(box)} : std::vector<std::uint32_t>{idOf(window)}));
        // The click comes as another alarm window maps, as when alarm windows keep coming.
        QWidget* newest = f.alarm(ch++);
        ASSERT_TRUE(waitFor([&] { return newest->windowHandle()->isExposed(); }));
        const std::optional<QPoint> place = bodyOf(window);
        ASSERT_TRUE(place);
        if (click.busy) {
            // The operator's hand, on a clock of its own, while the program sees nothing (until the
            // click is over, however long that takes).
            std::thread hand([&] {
                QProcess::execute("xdotool", {"mousemove", QString::number(place->x()), QString::number(place->y()), "mousedown", "1",
                                              "sleep", "0.1", "mouseup", "1"});
            });
            QThread::msleep(1500);
            hand.join();
        } else {
            ASSERT_TRUE(testsupport::XDesk::click(*place));
        }
        EXPECT_TRUE(over(idOf(window), {other.id})) << "the window clicked was put back";
        if (!box) {
            EXPECT_TRUE(active(other.id));
        } else {
            std::vector<QWidget*> blocked = alarmWindows();
            blocked.push_back(&w);
            std::vector<std::uint32_t> under = idsOf(blocked);
            under.push_back(other.id);
            EXPECT_TRUE(active(idOf(box)));
            EXPECT_TRUE(over(idOf(box), under));
            pump(400);  // the hold is over
            ASSERT_TRUE(key("Return"));
            EXPECT_TRUE(waitFor([&] { return !box; })) << "Return did not answer the message";
            EXPECT_TRUE(other.running()) << "Return reached the other program";
            if (box) box->close();
        }
        for (QWidget* open : alarmWindows()) open->close();
    }
}

// A message that comes unasked (414 from the poll) takes the keyboard from no window. The operator
// goes to it the keyboard's way (Alt+Tab, a task bar) and answers it with Return; the keyboard
// then goes back to the window that had it.
void unaskedMessageAnsweredFromTheKeyboard(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    ASSERT_TRUE(goTo(&w));
    platform::setUnaskedKeyHold(std::chrono::milliseconds(200));
    QPointer<QMessageBox> box = f.message414();
    ASSERT_TRUE(box);
    EXPECT_TRUE(over(idOf(box), {idOf(&w)}));
    EXPECT_TRUE(active(idOf(&w))) << "the message took the keyboard";
    ASSERT_TRUE(goTo(box));
    EXPECT_TRUE(active(idOf(box)));
    pump(400);  // read it first
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(waitFor([&] { return !box; })) << "Return did not answer it";
    EXPECT_TRUE(active(idOf(&w)));
}

// A message that answers the operator's own click (Start on the chart with no channel chosen) takes
// the keys as any dialog does.
void askedMessageAnsweredFromTheKeyboard(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    // Were it taken for one that came unasked, no key would reach it in this case.
    platform::setUnaskedKeyHold(std::chrono::minutes(10));
    w.SSTab2->setCurrentIndex(3);
    auto* start = w.findChild<QPushButton*>("cmdRUN");
    ASSERT_TRUE(start && start->isVisible() && start->isEnabled());
    settled();
    ASSERT_TRUE(clickOn(start));
    QPointer<QMessageBox> box;
    ASSERT_TRUE(waitFor([&] { return (box = boxSaying(714)) != nullptr; }));
    EXPECT_TRUE(active(idOf(box)));
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(waitFor([&] { return !box; })) << "Return did not answer it";
    EXPECT_TRUE(active(idOf(&w)));
}

// When a window that has the keyboard closes, the keyboard goes back to the window that had it
// before: Escape on the SV entry after an alarm window opened over it gives it to the main window,
// where Alt+F then opens the File menu; a message that came over the entry, answered by a click on
// OK or from the keyboard, gives it back to the entry, also where the program was busy as the
// operator went to the entry and saw that only once the message had opened.
void keyboardBackWhenAWindowCloses(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    ASSERT_TRUE(goTo(&w));
    QPointer<Setting_Disp> entry = svEntry(w);
    ASSERT_TRUE(entry);
    f.alarm(1);
    ASSERT_TRUE(active(idOf(entry)));
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(waitFor([&] { return !entry; })) << "Escape did not close the entry";
    EXPECT_TRUE(active(idOf(&w)));
    ASSERT_TRUE(key("alt+f"));
    EXPECT_TRUE(waitFor([&] { return w.mnuFile->isVisible(); })) << "Alt+F did not reach the main window";
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(waitFor([&] { return !w.mnuFile->isVisible(); }));

    platform::setUnaskedKeyHold(std::chrono::milliseconds(100));
    const std::function<bool(QMessageBox*)> okClicked = [](QMessageBox* box) { return clickOn(box->button(QMessageBox::Ok)); };
    const std::function<bool(QMessageBox*)> returnTyped = [](QMessageBox* box) {
        if (!goTo(box)) return false;
        pump(300);
        return key("Return");
    };
    const struct {
        const char* how;
        bool busy;  // the program sees the operator go to the entry only once the message has opened
        std::function<bool(QMessageBox*)> answer;
    } answers[] = {
        {"OK clicked", false, okClicked},
        {"Return typed once gone to it", false, returnTyped},
        {"OK clicked, the program busy", true, okClicked},
        {"Return typed once gone to it, the program busy", true, returnTyped},
    };
    for (const auto& [how, busy, answer] : answers) {
        SCOPED_TRACE(how);
        entry = svEntry(w);
        ASSERT_TRUE(entry);
        if (busy) {
            ASSERT_TRUE(goTo(&w));
            ASSERT_EQ(QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(idOf(entry))}), 0);
        }
        QPointer<QMessageBox> box = f.message414();
        ASSERT_TRUE(box);
        settled();
        if (busy) EXPECT_TRUE(active(idOf(entry))) << "the keyboard left the entry as the message came";
        ASSERT_TRUE(answer(box));
        EXPECT_TRUE(waitFor([&] { return !box; })) << "it was not answered";
        EXPECT_TRUE(active(idOf(entry)));
        if (entry) entry->close();
        ASSERT_TRUE(waitFor([&] { return !entry; }));
    }
}

// Messages open centred over the window the operator is in, whatever the manager would do with a
// window it is left to place: 414 over the Alarm history, the exit question over the main window.
// (Over the SV entry 414 opens off the value: keys_while_message_test.)
void whereMessagesOpen(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    w.numhyst->trigger();
    QPointer<QWidget> history(w.historyWindow.data());
    ASSERT_TRUE(history && history->isVisible());
    ASSERT_TRUE(goTo(history));
    settled();
    QPointer<QMessageBox> box = f.message414();
    ASSERT_TRUE(box);
    EXPECT_TRUE(centredOver(box, desk->frame(idOf(history)))) << "414 over the alarm history";
    box->close();
    history->close();
    ASSERT_TRUE(goTo(&w));
    meanwhile([&] { w.mnuEnd_Click(); }, [](QWidget* d) { return qobject_cast<QMessageBox*>(d) != nullptr; },
              [&](QWidget* question) { EXPECT_TRUE(centredOver(question, desk->frame(idOf(&w)))) << "the exit question"; },
              [](QWidget* question) { static_cast<QMessageBox*>(question)->button(QMessageBox::No)->click(); });
}

// Keys typed into a window that the message blocks (the main window, the SV entry, which keep the
// keyboard as it comes) answer nothing, however long after it came; typed once the operator has
// gone to it, they answer it.
void keysTypedIntoAWindowTheMessageBlocks(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    platform::setUnaskedKeyHold(std::chrono::milliseconds(100));
    const std::pair<const char*, std::function<QWidget*()>> windows[] = {
        {"main window", [&]() -> QWidget* { return goTo(&w) ? &w : nullptr; }},
        {"SV entry", [&]() -> QWidget* { return svEntry(w); }},
    };
    for (const auto& [name, open] : windows) {
        SCOPED_TRACE(name);
        QPointer<QWidget> typedInto = open();
        ASSERT_TRUE(typedInto);
        QPointer<QMessageBox> box = f.message414();
        ASSERT_TRUE(box);
        EXPECT_TRUE(active(idOf(typedInto)));
        pump(500);  // the hold is over
        ASSERT_TRUE(key("Return"));
        settled();
        ASSERT_TRUE(box && box->isVisible()) << "Return typed into the " << name << " answered the message";
        EXPECT_EQ(f.s.RequestMode, 0) << "a write was posted";
        ASSERT_TRUE(goTo(box));
        pump(500);
        ASSERT_TRUE(key("Return"));
        EXPECT_TRUE(waitFor([&] { return !box; })) << "Return did not answer it once gone to";
        if (typedInto && typedInto != &w) typedInto->close();
    }
}

// With many windows open a message can take seconds to show: a key typed as soon as the operator goes
// to it is held back all the same, the hold counting from when it shows and gets the keyboard.
void earlyKeyIntoAMessageSlowToShow(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    ASSERT_TRUE(goTo(&w));
    platform::setUnaskedKeyHold(std::chrono::seconds(3));
    QPointer<QMessageBox> box = f.message414();
    ASSERT_TRUE(box);
    QThread::msleep(4000);  // the program busy: the box shows only now
    ASSERT_TRUE(waitFor([&] { return box && box->windowHandle()->isExposed(); }));
    ASSERT_TRUE(goTo(box));
    ASSERT_TRUE(key("Return"));
    settled();
    EXPECT_TRUE(box && box->isVisible()) << "a key typed as it showed answered it";
}

// The program busy just after it saw a message show and get the keyboard (as with many alarm
// windows open): the operator, gone to it, types Return 0.08 s later, and the program sees the key
// only after the hold. It is held back all the same: the hold counts on the X server's clock.
void earlyKeyIntoAMessageOfABusyProgram(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    ASSERT_TRUE(goTo(&w));
    platform::setUnaskedKeyHold(std::chrono::seconds(1));
    QPointer<QMessageBox> box = f.message414();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitFor([&] { return box && box->windowHandle()->isExposed(); }));
    const QString id = QString::number(idOf(box));
    // The operator's hand, on a clock of its own: to the message, and a key 0.08 s later.
    std::atomic<bool> there = false;
    std::thread hand([&] {
        QProcess::execute("xdotool", {"windowactivate", "--sync", id});
        there = true;
        QThread::msleep(80);
        QProcess::execute("xdotool", {"key", "--clearmodifiers", "Return"});
    });
    ASSERT_TRUE(waitFor([&] { return there.load() && QApplication::activeWindow() == box; }));
    QThread::msleep(1500);  // busy
    hand.join();
    settled();
    EXPECT_TRUE(box && box->isVisible()) << "a key typed 0.08 s after the message got the keyboard answered it";
}

// A menu opened from the keyboard stays open while an alarm window opens, and takes the next key.
void menuOpenWhileAnAlarmWindowOpens(WindowsBesideAManager& f) {
    MainDisp& w = f.mainWindow();
    ASSERT_TRUE(goTo(&w));
    ASSERT_TRUE(key("alt+s"));
    ASSERT_TRUE(waitFor([&] { return w.mnuSetting->isVisible(); })) << "Alt+S did not open the menu";
    f.alarm(1);
    settled();
    EXPECT_TRUE(w.mnuSetting->isVisible()) << "the menu closed as the alarm window opened";
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(waitFor([&] { return !w.mnuSetting->isVisible(); })) << "Escape did not reach the menu";
}

TEST_P(WindowsBesideAManager, AsTheOperatorMeetsThem) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsBesideAManager,
    ::testing::Values(Case{"CommunicationDialogAfter414AtStart", communicationDialogAfter414AtStart},
                      Case{"SaveAsAfterTwoMessages", saveAsAfterTwoMessages},
                      Case{"DialogsWithAlarmsOpeningAfterThem", dialogsWithAlarmsOpeningAfterThem},
                      Case{"WaitingWindowMinimisedThenAClickOnTheMainWindow", waitingWindowMinimisedThenAClickOnTheMainWindow},
                      Case{"AlarmWindowOpeningWhileAnEntryIsTypedInto", alarmWindowOpeningWhileAnEntryIsTypedInto},
                      Case{"MessageOpeningWhileAnSvIsTyped", messageOpeningWhileAnSvIsTyped},
                      Case{"WindowsWithoutAnOwnerAfterAClickOnTheMainWindow", windowsWithoutAnOwnerAfterAClickOnTheMainWindow},
                      Case{"AnotherProgramsWindowActivated", anotherProgramsWindowActivated},
                      Case{"AnotherProgramsWindowInUseWhileAlarmsCome", anotherProgramsWindowInUseWhileAlarmsCome},
                      Case{"OlderWindowsStayUnderAnotherProgramsWindow", olderWindowsStayUnderAnotherProgramsWindow},
                      Case{"OlderWindowLiftedAsAWindowMaps", olderWindowLiftedAsAWindowMaps},
                      Case{"AClickOnAWindowOfTheProgram", aClickOnAWindowOfTheProgram},
                      Case{"UnaskedMessageAnsweredFromTheKeyboard", unaskedMessageAnsweredFromTheKeyboard},
                      Case{"AskedMessageAnsweredFromTheKeyboard", askedMessageAnsweredFromTheKeyboard},
                      Case{"KeyboardBackWhenAWindowCloses", keyboardBackWhenAWindowCloses},
                      Case{"WhereMessagesOpen", whereMessagesOpen},
                      Case{"KeysTypedIntoAWindowTheMessageBlocks", keysTypedIntoAWindowTheMessageBlocks},
                      Case{"EarlyKeyIntoAMessageSlowToShow", earlyKeyIntoAMessageSlowToShow},
                      Case{"EarlyKeyIntoAMessageOfABusyProgram", earlyKeyIntoAMessageOfABusyProgram},
                      Case{"MenuOpenWhileAnAlarmWindowOpens", menuOpenWhileAnAlarmWindowOpens}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::quietUnknownClientMessages();
    testsupport::PrivateDisplay display;
    haveManager = display.start(true, "1024x768x24", manager());
    if (!haveManager) {
        noManager = display.why;
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status;
    {
        QApplication app(argc, argv);
        ignoreFileSizeSignal();
        setUpApplication();  // as the program does
        testsupport::XDesk x;
        desk = &x;
        if (haveManager && !x.ok()) {
            haveManager = false;
            noManager = "no connection to the private X server";
        }
        status = RUN_ALL_TESTS();
        desk = nullptr;
    }
    return status == 0 && !haveManager ? 77 : status;
}
