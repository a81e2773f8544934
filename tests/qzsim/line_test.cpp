// The simulator on a pseudo-terminal, driven by the real communication component, and the
// qzsim command as a process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <regex>
#include <thread>

#include "own_frames.h"
#include "pty_server.h"
#include "simulator.h"
#include "stdcomm.h"
#include "wait_until.h"

extern char** environ;

using namespace qzsim_test;
using qzsim::Family;
using qzsim::PtyServer;
using qzsim::Simulator;
using Fault = Simulator::Fault;
using namespace std::chrono_literals;

namespace {

const std::string kEsc = "\x1b";
// A pty on this machine now and then takes tens of milliseconds to pass a reply on, so a
// reply is waited for patiently; the short time-out is for the silences.
constexpr int kPatient = 1000, kQuick = 50;

class SimulatedLine : public ::testing::Test {
protected:
    static constexpr int QZ = 0, RMX = 1;
    void SetUp() override {
        sim.addController(QZ, Family::QZ510);
        sim.addController(RMX, Family::RMX510);
        server = std::make_unique<PtyServer>(sim);
        setenv("QZ510_COM1", server->slavePath().c_str(), 1);
        comm = std::make_unique<valmor::STDComm>();
        comm->setPort("COM1");
        comm->setEventsCheck(true);
        ASSERT_TRUE(comm->PortOpen());
    }
    std::string rw(int address, const std::string& cmd, const std::string& item, const std::string& data = "",
                   int tries = 1, int timeOutMs = kPatient) {
        comm->setTimeOut(timeOutMs);
        return comm->RWcomm(addr(address), " ", cmd, item, data, static_cast<std::int16_t>(tries));
    }
    void TearDown() override {
        comm->PortClose();
        comm.reset();
        server.reset();
        unsetenv("QZ510_COM1");
    }

    Simulator sim;
    std::unique_ptr<PtyServer> server;
    std::unique_ptr<valmor::STDComm> comm;
};

TEST_F(SimulatedLine, ServesTheComponent) {
    struct Case {
        const char* name;
        int address;
        const char* cmd;
        const char* item;
        const char* data;
        std::string expect;
    } cases[] = {
        {"PV", QZ, " ", "0080", "", ack(QZ, " 00800019")},
        {"model word", RMX, " ", "00A2", "", ack(RMX, " 00A20004")},
        {"write", QZ, "P", "0001", "FF38", ack(QZ, "P0001")},
        {"read-back", QZ, " ", "0001", "", ack(QZ, " 0001FF38")},
        {"item the family lacks", RMX, " ", "0005", "", nak(RMX, '1')},
        {"identification write", RMX, "P", "0000", "8889", ack(RMX, "P0000")},
        {"heater burnout", RMX, "a", "FBAC", "", ack(RMX, "aFBAC0000")},
        {"q", RMX, "q", "0000", "0000", ack(RMX, "q0000")},
        {"no controller", 40, " ", "0000", "", ""},
    };
    std::vector<std::string> sent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rw(c.address, c.cmd, c.item, c.data, 1, c.expect.empty() ? kQuick : kPatient), c.expect);
        sent.push_back(request(c.address, c.cmd, c.item, c.data));
    }
    EXPECT_EQ(sim.requestLog(), sent);
    EXPECT_EQ(sim.value(QZ, "0001"), -200);

    sim.setKeyLocked(QZ, true);
    EXPECT_EQ(rw(QZ, "P", "0001", "0001"), nak(QZ, '5'));
}

