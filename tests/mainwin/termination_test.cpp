// The end by SIGTERM (a shutdown of the machine): the program stores what its exit command
// stores, asks nothing, and ends with 0, at any moment: in the running window, and the real program
// during its start (the line probe, the communication dialog, the full read), also one that another
// user's FIFOs would hold up, and in a wait that the signal does not cut short.

#include <fcntl.h>
#include <limits.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "another_user.h"
#include "maindisp.h"
#include "qt_services.h"
#include "recording_messages.h"
#include "settings_store.h"
#include "simulator.h"
#include "startup.h"
#include "store_snapshot.h"
#include "subdisp_alarmmsg.h"
#include "termination.h"
#include "wait_until.h"
#include "whole_file.h"

namespace {

std::string storeText() {
    QFile f(QString::fromStdString(platform::settingsFilePath()));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

TEST(Termination, SigtermStoresWhatACleanExitStores) {
    QTemporaryDir dir;
    setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path() + "/exit").toLocal8Bit().constData(), 1);
    testsupport::RecordingMessages msgs;
    // A run from the store, and what the operator chose in it.
    const auto run = [&dir](qz::ProgramState& s, MainDisp& w) {
        w.regRead();
        w.Logging_time->setCurrentIndex(2);
        w.SSTab1->setCurrentIndex(1);
        w.Savename_text->setText(dir.path() + "/log.csv");
        for (int ch : {1, 3, 40}) w.log_Check1[ch]->setChecked(false);
        s.Alm2color = 0x00FF00;
        s.Time_Count = 5;
        w.Timer6.start(50);
    };
    qz::ProgramState s;
    MainDisp w(s);
    run(s, w);

    // The exit command, cancelled at its question: what it stores.
    msgs.answers.push_back(platform::MsgNo);
    ASSERT_TRUE(w.Form_Unload());
    const std::string cleanExit = storeText();
    ASSERT_NE(cleanExit.find("Logtim=2"), std::string::npos) << cleanExit;
    ASSERT_EQ(msgs.shown.size(), 1u);

    // The same run ended by SIGTERM, from a store of its own that held what the first did (nothing).
    setenv("XDG_CONFIG_HOME", (dir.path() + "/sigterm").toLocal8Bit().constData(), 1);
    qz::ProgramState s2;
    MainDisp w2(s2);
    run(s2, w2);
    endOnTerminationSignal();
    storeOnTermination(w2);
    emit w2.opened();
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    QTimer endless;  // a run that does not end
    QObject::connect(&endless, &QTimer::timeout, [] { QApplication::exit(99); });
    endless.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(storeText(), cleanExit);
    EXPECT_EQ(msgs.shown.size(), 1u);  // no question
    for (QTimer* t : {&w2.Timer1, &w2.Timer2, &w2.Timer3, &w2.Timer4, &w2.Timer5, &w2.Timer6}) EXPECT_FALSE(t->isActive());

