#pragma once
// MainDisp: the main window. It owns the communication object and the controller link,
// carries every control the operator works with, and is the link's window.

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "controller_link.h"
#include "printing.h"
#include "program_state.h"
#include "stdcomm.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTabWidget;
class QWidget;

class OpuningDisp;
class SubDisp_comm;
class SubDisp_History;
class SubDisp_SaveLoad;
class SubDisp_AllSaveLoad;
namespace qz {
class Valmor_ChartCtl;
class BatchSettings;
struct FilesHost;
class CsvLogging;
}
class BarGr;
class MV_BerGraph;
class Setting3_Disp;
class Setting_Disp;
class Setting2_Disp;
class Setting4_Disp;
class Select_Disp;
class Select2_Disp;
class SubDisp_Chname;
class SubDisp_Alarm;
namespace qz {
struct EntryTarget;
}
class SubDisp_About;

namespace qz {
// What of the tables the display refresh, the bars and the value texts read: of one channel,
// and of no channel. The refresh keeps a copy of both and compares with it, so that anything
// read here and changed since shows at the next refresh.
inline auto displayedChannelTables(const ProgramState& s, int ch) {
    return std::tie(s.DataSet[ch], s.PvData[ch], s.MvData[ch], s.Mv2Data[ch], s.StatusWord[ch], s.Info00A1[ch],
                    s.Info00A2[ch], s.Info00A3[ch], s.Info0083[ch], s.ChAbsent[ch], s.ChComErr[ch], s.ModelFlag[ch],
                    s.RangeTableSel[ch], s.UnitText[ch], s.Known[ch]);
}
inline auto displayedWindowValues(const ProgramState& s) {
    return std::tie(s.SetItemNo, s.CommHold, s.Alm1color, s.Alm2color, s.Alm3color, s.LogSetting_data);
}
// A copy of what such a list refers to.
template <typename Refs>
struct CopyOf;
template <typename... T>
struct CopyOf<std::tuple<T&...>> {
    using type = std::tuple<std::remove_cv_t<T>...>;
};
}  // namespace qz

class MainDisp : public QMainWindow, public qz::LinkWindow {
    Q_OBJECT
public:
    // Form_Load: the communication object, the item codes, every text, the help file.
    explicit MainDisp(qz::ProgramState& state, QWidget* parent = nullptr);
    ~MainDisp() override;

    qz::ProgramState& s;
    std::unique_ptr<valmor::STDComm> QZ510Com;
    std::unique_ptr<qz::ControllerLink> link;
    QString HelpFilePath;
    QString ProgramFolder;
    OpuningDisp* openingScreen = nullptr;

    // Called by the start-up procedure, in this order.
    void regRead();
    void system_init();
    void communicate();

    // Close handling: saves, asks, and ends the program on Yes. Returns the cancel flag.
    bool Form_Unload();
    // What the exit saves, without the question (also the end by a termination signal): of its
    // keys, those this run changed.
    void saveOnExit();
    // Every way out: the timers stop, then the port closes.
    void closeLine();
    void stopTimers();
    void mnuEnd_Click();
    void mnuTime1_Click(int index);

    // Channel names onto every control that shows them.
    void LoadChName();
    // View switching and the settings list's item choice.
    void Option1_Click(int index);
    void Option2_Click(int index);
    void TabStrip1_Click();
    void tb3_CHName_Click();
    void SSTab2_TabChange(int previousTab);
    void Select_Command_Click();
    void Option_Check_Click(int index);
    // Display refresh of the tab shown, then the chart hand-off. After a poll step it touches
    // only the channels whose tables changed since the last refresh, unless the view changed.
    void SelectDispItem();
    // The next refresh goes over every channel of the shown tab.
    void refreshEverything() { shownValid_ = false; }
    void refreshOverview();
    void refreshBars(int first, int last);
    void refreshAllChannels();
    void refreshOneChannel();
    void Disp_SStab1(int page, int ch);
    void refreshSettingsList();
    void handOffToChart();

    // Commands of the settings list and the one-channel tab.
    void Command_AT_Click(int row);
    void Command_OUT_Click(int row);
    void tb3_OUTOFF_Click();
    void Manuval_Click(int step);
    // The manual MV a step writes; nothing where it has no value to start from.
    std::optional<qz::Int16> manualStep(int ch, int step) const;
    void Command_1channe_sv_Click();
    void Command_change_Click(int row);
    void Command_change2_Click(int row);
    void Cmd_change2_Click(int k);
    void mnuCHname_Click();
    void mnuColor_Click();
    // Range and current value of the edited item (SetItemNo, SetChannel) for the entry
    // dialogs: what the next one opened works on.
    qz::EntryTarget SetRangeText(const QString& text);
    // Whether an entry of the item may be opened for the channel; when a value it needs was not
    // read, the operator is told which, and false comes back. `rangeOnly`: a batch value,
    // whose range alone comes from the channel.
    bool entryOffered(int ch, int item, bool rangeOnly = false);
    // The channel of a settings-list row, or -1 when the row stands for no channel.
    int rowChannel(int row);
    // The channel chosen on the one-channel tab (no choice counts as channel 0).
    int tabChannel() const;

