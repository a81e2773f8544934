// Start-up end to end: the program against simulated controllers on a pseudo-terminal,
// offscreen, from Main to the polling main window.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <QImage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "another_user.h"
#include "file_size_limit.h"
#include "maindisp.h"
#include "opening_screen.h"
#include "qt_services.h"
#include "program_strings.h"
#include "pty_server.h"
#include "recording_messages.h"
#include "settings_store.h"
#include "simulator.h"
#include "startup.h"
#include "subdisp_alarmmsg.h"
#include "termination.h"
#include "wait_until.h"
#include "valmor_chartctl.h"
#include "../graphs/chart_folder.h"

namespace {

// Lines of a file, each ended by a line end.
int crlfLineCount(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? static_cast<int>(f.readAll().count("\r\n")) : 0;
}

template <typename F>
bool waitFor(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A program folder and settings store of their own; the current folder given back at the end.
struct ProgramHome {
    ProgramHome() {
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", home.toLocal8Bit().constData(), 1);
        QDir().mkpath(home);
    }
    ~ProgramHome() {
        QDir::setCurrent(previous);
        unsetenv("QZ510_COM1");
        unsetenv("QZ510_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    QByteArray chartFile(int family) const {
        QFile file(QDir(home).filePath(qz::chartFileName(family)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeChartFile(int family, const QByteArray& bytes) const {
        QFile file(QDir(home).filePath(qz::chartFileName(family)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Two starts, each up to the demonstration's first read and poll step (where the chart
    // would resume) and the message the window shows once open, looked at by `check`.
    static void startTwice(const std::function<void(MainDisp&, qz::ProgramState&)>& check) {
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "first start" : "next start");
            qz::ProgramState s;
            MainDisp w(s);
            w.regRead();
            w.system_init();
            s.CommHold = true;
            s.RequestMode = 0;
            w.link->Timer4_Timer();
            w.link->Timer4_Timer();
            QApplication::processEvents();
            check(w, s);
        }
    }
    // Controllers of the first family at every address, on a pseudo-terminal as COM1, at the
    // faster speed (the full read costs the least that way).
    static void onTheLine(qzsim::Simulator& sim, const qzsim::PtyServer& server) {
        for (int ch = 0; ch < 95; ++ch) sim.addController(ch, qzsim::Family::QZ510);
        setenv("QZ510_COM1", server.slavePath().c_str(), 1);
        platform::SaveSetting(platform::kSection, "Speed", "19200");
    }
    // Logging of Ch01 every second was on when the program last ended, into `log`; `keepFile`:
    // "Continue to save data" checked.
    static void wasLogging(const QString& log, bool keepFile) {
        for (int ch = 1; ch < 95; ++ch) platform::SaveSetting(platform::kSection, "LogName " + std::to_string(ch), "0");
        platform::SaveSetting(platform::kSection, "log_start", "1");
        platform::SaveSetting(platform::kSection, "Check1", keepFile ? "1" : "0");
        platform::SaveSetting(platform::kSection, "Logtim", "0");
        platform::SaveSetting(platform::kSection, "Log_Filename", log.toStdString());
    }
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    const QString previous = QDir::currentPath();
};

// The alarm windows open now whose text names `name`.
int alarmWindowsOf(const QString& name) {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<SubDisp_AlarmMsg*>(top); m && m->isVisible() && m->Label1->text().startsWith(name)) ++n;
    return n;
}

void closeAlarmWindows() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<SubDisp_AlarmMsg*>(top)) delete top;
}

TEST(Startup, FromMainToThePollingWindow) {
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    setenv("QZ510_HOME", home.toLocal8Bit().constData(), 1);
    qzsim::Simulator sim;
    // Every address answers, at the faster speed: the full read costs the least that way.
    for (int ch = 0; ch < 95; ++ch) sim.addController(ch, ch < 60 ? qzsim::Family::QZ510 : qzsim::Family::RMX510);
    qzsim::PtyServer server(sim);
    setenv("QZ510_COM1", server.slavePath().c_str(), 1);
    platform::SaveSetting(platform::kSection, "Speed", "19200");
    testsupport::RecordingMessages messages;

    Program p = Main();
    ASSERT_FALSE(p.refused);
    ASSERT_TRUE(p.window);
    MainDisp& w = *p.window;

    const QDate today = QDate::currentDate();
    EXPECT_TRUE(QDir(home + QString("/Logging/%1/%2").arg(today.year()).arg(today.month(), 2, 10, QChar('0'))).exists());
    EXPECT_TRUE(QDir(home + "/Setdata").exists());
    QFile history(QString::fromStdString(p.state->HistoryFile));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_TRUE(history.readAll().endsWith("\"Time\",\"Channel\",\"Contain\"\r\n"));
    EXPECT_TRUE(QFile::exists(home + "/QZCHART4.DAT"));
    EXPECT_EQ(p.state->DefaultText[0], "0");
    EXPECT_EQ(p.state->DefaultText[2], "10(2.5)");

    // A second start while this one runs is refused before it touches anything.
    Program second = Main();
    EXPECT_TRUE(second.refused);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "This software has already been started.");
    EXPECT_EQ(messages.shown[0].caption, "ZRQ-QZ001M");
    EXPECT_EQ(messages.shown[0].style, platform::MsgOkOnly | platform::MsgCritical);

    ASSERT_TRUE(w.openingScreen);
    EXPECT_TRUE(w.openingScreen->isVisible());
    EXPECT_FALSE(w.isVisible());
    std::vector<int> progress;
    QObject::connect(w.openingScreen->ProgressBar1, &QProgressBar::valueChanged, [&](int v) { progress.push_back(v); });
    bool opened = false;
    QObject::connect(&w, &MainDisp::opened, [&] { opened = true; });
    ASSERT_TRUE(waitFor([&] { return opened; }, 120000));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.openingScreen, nullptr);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 10);
    EXPECT_EQ(progress.back(), 1330);
    EXPECT_EQ(p.state->ModelFlag[60], -1);
    EXPECT_EQ(p.state->RequestMode, 1);
    EXPECT_EQ(w.StatusBar1[1]->text(), "OK");

    // The poll refreshes the window.
    sim.setValue(0, "0080", 1234);
    EXPECT_TRUE(waitFor([&] { return w.DispPv[0]->text() == "1234"; }, 20000))
        << w.DispPv[0]->text().toStdString();
    EXPECT_EQ(w.Frame_All[0]->title(), "Ch01");
    EXPECT_EQ(messages.shown.size(), 1u);

    // The headless run's end: the picture, then the line closed and the event loop ended.
    const QString shot = dir.path() + "/shot.png";
    arrangeScreenshot(w, shot, true, 0);
    emit w.opened();
    QTimer endless;  // a run that does not end
    QObject::connect(&endless, &QTimer::timeout, [] { QApplication::exit(99); });
    endless.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(QImage(shot).isNull());
    EXPECT_EQ(w.QZ510Com->CommID(), -1);  // the port is closed
    for (QTimer* t : {&w.Timer1, &w.Timer2, &w.Timer3, &w.Timer4, &w.Timer5, &w.Timer6}) EXPECT_FALSE(t->isActive());
    delete p.window;
    unsetenv("QZ510_COM1");
    unsetenv("QZ510_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

// A chart file with values out of range: the chart starts from the values put in their place,
// does not resume plotting, and the operator is told once which file was repaired.
TEST(Startup, ADamagedChartFileIsRepairedReportedAndStartsNoChart) {
    ProgramHome program;
    QDir::setCurrent(program.home);  // as the start-up makes it
    chart_test::Records damaged = chart_test::creationRecords(), sound = chart_test::creationRecords();
    damaged[97] = 100;         // Y high below
    damaged[98] = 200;         // Y low
    damaged[99 + 3] = 3990;    // pen flag of Ch04
    damaged[99 + 4] = 1;       // Ch05 on
    damaged[194] = -17118;     // the running flag
    sound[194] = 1;            // a later file that was running is not read
    for (int f = 0; f < 4; ++f) program.writeChartFile(f, chart_test::encode(f == 0 ? damaged : sound));
    testsupport::RecordingMessages messages;
    ProgramHome::startTwice([](MainDisp& w, qz::ProgramState&) {
        const qz::Valmor_ChartCtl& chart = *w.Valmor_ChartCtl1;
        EXPECT_EQ(chart.YScaleHigh(), "400");
        EXPECT_EQ(chart.YScaleLow(), "0");
        EXPECT_EQ(chart.ChartPenFlags[0][3], 0);
        EXPECT_EQ(chart.ChartPenFlags[0][4], 1);
        EXPECT_EQ(chart.ChartRunning(), 0);
        EXPECT_TRUE(chart.controls().cmdRUN->isEnabled());
    });
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "These chart files held values out of range. Those values were reset to the initial values: QZCHART1.DAT");
    EXPECT_EQ(messages.shown[0].style, platform::MsgOkOnly | platform::MsgExclamation);
}

// A chart file cut short: completed with the settings in use, so that the next start shows the
// same chart; the operator is told which file was completed.
TEST(Startup, ACutShortChartFileKeepsTheChartSettingsAndIsReported) {
    ProgramHome program;
    QDir::setCurrent(program.home);
    chart_test::Records rec = chart_test::creationRecords();
    rec[97] = 300;  // Y high
    rec[98] = 100;  // Y low
    rec[96] = 2;    // interval
    rec[198] = 5;   // divisions
    for (int f = 0; f < 4; ++f) program.writeChartFile(f, f == 0 ? chart_test::encode(rec).left(500) : chart_test::encode(rec));
    testsupport::RecordingMessages messages;
    ProgramHome::startTwice([](MainDisp& w, qz::ProgramState&) {
        const qz::Valmor_ChartCtl& chart = *w.Valmor_ChartCtl1;
        EXPECT_EQ(chart.YScaleHigh(), "300");
        EXPECT_EQ(chart.YScaleLow(), "100");
        EXPECT_EQ(chart.YScaleDivision(), "5");
        EXPECT_EQ(chart.XScaleTime(), "2");
    });
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "These chart files were cut short. They were completed with the chart settings in use and the initial "
              "pen values: QZCHART1.DAT");
}

// A chart file gone since the last run: made again with the settings in use, and named, since
// the pens it held are lost; the next start is silent.
TEST(Startup, AMissingChartFileIsNamed) {
    ProgramHome program;
    QDir::setCurrent(program.home);
    chart_test::Records rec = chart_test::creationRecords();
    rec[97] = 300;    // Y high
    rec[99 + 5] = 1;  // the pen of Ch06 on
    for (int f : {0, 1, 3}) program.writeChartFile(f, chart_test::encode(rec));
    testsupport::RecordingMessages messages;
    ProgramHome::startTwice([](MainDisp& w, qz::ProgramState&) { EXPECT_EQ(w.Valmor_ChartCtl1->YScaleHigh(), "300"); });
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "These chart files were missing. They were made again with the chart settings in use and the initial "
              "pen values: QZCHART3.DAT");
}

