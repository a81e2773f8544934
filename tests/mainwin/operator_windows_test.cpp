// The main window and its windows as the operator meets them: a channel with an empty name,
// the one-channel pages for either family, a screen smaller than the layout, where windows
// open, Escape in the windows with an Exit button, and Help without its file.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <functional>
#include <optional>

#include "../files/log_fixture.h"
#include "csv_logging.h"
#include "subdisp_alarmmsg.h"
#include "subdisp_allsaveload.h"
#include "subdisp_chname.h"
#include "subdisp_history.h"
#include "subdisp_saveload.h"

namespace {

std::string text(int id) { return platform::ResText(id); }

void pressEscape(QWidget* to) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
}

void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

std::vector<SubDisp_AlarmMsg*> alarmWindows() {
    std::vector<SubDisp_AlarmMsg*> all;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<SubDisp_AlarmMsg*>(w); m && m->isVisible()) all.push_back(m);
    return all;
}

class OperatorWindowsTest : public testsupport::WindowFixture {
protected:
    void TearDown() override {
        for (SubDisp_AlarmMsg* m : alarmWindows()) delete m;
        WindowFixture::TearDown();
    }
    QRect screenArea() const { return w->screen()->availableGeometry(); }
};

// An empty name, as the names dialog takes it, tells its channel by the default name wherever a
// name tells the channel; the store keeps what was typed.
TEST_F(OperatorWindowsTest, AnEmptyNameIsTheDefaultWhereverANameTellsTheChannel) {
    present(3);
    // Typed in the names dialog, which shows the stored name, while the window goes on showing the
    // channel's name: the empty name is a change for the one, though not for the other.
    ASSERT_EQ(storedChannelName(3).toStdString(), "Ch04");
    w->LoadChName();
    put("Chname04", "");
    w->LoadChName();
    w->SelectDispItem();

    w->link->History_Write("Alarm1", 3, -1);
    const auto alarms = alarmWindows();
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0]->Label1->text().toStdString(), "Ch04" + text(400));
    EXPECT_EQ(s.HistoryRows[0][2], "Ch04");
    EXPECT_EQ(qz::LogHeadRow(s, {3}), "\"Date  : \",\"Time  :\",\"Ch04_PV\",\"Ch04_SV\",\"Ch04_MV\",\r\n");
    EXPECT_EQ(w->tb3_CHName->itemText(3).toStdString(), "Ch04");
    EXPECT_EQ(w->log_Check1[3]->text().toStdString(), "Ch04");
    EXPECT_EQ(w->Frame_All[3]->title().toStdString(), "Ch04");
    EXPECT_EQ(w->label_setdata[3]->text().toStdString(), "Ch04");

    EXPECT_EQ(get("Chname04"), "");
    EXPECT_EQ(storedChannelName(3).toStdString(), "");
}

// The one-channel tab's pages stand in one place for a channel of either family, with one output
// or two.
TEST_F(OperatorWindowsTest, TheOneChannelPagesKeepTheirPlaceForEitherFamily) {
    w->resize(1100, 760);
    w->show();
    w->SSTab2->setCurrentIndex(1);
    struct Case {
        const char* name;
        int ch;
        qz::Int16 model, info;
    } cases[] = {
        {"QZ-510", 3, 0, 0x000C},
        {"QZ-510, second output", 4, 0, 0x000E},
        {"RMX-510", 5, -1, 0x000C},
        {"RMX-510, second output", 6, -1, 0x000E},
    };
    std::optional<QRect> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        present(c.ch, c.info);
        s.ModelFlag[c.ch] = c.model;
        w->tb3_CHName->setCurrentIndex(c.ch);
        for (int pass = 0; pass < 2; ++pass) {  // the first showing polishes: sizes settle on the next pass
            w->SelectDispItem();
            QApplication::processEvents();
        }
        ASSERT_TRUE(w->SSTab1->isVisible());
        const QRect pages(w->SSTab1->mapTo(w.get(), QPoint()), w->SSTab1->size());
        if (!first) first = pages;
        EXPECT_EQ(pages, *first);
    }
}

