// The chart scale entry: how keys build the entry, what OK checks, what it puts on the chart
// and into the four chart files (byte for byte), and that every other way out keeps all as
// it was.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "../graphs/chart_folder.h"
#include "recording_messages.h"
#include "ten_key_keys.h"
#include "setting3_disp.h"
#include "valmor_chartctl.h"

namespace {

using chart_test::ChartFolder;
using chart_test::Records;
using Log = std::vector<std::string>;

// Padding of the 16-bit records, so that a rewrite of a whole file would show.
constexpr std::uint16_t kPad = 0xA5C3;

// The chart's ends as texts; every set is logged.
struct ChartEnds {
    // These texts agree with the start values 400 and 0 that fresh() puts into s.
    QString high = "400";
    QString low = "0";
};

// Stands in for the chart's scale ends; every set lands in the shared log, so its order against
// messages and beeps can be checked.
class FakeChart : public qz::ChartYScale {
public:
    FakeChart(ChartEnds& ends, Log& log) : ends_(ends), log_(log) {}
    QString YScaleHigh() const override { return ends_.high; }
    QString YScaleLow() const override { return ends_.low; }
    void setYScaleHigh(const QString& t) override {
        ends_.high = t;
        log_.push_back("YScaleHigh " + t.toStdString());
    }
    void setYScaleLow(const QString& t) override {
        ends_.low = t;
        log_.push_back("YScaleLow " + t.toStdString());
    }

private:
    ChartEnds& ends_;
    Log& log_;
};

// Messages go into the same log as the chart's sets, so that their order shows.
class LoggedMessages : public testsupport::RecordingMessages {
public:
    explicit LoggedMessages(Log& log) : log_(log) {}
    // The message is logged first and then handed to the recorder, so shown and answers still
    // work.
    int messageBox(const std::string& text, int style, const std::string& caption) override {
        log_.push_back("message " + text);
        return RecordingMessages::messageBox(text, style, caption);
    }

private:
    Log& log_;
};

// Builds the form in which LoggedMessages writes a message into the log.
std::string msg(const char* text) { return std::string("message ") + text; }
const char* const kCheck = "Check the input value.";
const char* const kRange = "Out of the setting range.";
const char* const kScaling = "Scaling setting error has occurred.";

class ChartScaleEntry : public ::testing::Test {
protected:
    ChartFolder folder;
    QString oldCurrent;
    qz::ProgramState s;
    ChartEnds ends;
    Log log;
    // The log is declared before this member because this member's constructor binds to it.
    LoggedMessages messages{log};
    QPointer<Setting3_Disp> d;

    void SetUp() override {
        ASSERT_TRUE(folder.dir.isValid());
        // Saved so that TearDown can restore the current folder that this fixture changes.
        oldCurrent = QDir::currentPath();
        // The program folder is the current folder.
        ASSERT_TRUE(QDir::setCurrent(folder.dir.path()));
        fresh();
    }
    void TearDown() override {
        delete d.data();
        QDir::setCurrent(oldCurrent);
    }

    // Seeded files, start values, a new dialog.
    void fresh() {
        // Deletes any previous dialog, rewrites all four files with their seeded content, resets
        // both ends in s and in the fake chart, and clears the log and the shown messages. A new
        // dialog is then built on a fake chart bound to this fixture's ends and log.
        delete d.data();
        for (int f = 0; f < qz::kChartFamilies; ++f) folder.write(f, seeded(f));
        s.ChartYHigh = 400;
        s.ChartYLow = 0;
        ends = {};
        log.clear();
        messages.shown.clear();
        d = new Setting3_Disp(s, std::make_unique<FakeChart>(ends, log));
        d->beep = [this] { log.push_back("beep"); };
    }

    // Family indices run from 0, and chart_test is given family + 1.
    static Records seededRecords(int family) { return chart_test::seededRecords(family + 1); }
    static QByteArray seeded(int family) { return chart_test::encode(seededRecords(family), kPad); }

