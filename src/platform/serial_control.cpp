/*
 * A serial-port control over a terminal device: the port number names a device, which is opened
 * non-blocking, exclusive and raw with the parsed line settings. Received bytes are drained into
 * rx_ by pump() and output waits in tx_ until flushTx() has written it; counts and reads pump
 * first, writes and waits flush first. Waits watch the device and the termination descriptor, so a
 * termination request cuts them short unless a LineFinishing object is alive. Failures are thrown
 * as numbered RuntimeErrors.
 */
#include "serial_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "runtime_error.h"
#include "settings_store.h"
#include "termination.h"

namespace platform {

namespace {

// A number without its own text keeps the generic serial description.
[[noreturn]] void raiseSerial(int number) {
    const char* text = "Serial port error";
    switch (number) {
    case ErrInvalidPort: text = "Invalid port number"; break;
    case ErrPortAlreadyOpen: text = "Port already open"; break;
    case ErrHardwareUnavailable: text = "The hardware is not available (locked by another device)"; break;
    case ErrPortNotOpen: text = "Operation valid only when the port is open"; break;
    default: break;
    }
    throw RuntimeError(number, text);
}

struct LineSettings {
    speed_t speed;
    char parity;
    int dataBits;
    int stopBits;
};

// "9600,n,8,1" splits into four fields; any other count, an unlisted speed, a parity other than
// one of N, E, O, M, S in either case, data bits outside 5 to 8 or stop bits other than 1 or 2
// fail.
bool parseSettings(const std::string& text, LineSettings& out) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // For the last field comma is npos, so the length wraps and substr takes the rest of the
        // text.
        f.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (f.size() != 4) return false;
    static const struct { const char* text; speed_t speed; } speeds[] = {
        {"110", B110}, {"300", B300}, {"600", B600}, {"1200", B1200}, {"2400", B2400},
        {"4800", B4800}, {"9600", B9600}, {"19200", B19200}, {"38400", B38400},
        {"57600", B57600}, {"115200", B115200}};
    bool found = false;
    for (auto& s : speeds)
        if (f[0] == s.text) { out.speed = s.speed; found = true; }
    if (!found || f[1].size() != 1) return false;
    out.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(f[1][0])));
    if (std::string("NEOMS").find(out.parity) == std::string::npos) return false;
    if (f[2] != "5" && f[2] != "6" && f[2] != "7" && f[2] != "8") return false;
    out.dataBits = f[2][0] - '0';
    if (f[3] != "1" && f[3] != "2") return false;
    out.stopBits = f[3][0] - '0';
    return true;
}

// How many LineFinishing objects are alive; while above zero, waits do not watch for termination.
std::atomic<int> lineFinishing{0};

// What the line's waits watch beside the line: -1, which poll() passes over, while a controller's
// writes are let finish.
int cutBy() { return lineFinishing.load() > 0 ? -1 : terminationFd(); }

}  // namespace

LineFinishing::LineFinishing() { lineFinishing.fetch_add(1); }

LineFinishing::~LineFinishing() { lineFinishing.fetch_sub(1); }

// True only when termination was asked and no LineFinishing is alive.
bool lineWaitsCut() { return terminationAsked() && lineFinishing.load() == 0; }

// Port 3 takes QZ510_COM3 from the environment when set and non-empty, else the stored Ports/COM3
// setting when non-empty, else /dev/ttyS2.
std::string devicePathForPort(int n) {
    std::string name = "COM" + std::to_string(n);
    if (const char* env = std::getenv(("QZ510_" + name).c_str()); env && *env) return env;
    std::string stored = GetSetting("Ports", name);
    if (!stored.empty()) return stored;
    return "/dev/ttyS" + std::to_string(n - 1);
}

SerialControl::SerialControl() = default;

SerialControl::~SerialControl() {
    if (fd_ >= 0) ::close(fd_);
}

void SerialControl::requireOpen() const {
    if (fd_ < 0) raiseSerial(ErrPortNotOpen);
}

// The number can change only while the port is closed; 0 or less is invalid, and no upper bound is
// checked here, so a missing device shows only at open.
void SerialControl::setCommPort(std::int16_t port) {
    if (PortOpen()) raiseSerial(ErrPortAlreadyOpen);
    if (port < 1) raiseSerial(ErrInvalidPort);
    commPort_ = port;
}