TEST_F(SimulatedLine, FaultsAsTheComponentSeesThem) {
    const std::string good = ack(QZ, " 00800019");
    struct Case {
        const char* name;
        Fault fault;
        int param;
        int tries;
        int timeOutMs;
        std::string expect;
        size_t requests;
    } cases[] = {
        {"silence, answered on the retry", Fault::Silence, 0, 2, 200, good, 2},
        // Far beyond the quick time-out, so that a busy machine cannot bring the two together.
        {"late, after the time-out", Fault::Late, 1000, 1, kQuick, "", 1},
        {"bad check", Fault::BadCheck, 0, 1, kPatient, kEsc, 1},
        // Replies that come, if wrong or cut short: taken whole before the next case asks.
        {"another item's echo", Fault::OtherItem, 0, 1, kPatient, "", 1},
        {"noise before the reply", Fault::Noise, 0, 1, kPatient, good, 1},
        {"partial reply", Fault::Partial, 6, 1, kPatient, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearLog();
        sim.setFault(QZ, "0080", c.fault, 1, c.param);
        EXPECT_EQ(rw(QZ, " ", "0080", "", c.tries, c.timeOutMs), c.expect);
        // A late reply lands before the next case asks, or it would be taken for that one's.
        if (c.fault == Fault::Late) {
            std::string late;
            EXPECT_TRUE(testsupport::takeInputUntil(*comm, late, [&] { return late.size() >= good.size(); }));
        }
        comm->RecvBufClear();
        EXPECT_EQ(sim.requestLog().size(), c.requests);
    }
    sim.setOffline(RMX, true);
    EXPECT_EQ(rw(RMX, " ", "0080", "", 2, kQuick), "");
    sim.setOffline(RMX, false);
    EXPECT_EQ(rw(RMX, " ", "0080"), ack(RMX, " 00800019"));
}

TEST_F(SimulatedLine, SplitsFramesInOrder) {
    int fd = ::open(server->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Noise, a frame cut short by a new start, then two whole frames in one write.
    const std::string bytes = "A0\x02!  00" + request(QZ, " ", "0080") + request(RMX, " ", "0001");
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::string got;
    const auto giveUp = std::chrono::steady_clock::now() + 2s;
    while (std::count(got.begin(), got.end(), '\x03') < 2 && std::chrono::steady_clock::now() < giveUp) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
        char buf[64];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(got, ack(QZ, " 00800019") + ack(RMX, " 00010064"));
}

// As on a multi-drop line, a late controller holds up no other: the controllers after it answer
// the next requests in their time, and the late reply comes after its delay, asked for or not.
TEST_F(SimulatedLine, LateReplyHoldsUpNoOtherController) {
    // Far beyond the patient time-out, so that the others' answers cannot be taken for it.
    constexpr auto kLate = 1500ms;
    sim.addController(2, Family::QZ510);
    const std::string lateReply = ack(QZ, " 00800019");
    for (int baud : {0, 9600}) {
        SCOPED_TRACE(baud);
        server->setPacing(baud, 2);
        sim.setFault(QZ, "0080", Fault::Late, 1, static_cast<int>(kLate.count()));
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(rw(QZ, " ", "0080", "", 1, kQuick), "");
        EXPECT_EQ(rw(RMX, " ", "0080"), ack(RMX, " 00800019"));
        EXPECT_EQ(rw(2, " ", "0001"), ack(2, " 00010064"));
        std::string late;
        const auto giveUp = asked + kLate + 10s;
        while (late.size() < lateReply.size() && std::chrono::steady_clock::now() < giveUp) {
            const std::string got = comm->InputBuffer();
            if (got.empty()) std::this_thread::sleep_for(2ms);
            late += got;
        }
        EXPECT_GE(std::chrono::steady_clock::now() - asked, kLate);
        EXPECT_EQ(late, lateReply);
    }
}

TEST_F(SimulatedLine, PacingHolds) {
    server->setPacing(9600, 10);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(rw(QZ, " ", "0080"), ack(QZ, " 00800019"));
    // 11 request and 15 reply characters at about 1.04 ms each, and the reply delay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 35ms);
}

// The command: prints the line, links it, answers, and removes the link at SIGTERM.
class QzsimCommand : public ::testing::Test {
protected:
    int run(std::vector<std::string> args, int* stdoutFd) {
        args.insert(args.begin(), QZSIM_COMMAND);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, QZSIM_COMMAND, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        *stdoutFd = out[0];
        return pid;
    }
    static std::string readLine(int fd) {
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0 || ::read(fd, &c, 1) != 1) break;
            line += c;
        }
        return line;
    }
    static int exitCode(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A command that serves ends without a fault at SIGTERM.
    static void stop(pid_t pid, int out) {
        kill(pid, SIGTERM);
        EXPECT_EQ(exitCode(pid), 0);
        ::close(out);
    }
    // A command line the command refuses: it ends with 2 before it offers a line.
    void refused(const std::vector<std::string>& args) {
        int out = -1;
        const pid_t pid = run(args, &out);
        const bool served = !readLine(out).empty();
        if (served) kill(pid, SIGTERM);
        EXPECT_FALSE(served) << args.back();
        EXPECT_EQ(exitCode(pid), 2) << args.back();
        ::close(out);
    }
    // The command's line (the device it printed, or its link) as COM1 of a component, open for
    // a scope.
    struct Line {
        valmor::STDComm comm;
        bool open = false;
        explicit Line(std::string device) {
            if (!device.empty() && device.back() == '\n') device.pop_back();
            setenv("QZ510_COM1", device.c_str(), 1);
            comm.setEventsCheck(true);
            comm.setTimeOut(kPatient);
            open = comm.PortOpen();
        }
        ~Line() {
            if (open) comm.PortClose();
            unsetenv("QZ510_COM1");
        }
    };
};

TEST_F(QzsimCommand, ServesUntilTerminated) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qzsim_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path link = dir / "line";
    fs::create_symlink("/nonexistent", link);  // a stale link from an earlier run

    int out = -1;
    pid_t pid = run({"--controllers", "3:RMX", "--link", link.string(), "--baud", "0", "--fault", "refuse:3:*:5:1"},
                    &out);
    const std::string path = readLine(out);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::read_symlink(link).string() + "\n", path);
    {
        Line line(link.string());
        ASSERT_TRUE(line.open);
        valmor::STDComm& comm = line.comm;
        // The key lock of the command line: the read is answered, the first write refused.
        EXPECT_EQ(comm.RWcomm(addr(3), " ", " ", "00A2", "", 1), ack(3, " 00A20004"));
        EXPECT_EQ(comm.RWcomm(addr(3), " ", "P", "0001", "00C8", 1), nak(3, '5'));
        EXPECT_EQ(comm.RWcomm(addr(3), " ", "P", "0001", "00C8", 1), ack(3, "P0001"));
        comm.setTimeOut(kQuick);
        EXPECT_EQ(comm.RWcomm(addr(0), " ", " ", "00A2", "", 1), "");
    }
    stop(pid, out);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    fs::remove_all(dir);

    for (std::vector<std::string> bad : {std::vector<std::string>{"--controllers", "0-4:XX"},
                                         {"--fault", "loud:3"}, {"--controllers", "0:QZ", "--offline", "1"}}) {
        pid = run(bad, &out);
        EXPECT_EQ(exitCode(pid), 2) << bad.back();
        ::close(out);
    }
}

