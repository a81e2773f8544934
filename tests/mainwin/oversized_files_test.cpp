// Files far larger than the program ever writes (another user's 10 GB sparse files, say) at the
// names it reads: each is refused unread, with its size, through the message its read has, and
// the program's memory stays small; a read that fails otherwise is told, not taken for an empty
// file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../graphs/chart_folder.h"
#include "chart_file.h"
#include "maindisp.h"
#include "pty_server.h"
#include "recording_messages.h"
#include "setting3_disp.h"
#include "settings_store.h"
#include "simulator.h"
#include "valmor_chartctl.h"
#include "wait_until.h"
#include "whole_file.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr off_t kHuge = off_t(10) << 30;
const std::string kHugeTold = "File too large: 10737418240 bytes";

// A sparse file of `size` bytes at `path`, which takes next to no room; false where the file
// system cannot hold it so.
bool sparseFile(const QString& path, off_t size) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat st {};
    const bool made = ::ftruncate(fd, size) == 0 && ::fstat(fd, &st) == 0 && st.st_blocks < 2048;
    ::close(fd);
    return made;
}

off_t sizeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_size : -1;
}

// A program folder holding four whole chart files, and a settings store, in folders of their own.
struct Home {
    Home() {
        QDir().mkpath(home);
        QDir().mkpath(config);
        setenv("QZ510_HOME", home.toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData(), 1);
        // The chart writes its files in the current folder, the program folder as the start sets it.
        QDir::setCurrent(home);
        for (int f = 0; f < qz::kChartFamilies; ++f) {
            QFile file(chart(f));
            if (file.open(QIODevice::WriteOnly)) file.write(chart_test::encode(chart_test::creationRecords()));
        }
    }
    ~Home() {
        QDir::setCurrent(previous);
        unsetenv("QZ510_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    QString chart(int family) const { return QDir(home).filePath(qz::chartFileName(family)); }
    QString store() const { return QString::fromStdString(platform::settingsFilePath()); }
    // The files a save left beside its file in the two folders, which a refused save never does.
    QStringList leftovers() const {
        QStringList all;
        for (const QString& folder : {home, config})
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                if (name.contains(".qz510-tmp.")) all << name;
        return all;
    }

    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    const QString config = dir.filePath("config");
    const QString previous = QDir::currentPath();
};

// A huge file at each name the running program reads whole is refused with its size, through that
// read's own message, once; the file stays as it was, and no save is begun over it.
TEST(OversizedFiles, EachIsRefusedWithItsSizeThroughItsReadsMessage) {
    enum class When { Start, ChartScale, YEnd };
    const std::string chartTold = "Cannot write in the chart file: ";
    const struct Case {
        const char* what;
        std::function<QString(const Home&)> where;
        When when;
        std::function<std::string(const Home&)> told;
    } cases[] = {
        {"QZCHART1.DAT at start", [](const Home& h) { return h.chart(0); }, When::Start,
         [&](const Home&) { return chartTold + "QZCHART1.DAT\n" + kHugeTold; }},
        {"QZCHART2.DAT at start", [](const Home& h) { return h.chart(1); }, When::Start,
         [&](const Home&) { return chartTold + "QZCHART2.DAT\n" + kHugeTold; }},
        {"QZCHART3.DAT at start", [](const Home& h) { return h.chart(2); }, When::Start,
         [&](const Home&) { return chartTold + "QZCHART3.DAT\n" + kHugeTold; }},
        {"QZCHART4.DAT at start", [](const Home& h) { return h.chart(3); }, When::Start,
         [&](const Home&) { return chartTold + "QZCHART4.DAT\n" + kHugeTold; }},
        {"QZCHART3.DAT at the chart's X scale", [](const Home& h) { return h.chart(2); }, When::ChartScale,
         [&](const Home&) { return chartTold + "QZCHART3.DAT\n" + kHugeTold; }},
        {"QZCHART2.DAT at a Y end", [](const Home& h) { return h.chart(1); }, When::YEnd,
         [](const Home&) { return "QZCHART2.DAT: " + kHugeTold; }},
        {"the settings store at start", [](const Home& h) { return h.store(); }, When::Start,
         [](const Home& h) { return "The settings cannot be saved:\n" + h.store().toStdString() + "\n" + kHugeTold; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Home h;
        const QString path = c.where(h);
        const auto huge = [&] {
            if (!sparseFile(path, kHuge)) GTEST_SKIP() << "the temporary folder takes no sparse files";
        };
        if (c.when == When::Start) huge();
        if (::testing::Test::IsSkipped()) return;
        testsupport::RecordingMessages messages;
        const auto texts = [&] {
            std::vector<std::string> all;
            for (const auto& m : messages.shown) all.push_back(m.text);
            return all;
        };
        {
            qz::ProgramState s;
            MainDisp w(s);
            w.regRead();
            w.system_init();
            emit w.opened();
            QApplication::processEvents();  // the start's message comes from the event loop
            // The start tells of what it read, then and there.
            EXPECT_EQ(texts(), c.when == When::Start ? std::vector<std::string>{c.told(h)} : std::vector<std::string>{});
            if (c.when != When::Start) {
                huge();
                if (::testing::Test::IsSkipped()) return;
            }
            if (c.when == When::ChartScale) w.Valmor_ChartCtl1->optLong_Click();
            if (c.when == When::YEnd) {
                w.Valmor_ChartCtl1->lblSL_Click();
                ASSERT_TRUE(w.chartScaleDialog);
                w.chartScaleDialog->Ten_key_Click(5);
                w.chartScaleDialog->Command3_Click();
            }
            // What the run stores at its end meets the huge store too: it is not told again.
            platform::SaveSetting(platform::kSection, "Time_Count", "5");
            EXPECT_EQ(texts(), std::vector<std::string>{c.told(h)});
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(sizeOf(path), kHuge);
        EXPECT_EQ(h.leftovers(), QStringList{});
    }
}

// A read whose memory cannot be had is told as such (ENOMEM), not taken for an empty file nor let
// end the program.
TEST(OversizedFiles, AReadWithoutTheMemoryForItIsTold) {
    // That allocator ends the process where memory cannot be had, whatever the program would do.
    if (kSanitized) GTEST_SKIP() << "the address sanitizer's allocator does not fail an allocation by throwing";
    QTemporaryDir dir;
    const QString path = dir.filePath("big");
    constexpr std::size_t kSize = std::size_t(256) << 20;
    if (!sparseFile(path, static_cast<off_t>(kSize))) GTEST_SKIP() << "the temporary folder takes no sparse files";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Room for what the process has mapped, not for the file.
        rlimit cap{RLIM_INFINITY, RLIM_INFINITY};
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) cap.rlim_cur = cap.rlim_max = (std::stoull(line.substr(7)) << 10) + (kSize / 2);
        if (cap.rlim_cur == RLIM_INFINITY || ::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(100);
        try {
            std::string bytes = "kept";
            const int err = qz::readWhole(QFile::encodeName(path).toStdString(), bytes, kSize);
            std::_Exit(err == ENOMEM && bytes == "kept" ? 0 : err == 0 ? 101 : 102);
        } catch (...) {
            std::_Exit(103);
        }
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "101: read whole, 102: another error, 103: an exception, 100: no cap";
}

// ---- the program itself ------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// The real program's start with huge files at every name it reads at once (the four chart files
// and the settings store) reaches its main window in a few seconds, its memory well below what
// the files would take.
TEST(OversizedFiles, TheProgramStartsWithHugeFilesAtEveryNameInLittleMemory) {
    // Its high-water mark when the start reads these files no further than their forms allow: some
    // 40 MB offscreen here, some 450 MB with the address sanitizer's shadow and quarantine. A file
    // read whole would take gigabytes.
    constexpr long long kPeakBoundKb = (kSanitized ? 1024 : 150) * 1024;
    // Should the files be read whole after all, the machine keeps its memory: the program is
    // stopped as it passes this.
    constexpr long long kStopKb = 1024 * 1024 + kPeakBoundKb;
    Home h;
    for (const QString& path : {h.chart(0), h.chart(1), h.chart(2), h.chart(3), h.store()})
        if (!sparseFile(path, kHuge)) GTEST_SKIP() << "the temporary folder takes no sparse files";

    // Ch01 answers, the other addresses refuse at once: the full read is short.
    qzsim::Simulator sim;
    for (int a = 0; a < qzsim::kAddresses; ++a) {
        sim.addController(a, qzsim::Family::QZ510);
        if (a > 0) sim.setFault(a, "", qzsim::Simulator::Fault::Refuse);
    }
    qzsim::PtyServer line(sim);

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (const auto eq = kv.find('='); eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["QZ510_COM1"] = line.slavePath();
    // The picture is taken only once the main window has opened, and its line is the sign of that.
    env["QZ510_SCREENSHOT"] = QFile::encodeName(h.dir.filePath("shot.png")).toStdString();
    std::vector<std::string> texts;
    for (const auto& [k, v] : env) texts.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& t : texts) envp.push_back(t.data());
    envp.push_back(nullptr);
    const QByteArray output = QFile::encodeName(h.dir.filePath("output.txt"));
    const int out = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    std::fflush(nullptr);
    const Clock::time_point started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) std::_Exit(126);
        char* argv[] = {const_cast<char*>(QZ510_PROGRAM), nullptr};
        ::execve(QZ510_PROGRAM, argv, envp.data());
        std::_Exit(127);
    }
    ::close(out);
    ASSERT_GT(pid, 0);

    const auto said = [&] {
        QFile f(QFile::decodeName(output));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    const auto shown = [&] { return said().find("Screenshot of the main window:") != std::string::npos; };
    // The process's high-water mark of memory, in kB (not the forked test's, which exec left
    // behind); -1 once it has gone.
    const auto peakKb = [pid] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
        return -1LL;
    };
    int status = 0;
    bool ended = false, opened = false;
    long long peak = -1;
    testsupport::runUntil(
        [&] {
            if ((ended = ::waitpid(pid, &status, WNOHANG) == pid)) return true;
            peak = std::max(peak, peakKb());
            return (opened = shown()) || peak > kStopKb;
        },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    if (!ended) {
        peak = std::max(peak, peakKb());
        ::kill(pid, opened ? SIGTERM : SIGKILL);
        ended = testsupport::runUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                      [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    ASSERT_GT(peak, 0) << said();
    ::testing::Test::RecordProperty("peak_kb", std::to_string(peak));
    EXPECT_LT(peak, kPeakBoundKb) << "peak " << peak / 1024 << " MB";
    ASSERT_TRUE(opened) << "no main window in " << took.count() << " ms\n" << said();
    // The picture is taken 3 s after the window opens; the start itself takes a second or two.
    EXPECT_LT(took, std::chrono::seconds(30)) << said();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said();
    for (const QString& path : {h.chart(0), h.chart(1), h.chart(2), h.chart(3), h.store()})
        EXPECT_EQ(sizeOf(path), kHuge) << path.toStdString();
    EXPECT_EQ(h.leftovers(), QStringList{});
}

}  // namespace
