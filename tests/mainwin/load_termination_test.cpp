// SIGTERM (a shutdown of the machine) during a walk of setting values: the all-channel load, the
// batch transmission, the one-channel load and the move. The controller whose writes have begun
// gets the rest of them (one that stops answering, up to its first write that fails all its
// tries), no later controller gets any, the history records where the walk stopped, and the next
// start tells the operator. SIGTERM is noted for good, so each case runs in a process of its own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "item_codes.h"
#include "maindisp.h"
#include "program_strings.h"
#include "pty_server.h"
#include "quiet_line.h"
#include "recording_messages.h"
#include "serial_control.h"
#include "settings_file.h"
#include "settings_store.h"
#include "settings_transfer.h"
#include "simulator.h"
#include "startup.h"
#include "subdisp_allsaveload.h"
#include "subdisp_saveload.h"
#include "termination.h"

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
    DuringWrites,           // while Ch04's writes go out
    DuringWritesThenSilent,  // so, and Ch04 answers nothing from then on
    BeforeItsFirstWrite,    // while Ch04's write waits for the dispatcher
};

// Controllers at Ch01, Ch04, Ch06 (of the second family) and Ch95, read as the start reads them,
// on a pseudo-terminal; the program's window on them, the dispatcher running.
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
        // Long enough that an answered write is never tried twice on a busy machine.
        w->QZ510Com->setTimeOut(300);
        EXPECT_TRUE(w->QZ510Com->PortOpen());
        for (int ch : kPresent) {
            s.RequestChannel = static_cast<qz::Int16>(ch);
            w->link->ReadPara_setflg();
            s.Known[ch].set(4).set(7).set(8);
        }
        s.RequestMode = 1;
        w->Timer4.setInterval(1);
        w->Timer4.start();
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
    std::size_t requestsWhenQuiet() const {
        return testsupport::countWhenQuiet([&] { return sim.requestLog().size(); });
    }

    QString folder_;
    qzsim::Simulator sim;
    std::unique_ptr<qzsim::PtyServer> server;
    qz::ProgramState s;
    std::unique_ptr<MainDisp> w;
    testsupport::RecordingMessages messages;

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
    std::string record;  // the history's record of where it stopped, after the channel's name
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

    bool raised = false;
    // SIGTERM while a reply to one of Ch04's writes is waited for: the fifth, or the one after.
    line.w->QZ510Com->whileWaiting = [&] {
        if (raised || c.when == When::BeforeItsFirstWrite || line.writesTo(ch).size() < 5) return;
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

    const std::vector<std::string> got = line.writesTo(ch);
    switch (c.when) {
    case When::DuringWrites:
        // Every write, each once, in order.
        EXPECT_EQ(got, all);
        EXPECT_EQ(line.sim.value(ch, "0001"), sv);
        break;
    case When::DuringWritesThenSilent: {
        // The writes in order up to the first that got no answer, tried six times: nothing after.
        ASSERT_GE(got.size(), 5u + 6u);
        const std::vector<std::string> answered(got.begin(), got.end() - 6);
        EXPECT_EQ(answered, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(answered.size())));
        EXPECT_EQ(std::set<std::string>(got.end() - 6, got.end()), std::set<std::string>{all[answered.size()]});
        EXPECT_LT(answered.size() + 1, all.size());
        break;
    }
    case When::BeforeItsFirstWrite:
        EXPECT_EQ(got, std::vector<std::string>{});
        break;
    }
    // No controller after it gets anything; one before it got all it was sent.
    for (int later : {5, 94}) EXPECT_EQ(line.writesTo(later), std::vector<std::string>{}) << later;
    if (c.walk == Walk::All || c.walk == Walk::Batch) EXPECT_EQ(line.sim.value(0, "0001"), sv);
    // The walk's end says nothing but the history, the program is ending: no message after the
    // walk's question (the move asks none).
    EXPECT_EQ(line.messages.shown.size(), c.walk == Walk::Move ? 0u : 1u);
    EXPECT_FALSE(line.s.TransferBusy);
    EXPECT_FALSE(line.s.TableWalkRunning);
    EXPECT_LT(took, milliseconds(20000));
    const std::string record = "\"Ch04\",\"" + text(c.operation) + ": " + c.record + "\"\r\n";
    EXPECT_TRUE(readAll(line.historyFile()).endsWith(QString::fromStdString(record)))
        << readAll(line.historyFile()).toStdString();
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
        const std::string note = folder(c).toStdString() + "/home/History/His_walk.txt\nCh04, " + text(c.operation) +
                                 ": " + c.record;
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
        EXPECT_EQ(told, 1);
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

}  // namespace