// Under a file-size limit the program goes on: a write past the limit fails as on a full disk
// and is told with its reason.
TEST(Startup, AFileSizeLimitIsToldAsAFailedWrite) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProgramHome program;
    platform::SaveSetting(platform::kSection, "Speed", "19200");
    EXPECT_EXIT(
        {
            qzsim::Simulator sim;
            sim.addController(0, qzsim::Family::QZ510);
            qzsim::PtyServer server(sim);
            setenv("QZ510_COM1", server.slavePath().c_str(), 1);
            testsupport::RecordingMessages messages;
            ignoreFileSizeSignal();
            setUpApplication();
            // Room for the lock and the history file's head; none for a chart file.
            testsupport::FileSizeLimit limit(200);
            Program p = Main();
            emit p.window->opened();
            QApplication::processEvents();
            bool told = false;
            for (const auto& m : messages.shown) {
                std::fprintf(stderr, "message: %s\n", m.text.c_str());
                told = told || m.text == "Cannot write in the chart file: QZCHART1.DAT, QZCHART2.DAT, QZCHART3.DAT, "
                                         "QZCHART4.DAT\nFile too large";
            }
            QDir(program.dir.path()).removeRecursively();
            std::_Exit(told ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A chart file that cannot be made (a folder in its way) is told at every start, in the same
// message as the files repaired, and the chart starts on the others.
TEST(Startup, AChartFileThatCannotBeMadeIsTold) {
    ProgramHome program;
    QDir::setCurrent(program.home);
    ASSERT_TRUE(QDir(program.home).mkdir("QZCHART2.DAT"));
    testsupport::RecordingMessages messages;
    ProgramHome::startTwice([](MainDisp& w, qz::ProgramState&) { EXPECT_EQ(w.Valmor_ChartCtl1->YScaleHigh(), "400"); });
    ASSERT_EQ(messages.shown.size(), 2u);
    for (const auto& shown : messages.shown) EXPECT_EQ(shown.text, "Cannot write in the chart file: QZCHART2.DAT\nIs a directory");
}

// The message about repaired chart files does not hold up the start: while it waits for OK, the
// line is opened, read and polled, and logging resumes.
TEST(Startup, TheStartGoesOnWhileTheRepairedFilesMessageIsOpen) {
    ProgramHome program;
    chart_test::Records damaged = chart_test::creationRecords();
    damaged[198] = 0;  // no Y divisions
    program.writeChartFile(0, chart_test::encode(damaged));
    for (int f = 1; f < 4; ++f) program.writeChartFile(f, chart_test::encode(chart_test::creationRecords()));
    qzsim::Simulator sim;
    for (int ch = 0; ch < 95; ++ch) sim.addController(ch, qzsim::Family::QZ510);
    qzsim::PtyServer server(sim);
    setenv("QZ510_COM1", server.slavePath().c_str(), 1);
    platform::SaveSetting(platform::kSection, "Speed", "19200");
    // Logging of Ch01 every second was on when the program last ended.
    const QString log = program.dir.path() + "/log.csv";
    for (int ch = 1; ch < 95; ++ch) platform::SaveSetting(platform::kSection, "LogName " + std::to_string(ch), "0");
    platform::SaveSetting(platform::kSection, "log_start", "1");
    platform::SaveSetting(platform::kSection, "Check1", "1");
    platform::SaveSetting(platform::kSection, "Logtim", "0");
    platform::SaveSetting(platform::kSection, "Log_Filename", log.toStdString());

    testsupport::OpenMessages box;
    MainDisp* w = nullptr;
    bool polled = false, logged = false;
    box.whileOpen = [&] {
        // Over the polling window, which goes on reading and logging.
        if (!w || !w->isVisible() || !w->Timer1.isActive()) return;
        const qint64 logSize = QFileInfo(log).size();
        sim.setValue(0, "0080", 4321);
        polled = waitFor([&] { return w->DispPv[0]->text() == "4321"; }, 60000);
        logged = waitFor([&] { return QFileInfo(log).size() > logSize; }, 60000);
    };

    Program p = Main();
    ASSERT_TRUE(p.window);
    w = p.window;
    ASSERT_TRUE(waitFor([&] { return !box.shown.empty(); }, 120000));
    EXPECT_EQ(box.shown[0].text,
              "These chart files held values out of range. Those values were reset to the initial values: QZCHART1.DAT");
    EXPECT_TRUE(polled);
    EXPECT_TRUE(logged);
    w->closeLine();
    delete w;
}

// A history record that cannot be written (message 414, opened from a poll step): while it is
// open, the poll goes on, an alarm that comes on is seen, and the log writes rows.
TEST(Startup, AHistoryRecordNotWrittenHoldsNeitherThePollNorTheAlarmsNorTheLog) {
    ProgramHome program;
    qzsim::Simulator sim;
    qzsim::PtyServer server(sim);
    ProgramHome::onTheLine(sim, server);
    const QString log = program.dir.path() + "/log.csv";
    ProgramHome::wasLogging(log, true);
    testsupport::OpenMessages box;
    Program p = Main();
    ASSERT_TRUE(p.window);
    MainDisp& w = *p.window;
    ASSERT_TRUE(waitFor([&] { return w.isVisible() && w.Timer1.isActive() && w.DispPv[0]->text() != ""; }, 120000));
    ASSERT_TRUE(box.shown.empty());

    // The history's folder is gone; alarm 1 of Ch01 comes on.
    p.state->HistoryFile = (program.dir.path() + "/gone/His.txt").toStdString();
    sim.setValue(0, "0085", 0x0004);
    bool polled = false, alarmSeen = false, logged = false;
    testsupport::whileMessageOpen(
        box, [&] { return waitFor([&] { return !box.shown.empty(); }, 60000); },
        [&] {
            // A new PV of Ch02 and alarm 1 of Ch03 coming on, within the same poll cycle.
            sim.setValue(1, "0080", 4321);
            sim.setValue(2, "0085", 0x0004);
            const qint64 logSize = QFileInfo(log).size();
            waitFor(
                [&] {
                    polled = w.DispPv[1]->text() == "4321";
                    alarmSeen = alarmWindowsOf("Ch03") == 1;
                    logged = QFileInfo(log).size() > logSize;
                    return polled && alarmSeen && logged;
                },
                60000);
        });
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, platform::ResText(414) + "\n" + std::strerror(ENOENT));
    EXPECT_TRUE(polled);
    EXPECT_TRUE(alarmSeen);
    EXPECT_TRUE(logged);
    EXPECT_EQ(alarmWindowsOf("Ch01"), 1);
    box.answerOpen();
    closeAlarmWindows();
    w.closeLine();
    delete p.window;
}

// Message 414 opens at start (a file named History stands where its folder goes), and the start
// then scans the line, which holds the event loop for long. A key typed into the message once the
// scan is under way answers it at once, and the scan goes on to its end. A case each, for the
// time each takes.
struct KeyDuringTheScan {
    const char* when;
    int firstAnswering;  // the probe waits out the time-out of each address before it
    int timeOutChoice;   // of the Time-out menu, 0 for the stored one
    std::size_t typedAtRequest;
    int key;
};
void PrintTo(const KeyDuringTheScan& c, std::ostream* os) { *os << c.when; }
class MessageAtStart : public ::testing::TestWithParam<KeyDuringTheScan> {};

TEST_P(MessageAtStart, AnswersItsKeyWhileTheLineIsScanned) {
    using Clock = std::chrono::steady_clock;
    // The program's own boxes; the one opened last at hand for a key typed from outside.
    struct Boxes : platform::QtMessageService {
        std::atomic<QWindow*> last{nullptr};
        std::optional<Clock::time_point> answered;
        void openMessageBox(const std::string& text, int style, const std::string& caption,
                            platform::MsgAnswer onAnswer) override {
            QtMessageService::openMessageBox(text, style, caption, [this, onAnswer](int answer) {
                answered = Clock::now();
                if (onAnswer) onAnswer(answer);
            });
            last = QApplication::activeModalWidget()->windowHandle();
        }
    };
    const KeyDuringTheScan& c = GetParam();
    ProgramHome program;
    QFile blocksTheFolder(program.home + "/History");
    ASSERT_TRUE(blocksTheFolder.open(QIODevice::WriteOnly));
    blocksTheFolder.close();
    qzsim::Simulator sim;
    qzsim::PtyServer server(sim);
    ProgramHome::onTheLine(sim, server);
    for (int a = 0; a < c.firstAnswering; ++a) sim.setOffline(a, true);
    if (c.timeOutChoice) platform::SaveSetting(platform::kSection, "Time_Count", std::to_string(c.timeOutChoice));
    Boxes boxes;
    platform::setMessageService(&boxes);
    constexpr std::chrono::milliseconds hold{100};
    platform::setUnaskedKeyHold(hold);
    const std::unique_ptr<Boxes, void (*)(Boxes*)> restore(&boxes, [](Boxes*) {
        platform::setMessageService(nullptr);
        platform::setUnaskedKeyHold(std::chrono::seconds(1));
    });

    // The key comes as the window system hands it to the box's window, from outside the
    // program's thread, which the scan holds; well after the box's key hold, however counted.
    std::optional<Clock::time_point> typed;
    auto press = std::make_unique<QKeyEvent>(QEvent::KeyPress, c.key, Qt::NoModifier);
    auto release = std::make_unique<QKeyEvent>(QEvent::KeyRelease, c.key, Qt::NoModifier);
    std::thread operatorAtTheKeys([&] {
        if (!testsupport::runUntil([&] { return sim.requestLog().size() >= c.typedAtRequest; },
                                   [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }))
            return;
        std::this_thread::sleep_for(5 * hold);
        QWindow* box = boxes.last;
        if (!box) return;
        typed = Clock::now();
        QCoreApplication::postEvent(box, press.release());
        QCoreApplication::postEvent(box, release.release());
    });
    Program p = Main();
    std::optional<Clock::time_point> scanEnded;
    if (c.firstAnswering > 0) {
        // The probe runs within Main; the test ends with it.
        scanEnded = Clock::now();
    } else if (p.window) {
        QObject::connect(p.window, &MainDisp::opened, [&] { scanEnded = Clock::now(); });
        EXPECT_TRUE(waitFor([&] { return scanEnded.has_value(); }, 120000));
    }
    operatorAtTheKeys.join();
    ASSERT_TRUE(p.window);
    const std::unique_ptr<MainDisp> window(p.window);
    window->closeLine();
    delete window->openingScreen;
    // A key not taken yet is taken now, to tell late from never.
    waitFor([&] { return boxes.answered.has_value(); }, 5000);
    // A box left waiting goes.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(top)) delete top;
    ASSERT_TRUE(typed) << "the scan did not come so far, or no message opened";
    EXPECT_TRUE(boxes.answered) << "not answered";
    if (boxes.answered) {
        const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
        // Within a fraction of what is left of the scan, however loaded the machine.
        EXPECT_LT(ms(*boxes.answered - *typed), 2000) << "ms from the key to the answer";
        if (scanEnded) {
            EXPECT_LT(*boxes.answered, *scanEnded)
                << "answered " << ms(*boxes.answered - *scanEnded) << " ms after the scan ended";
        }
    }
    // The scan went on: the probe found its controller, the full read every controller.
    if (c.firstAnswering > 0) {
        EXPECT_EQ(p.state->RequestMode, 0);
    } else {
        for (int ch = 0; ch < 95; ++ch) EXPECT_EQ(p.state->ChAbsent[ch], 0) << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Startup, MessageAtStart,
                         // A key typed early in a wait of 4 s on a silent address, or amid the
                         // full read's quick exchanges.
                         ::testing::Values(KeyDuringTheScan{"DuringTheLineProbe", 2, 14, 1, Qt::Key_Escape},
                                           KeyDuringTheScan{"DuringTheFullRead", 0, 0, 300, Qt::Key_Return}),
                         [](const auto& info) { return std::string(info.param.when); });

// A chart that was running when the program ended and has no pen chosen now: while message 714
// is open, the poll goes on; the logging resume waits for its own question only, and logs once it
// is answered. The chart is stored as stopped: the next start says nothing.
TEST(Startup, AChartResumeWithoutAPenHoldsNeitherThePollNorTheLog) {
    ProgramHome program;
    QDir::setCurrent(program.home);
    chart_test::Records running = chart_test::creationRecords();
    running[194] = 1;
    for (int f = 0; f < 4; ++f) program.writeChartFile(f, chart_test::encode(running));
    qzsim::Simulator sim;
    qzsim::PtyServer server(sim);
    ProgramHome::onTheLine(sim, server);
    const QString log = program.dir.path() + "/log.csv";
    ProgramHome::wasLogging(log, false);  // question 516 at the resume
    testsupport::OpenMessages box;
    Program p = Main();
    ASSERT_TRUE(p.window);
    MainDisp& w = *p.window;
    bool polled = false;
    testsupport::whileMessageOpen(
        box, [&] { return waitFor([&] { return !box.shown.empty(); }, 120000); },
        [&] {
            sim.setValue(0, "0080", 4321);
            polled = waitFor([&] { return w.DispPv[0]->text() == "4321"; }, 30000);
        });
    EXPECT_TRUE(polled);
    ASSERT_GE(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0].text, "The channel for chart plotting is not selected.");
    EXPECT_EQ(box.shown[1].text, platform::ResText(516));
    EXPECT_FALSE(QFileInfo::exists(log));
    // OK, then Yes: the logging resumes into the file.
    while (!box.open.empty()) box.answerOpen();
    EXPECT_TRUE(waitFor([&] { return crlfLineCount(log) >= 4; }, 30000));
    EXPECT_EQ(box.shown.size(), 2u);
    for (int f = 0; f < 4; ++f) EXPECT_EQ(chart_test::decode(program.chartFile(f), 195), 0) << f;
    w.closeLine();
    delete p.window;

    // The next start, with the logging stopped: nothing to say, and the chart stopped.
    platform::SaveSetting(platform::kSection, "log_start", "0");
    box.shown.clear();
    ProgramHome::startTwice([](MainDisp& next, qz::ProgramState&) { EXPECT_EQ(next.Valmor_ChartCtl1->ChartRunning(), 0); });
    EXPECT_TRUE(box.shown.empty());
}

// What saves cut off by a kill or a power loss left in the program's folder and in Setdata goes at
// start; the operator's own files, and the new files of a process that still runs, stay.
TEST(Startup, LeftoversOfCutOffSavesGoAtStart) {
    ProgramHome program;
    std::fflush(nullptr);
    const pid_t ended = ::fork();
    if (ended == 0) std::_Exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const QString gone = QString::number(ended), mark = ".qz510-tmp.";
    const struct {
        QString name;
        bool goes;
    } files[] = {
        {".QZCHART1.DAT" + mark + gone + ".0", true},
        {"Setdata/.pump line.dat" + mark + gone + ".2", true},
        {"Setdata/.all.csv" + mark + gone + ".0", true},
        {".QZCHART2.DAT" + mark + "1.0", false},  // its process runs
        {"Setdata/notes.txt", false},
        {"Setdata/.kept" + mark + gone, false},
        // An operator's files, named alike but for the mark.
        {".backup.2024.1", false},
        {"Setdata/.backup.2024.1", false},
        {"Setdata/.backup." + gone + ".1", false},
    };
    ASSERT_TRUE(QDir(program.home).mkdir("Setdata"));
    for (const auto& f : files) {
        QFile file(QDir(program.home).filePath(f.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    qzsim::Simulator sim;
    sim.addController(0, qzsim::Family::QZ510);
    qzsim::PtyServer server(sim);
    setenv("QZ510_COM1", server.slavePath().c_str(), 1);
    testsupport::RecordingMessages messages;
    Program p = Main();
    ASSERT_TRUE(p.window);
    for (const auto& f : files) EXPECT_EQ(QFileInfo::exists(QDir(program.home).filePath(f.name)), !f.goes) << f.name.toStdString();
    p.window->closeLine();
    delete p.window->openingScreen;
    delete p.window;
}

// Sets an environment variable, or unsets it (no value), for as long as it lives.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::optional<QString>& value) : name(name) {
        if (const char* was = std::getenv(name)) previous = was;
        set(value ? std::optional<std::string>(value->toLocal8Bit().toStdString()) : std::nullopt);
    }
    ~ScopedEnv() { set(previous); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const std::optional<std::string>& value) const {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    const char* name;
    std::optional<std::string> previous;
};

// A runtime folder of the test's own. The one before is given back also when an assertion ends
// the test early.
struct RuntimeFolder {
    QString path() const { return dir.path(); }
    QTemporaryDir dir;
    ScopedEnv env{"XDG_RUNTIME_DIR", dir.path()};
};

// The lock of the program's folder now, not held; made when missing.
QString lockPath() { return platform::SingleInstance().path(); }

// A lock file holding `contents`, no copy holding it.
void writeLock(const QString& path, const QByteArray& contents) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(contents), contents.size());
}

// The lock belongs to the program's folder itself: a second start finds the first whichever way
// the folder's path is spelt and wherever the environment puts the runtime folder.
TEST(Startup, EverySpellingOfTheFolderInEveryEnvironmentFindsTheSameLock) {
    ProgramHome program;
    RuntimeFolder runtime;
    QTemporaryDir elsewhere, otherRuntime;
    const QString link = elsewhere.filePath("home");
    ASSERT_TRUE(QFile::link(program.home, link));
    const struct {
        const char* what;
        QString home;
        std::optional<QString> runtimeFolder;
    } cases[] = {
        {"the folder as written", program.home, runtime.path()},
        {"through a symbolic link to it", link, runtime.path()},
        {"with another runtime folder", program.home, otherRuntime.path()},
        {"with no runtime folder", program.home, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::SingleInstance first;
        ASSERT_TRUE(first.acquired());
        const ScopedEnv home("QZ510_HOME", c.home), runtimeFolder("XDG_RUNTIME_DIR", c.runtimeFolder);
        const platform::SingleInstance second;
        EXPECT_FALSE(second.acquired());
        EXPECT_TRUE(second.anotherRuns());
    }
}

// Only a lock held by a copy that runs is another copy: one left by a copy killed, or cut off
// while it was made (empty), does not stop the start.
TEST(Startup, OnlyALockHeldByARunningCopyIsAnotherCopy) {
    ProgramHome program;
    ASSERT_TRUE(QDir(program.home).removeRecursively());  // the first start makes the folder
    {
        platform::SingleInstance first;
        ASSERT_TRUE(first.acquired());
        platform::SingleInstance second;
        EXPECT_FALSE(second.acquired());
        EXPECT_TRUE(second.anotherRuns());
    }
    // A copy in a process of its own, which says whether it took the lock and then waits to be killed.
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    std::fflush(nullptr);
    const pid_t copy = ::fork();
    if (copy == 0) {
        const platform::SingleInstance instance;
        const char byte = instance.acquired() ? 'a' : 'f';
        if (::write(told[1], &byte, 1) != 1) std::_Exit(1);
        for (;;) ::pause();
    }
    ASSERT_GT(copy, 0);
    ::close(told[1]);
    char byte = 0;
    const bool took = ::read(told[0], &byte, 1) == 1 && byte == 'a';
    ::close(told[0]);
    bool foundRunning = false;
    if (took) foundRunning = platform::SingleInstance().anotherRuns();
    ::kill(copy, SIGKILL);
    ::waitpid(copy, nullptr, 0);
    ASSERT_TRUE(took);
    EXPECT_TRUE(foundRunning);
    EXPECT_TRUE(platform::SingleInstance().acquired()) << "after the copy was killed";
    const struct {
        const char* what;
        QByteArray contents;
    } cases[] = {
        {"empty, cut off while it was made", ""},
        {"of a copy that has gone", "999999999\n"},
    };
    const QString lock = lockPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(writeLock(lock, c.contents));
        const platform::SingleInstance instance;
        EXPECT_TRUE(instance.acquired());
        EXPECT_FALSE(instance.anotherRuns());
    }
}

// What may stand in the lock's place without being a lock, none of it a running copy. The links
// name a file and a folder of the operator's, which stay as they are.
enum class Stray { DanglingLink, LinkToAFile, LinkToAFolder, SecondNameOfAFile, Fifo, Folder };

const struct StrayCase {
    const char* what;
    Stray stray;
    int inOwnFolder;       // error of the start in the user's own folder; 0: the lock is taken
    int inAnothersFolder;  // in a folder of another user's
} kStrays[] = {
    {"a dangling symbolic link", Stray::DanglingLink, 0, EEXIST},
    {"a symbolic link to a file", Stray::LinkToAFile, 0, EEXIST},
    {"a symbolic link to a folder", Stray::LinkToAFolder, 0, EEXIST},
    {"a second name of a file", Stray::SecondNameOfAFile, 0, EEXIST},
    {"a FIFO", Stray::Fifo, 0, EEXIST},
    // Perhaps the operator's: never removed.
    {"a folder", Stray::Folder, EISDIR, EISDIR},
};

// The operator's file and folder that the strays name, in `dir`.
struct Named {
    explicit Named(const QString& dir) : file(QDir(dir).filePath("notes.txt")), folder(QDir(dir).filePath("notes")) {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly)) f.write("the operator's\n");
        QDir().mkdir(folder);
        QFile(QDir(folder).filePath("kept.txt")).open(QIODevice::WriteOnly);
    }
    // Both as they were made.
    void expectKept() const {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "the operator's\n");
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("kept.txt")));
    }
    QString file, folder;
};

