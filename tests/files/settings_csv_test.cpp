// The all-settings CSV export: value fields by channel state and model, values not read, the
// whole file's 51 lines, and the menu command with its dialog, overwrite question and failures.

#include <QAction>
#include <QDir>
#include <QFileInfo>

#include "csv_text.h"
#include "controller_link.h"
#include "log_fixture.h"
#include "pty_peer.h"
#include "settings_csv.h"

namespace {

using testsupport::crlfLines;
using testsupport::fields;
using testsupport::fileText;

class ExportTest : public testsupport::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        for (int i = 0; i < 47; ++i) s.DefaultText[i] = "def" + std::to_string(i + 10);
    }
    std::string path(const char* name) const { return (home() + "/Setdata/" + name).toStdString(); }
    void exportTo(const std::string& file) {
        msgs.fileAnswers.push_back(file);
        w->mnuSave_CSV->trigger();
    }
};

TEST_F(ExportTest, ValueFieldByChannelState) {
    enum Model : std::int16_t { QZ = 0, RMX = -1, Other = 1 };
    struct Case {
        const char* what;
        bool absent;
        std::int16_t model;
        int item;
        std::int16_t value;
        std::string text;
        std::int16_t inputType = 0;
        std::int16_t decimals = 0;
    } cases[] = {
        {"absent channel", true, QZ, 10, 123, " "},
        {"absent, coded item", true, RMX, 51, 3, " "},
        {"SV as shown", false, QZ, 10, 123, "123"},
        {"OUT2 band on QZ-510", false, QZ, 13, 25, "2.5"},
        {"OUT2 band on RMX-510", false, RMX, 13, 25, "----"},
        {"manual reset on RMX-510", false, RMX, 56, 15, "15"},
        {"manual reset on RMX-510 of a tenths input", false, RMX, 56, 15, "1.5", 1},
        {"manual reset on RMX-510 of a DC input", false, RMX, 56, 15, "0.15", 30, 2},
        {"manual reset on QZ-510", false, QZ, 56, 15, "----"},
        {"alarm HOLD on RMX-510", false, RMX, 50, 1, "1"},
        {"alarm HOLD on QZ-510", false, QZ, 50, 1, "----"},
        {"OUT2 cycle, plain on QZ-510", false, QZ, 17, -5, "-5"},
        {"OUT2 cycle on RMX-510", false, RMX, 17, 30, "----"},
        {"input type as its code", false, RMX, 51, 31, "31"},
        {"lock as its code", false, QZ, 23, 2, "2"},
        {"sensor correction in tenths", false, QZ, 26, 15, "1.5"},
        {"auto-tuning on both", false, RMX, 11, 1, "1"},
        // Neither -1 nor 0: every item shows a value.
        {"other model flag, OUT2 band", false, Other, 13, 25, "2.5"},
        {"other model flag, alarm HOLD", false, Other, 50, 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.ChAbsent[7] = c.absent ? 1 : 0;
        s.ModelFlag[7] = c.model;
        s.DataSet[7][51] = c.inputType;
        s.DataSet[7][30] = c.decimals;
        s.DataSet[7][c.item] = c.value;
        EXPECT_EQ(qz::SettingsCsvValue(s, c.item, 7), c.text);
    }
    // The model word not read: no family's "----", and no P band in either family's unit; the
    // values that mean the same on both stay.
    s.ChAbsent[7] = 0;
    s.ModelFlag[7] = RMX;
    s.DataSet[7][51] = 0;
    s.DataSet[7][12] = 30;
    s.DataSet[7][14] = 200;
    s.DataSet[7][13] = s.DataSet[7][50] = 1;
    s.Known[7].reset(8);
    for (int item : {12, 13, 50}) EXPECT_EQ(qz::SettingsCsvValue(s, item, 7), " ") << item;
    EXPECT_EQ(qz::SettingsCsvValue(s, 14, 7), "200");
    s.Known[7].set(8);
    EXPECT_EQ(qz::SettingsCsvValue(s, 12, 7), "3.0");
}

TEST_F(ExportTest, OnlyValuesReadAreWritten) {
    // Ch04 read in full, in manual mode with its output off, its manual MV polled; Ch05 read
    // in full but never polled; Ch06 of the other family, never polled; Ch07's SV and P band
    // got no answer.
    for (int ch : {3, 4, 5, 6}) {
        s.ChAbsent[ch] = 0;
        s.ModelFlag[ch] = ch == 5 ? -1 : 0;
        s.DataSet[ch][10] = 123;
        s.DataSet[ch][14] = 30;
        s.DataSet[ch][45] = s.DataSet[ch][46] = 0;
        s.DataSet[ch][47] = 0;
        for (int item : {1, 2, 4, 45, 46, 47}) s.Known[ch][item] = false;
    }
    auto read = [&](int ch, int item, const std::string& word) {
        const std::string body = std::string(1, static_cast<char>(32 + ch)) + "  " + s.ItemCodeTable[item] + word;
        w->link->ReadDataSet(testsupport::ownReply(0x06, body), ch, item);
    };
    read(3, 4, "4400");  // status word: manual (0x4000), output off (0x0400)
    read(3, 47, "01F4");  // manual MV 50.0
    read(5, 4, "4400");
    read(6, 4, "0000");
    s.Known[6][10] = s.Known[6][14] = false;
    struct Case {
        const char* what;
        int ch, item;
        std::string text;
    } cases[] = {
        {"control output OFF from the status word", 3, 45, "1"},
        {"auto/manual from the status word", 3, 46, "1"},
        {"manual MV polled", 3, 47, "50.0"},
        {"control output OFF never read", 4, 45, " "},
        {"auto/manual never read", 4, 46, " "},
        {"manual MV never read", 4, 47, " "},
        {"other family: control output OFF it does not have", 5, 45, "----"},
        {"other family: auto/manual it does not have", 5, 46, "----"},
        {"status read, output on and automatic", 6, 45, "0"},
        {"status read, automatic", 6, 46, "0"},
        {"manual MV not polled", 6, 47, " "},
        {"SV never read", 6, 10, " "},
        {"P band never read", 6, 14, " "},
        {"SV read", 4, 10, "123"},
        {"P band read", 4, 14, "30"},
    };
    const auto rows = testsupport::csvRecords(qz::AllSettingsCsvText(s, true, testsupport::clockAt(9, 0, 0)));
    ASSERT_EQ(rows.size(), 51u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qz::SettingsCsvValue(s, c.item, c.ch), c.text);
        // Rows hold items 10..54 from the fifth line on.
        EXPECT_EQ(rows[c.item - 6][3 + c.ch], c.text);
    }
}

