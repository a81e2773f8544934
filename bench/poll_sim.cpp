// The simulated line of the poll benchmark (bench/poll_cpu.sh): controllers on a
// pseudo-terminal, paced at the line speed, that also count the requests they receive, so
// that the script can tell the program's poll rate without touching the program.
//
//   poll_sim --link PATH --count-file PATH [--controllers LIST] [--baud N]
//
// The count file holds the number of request frames received since the start; it is
// replaced whole every 100 ms.

#include <signal.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "pty_server.h"
#include "simulator.h"

int main(int argc, char** argv) {
    std::string link, countFile, list = "0-47:QZ,48-94:RMX";
    int baud = 19200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--link") link = value;
        else if (arg == "--count-file") countFile = value;
        else if (arg == "--controllers") list = value;
        else if (arg == "--baud") baud = std::stoi(value);
        else {
            std::cerr << "poll_sim: unknown option " << arg << "\n";
            return 2;
        }
    }
    if (link.empty() || countFile.empty()) {
        std::cerr << "usage: poll_sim --link PATH --count-file PATH [--controllers LIST] [--baud N]\n";
        return 2;
    }

    qzsim::Simulator sim;
    for (const auto& [address, family] : qzsim::parseControllerList(list)) sim.addController(address, family);
    sim.setDrift(true);

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    qzsim::PtyServer server(sim);
    server.setPacing(baud, 2);
    server.linkAt(link);
    long long requests = 0;
    int ticks = 0;
    const timespec step{0, 100'000'000L};
    const std::string temporary = countFile + ".new";
    while (sigtimedwait(&stopSignals, nullptr, &step) < 0) {
        requests += static_cast<long long>(sim.requestLog().size());
        sim.clearLog();
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << requests << "\n";
        }
        std::rename(temporary.c_str(), countFile.c_str());
        if (++ticks % 5 == 0) sim.step();  // the values drift as on a plant
    }
    server.stop();
    return 0;
}