void putStray(Stray stray, const QString& path, const Named& named) {
    const QByteArray at = QFile::encodeName(path);
    QFile::remove(path);
    switch (stray) {
    case Stray::DanglingLink: ASSERT_TRUE(QFile::link(path + ".gone", path)); break;
    case Stray::LinkToAFile: ASSERT_TRUE(QFile::link(named.file, path)); break;
    case Stray::LinkToAFolder: ASSERT_TRUE(QFile::link(named.folder, path)); break;
    case Stray::SecondNameOfAFile: ASSERT_EQ(::link(QFile::encodeName(named.file).constData(), at.constData()), 0); break;
    case Stray::Fifo: ASSERT_EQ(::mkfifo(at.constData(), 0600), 0); break;
    case Stray::Folder: ASSERT_TRUE(QDir().mkdir(path)); break;
    }
}

mode_t typeAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// In the user's own folder a stray in the lock's place is replaced by the lock; a folder there
// stays, and the start says why it cannot make its lock.
TEST(Startup, AStrayInTheLocksPlaceIsReplacedInTheUsersOwnFolder) {
    ProgramHome program;
    const Named named(program.dir.path());
    const QString lock = lockPath();
    for (const StrayCase& c : kStrays) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(putStray(c.stray, lock, named));
        const mode_t put = typeAt(lock);
        {
            const platform::SingleInstance instance;
            EXPECT_EQ(instance.acquired(), c.inOwnFolder == 0);
            EXPECT_FALSE(instance.anotherRuns());
            EXPECT_EQ(instance.error(), c.inOwnFolder) << std::strerror(instance.error());
            EXPECT_EQ(typeAt(lock), c.inOwnFolder == 0 ? S_IFREG : put);
        }
        named.expectKept();
        if (c.stray == Stray::Folder) QDir().rmdir(lock);
    }
}

