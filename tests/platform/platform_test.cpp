// String tables, the settings store, the mapping of port names to devices and the serial
// control's waits on a pseudo-terminal, also at SIGTERM.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "serial_control.h"
#include "settings_store.h"
#include "string_table.h"
#include "termination.h"

namespace {

TEST(StringTable, EscapesAndLanguageFallback) {
    const std::string en = "# comment\n1\tFirst\n2\t\\sblank both ends\\s\n3\ttab\\there\\nline \\\\ end\r\nbad line\nx\tnot an id\n";
    const std::string ja = "1\t最初\n";
    platform::StringTable english(en, ja, false);
    EXPECT_EQ(english.text(1), "First");
    EXPECT_EQ(english.text(2), " blank both ends ");
    EXPECT_EQ(english.text(3), "tab\there\nline \\ end");
    EXPECT_EQ(english.text(4), "");
    EXPECT_FALSE(english.has(4));
    platform::StringTable japanese(en, ja, true);
    EXPECT_EQ(japanese.text(1), "最初");
    EXPECT_EQ(japanese.text(2), " blank both ends ");
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    QTemporaryDir dir;
};

TEST_F(StoreTest, KeysComparedWithoutCase) {
    using platform::GetSetting;
    using platform::SaveSetting;
    EXPECT_EQ(GetSetting(platform::kSection, "Port", "COM1"), "COM1");
    SaveSetting(platform::kSection, "Port", "COM3");
    EXPECT_EQ(GetSetting(platform::kSection, "PORT"), "COM3");
    SaveSetting(platform::kSection, "pORt", "COM4");
    EXPECT_EQ(GetSetting(platform::kSection, "port"), "COM4");
    SaveSetting(platform::kSection, "LogName 3", " spaced ");
    EXPECT_EQ(GetSetting(platform::kSection, "logname 3"), " spaced ");
    platform::DeleteSetting(platform::kSection, "PORT");
    EXPECT_EQ(GetSetting(platform::kSection, "Port", "none"), "none");
}

// The keys of a batch (the exit's) go to the file in one write, when the outermost batch ends;
// until then the file stays as it was, and reads already see them.
TEST_F(StoreTest, ABatchIsWrittenOnceAtItsEnd) {
    using platform::GetSetting;
    using platform::SaveSetting;
    auto file = [] {
        QFile f(QString::fromStdString(platform::settingsFilePath()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    SaveSetting(platform::kSection, "Port", "COM1");
    SaveSetting(platform::kSection, "Speed", "9600");
    const QByteArray before = file();
    {
        platform::SettingsBatch outer;
        {
            platform::SettingsBatch inner;
            SaveSetting(platform::kSection, "Port", "COM2");
            platform::DeleteSetting(platform::kSection, "Speed");
        }
        EXPECT_EQ(file(), before);
        EXPECT_EQ(GetSetting(platform::kSection, "Port"), "COM2");
        EXPECT_EQ(GetSetting(platform::kSection, "Speed", "none"), "none");
    }
    EXPECT_TRUE(file().contains("port=COM2"));
    EXPECT_FALSE(file().contains("speed"));
}

TEST_F(StoreTest, PortNameToDevice) {
    EXPECT_EQ(platform::devicePathForPort(3), "/dev/ttyS2");
    platform::SaveSetting("Ports", "COM3", "/dev/ttyUSB0");
    EXPECT_EQ(platform::devicePathForPort(3), "/dev/ttyUSB0");
    setenv("QZ510_COM3", "/tmp/line", 1);
    EXPECT_EQ(platform::devicePathForPort(3), "/tmp/line");
    unsetenv("QZ510_COM3");
}

// COM9 open on the far end of a pseudo-terminal; `master` is the near end.
class SerialWait : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        setenv("QZ510_COM9", ptsname(master), 1);
        control.setCommPort(9);
        control.setPortOpen(true);
    }
    void TearDown() override {
        control.setPortOpen(false);
        unsetenv("QZ510_COM9");
        hangUp();
    }
    // The near end goes: the line has no other end.
    void hangUp() {
        if (master >= 0) close(master);
        master = -1;
    }
    int master = -1;
    platform::SerialControl control;
};

// The wait for the rest of a reply is not ended by characters arriving meanwhile (they are
// read together afterwards), nor by a line whose other end is gone.
TEST_F(SerialWait, TheRestOfAReplyIsSleptThrough) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    constexpr auto kWait = 60ms;
    ASSERT_EQ(write(master, "ab", 2), 2);
    auto start = Clock::now();
    control.waitReceiving(kWait);
    EXPECT_GE(Clock::now() - start, kWait);
    std::string taken;
    for (int i = 0; i < 100 && taken.size() < 2; ++i, control.waitForInput(50)) taken += control.Input();
    EXPECT_EQ(taken, "ab");

    hangUp();
    start = Clock::now();
    control.waitReceiving(kWait);
    EXPECT_GE(Clock::now() - start, kWait);
}

// SIGTERM that comes during a wait on the line ends it at once.
TEST_F(SerialWait, SigtermEndsTheWait) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    constexpr auto kWait = 5000ms;
    ASSERT_TRUE(platform::catchTermination());
    const struct {
        const char* wait;
        std::function<void()> run;
    } waits[] = {
        {"for input", [&] { EXPECT_FALSE(control.waitForInput(kWait.count())); }},
        {"for the rest of a reply", [&] { control.waitReceiving(kWait); }},
        // A line with no other end reports hang-up at once, and the time is waited out.
        {"for input, the other end gone", [&] {
             hangUp();
             EXPECT_FALSE(control.waitForInput(kWait.count()));
         }},
    };
    // The signal is taken by another thread, as it may be in the program (Qt has threads of its
    // own): the wait is not interrupted, only woken.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, nullptr), 0);
    for (const auto& w : waits) {
        SCOPED_TRACE(w.wait);
        // Sent a little after the wait began (sent before, it ends the wait at once as well).
        std::thread sender([&term] {
            pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
            std::this_thread::sleep_for(100ms);
            kill(getpid(), SIGTERM);
        });
        const auto start = Clock::now();
        w.run();
        EXPECT_LT(Clock::now() - start, kWait / 5);
        sender.join();
        EXPECT_TRUE(platform::terminationAsked());
        // The wake is emptied, so that the next wait meets SIGTERM under way too.
        char bytes[16];
        while (read(platform::terminationFd(), bytes, sizeof bytes) > 0) {
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
}

}  // namespace
