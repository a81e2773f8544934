#pragma once
// The simulated line: a pseudo-terminal whose slave the program opens as its serial port.
// A thread of its own splits what arrives into STX..ETX frames and answers each through the
// Simulator. Replies go out at their own times, one after another: a late reply does not hold
// up the replies to the requests after it, as on a multi-drop line.

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "simulator.h"

namespace qzsim {

class PtyServer {
public:
    // Throws std::runtime_error when no pseudo-terminal can be had. With `lineLog`, every
    // request and the reply sent to it go there, one exchange a line, e.g.
    //   2025-04-07 14:03:12.345 <STX>!  0080D7<ETX> -> 2025-04-07 14:03:12.362 <ACK>!  008000190D<ETX>
    // local time the request came in, to the millisecond, the request, "->", then the local
    // time the reply's last character went out and the reply, or "(no reply)"; control
    // characters as <STX>, <ETX>, <ACK>, <NAK>, any other as two hex digits in <>. The lines
    // keep the order of the requests: each is written once its reply has gone out.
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
    using WallClock = std::chrono::system_clock;

    struct Exchange {
        WallClock::time_point in;
        std::string request;
        std::string reply;
        bool replied = false;
        WallClock::time_point out;
        bool done = false;
    };
    // A reply waiting for the line, or going out on it.
    struct Outgoing {
        Clock::time_point due;  // when its next character has gone out
        std::string bytes;
        std::size_t sent = 0;
        std::list<Exchange>::iterator exchange;
    };

    void run();
    void take(const std::string& frame, WallClock::time_point in, Clock::time_point crossed);
    // Sends what is due by now; the time the next character is due, or none.
    std::optional<Clock::time_point> sendDue();
    void logDone();
    bool stopping();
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
    bool stopping_ = false;
    // The server thread's own: replies by the time they start (the one going out first), the
    // exchanges not yet logged, in the order of their requests, and when the line was last free.
    std::list<Outgoing> outgoing_;
    std::list<Exchange> exchanges_;
    Clock::time_point lineFree_{};
    std::thread thread_;
};

}  // namespace qzsim