// Start values of the command line set up alarms that the status word shows from the first
// read; a bad one ends the command before it offers a line.
TEST_F(QzsimCommand, StartValuesRaiseAlarms) {
    int out = -1;
    pid_t pid = run({"--controllers", "0:QZ,1:RMX", "--baud", "0", "--no-drift", "--set", "0:000C:500", "--set",
                     "0:0024:6", "--set", "0-1:0080:300", "--set", "1:000B:200", "--set", "1:0023:5"},
                    &out);
    const std::string path = readLine(out);
    ASSERT_FALSE(path.empty());
    {
        Line line(path);
        ASSERT_TRUE(line.open);
        EXPECT_EQ(line.comm.RWcomm(addr(0), " ", " ", "0085", "", 1), ack(0, " 00850008"));
        EXPECT_EQ(line.comm.RWcomm(addr(1), " ", " ", "0085", "", 1), ack(1, " 00850004"));
    }
    stop(pid, out);

    for (std::vector<std::string> bad : {std::vector<std::string>{"--controllers", "0:RMX", "--set", "0:0024:1"},
                                         {"--controllers", "0:QZ", "--set", "0-1:0080:1"},
                                         {"--set", "0:0080:32768"}, {"--set", "0:80:1"}})
        refused(bad);
}

// Auto-tuning ends by itself after the command line's time, as the status word and item 0003
// show; a bad time stops the command before it offers a line.
TEST_F(QzsimCommand, AutoTuningEndsAfterTheTuningTime) {
    int out = -1;
    pid_t pid = run({"--controllers", "0:QZ", "--baud", "0", "--tuning-time", "1"}, &out);
    const std::string path = readLine(out);
    ASSERT_FALSE(path.empty());
    {
        Line line(path);
        ASSERT_TRUE(line.open);
        valmor::STDComm& comm = line.comm;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(comm.RWcomm(addr(0), " ", "P", "0003", "0001", 1), ack(0, "P0003"));
        // Only a lower bound on the time: a busy machine may be late to look, never early.
        std::string tuning;
        const auto giveUp = started + 30s;
        do {
            std::this_thread::sleep_for(50ms);
            tuning = comm.RWcomm(addr(0), " ", " ", "0003", "", 1);
        } while (tuning != ack(0, " 00030000") && std::chrono::steady_clock::now() < giveUp);
        EXPECT_EQ(tuning, ack(0, " 00030000"));
        EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
        EXPECT_EQ(comm.RWcomm(addr(0), " ", " ", "0085", "", 1), ack(0, " 00858000"));
    }
    stop(pid, out);

    for (const char* bad : {"-1", "x", "1.5", "86401"}) refused({"--tuning-time", bad});
}

