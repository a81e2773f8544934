/*
 * Implements the scripted peer on a pseudo-terminal. The constructor opens the master side without
 * blocking, keeps the slave side open and starts a thread running run(). That thread polls the
 * master, gathers bytes in pending_, and cuts them into requests with takeRequest according to the
 * framing. It records each request under the mutex, then answers it from a copy of the script. The
 * destructor stops and joins the thread before it closes the descriptors.
 */
#include "pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "frames.h"

namespace testsupport {

// The check is computed over the body only, not over the first character.
std::string ownReply(char first, const std::string& body) {
    return std::string(1, first) + body + valmor::SumCheckCode(body) + '\x03';
}

PtyPeer::PtyPeer(Framing framing) : framing_(framing) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    // ptsname returns a static buffer, so the path is copied into the string at once.
    slavePath_ = ptsname(master_);
    // Holding the slave open keeps the master from reporting hang-up between openings.
    slaveHold_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

PtyPeer::~PtyPeer() {
    // run() sees the flag within one 20 ms poll, and join waits for that, so no descriptor is
    // closed while the thread still reads it.
    stop_ = true;
    thread_.join();
    ::close(slaveHold_);
    ::close(master_);
}

void PtyPeer::setScript(Script script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
}

std::vector<PtyPeer::Request> PtyPeer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

PtyPeer::TimePoint PtyPeer::lastAnswerAt() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAnswerAt_;
}

bool PtyPeer::takeRequest(std::string& request) {
    if (framing_ == Framing::ModbusRtu) {
        // RTU frames have no delimiters, so each request is taken as exactly 8 bytes: with 11
        // bytes pending, one request is taken and 3 bytes wait.
        if (pending_.size() < 8) return false;
        request = pending_.substr(0, 8);
        pending_.erase(0, 8);
        return true;
    }
    char start = '\x02', end = '\x03';
    if (framing_ == Framing::Mewtocol) start = '%', end = '\r';
    if (framing_ == Framing::ModbusAscii) start = ':', end = '\n';
    auto s = pending_.find(start);
    // Bytes with no start character can never begin a frame, so they are dropped.
    if (s == std::string::npos) {
        pending_.clear();
        return false;
    }
    auto e = pending_.find(end, s + 1);
    // A frame that has started but not ended stays pending until its end byte arrives.
    if (e == std::string::npos) return false;
    request = pending_.substr(s, e - s + 1);
    // This also drops any junk before the start: Mewtocol "x%01\r" gives "%01\r" and leaves
    // nothing pending.
    pending_.erase(0, e + 1);
    return true;
}

void PtyPeer::run() {
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(master_, buf, sizeof buf);
        // A non-blocking read may return nothing; pausing 5 ms keeps the loop from spinning.
        if (n <= 0) {
            usleep(5000);
            continue;
        }
        pending_.append(buf, static_cast<size_t>(n));
        std::string request;
        while (takeRequest(request)) {
            Script script;
            int index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                index = static_cast<int>(requests_.size());
                requests_.push_back({request, std::chrono::steady_clock::now()});
                // The script is copied so that it runs without the lock; its delays then do not
                // block setScript or requests().
                script = script_;
            }
            // With no script, the request is still recorded but gets no answer.
            if (!script) continue;
            for (const Answer& a : script(request, index)) {
                if (a.delayMs > 0) usleep(static_cast<useconds_t>(a.delayMs) * 1000);
                // A failed write abandons the rest of this request's answers. The time is stamped
                // after each answer, even one with no bytes.
                if (!a.bytes.empty() && ::write(master_, a.bytes.data(), a.bytes.size()) < 0) break;
                std::lock_guard<std::mutex> lock(mutex_);
                lastAnswerAt_ = std::chrono::steady_clock::now();
            }
        }
    }
}

}  // namespace testsupport
