// The settings store at start and at exit, the exit itself, and the time-out menu.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <cmath>
#include <cstdlib>

#include "maindisp.h"
#include "messagebox.h"
#include "program_strings.h"
#include "settings_store.h"

namespace {

std::string get(const std::string& key, const std::string& def) {
    return platform::GetSetting(platform::kSection, key, def);
}

// The number `text` when it is one within lo..hi; else the default's.
long long numberIn(const std::string& text, const std::string& def, long long lo, long long hi) {
    long long v = 0, d = 0;
    storedNumber(def, d);
    if (!storedNumber(text, v) || v < lo || v > hi) return d;
    return v;
}

// Batch values are kept by item index; index 1 is no item of the batch.
bool batchDataIndex(int k) { return k == 0 || (k >= 2 && k <= 54); }
bool batchBox(int j) { return j != 1 && j != 36 && j != 37 && j != 41; }

Qt::CheckState checkState(long long v) {
    return v == 1 ? Qt::Checked : v == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}
int checkValue(const QCheckBox* box) {
    return box->checkState() == Qt::Checked ? 1 : box->checkState() == Qt::PartiallyChecked ? 2 : 0;
}

}  // namespace

bool storedNumber(const std::string& text, long long& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    double d = std::strtod(begin, &end);
    if (end == begin) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || !std::isfinite(d) || std::fabs(d) > 2147483647.0) return false;
    value = static_cast<long long>(std::nearbyint(d));
    return true;
}

void MainDisp::regRead() {
    // The stored number of `key` when it is one within lo..hi; else the default's. The text is kept
    // for the exit.
    storedText_.clear();
    const auto load = [this](const std::string& key, const std::string& def, long long lo, long long hi) {
        return numberIn(storedText_[key] = get(key, def), def, lo, hi);
    };
    setCommDialogPort(get("Port", "COM1"));
    setCommDialogRate(get("Speed", "9600"));
    SSTab1->setCurrentIndex(static_cast<int>(load("SSTab1", "0", 0, SSTab1->count() - 1)));
    SSTab2->setCurrentIndex(static_cast<int>(load("SSTab2", "0", 0, SSTab2->count() - 1)));
    Logging_time->setCurrentIndex(static_cast<int>(load("Logtim", "9", 0, Logging_time->count() - 1)));
    {
        // Its click handler would store the still empty file name box over the stored name.
        QSignalBlocker quiet(Check1);
        Check1->setCheckState(checkState(load("Check1", "0", 0, 2)));
    }
    for (int i = 0; i < qz::kChannels; ++i)
        log_Check1[i]->setCheckState(checkState(load("LogName " + std::to_string(i), "1", 0, 2)));
    for (int j = 0; j < 45; ++j)
        if (batchBox(j)) Option_Check[j]->setCheckState(checkState(load("LogSetting " + std::to_string(j), "0", 0, 2)));
    for (int k = 0; k <= 54; ++k)
        if (batchDataIndex(k))
            s.LogSetting_data[k] = static_cast<qz::Int16>(load("LogSetting_data " + std::to_string(k), "0", INT16_MIN, INT16_MAX));
    s.Alm1color = static_cast<std::int32_t>(load("Alm1color", "255", INT32_MIN, INT32_MAX));
    s.Alm2color = static_cast<std::int32_t>(load("Alm2color", "255", INT32_MIN, INT32_MAX));
    s.Alm3color = static_cast<std::int32_t>(load("Alm3color", "255", INT32_MIN, INT32_MAX));
    // Only a choice of the time-out menu: anything else is the default choice.
    s.Time_Count = static_cast<qz::Int16>(load("Time_Count", "2", 1, 14));
    s.Waittime = static_cast<qz::Int16>(load("Waittime", "0", INT16_MIN, INT16_MAX));
    LoadChName();
    const int tab3 = static_cast<int>(load("tab3name", "0", 0, tb3_CHName->count() - 1));
    if (tab3 != tb3_CHName->currentIndex()) {
        tb3_CHName->setCurrentIndex(tab3);
        tb3_CHName_Click();
    }
    asRead_.clear();
    for (auto& [key, value] : exitSettings()) asRead_[key] = std::move(value);
}