    unsetenv("QZ510_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

// The end with many alarm windows open: each goes with the main window, none twice.
TEST(Termination, TheEndWithADozenAlarmWindowsOpen) {
    QTemporaryDir dir;
    setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    testsupport::RecordingMessages msgs;
    auto alarmWindows = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) n += qobject_cast<SubDisp_AlarmMsg*>(top) != nullptr;
        return n;
    };
    qz::ProgramState s;
    auto* w = new MainDisp(s);
    for (int i = 1; i <= 12; ++i) w->showAlarmMessage("Ch" + std::to_string(i) + "Alarm 1 was turned on.");
    ASSERT_EQ(alarmWindows(), 12);
    delete w;
    EXPECT_EQ(alarmWindows(), 0);
    unsetenv("QZ510_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

// After SIGTERM the link goes no further where the event loop hands it control: a timer's step
// leaves the line at once and stops its timer, and a wait for a whole-channel transfer (a
// settings-file window's) ends.
TEST(Termination, AfterSigtermTheLinkGoesNoFurther) {
    QTemporaryDir dir;
    setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    testsupport::RecordingMessages msgs;
    qz::ProgramState s;
    MainDisp w(s);
    ASSERT_TRUE(platform::catchTermination());
    std::raise(SIGTERM);
    ASSERT_TRUE(platform::terminationAsked());

    // A poll step, and the retry of a channel in communication error: each would ask the line.
    s.RequestMode = 1;
    w.Timer4.start(50);
    w.link->Timer4_Timer();
    EXPECT_FALSE(w.Timer4.isActive());
    s.ChRetryCount[0] = 1;
    w.Timer5.start(1000);
    w.link->Timer5_Timer();
    EXPECT_FALSE(w.Timer5.isActive());

    s.TransferBusy = true;
    const auto from = std::chrono::steady_clock::now();
    EXPECT_FALSE(w.link->WaitForTransfer(60000));
    EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(10));

    unsetenv("QZ510_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

// ---- the program itself, ended by SIGTERM during its start -----------------------------------

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The program is to end within a second of SIGTERM; it takes well under 0.1 s here, also with the
// machine loaded beyond its cores. The bound leaves a busier machine twice that second, yet stays
// at half the line time-out of these runs (4 s), so that a wait on the line that SIGTERM does not
// cut short fails.
constexpr milliseconds kEndBound{2000};

// COM1 of the program: the far end of a pseudo-terminal of the test's own, with controllers at
// every address that answer, that refuse every request at once (NAK), or none at all. The test
// lets go of the far end once the program has sent a request, so that the program letting go of
// the line (as it does before the communication dialog) shows here as a hang-up.
class Line {
public:
    enum class Controllers { None, Refusing, Answering };

    // `onlyAt`: only the controller at that address answers, those at the others refuse.
    explicit Line(Controllers controllers, int onlyAt = -1) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        path_ = ptsname(master_);
        // Until the program holds the far end: one that nobody holds reports hang-up.
        hold_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (controllers == Controllers::None) return;
        for (int a = 0; a < qzsim::kAddresses; ++a) {
            sim_.addController(a, qzsim::Family::QZ510);
            if (controllers == Controllers::Refusing || (onlyAt >= 0 && a != onlyAt))
                sim_.setFault(a, "", qzsim::Simulator::Fault::Refuse);
        }
    }
    ~Line() {
        for (int fd : {hold_, master_})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return master_ >= 0 && hold_ >= 0; }
    const std::string& path() const { return path_; }
    int requests() const { return requests_; }
    bool letGo() const { return letGo_; }

    // Serves the line until `done` holds; false when the wait limit passes first.
    bool serveUntil(const std::function<bool()>& done) {
        return testsupport::runUntil(done, [this] { serve(); });
    }
    // Serves each of `lines` in turn until `done` holds; false when the wait limit passes first.
    static bool serveUntil(const std::vector<Line*>& lines, const std::function<bool()>& done) {
        return testsupport::runUntil(done, [&lines] {
            for (Line* l : lines) l->serve();
        });
    }
    // Takes in, unanswered, the requests still on the line.
    void takeTheRest() {
        answering_ = false;
        for (int n = -1; n != requests_;) {
            n = requests_;
            serve();
        }
    }

private:
    void serve() {
        if (letGo_) {
            std::this_thread::sleep_for(milliseconds(5));
            return;
        }
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) return;
        char bytes[512];
        const ssize_t n = ::read(master_, bytes, sizeof bytes);
        if (n > 0) pending_.append(bytes, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending_.find('\x03')) != std::string::npos;) {
            const std::size_t start = pending_.rfind('\x02', end);
            const std::string frame = start == std::string::npos ? "" : pending_.substr(start, end + 1 - start);
            pending_.erase(0, end + 1);
            if (frame.empty()) continue;
            ++requests_;
            if (hold_ >= 0) {
                ::close(hold_);
                hold_ = -1;
            }
            if (!answering_) continue;
            if (const auto reply = sim_.handle(frame)) send(reply->bytes);
        }
        if (n <= 0 && hold_ < 0 && (p.revents & (POLLHUP | POLLERR))) letGo_ = true;
    }
    void send(const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            else std::this_thread::sleep_for(milliseconds(1));
        }
    }

    int master_ = -1, hold_ = -1;
    std::string path_, pending_;
    qzsim::Simulator sim_;
    int requests_ = 0;
    bool letGo_ = false;
    bool answering_ = true;
};