    // As the chart's label click does it.
    void openFor(int end) {
        // The current value is read from the chart's label text the way the chart does it, so a
        // low end of "0" opens with "0". The log is cleared so that opening counts for nothing.
        d->openFor(end, QString::number(qz::chartScaleNumber(end == 0 ? ends.high : ends.low)));
        log.clear();
    }

    QPushButton* button(const QString& caption) { return testsupport::buttonOf(d, caption); }
    void press(const std::string& keys) { testsupport::pressKeys(d.data(), keys); }

    bool unloaded() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return d.isNull();
    }
    std::vector<QByteArray> files() const {
        std::vector<QByteArray> all;
        for (int f = 0; f < qz::kChartFamilies; ++f) all.push_back(folder.bytes(f));
        return all;
    }
    static std::vector<QByteArray> seededFiles() {
        std::vector<QByteArray> all;
        for (int f = 0; f < qz::kChartFamilies; ++f) all.push_back(seeded(f));
        return all;
    }
    // The seeded files with one record changed in all four.
    static std::vector<QByteArray> filesWith(int record, std::int32_t value) {
        std::vector<QByteArray> all;
        for (int f = 0; f < qz::kChartFamilies; ++f) {
            Records rec = seededRecords(f);
            rec[record - 1] = value;
            all.push_back(chart_test::encode(rec, kPad));
        }
        return all;
    }
};

// Keys pressed before each openFor are cleared by it. The range shown is "-200 to 2000" for both
// ends, and opening again works on the same dialog.
TEST_F(ChartScaleEntry, LoadsCaptionsAndOpensOnTheClickedEnd) {
    EXPECT_EQ(d->windowTitle(), "Setting value change display");
    EXPECT_EQ(d->Label1->text(), "Current setting value");
    EXPECT_EQ(d->Label2->text(), "Setting range");
    EXPECT_EQ(d->Command4->text(), "Cancel");
    QStringList pad;
    for (QPushButton* b : d->Ten_key) pad << b->text();
    EXPECT_EQ(pad.join(' '), "0 1 2 3 4 5 6 7 8 9");
    EXPECT_EQ(d->Command1->text(), "+/-");
    EXPECT_EQ(d->Command2->text(), "CE");
    EXPECT_EQ(d->Command3->text(), "OK");
    EXPECT_FALSE(d->change_data3->isVisibleTo(d));
    EXPECT_TRUE(d->Disp_setdata3->isReadOnly());

    const struct {
        int end;
        const char* now;
    } cases[] = {{0, "1500"}, {1, "-150"}, {0, "1500"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        press("1 2");
        d->openFor(c.end, c.now);
        EXPECT_EQ(d->ChartScaleSel, c.end);
        EXPECT_EQ(d->Now_data->text(), c.now);
        EXPECT_EQ(d->Limit_data->text(), "-200 to 2000");
        EXPECT_EQ(d->Disp_setdata3->text(), "");
        EXPECT_EQ(d->change_data3->text(), "");
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->isModal());
    }
    EXPECT_TRUE(messages.shown.empty());
}

