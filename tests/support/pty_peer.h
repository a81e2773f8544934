#pragma once
// A scripted peer on the master side of a pseudo-terminal: it splits what the component
// sends into requests and answers each from a script, with optional delays.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PtyPeer {
public:
    enum class Framing { Own, Mewtocol, ModbusAscii, ModbusRtu };
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Answer {
        std::string bytes;
        int delayMs = 0;  // pause before these bytes are written
    };
    struct Request {
        std::string bytes;
        TimePoint at;
    };
    // Called for every request with its index (0 for the first); returns what to send.
    using Script = std::function<std::vector<Answer>(const std::string& request, int index)>;

    explicit PtyPeer(Framing framing);
    ~PtyPeer();

    const std::string& slavePath() const { return slavePath_; }
    void setScript(Script script);
    std::vector<Request> requests() const;
    // When the last byte of the most recent answer was written.
    TimePoint lastAnswerAt() const;

private:
    void run();
    bool takeRequest(std::string& request);

    Framing framing_;
    int master_ = -1;
    int slaveHold_ = -1;
    std::string slavePath_;
    std::string pending_;
    mutable std::mutex mutex_;
    Script script_;
    std::vector<Request> requests_;
    TimePoint lastAnswerAt_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Own-protocol reply: ACK or NAK (or any first character), the body, its check, ETX.
std::string ownReply(char first, const std::string& body);

}  // namespace testsupport