    // Setting dialogs opened from here, each made on first use; they delete themselves when
    // closed.
    Setting_Disp& settingDisp();
    Setting2_Disp& setting2Disp();
    Setting4_Disp& setting4Disp();
    Select_Disp& selectDisp();
    Select2_Disp& select2Disp();
    SubDisp_Chname& chnameDialog();
    SubDisp_Alarm& alarmDialog();
    QPointer<Setting_Disp> settingDialog_;
    QPointer<Setting2_Disp> setting2Dialog_;
    QPointer<Setting4_Disp> setting4Dialog_;
    QPointer<Select_Disp> selectDialog_;
    QPointer<Select2_Disp> select2Dialog_;
    QPointer<SubDisp_Chname> chnameDialog_;
    QPointer<SubDisp_Alarm> alarmDialog_;
    // Settings files: one channel, all channels, and the batch values' Save, Load, Transmit.
    void mnuSave_CH_Click();
    void mnuSave_ALL_Click();
    void Command2_Click(int Index);
    // Longest wait for one whole-table write of the settings-file transfers, ms (0: by the
    // reply time-out).
    int transferLimitMs = 0;

    // Printing: the printer chosen for this run, and the last captured window.
    void mnupsel_Click();
    void mnuFilePrint_Click();
    qz::PrinterChoice printerChoice;
    QPixmap Picture2;


    // Channels shown by the selectors.
    int overviewBase() const;  // first channel of the TabStrip1 page
    int groupBase() const;     // first channel of the Option1 group (-1: none selected)