// The text is checked before it is stored, so a rejected text leaves the old settings in force; an
// open port takes the new ones at once.
void SerialControl::setSettings(const std::string& settings) {
    LineSettings ls{};
    if (!parseSettings(settings, ls)) raiseStd(ErrInvalidPropertyValue);
    settings_ = settings;
    if (fd_ >= 0) applyLineSettings();
}

// From applyLineSettings: 1 is XON/XOFF, 2 is RTS/CTS, 3 both, 0 neither.
void SerialControl::setHandshaking(std::int16_t code) {
    if (code < 0 || code > 3) raiseStd(ErrInvalidPropertyValue);
    handshaking_ = code;
    if (fd_ >= 0) applyLineSettings();
}

void SerialControl::applyLineSettings() {
    LineSettings ls{};
    // The result goes unchecked because setSettings stores only texts that parse.
    parseSettings(settings_, ls);
    termios t{};
    // Where the attributes cannot be read, the line is left as it was.
    if (tcgetattr(fd_, &t) != 0) return;
    cfmakeraw(&t);
    cfsetispeed(&t, ls.speed);
    cfsetospeed(&t, ls.speed);
    t.c_cflag |= CLOCAL | CREAD;
    // Every framing and flow bit is cleared first, so nothing of an earlier setting lingers.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // 5 to 8 data bits index 0 to 3: 8 picks CS8.
    t.c_cflag |= sizes[ls.dataBits - 5];
    switch (ls.parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (ls.stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (handshaking_ == 1 || handshaking_ == 3) t.c_iflag |= IXON | IXOFF;
    if (handshaking_ == 2 || handshaking_ == 3) t.c_cflag |= CRTSCTS;
    // Reads return at once with whatever has arrived, as the non-blocking descriptor expects.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // A pseudo-terminal keeps its own framing; it takes the call all the same.
    tcsetattr(fd_, TCSANOW, &t);
}

void SerialControl::setPortOpen(bool open) {
    // Opening an open port raises; closing a closed port does nothing.
    if (open == (fd_ >= 0)) {
        if (open) raiseSerial(ErrPortAlreadyOpen);
        return;
    }
    if (!open) {
        // Output still queued after the caller's drain is dropped, so that close never
        // blocks; the exclusive mark goes with us so that the port can be opened again.
        if (modemLines_) tcflush(fd_, TCOFLUSH);
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
        // Bytes of this session must not show up after the next open.
        rx_.clear();
        tx_.clear();
        return;
    }
    std::string path = devicePathForPort(commPort_);
    // O_NONBLOCK keeps the open from waiting for the line and makes every read and write return at
    // once; O_NOCTTY keeps the device from becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY comes from another holder's exclusive mark; a missing device is an invalid port,
        // and any other failure counts as unavailable hardware.
        if (errno == EBUSY) raiseSerial(ErrPortAlreadyOpen);
        if (errno == ENOENT || errno == ENXIO || errno == ENODEV) raiseSerial(ErrInvalidPort);
        raiseSerial(ErrHardwareUnavailable);
    }
    termios t{};
    // A file that is not a terminal fails here and is closed before the error.
    if (tcgetattr(fd, &t) != 0) {
        ::close(fd);
        raiseSerial(ErrInvalidPort);
    }
    ioctl(fd, TIOCEXCL);
    int bits = 0;
    // Telling a real line from a pseudo-terminal, which answers no modem-line query; the flushes
    // go by it.
    modemLines_ = ioctl(fd, TIOCMGET, &bits) == 0;
    fd_ = fd;
    rx_.clear();
    tx_.clear();
    applyLineSettings();
    // Drops whatever the device held from before the open.
    tcflush(fd_, TCIOFLUSH);
}

bool SerialControl::modemCts() const {
    int bits = 0;
    // Where the lines cannot be read, CTS counts as held.
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CTS) != 0;
}

bool SerialControl::CTSHolding() const {
    requireOpen();
    return modemCts();
}

