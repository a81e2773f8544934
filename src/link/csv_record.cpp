#include "csv_record.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "lock_list.h"
#include "termination.h"
#include "whole_file.h"

namespace qz {

namespace {

// Opens the file at `path` to write, with `flags` besides: to read as well where the user may
// (`canRead`). Gives 0 and the descriptor in `fd`, or the error number.
int openToWrite(const std::string& path, int flags, int& fd, bool& canRead) {
    int opened = openFile(path, O_RDWR | flags, 0666, fd);
    canRead = opened == 0;
    if (opened == EACCES) opened = openFile(path, O_WRONLY | flags, 0666, fd);
    return opened;
}

// Writes `text` at the end of the open file `fd` (emptied first where `replace`), whose length
// before goes to `end`; a write that fails is taken back whole. Gives 0, or the error number.
int appendAt(int fd, bool canRead, const std::string& text, bool replace, off_t& end) {
    if (replace && ::ftruncate(fd, 0) != 0) return errno;
    end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return errno;
    std::string out;
    char last = '\n';
    if (end > 0 && canRead && ::pread(fd, &last, 1, end - 1) == 1 && last != '\n') out = "\r\n";
    out += text;
    std::size_t done = 0;
    const int err = writeAll(fd, out, done);
    if (done < out.size() && ::ftruncate(fd, end) != 0) {
        // Nothing more can be done; the next record still starts on a line of its own.
    }
    return err;
}

// A lock of `type` from byte `start` to the end of the file, however far it grows.
struct flock lockFrom(short type, off_t start) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    return range;
}

// Whether another than the open file description `fd` holds a write lock on any part of its file,
// or that cannot be told. Only writers conflict with a read lock.
bool anotherWriterHolds(int fd) {
    struct flock probe = lockFrom(F_RDLCK, 0);
    return ::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

// How long a start looks for its own waiting request in the system's list, and how long it must
// see it there alone.
constexpr std::chrono::seconds kRequestShowsWithin{5};
constexpr std::chrono::milliseconds kAloneFor{100};

}  // namespace

// The write lock asked for through the description `fd`, from `mark` on: a byte far past any
// log, its own to each request, by which the system's list shows which waiting request is this one.
struct WriteLockRequest {
    int fd = -1;
    off_t mark = 0;
    std::atomic<int> result{-1};  // -1 while it waits; then 0, or the error number
    std::atomic<bool> stop{false};
    pthread_t thread{};
};

namespace {

// Ends a request's wait: the only signal its thread takes, with a handler that does nothing, so
// that the wait returns (the thread is not cancelled: it ends as any thread does).
const int kWakeSignal = SIGRTMIN + 3;

void wakeHandler(int) {}

bool wakeSignalHandled() {
    static const bool handled = [] {
        struct sigaction action {};
        action.sa_handler = wakeHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no restart: the wait returns EINTR
        return ::sigaction(kWakeSignal, &action, nullptr) == 0;
    }();
    return handled;
}

void* waitForWriteLock(void* arg) {
    auto* request = static_cast<WriteLockRequest*>(arg);
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, kWakeSignal);
    pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
    struct flock tail = lockFrom(F_WRLCK, request->mark);
    int got;
    while ((got = ::fcntl(request->fd, F_OFD_SETLKW, &tail)) != 0 && errno == EINTR && !request->stop.load()) {
    }
    request->result.store(got == 0 ? 0 : errno);
    return nullptr;
}

off_t newMark() {
    static std::atomic<unsigned> count{0};
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long own = ((static_cast<unsigned long long>(::getpid()) & 0x3fffff) << 30) |
                                   ((now ^ (count.fetch_add(1) * 0x9e3779b1ull)) & 0x3fffffff);
    return static_cast<off_t>((1ull << 62) | own);
}

}  // namespace

int appendWhole(const std::string& path, const std::string& text, bool replace) {
    int fd = -1;
    bool canRead = false;
    if (const int opened = openToWrite(path, O_CREAT | (replace ? O_TRUNC : 0), fd, canRead)) return opened;
    off_t end = 0;
    int err = appendAt(fd, canRead, text, false, end);
    if (::close(fd) != 0 && err == 0) {
        err = errno;
        // A file system may report a lost write only at the close: take the whole text back.
        int again = -1;
        if (openFile(path, O_WRONLY | O_NONBLOCK, 0, again) == 0) {
            if (::ftruncate(again, end) != 0) {
            }
            ::close(again);
        }
    }
    return err;
}

WriterLock::WriterLock() = default;

