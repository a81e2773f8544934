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
    [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    if (!link.empty()) {
        // Only our own link: another server may have taken the name since.
        char target[PATH_MAX];
        ssize_t len = ::readlink(link.c_str(), target, sizeof target);
        if (len >= 0 && std::string(target, static_cast<std::size_t>(len)) == slavePath_) ::unlink(link.c_str());
    }
}

bool PtyServer::stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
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
        if (stopping()) return;
    }
}

void PtyServer::take(const std::string& frame, WallClock::time_point in, Clock::time_point crossed) {
    const auto exchange = exchanges_.emplace(exchanges_.end());
    exchange->in = in;
    exchange->request = frame;
    const auto reply = sim_.handle(frame);
    if (!reply) {
        exchange->done = true;
        return;
    }
    exchange->replied = true;
    exchange->reply = reply->bytes;
    // The controller starts its reply once the request has crossed the line, after its delay.
    const auto start = crossed + std::chrono::milliseconds(replyDelayMs_ + reply->delayMs);
    Outgoing o{start + charTime(baud_), reply->bytes, 0, exchange};
    // Behind a reply already going out; among the others by their time, in the order taken.
    auto at = outgoing_.begin();
    if (at != outgoing_.end() && at->sent > 0) ++at;
    while (at != outgoing_.end() && at->due <= o.due) ++at;
    outgoing_.insert(at, std::move(o));
}

std::optional<PtyServer::Clock::time_point> PtyServer::sendDue() {
    const auto perChar = charTime(baud_);
    while (!outgoing_.empty()) {
        Outgoing& o = outgoing_.front();
        // One reply at a time: one due while another went out starts after it.
        if (o.sent == 0 && o.due < lineFree_ + perChar) o.due = lineFree_ + perChar;
        if (o.due > Clock::now()) return o.due;
        const std::size_t left = o.bytes.size() - o.sent;
        const std::size_t n = perChar.count() == 0 ? left : std::min<std::size_t>(1, left);
        // Taken as the bytes are handed to the line: the peer may read them before the write returns.
        const auto handedOver = WallClock::now();
        writeAll(o.bytes.data() + o.sent, n);
        o.sent += n;
        lineFree_ = o.due;
        if (o.sent < o.bytes.size()) {
            o.due += perChar;
            continue;
        }
        o.exchange->out = handedOver;
        o.exchange->done = true;
        outgoing_.pop_front();
        logDone();
    }
    return std::nullopt;
}

void PtyServer::logDone() {
    while (!exchanges_.empty() && exchanges_.front().done) {
        const Exchange& e = exchanges_.front();
        if (lineLog_)
            *lineLog_ << logTime(e.in) << ' ' << readable(e.request) << " -> "
                      << (e.replied ? logTime(e.out) + ' ' + readable(e.reply) : "(no reply)") << std::endl;
        exchanges_.pop_front();
    }
}

void PtyServer::run() {
    std::string pending;
    // After a hang-up without data the line is left alone until then, instead of spinning.
    Clock::time_point quietUntil{};
    while (!stopping()) {
        auto wakeAt = sendDue();
        const auto now = Clock::now();
        const bool watchLine = now >= quietUntil;
        if (!watchLine && (!wakeAt || quietUntil < *wakeAt)) wakeAt = quietUntil;
        timespec timeout{};
        if (wakeAt) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*wakeAt - now).count();
            timeout.tv_sec = ns > 0 ? ns / 1'000'000'000 : 0;
            timeout.tv_nsec = ns > 0 ? ns % 1'000'000'000 : 0;
        }
        pollfd p[2] = {{wake_[0], POLLIN, 0}, {master_, POLLIN, 0}};
        if (::ppoll(p, watchLine ? 2 : 1, wakeAt ? &timeout : nullptr, nullptr) <= 0) continue;
        if (p[0].revents) continue;
        if (!(p[1].revents & POLLIN)) {
            quietUntil = Clock::now() + std::chrono::milliseconds(20);
            continue;
        }
        char buf[512];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        const auto in = WallClock::now();
        // The request still had to cross the line before the controller could start its reply.
        auto crossed = Clock::now();
        const auto perChar = charTime(baud_);
        pending.append(buf, static_cast<std::size_t>(n));
        std::string frame;
        while (takeFrame(pending, frame)) {
            crossed += perChar * static_cast<long>(frame.size());
            take(frame, in, crossed);
        }
        logDone();
    }
    // Stopped: what went out of a reply cut short is its reply; one not begun was never sent.
    for (Outgoing& o : outgoing_) {
        o.exchange->replied = o.sent > 0;
        o.exchange->reply.resize(o.sent);
        o.exchange->out = WallClock::now();
        o.exchange->done = true;
    }
    outgoing_.clear();
    logDone();
}

}  // namespace qzsim