// In a folder of another user's a stray in the lock's place stays: the start says that it cannot
// make its lock, with the reason, and ends with a failure, not as if another copy ran.
TEST(Startup, AStrayInAnotherUsersFolderIsToldAndEndsTheStartWithAFailure) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser, to give the program's folder to another user";
    ProgramHome program;
    const Named named(program.dir.path());
    const QString lock = lockPath();
    ASSERT_TRUE(QFile::remove(lock));
    ASSERT_EQ(::chown(QFile::encodeName(program.home).constData(), 65534, 65534), 0);
    for (const StrayCase& c : kStrays) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(putStray(c.stray, lock, named));
        const mode_t put = typeAt(lock);
        // Main would go on to start the program.
        ASSERT_FALSE(platform::SingleInstance().acquired());
        testsupport::RecordingMessages messages;
        const Program p = Main();
        EXPECT_TRUE(p.refused);
        EXPECT_FALSE(p.window);
        EXPECT_EQ(p.exitStatus, 1);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text,
                  platform::ResText(1052) + "\n" + lock.toStdString() + "\n" + std::strerror(c.inAnothersFolder));
        EXPECT_EQ(typeAt(lock), put);
        named.expectKept();
        if (c.stray == Stray::Folder) QDir().rmdir(lock);
    }
}

