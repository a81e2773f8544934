#include "pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <stdexcept>

namespace qzsim {

namespace {

constexpr char STX = 0x02, ETX = 0x03;

// Takes the next complete frame off the front of `pending`. A frame restarts at the last
// STX before its ETX, as a controller's receiver does; bytes before any STX are line noise.
bool takeFrame(std::string& pending, std::string& frame) {
    const auto start = pending.find(STX);
    if (start == std::string::npos) {
        pending.clear();
        return false;
    }
    const auto end = pending.find(ETX, start);
    if (end == std::string::npos) {
        pending.erase(0, start);
        return false;
    }
    const auto last = pending.rfind(STX, end);
    frame = pending.substr(last, end - last + 1);
    pending.erase(0, end + 1);
    return true;
}

std::chrono::nanoseconds charTime(int baud) {
    return std::chrono::nanoseconds(baud > 0 ? 10'000'000'000LL / baud : 0);
}

// Bytes of the line as a reader of the line log sees them.
std::string readable(const std::string& bytes) {
    static const char* const names[] = {nullptr, nullptr, "STX", "ETX", nullptr, nullptr, "ACK"};
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else if (u == 0x15) {
            out += "<NAK>";
        } else if (u < std::size(names) && names[u]) {
            out += std::string("<") + names[u] + ">";
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += std::string("<") + hex[u >> 4] + hex[u & 0xF] + ">";
        }
    }
    return out;
}

std::string logTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms));
    return text;
}

}  // namespace

PtyServer::PtyServer(Simulator& sim, std::ostream* lineLog) : sim_(sim), lineLog_(lineLog) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (master_ >= 0) ::close(master_);
        throw std::runtime_error("no pseudo-terminal");
    }
    slavePath_ = ptsname(master_);
    // Held open for the server's life, so that the master never reports hang-up between
    // the program's openings of the slave.
    slaveHold_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw from the start: an echoing slave would hand our replies back to us as requests
    // until the program sets its own line settings.
    termios t{};
    if (slaveHold_ >= 0 && tcgetattr(slaveHold_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slaveHold_, TCSANOW, &t);
    }
    thread_ = std::thread([this] { run(); });
}

PtyServer::~PtyServer() {
    stop();
    ::close(slaveHold_);
    ::close(master_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void PtyServer::linkAt(const std::string& symlinkPath) {
    struct stat st {};
    if (::lstat(symlinkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) throw std::runtime_error(symlinkPath + " exists and is no link");
        ::unlink(symlinkPath.c_str());
    }
    if (::symlink(slavePath_.c_str(), symlinkPath.c_str()) != 0)
        throw std::runtime_error("cannot link " + symlinkPath);
    std::lock_guard<std::mutex> lock(mutex_);
    linkPath_ = symlinkPath;
}

void PtyServer::setPacing(int baud, int replyDelayMs) {
    baud_ = baud > 0 ? baud : 0;
    replyDelayMs_ = replyDelayMs > 0 ? replyDelayMs : 0;
}

void PtyServer::stop() {
    std::string link;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        link.swap(linkPath_);
    }
    stopped_.notify_all();
    [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    if (!link.empty()) {
        // Only our own link: another server may have taken the name since.
        char target[PATH_MAX];
        ssize_t len = ::readlink(link.c_str(), target, sizeof target);
        if (len >= 0 && std::string(target, static_cast<std::size_t>(len)) == slavePath_) ::unlink(link.c_str());
    }
}

bool PtyServer::waitUntil(Clock::time_point t) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !stopped_.wait_until(lock, t, [this] { return stopping_; });
}

void PtyServer::writeAll(const char* bytes, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::write(master_, bytes, n);
        if (k > 0) {
            bytes += k;
            n -= static_cast<std::size_t>(k);
        } else if (k < 0 && errno == EAGAIN) {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 20);
        } else if (k < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
    }
}

void PtyServer::answer(const std::string& request, const Simulator::Reply& reply) {
    const auto perChar = charTime(baud_);
    // The request still had to cross the line before the controller could start its reply.
    const auto start = Clock::now() + perChar * static_cast<long>(request.size()) +
                       std::chrono::milliseconds(replyDelayMs_ + reply.delayMs);
    if (perChar.count() == 0) {
        if (waitUntil(start)) writeAll(reply.bytes.data(), reply.bytes.size());
        return;
    }
    for (std::size_t i = 0; i < reply.bytes.size(); ++i) {
        if (!waitUntil(start + perChar * static_cast<long>(i + 1))) return;
        writeAll(&reply.bytes[i], 1);
    }
}

void PtyServer::run() {
    std::string pending;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) <= 0) continue;
        if (p[1].revents) continue;
        if (!(p[0].revents & POLLIN)) {
            // Hang-up or error without data: nothing to read, so wait instead of spinning.
            waitUntil(Clock::now() + std::chrono::milliseconds(20));
            continue;
        }
        char buf[512];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        pending.append(buf, static_cast<std::size_t>(n));
        std::string frame;
        while (takeFrame(pending, frame)) {
            const auto when = std::chrono::system_clock::now();
            const auto reply = sim_.handle(frame);
            if (reply) answer(frame, *reply);
            if (lineLog_)
                *lineLog_ << logTime(when) << ' ' << readable(frame) << " -> "
                          << (reply ? readable(reply->bytes) : "(no reply)") << std::endl;
        }
    }
}

}  // namespace qzsim
