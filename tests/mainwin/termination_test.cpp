// The end by SIGTERM (a shutdown of the machine): the program stores what its exit command
// stores, asks nothing, and ends its event loop with 0.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>

#include "maindisp.h"
#include "recording_messages.h"
#include "settings_store.h"
#include "startup.h"
#include "subdisp_alarmmsg.h"

namespace {

std::string storeText() {
    QFile f(QString::fromStdString(platform::settingsFilePath()));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

TEST(Termination, SigtermStoresWhatACleanExitStores) {
    QTemporaryDir dir;
    setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path() + "/exit").toLocal8Bit().constData(), 1);
    testsupport::RecordingMessages msgs;
    qz::ProgramState s;
    MainDisp w(s);
    w.regRead();
    // What the operator chose in this run.
    w.Logging_time->setCurrentIndex(2);
    w.SSTab1->setCurrentIndex(1);
    w.Savename_text->setText(dir.path() + "/log.csv");
    for (int ch : {1, 3, 40}) w.log_Check1[ch]->setChecked(false);
    s.Alm2color = 0x00FF00;
    s.Time_Count = 5;
    w.Timer6.start(50);
    const std::string before = storeText();
    const QString exitStore = QString::fromStdString(platform::settingsFilePath());

    // The exit command, cancelled at its question: what it stores.
    msgs.answers.push_back(platform::MsgNo);
    ASSERT_TRUE(w.Form_Unload());
    const std::string cleanExit = storeText();
    ASSERT_NE(cleanExit.find("logtim=2"), std::string::npos) << cleanExit;
    ASSERT_EQ(msgs.shown.size(), 1u);

    // The same run ended by SIGTERM, into a store of its own that held what the first did.
    QString termStore = exitStore;
    termStore.replace(dir.path() + "/exit/", dir.path() + "/sigterm/");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(termStore).path()));
    QFile seed(termStore);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(before.c_str());
    seed.close();
    setenv("XDG_CONFIG_HOME", (dir.path() + "/sigterm").toLocal8Bit().constData(), 1);
    ASSERT_EQ(platform::settingsFilePath(), termStore.toStdString());
    endOnTerminationSignal(w);
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    QTimer endless;  // a run that does not end
    QObject::connect(&endless, &QTimer::timeout, [] { QApplication::exit(99); });
    endless.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(storeText(), cleanExit);
    EXPECT_EQ(msgs.shown.size(), 1u);  // no question
    for (QTimer* t : {&w.Timer1, &w.Timer2, &w.Timer3, &w.Timer4, &w.Timer5, &w.Timer6}) EXPECT_FALSE(t->isActive());

    unsetenv("QZ510_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

// The end with many alarm windows open: each goes with the main window, none twice.
TEST(Termination, TheEndWithADozenAlarmWindowsOpen) {
    QTemporaryDir dir;
    setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    testsupport::RecordingMessages msgs;
    auto alarmWindows = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) n += qobject_cast<SubDisp_AlarmMsg*>(top) != nullptr;
        return n;
    };
    qz::ProgramState s;
    auto* w = new MainDisp(s);
    for (int i = 1; i <= 12; ++i) w->showAlarmMessage("Ch" + std::to_string(i) + "Alarm 1 was turned on.");
    ASSERT_EQ(alarmWindows(), 12);
    delete w;
    EXPECT_EQ(alarmWindows(), 0);
    unsetenv("QZ510_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
