// SIGTERM (a shutdown of the machine) during a walk of setting values: the all-channel load, the
// batch transmission, the one-channel load and the move. The controller whose writes have begun
// gets the rest of them (one that stops answering, up to its first write that fails all its
// tries), no later controller gets any, the history records where the walk stopped, and the next
// start tells the operator. SIGTERM is noted for good, so each case runs in a process of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chart_setup.h"
#include "item_codes.h"
#include "link_fixture.h"
#include "maindisp.h"
#include "program_strings.h"
#include "private_display.h"
#include "pty_server.h"
#include "quiet_line.h"
#include "recording_messages.h"
#include "settings_file.h"
#include "settings_store.h"
#include "settings_transfer.h"
#include "simulator.h"
#include "startup.h"
#include "subdisp_allsaveload.h"
#include "subdisp_saveload.h"
#include "termination.h"
#include "wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string text(int id) { return platform::ResText(id); }

// The folders of the cases: the process of a case runs this test again up to its case, and finds
// them in the environment.
constexpr const char* kCasesVariable = "QZ510_TEST_WALK_CASES";

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// What a walk of the case does and where SIGTERM comes.
enum class Walk { All, Batch, OneChannel, Move };
enum class When {
    DuringWrites,            // while Ch04's writes go out
    DuringWritesThenSilent,  // so, and Ch04 answers nothing from then on
    BeforeItsFirstWrite,     // while Ch04's write waits for the dispatcher
    DuringTheQuestion,       // while the walk's question is open, which closes with OK
};

// Controllers at Ch01, Ch04, Ch06 (of the second family) and Ch95, read as the start reads them,
// on a pseudo-terminal; the program's window on them.
class WalkOnTheLine {
public:
    static constexpr int kPresent[] = {0, 3, 5, 94};
    static constexpr int kUnderWay = 3;  // Ch04

