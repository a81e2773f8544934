// What the controller link does on the window, the connection start and the chart set-up.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabBar>
#include <QVBoxLayout>

#include "chart_setup.h"
#include "csv_logging.h"
#include "events.h"
#include "maindisp.h"
#include "messagebox.h"
#include "opening_screen.h"
#include "subdisp_alarmmsg.h"
#include "subdisp_comm.h"
#include "subdisp_history.h"
#include "valmor_chartctl.h"
#include "window_places.h"

void MainDisp::communicate() { link->communicate(); }

void MainDisp::system_init() {
    const qz::ChartFilesSetUp files = qz::system_init_files(s, ProgramFolder);
    qz::system_init_chart(s, *Valmor_ChartCtl1);
    QStringList told;
    if (!files.repaired.isEmpty()) told << T(995) + ' ' + files.repaired.join(", ");
    if (!files.completed.isEmpty()) told << T(1020) + ' ' + files.completed.join(", ");
    if (!files.missing.isEmpty()) told << T(1051) + ' ' + files.missing.join(", ");
    // A file that could not be made, completed or repaired keeps none of the chart's changes. The
    // files are named together under each reason (a size is one file's own).
    QStringList reasons;
    for (const QString& reason : files.failedReasons)
        if (!reasons.contains(reason)) reasons << reason;
    for (const QString& reason : reasons) {
        QStringList names;
        for (qsizetype i = 0; i < files.failed.size(); ++i)
            if (files.failedReasons.value(i) == reason) names << files.failed[i];
        told << T(950) + ' ' + names.join(", ") + '\n' + reason;
    }
    if (told.isEmpty()) return;
    // Shown over the main window once it opens, from the event loop: the start goes on (the
    // poll, the logging resume) while it waits for OK.
    const std::string text = told.join('\n').toStdString();
    connect(
        this, &MainDisp::opened, this,
        [text] { platform::msgBox(text, platform::MsgOkOnly | platform::MsgExclamation, std::string()); },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

SubDisp_comm& MainDisp::commSettings() {
    if (!commDialog) commDialog = new SubDisp_comm(s, this);
    return *commDialog;
}

SubDisp_History& MainDisp::history() {
    if (!historyWindow) historyWindow = new SubDisp_History(s, nullptr);
    return *historyWindow;
}

void MainDisp::setStatusPanel(int panel, const std::string& text) {
    if (panel < 1 || panel > 4) return;
    // The link runs through its texts within one tick (the poll blanks panel 1 and sets it
    // again) while no event runs: only the text standing when events run again reaches the
    // bar, which spares a layout and repaint of the window on every tick.
    statusPending_[panel] = QString::fromStdString(text);
    if (statusFlushPosted_) return;
    statusFlushPosted_ = true;
    QMetaObject::invokeMethod(this, &MainDisp::showStatusPanels, Qt::QueuedConnection);
}

void MainDisp::showStatusPanels() {
    statusFlushPosted_ = false;
    for (int p = 1; p <= 4; ++p) {
        if (!statusPending_[p]) continue;
        if (StatusBar1[p]->text() != *statusPending_[p]) StatusBar1[p]->setText(*statusPending_[p]);
        statusPending_[p].reset();
    }
}

void MainDisp::setCommErrorNoticeVisible(bool visible) { Text_readmsg2->setVisible(visible); }
void MainDisp::setKeyNoticeVisible(bool visible) { Text_readmsg3->setVisible(visible); }
void MainDisp::beep() { QApplication::beep(); }

void MainDisp::showChannelCommError(int ch) {
    // The failing channel's own row, when the shown page holds it.
    const int row = ch - overviewBase();
    if (row < 0 || row >= 20 || (overviewBase() == 80 && row >= 15)) return;
    Label4[row]->setText(T(451));
    Label4[row]->show();
}

void MainDisp::enableTimer(qz::LinkTimer timer, bool enabled) {
    QTimer& t = timer == qz::LinkTimer::Timer3 ? Timer3 : timer == qz::LinkTimer::Timer4 ? Timer4 : Timer5;
    if (enabled && !t.isActive()) t.start();
    if (!enabled) t.stop();
}

void MainDisp::processEvents() { platform::processPendingEvents(); }

void MainDisp::answerWaitingWindow() {
    // The blocking window takes all input; of the timers that may run, the link's own step is
    // not entered again while it runs, and the others ask the line nothing during the start.
    if (QApplication::activeModalWidget()) platform::processPendingEvents();
}

void MainDisp::setOpeningProgress(float value) {
    if (!openingScreen) return;
    openingScreen->ProgressBar1->setValue(static_cast<int>(value));
    // The full read holds the event loop; let the bar be seen moving.
    openingScreen->ProgressBar1->repaint();
}

void MainDisp::finishOpening() {
    if (openingScreen) {
        openingScreen->close();
        openingScreen->deleteLater();
        openingScreen = nullptr;
    }
    // On a screen smaller than the layout the window fills the screen, and scrolls its layout.
    const QRect area = qz::screenArea(this);
    const QSize room = area.size().shrunkBy(qz::windowFrame(this));
    if (!isVisible() && (width() > room.width() || height() > room.height())) qz::moveOnto(this, area.topLeft(), area);
    show();
    emit opened();
}

void MainDisp::refreshDisplay() { SelectDispItem(); }
void MainDisp::chartAutoRun() { Valmor_ChartCtl1->auto_run(); }
void MainDisp::setChartMaxCh(std::int16_t value) { Valmor_ChartCtl1->setChartMaxCh(value); }

std::string MainDisp::defaultLogFilePath() { return logging->LogFilePath(); }

// The resume shows the stored name, and unchecks the box of a channel off the line: neither is a
// choice of this run's, so neither is stored at the exit over what another copy stored since.
void MainDisp::setLogFileCaption(const std::string& text) {
    programSets([&] { Savename_text->setText(QString::fromStdString(text)); });
}

void MainDisp::setLogChannelBox(int ch, bool checked, bool enabled) {
    programSets([&] { log_Check1[ch]->setChecked(checked); });
    log_Check1[ch]->setEnabled(enabled);
}

void MainDisp::enableLogChannelBox(int ch) { log_Check1[ch]->setEnabled(true); }
bool MainDisp::logChannelBoxChecked(int ch) { return log_Check1[ch]->checkState() == Qt::Checked; }

void MainDisp::startLogging() { logging->Command1_Click(0); }

void MainDisp::setHistoryCell(int row, int col, const std::string& text) {
    history().setCell(row, col, QString::fromStdString(text));
}

void MainDisp::showAlarmMessage(const std::string& text) {
    // One window per alarm that switches on, without an owner; each deletes itself.
    auto* box = new SubDisp_AlarmMsg;
    connect(box, &QObject::destroyed, this, [this, box] { std::erase(alarmWindows_, box); });
    alarmWindows_.push_back(box);
    box->showText(QString::fromStdString(text));
}

void MainDisp::setCommDialogPort(const std::string& text) {
    commSettings().Combo_Port->setCurrentText(QString::fromStdString(text));
}

void MainDisp::setCommDialogRate(const std::string& text) {
    commSettings().Combo_Rate->setCurrentText(QString::fromStdString(text));
}

void MainDisp::showCommDialogModal() {
    commSettings().exec();
    // Closed is unloaded: the next use loads it afresh.
    commDialog->deleteLater();
    commDialog = nullptr;
}
