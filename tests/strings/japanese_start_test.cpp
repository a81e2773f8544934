// The main window started offscreen in the Japanese interface.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>

#include "maindisp.h"
#include "recording_messages.h"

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

TEST(JapaneseInterface, ExportHeadsCarryTheSetValueText) {
    QTemporaryDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
    testsupport::RecordingMessages messages;
    const QString target = dir.filePath("all.csv");
    messages.fileAnswers.push_back(target.toStdString());
    qz::ProgramState s;
    MainDisp w(s);
    w.mnuSave_CSV_Click();

    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("\"全設定データ\""));
    // The window's caption is not the English one, so each channel head carries text 76.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("\"項目\",\"初期値\",\"内容\",\"No.0設定値\",\"No.1設定値\"")))
        << lines[3].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("\"No.94設定値\""))) << lines[3].toStdString();
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("QZ510_HOME");
}

}  // namespace