    explicit WalkOnTheLine(const QString& folder) : folder_(folder) {
        setenv("XDG_CONFIG_HOME", (folder + "/config").toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", (folder + "/home").toLocal8Bit().constData(), 1);
        QDir(folder).mkpath("home/Setdata");
        QDir(folder).mkpath("home/History");
        server = std::make_unique<qzsim::PtyServer>(sim);
        setenv("QZ510_COM1", server->slavePath().c_str(), 1);
        for (int ch : kPresent) sim.addController(ch, ch == 5 ? qzsim::Family::RMX510 : qzsim::Family::QZ510);
        w = std::make_unique<MainDisp>(s);
        w->regRead();
        s.HistoryFile = historyFile().toStdString();
        for (int item : qz::itemsNotOnRmx()) s.ItemNotOnRMX[item] = -1;
        for (int ch = 0; ch < qz::kChannels; ++ch) s.ChAbsent[ch] = 1;
        for (int ch : kPresent) s.ChAbsent[ch] = 0;
        s.ModelFlag[5] = -1;
        for (int ch : kPresent) s.Known[ch][8] = true;
        w->QZ510Com->setEventsCheck(true);
        // Long enough that an answered write is hardly ever tried twice on a busy machine.
        w->QZ510Com->setTimeOut(500);
        EXPECT_TRUE(w->QZ510Com->PortOpen());
        for (int ch : kPresent) {
            s.RequestChannel = static_cast<qz::Int16>(ch);
            w->link->ReadPara_setflg();
            s.Known[ch].set(4).set(7).set(8);
        }
        s.RequestMode = 1;
        w->transferLimitMs = 20000;
    }
    ~WalkOnTheLine() {
        w->Timer4.stop();
        w->QZ510Com->PortClose();
        w.reset();
        server.reset();
        unsetenv("QZ510_COM1");
    }

    QString historyFile() const { return folder_ + "/home/History/His_walk.txt"; }

    // Sets up the walk so that it writes `sv` as every channel's SV, and runs it.
    void run(Walk walk, qz::Int16 sv) {
        auto changed = s;
        for (int ch = 0; ch < qz::kChannels; ++ch) changed.DataSet[ch][10] = sv;
        const QString file = folder_ + "/home/Setdata/walk.dat";
        const auto write = [&](const std::string& bytes) {
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(bytes.data(), static_cast<qint64>(bytes.size()));
            messages.fileAnswers.push_back(file.toStdString());
        };
        switch (walk) {
        case Walk::All:
            write(qz::allChannelFileText(changed));
            w->mnuSave_ALL_Click();
            w->allSaveLoadDialog->Command1_Click(1);
            break;
        case Walk::Batch:
            for (QCheckBox* box : w->Option_Check)
                if (box) box->setChecked(box == w->Option_Check[0]);
            s.LogSetting_data[10] = sv;
            w->Command2_Click(2);
            break;
        case Walk::OneChannel:
            write(qz::channelFileText(changed, kUnderWay));
            choose(kUnderWay, kUnderWay).Command1_Click(3);
            break;
        case Walk::Move:
            // Ch01's table, as its controller holds it, to Ch04.
            sim.setValue(0, s.ItemCodeTable[10], sv);
            s.RequestChannel = 0;
            w->link->ReadPara_setflg();
            choose(0, kUnderWay).Command1_Click(0);
            break;
        }
    }

    // Write requests that reached the controller at `ch`, in order, as item codes.
    std::vector<std::string> writesTo(int ch) const {
        std::vector<std::string> codes;
        for (const std::string& f : sim.requestLog())
            if (f.size() > 8 && f[1] == static_cast<char>(ch + 32) && f[3] == 'P') codes.push_back(f.substr(4, 4));
        return codes;
    }
    // The same as the items written and the tries of each.
    std::vector<std::pair<std::string, int>> triesTo(int ch) const {
        std::vector<std::pair<std::string, int>> runs;
        for (const std::string& code : writesTo(ch)) {
            if (!runs.empty() && runs.back().first == code) ++runs.back().second;
            else runs.emplace_back(code, 1);
        }
        return runs;
    }
    std::size_t requestsWhenQuiet() const {
        return testsupport::countWhenQuiet([&] { return sim.requestLog().size(); });
    }

    QString folder_;
    qzsim::Simulator sim;
    std::unique_ptr<qzsim::PtyServer> server;
    qz::ProgramState s;
    std::unique_ptr<MainDisp> w;
    testsupport::OpenMessages messages;

private:
    SubDisp_SaveLoad& choose(int left, int right) {
        w->mnuSave_CH_Click();
        w->saveLoadDialog->SaveLoad_CHname[0]->setCurrentIndex(left);
        w->saveLoadDialog->SaveLoad_CHname[1]->setCurrentIndex(right);
        return *w->saveLoadDialog;
    }
};

struct Case {
    const char* name;
    Walk walk;
    When when;
    int operation;      // the text that names the walk
    std::string record;  // the history's record of where it stopped, after the channel's name; none
};

// One case, in the process of its own: the walk, SIGTERM, and what reached the controllers.
void runCase(const Case& c, const QString& folder) {
    ASSERT_TRUE(platform::catchTermination());
    WalkOnTheLine line(folder);
    const int ch = WalkOnTheLine::kUnderWay;
    // The item codes a whole-table write sends to a QZ-510: with the input type for a load or a
    // move, without it for the batch.
    std::vector<std::string> all;
    for (int item : qz::transferListQ()) all.push_back(line.s.ItemCodeTable[item]);
    if (c.walk == Walk::Batch) all.erase(all.begin());
    const qz::Int16 sv = 321;
    const std::int16_t svBefore = line.sim.value(0, "0001");

    bool raised = false;
    if (c.when == When::DuringTheQuestion) {
        line.messages.answers.push_back(platform::MsgOk);
        line.messages.whileOpen = [&] {
            raised = true;
            std::raise(SIGTERM);
        };
    }
    // SIGTERM while a reply to one of Ch04's writes is waited for: the fifth, or the one after.
    line.w->QZ510Com->whileWaiting = [&] {
        const bool during = c.when == When::DuringWrites || c.when == When::DuringWritesThenSilent;
        if (raised || !during || line.writesTo(ch).size() < 5) return;
        raised = true;
        std::raise(SIGTERM);
        if (c.when == When::DuringWritesThenSilent) line.sim.setOffline(ch, true);
    };
    // The dispatcher, run by the test on every pass of the event loop while a request waits; SIGTERM
    // once Ch04's write is posted, before the dispatcher takes it.
    line.w->Timer4.stop();
    QTimer dispatcher;
    QObject::connect(&dispatcher, &QTimer::timeout, [&] {
        const qz::Int16 mode = line.s.RequestMode;
        if (mode == 1) return;
        if (!raised && c.when == When::BeforeItsFirstWrite && (mode == 3 || mode == 4 || mode == 7 || mode == 8) &&
            line.s.WriteChannel == ch) {
            raised = true;
            std::raise(SIGTERM);
        }
        line.w->link->Timer4_Timer();
    });
    dispatcher.start(0);
    line.sim.clearLog();

    const auto from = Clock::now();
    line.run(c.walk, sv);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - from);
    ASSERT_TRUE(raised);
    line.requestsWhenQuiet();