// The program in a process of its own, offscreen, with a folder and a settings store of its own.
struct ProgramRun {
    ProgramRun() {
        QDir().mkpath(home);
        QDir().mkpath(config);
    }
    ~ProgramRun() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts it on `port`. `termWaiting`: SIGTERM has come before it runs (it starts with the signal
    // blocked and waiting; the program lets it through at once). `asAnotherUser`: as inChild's
    // other user.
    // `moreEnv`: what else its environment holds, or holds otherwise.
    void start(const std::string& port, bool termWaiting, bool asAnotherUser = false,
               const std::map<std::string, std::string>& moreEnv = {}) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            const auto eq = kv.find('=');
            if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["QZ510_HOME"] = home.toStdString();
        env["XDG_CONFIG_HOME"] = config.toStdString();
        env["QZ510_COM1"] = port;
        for (const auto& [k, v] : moreEnv) env[k] = v;
        std::vector<std::string> texts;
        for (const auto& [k, v] : env) texts.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& t : texts) envp.push_back(t.data());
        envp.push_back(nullptr);
        const QByteArray output = QFile::encodeName(dir.filePath("output.txt"));
        const int out = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::fflush(nullptr);
        started = Clock::now();
        pid = ::fork();
        if (pid == 0) {
            if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) std::_Exit(126);
            if (asAnotherUser && !testsupport::becomeUser(testsupport::kAnotherUser)) std::_Exit(125);
            if (termWaiting) {
                sigset_t term;
                sigemptyset(&term);
                sigaddset(&term, SIGTERM);
                sigprocmask(SIG_BLOCK, &term, nullptr);
                ::kill(::getpid(), SIGTERM);
            }
            char* argv[] = {const_cast<char*>(QZ510_PROGRAM), nullptr};
            ::execve(QZ510_PROGRAM, argv, envp.data());
            std::_Exit(127);
        }
        if (out >= 0) ::close(out);
    }

    bool running() {
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, WNOHANG) != pid) return pid > 0;
        pid = -1;
        this->status = status;
        return false;
    }

    // Waits for its end: false when it has not ended within the wait limit (it is then killed).
    bool waitEnd() {
        const bool ended = testsupport::runUntil([this] { return !running(); },
                                                 [] { std::this_thread::sleep_for(milliseconds(1)); });
        endedAt = Clock::now();
        return ended;
    }

    QString output() const {
        QFile f(dir.filePath("output.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    const QString config = dir.filePath("config");
    pid_t pid = -1;
    int status = -1;
    Clock::time_point started, endedAt;
};

// The flock of a folder, held as another process would hold it.
struct HeldLock {
    explicit HeldLock(const QString& folder)
        : fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          held(fd >= 0 && ::flock(fd, LOCK_EX) == 0) {}
    ~HeldLock() {
        if (fd >= 0) ::close(fd);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    const int fd;
    const bool held;
};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The operator's store before the start: a choice of each kind the exit stores, one that is no
// choice (the start reads it as its default), and logging that was on, into `log`; the line
// time-out the longest there is.
void seedStore(const QString& log) {
    const std::map<std::string, std::string> seed = {
        {"Logtim", "99"},           {"SSTab1", "1"},          {"SSTab2", "3"},
        {"Check1", "1"},            {"LogName 3", "0"},       {"LogSetting 44", "1"},
        {"LogSetting_data 36", "17"}, {"Alm2color", "65280"}, {"Time_Count", "14"},
        {"log_start", "1"},         {"Log_Filename", log.toStdString()},
        {"Port", "COM1"},           {"Speed", "9600"},
    };
    for (const auto& [key, value] : seed) platform::SaveSetting(platform::kSection, key, value);
}

// What the exit command stores after a start from the store in `config` that resumed its logging:
// the window shows the stored log file name.
testsupport::Store whatTheExitStores(const QString& config, const QString& log) {
    QTemporaryDir home;
    setenv("QZ510_HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData(), 1);
    testsupport::RecordingMessages msgs;
    msgs.answers.push_back(platform::MsgNo);
    qz::ProgramState s;
    MainDisp w(s);
    w.regRead();
    w.Savename_text->setText(log);
    EXPECT_TRUE(w.Form_Unload());
    return testsupport::storedSettings();
}

TEST(Termination, SigtermDuringTheStartEndsTheProgramAsTheExitDoes) {
    using C = Line::Controllers;
    const struct {
        const char* when;
        C controllers;
        bool atStart;                               // SIGTERM before the program runs
        std::function<bool(const Line&)> signalAt;  // else once this holds of the line
        bool stores;  // what the exit stores of what the start has read; else the store stays
        bool storeLocked = false;  // another process holds the lock of the store's folder
    } cases[] = {
        {"as it starts, before it reads the store", C::None, true, nullptr, false},
        {"during the line probe", C::None, false, [](const Line& l) { return l.requests() >= 1; }, true},
        // It lets go of the line only to show the dialog, after the probe found no controller.
        {"in the communication dialog", C::Refusing, false,
         [](const Line& l) { return l.letGo() && l.requests() >= qzsim::kAddresses; }, true},
        {"during the full read", C::Answering, false, [](const Line& l) { return l.requests() >= 100; }, true},
        // A lock on the store's folder, which anyone who may read it can hold, holds its save up not at all.
        {"during the full read, the store's folder locked", C::Answering, false,
         [](const Line& l) { return l.requests() >= 100; }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        ProgramRun run;
        const QString log = run.dir.filePath("line4.csv");
        setenv("XDG_CONFIG_HOME", run.config.toLocal8Bit().constData(), 1);
        seedStore(log);
        const QString store = QString::fromStdString(platform::settingsFilePath());
        const QByteArray before = fileBytes(store);
        // The clean exit's store, worked out on a copy of the operator's.
        QTemporaryDir reference;
        ASSERT_TRUE(QFile::copy(store, reference.filePath(QFileInfo(store).fileName())));
        const testsupport::Store exitStores = whatTheExitStores(reference.path(), log);
        ASSERT_EQ(exitStores.at("logtim"), "99");
        ASSERT_EQ(exitStores.at("log_filename"), log.toStdString());

        Line line(c.controllers);
        ASSERT_TRUE(line.ok());
        run.start(line.path(), c.atStart);
        ASSERT_GT(run.pid, 0);
        Clock::time_point signalled = run.started;
        std::optional<HeldLock> held;
        int requestsBefore = 0;
        if (!c.atStart) {
            ASSERT_TRUE(line.serveUntil([&] { return c.signalAt(line) || !run.running(); }));
            ASSERT_TRUE(run.running()) << run.output().toStdString();
            requestsBefore = line.requests();
            if (c.storeLocked) {
                ASSERT_TRUE(held.emplace(run.config).held);
            }
            signalled = Clock::now();
            ::kill(run.pid, SIGTERM);
        }
        if (!run.waitEnd()) {
            ADD_FAILURE() << "still running " << testsupport::kWaitLimit.count() << " ms after SIGTERM";
            continue;
        }
        const auto took = std::chrono::duration_cast<milliseconds>(run.endedAt - signalled);
        if (!WIFEXITED(run.status)) {
            ADD_FAILURE() << "ended by signal " << WTERMSIG(run.status);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output().toStdString();
        EXPECT_LT(took, kEndBound) << took.count() << " ms";
        // The line heard no more than the request that may have been under way.
        line.takeTheRest();
        EXPECT_LE(line.requests() - requestsBefore, 1);

        setenv("XDG_CONFIG_HOME", run.config.toLocal8Bit().constData(), 1);
        if (c.stores) EXPECT_EQ(testsupport::storedSettings(), exitStores);
        else EXPECT_EQ(fileBytes(store), before);
        // Nothing after the start ran: the logging that was on did not resume.
        EXPECT_FALSE(QFileInfo::exists(log));
        // A next start is not refused.
        setenv("QZ510_HOME", run.home.toLocal8Bit().constData(), 1);
        platform::SingleInstance next;
        EXPECT_TRUE(next.acquired());
        EXPECT_FALSE(next.anotherRuns());
    }
    unsetenv("QZ510_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

// Two copies on one store have each changed a setting of their own, kept for their end as the
// exit keeps its settings. One SIGTERM for both while a third process holds for 2 s every lock on
// the store that it can take: the flock of the store's folder, and the store's own flock and read
// lock, which anyone who may read them can hold, and the turn of a save, which one who may save the
// store can. The copies wait for the turn, then save one at a time: both changes are kept, both
// end with 0, and nothing stays beside the store.
TEST(Termination, TwoCopiesEndedByOneSigtermWhileAThirdHoldsTheStoresLocksKeepBothChanges) {
    if (platform::terminationAsked()) GTEST_SKIP() << "SIGTERM has come to this process already";
    QTemporaryDir shared;
    const QString config = shared.filePath("config");
    ASSERT_TRUE(QDir().mkpath(config));
    setenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData(), 1);
    const QString store = QString::fromStdString(platform::settingsFilePath());
    {
        // Of some size, so that two saves at once would overlap.
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray text = "[QZ-510%20Monitor]\nPort=COM1\n[Other]\n";
        for (int i = 0; i < 20000; ++i) text += "Key" + QByteArray::number(i) + "=" + QByteArray(20, 'v') + "\n";
        ASSERT_EQ(f.write(text), text.size());
    }
    const QByteArray folderPath = QFile::encodeName(config), storePath = QFile::encodeName(store),
                     turnPath = QFile::encodeName(config + "/.VALMOR KORDANE.ini.lock");

    // Each copy ends as the program does: SIGTERM noted, the end bounded, its settings stored at once.
    pid_t copies[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::fflush(nullptr);
        copies[i] = ::fork();
        if (copies[i] == 0) {
            ::close(ready[0]);
            if (!platform::catchTermination()) std::_Exit(2);
            platform::endWithin(milliseconds(900));
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) std::_Exit(3);
            pollfd p{platform::terminationFd(), POLLIN, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            {
                platform::SettingsBatch atTheEnd;
                platform::SaveSetting(platform::kSection, "LogName " + std::to_string(i), "0");
            }
            std::_Exit(0);
        }
        ASSERT_GT(copies[i], 0);
        ::close(ready[1]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
    }

    int status[2] = {0, 0};
    bool ended[2] = {false, false};
    Clock::time_point signalled;
    {
        const testsupport::RunningChild third(
            [&] {
                const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                const int reader = ::open(storePath.constData(), O_RDONLY | O_CLOEXEC);
                const int turn = ::open(turnPath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                struct flock readLock {};
                readLock.l_type = F_RDLCK;
                readLock.l_whence = SEEK_SET;
                const bool held = folder >= 0 && ::flock(folder, LOCK_EX | LOCK_NB) == 0 && reader >= 0 &&
                                  ::flock(reader, LOCK_SH | LOCK_NB) == 0 && ::fcntl(reader, F_OFD_SETLK, &readLock) == 0 &&
                                  turn >= 0 && ::flock(turn, LOCK_EX | LOCK_NB) == 0;
                return held ? 0 : 1;
            },
            std::nullopt);
        ASSERT_EQ(third.told(), 0);
        signalled = Clock::now();
        for (const pid_t c : copies) ::kill(c, SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Neither went on past the held turn.
        for (int i = 0; i < 2; ++i) {
            ended[i] = ::waitpid(copies[i], &status[i], WNOHANG) == copies[i];
            EXPECT_FALSE(ended[i]) << "copy " << i << " did not wait for the turn";
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (!ended[i])
            ended[i] = testsupport::runUntil([&] { return ::waitpid(copies[i], &status[i], WNOHANG) == copies[i]; },
                                             [] { std::this_thread::sleep_for(milliseconds(5)); });
        if (!ended[i]) {
            ::kill(copies[i], SIGKILL);
            ::waitpid(copies[i], nullptr, 0);
        }
        ASSERT_TRUE(ended[i]) << "copy " << i << " still running " << testsupport::kWaitLimit.count() << " ms after SIGTERM";
        ASSERT_TRUE(WIFEXITED(status[i])) << "ended by signal " << WTERMSIG(status[i]);
        EXPECT_EQ(WEXITSTATUS(status[i]), 0);
    }
    EXPECT_LT(Clock::now() - signalled, platform::kFinishingBound);
    testsupport::Store stored = testsupport::storedSettings();
    EXPECT_EQ(stored["logname 0"], "0") << "the change of the first copy";
    EXPECT_EQ(stored["logname 1"], "0") << "the change of the second copy";
    EXPECT_EQ(stored["port"], "COM1");
    EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"VALMOR KORDANE.ini"});
    unsetenv("XDG_CONFIG_HOME");
}

// FIFOs of another user's at the alarm history's names for the coming minutes (mode 0622: the
// program's user may only write them) hold the start up no longer: it goes on to the line, and
// SIGTERM ends it as ever. The FIFOs stay.
TEST(Termination, FifosAtTheHistorysNamesHoldTheStartUpNoLonger) {
    if (::geteuid() != 0) GTEST_SKIP() << "the program as another user needs the superuser";
    const auto other = [](const QByteArray& path, int mode) {
        return testsupport::inChild([&] { return ::access(path.constData(), mode); }, true);
    };
    if (other(QZ510_PROGRAM, X_OK) != 0) GTEST_SKIP() << "the program is out of another user's reach here";
    ProgramRun run;
    const QByteArray history = QFile::encodeName(run.home + "/History");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(history)));
    ASSERT_EQ(::chmod(QFile::encodeName(run.dir.path()).constData(), 0755), 0);
    const testsupport::User user = testsupport::kAnotherUser;
    for (const QString& mine : {run.home, run.config, QFile::decodeName(history)})
        ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), user.uid, user.gid), 0);
    if (other(QFile::encodeName(run.home), W_OK | X_OK) != 0) GTEST_SKIP() << "no folder here that another user may reach";
    const QDateTime now = QDateTime::currentDateTime();
    for (int minute = 0; minute < 3; ++minute) {
        const QByteArray fifo = history + "/" + QFile::encodeName(historyFileName(now.addSecs(60 * minute)));
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        ASSERT_EQ(::chmod(fifo.constData(), 0622), 0);
    }
    Line line(Line::Controllers::None);
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(::chown(line.path().c_str(), user.uid, user.gid), 0);

    run.start(line.path(), false, true);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(line.serveUntil([&] { return line.requests() >= 1 || !run.running(); }))
        << "the start never came to the line";
    ASSERT_TRUE(run.running()) << run.output().toStdString();
    const Clock::time_point signalled = Clock::now();
    ::kill(run.pid, SIGTERM);
    ASSERT_TRUE(run.waitEnd()) << "still running " << testsupport::kWaitLimit.count() << " ms after SIGTERM";
    const auto took = std::chrono::duration_cast<milliseconds>(run.endedAt - signalled);
    EXPECT_LT(took, kEndBound) << took.count() << " ms";
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output().toStdString();
    const QDir folder(QFile::decodeName(history));
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::System).size(), 3);
    for (const QFileInfo& f : folder.entryInfoList(QDir::Files | QDir::System)) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(f.filePath()).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << f.fileName().toStdString();
    }
}

// A wait that SIGTERM does not cut short (an open of a FIFO to write, which the system restarts
// after the signal and which waits for a reader for ever): the end comes all the same, with 0,
// within the bound, as the program arranges it from its first moment.
TEST(Termination, AWaitThatSigtermDoesNotCutShortHoldsTheEndUpNoLonger) {
    // The signal is noted for good: a process that has had it would end at once.
    if (platform::terminationAsked()) GTEST_SKIP() << "SIGTERM has come to this process already";
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (!platform::catchTermination()) std::_Exit(2);
        platform::endWithin(milliseconds(900));
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) std::_Exit(3);
        ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);  // no reader comes
        std::_Exit(4);
    }
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // Before the open or during it: either way the open waits once the signal has come.
    const Clock::time_point signalled = Clock::now();
    ::kill(child, SIGTERM);
    int status = 0;
    const bool ended = testsupport::runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                             [] { std::this_thread::sleep_for(milliseconds(1)); });
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(ended) << "still waiting " << testsupport::kWaitLimit.count() << " ms after SIGTERM";
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - signalled);
    EXPECT_LT(took, kEndBound) << took.count() << " ms";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A child process of the test's own that it traces: once SIGTERM has been sent to it, each system
