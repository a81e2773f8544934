// qzsim: controllers on a pseudo-terminal, for running the monitor without a real line.

#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pty_server.h"
#include "simulator.h"

namespace {

// Printed after the message of any option error, and the program then ends with status 2.
constexpr const char* kUsage =
    "usage: qzsim [--controllers LIST] [--link PATH] [--baud N] [--reply-delay MS] [--no-drift]\n"
    "             [--fault KIND:ADDRESSES[:ITEM[:PARAM[:COUNT]]]]... [--offline ADDRESSES]\n"
    "             [--set ADDRESSES:ITEM:VALUE]... [--tuning-time SECONDS] [--line-log FILE]\n"
    "  LIST      addresses 0..94 and families, e.g. 0-4:QZ,5-7:RMX (default 0-5:QZ,6-9:RMX)\n"
    "  PATH      a symbolic link to the line, removed at exit\n"
    "  N         line speed for the pacing of characters, 0 for none (default 9600)\n"
    "  MS        pause before each reply (default 2)\n"
    "  KIND      silence, late, badcheck, otheritem, noise, partial or refuse\n"
    "  ADDRESSES e.g. 3 or 0-4 or 1,3,5-7\n"
    "  ITEM      item code such as 0080, or * for every item (default)\n"
    "  PARAM     late: delay in ms; otheritem: echoed item code (default a neighbour);\n"
    "            partial: bytes sent (default half); refuse: NAK code character (default 1;\n"
    "            5 is the key lock, which refuses writes only)\n"
    "  COUNT     requests the fault applies to (default: all)\n"
    "  --offline controllers that stay silent while keeping their state\n"
    "  --set     start value of ITEM: VALUE a whole number -32768..32767 as the item holds\n"
    "            it; e.g. --set 0:000B:50 --set 0:0023:5 makes alarm 1 of address 0 come on\n"
    "            above a PV of 50 (alarm types 1/2 deviation high/low, 3/4 outside/inside\n"
    "            the deviation band, 5/6 absolute high/low, 7..9 as 1..3 with standby)\n"
    "  --tuning-time auto-tuning ends by itself after SECONDS (default 60, 0: never):\n"
    "            item 0003 back to 0, status bit 0800 off, 8000 on\n"
    "  --line-log every request and its reply into FILE (emptied at start), one exchange\n"
    "            a line in the order of the requests: local time the request came in (to\n"
    "            the millisecond), request, ->, time the reply went out and reply, or\n"
    "            (no reply); control characters as <STX> <ETX> <ACK> <NAK>, others as <hex>\n";

// The wait for a stop signal times out after this many milliseconds, and each timeout advances the
// simulator one step.
constexpr int kStepMs = 500;
// Caps --tuning-time so that tuningSeconds * 1000 below stays inside a 32-bit int: 86400 gives
// 86,400,000.
constexpr int kMaxTuningSeconds = 86400;

// Accepts only a whole decimal text of 0 or more: "12x" stops with used 2 of 3, "-3" gives v below
// 0, and an empty or overflowing text leaves v at -1. Every such text throws.
int nonNegative(const std::string& text) {
    std::size_t used = 0;
    int v = -1;
    try {
        v = std::stoi(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || v < 0) throw std::invalid_argument("not a number of 0 or more: " + text);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::string list = "0-5:QZ,6-9:RMX", link;
    std::string lineLogPath;
    int baud = 9600, replyDelay = 2, tuningSeconds = 60;
    bool drift = true;
    std::vector<std::pair<int, qzsim::Family>> controllers;
    std::vector<qzsim::FaultOption> faults;
    std::vector<int> offline;
    std::vector<std::pair<std::string, qzsim::SetOption>> sets;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // An option that needs a value but comes last fails every branch below and is reported
            // as incomplete.
            const bool hasValue = i + 1 < argc;
            if (arg == "--no-drift") drift = false;
            else if (arg == "--controllers" && hasValue) list = argv[++i];
            else if (arg == "--link" && hasValue) link = argv[++i];
            else if (arg == "--baud" && hasValue) baud = nonNegative(argv[++i]);
            else if (arg == "--reply-delay" && hasValue) replyDelay = nonNegative(argv[++i]);
            else if (arg == "--fault" && hasValue) faults.push_back(qzsim::parseFaultOption(argv[++i]));
            else if (arg == "--tuning-time" && hasValue) {
                tuningSeconds = nonNegative(argv[++i]);
                if (tuningSeconds > kMaxTuningSeconds)
                    throw std::invalid_argument("--tuning-time is at most " + std::to_string(kMaxTuningSeconds) +
                                                " seconds: " + argv[i]);
            }
            else if (arg == "--line-log" && hasValue) lineLogPath = argv[++i];
            else if (arg == "--set" && hasValue) {
                // The option's own text is kept beside its parse so that a failure while applying
                // it can quote it.
                ++i;
                sets.emplace_back(argv[i], qzsim::parseSetOption(argv[i]));
            }
            else if (arg == "--offline" && hasValue) {
                // Repeated --offline options add up rather than replace each other.
                const auto more = qzsim::parseAddressList(argv[++i]);
                offline.insert(offline.end(), more.begin(), more.end());
            }
            else throw std::invalid_argument("unknown or incomplete option " + arg);
        }
        // Parsed only after every option has been read, so the default list holds unless
        // --controllers was given. A bad list is reported with the usage like any option error.
        controllers = qzsim::parseControllerList(list);
    } catch (const std::exception& e) {
        std::cerr << "qzsim: " << e.what() << "\n" << kUsage;
        return 2;
    }