    // ---- controls ----
    QTabWidget* SSTab2 = nullptr;
    // Overview
    std::array<QRadioButton*, 4> Option2{};
    QGroupBox* Frame6 = nullptr;
    QTabBar* TabStrip1 = nullptr;
    QWidget* framesPage = nullptr;  // holds Frame_All; hidden with them, it gives their room to the bars
    std::array<QGroupBox*, 20> Frame_All{};
    std::array<QLabel*, 20> Label4{};
    std::array<QLabel*, 20> Label_Unit{}, DispPv{}, DispSv{};
    // Lamps: auto-tuning, alarm 1, alarm 2, heater burnout, loop break, over/under-scale.
    std::array<QLabel*, 20> Label_at{}, Label_A1{}, Label_A2{}, Label_HB{}, Label_LP{}, Label_SB{};
    QGroupBox *Frame3 = nullptr, *Frame4 = nullptr, *Frame5 = nullptr;
    std::array<BarGr*, 95> BarGr1{};
    // One channel
    QComboBox* tb3_CHName = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Text_SV = nullptr;
    QPushButton* Command_1channe_sv = nullptr;
    QPushButton* tb3_OUTOFF = nullptr;
    QLabel* Label_OUTOFF = nullptr;
    std::array<QPushButton*, 6> Manuval{};
    QGroupBox *Frame1 = nullptr, *Frame2 = nullptr;
    QLabel *Label12 = nullptr, *Label13 = nullptr, *Label_mv = nullptr, *Label_mvb = nullptr, *Label_atm = nullptr;
    std::array<QLabel*, 4> Label19{};
    QTabWidget* SSTab1 = nullptr;
    QLabel* Label_notConnect = nullptr;
    QGroupBox *Frame_Alarm1 = nullptr, *Frame_Alarm2 = nullptr, *Frame_HB = nullptr, *Frame_LP = nullptr;
    QGroupBox *Frame_Other = nullptr, *Frame_Cool = nullptr, *Frame_DC = nullptr;
    std::array<QLabel*, 5> Label_Alm1{}, Label_Alm2{}, Label_A1val{}, Label_A2val{};
    QLabel *Label_Alm_HB = nullptr, *Label_HBval = nullptr;
    std::array<QLabel*, 2> Label_Alm_LP{}, Label_LPval{};
    std::array<QLabel*, 11> Label_oth{}, Label_othval{};
    std::array<QLabel*, 4> Label_cool{}, Label_coolval{};
    std::array<QLabel*, 3> Label_dc{}, Label_dcval{};
    QLabel *Lamp_Alm1 = nullptr, *Lamp_Alm2 = nullptr, *Lamp_Alm_HB = nullptr, *Lamp_Alm_LP = nullptr;
    std::map<int, QLabel*> Label1;
    // The detail page: PV, SV, input type, units, MV texts and bars, limits, lamps.
    QLabel *Text_notConnect = nullptr, *Label11 = nullptr, *Text_PV = nullptr;
    std::array<QLabel*, 14> Label_CF{};
    std::array<QLabel*, 2> Text_MV{}, Lamp_CONT{};
    QLabel *Text_ohl = nullptr, *Text_oll = nullptr, *Text_ohlb = nullptr, *Text_ollb = nullptr;
    QLabel *Lamp_up = nullptr, *Lamp_down = nullptr, *Lamp_AT = nullptr, *Label_HEETCOOL = nullptr, *Label58 = nullptr;
    std::array<QLabel*, 4> Label21{};  // 2..3
    MV_BerGraph *MV_BerGraph1 = nullptr, *MV_BerGraph2 = nullptr;
    // Settings list
    QGroupBox* Frame7 = nullptr;
    std::array<QRadioButton*, 5> Option1{};
    QComboBox* Select_Command = nullptr;
    QGroupBox* Frame_main = nullptr;
    std::array<QWidget*, 3> Frame_sub1{}, Frame_sub2{};
    std::array<QLabel*, 20> label_setdata{};
    std::array<QLabel*, 20> Setdata_Para{};
    std::array<QLabel*, 20> Select_comand{};
    std::array<QLabel*, 20> settin_inf{}, Shape_AT{}, Shape_OUT{};
    std::array<QPushButton*, 20> Command_change{}, Command_change2{}, Command_AT{}, Command_OUT{};
    // The "All channels" tab: the batch change.
    std::array<QCheckBox*, 45> Option_Check{};  // no element at 1, 36, 37, 41
    std::array<QPushButton*, 45> Cmd_change2{};
    std::array<QLabel*, 45> Setdata_Para2{};
    std::array<QPushButton*, 3> Command2{};
    QLabel* Label2 = nullptr;  // names a channel in auto-tuning while the batch transmission says so
    // Chart
    qz::Valmor_ChartCtl* Valmor_ChartCtl1 = nullptr;
    // Logging
    QLabel *Label10 = nullptr, *Label61_1 = nullptr;
    QComboBox* Logging_time = nullptr;
    QLineEdit* Savename_text = nullptr;
    QCheckBox* Check1 = nullptr;
    std::array<QPushButton*, 3> Command1{};
    std::array<QCheckBox*, 95> log_Check1{};
    QWidget* Frame_logging = nullptr;  // the logging settings; disabled while logging runs
    std::unique_ptr<qz::CsvLogging> logging;
    // The all-settings CSV export; its dialog keeps the last name chosen.
    void mnuSave_CSV_Click();
    std::string CommonDialog4_FileName;
    // Notices and status bar
    QLabel* Text_readmsg2 = nullptr;
    QLabel* Text_readmsg3 = nullptr;
    std::array<QLabel*, 5> StatusBar1{};  // panels 1..4
    // Menus
    QMenu *mnuFile = nullptr, *mnuSetting = nullptr, *mnuUser = nullptr, *mnuSave = nullptr, *numhelp = nullptr,
          *mnuTime = nullptr;
    QAction *mnupsel = nullptr, *mnuFilePrint = nullptr, *mnuEnd = nullptr, *mnuCHname = nullptr,
            *mnuColor = nullptr, *mnuSave_CH = nullptr, *mnuSave_ALL = nullptr, *mnuSave_CSV = nullptr,
            *numhyst = nullptr, *numhelp2 = nullptr, *numabout = nullptr;
    std::array<QAction*, 15> mnuTime1{};  // 1..14
    // Timers
    QTimer Timer1, Timer2, Timer3, Timer4, Timer5, Timer6;
    // Windows of the link
    SubDisp_comm* commDialog = nullptr;
    QPointer<SubDisp_History> historyWindow;  // deletes itself when closed
    QPointer<Setting3_Disp> chartScaleDialog;  // deletes itself when closed
    QPointer<SubDisp_SaveLoad> saveLoadDialog;        // deletes itself when closed
    QPointer<SubDisp_AllSaveLoad> allSaveLoadDialog;  // deletes itself when closed
    std::unique_ptr<qz::BatchSettings> batchSettings;
    QPointer<SubDisp_About> aboutWindow;       // deletes itself when closed