// A folder shared with another user: that user's start finds this user's copy through its lock,
// which it may only read, and takes the lock once the copy has ended. In a folder the other user may
// not write, with no lock there yet, the start says why.
TEST(Startup, AnotherUsersStartInASharedFolderFindsTheCopyThatRuns) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser, to start as another user";
    const std::unique_ptr<QTemporaryDir> base = testsupport::folderForAnotherUser();
    if (!base) GTEST_SKIP() << "no folder here that another user may reach";
    const QString home = base->filePath("home");
    ASSERT_TRUE(QDir().mkdir(home));
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
    const ScopedEnv homeEnv("QZ510_HOME", home);
    // 0: took the lock; 56: another copy runs; else 100 and the error.
    const auto startAsAnotherUser = [] {
        return testsupport::inChild(
            [] {
                const platform::SingleInstance instance;
                return instance.acquired() ? 0 : instance.anotherRuns() ? 56 : 100 + instance.error();
            },
            true);
    };
    EXPECT_EQ(startAsAnotherUser(), 100 + EACCES) << "no lock there, and none can be made";
    {
        const platform::SingleInstance mine;
        ASSERT_TRUE(mine.acquired());
        ASSERT_EQ(::chmod(QFile::encodeName(mine.path()).constData(), 0644), 0);
        EXPECT_EQ(startAsAnotherUser(), 56) << "while this user's copy runs";
    }
    EXPECT_EQ(startAsAnotherUser(), 0) << "once it has ended";
}