// Milliseconds since the epoch, as the line log gives its times.
long long msOf(std::chrono::system_clock::time_point t) {
    return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// A line of the line log: when the request came in, the request, when the reply went out and
// the reply, as the log shows them.
struct LoggedExchange {
    long long in = 0, out = 0;
    std::string request, reply;
};

long long logTime(const std::string& text) {
    static const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    std::tm local{};
    std::istringstream(text) >> std::get_time(&local, "%Y-%m-%d %H:%M:%S");
    local.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&local)) * 1000 + std::atoi(text.c_str() + 20);
}

std::vector<LoggedExchange> readLineLog(const std::filesystem::path& log) {
    std::vector<LoggedExchange> exchanges;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        SCOPED_TRACE(line);
        LoggedExchange e;
        const auto arrow = line.find(" -> ");
        if (line.size() < 24 || arrow == std::string::npos) {
            ADD_FAILURE() << "not an exchange";
            continue;
        }
        e.in = logTime(line.substr(0, 23));
        e.request = line.substr(24, arrow - 24);
        const std::string rest = line.substr(arrow + 4);
        if (rest != "(no reply)") {
            e.out = logTime(rest.substr(0, 23));
            e.reply = rest.size() > 24 ? rest.substr(24) : "";
        }
        exchanges.push_back(e);
    }
    return exchanges;
}

// The frames' first and last characters are their only control characters.
std::string shown(const std::string& bytes) {
    std::string s = bytes;
    for (auto [c, name] : {std::pair{'\x02', "<STX>"}, {'\x03', "<ETX>"}, {ACK, "<ACK>"}, {NAK, "<NAK>"}})
        for (auto at = s.find(c); at != std::string::npos; at = s.find(c)) s.replace(at, 1, name);
    return s;
}

