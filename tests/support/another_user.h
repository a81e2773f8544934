#pragma once
// Running a piece of a test in a child process, as another user where the suite runs as the
// superuser, and a folder that user may reach.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <grp.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

// What inChild gives where this system lets no process be traced.
inline constexpr int kNoTracing = 251;

// A user and its group, none other; any will do where the suite runs as the superuser.
struct User {
    uid_t uid;
    gid_t gid;
};
// The user of inChild's `asAnotherUser`.
inline constexpr User kAnotherUser{65534, 65534};

// Becomes `user` where this process is the superuser; false where it cannot.
inline bool becomeUser(const User& user) {
    return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0);
}

// Runs `f` in a child process as `user`, where this one is the superuser, and gives what it gave,
// or -1 when the child did not end by itself. `atEachSystemCall`: called while the child is
// stopped before and after each system call `f` makes, so that it sees every state the child
// leaves between two calls, however short.
inline int inChild(const std::function<int()>& f, const std::optional<User>& user,
                   const std::function<void()>& atEachSystemCall = {}) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (user && !becomeUser(*user)) ::_exit(250);
        if (atEachSystemCall) {
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNoTracing);
            ::raise(SIGSTOP);
        }
        ::_exit(f());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    if (atEachSystemCall && WIFSTOPPED(status)) {
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        int signal = 0;
        while (::ptrace(PTRACE_SYSCALL, child, nullptr, signal) == 0 && ::waitpid(child, &status, 0) == child &&
               WIFSTOPPED(status)) {
            signal = 0;
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) atEachSystemCall();
            else signal = WSTOPSIG(status);  // the child's own, passed on
        }
        if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `asAnotherUser`: as an unprivileged user where this one is the superuser, who may write any file.
inline int inChild(const std::function<int()>& f, bool asAnotherUser = false,
                   const std::function<void()>& atEachSystemCall = {}) {
    return inChild(f, asAnotherUser ? std::optional<User>(kAnotherUser) : std::nullopt, atEachSystemCall);
}

// `f` in a child process as `user`, where this one is the superuser, which goes on running (holding
// what `f` opened) until this goes. told(): what `f` gave, or -1 when the child told nothing.
class RunningChild {
public:
    RunningChild(const std::function<int()>& f, const std::optional<User>& user) {
        int told[2], end[2];
        if (::pipe(told) != 0) return;
        if (::pipe(end) != 0) {
            ::close(told[0]);
            ::close(told[1]);
            return;
        }
        std::fflush(nullptr);
        child_ = ::fork();
        if (child_ == 0) {
            ::close(told[0]);
            ::close(end[1]);
            const char byte = static_cast<char>(user && !becomeUser(*user) ? 250 : f());
            if (::write(told[1], &byte, 1) != 1) ::_exit(1);
            char ended;
            while (::read(end[0], &ended, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(told[1]);
        ::close(end[0]);
        end_ = end[1];
        unsigned char byte = 0;
        if (child_ > 0 && ::read(told[0], &byte, 1) == 1) told_ = byte;
        ::close(told[0]);
    }
    ~RunningChild() {
        if (end_ >= 0) ::close(end_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    int told() const { return told_; }

private:
    pid_t child_ = -1;
    int end_ = -1;
    int told_ = -1;
};

// A temporary folder that everybody may write in and that the user inChild runs as may reach: the
// suite's TMPDIR may lie in a folder of the superuser's own, so then one under /tmp or /var/tmp.
// Null where there is no such place.
inline std::unique_ptr<QTemporaryDir> folderForAnotherUser() {
    for (const QString& base : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        const QByteArray where = QFile::encodeName(base);
        if (inChild([&] { return ::access(where.constData(), X_OK); }, true) != 0) continue;
        auto dir = std::make_unique<QTemporaryDir>(base + "/qz-test-XXXXXX");
        if (dir->isValid() && ::chmod(QFile::encodeName(dir->path()).constData(), 0777) == 0) return dir;
    }
    return nullptr;
}

}  // namespace testsupport