// Users of a folder shared by a group: the superuser, the folder's owner, who is not of its group, a
// member of the group, and a user who may not write the folder.
constexpr testsupport::User kSuperuser{0, 0}, kOwner{65533, 65533}, kMember{65534, 65534}, kOutsider{65532, 65532};

struct Folder {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};
constexpr Folder kSuperusers{0, 0, 0755}, kOwners{kOwner.uid, kOwner.gid, 0755}, kGroups{kOwner.uid, kMember.gid, 02775},
                 kEverybodys{0, 0, 01777};

// The program's folder `name` in `base`, as `folder` says. Gives its path; empty where it could
// not be made so.
QByteArray makeFolder(const QTemporaryDir& base, const QString& name, const Folder& folder) {
    const QString home = base.filePath(name);
    const QByteArray at = QFile::encodeName(home);
    if (!QDir().mkdir(home) || ::chown(at.constData(), folder.uid, folder.gid) != 0 ||
        ::chmod(at.constData(), folder.mode) != 0)
        return {};
    return at;
}

// A lock in the folder `at` as `user` leaves it, with `rights`, none standing there before. 0, else
// the error that kept it from being made so.
int leaveLock(const QByteArray& at, const testsupport::User& user, mode_t rights) {
    const QByteArray lock = at + "/.qz510-monitor.lock";
    return testsupport::inChild(
        [&] {
            const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            return fd < 0 || ::fchmod(fd, rights) != 0 ? errno : 0;
        },
        user);
}

// Into `base`, a folder in which other users may be given program folders, where the suite may
// start as them; else the test is skipped, and `base` stays null.
void baseForOtherUsers(std::unique_ptr<QTemporaryDir>& base) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser, to start as other users";
    base = testsupport::folderForAnotherUser();
    if (!base) GTEST_SKIP() << "no folder here that other users may reach";
}

// A start as `user`: 0: took the lock; 56: another copy runs; else 100 and the error.
int startAs(const testsupport::User& user) {
    return testsupport::inChild(
        [] {
            ::umask(0);
            const platform::SingleInstance instance;
            return instance.acquired() ? 0 : instance.anotherRuns() ? 56 : 100 + instance.error();
        },
        user);
}