    // ---- LinkWindow ----
    void setStatusPanel(int panel, const std::string& text) override;
    void setCommErrorNoticeVisible(bool visible) override;
    void setKeyNoticeVisible(bool visible) override;
    void beep() override;
    void showChannelCommError(int ch) override;
    void enableTimer(qz::LinkTimer timer, bool enabled) override;
    void processEvents() override;
    void answerWaitingWindow() override;
    void setOpeningProgress(float value) override;
    void finishOpening() override;
    void refreshDisplay() override;
    void chartAutoRun() override;
    void setChartMaxCh(std::int16_t value) override;
    std::string defaultLogFilePath() override;
    void setLogFileCaption(const std::string& text) override;
    void setLogChannelBox(int ch, bool checked, bool enabled) override;
    void enableLogChannelBox(int ch) override;
    bool logChannelBoxChecked(int ch) override;
    void startLogging() override;
    void setHistoryCell(int row, int col, const std::string& text) override;
    void showAlarmMessage(const std::string& text) override;
    void setCommDialogPort(const std::string& text) override;
    void setCommDialogRate(const std::string& text) override;
    void showCommDialogModal() override;
    void checkTimeOutMenu(int timeCount) override;

signals:
    // The main window was shown after the first full read.
    void opened();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The exit's keys, each with the value it would store now, in the order it stores them.
    std::vector<std::pair<std::string, std::string>> exitSettings() const;
    // The exit's keys as this run had them from the store: what regRead made of them (a default or
    // a clamp where the stored value is no choice; the log file name box empty) and what the
    // program set of its own since. A key still at it was not changed by this run.
    std::map<std::string, std::string> asRead_;
    // The texts regRead had from the store (the default where a key was not there), by key: where
    // a control shows just that, the store itself tells whether storing it is a change.
    std::map<std::string, std::string> storedText_;
    // `change` is the program's own, not the operator's: a key this run had not changed stays so.
    void programSets(const std::function<void()>& change);
    void buildMenus();
    QWidget* buildOverviewTab();
    QWidget* buildOneChannelTab();
    QWidget* buildSettingsTab();
    QWidget* buildAllChannelsTab();
    QWidget* buildLoggingTab();
    void setTexts();
    SubDisp_comm& commSettings();
    SubDisp_History& history();
    qz::FilesHost filesHost();
    SubDisp_SaveLoad& saveLoad();
    void wireCommands();
    void wireLogging();
    // The panel texts the link set since events last ran; shown when they run.
    void showStatusPanels();
    std::array<std::optional<QString>, 5> statusPending_{};
    bool statusFlushPosted_ = false;
    std::vector<QWidget*> alarmWindows_;
    // A lamp's colour (0x00BBGGRR) to its palette and its "lampColour" property; nothing when
    // the lamp already shows it.
    void setLamp(QLabel* lamp, std::int32_t colour);
    // The colour each lamp was last given: the refresh asks for every lamp on every tick.
    std::unordered_map<const QLabel*, std::int32_t> lampColours_;
    // What the last refresh showed: each channel's tables as they stood, and the view with the
    // values of no channel.
    using ShownChannel =
        qz::CopyOf<decltype(qz::displayedChannelTables(std::declval<const qz::ProgramState&>(), 0))>::type;
    struct ShownView {
        int tab = -1, overviewMode = -1, overviewBase = -1, groupBase = -1, channel = -1, page = -1;
        int chartPage = -1;  // of the chart's value labels: they show what the hand-off gives them
        qz::CopyOf<decltype(qz::displayedWindowValues(std::declval<const qz::ProgramState&>()))>::type values;
        bool operator==(const ShownView&) const = default;
    };
    ShownView currentView() const;
    std::array<ShownChannel, qz::kChannels> shown_{};
    ShownView shownView_;
    bool shownValid_ = false;
    // The channels SelectDispItem leaves as they are shown, and whether it shows the whole tab
    // (what belongs to no channel too); outside it every refresh shows everything.
    std::array<bool, qz::kChannels> unchanged_{};
    bool everything_ = true;
    bool needs(int ch) const { return ch >= 0 && ch < qz::kChannels && !unchanged_[ch]; }
    bool needsAll() const { return everything_; }
};

// Items whose settings-list value is a choice (shown by Select_comand, changed by
// Command_change2).
bool settingsOptionItem(int item);

// Texts of the string table as Qt strings.
QString T(int id);
// Channel name from the settings store ("Ch01".. by default).
QString channelName(int ch);
// A stored number text as the store's values are read: a whole number, or the default when
// the text is none.
bool storedNumber(const std::string& text, long long& value);
