// The alarm history view: its head row and column widths, the opening that copies the ring,
// events written by the link into an open view, Erase and Exit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <string>

#include "link_fixture.h"
#include "program_strings.h"
#include "subdisp_history.h"

namespace {

QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The link's window, reduced to what reaches the history view (as the main window forwards it).
class HistoryForwardingWindow : public testsupport::RecordingWindow {
public:
    std::function<SubDisp_History&()> view;
    void setHistoryCell(int row, int col, const std::string& t) override {
        view().setCell(row, col, QString::fromStdString(t));
    }
};

class HistoryView : public ::testing::Test {
protected:
    testsupport::LinkFixture f;
    qz::ProgramState& s = f.s;
    HistoryForwardingWindow window;
    qz::ControllerLink link{s, f.comm, window};
    QPointer<SubDisp_History> view;

    void SetUp() override {
        // Created hidden on first use, as the main window does.
        window.view = [this]() -> SubDisp_History& {
            if (!view) view = new SubDisp_History(s);
            return *view;
        };
    }
    void TearDown() override { delete view.data(); }

    SubDisp_History& open() {
        window.view().showFromRing();
        return *view;
    }

    // Event n (0-based) has a time of its own: 13:mm:ss PM on the fixture's day.
    void recordEvents(int count) {
        for (int n = 0; n < count; ++n) {
            f.clock.tm_min = n / 60;
            f.clock.tm_sec = n % 60;
            link.History_Write("NAK", n % qz::kChannels, 0);
        }
    }
    static QString timeOfEvent(int n) { return QStringLiteral("1:%1:%2 PM").arg(n / 60).arg(n % 60); }

    // Every body row 1..101 as "date|time|channel|contents".
    QStringList rows() const {
        QStringList all;
        for (int r = 1; r < SubDisp_History::kGridRows; ++r) {
            QStringList cells;
            for (int c = 0; c < 4; ++c) cells << view->cell(r, c);
            all << cells.join('|');
        }
        return all;
    }
    QStringList ringRows() const {
        QStringList all;
        for (const auto& slot : s.HistoryRows) {
            QStringList cells;
            for (const auto& t : slot) cells << QString::fromStdString(t);
            all << cells.join('|');
        }
        all << "|||";  // grid row 101 has no slot
        return all;
    }
    void fillRing(const QString& tag) {
        for (int slot = 0; slot < qz::kHistoryRows; ++slot)
            for (int c = 0; c < 4; ++c)
                s.HistoryRows[slot][c] = QStringLiteral("%1 %2.%3").arg(tag).arg(slot).arg(c).toStdString();
    }
};

TEST_F(HistoryView, LoadSetsCaptionHeadRowAndButtonsAndFillsNoRows) {
    fillRing("ring");
    SubDisp_History& v = window.view();

    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(v.windowTitle(), "Alarm history");
    EXPECT_EQ(v.MSFlexGrid1->rowCount() + 1, 102);  // the head row is the header
    EXPECT_EQ(v.MSFlexGrid1->columnCount(), 4);
    EXPECT_FALSE(v.MSFlexGrid1->verticalHeader()->isVisible());
    const char* heads[] = {"Date", "Time", "Channel", "Contents"};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(v.cell(0, c), heads[c]);
        EXPECT_EQ(v.MSFlexGrid1->horizontalHeaderItem(c)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    }
    for (const QString& row : rows()) EXPECT_EQ(row, "|||");
    EXPECT_EQ(v.Command1[1]->text(), "Erase");
    EXPECT_EQ(v.Command1[2]->text(), "Exit");
}

TEST_F(HistoryView, ColumnsFollowTheirHeadTextsWithBlanksAndNeverCutADateOrTime) {
    SubDisp_History& v = window.view();
    const QFontMetrics m = v.MSFlexGrid1->horizontalHeader()->fontMetrics();
    // The head texts of the format string with their trailing blanks; 88 more after the last.
    const QString withBlanks[] = {"Date         ", "Time           ", "Channel          ",
                                  "Contents" + QString(88, ' ')};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GT(v.MSFlexGrid1->columnWidth(c), m.horizontalAdvance(withBlanks[c]));
        if (c < 3) {
            EXPECT_GT(v.MSFlexGrid1->columnWidth(3), 2 * v.MSFlexGrid1->columnWidth(c));
        }
    }
    EXPECT_GT(v.MSFlexGrid1->columnWidth(2), v.MSFlexGrid1->columnWidth(0));

    // The longest date and time the link writes fit their cells uncut.
    recordEvents(1);
    f.clock.tm_mon = 11;
    f.clock.tm_mday = 28;
    f.clock.tm_hour = 23;
    f.clock.tm_min = 58;
    f.clock.tm_sec = 59;
    link.History_Write("NAK", 94, 0);
    v.showFromRing();
    const QFontMetrics cm = v.MSFlexGrid1->fontMetrics();
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(v.cell(2, c).toStdString());
        EXPECT_LT(cm.horizontalAdvance(v.cell(2, c)), v.MSFlexGrid1->columnWidth(c) - 6);
    }
    // Shown, the window has room for every column beside the scroll bar.
    const QHeaderView* h = v.MSFlexGrid1->horizontalHeader();
    EXPECT_LE(h->sectionPosition(3) + m.horizontalAdvance(withBlanks[3]), v.MSFlexGrid1->viewport()->width());
}