// Stops at a short read, at end of input or at an error such as EAGAIN on an empty line.
void SerialControl::pump() {
    char buf[512];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            rx_.append(buf, static_cast<size_t>(n));
            // A short read took all that was there: asking again would only hear "nothing".
            if (static_cast<size_t>(n) < sizeof buf) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

// What the device will not take now stays in tx_ for the next flush.
void SerialControl::flushTx() {
    while (!tx_.empty()) {
        ssize_t n = ::write(fd_, tx_.data(), tx_.size());
        if (n > 0) {
            tx_.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

std::int16_t SerialControl::InBufferCount() {
    requireOpen();
    pump();
    // 40000 buffered bytes report 32767.
    return static_cast<std::int16_t>(std::min<size_t>(rx_.size(), INT16_MAX));
}

// Whatever value is given, all input goes: the device's queue, anything that arrived after that
// flush, then rx_.
void SerialControl::setInBufferCount(std::int16_t) {
    requireOpen();
    tcflush(fd_, TCIFLUSH);
    pump();
    rx_.clear();
}

std::int16_t SerialControl::OutBufferCount() {
    requireOpen();
    flushTx();
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
    // Unsent bytes of tx_ plus the device's own queue; a failed query counts that queue as empty.
    return static_cast<std::int16_t>(std::min<size_t>(tx_.size() + static_cast<size_t>(queued), INT16_MAX));
}

void SerialControl::setOutBufferCount(std::int16_t) {
    requireOpen();
    tx_.clear();
    // A pseudo-terminal hands bytes on at once, though its reader may not have taken them
    // yet: flushing there would lose a frame that a real line has already sent.
    if (modemLines_) tcflush(fd_, TCOFLUSH);
}

std::string SerialControl::Input() {
    requireOpen();
    pump();
    // inputLen_ of 0 or less takes everything; 5 with 12 buffered takes 5 and leaves 7.
    size_t n = inputLen_ <= 0 ? rx_.size() : std::min<size_t>(rx_.size(), static_cast<size_t>(inputLen_));
    std::string out = rx_.substr(0, n);
    rx_.erase(0, n);
    return out;
}

void SerialControl::Output(const std::string& data) {
    requireOpen();
    tx_ += data;
    flushTx();
}

bool SerialControl::waitForInput(int ms) {
    requireOpen();
    flushTx();
    if (!rx_.empty()) return true;
    if (ms <= 0) {
        pump();
        return !rx_.empty();
    }
    // poll() answers at once when something is already waiting, so no read goes before it.
    // SIGTERM cuts the wait short.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // POLLOUT is asked only while output waits, so the poll also wakes to send it; a -1 descriptor
    // is passed over.
    pollfd p[2] = {{fd_, static_cast<short>(POLLIN | (tx_.empty() ? 0 : POLLOUT)), 0}, {cutBy(), POLLIN, 0}};
    int r = ::poll(p, 2, ms);
    if (r > 0 && (p[0].revents & POLLOUT)) flushTx();
    pump();
    if (!rx_.empty()) return true;
    // Woken by termination with nothing received: no input.
    if (p[1].revents) return false;
    if (r > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // A line with no peer reports hang-up at once; wait out the time instead of spinning.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() > 0) ::poll(&p[1], 1, static_cast<int>(left.count()));
    }
    return false;
}

void SerialControl::waitReceiving(std::chrono::microseconds time) {
    requireOpen();
    flushTx();
    if (time.count() <= 0) return;
    // Only output still queued or a hang-up wakes the poll, and SIGTERM ends the wait; the rest
    // of the time is slept.
    const auto until = std::chrono::steady_clock::now() + time;
    // 1500 microseconds give {0, 1500000}, so ppoll keeps a precision that poll's milliseconds
    // would lose.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
    const timespec span{static_cast<time_t>(seconds.count()),
                        static_cast<long>(std::chrono::nanoseconds(time - seconds).count())};
    pollfd p[2] = {{fd_, static_cast<short>(tx_.empty() ? 0 : POLLOUT), 0}, {cutBy(), POLLIN, 0}};
    int r = ::ppoll(p, 2, &span, nullptr);
    // A timeout means the whole time has passed; termination ends the wait at once.
    if (r <= 0 || p[1].revents) return;
    if (p[0].revents & POLLOUT) flushTx();
    // Woken early by output or a hang-up, sleep out the rest of the time.
    std::this_thread::sleep_until(until);
}

void SerialControl::waitForOutput(int ms) {
    requireOpen();
    flushTx();
    // With nothing left to send, a positive wait still sleeps up to 10 ms.
    if (tx_.empty() || ms <= 0) {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
        return;
    }
    pollfd p{fd_, POLLOUT, 0};
    int r = ::poll(&p, 1, ms);
    // A hang-up answers at once, so the whole time is slept instead.
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    flushTx();
}

}  // namespace platform
