// Keys the operator types into the program's windows as a message comes unasked (414 from the
// poll), beside a real window manager on a private X server (the manager named by QZ510_TEST_WM,
// openbox by default), typed through it with xdotool:
// - what edits the SV entry's value reaches the entry while the message waits, none of it answers
//   the message, and the message does not lie over the value;
// - a key that would act (confirm, close, leave, open a menu) is refused, and heard, as is a key
//   typed into a window without a field to type into, or into the message before it takes keys.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "events.h"
#include "maindisp.h"
#include "private_display.h"
#include "program_state.h"
#include "program_strings.h"
#include "qt_services.h"
#include "setting_disp.h"
#include "startup.h"
#include "poll_message.h"
#include "x_desk.h"

namespace {

bool haveManager = false;
QString noManager;
testsupport::XDesk* desk = nullptr;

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

std::uint32_t idOf(QWidget* w) { return static_cast<std::uint32_t>(w->winId()); }

std::string nameOf(std::uint32_t id) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->internalWinId() == id) return '"' + w->windowTitle().toStdString() + "\" (" + w->metaObject()->className() + ")";
    return id ? "another program's window" : "no window";
}

// The window with the keyboard once the program and the window manager have both dealt with
// everything that happened: the same over three rounds of the program's events and a barrier.
std::uint32_t settledActive() {
    std::uint32_t last = 0;
    int same = 0;
    QElapsedTimer t;
    t.start();
    while (same < 3 && t.elapsed() < 20000) {
        pump(30);
        EXPECT_TRUE(desk->barrier()) << "the window manager does not answer";
        const std::uint32_t now = desk->active();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}
::testing::AssertionResult active(std::uint32_t id) {
    const std::uint32_t has = settledActive();
    if (has == id) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the keyboard is with " << nameOf(has) << ", not " << nameOf(id);
}

QMessageBox* boxSaying(int id) {
    const QString text = QString::fromStdString(platform::ResText(id));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().startsWith(text)) return box;
    return nullptr;
}

// The operator's hand: keys at the window with the keyboard, one every `gap` ms; the keyboard's
// way to a window (Alt+Tab, a task bar).
bool type(const char* text, int gap) {
    return testsupport::XDesk::xdo({"type", "--delay", QString::number(gap), text});
}
bool key(const char* keys) { return testsupport::XDesk::xdo({"key", "--clearmodifiers", keys}); }
bool goTo(QWidget* w) { return testsupport::XDesk::xdo({"windowactivate", "--sync", QString::number(w->winId())}); }

// The main window as polling left it (Ch01 read), the program's message boxes, folders of its own;
// the refused keys counted.
class KeysWhileAMessageWaits : public ::testing::Test {
public:
    void SetUp() override {
        if (!haveManager) GTEST_SKIP() << noManager.toStdString();
        for (const char* v : {"XDG_CONFIG_HOME", "QZ510_HOME"})
            if (const char* was = getenv(v)) environment[v] = was;
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", home.toLocal8Bit().constData(), 1);
        QDir().mkpath(home);
        platform::setMessageService(&messages);
        platform::setRefusedKeyBeep([this] { ++refused; });
        platform::setUnaskedKeyHold(std::chrono::milliseconds(100));
    }
    void TearDown() override {
        if (!haveManager) return;
        if (w) w->closeLine();
        delete w;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            top->close();
            top->deleteLater();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::setMessageService(nullptr);
        platform::setRefusedKeyBeep(nullptr);
        platform::setUnaskedKeyHold(std::chrono::seconds(1));
        for (const char* v : {"XDG_CONFIG_HOME", "QZ510_HOME"}) {
            if (auto it = environment.find(v); it != environment.end()) setenv(v, it->second.c_str(), 1);
            else unsetenv(v);
        }
    }