// On a screen smaller than the layout, the window is smaller than its content: the layout keeps
// its size and scrolls.
TEST_F(OperatorWindowsTest, TheWindowFitsAScreenSmallerThanItsLayout) {
    w->show();
    auto* scroll = w->findChild<QScrollArea*>("MainScroll");
    ASSERT_TRUE(scroll);
    const QSize layout = scroll->widget()->minimumSizeHint();
    ASSERT_GT(layout.width(), 1000);
    EXPECT_LE(w->minimumSizeHint().width(), 1024 - 8);
    EXPECT_LE(w->minimumSizeHint().height(), 768 - 40);
    w->resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(w->size(), QSize(1000, 700));
    EXPECT_GE(scroll->widget()->width(), layout.width());
    EXPECT_GE(scroll->widget()->height(), layout.height());
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    // Every status panel stays in the window.
    for (int p = 1; p <= 4; ++p)
        EXPECT_LE(w->StatusBar1[p]->mapTo(w.get(), QPoint(w->StatusBar1[p]->width(), 0)).x(), w->width()) << p;
}

// The history and the settings-file windows open over the main window, on the screen; alarm
// windows open each a step from the last, so that all of them can be seen.
TEST_F(OperatorWindowsTest, WindowsOpenOnTheScreen) {
    const QRect area = screenArea();
    w->show();
    w->setGeometry(QRect(area.topLeft() + QPoint(40, 30), area.size() - QSize(60, 40)));
    QApplication::processEvents();
    const QPoint centre = w->frameGeometry().center();
    w->numhyst->trigger();
    ASSERT_TRUE(w->historyWindow);
    w->mnuSave_CH_Click();
    ASSERT_TRUE(w->saveLoadDialog);
    for (QWidget* window : std::initializer_list<QWidget*>{w->historyWindow, w->saveLoadDialog}) {
        SCOPED_TRACE(window->objectName().toStdString());
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(area.contains(frame));
        // Over the main window, as far as the screen lets it.
        if (frame.left() > area.left() && frame.right() < area.right()) {
            EXPECT_LE(std::abs(frame.center().x() - centre.x()), 1);
        }
        if (frame.top() > area.top() && frame.bottom() < area.bottom()) {
            EXPECT_LE(std::abs(frame.center().y() - centre.y()), 1);
        }
        EXPECT_TRUE(frame.left() > area.left() || frame.top() > area.top()) << "not left where the platform put it";
    }

    for (int ch : {0, 1, 2}) w->showAlarmMessage("Ch0" + std::to_string(ch + 1) + text(400));
    const auto alarms = alarmWindows();
    ASSERT_EQ(alarms.size(), 3u);
    std::vector<QPoint> places;
    for (SubDisp_AlarmMsg* m : alarms) {
        EXPECT_TRUE(area.contains(m->frameGeometry()));
        places.push_back(m->pos());
    }
    std::sort(places.begin(), places.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); });
    const QPoint step = places[1] - places[0];
    EXPECT_GT(step.x(), 10);
    EXPECT_GT(step.y(), 10);
    EXPECT_EQ(places[2] - places[1], step);

    // A window that closes leaves its place to the next one.
    SubDisp_AlarmMsg* middle = nullptr;
    for (SubDisp_AlarmMsg* m : alarms)
        if (m->pos() == places[1]) middle = m;
    ASSERT_TRUE(middle);
    middle->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w->showAlarmMessage("Ch04" + text(400));
    for (SubDisp_AlarmMsg* m : alarmWindows())
        if (m->Label1->text() == QString::fromStdString("Ch04" + text(400))) {
            EXPECT_EQ(m->pos(), places[1]);
        }

    // More than one step down the screen holds: none opens over one still open, and each lies on
    // the screen.
    for (int ch = 5; ch <= 30; ++ch) w->showAlarmMessage("Ch" + std::to_string(ch) + text(400));
    std::vector<QRect> frames;
    for (SubDisp_AlarmMsg* m : alarmWindows()) frames.push_back(m->frameGeometry());
    ASSERT_EQ(frames.size(), 29u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(area.contains(frames[i])) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(frames[i].topLeft(), frames[j].topLeft()) << i << " lies over " << j;
    }
}