// call of its main thread that `slowed` picks is held up by `delay` before it runs (a home on a slow
// network, whose every write takes seconds). `body` writes a byte to the descriptor it is given
// when the signal may come.
struct SlowedChild {
    using Picks = std::function<bool(pid_t, const __ptrace_syscall_info&)>;

    SlowedChild(const std::function<void(int)>& body, const Picks& slowed, milliseconds delay) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) std::_Exit(testsupport::kNoTracing);
            ::raise(SIGSTOP);
            body(ready[1]);
            std::_Exit(0);
        }
        ::close(ready[1]);
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) return;
        if (!WIFSTOPPED(status)) {
            this->status = status;
            return;
        }
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        ::fcntl(ready[0], F_SETFL, O_NONBLOCK);
        const auto giveUp = Clock::now() + testsupport::kWaitLimit;
        bool sent = false;
        for (int signal = 0;;) {
            // One that another of its threads is ending cannot be resumed: its end is waited for.
            if (::ptrace(PTRACE_SYSCALL, child, nullptr, signal) != 0 && errno != ESRCH) break;
            pid_t got = 0;
            while ((got = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < giveUp) {
                char byte;
                if (!sent && ::read(ready[0], &byte, 1) == 1) {
                    signalled = Clock::now();
                    sent = ::kill(child, SIGTERM) == 0;
                }
                std::this_thread::sleep_for(milliseconds(1));
            }
            if (got != child) break;
            if (!WIFSTOPPED(status)) {
                ended = Clock::now();
                this->status = status;
                break;
            }
            signal = 0;
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info info {};
                if (sent && ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) > 0 &&
                    info.op == PTRACE_SYSCALL_INFO_ENTRY && slowed(child, info))
                    std::this_thread::sleep_for(delay);
            } else {
                signal = WSTOPSIG(status);  // the child's own, passed on
            }
        }
        ::close(ready[0]);
        if (this->status < 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    // What a descriptor of the traced process names.
    static std::string named(pid_t pid, std::uint64_t fd) {
        char to[PATH_MAX];
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), to, sizeof to);
        return n > 0 ? std::string(to, static_cast<std::size_t>(n)) : std::string();
    }

    int status = -1;  // -1: it did not end within the wait limit
    Clock::time_point signalled, ended;
};

