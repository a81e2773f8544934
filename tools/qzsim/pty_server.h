#pragma once
// The simulated line: a pseudo-terminal whose slave the program opens as its serial port.
// A thread of its own splits what arrives into STX..ETX frames and answers each, in order,
// through the Simulator.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "simulator.h"

namespace qzsim {

class PtyServer {
public:
    // Throws std::runtime_error when no pseudo-terminal can be had. With `lineLog`, every
    // request and the reply sent to it go there, one exchange a line, e.g.
    //   2025-04-07 14:03:12.345 <STX>!  0080D7<ETX> -> <ACK>!  008000190D<ETX>
    // local time of the request to the millisecond, the request, the reply or "(no reply)";
    // control characters as <STX>, <ETX>, <ACK>, <NAK>, any other as two hex digits in <>.
    explicit PtyServer(Simulator& sim, std::ostream* lineLog = nullptr);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    // A symbolic link to the slave; replaces an old link there (never another kind of file)
    // and is removed again by stop().
    void linkAt(const std::string& symlinkPath);
    // Characters take 10 bit times at `baud` (0: no pacing), both the request's and the
    // reply's, and the reply starts `replyDelayMs` after the request.
    void setPacing(int baud, int replyDelayMs);
    void stop();

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void answer(const std::string& request, const Simulator::Reply& reply);
    bool waitUntil(Clock::time_point t);
    void writeAll(const char* bytes, std::size_t n);

    Simulator& sim_;
    std::ostream* lineLog_;
    int master_ = -1;
    int slaveHold_ = -1;
    int wake_[2] = {-1, -1};
    std::string slavePath_;
    std::string linkPath_;
    std::atomic<int> baud_{0};
    std::atomic<int> replyDelayMs_{0};
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qzsim