// What a user can hold in the folder `at`, as another start or a user who may not write the folder
// would: an flock and read locks of both kinds on the folder itself and on every file in it that
// the user may read. 0 once the folder's flock is held, and the lock's where the user may open it.
int holdWhatItCan(const QByteArray& at) {
    const auto hold = [](const QByteArray& path) {
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno;
        struct flock range {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        ::fcntl(fd, F_OFD_SETLK, &range);
        ::fcntl(fd, F_SETLK, &range);
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    };
    const int lock = hold(at + "/.qz510-monitor.lock");
    for (const QString& name : QDir(QFile::decodeName(at)).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name != ".qz510-monitor.lock") hold(at + "/" + QFile::encodeName(name));
    const int folder = hold(at);
    return folder != 0 ? folder : lock == EACCES ? 0 : lock;
}

// Only a user who may write the program's folder can stop a start. The lock gives no rights to
// anybody else, whatever the umask, and an older lock with wider rights is narrowed; one who may
// not write the folder and holds such a lock loses it to a new one. A lock the owner may not open,
// left by a member of the folder's group, goes; held by the member's copy, it stops the start.
// Whatever one who may not write the folder holds there while a start has a lock to remove, the
// start does not wait on it: also once the program's own files for such a removal are there.
TEST(Startup, OnlyAUserWhoMayWriteTheFolderCanStopAStart) {
    std::unique_ptr<QTemporaryDir> base;
    baseForOtherUsers(base);
    if (!base) return;
    const struct {
        const char* what;
        Folder folder;
        testsupport::User leftBy;          // who made the lock there, with
        std::optional<mode_t> leftRights;  // its rights; none: no lock there
        // Who holds what it can there (holdWhatItCan) while the start is made.
        std::optional<testsupport::User> heldBy;
        testsupport::User startedBy;
        int started;         // 0: took the lock; 56: another copy runs; else 100 and the error
        mode_t rightsAfter;  // 0: not looked at
        bool removedBefore = false;  // a start of the same user has removed such a lock there before
    } cases[] = {
        {"no lock yet", kSuperusers, kSuperuser, std::nullopt, std::nullopt, kSuperuser, 0, 0600},
        {"an older lock others may read", kSuperusers, kSuperuser, 0644, std::nullopt, kSuperuser, 0, 0600},
        {"an older lock others may read, held by one who may not write the folder", kSuperusers, kSuperuser, 0644,
         kOutsider, kSuperuser, 0, 0600},
        {"the owner's own lock with no rights, one who may not write the folder holding what it can there", kOwners,
         kOwner, 0, kOutsider, kOwner, 0, 0600},
        {"the owner's own lock with no rights, one who may not write the folder holding what it can there, after "
         "such a removal",
         kOwners, kOwner, 0, kOutsider, kOwner, 0, 0600, true},
        {"a member's lock only the member may open, left behind", kGroups, kMember, 0600, std::nullopt, kOwner, 0, 0660},
        {"a member's lock only the member may open, left behind, one who may not write the folder holding what it can "
         "there",
         kGroups, kMember, 0600, kOutsider, kOwner, 0, 0660},
        {"a member's lock only the member may open, left behind, one who may not write the folder holding what it can "
         "there, after such a removal",
         kGroups, kMember, 0600, kOutsider, kOwner, 0, 0660, true},
        {"a member's lock only the member may open, held by the member's copy", kGroups, kMember, 0600, kMember, kOwner,
         56, 0},
        // The reason is the removal's.
        {"another user's lock the user may not open, kept by the sticky bit", kEverybodys, kMember, 0600, std::nullopt,
         kOwner, 100 + EPERM, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray at = makeFolder(*base, QString::number(&c - cases), c.folder);
        ASSERT_FALSE(at.isEmpty());
        const ScopedEnv homeEnv("QZ510_HOME", QFile::decodeName(at));
        const QByteArray lock = at + "/.qz510-monitor.lock";
        if (c.removedBefore) {
            ASSERT_EQ(leaveLock(at, c.leftBy, *c.leftRights), 0);
            ASSERT_EQ(startAs(c.startedBy), 0);
            ASSERT_EQ(::unlink(lock.constData()), 0);
        }
        if (c.leftRights) {
            ASSERT_EQ(leaveLock(at, c.leftBy, *c.leftRights), 0);
        }
        std::optional<testsupport::RunningChild> holder;
        if (c.heldBy) {
            holder.emplace([&] { return holdWhatItCan(at); }, c.heldBy);
            ASSERT_EQ(holder->told(), 0) << "the folder or the lock is not held";
        }
        EXPECT_EQ(startAs(c.startedBy), c.started);
        struct stat st {};
        ASSERT_EQ(::stat(lock.constData(), &st), 0);
        if (c.rightsAfter != 0) {
            EXPECT_EQ(st.st_mode & 07777, c.rightsAfter);
        }
        EXPECT_EQ(testsupport::inChild([&] { return ::open(lock.constData(), O_RDONLY | O_CLOEXEC) < 0 ? errno : 0; },
                                       kOutsider),
                  EACCES)
            << "one who may not write the folder opens the lock";
    }
}

// What another user left in a program folder, from when it was wider: a file with `rights`, or a
// FIFO where there are none, held (flocked) by that user where `held`.
struct LeftBehind {
    const char* name;
    testsupport::User by;
    std::optional<mode_t> rights;
    bool held = false;
};

// Puts `left` in the folder `at`. 0, else the error that kept it from being put there.
int putLeftBehind(const QByteArray& at, const LeftBehind& left) {
    const QByteArray path = at + "/" + left.name;
    if (left.rights) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int err = fd < 0 || ::fchown(fd, left.by.uid, left.by.gid) != 0 || ::fchmod(fd, *left.rights) != 0 ? errno : 0;
        if (fd >= 0) ::close(fd);
        return err;
    }
    return ::mkfifo(path.constData(), 0600) != 0 || ::chown(path.constData(), left.by.uid, left.by.gid) != 0 ? errno : 0;
}

// A start that finds the file of its turn, or the lock, left by another user in a state it cannot
// use (no rights for it, held for ever by one who takes no such turn, a FIFO) replaces it where the
// folder lets it, at once. Where the sticky bit keeps it, the start names the file and its owner.
TEST(Startup, WhatAnotherUserLeftThatTheStartCannotUseIsReplacedWhereItMayBe) {
    std::unique_ptr<QTemporaryDir> base;
    baseForOtherUsers(base);
    if (!base) return;
    constexpr Folder kGroupsSticky{kOwner.uid, kMember.gid, 03775};
    constexpr const char* kLock = ".qz510-monitor.lock";
    constexpr const char* kOwnersTurn = ".qz510-monitor.lock.owner";
    constexpr const char* kOthersTurn = ".qz510-monitor.lock.others";
    // A lock the start may not open, which it removes in its turn.
    const LeftBehind membersLock{kLock, kMember, 0600}, ownersLock{kLock, kOwner, 0600};
    const struct {
        const char* what;
        Folder folder;
        std::vector<LeftBehind> left;
        testsupport::User startedBy;
        int started;                    // 0: took the lock; else 100 and the error
        const char* blamed = nullptr;   // the file the start names
        const char* owner = nullptr;    // and its owner
    } cases[] = {
        {"the owner's turn file, another user's with no rights", kGroups, {membersLock, {kOwnersTurn, kMember, 0}}, kOwner, 0},
        {"the owner's turn file, another user's open to all and held by that user", kGroups,
         {membersLock, {kOwnersTurn, kMember, 0666, true}}, kOwner, 0},
        {"the owner's turn file, a FIFO", kGroups, {membersLock, {kOwnersTurn, kMember, std::nullopt}}, kOwner, 0},
        {"the others' turn file, another user's with no rights", kGroups, {ownersLock, {kOthersTurn, kOutsider, 0}},
         kMember, 0},
        {"the others' turn file, another user's open to all and held by that user", kGroups,
         {ownersLock, {kOthersTurn, kOutsider, 0666, true}}, kMember, 0},
        {"the others' turn file, the owner's open to all and held by the owner", kGroups,
         {ownersLock, {kOthersTurn, kOwner, 0666, true}}, kMember, 0},
        {"a FIFO in the lock's place", kGroups, {{kLock, kOwner, std::nullopt}}, kMember, 0},
        {"the others' turn file, the superuser's with no rights, kept by the sticky bit", kGroupsSticky,
         {ownersLock, {kOthersTurn, kSuperuser, 0}}, kMember, 100 + EPERM, kOthersTurn, "root"},
        {"a lock the user may not open, the superuser's, kept by the sticky bit", kGroupsSticky,
         {{kLock, kSuperuser, 0600}}, kMember, 100 + EPERM, kLock, "root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray at = makeFolder(*base, QString::number(&c - cases), c.folder);
        ASSERT_FALSE(at.isEmpty());
        const ScopedEnv homeEnv("QZ510_HOME", QFile::decodeName(at));
        std::vector<std::unique_ptr<testsupport::RunningChild>> holders;
        for (const LeftBehind& left : c.left) {
            ASSERT_EQ(putLeftBehind(at, left), 0) << left.name;
            if (!left.held) continue;
            const QByteArray path = at + "/" + left.name;
            holders.push_back(std::make_unique<testsupport::RunningChild>(
                [path] {
                    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
                    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
                },
                left.by));
            ASSERT_EQ(holders.back()->told(), 0) << left.name;
        }
        EXPECT_EQ(startAs(c.startedBy), c.started);
        if (c.started == 0) {
            // The start's own turn file, of the lock's rights, now stands where the other was.
            const char* turn = c.startedBy.uid == c.folder.uid ? kOwnersTurn : kOthersTurn;
            struct stat st {};
            EXPECT_EQ(::lstat((at + "/" + turn).constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, c.startedBy.uid);
            EXPECT_EQ(st.st_mode & 07777, 0660u);
            continue;
        }
        const std::string expected = platform::ResText(1052) + "\n" + at.toStdString() + "/" + c.blamed + "\n" +
                                     std::strerror(c.started - 100) + "\n" + platform::ResText(1058) + " " + c.owner;
        EXPECT_EQ(testsupport::inChild(
                      [&] {
                          testsupport::RecordingMessages messages;
                          const Program p = Main();
                          if (messages.shown.size() != 1) return 2;
                          if (messages.shown[0].text != expected)
                              std::fprintf(stderr, "told: %s\n", messages.shown[0].text.c_str());
                          return p.refused && p.exitStatus == 1 && messages.shown[0].text == expected ? 0 : 1;
                      },
                      c.startedBy),
                  0);
    }
}

// How starts made at the same instant fared, each in a process of its own.
struct StartsAtOnce {
    int acquired = 0, anotherRuns = 0, failed = 0;
    bool allTold = false;  // every start told how it fared before the deadline
};

// `userOf`: the user each start runs as, where given.
StartsAtOnce startAtOnce(int starts, const std::function<testsupport::User(int)>& userOf = {}) {
    StartsAtOnce fared;
    // `go` is closed to start them all; `told` carries how each fared; `end` is closed to end them.
    int go[2], told[2], end[2];
    if (::pipe(go) != 0 || ::pipe(told) != 0 || ::pipe(end) != 0) return fared;
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int i = 0; i < starts; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            ::close(told[0]);
            ::close(end[1]);
            char byte;
            if ((userOf && !testsupport::becomeUser(userOf(i))) || ::read(go[0], &byte, 1) != 0) std::_Exit(1);
            {
                platform::SingleInstance instance;
                byte = instance.acquired() ? 'a' : instance.anotherRuns() ? 'r' : 'f';
                if (::write(told[1], &byte, 1) != 1) std::_Exit(1);
                // The lock is held until every start has been told: one let go earlier is free for
                // a later start to take.
                while (::read(end[0], &byte, 1) < 0 && errno == EINTR) {
                }
            }
            std::_Exit(0);
        }
        if (child > 0) children.push_back(child);
    }
    ::close(go[0]);
    ::close(told[1]);
    ::close(end[0]);
    ::close(go[1]);
    const auto giveUp = std::chrono::steady_clock::now() + testsupport::kWaitLimit;
    int count = 0;
    while (count < starts) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        pollfd in{told[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&in, 1, static_cast<int>(left.count())) == 0) break;
        char byte;
        const ssize_t n = ::read(told[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) break;  // every start gone, not all of them told
        ++count;
        (byte == 'a' ? fared.acquired : byte == 'r' ? fared.anotherRuns : fared.failed)++;
    }
    fared.allTold = count == starts && static_cast<int>(children.size()) == starts;
    // Starts stuck past the deadline are ended, so that the test fails and does not hang.
    if (!fared.allTold)
        for (const pid_t child : children) ::kill(child, SIGKILL);
    ::close(end[1]);
    ::close(told[0]);
    for (const pid_t child : children) ::waitpid(child, nullptr, 0);
    return fared;
}

// Starts made at the same instant run one copy; the others find it running. So with no lock there
// yet, over a lock cut off while it was made, and over a link in the lock's place, which each start
// may see and set about replacing: none removes the lock another has made meanwhile.
TEST(Startup, StartsAtTheSameInstantRunOneCopy) {
    ProgramHome program;
    const QString lock = lockPath();
    constexpr int kStarts = 6;
    // Starts meet in an order that breaks an unguarded replacement within a few rounds.
    constexpr int kRounds = 40;
    const struct {
        const char* what;
        std::function<void()> put;
    } cases[] = {
        {"no lock yet", [&] {
             QFile::remove(lock);
             ASSERT_EQ(typeAt(lock), 0u);
         }},
        {"an empty lock, cut off while it was made", [&] { writeLock(lock, ""); }},
        {"a dangling link in the lock's place", [&] {
             QFile::remove(lock);
             ASSERT_TRUE(QFile::link(lock + ".gone", lock));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_NO_FATAL_FAILURE(c.put());
            const StartsAtOnce fared = startAtOnce(kStarts);
            ASSERT_TRUE(fared.allTold) << "round " << round;
            ASSERT_TRUE(fared.acquired == 1 && fared.anotherRuns == kStarts - 1)
                << "round " << round << ": " << fared.acquired << " ran, " << fared.anotherRuns
                << " found another copy, " << fared.failed << " could not make the lock";
        }
    }
}

// Starts of the owner of a folder shared by a group and of a member, made at the same instant over
// a lock that no copy holds, run one copy: the others find it running. So over a lock neither may
// open, and over one that only the owner may open, which the owner's starts take while the
// member's remove it; so where the files by which they take turns are ones that neither may open,
// which starts of both sides replace at once; and so with starts of the superuser among them, who
// may open any of these files and may not remove what stands in this folder.
TEST(Startup, StartsOfTwoUsersAtTheSameInstantOverALockNeitherMayOpenRunOneCopy) {
    std::unique_ptr<QTemporaryDir> base;
    baseForOtherUsers(base);
    if (!base) return;
    const QByteArray at = makeFolder(*base, "home", kGroups);
    ASSERT_FALSE(at.isEmpty());
    const ScopedEnv homeEnv("QZ510_HOME", QFile::decodeName(at));
    const QByteArray lock = at + "/.qz510-monitor.lock";
    const struct {
        const char* what;
        testsupport::User lockOf;  // the lock's owner; its rights 0600
        bool turnFilesLeft;
        bool superuserToo;
    } cases[] = {
        {"a lock neither may open", kSuperuser, false, false},
        {"a lock only the owner may open", kOwner, false, false},
        {"a lock neither may open, turn files neither may open", kSuperuser, true, false},
        {"a lock neither may open, turn files neither may open, the superuser starting too", kSuperuser, true, true},
        {"a lock only the owner may open, the superuser starting too", kOwner, false, true},
    };
    constexpr int kRounds = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int starts = c.superuserToo ? 9 : 8;
        const auto userOf = [&c](int i) {
            const int side = i % (c.superuserToo ? 3 : 2);
            return side == 0 ? kOwner : side == 1 ? kMember : kSuperuser;
        };
        for (int round = 0; round < kRounds; ++round) {
            const auto leave = [](const QByteArray& path, const testsupport::User& by, mode_t rights) {
                ::unlink(path.constData());
                const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::fchown(fd, by.uid, by.gid), 0);
                ASSERT_EQ(::fchmod(fd, rights), 0);
                ::close(fd);
            };
            ASSERT_NO_FATAL_FAILURE(leave(lock, c.lockOf, 0600));
            if (c.turnFilesLeft) {
                ASSERT_NO_FATAL_FAILURE(leave(lock + ".owner", kSuperuser, 0));
                ASSERT_NO_FATAL_FAILURE(leave(lock + ".others", kSuperuser, 0));
            }
            const StartsAtOnce fared = startAtOnce(starts, userOf);
            ASSERT_TRUE(fared.allTold) << "round " << round;
            ASSERT_TRUE(fared.acquired == 1 && fared.anotherRuns == starts - 1)
                << "round " << round << ": " << fared.acquired << " ran, " << fared.anotherRuns
                << " found another copy, " << fared.failed << " could not make the lock";
        }
    }
}