// A save under way when the end's 0.9 s pass finishes, however slow the reads and writes it makes:
// the end waits for it, then comes, with 0, and nothing is left beside the file. Here each read of
// the store, or each write and flush of a new file, takes 1.5 s once SIGTERM has come: a save of the
// store, and of any file written whole (a settings file, say).
TEST(Termination, ASlowSaveUnderWayFinishes) {
    if (platform::terminationAsked()) GTEST_SKIP() << "SIGTERM has come to this process already";
    constexpr milliseconds kDelay{1500};
    using Call = __ptrace_syscall_info;
    const auto readOfTheStore = [](pid_t pid, const Call& call) {
        return call.entry.nr == SYS_read &&
               QString::fromStdString(SlowedChild::named(pid, call.entry.args[0])).endsWith("/VALMOR KORDANE.ini");
    };
    const auto writeOfANewFile = [](pid_t pid, const Call& call) {
        return (call.entry.nr == SYS_write || call.entry.nr == SYS_fsync || call.entry.nr == SYS_fdatasync) &&
               SlowedChild::named(pid, call.entry.args[0]).find(".qz510-tmp.") != std::string::npos;
    };
    const auto saveTheStore = [] { platform::SaveSetting(platform::kSection, "Port", "COM7"); };
    const struct Case {
        const char* what;
        SlowedChild::Picks slowed;
        std::function<void()> save;  // after SIGTERM, in a store holding Port=COM1
        QString file;                // where the saved text is, from the store's folder
        QByteArray saved;
    } cases[] = {
        {"the store, its read slow", readOfTheStore, saveTheStore, "VALMOR KORDANE.ini", "[QZ-510%20Monitor]\nPort=COM7\n"},
        {"the store, its writes slow", writeOfANewFile, saveTheStore, "VALMOR KORDANE.ini", "[QZ-510%20Monitor]\nPort=COM7\n"},
        {"a file written whole, its writes slow", writeOfANewFile,
         [] {
             const std::string folder = std::getenv("XDG_CONFIG_HOME");
             if (qz::replaceWhole(folder + "/QZSET1.DAT", "saved\r\n") != 0) std::_Exit(5);
         },
         "QZSET1.DAT", "saved\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        platform::SaveSetting(platform::kSection, "Port", "COM1");
        const SlowedChild child(
            [&c](int ready) {
                if (!platform::catchTermination()) std::_Exit(2);
                platform::endWithin(milliseconds(900));
                platform::GetSetting(platform::kSection, "Port");  // the start reads the store
                if (::write(ready, "r", 1) != 1) std::_Exit(3);
                pollfd end{platform::terminationFd(), POLLIN, 0};
                while (!platform::terminationAsked())
                    if (::poll(&end, 1, 60'000) == 0) std::_Exit(4);
                c.save();
            },
            c.slowed, kDelay);
        if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == testsupport::kNoTracing)
            GTEST_SKIP() << "this system lets no process be traced";
        ASSERT_TRUE(WIFEXITED(child.status)) << "status " << child.status;
        EXPECT_EQ(WEXITSTATUS(child.status), 0);
        const auto took = child.ended - child.signalled;
        EXPECT_GT(took, kDelay) << "the save was not slowed";
        EXPECT_LT(took, platform::kFinishingBound);
        EXPECT_EQ(fileBytes(dir.filePath(c.file)), c.saved);
        QStringList files{"VALMOR KORDANE.ini"};
        if (!files.contains(c.file)) files << c.file;
        files.sort();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), files);
    }
    unsetenv("XDG_CONFIG_HOME");
}

