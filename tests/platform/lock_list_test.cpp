// The system's list of locks as the program reads it: every kind of lock and a waiting request on
// one file, as the system writes them, and a list longer than any real one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "lock_list.h"

namespace {

using platform::ListedLock;

struct Fd {
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

struct flock range(short type, off_t start) {
    struct flock r {};
    r.l_type = type;
    r.l_whence = SEEK_SET;
    r.l_start = start;
    return r;
}

void* waitForWriteLock(void* fd) {
    struct flock tail = range(F_WRLCK, 1ll << 40);
    ::fcntl(*static_cast<int*>(fd), F_OFD_SETLKW, &tail);
    return nullptr;
}

bool same(const ListedLock& a, const ListedLock& b) {
    return a.kind == b.kind && a.write == b.write && a.waiting == b.waiting && a.pid == b.pid && a.start == b.start;
}

TEST(LockList, EveryKindOfLockOnTheFileAndNoOtherFilesLocks) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("file").toStdString(), other = dir.filePath("other").toStdString();
    const Fd flocked(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)), posix(::open(path.c_str(), O_RDWR | O_CLOEXEC)),
        ofd(::open(path.c_str(), O_RDWR | O_CLOEXEC)), writer(::open(path.c_str(), O_RDWR | O_CLOEXEC)),
        elsewhere(::open(other.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(flocked.fd, LOCK_SH | LOCK_NB), 0);
    struct flock read = range(F_RDLCK, 0);
    ASSERT_EQ(::fcntl(posix.fd, F_SETLK, &read), 0);
    ASSERT_EQ(::fcntl(ofd.fd, F_OFD_SETLK, &read), 0);
    ASSERT_EQ(::flock(elsewhere.fd, LOCK_EX | LOCK_NB), 0);
    // A request for a write lock that the read locks keep waiting.
    pthread_t waiting;
    int writerFd = writer.fd;
    ASSERT_EQ(::pthread_create(&waiting, nullptr, waitForWriteLock, &writerFd), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const std::vector<ListedLock> expected = {
        {ListedLock::Kind::Flock, false, false, ::getpid(), 0},
        {ListedLock::Kind::Posix, false, false, ::getpid(), 0},
        {ListedLock::Kind::OpenFileDescription, false, false, -1, 0},
        {ListedLock::Kind::OpenFileDescription, true, true, -1, 1ll << 40},
    };
    std::optional<std::vector<ListedLock>> listed;
    for (int tries = 0; tries < 1000; ++tries) {
        listed = platform::locksOn(st.st_dev, st.st_ino);
        if (!listed || listed->size() >= expected.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The read locks let go, the request is granted and its thread ends.
    struct flock none = range(F_UNLCK, 0);
    ASSERT_EQ(::fcntl(posix.fd, F_SETLK, &none), 0);
    ASSERT_EQ(::fcntl(ofd.fd, F_OFD_SETLK, &none), 0);
    ::pthread_join(waiting, nullptr);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), expected.size());
    for (const ListedLock& lock : expected)
        EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [&](const ListedLock& l) { return same(l, lock); }))
            << static_cast<int>(lock.kind) << " write " << lock.write << " waiting " << lock.waiting;
}

// A list longer than any real system's is not read; one within the bound is, to its end.
TEST(LockList, AListLongerThanTheBoundIsNotRead) {
    QTemporaryDir dir;
    const std::string line = "1: FLOCK  ADVISORY  WRITE 1234 fe:01:5678 0 EOF\n";
    for (const bool longer : {false, true}) {
        SCOPED_TRACE(longer ? "longer than the bound" : "within it");
        const std::string path = dir.filePath(longer ? "long" : "short").toStdString();
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        const std::size_t lines = platform::kLockListBound / line.size() + (longer ? 1 : 0);
        for (std::size_t i = 0; i < lines; ++i) std::fputs(line.c_str(), f);
        std::fclose(f);
        const auto listed = platform::locksOn(makedev(0xfe, 0x01), 5678, path.c_str());
        EXPECT_EQ(listed.has_value(), !longer);
        if (listed) {
            EXPECT_EQ(listed->size(), lines);
        }
    }
}

}  // namespace
