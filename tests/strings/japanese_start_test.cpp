// The main window started offscreen in the Japanese interface.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>

#include "maindisp.h"

namespace {

// The tables are read once, at their first use: the language is chosen before any test runs.
[[maybe_unused]] const bool kJapanese = [] { return setenv("QZ510_LANG", "ja", 1) == 0; }();

TEST(JapaneseInterface, MainWindowCaptionsAndHelpFile) {
    QTemporaryDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
    qz::ProgramState s;
    MainDisp w(s);

    EXPECT_EQ(w.windowTitle(), QStringLiteral("QZ-510(RMX-510) モニタリングソフトウェア"));
    EXPECT_EQ(w.mnuFile->title(), QStringLiteral("ファイル(&F)"));
    EXPECT_EQ(w.SSTab2->tabText(0), QStringLiteral("メイン画面"));
    EXPECT_EQ(w.Text_readmsg2->text(), QStringLiteral("通信エラー"));
    ASSERT_EQ(w.Logging_time->count(), 17);
    EXPECT_EQ(w.Logging_time->itemText(16), QStringLiteral("1時間"));
    // The help file follows the table in use.
    EXPECT_TRUE(w.HelpFilePath.endsWith(QStringLiteral("/ZRQ-QZ001MJ.chm"))) << w.HelpFilePath.toStdString();
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("QZ510_HOME");
}

}  // namespace