    std::vector<std::string> written;
    for (const auto& [code, tries] : line.triesTo(ch)) written.push_back(code);
    switch (c.when) {
    case When::DuringWrites:
        // Every write, in order.
        EXPECT_EQ(written, all);
        EXPECT_EQ(line.sim.value(ch, "0001"), sv);
        break;
    case When::DuringWritesThenSilent:
        // The writes in order up to the first that got no answer through its six tries: nothing after.
        ASSERT_GE(written.size(), 6u);
        ASSERT_LT(written.size(), all.size()) << "written on after the write that got no answer";
        EXPECT_EQ(written, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(written.size())));
        EXPECT_EQ(line.triesTo(ch).back().second, 6);
        break;
    case When::BeforeItsFirstWrite:
    case When::DuringTheQuestion:
        EXPECT_EQ(written, std::vector<std::string>{});
        break;
    }
    // No controller after it gets anything; one before it got all it was sent.
    for (int later : {5, 94}) EXPECT_EQ(line.writesTo(later), std::vector<std::string>{}) << later;
    if (c.walk == Walk::All || c.walk == Walk::Batch) {
        EXPECT_EQ(line.sim.value(0, "0001"), c.when == When::DuringTheQuestion ? svBefore : sv);
    }
    // The walk's end says nothing but the history, the program is ending: no message after the
    // walk's question (the move asks none).
    EXPECT_EQ(line.messages.shown.size(), c.walk == Walk::Move ? 0u : 1u);
    EXPECT_FALSE(line.s.TransferBusy);
    EXPECT_FALSE(line.s.TableWalkRunning);
    EXPECT_LT(took, milliseconds(20000));
    const std::string history = readAll(line.historyFile()).toStdString();
    if (c.record.empty()) {
        EXPECT_EQ(history, "");
    } else {
        const std::string record = "\"Ch04\",\"" + text(c.operation) + ": " + c.record + "\"\r\n";
        EXPECT_TRUE(history.ends_with(record)) << history;
    }
}

// In the process of a case: its failures where the test that started it shows them (the error
// output), and 1 when there were any.
int toldFailures() {
    const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
    }
    return testing::Test::HasFailure() ? 1 : 0;
}