TEST_F(ExportTest, FileHasFiftyOneLines) {
    s.ChAbsent[0] = 0;
    s.ChAbsent[94] = 0;
    s.ModelFlag[94] = -1;
    s.DataSet[0][10] = 321;
    s.DataSet[94][56] = 7;
    const std::tm now = testsupport::clockAt(9, 7, 2);
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "English heads" : "heads with text 76");
        const std::string text = qz::AllSettingsCsvText(s, plain, now);
        const auto lines = crlfLines(text);
        ASSERT_EQ(lines.size(), 51u);
        EXPECT_EQ(lines[0], "\"All setting data\"");
        EXPECT_EQ(lines[1], "\"Date of data save: " + qz::shortDateText(now) + " " + qz::longTimeText(now) + "\"");
        EXPECT_EQ(lines[2], "\" \"");
        const auto head = fields(lines[3]);
        ASSERT_EQ(head.size(), 98u);
        EXPECT_EQ(head[0], "Items");
        EXPECT_EQ(head[2], "Details");
        EXPECT_EQ(head[3], plain ? "No.0" : "No.0Set value");
        EXPECT_EQ(head[97], plain ? "No.94" : "No.94Set value");
        EXPECT_EQ(lines[50], "\"All set values have been saved.\"");
        // Items 10..54 and 56, each with name, default, details and 95 values.
        int item = 10;
        for (int i = 4; i < 50; ++i, ++item) {
            if (item == 55) ++item;
            const auto f = fields(lines[i]);
            ASSERT_EQ(f.size(), 98u) << lines[i];
            EXPECT_EQ(f[0], platform::ResText(140 + item));
            EXPECT_EQ(f[1], "def" + std::to_string(item));
            EXPECT_EQ(f[2], platform::ResText(590 + item)) << item;
            EXPECT_EQ(f[3], qz::SettingsCsvValue(s, item, 0));
            EXPECT_EQ(f[50], " ");
            EXPECT_EQ(f[97], qz::SettingsCsvValue(s, item, 94));
            EXPECT_NE(lines[i].back(), ',');
        }
        EXPECT_EQ(item, 57);
        // The details of some rows, as the operator reads them.
        const struct {
            int line;
            const char* details;
        } details[] = {
            {4, "deg.C/deg.F (DC input: scaling unit)"},  // 10 SV
            {5, "0: AT cancelled; 1: AT performing"},     // 11
            {24, "0: XXXX.; 1: XXX.X; 2: XX.XX; 3: X.XXX"},  // 30
            {45, "Input type code: 0 to 14 deg.C sensors; 15 to 29 deg.F sensors; 30 to 35 DC current/voltage"},  // 51
            {48, "%"},                                     // 54
            {49, "deg.C/deg.F (DC input: scaling unit)"},  // 56, after 54
        };
        for (const auto& d : details) EXPECT_EQ(fields(lines[d.line])[2], d.details) << d.line;
        EXPECT_EQ(fields(lines[4])[3], "321");
        EXPECT_EQ(fields(lines[49])[97], "7");
    }
}