    qzsim::Simulator sim;
    for (const auto& [address, family] : controllers) sim.addController(address, family);
    sim.setDrift(drift);
    // Seconds become the milliseconds the simulator is given; 0 stays 0.
    sim.setAutoTuningTime(tuningSeconds * 1000);
    for (const auto& f : faults)
        for (int address : f.addresses) sim.setFault(address, f.item, f.fault, f.count, f.param);
    // Values go in only after all controllers exist. A value the simulator refuses ends the
    // program, quoting the option as typed.
    for (const auto& [text, set] : sets) {
        try {
            for (int address : set.addresses) sim.setValue(address, set.item, set.value);
        } catch (const std::exception& e) {
            std::cerr << "qzsim: --set " << text << ": " << e.what() << "\n" << kUsage;
            return 2;
        }
    }
    // Runs after the controllers are added, so present() can reject an address that has none.
    for (int address : offline) {
        if (!sim.present(address)) {
            std::cerr << "qzsim: --offline " << address << ": no controller there\n" << kUsage;
            return 2;
        }
        sim.setOffline(address, true);
    }
    std::ofstream lineLog;
    if (!lineLogPath.empty()) {
        // Truncated on opening, so each run's log starts empty.
        lineLog.open(lineLogPath, std::ios::out | std::ios::trunc);
        if (!lineLog) {
            std::cerr << "qzsim: --line-log " << lineLogPath << ": cannot write there\n";
            return 2;
        }
    }

    // Blocked before the server's thread starts, so that it inherits the mask and the
    // signals reach only the wait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // The server gets the log only when one was opened; otherwise it is given null.
        qzsim::PtyServer server(sim, lineLog.is_open() ? &lineLog : nullptr);
        server.setPacing(baud, replyDelay);
        if (!link.empty()) server.linkAt(link);
        // std::endl flushes, so a process reading standard output learns the line's path at once.
        std::cout << server.slavePath() << std::endl;
        // 0 seconds and 500,000,000 nanoseconds. sigtimedwait returns -1 on each timeout (or
        // interruption), so the loop steps the simulator. A blocked SIGINT or SIGTERM makes it
        // return the signal number, which ends the loop.
        const timespec step{0, kStepMs * 1'000'000L};
        while (sigtimedwait(&stopSignals, nullptr, &step) < 0) sim.step();
        // Joins the server's thread and removes the link, if it still points at this line.
        server.stop();
    } catch (const std::exception& e) {
        // Failures in setting up the line, such as no pseudo-terminal or a path that cannot be
        // linked, end with status 1. Option errors end with status 2.
        std::cerr << "qzsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