// Work that finishes holds the end up while it goes on, and only until its bound (here a short one):
// work that never finishes is cut there, and a wait after work that has finished is cut at once.
TEST(Termination, WorkThatFinishesHoldsTheEndUpToItsBound) {
    if (platform::terminationAsked()) GTEST_SKIP() << "SIGTERM has come to this process already";
    const struct Case {
        const char* what;
        milliseconds work;  // -1: for ever
        milliseconds bound;
        bool finishes;
    } cases[] = {
        {"work of 1.5 s, then a wait that never ends", milliseconds(1500), milliseconds(20'000), true},
        {"work that never finishes", milliseconds(-1), milliseconds(3000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int pipes[2][2];  // ready, then done with the work
        ASSERT_EQ(::pipe(pipes[0]), 0);
        ASSERT_EQ(::pipe(pipes[1]), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            if (!platform::catchTermination()) std::_Exit(2);
            platform::endWithin(milliseconds(900), c.bound);
            if (::write(pipes[0][1], "r", 1) != 1) std::_Exit(3);
            pollfd end{platform::terminationFd(), POLLIN, 0};
            while (!platform::terminationAsked())
                if (::poll(&end, 1, 60'000) == 0) std::_Exit(4);
            {
                const platform::FinishingWork work;
                if (c.work < milliseconds(0))
                    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
                std::this_thread::sleep_for(c.work);
            }
            if (::write(pipes[1][1], "d", 1) != 1) std::_Exit(5);
            for (;;) ::pause();  // a wait that never ends
        }
        ASSERT_GT(child, 0);
        ::close(pipes[0][1]);
        ::close(pipes[1][1]);
        char byte = 0;
        ASSERT_EQ(::read(pipes[0][0], &byte, 1), 1);
        const Clock::time_point signalled = Clock::now();
        ::kill(child, SIGTERM);
        int status = 0;
        const bool ended = testsupport::runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                                 [] { std::this_thread::sleep_for(milliseconds(1)); });
        const auto took = Clock::now() - signalled;
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        ASSERT_TRUE(ended) << "still running " << testsupport::kWaitLimit.count() << " ms after SIGTERM";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(::read(pipes[1][0], &byte, 1) == 1, c.finishes);
        EXPECT_GE(took, c.finishes ? c.work : c.bound);
        EXPECT_LT(took, c.finishes ? c.bound : testsupport::kWaitLimit);
        ::close(pipes[0][0]);
        ::close(pipes[1][0]);
    }
}

}  // namespace