// A start waiting for its turn to remove what stands in the lock's place, which another start
// holds for ever, ends its wait at SIGTERM: not after the wait's bound.
TEST(Startup, SigtermEndsTheWaitForTheTurnToRemoveAStray) {
    ProgramHome program;
    const QString lock = lockPath();
    ASSERT_TRUE(QFile::remove(lock));
    ASSERT_TRUE(QFile::link(lock + ".gone", lock));
    const QByteArray turn = QFile::encodeName(lock + ".owner");
    const testsupport::RunningChild otherStart(
        [&] {
            const int fd = ::open(turn.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        },
        std::nullopt);
    ASSERT_EQ(otherStart.told(), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t start = ::fork();
    if (start == 0) {
        ::close(ready[0]);
        if (!platform::catchTermination() || ::write(ready[1], "r", 1) != 1) std::_Exit(100);
        const platform::SingleInstance instance;
        std::_Exit(instance.acquired() || instance.anotherRuns() ? 101 : instance.error());
    }
    ASSERT_GT(start, 0);
    ::close(ready[1]);
    char byte = 0;
    const bool waiting = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::kill(start, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(start, &status, 0), start);
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EINTR) << std::strerror(WEXITSTATUS(status));
}

// A lock that cannot be written (here a file-size limit) is not another copy: the start says why
// and ends with a failure.
TEST(Startup, ALockThatCannotBeWrittenIsToldAndEndsTheStartWithAFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProgramHome program;
    const QString lock = lockPath();
    EXPECT_EXIT(
        {
            testsupport::RecordingMessages messages;
            ignoreFileSizeSignal();
            setUpApplication();
            testsupport::FileSizeLimit limit(0);
            // Main would go on to start the program.
            if (platform::SingleInstance().acquired()) std::_Exit(2);
            Program p = Main();
            const std::string told = messages.shown.empty() ? "(nothing)" : messages.shown[0].text;
            std::fprintf(stderr, "message: %s\n", told.c_str());
            const bool ok = p.refused && !p.window && p.exitStatus == 1 && messages.shown.size() == 1 &&
                            told == platform::ResText(1052) + "\n" + lock.toStdString() + "\nFile too large";
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The program's first write may meet a file-size limit: standard error a file at its limit, and a
// platform that cannot be had, of which Qt's application object tells before it gives up. The
// write fails; the limit's signal does not end the program before Qt does.
TEST(Startup, TheFirstWriteUnderAFileSizeLimitDoesNotEndTheProgram) {
    QTemporaryDir dir;
    const QByteArray errors = QFile::encodeName(dir.filePath("errors.txt"));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const rlimit limit{0, RLIM_INFINITY};
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(100);
        ::setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
        ::execl(QZ510_PROGRAM, QZ510_PROGRAM, static_cast<char*>(nullptr));
        std::_Exit(101);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 100) << "the program did not run";
    EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "ended by the file-size limit's signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "Qt's own end for a platform not there";
}

}  // namespace