bool MainDisp::Form_Unload() {
    saveOnExit();
    const int answer = platform::msgBox(platform::ResText(17), platform::MsgYesNo | platform::MsgExclamation,
                                        platform::ResText(1));
    beep();
    if (answer != platform::MsgYes) return true;

    closeLine();
    QApplication::exit(0);
    return false;
}

std::vector<std::pair<std::string, std::string>> MainDisp::exitSettings() const {
    std::vector<std::pair<std::string, std::string>> keys;
    const auto add = [&keys](std::string key, long long value) { keys.emplace_back(std::move(key), std::to_string(value)); };
    add("Logtim", Logging_time->currentIndex());
    add("SSTab1", SSTab1->currentIndex());
    add("SSTab2", SSTab2->currentIndex());
    keys.emplace_back("Log_Filename", Savename_text->text().toStdString());
    add("Check1", checkValue(Check1));
    for (int i = 0; i < qz::kChannels; ++i) add("LogName " + std::to_string(i), checkValue(log_Check1[i]));
    for (int j = 0; j < 45; ++j)
        if (batchBox(j)) add("LogSetting " + std::to_string(j), checkValue(Option_Check[j]));
    for (int k = 0; k <= 54; ++k)
        if (batchDataIndex(k)) add("LogSetting_data " + std::to_string(k), s.LogSetting_data[k]);
    add("Alm1color", s.Alm1color);
    add("Alm2color", s.Alm2color);
    add("Alm3color", s.Alm3color);
    add("Time_Count", s.Time_Count);
    add("Waittime", s.Waittime);
    return keys;
}

void MainDisp::saveOnExit() {
    // One write of the store: the end must not wait for a write of the file a key.
    platform::SettingsBatch batch;
    for (const auto& [key, value] : exitSettings()) {
        // A control still as it began where it did not show the stored text (the empty log file
        // name box, a value that is no choice): the store would take it for a change, over what it
        // holds, another copy's log file name too. Else the store tells a change from what this
        // run last read or stored.
        const auto first = asRead_.find(key);
        const auto text = storedText_.find(key);
        if (first != asRead_.end() && first->second == value && (text == storedText_.end() || text->second != value))
            continue;
        platform::SaveSetting(platform::kSection, key, value);
    }
}

void MainDisp::programSets(const std::function<void()>& change) {
    const auto before = exitSettings();
    change();
    const auto after = exitSettings();
    for (std::size_t i = 0; i < after.size(); ++i)
        if (const auto read = asRead_.find(after[i].first); read != asRead_.end() && read->second == before[i].second)
            read->second = after[i].second;
}

void MainDisp::closeLine() {
    // The timers stop first: a tick on the closed port would record a false line failure.
    stopTimers();
    try {
        QZ510Com->PortClose();
    } catch (const std::exception&) {
    }
}

void MainDisp::stopTimers() {
    for (QTimer* t : {&Timer1, &Timer2, &Timer3, &Timer4, &Timer5, &Timer6}) t->stop();
}

void MainDisp::closeEvent(QCloseEvent* event) {
    if (Form_Unload()) event->ignore();
    else event->accept();
}

void MainDisp::mnuEnd_Click() {
    if (!Form_Unload()) hide();
}

void MainDisp::mnuTime1_Click(int index) {
    if (index < 1 || index > 14) return;
    checkTimeOutMenu(index);
    s.Time_Count = static_cast<qz::Int16>(index);
    QZ510Com->setTimeOut(qz::timeOutOfChoice(index));
}

void MainDisp::checkTimeOutMenu(int timeCount) {
    for (int i = 1; i <= 14; ++i) mnuTime1[i]->setChecked(i == timeCount);
}