TEST(WalkTermination, TheControllerUnderWayGetsItsWritesNoLaterOneAnyAndTheNextStartTells) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<QTemporaryDir> own;
    QString cases = qEnvironmentVariable(kCasesVariable);
    if (cases.isEmpty()) {
        cases = own.emplace().path();
        qputenv(kCasesVariable, cases.toLocal8Bit());
    }
    const std::string all = text(1064), notAll = text(1065), before = text(1066);
    const std::string fromCh06 = " " + text(1067) + " Ch06";
    const Case table[] = {
        {"all-channel load", Walk::All, When::DuringWrites, 1060, all + fromCh06},
        {"batch transmission", Walk::Batch, When::DuringWrites, 1061, all + fromCh06},
        {"one-channel load", Walk::OneChannel, When::DuringWrites, 1062, all},
        {"move", Walk::Move, When::DuringWrites, 1063, all},
        {"all-channel load, Ch04 silent from SIGTERM on", Walk::All, When::DuringWritesThenSilent, 1060,
         notAll + fromCh06},
        {"batch transmission, Ch04 silent from SIGTERM on", Walk::Batch, When::DuringWritesThenSilent, 1061,
         notAll + fromCh06},
        {"all-channel load, before Ch04's first write", Walk::All, When::BeforeItsFirstWrite, 1060, before},
        {"one-channel load, before its first write", Walk::OneChannel, When::BeforeItsFirstWrite, 1062, before},
        // Not begun at all: nothing to record.
        {"batch transmission, during its question", Walk::Batch, When::DuringTheQuestion, 1061, ""},
    };
    const auto folder = [&](const Case& c) { return cases + "/" + QString::number(&c - table); };
    // The process of a case runs this test again up to its case: nothing before it may change
    // what the cases left.
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                runCase(c, folder(c));
                std::_Exit(toldFailures());
            },
            ::testing::ExitedWithCode(0), "");
    }
    // The next start, once its window has opened, tells where the walk stopped, once.
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        setenv("XDG_CONFIG_HOME", (folder(c) + "/config").toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", (folder(c) + "/home").toLocal8Bit().constData(), 1);
        const std::string note = c.record.empty() ? "" : folder(c).toStdString() + "/home/History/His_walk.txt\nCh04, " +
                                                             text(c.operation) + ": " + c.record;
        EXPECT_EQ(qz::stoppedWalkNote(), note);
        qzsim::Simulator sim;
        sim.addController(0, qzsim::Family::QZ510);
        qzsim::PtyServer server(sim);
        setenv("QZ510_COM1", server.slavePath().c_str(), 1);
        testsupport::RecordingMessages messages;
        Program p = Main();
        ASSERT_TRUE(p.window);
        p.window->Timer4.stop();
        QApplication::processEvents();
        EXPECT_EQ(messages.shown.size(), 0u);  // not before the window opens
        p.window->finishOpening();
        QApplication::processEvents();
        int told = 0;
        for (const auto& m : messages.shown) {
            if (m.text != text(1068) + "\n" + note) continue;
            ++told;
            EXPECT_EQ(m.style, platform::MsgOkOnly | platform::MsgExclamation);
        }
        EXPECT_EQ(told, c.record.empty() ? 0 : 1);
        // Told and answered: forgotten.
        EXPECT_EQ(qz::stoppedWalkNote(), "");
        p.window->closeLine();
        delete p.window;
        unsetenv("QZ510_COM1");
    }
    unsetenv(kCasesVariable);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("QZ510_HOME");
}

// ---- the program itself ------------------------------------------------------------------------