    MainDisp& mainWindow() {
        w = new MainDisp(s);
        for (int ch = 1; ch < 95; ++ch) s.ChAbsent[ch] = 1;
        qz::markAllKnown(s);
        w->show();
        EXPECT_TRUE(waitFor([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
        return *w;
    }
    // The SV entry of Ch01, open, empty and with the keyboard.
    Setting_Disp* svEntry() {
        w->tb3_CHName->setCurrentIndex(0);
        w->Text_SV->setText("150");
        w->Command_1channe_sv_Click();
        Setting_Disp* entry = w->settingDialog_;
        if (!entry || !entry->isVisible() || !goTo(entry) || !active(idOf(entry))) {
            ADD_FAILURE() << "the SV entry did not open with the keyboard";
            return nullptr;
        }
        return entry;
    }
    // 414 as the poll opens it: the program goes on.
    QMessageBox* message414() {
        testsupport::openAsThePollDoes(platform::ResText(414), platform::MsgOkOnly | platform::MsgExclamation);
        return boxSaying(414);
    }

    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    std::map<std::string, std::string> environment;
    platform::QtMessageService messages{QString::fromStdString(platform::ResText(1))};
    qz::ProgramState s;
    MainDisp* w = nullptr;
    int refused = 0;
};

// "123456789" typed into the SV entry one digit about every 0.3 s, 414 coming after "123": the entry
// shows what the same keys show with nothing waiting, none answered the message, the keyboard stays
// in the entry, and the message lies on the screen off the value. Answered, it leaves the entry so,
// with the keyboard.
TEST_F(KeysWhileAMessageWaits, DigitsTypedAsItComesReachTheEntry) {
    mainWindow();
    QPointer<Setting_Disp> entry = svEntry();
    ASSERT_TRUE(entry);
    ASSERT_TRUE(type("123456789", 30));
    ASSERT_TRUE(waitFor([&] { return entry->Disp_setdata->text().trimmed().size() >= 8; }));
    const QString typed = entry->Disp_setdata->text();
    entry->Command2_Click();  // CE
    ASSERT_TRUE(entry->Disp_setdata->text().isEmpty());

    ASSERT_TRUE(type("123", 300));
    QPointer<QMessageBox> box = message414();
    ASSERT_TRUE(box);
    // The next digit typed before the program has seen anything of the message shown (busy, as
    // with many windows open), the rest as it goes on.
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "4"}), 0);
    ASSERT_TRUE(type("56789", 300));
    EXPECT_TRUE(active(idOf(entry))) << "the message took the keyboard";
    ASSERT_TRUE(box && box->isVisible()) << "a digit answered the message";
    ASSERT_TRUE(entry && entry->isVisible());
    EXPECT_EQ(entry->Disp_setdata->text().toStdString(), typed.toStdString()) << "keys typed as the message came were lost";
    EXPECT_EQ(refused, 0) << "a digit was refused";

    const QRect frame = desk->frame(idOf(box));
    const QRect value(desk->origin(idOf(entry)) + entry->Disp_setdata->mapTo(entry, QPoint()), entry->Disp_setdata->size());
    const auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
    };
    EXPECT_FALSE(frame.isEmpty());
    EXPECT_FALSE(frame.intersects(value)) << "the message, at " << text(frame) << ", lies over the value at " << text(value);
    EXPECT_TRUE(box->screen()->geometry().contains(frame)) << "the message, at " << text(frame) << ", is not on the screen";

    ASSERT_TRUE(goTo(box));
    pump(300);  // read it first
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(waitFor([&] { return !box; })) << "Return did not answer it";
    ASSERT_TRUE(entry);
    EXPECT_TRUE(active(idOf(entry)));
    EXPECT_EQ(entry->Disp_setdata->text().toStdString(), typed.toStdString());
}

