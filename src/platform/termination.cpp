#include "termination.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>
#include <system_error>
#include <thread>

namespace platform {

namespace {

std::atomic<bool> asked{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Work that finishes living now; kEnded once the end has come, after which none begins.
std::atomic<int> finishing{0};
constexpr int kEnded = std::numeric_limits<int>::min() / 2;
// When work that finishes last ended, on the steady clock.
std::atomic<std::chrono::steady_clock::rep> finishedAt{0};
static_assert(std::atomic<std::chrono::steady_clock::rep>::is_always_lock_free);
// What comes after such work (the next step of the end, the next save) starts within this.
constexpr std::chrono::milliseconds kAfterFinishing{200};
int wake[2] = {-1, -1};

void onTermination(int) {
    // Only what a signal handler may do. The byte is never read: the pipe stays readable.
    asked.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
}

}  // namespace

bool catchTermination() {
    if (wake[0] < 0 && ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, nullptr) != 0) return false;
    // A mask inherited blocked would hold the signal back for good.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    return pthread_sigmask(SIG_UNBLOCK, &term, nullptr) == 0;
}

void endWithin(std::chrono::milliseconds limit, std::chrono::milliseconds bound) {
    // The signal stays the program's own: the thread that waits for it takes none.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        std::thread([limit, bound] {
            pollfd p{wake[0], POLLIN, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            using Clock = std::chrono::steady_clock;
            const auto signalled = Clock::now();
            std::this_thread::sleep_for(limit);
            // Work that finishes is let finish, and the program then ends as it does; the bound
            // holds should it not. The end comes only while no such work lives, and from then on
            // none begins: none is cut the moment it has begun, leaving half a file.
            for (;;) {
                if (Clock::now() - signalled >= bound) break;
                const bool justEnded =
                    Clock::now() - Clock::time_point(Clock::duration(finishedAt.load())) < kAfterFinishing;
                int none = 0;
                if (!justEnded && finishing.compare_exchange_strong(none, kEnded)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::_exit(0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the program ends by its own steps only.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

FinishingWork::FinishingWork() {
    // The end has come: this work waits for it instead of being cut half done.
    if (finishing.fetch_add(1) < 0)
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

FinishingWork::~FinishingWork() {
    finishedAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
    finishing.fetch_sub(1);
}

bool terminationAsked() { return asked.load(); }

int terminationFd() { return wake[0]; }

}  // namespace platform