// Escape in the settings-file windows and the alarm history does what their Exit does: each
// unloads, and the settings-file windows refill the main window's channel names as they go. The
// keyboard is in a list, a button or the grid, which leave the key to the window.
TEST_F(OperatorWindowsTest, EscapeDoesWhatExitDoes) {
    struct Opened {
        QPointer<QWidget> window;
        QAbstractButton* exit;
        QWidget* keyboard;
    };
    const struct {
        const char* name;
        std::function<Opened()> open;
        bool refillsNames;
    } windows[] = {
        {"Save/Load (Channel)", [this]() -> Opened {
             w->mnuSave_CH_Click();
             SubDisp_SaveLoad* d = w->saveLoadDialog;
             return {d, d->Command1[1], d->SaveLoad_CHname[0]};
         }, true},
        {"Save/Load (All channels)", [this]() -> Opened {
             w->mnuSave_ALL_Click();
             SubDisp_AllSaveLoad* d = w->allSaveLoadDialog;
             return {d, d->Command1[2], d->Command1[0]};
         }, true},
        {"Alarm history", [this]() -> Opened {
             w->numhyst->trigger();
             SubDisp_History* d = w->historyWindow;
             return {d, d->Command1[2], d->MSFlexGrid1};
         }, false},
    };
    const std::pair<const char*, std::function<void(const Opened&)>> ways[] = {
        {"Exit", [](const Opened& o) { o.exit->click(); }},
        {"Escape", [](const Opened& o) {
             o.keyboard->setFocus();
             pressEscape(o.keyboard);
         }},
    };
    int renamed = 0;
    for (const auto& window : windows) {
        for (const auto& [way, leave] : ways) {
            SCOPED_TRACE(std::string(window.name) + ", " + way);
            const Opened opened = window.open();
            ASSERT_TRUE(opened.window);
            ASSERT_TRUE(opened.window->isVisible());
            const std::string name = "Oven " + std::to_string(++renamed);
            put("Chname04", name);
            leave(opened);
            runDeferredDeletes();
            EXPECT_TRUE(opened.window.isNull());
            EXPECT_EQ(w->tb3_CHName->itemText(3).toStdString() == name, window.refillsNames);
        }
    }
}

// Escape that an open list or a dialog over the window takes closes only that: the window stays
// until Escape reaches it.
TEST_F(OperatorWindowsTest, EscapeInAListOrADialogOverTheWindowLeavesTheWindow) {
    w->mnuSave_CH_Click();
    QPointer<SubDisp_SaveLoad> d = w->saveLoadDialog;
    ASSERT_TRUE(d);
    const std::pair<const char*, std::function<QWidget*()>> takers[] = {
        {"the list's open popup", [&]() -> QWidget* {
             d->SaveLoad_CHname[0]->showPopup();
             return QApplication::activePopupWidget();
         }},
        {"a question over the window", [&]() -> QWidget* {
             auto* box = new QMessageBox(QMessageBox::Question, "", "?", QMessageBox::Yes | QMessageBox::No, d);
             box->setAttribute(Qt::WA_DeleteOnClose);
             box->open();
             return box;
         }},
    };
    for (const auto& [what, open] : takers) {
        SCOPED_TRACE(what);
        QPointer<QWidget> taker = open();
        ASSERT_TRUE(taker && taker->isVisible());
        pressEscape(taker->focusWidget() ? taker->focusWidget() : taker.data());
        QApplication::processEvents();
        runDeferredDeletes();
        EXPECT_TRUE(!taker || !taker->isVisible());
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->isVisible());
    }
    pressEscape(d);
    runDeferredDeletes();
    EXPECT_TRUE(d.isNull());
}

// Help tells the operator which file it did not find, or could not open.
TEST_F(OperatorWindowsTest, HelpNamesTheFileItCannotOpen) {
    w->HelpFilePath = home() + "/ZRQ-QZ001ME.chm";
    w->numhelp2->trigger();
    ASSERT_EQ(msgs.shown.size(), 1u);
    EXPECT_EQ(msgs.shown[0].text, text(1012) + "\n" + w->HelpFilePath.toStdString());
    // There, but nothing here opens it (no desktop in the tests).
    QDir().mkpath(home());
    QFile help(w->HelpFilePath);
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    w->numhelp2->trigger();
    ASSERT_EQ(msgs.shown.size(), 2u);
    EXPECT_EQ(msgs.shown[1].text, text(1013) + "\n" + w->HelpFilePath.toStdString());
}

}  // namespace