// xdotool: the operator's keys, and the windows on the screen. What it printed, a line an entry.
QStringList xdo(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("xdotool", args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The shown windows titled `title`, each with its width.
std::map<QString, int> windowsTitled(const std::string& title) {
    QString pattern = "^";
    for (const QChar c : QString::fromStdString(title))
        pattern += QString(".[]()*+?{}|^$\\").contains(c) ? QString("\\") + c : QString(c);
    std::map<QString, int> out;
    for (const QString& id : xdo({"search", "--onlyvisible", "--name", pattern + "$"})) {
        for (const QString& line : xdo({"getwindowgeometry", "--shell", id}))
            if (line.startsWith("WIDTH=")) out[id] = line.mid(6).toInt();
    }
    return out;
}

// The first shown window titled `title` that `fits` its width, waited for; empty when none came.
QString windowOnScreen(const std::string& title, const std::function<bool(const QString&, int)>& fits) {
    QString found;
    testsupport::runUntil(
        [&] {
            for (const auto& [id, width] : windowsTitled(title))
                if (fits(id, width)) found = id;
            return !found.isEmpty();
        },
        [] { std::this_thread::sleep_for(milliseconds(100)); });
    return found;
}

// Answers the message box `box` with Return once `answered` holds. A box that comes by itself
// takes no key typed in its first second: Return is typed again until it has answered it.
bool answerWithReturn(const QString& box, const std::function<bool()>& answered) {
    return testsupport::runUntil(answered, [&] {
        xdo({"windowactivate", "--sync", box});
        std::this_thread::sleep_for(milliseconds(1500));
        xdo({"key", "Return"});
        testsupport::runUntil(answered, [] { std::this_thread::sleep_for(milliseconds(50)); }, milliseconds(3000));
    });
}

// The program in a process of its own on a private X server, with a folder, a settings store and
// a line of its own.
struct ProgramRun {
    ~ProgramRun() { end(SIGKILL); }

    void start() {
        const QString output = dir + "/output.txt";
        const int out = ::open(QFile::encodeName(output).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
            if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) std::_Exit(126);
            char* argv[] = {const_cast<char*>(QZ510_PROGRAM), nullptr};
            ::execv(QZ510_PROGRAM, argv);
            std::_Exit(127);
        }
        if (out >= 0) ::close(out);
    }
    // Ends it with `signal` and waits for its end; false when it has not ended within the wait
    // limit (it is then killed).
    bool end(int signal) {
        if (pid <= 0) return true;
        ::kill(pid, signal);
        const bool ended = testsupport::runUntil([this] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                                 [] { std::this_thread::sleep_for(milliseconds(1)); });
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        pid = -1;
        return ended;
    }
    std::string output() const { return readAll(dir + "/output.txt").toStdString(); }

    QString dir;
    pid_t pid = -1;
    int status = -1;
};

// The real program, ended by SIGTERM during its all-channel load while Ch07's writes go out, slowly:
// the end waits for the rest of them (longer than the end waits for anything else), ends with 0
// well within its bound, and the next start tells where the load stopped.
TEST(WalkTermination, TheProgramEndsOnceTheControllerUnderWayHasItsWrites) {
    // The display is the program's: this process stays offscreen for the tests after it.
    struct Environment {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM"), display = qgetenv("DISPLAY");
        ~Environment() {
            for (const auto& [name, value] : {std::pair{"QT_QPA_PLATFORM", platform}, std::pair{"DISPLAY", display}}) {
                if (value.isNull()) qunsetenv(name);
                else qputenv(name, value);
            }
            for (const char* v : {"QZ510_COM1", "QZ510_HOME", "XDG_CONFIG_HOME"}) unsetenv(v);
        }
    } const environment;
    testsupport::PrivateDisplay display;
    if (!display.start(true)) GTEST_SKIP() << display.why.toStdString();
    QTemporaryDir dir;
    const QString home = dir.path() + "/home", config = dir.path() + "/config";
    QDir().mkpath(home + "/Setdata");
    // Controllers at Ch01 to Ch08; the other addresses refuse every request, so that the start
    // finds them absent at once.
    constexpr int kWalked = 8, kUnderWay = 6;  // Ch07
    qzsim::Simulator sim;
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        sim.addController(ch, qzsim::Family::QZ510);
        if (ch >= kWalked) sim.setFault(ch, "", qzsim::Simulator::Fault::Refuse);
    }
    qzsim::PtyServer server(sim);

    // The file: Ch01 to Ch08 as their controllers hold them, but for an SV of 321.
    std::string file;
    std::vector<std::string> list;
    {
        setenv("QZ510_COM1", server.slavePath().c_str(), 1);
        testsupport::LinkFixture f;
        f.comm.setTimeOut(500);
        f.comm.setEventsCheck(true);
        f.comm.setPort("COM1");
        ASSERT_TRUE(f.comm.PortOpen());
        for (int ch = 0; ch < qz::kChannels; ++ch) f.s.ChAbsent[ch] = ch < kWalked ? 0 : 1;
        for (int ch = 0; ch < kWalked; ++ch) {
            f.s.Known[ch][8] = true;
            f.s.RequestChannel = static_cast<qz::Int16>(ch);
            f.link.ReadPara_setflg();
            f.s.Known[ch].set(4).set(7);
            f.s.DataSet[ch][10] = 321;
        }
        f.comm.PortClose();
        file = qz::allChannelFileText(f.s);
        for (int item : qz::transferListQ()) list.push_back(f.s.ItemCodeTable[item]);
    }
    QFile out(home + "/Setdata/all.dat");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file.data(), static_cast<qint64>(file.size()));
    out.close();

    setenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData(), 1);
    setenv("QZ510_HOME", home.toLocal8Bit().constData(), 1);
    // The faster speed, and a reply time-out that a slow reply keeps well within.
    platform::SaveSetting(platform::kSection, "Speed", "19200");
    platform::SaveSetting(platform::kSection, "Time_Count", "12");
    {
        // The chart files as a run before left them: no message at start.
        qz::ProgramState s;
        qz::system_init_files(s, home);
    }
    const std::string title = text(1);
    const auto mainWindow = [](const QString&, int width) { return width >= 1000; };

    ProgramRun run{dir.path()};
    run.start();
    const QString main = windowOnScreen(title, mainWindow);
    ASSERT_FALSE(main.isEmpty()) << "no main window\n" << run.output();
    // Ch07 answers each request 0.1 s late from now on: its writes take seconds.
    sim.setFault(kUnderWay, "", qzsim::Simulator::Fault::Late, -1, 100);
    sim.clearLog();
    // User > Setting value Save/Load > All channels, then Load, Yes, and the file.
    xdo({"windowactivate", "--sync", main});
    xdo({"key", "--clearmodifiers", "--delay", "300", "alt+u", "g", "a"});
    const QString all = windowOnScreen(text(530), [](const QString&, int) { return true; });
    ASSERT_FALSE(all.isEmpty()) << "no all-channel window\n" << run.output();
    xdo({"windowactivate", "--sync", all});
    xdo({"key", "--delay", "300", "Tab", "space"});
    const QString question = windowOnScreen(title, [&](const QString& id, int) { return id != main; });
    ASSERT_FALSE(question.isEmpty()) << "no question\n" << run.output();
    ASSERT_TRUE(answerWithReturn(question, [&] { return !windowsTitled(title).count(question); }));
    // The file dialog, once it has the keyboard.
    ASSERT_TRUE(testsupport::runUntil(
        [&] {
            const QStringList active = xdo({"getactivewindow", "getwindowname"});
            return !active.isEmpty() && active.front().toStdString() != title &&
                   active.front().toStdString() != text(530);
        },
        [] { std::this_thread::sleep_for(milliseconds(100)); }))
        << "no file dialog\n" << run.output();
    xdo({"type", "--delay", "30", home + "/Setdata/all.dat"});
    xdo({"key", "Return"});

    // The items written to a channel, in order, a write's tries as one.
    const auto writesTo = [&sim](int ch) {
        std::vector<std::string> codes;
        for (const std::string& f : sim.requestLog())
            if (f.size() > 8 && f[1] == static_cast<char>(ch + 32) && f[3] == 'P' &&
                (codes.empty() || codes.back() != f.substr(4, 4)))
                codes.push_back(f.substr(4, 4));
        return codes;
    };
    ASSERT_TRUE(testsupport::runUntil([&] { return writesTo(kUnderWay).size() >= 5; },
                                      [] { std::this_thread::sleep_for(milliseconds(1)); }))
        << "the load never came to Ch07\n" << run.output();
    const auto signalled = Clock::now();
    ASSERT_TRUE(run.end(SIGTERM)) << "still running long after SIGTERM";
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - signalled);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output();
    // Ch07's last writes alone take seconds, past the 0.9 s in which the end cuts every wait (each
    // write's reply comes 0.1 s late); the bound is 30 s.
    EXPECT_LT(took, milliseconds(15000)) << took.count() << " ms";
    testsupport::countWhenQuiet([&] { return sim.requestLog().size(); });
    for (int ch = 0; ch <= kUnderWay; ++ch) {
        EXPECT_EQ(writesTo(ch), list) << ch;
        EXPECT_EQ(sim.value(ch, "0001"), 321) << ch;
    }
    EXPECT_EQ(writesTo(kWalked - 1), std::vector<std::string>{});
    QString history;
    for (const QFileInfo& f : QDir(home + "/History").entryInfoList({"His_*.txt"}, QDir::Files)) history += readAll(f.filePath());
    const std::string record = "\"Ch07\",\"" + text(1060) + ": " + text(1064) + " " + text(1067) + " Ch08\"\r\n";
    EXPECT_TRUE(history.toStdString().ends_with(record)) << history.toStdString();
    const std::string note = qz::stoppedWalkNote();
    EXPECT_TRUE(note.ends_with("\nCh07, " + text(1060) + ": " + text(1064) + " " + text(1067) + " Ch08")) << note;

    // The next start tells it over its main window, and forgets it once answered.
    sim.setFault(kUnderWay, "", qzsim::Simulator::Fault::None);
    ProgramRun next{dir.path()};
    next.start();
    const QString nextMain = windowOnScreen(title, mainWindow);
    ASSERT_FALSE(nextMain.isEmpty()) << "no main window at the next start\n" << next.output();
    const QString told = windowOnScreen(title, [&](const QString& id, int) { return id != nextMain; });
    ASSERT_FALSE(told.isEmpty()) << "nothing told at the next start\n" << next.output();
    EXPECT_EQ(qz::stoppedWalkNote(), note);  // until answered
    EXPECT_TRUE(answerWithReturn(told, [] { return qz::stoppedWalkNote().empty(); }));
    ASSERT_TRUE(next.end(SIGTERM));
    EXPECT_TRUE(WIFEXITED(next.status) && WEXITSTATUS(next.status) == 0) << next.output();
}

}  // namespace
