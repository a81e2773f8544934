// The alarm history file under write failures: every record whole or absent, the next one on a
// line of its own, and message 414 with the system's reason once for a run of failures.

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "log_fixture.h"
#include "startup.h"

namespace {

using testsupport::csvRecords;
using testsupport::fileText;

class HistoryFileTest : public testsupport::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(home() + "/History"));
        path = home() + "/History/His_2026_3_12_12_0.txt";
        s.HistoryFile = path.toStdString();
        w->link->History_Start(historyFileHead(QDate(2026, 3, 12)));
        ASSERT_TRUE(msgs.shown.empty());
    }
    // `n` records of negative acknowledgements, one a second, from channel 15 on.
    void record(int n) {
        for (int i = 0; i < n; ++i) {
            clock = testsupport::plusSeconds(clock, 1);
            w->link->History_Write("NAK", 14 + i % 3, 0);
        }
    }
    qint64 size() const { return QFileInfo(path).size(); }
    static std::string failure(int err) { return platform::ResText(414) + "\n" + std::strerror(err); }
    // The records after the two head lines, each checked to have its three fields.
    std::size_t wholeRecords() const {
        const auto records = csvRecords(fileText(path));
        EXPECT_GE(records.size(), 2u);
        for (std::size_t i = 2; i < records.size(); ++i) {
            EXPECT_EQ(records[i].size(), 3u) << "record " << i;
            if (records[i].size() == 3) {
                EXPECT_EQ(records[i][2], platform::ResText(412));
            }
        }
        EXPECT_TRUE(fileText(path).ends_with("\r\n"));
        return records.size() < 2 ? 0 : records.size() - 2;
    }
    QString path;
};

TEST_F(HistoryFileTest, AFullDiskLosesWholeRecordsOnlyAndIsToldOncePerRun) {
    record(3);
    struct Case {
        const char* what;
        qint64 room;  // bytes of the first failing record that fit
    } cases[] = {
        {"the disk fills part-way through a record", 30},
        {"the disk is full at a record's start", 0},
    };
    std::size_t kept = 3, told = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = fileText(path);
        {
            // The file may grow no further than this: writes beyond fail part-way, as on a disk
            // that fills up.
            testsupport::FileSizeLimit full(static_cast<rlim_t>(size() + c.room));
            record(3);
        }
        EXPECT_EQ(fileText(path), before);
        ASSERT_EQ(msgs.shown.size(), ++told);
        EXPECT_EQ(msgs.shown.back().text, failure(EFBIG));
        EXPECT_EQ(msgs.shown.back().style, platform::MsgOkOnly);

        // Space again: the records come, whole, with nothing more said.
        record(2);
        kept += 2;
        EXPECT_EQ(wholeRecords(), kept);
        EXPECT_EQ(msgs.shown.size(), told);
    }

    // A device in the file's place (one with no space at all) is no file: refused, with that reason.
    s.HistoryFile = "/dev/full";
    record(2);
    ASSERT_EQ(msgs.shown.size(), ++told);
    EXPECT_EQ(msgs.shown.back().text, failure(ENOTSUP));
}

TEST_F(HistoryFileTest, ARecordAfterATornLineStartsALineOfItsOwn) {
    record(1);
    // As an earlier run left the file when the disk filled.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\"7:12:48 AM\",\"Ch15\",\"Negati");
    f.close();
    record(1);
    const auto lines = testsupport::crlfLines(fileText(path));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "\"7:12:48 AM\",\"Ch15\",\"Negati");
    EXPECT_EQ(testsupport::fields(lines[4]).size(), 3u) << lines[4];
    EXPECT_TRUE(msgs.shown.empty());
}

}  // namespace
