// String tables, the settings store, the mapping of port names to devices and the serial
// control's waits on a pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>

#include "serial_control.h"
#include "settings_store.h"
#include "string_table.h"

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

TEST_F(StoreTest, PortNameToDevice) {
    EXPECT_EQ(platform::devicePathForPort(3), "/dev/ttyS2");
    platform::SaveSetting("Ports", "COM3", "/dev/ttyUSB0");
    EXPECT_EQ(platform::devicePathForPort(3), "/dev/ttyUSB0");
    setenv("QZ510_COM3", "/tmp/line", 1);
    EXPECT_EQ(platform::devicePathForPort(3), "/tmp/line");
    unsetenv("QZ510_COM3");
}

// The wait for the rest of a reply is not ended by characters arriving meanwhile (they are
// read together afterwards), nor by a line whose other end is gone.
TEST(SerialWait, TheRestOfAReplyIsSleptThrough) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    constexpr auto kWait = 60ms;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    setenv("QZ510_COM9", ptsname(master), 1);
    platform::SerialControl control;
    control.setCommPort(9);
    control.setPortOpen(true);

    ASSERT_EQ(write(master, "ab", 2), 2);
    auto start = Clock::now();
    control.waitReceiving(kWait);
    EXPECT_GE(Clock::now() - start, kWait);
    std::string taken;
    for (int i = 0; i < 100 && taken.size() < 2; ++i, control.waitForInput(50)) taken += control.Input();
    EXPECT_EQ(taken, "ab");

    close(master);
    start = Clock::now();
    control.waitReceiving(kWait);
    EXPECT_GE(Clock::now() - start, kWait);
    control.setPortOpen(false);
    unsetenv("QZ510_COM9");
}

}  // namespace