WriterLock::~WriterLock() { release(); }

int WriterLock::take(const std::string& path, bool make) {
    release();
    // openFile refuses a name that is no regular file without waiting on it.
    if (const int opened = openToWrite(path, make ? O_CREAT : 0, fd_, canRead_)) {
        fd_ = -1;
        return opened;
    }
    const int held = hold();
    if (held != 0) release();
    return held;
}

int WriterLock::hold() {
    struct flock whole = lockFrom(F_WRLCK, 0);
    if (::fcntl(fd_, F_OFD_SETLK, &whole) == 0) return 0;
    if (errno != EAGAIN && errno != EACCES) return 0;
    if (anotherWriterHolds(fd_)) return EWOULDBLOCK;
    return waitBehindReaders();
}

int WriterLock::waitBehindReaders() {
    // From here on no writer's write lock can be had, as under a write lock of this copy's. A user
    // who may write the file but not read it can hold no read lock, and cannot tell that this copy
    // alone would write it: a request granted as the readers let go may be overtaken.
    struct flock whole = lockFrom(F_RDLCK, 0);
    if (::fcntl(fd_, F_OFD_SETLK, &whole) != 0) return EWOULDBLOCK;
    struct stat st {}, again {};
    if (::fstat(fd_, &st) != 0) return errno;
    auto request = std::make_unique<WriteLockRequest>();
    // Another description of the very file held, whose request this one's own read lock keeps
    // waiting as long as logging runs, whoever else comes and goes.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    request->fd = ::open(self.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (request->fd < 0) return EWOULDBLOCK;
    if (::fstat(request->fd, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
        ::close(request->fd);
        return EWOULDBLOCK;
    }
    request->mark = newMark();
    if (!wakeSignalHandled()) {
        ::close(request->fd);
        return EWOULDBLOCK;
    }
    // The thread takes no signal but the one that ends its wait: the program's own stay with the program's threads.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const int made = ::pthread_create(&request->thread, nullptr, waitForWriteLock, request.get());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (made != 0) {
        ::close(request->fd);
        return EWOULDBLOCK;
    }
    waiting_ = std::move(request);
    // Of two copies that start together, the one whose request shows later sees the other's. A
    // request woken as a reader lets go shows again as soon as its thread runs: this one is
    // taken for alone only once it has been so for a while.
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + kRequestShowsWithin;
    std::optional<Clock::time_point> alone;
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
        // This copy's own read lock keeps the request waiting: one that no longer waits is no sign.
        if (waiting_->result.load() >= 0 || anotherWriterHolds(fd_)) break;
        const auto listed = platform::locksOn(st.st_dev, st.st_ino);
        if (!listed) break;
        bool mine = false, another = false;
        for (const platform::ListedLock& lock : *listed) {
            // A flock may be asked for by anybody who may read the file.
            if (!lock.waiting || !lock.write || lock.kind == platform::ListedLock::Kind::Flock ||
                lock.kind == platform::ListedLock::Kind::Other)
                continue;
            (lock.kind == platform::ListedLock::Kind::OpenFileDescription && lock.start == waiting_->mark ? mine
                                                                                                          : another) = true;
        }
        if (another) break;
        if (mine && !alone) alone = Clock::now();
        if (alone && Clock::now() - *alone >= kAloneFor) return 0;
        if (platform::terminationAsked()) {
            stopWaiting();
            return EINTR;
        }
        if (Clock::now() >= until) break;
        std::this_thread::sleep_for(pause);
    }
    stopWaiting();
    return EWOULDBLOCK;
}

void WriterLock::stopWaiting() {
    if (!waiting_) return;
    // Again until it ends: a signal that came just before the wait began would leave it waiting.
    waiting_->stop.store(true);
    while (waiting_->result.load() < 0) {
        ::pthread_kill(waiting_->thread, kWakeSignal);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::pthread_join(waiting_->thread, nullptr);
    ::close(waiting_->fd);
    waiting_.reset();
}

int WriterLock::append(const std::string& text, bool replace) {
    if (fd_ < 0) return EBADF;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    if (st.st_nlink == 0) return ENOENT;
    // A file system may report a lost write only at a close, which it is asked at the close of
    // any descriptor of the file: a second one, so that the file stays held.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno;
    off_t end = 0;
    int err = appendAt(fd, canRead_, text, replace, end);
    if (::close(fd) != 0 && err == 0) {
        err = errno;
        if (::ftruncate(fd_, end) != 0) {
        }
    }
    return err;
}

void WriterLock::release() {
    stopWaiting();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace qz