// A positive entry shows a leading blank, a negative one a "-"; both fields always hold the same
// text. Only the "+/-" key is bounded: flipping 2000 would give -2000, below -1999, so it is
// refused with a range message and the entry is cleared. The typed minus flips the sign with no
// bound. A ninth digit is ignored, backspace and the point clear everything, and letters do
// nothing.
TEST_F(ChartScaleEntry, KeysBuildTheEntry) {
    const struct {
        const char* name;
        const char* keys;
        const char* shown;
        std::vector<std::string> messages;
    } cases[] = {
        {"digits", "1 2 3", " 123", {}},
        {"leading zero", "0 5", " 5", {}},
        {"typed digits", "k4 k2", " 42", {}},
        {"digits after the sign keep it", "5 +/- 3", "-53", {}},
        {"eight digits at most", "1 2 3 4 5 6 7 8 9", " 12345678", {}},
        {"eight digits with a minus", "1 2 3 4 5 6 7 8 k- 9", "-12345678", {}},
        {"sign on nothing is zero", "+/-", " 0", {}},
        {"sign down to -1999", "1 9 9 9 +/-", "-1999", {}},
        {"sign up to 9999", "9 9 9 9 k- +/-", " 9999", {}},
        {"sign below -1999", "2 0 0 0 +/-", "", {msg(kRange)}},
        {"sign above 9999", "1 0 0 0 0 k- +/-", "", {msg(kRange)}},
        {"typed minus is not bounded", "2 0 0 0 k-", "-2000", {}},
        {"typed minus twice", "7 k- k-", " 7", {}},
        {"backspace empties it all", "1 2 kBack", "", {}},
        {"backspace then a digit", "1 2 kBack 7", " 7", {}},
        {"point empties it all", "1 2 k.", "", {}},
        {"a letter changes nothing", "1 2 kx", " 12", {}},
        {"a letter on nothing", "kx", "", {}},
        {"CE", "1 2 CE", "", {}},
        {"CE then a digit", "1 2 CE 3", " 3", {}},
        {"refused sign then a digit", "2 0 0 0 +/- 4", " 4", {msg(kRange)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openFor(0);
        press(c.keys);
        EXPECT_EQ(d->Disp_setdata3->text(), c.shown);
        EXPECT_EQ(d->change_data3->text(), c.shown);
        EXPECT_EQ(log, c.messages);
        EXPECT_TRUE(d->isVisible());
    }
    // None of the key cases touches the chart files.
    EXPECT_EQ(files(), seededFiles());
}

// OK accepts -200 to 2000. The end must also stay on its side of the other end: the high end
// strictly above the low end, the low end strictly below the high end. On a scaling error the log
// shows the end set back to its previous text before the message. Any failure leaves the dialog
// open with a cleared entry and untouched files.
TEST_F(ChartScaleEntry, OkChecksTheEntryAndWritesTheEnd) {
    const struct {
        const char* name;
        int end;
        ChartEnds chart;
        const char* keys;
        Log log;                     // chart sets, messages and beeps, in order
        std::optional<int> written;  // the end put into the files
    } cases[] = {
        {"empty", 0, {}, "", {msg(kCheck)}, {}},
        {"empty low", 1, {}, "", {msg(kCheck)}, {}},
        {"a letter leaves it empty", 0, {}, "kx", {msg(kCheck)}, {}},
        {"above 2000", 0, {}, "2 0 0 1", {msg(kRange)}, {}},
        {"below -200", 1, {}, "2 0 1 k-", {msg(kRange)}, {}},
        {"the sign key's -1999", 1, {}, "1 9 9 9 +/-", {msg(kRange)}, {}},
        {"high 2000", 0, {}, "2 0 0 0", {"YScaleHigh 2000", "beep"}, 2000},
        {"low -200", 1, {}, "2 0 0 +/-", {"YScaleLow -200", "beep"}, -200},
        {"high onto the low end", 0, {"400", "0"}, "0", {"YScaleHigh 400", msg(kScaling)}, {}},
        {"high just above the low end", 0, {"400", "0"}, "1", {"YScaleHigh 1", "beep"}, 1},
        {"high below the low end", 0, {"400", "100"}, "5 0", {"YScaleHigh 400", msg(kScaling)}, {}},
        {"low onto the high end", 1, {"400", "0"}, "4 0 0", {"YScaleLow 0", msg(kScaling)}, {}},
        {"low just below the high end", 1, {"400", "0"}, "3 9 9", {"YScaleLow 399", "beep"}, 399},
        {"negative high over a negative low", 0, {"100", "-150"}, "1 0 0 +/-", {"YScaleHigh -100", "beep"}, -100},
        {"chart text with a blank", 0, {"400", " 350"}, "3 5 0", {"YScaleHigh 400", msg(kScaling)}, {}},
        {"zero low", 1, {"400", "50"}, "0", {"YScaleLow 0", "beep"}, 0},
        {"any end but 0 is the low end", 2, {"400", "0"}, "5 0", {"YScaleLow 50", "beep"}, 50},
        {"Enter is OK", 0, {}, "5 0 0 kEnter", {"YScaleHigh 500", "beep"}, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        ends = c.chart;
        openFor(c.end);
        press(c.keys);
        // Enter works as OK, so in that case clicking the button as well would be one OK too many.
        if (!QString(c.keys).endsWith("kEnter")) button("OK")->click();
        const bool high = c.end == 0;
        // The high end goes into record 98 and the low end into record 99.
        const int record = high ? 98 : 99;
        EXPECT_EQ(log, c.log);
        if (c.written) {
            EXPECT_EQ(files(), filesWith(record, *c.written));
            EXPECT_EQ(high ? s.ChartYHigh : s.ChartYLow, *c.written);
            // The other end keeps its start value, 0 for the low end and 400 for the high end.
            EXPECT_EQ(high ? s.ChartYLow : s.ChartYHigh, high ? 0 : 400);
            EXPECT_EQ(high ? ends.high : ends.low, QString::number(*c.written));
            // A successful OK resets the selection to the high end and deletes the dialog.
            EXPECT_EQ(d->ChartScaleSel, 0);
            EXPECT_TRUE(unloaded());
        } else {
            ASSERT_FALSE(unloaded());
            EXPECT_EQ(files(), seededFiles());
            EXPECT_EQ(s.ChartYHigh, 400);
            EXPECT_EQ(s.ChartYLow, 0);
            EXPECT_EQ(d->ChartScaleSel, c.end);
            EXPECT_EQ(d->Disp_setdata3->text(), "");
            EXPECT_EQ(d->change_data3->text(), "");
            EXPECT_TRUE(d->isVisible());
        }
        // Every message of this dialog is OK-only and has an empty caption.
        for (const auto& m : messages.shown) {
            EXPECT_EQ(m.style, platform::MsgOkOnly);
            EXPECT_EQ(m.caption, "");
        }
    }
}

TEST_F(ChartScaleEntry, EndsAreLittleEndianInRecords98And99) {
    openFor(1);
    press("2 0 0 +/- OK");
    for (const QByteArray& file : files()) {
        // -200 as a 32-bit two's complement value is 0xFFFFFF38, stored low byte first.
        EXPECT_EQ(file.mid((99 - 1) * 4, 4), QByteArray("\x38\xFF\xFF\xFF", 4));
        // 199 records of four bytes each; the size shows that the file was not grown or cut.
        EXPECT_EQ(file.size(), 199 * 4);
    }
}

// Re-opening for the other end clears the half-typed entry. OK then writes only the low end,
// record 99, and the high end stays "400".
TEST_F(ChartScaleEntry, ReopeningRetargetsTheOpenDialog) {
    openFor(0);
    press("5");
    openFor(1);
    EXPECT_EQ(d->Now_data->text(), "0");
    EXPECT_EQ(d->Disp_setdata3->text(), "");
    press("5 0 OK");
    EXPECT_EQ(log, (Log{"YScaleLow 50", "beep"}));
    EXPECT_EQ(files(), filesWith(99, 50));
    EXPECT_EQ(ends.high, "400");
}

TEST_F(ChartScaleEntry, EveryOtherWayOutKeepsAll) {
    const struct {
        const char* name;
        void (*leave)(Setting3_Disp&);
    } ways[] = {
        {"Cancel", [](Setting3_Disp& w) { w.Command4->click(); }},
        {"close box", [](Setting3_Disp& w) { w.close(); }},
        {"Escape on a button",
         [](Setting3_Disp& w) {
             // Sent straight to the Cancel button, to show that Escape leaves without saving while
             // a button has the key.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(w.Command4, &escape);
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        fresh();
        openFor(1);
        press("5 0");
        w.leave(*d);
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(files(), seededFiles());
        EXPECT_EQ(ends.high, "400");
        EXPECT_EQ(ends.low, "0");
        EXPECT_EQ(s.ChartYLow, 0);
        EXPECT_TRUE(unloaded());
    }
}

// A folder with the second file's name cannot be opened as a file, so that one write fails. The
// message names only that file, the other three are still written, and the chart and state are
// updated and the beep sounds as usual.
TEST_F(ChartScaleEntry, AChartFileThatFailsIsReportedAndTheOthersWritten) {
    // A folder where the second file should be cannot be opened as a file.
    QFile::remove(folder.path(1));
    ASSERT_TRUE(QDir(folder.dir.path()).mkdir(qz::chartFileName(1)));
    openFor(0);
    press("1 0 0 0 OK");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("QZCHART2.DAT"), std::string::npos);
    EXPECT_EQ(messages.shown[0].text.find("QZCHART1.DAT"), std::string::npos);
    const auto expected = filesWith(98, 1000);
    const auto written = files();
    for (int f : {0, 2, 3}) EXPECT_EQ(written[f], expected[f]) << f;
    EXPECT_EQ(ends.high, "1000");
    EXPECT_EQ(s.ChartYHigh, 1000);
    EXPECT_EQ(log.back(), "beep");
    EXPECT_TRUE(unloaded());
}

// A real chart control with its own folder is used. Its low-end label click reaches the dialog
// through ScaleEntryRequested, and OK writes only the chart's folder, not the current one.
TEST_F(ChartScaleEntry, ReachesTheChartControlThroughItsMembers) {
    // The chart keeps its files in a folder of its own: OK writes there, as the chart does.
    ChartFolder own;
    for (int f = 0; f < qz::kChartFamilies; ++f) own.write(f, seeded(f));
    qz::Valmor_ChartCtl chart;
    chart.setChartFolder(own.dir.path());
    chart.setYScaleHigh("400");
    chart.setYScaleLow("100");
    QPointer<Setting3_Disp> w = new Setting3_Disp(s, qz::chartYScale(&chart));
    w->beep = [] {};
    QObject::connect(&chart, &qz::Valmor_ChartCtl::ScaleEntryRequested, w,
                     [&](int sel, const QString& now) { w->openFor(sel, now); });
    chart.lblSL_Click();
    EXPECT_EQ(w->Now_data->text(), "100");
    // Key 5 and OK set the low end to 5, still below the high end of 400.
    w->Ten_key_Click(5);
    w->Command3_Click();
    EXPECT_EQ(chart.YScaleLow(), "5");
    EXPECT_EQ(chart.YScaleHigh(), "400");
    for (int f = 0; f < qz::kChartFamilies; ++f) {
        Records want = seededRecords(f);
        want[99 - 1] = 5;
        EXPECT_EQ(own.bytes(f), chart_test::encode(want, kPad)) << f;
        EXPECT_EQ(folder.bytes(f), seeded(f)) << f;  // the current folder's are not touched
    }
    // OK scheduled the dialog's deletion; flushing the deferred deletes lets the QPointer show it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

// Halves round to even (12.5 gives 12, 13.5 gives 14). Leading digits are read up to the first
// non-digit, and text without a number gives 0. A leading blank or "+" is accepted, and results
// are clamped to -32768 and 32767.
TEST(ChartScaleNumber, ReadsALabelAsTheChartDoes) {
    const std::pair<const char*, int> cases[] = {
        {"400", 400},    {" -150", -150},   {"12.5", 12},  {"13.5", 14},          {"7x", 7},
        {"abc", 0},      {"", 0},           {"-", 0},      {"99999", 32767},      {"-99999", -32768},
        {"+20", 20},     {"0.4", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(qz::chartScaleNumber(text), value) << text;
}

}  // namespace