TEST_F(ExportTest, MenuCommandAsksWritesAndKeepsOldFileOnFailure) {
    // Cancelled: nothing written, nothing asked.
    w->mnuSave_CSV->trigger();
    ASSERT_EQ(msgs.fileRequests.size(), 1u);
    EXPECT_EQ(msgs.fileRequests[0].folder, (home() + "/Setdata").toStdString());
    EXPECT_TRUE(msgs.fileRequests[0].fileName.empty());
    EXPECT_EQ(msgs.fileRequests[0].filter, "*.csv(csv file)|*.csv");
    EXPECT_TRUE(msgs.shown.empty());

    // A new file, its extension added; the dialog keeps the name for next time.
    QDir().mkpath(home() + "/Setdata");
    exportTo(path("all"));
    const std::string first = fileText(QString::fromStdString(path("all.csv")));
    EXPECT_EQ(crlfLines(first).size(), 51u);
    EXPECT_EQ(fields(crlfLines(first)[3])[3], "No.0");
    EXPECT_TRUE(msgs.shown.empty());
    EXPECT_EQ(QDir::currentPath(), home());

    // Existing: question 507; No shows 508 and leaves the file.
    s.ChAbsent[0] = 0;
    msgs.answers = {platform::MsgNo};
    exportTo(path("all.csv"));
    EXPECT_EQ(msgs.fileRequests.back().fileName, "all.csv");
    ASSERT_EQ(msgs.shown.size(), 2u);
    EXPECT_EQ(msgs.shown[0].text, platform::ResText(507));
    EXPECT_EQ(msgs.shown[0].style, platform::MsgYesNo | platform::MsgQuestion);
    EXPECT_EQ(msgs.shown[1].text, platform::ResText(508));
    EXPECT_EQ(fileText(QString::fromStdString(path("all.csv"))), first);

    // A write that fails part-way: message 970 with the reason, the old file as it was, no stray
    // file beside it.
    msgs.shown.clear();
    {
        testsupport::FileSizeLimit limit(first.size() / 2);
        exportTo(path("all.csv"));
    }
    ASSERT_EQ(msgs.shown.size(), 2u);
    EXPECT_EQ(msgs.shown[1].text, platform::ResText(970) + "\nFile too large");
    EXPECT_EQ(fileText(QString::fromStdString(path("all.csv"))), first);
    EXPECT_EQ(QDir(home() + "/Setdata").entryList(QDir::Files | QDir::Hidden), QStringList{"all.csv"});

    // Yes: replaced by the new export.
    msgs.shown.clear();
    exportTo(path("all.csv"));
    EXPECT_EQ(msgs.shown.size(), 1u);
    EXPECT_NE(fileText(QString::fromStdString(path("all.csv"))), first);

    // A folder that does not exist: message 970.
    msgs.shown.clear();
    exportTo(path("missing/all.csv"));
    ASSERT_EQ(msgs.shown.size(), 1u);
    EXPECT_EQ(msgs.shown[0].text, platform::ResText(970) + "\nNo such file or directory");

    // Another interface language: every head carries text 76.
    w->setWindowTitle("other");
    exportTo(path("other.csv"));
    EXPECT_EQ(fields(crlfLines(fileText(QString::fromStdString(path("other.csv"))))[3])[3],
              "No.0" + platform::ResText(76));
}

}  // namespace
