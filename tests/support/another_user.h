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

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

namespace testsupport {

// What inChild gives where this system lets no process be traced.
inline constexpr int kNoTracing = 251;

// Runs `f` in a child process and gives what it gave, or -1 when the child did not end by itself.
// `asAnotherUser`: as an unprivileged user where this one is the superuser, who may write any file.
// `atEachSystemCall`: called while the child is stopped before and after each system call `f`
// makes, so that it sees every state the child leaves between two calls, however short.
inline int inChild(const std::function<int()>& f, bool asAnotherUser = false,
                   const std::function<void()>& atEachSystemCall = {}) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (asAnotherUser && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(250);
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