// While 414 waits, each key typed into a window it blocks (the keyboard there since before it
// came): one that edits the SV entry's value goes on to it, any other is refused and heard;
// nothing is posted, no window closes, no menu opens, and the message waits.
TEST_F(KeysWhileAMessageWaits, KeysThatActAreRefusedAndHeard) {
    MainDisp& main = mainWindow();
    const struct {
        const char* key;
        bool intoTheEntry;  // else into the main window
        bool heard;
        const char* valueAfter;  // the entry's, "12" typed before the message came
    } cases[] = {
        {"1", false, true, nullptr},    {"alt+f", false, true, nullptr}, {"Return", true, true, "12"},
        {"KP_Enter", true, true, "12"}, {"Escape", true, true, "12"},    {"Tab", true, true, "12"},
        {"alt+f", true, true, "12"},    {"ctrl+z", true, true, "12"},    {"BackSpace", true, false, ""},
    };
    // A message the entry would show (its OK run: empty, out of range) waits for an answer: told
    // and closed, so that the case goes on.
    std::vector<std::string> otherMessages;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible() && box != boxSaying(414)) {
                otherMessages.push_back(box->text().toStdString());
                box->close();
            }
    });
    watch.start(50);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.intoTheEntry ? " into the SV entry" : " into the main window"));
        QPointer<Setting_Disp> entry;
        QWidget* typedInto = &main;
        if (c.intoTheEntry) {
            entry = svEntry();
            ASSERT_TRUE(entry);
            ASSERT_TRUE(type("12", 30));
            ASSERT_TRUE(waitFor([&] { return entry->Disp_setdata->text().trimmed() == "12"; }));
            typedInto = entry;
        } else {
            ASSERT_TRUE(goTo(&main));
        }
        ASSERT_TRUE(active(idOf(typedInto)));
        QPointer<QMessageBox> box = message414();
        ASSERT_TRUE(box);
        ASSERT_TRUE(waitFor([&] { return box && box->windowHandle()->isExposed(); }));
        const int before = refused;
        ASSERT_TRUE(key(c.key));
        EXPECT_TRUE(active(idOf(typedInto))) << "the message took the keyboard";
        EXPECT_EQ(refused - before, c.heard ? 1 : 0);
        ASSERT_TRUE(box && box->isVisible()) << "the key answered the message";
        EXPECT_EQ(s.RequestMode, 0) << "a write was posted";
        EXPECT_FALSE(main.mnuFile->isVisible()) << "a menu opened";
        EXPECT_TRUE(otherMessages.empty()) << "the entry's OK ran: " << otherMessages.front();
        otherMessages.clear();
        if (c.intoTheEntry) {
            ASSERT_TRUE(entry && entry->isVisible()) << "the entry closed";
            EXPECT_EQ(entry->Disp_setdata->text().trimmed().toStdString(), c.valueAfter);
        }
        box->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(waitFor([&] { return !box; }));
        // The keyboard given back as the message closed is asked back once in the next half second.
        pump(700);
    }
}

// The poll waits for a controller in passes over the program's events while the operator types
// into the SV entry; 414, opened as the wait ends just after it handled a key, came unasked all
// the same: it takes neither the keyboard nor the next key, which is refused and heard.
TEST_F(KeysWhileAMessageWaits, MessageOpenedAsTheLinesWaitEndsCameUnasked) {
    mainWindow();
    QPointer<Setting_Disp> entry = svEntry();
    ASSERT_TRUE(entry);
    // Typed while the program sees nothing, then handled by the wait.
    ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "30", "12"}), 0);
    QElapsedTimer waited;
    waited.start();
    while (entry->Disp_setdata->text().trimmed() != "12" && waited.elapsed() < 20000) platform::processPendingEvents();
    ASSERT_EQ(entry->Disp_setdata->text().trimmed().toStdString(), "12");
    platform::openMsgBox(platform::ResText(414), platform::MsgOkOnly | platform::MsgExclamation, std::string());
    QPointer<QMessageBox> box = boxSaying(414);
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitFor([&] { return box && box->windowHandle()->isExposed(); }));
    const int before = refused;
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(active(idOf(entry))) << "the message took the keyboard";
    ASSERT_TRUE(box && box->isVisible()) << "Return answered the message";
    EXPECT_EQ(refused - before, 1);
    ASSERT_TRUE(entry && entry->isVisible()) << "Return reached the entry";
    EXPECT_EQ(entry->Disp_setdata->text().trimmed().toStdString(), "12");
    EXPECT_EQ(s.RequestMode, 0) << "a write was posted";
}

// A key typed into the message itself before it takes keys (as soon as the operator goes to it) is
// refused and heard; after a click into it, Return answers it, unheard.
TEST_F(KeysWhileAMessageWaits, KeyHeldBackByTheMessageIsHeard) {
    MainDisp& main = mainWindow();
    ASSERT_TRUE(goTo(&main));
    platform::setUnaskedKeyHold(std::chrono::minutes(10));
    QPointer<QMessageBox> box = message414();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitFor([&] { return box && box->windowHandle()->isExposed(); }));
    ASSERT_TRUE(goTo(box));
    ASSERT_TRUE(active(idOf(box)));
    ASSERT_TRUE(key("Return"));
    settledActive();
    ASSERT_TRUE(box && box->isVisible()) << "a key typed as it got the keyboard answered it";
    EXPECT_EQ(refused, 1);
    QWidget* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_TRUE(label);
    ASSERT_TRUE(testsupport::XDesk::click(desk->origin(idOf(box)) + label->mapTo(box, label->rect().center())));
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(waitFor([&] { return !box; })) << "Enter after a click did not answer it";
    EXPECT_EQ(refused, 1);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::quietUnknownClientMessages();
    testsupport::PrivateDisplay display;
    const QString manager = qEnvironmentVariable("QZ510_TEST_WM", "openbox");
    haveManager = display.start(true, "1024x768x24", manager);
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