// The line log: every request with its reply, or none, one exchange a line in the order they
// came, each with its times to the millisecond.
TEST_F(QzsimCommand, LineLogHasEveryExchange) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qzsim_log_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "line.log";
    int out = -1;
    pid_t pid = run({"--controllers", "3:RMX", "--baud", "0", "--line-log", log.string(), "--fault", "noise:3:0001::1"},
                    &out);
    const std::string path = readLine(out);
    ASSERT_FALSE(path.empty());
    const std::string exchanges[][2] = {
        {request(3, " ", "0080"), ack(3, " 00800019")},
        {request(3, "P", "0001", "00C8"), "A0" + ack(3, "P0001")},
        {request(3, "P", "0080", "0001"), nak(3, '1')},
        {request(40, " ", "0000"), ""},
    };
    {
        Line line(path);
        ASSERT_TRUE(line.open);
        for (const auto& [frame, reply] : exchanges) {
            line.comm.setTimeOut(reply.empty() ? kQuick : kPatient);
            const std::string body = frame.substr(1, frame.size() - 4);
            line.comm.RWcomm(body.substr(0, 1), " ", body.substr(2, 1), body.substr(3, 4), body.substr(7), 1);
        }
    }
    stop(pid, out);

    const auto logged = readLineLog(log);
    ASSERT_EQ(logged.size(), std::size(exchanges));
    for (size_t i = 0; i < logged.size(); ++i) {
        const auto& [frame, reply] = exchanges[i];
        SCOPED_TRACE(shown(frame));
        EXPECT_EQ(logged[i].request, shown(frame));
        EXPECT_EQ(logged[i].reply, shown(reply));
        if (i > 0) {
            EXPECT_LE(logged[i - 1].in, logged[i].in);
        }
        if (!reply.empty()) {
            EXPECT_LE(logged[i].in, logged[i].out);
        }
    }
    std::ifstream in(log);
    std::string last;
    for (std::string line; std::getline(in, line);) last = line;
    EXPECT_EQ(last.substr(23), " " + shown(request(40, " ", "0000")) + " -> (no reply)");
    fs::remove_all(dir);

    refused({"--line-log", (dir / "none" / "line.log").string()});
}

// A request sent twice, 100 ms apart, the first answered late: the log gives when each came in
// and when each reply went out, not when the simulator got round to them.
TEST_F(QzsimCommand, LineLogTimesARequestSentTwice) {
    namespace fs = std::filesystem;
    using Wall = std::chrono::system_clock;
    constexpr auto kLate = 1000ms;
    const fs::path dir = fs::temp_directory_path() / ("qzsim_twice_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "line.log";
    int out = -1;
    pid_t pid = run({"--controllers", "3:RMX", "--baud", "0", "--no-drift", "--line-log", log.string(), "--fault",
                     "late:3:0080:" + std::to_string(kLate.count()) + ":1"},
                    &out);
    std::string path = readLine(out);
    ASSERT_FALSE(path.empty());
    path.pop_back();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string frame = request(3, " ", "0080"), reply = ack(3, " 00800019");
    Wall::time_point sent[2], received[2];
    std::string got;
    for (int i = 0; i < 2; ++i) {
        if (i > 0) std::this_thread::sleep_until(sent[0] + 100ms);
        sent[i] = Wall::now();
        ASSERT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }
    // The second request's reply comes first, the first's after its delay.
    const auto giveUp = Wall::now() + kLate + 10s;
    for (int replies = 0; replies < 2 && Wall::now() < giveUp;) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        if (got.size() >= (replies + 1) * reply.size()) received[replies++] = Wall::now();
    }
    ::close(fd);
    stop(pid, out);
    EXPECT_EQ(got, reply + reply);

    const auto logged = readLineLog(log);
    ASSERT_EQ(logged.size(), 2u);
    const LoggedExchange &first = logged[0], &second = logged[1];
    for (const auto& e : logged) {
        EXPECT_EQ(e.request, shown(frame));
        EXPECT_EQ(e.reply, shown(reply));
    }
    // Each came in once sent; the second before the first's late reply went out.
    EXPECT_GE(first.in, msOf(sent[0]));
    EXPECT_GE(second.in, msOf(sent[1]));
    EXPECT_LE(first.in, second.in);
    EXPECT_LT(second.in, first.out);
    // Each reply went out by the time it was received, the late one after its delay.
    EXPECT_GE(second.out, second.in);
    EXPECT_LE(second.out, msOf(received[0]));
    EXPECT_GE(first.out, first.in + kLate.count());
    EXPECT_LE(first.out, msOf(received[1]));
    fs::remove_all(dir);
}

}  // namespace