TEST_F(HistoryView, OpeningCopiesTheRingInSlotOrderAndShowsModelessWithoutOwner) {
    struct Case {
        const char* name;
        int events;
        int newestRow;  // 0: none
    };
    const Case cases[] = {{"no event", 0, 0}, {"three events", 3, 3}, {"one hundred", 100, 100},
                          {"101 events: row 1 newest, row 2 oldest", 101, 1},
                          {"250 events", 250, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s = qz::ProgramState{};
        s.Now = [this] { return f.clock; };
        s.HistoryFile = (f.dir.path() + "/His_test.txt").toStdString();
        recordEvents(c.events);
        // A closed window loses its grid: the opening alone must bring every row back.
        delete view.data();
        // Stale texts in a loaded grid are overwritten by the ring, empty slots included.
        for (int r = 1; r <= 100; ++r) window.view().setCell(r, 3, "stale");

        SubDisp_History& v = open();

        EXPECT_TRUE(v.isVisible());
        EXPECT_FALSE(v.isModal());
        EXPECT_EQ(v.parentWidget(), nullptr);
        EXPECT_EQ(rows(), ringRows());
        if (c.newestRow == 0) {
            for (const QString& row : rows()) EXPECT_EQ(row, "|||");
            continue;
        }
        EXPECT_EQ(v.cell(c.newestRow, 1), timeOfEvent(c.events - 1));
        EXPECT_EQ(v.cell(c.newestRow, 0), "2026/12/12");
        EXPECT_EQ(v.cell(c.newestRow, 3), text(412));
        const int oldestRow = c.events > 100 ? c.newestRow % 100 + 1 : 1;
        EXPECT_EQ(v.cell(oldestRow, 1), timeOfEvent(std::max(0, c.events - 100)));
        EXPECT_EQ(s.HistoryRow, c.newestRow % 100 + 1);
    }
}

TEST_F(HistoryView, AnOpenViewShowsEachNewEventAtOnce) {
    recordEvents(2);
    SubDisp_History& v = open();
    // What stands in the row after the new event is cleared with it.
    for (int c = 0; c < 4; ++c) v.setCell(4, c, "stale");
    f.clock.tm_hour = 9;
    f.clock.tm_min = 1;
    f.clock.tm_sec = 59;
    link.History_Write("Alarm1", 4, 0);
    EXPECT_EQ(v.cell(3, 0), "2026/12/12");
    EXPECT_EQ(v.cell(3, 1), "9:1:59 AM");
    EXPECT_EQ(v.cell(3, 2), "Ch05");
    EXPECT_EQ(v.cell(3, 3), text(401));
    EXPECT_EQ(rows(), ringRows());
}

TEST_F(HistoryView, EraseEmptiesGridAndRingAtOnceWithoutTouchingTheFile) {
    recordEvents(137);
    SubDisp_History& v = open();
    const auto fileBefore = f.historyFileLines();
    ASSERT_EQ(s.HistoryRow, 38);

    v.Command1[1]->click();

    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(s.HistoryRow, 1);
    for (const auto& slot : s.HistoryRows)
        for (const auto& t : slot) EXPECT_EQ(t, "");
    for (const QString& row : rows()) EXPECT_EQ(row, "|||");
    EXPECT_EQ(v.cell(0, 3), "Contents");
    EXPECT_EQ(f.historyFileLines(), fileBefore);

    // The next event goes to row 1.
    link.History_Write("NAK", 0, 0);
    EXPECT_EQ(v.cell(1, 2), "Ch01");
    EXPECT_EQ(v.cell(2, 2), "");
    EXPECT_EQ(s.HistoryRow, 2);
}

TEST_F(HistoryView, ExitOrCloseBoxUnloadsTheWindowAndKeepsTheRing) {
    const std::pair<const char*, std::function<void(SubDisp_History&)>> ways[] = {
        {"Exit", [](SubDisp_History& v) { v.Command1[2]->click(); }},
        {"close box", [](SubDisp_History& v) { v.close(); }},
    };
    recordEvents(5);
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        const auto ring = s.HistoryRows;
        leave(open());
        runDeferredDeletes();
        EXPECT_TRUE(view.isNull());
        EXPECT_EQ(s.HistoryRows, ring);
        EXPECT_EQ(s.HistoryRow, 6);
        // Reopened, it shows the same rows again.
        EXPECT_EQ(open().cell(5, 1), timeOfEvent(4));
        EXPECT_EQ(rows(), ringRows());
    }
}

TEST_F(HistoryView, CellsOutsideTheGridAreIgnored) {
    SubDisp_History& v = window.view();
    const std::pair<int, int> outside[] = {{-1, 0}, {102, 0}, {1, -1}, {1, 4}, {500, 9}};
    for (auto [r, c] : outside) {
        SCOPED_TRACE(testing::Message() << r << "," << c);
        v.setCell(r, c, "x");
        EXPECT_EQ(v.cell(r, c), "");
    }
    for (const QString& row : rows()) EXPECT_EQ(row, "|||");
    // The last row is in the grid: the link empties it behind row 100.
    v.setCell(101, 3, "x");
    EXPECT_EQ(v.cell(101, 3), "x");
}

}  // namespace
