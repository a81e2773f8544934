#pragma once
// Valmor_ChartCtl: the trend chart of up to 95 channels with four pens each (PV, SV, MV, MVb).
// It plots one column per recording cycle into a kept image of the canvas, keeps its settings
// in the four chart files and shows the latest values of 40 channels a page.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "chart_channel_props.h"
#include "program_state.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTimer;

namespace qz {

class PropertyBag;

// The canvas's drawing scale: units across and down, origin top left.
constexpr int kCanvasWidth = 9000;
constexpr int kCanvasHeight = 3800;
// The widest value text a channel can show: a 16-bit value in tenths with its sign (every
// other form of a value has as many characters or fewer).
constexpr const char* kWidestValueText = "-3276.8";
// Platform colour value of a button face: the background of a pen that is off.
constexpr std::int32_t kButtonFaceColor = static_cast<std::int32_t>(0x8000000Fu);

// Where a sample goes on the canvas: the point's y and the start y of the line that joins it
// to the previous sample, in canvas units.
struct PlotPoint {
    float y;
    float y0;
    bool operator==(const PlotPoint&) const = default;
};
// v the sample, p the previous one, high/low the Y scale ends, factor value units per canvas unit.
PlotPoint plotPoint(double v, double p, std::int16_t high, std::int16_t low, float factor);

// The value of a sample text: the number it begins with (leading blanks skipped, "." the
// decimal point whatever the locale). Empty for no sample, a text that does not begin with a
// number and a number out of range.
std::optional<double> sampleValue(const std::optional<QString>& text);

// One pen drawn in a column.
struct PlotMark {
    int family;
    int channel;
    int x;
    float y0;
    float y;
    bool operator==(const PlotMark&) const = default;
};

// Up-down spin control tied to a label: steps the number shown in it within a range.
class ChartUpDown : public QWidget {
public:
    ChartUpDown(QLabel* buddy, int min, int max, int step, QWidget* parent);
    // One click on the upper (+1) or lower (-1) arrow; runs onChange when the number changed.
    void click(int direction);
    std::function<void()> onChange;

private:
    QLabel* buddy_;
    int min_, max_, step_;
};

class Valmor_ChartCtl : public QWidget, private ChartPropsHost {
    Q_OBJECT
public:
    explicit Valmor_ChartCtl(QWidget* parent = nullptr);
    ~Valmor_ChartCtl() override;

    // The shared tables (ChAbsent, ChComErr, Info00A1, ChartPenColors, chart settings,
    // ChartSkipTick). Until set, the chart uses a state of its own.
    void setProgramState(ProgramState* state);
    // Folder of the chart files; empty (the default) is the current folder, which the
    // start-up makes the program folder.
    void setChartFolder(const QString& folder) { folder_ = folder; }
    // Where the chart reads and writes a family's chart file.
    QString chartPath(int family) const;

    // Public methods.
    void ScaleSet();
    void text_color_ref();
    void color_set();
    void auto_run();
    void cmdDev_Click(std::int16_t Index) { penButtonClick(0, Index); }
    void cmdDev1_Click(std::int16_t Index) { penButtonClick(1, Index); }
    void cmdDev2_Click(std::int16_t Index) { penButtonClick(2, Index); }

    // Pv/Sv/Mv/Mvb/StatNCaption.
    ChartChannelProps& channelProps() { return channelProps_; }
    const ChartChannelProps& channelProps() const { return channelProps_; }

    // Properties.
    std::int16_t ChartMaxCh() const { return chartMaxCh_; }
    void setChartMaxCh(std::int16_t value);
    std::int32_t Charttime() const { return charttime_; }
    // Refuses (false, nothing changed) an interval of 0 ms or less.
    bool setCharttime(std::int32_t ms);
    bool XScaleLong() const;
    void setXScaleLong(bool on);
    QString YScaleLow() const;
    void setYScaleLow(const QString& text);
    QString YScaleHigh() const;
    void setYScaleHigh(const QString& text);
    QString YScaleDivision() const;
    void setYScaleDivision(const QString& text);
    bool XScaleShort() const;
    void setXScaleShort(bool on);
    QString XScaleTime() const;
    void setXScaleTime(const QString& text);

    // Every property by its name, in the order of the control's interface (483 names).
    static const QStringList& chartPropertyNames();
    // The property's value; empty for a name that is none.
    std::optional<QVariant> chartProperty(const QString& name) const;
    // Through the property's set accessor; false for an unknown name or an unusable value.
    bool setChartProperty(const QString& name, const QVariant& value);
    // The stored value only, as a persisted property set is read: nothing redrawn, no notice.
    bool restoreChartProperty(const QString& name, const QVariant& value);
    static std::optional<QVariant> chartPropertyDefault(const QString& name);

    // The host's stored property set: a new instance, an instance with stored state, saving
    // the instance. None runs a property setter, raises PropertyChanged or calls ScaleSet.
    void UserControl_InitProperties();
    void UserControl_ReadProperties(const PropertyBag& PropBag);
    void UserControl_WriteProperties(PropertyBag& PropBag) const;
    // The 483 names in the order the stored set is read and written.
    static const QStringList& persistedPropertyNames();

    // Event handlers, driven by the child controls and by tests.
    void cmdChartsel_Click();
    void cmdColor_Click();
    void cmdDev3_Click(std::int16_t Index) { penButtonClick(3, Index); }
    void cmdRUN_Click();
    void cmdSelend_Click();
    void cmdStop_Click();
    void lblSH_Click();
    void lblSL_Click();
    void optLong_Click();
    void optShort_Click();
    void TabStrip2_Click();
    void timChart_Timer();
    void updChartitv_Change();
    void UpDown1_Change();
    void updSH_Change();
    void updSL_Change();

    // The colour picker of cmdColor: given the pen's colour (0x00BBGGRR), the chosen one or
    // empty when cancelled. A colour dialog unless replaced.
    std::function<std::optional<std::int32_t>(std::int32_t)> chooseColor;

    // Plot state.
    std::int16_t ChartRunning() const { return chartRunning_; }
    std::int16_t PlotX() const { return plotX_; }
    std::int16_t PlotTickCount() const { return plotTickCount_; }
    std::int16_t PlotYHigh() const { return plotYHigh_; }
    std::int16_t PlotYLow() const { return plotYLow_; }
    float PlotYFactor() const { return plotYFactor_; }
    std::int16_t ChartYHighInt() const { return chartYHighInt_; }
    std::int16_t ChartYLowInt() const { return chartYLowInt_; }
    std::int16_t ChartPenSelFamily() const { return penSelFamily_; }
    std::int16_t ChartPenSelChannel() const { return penSelChannel_; }
    // Pen on/off per family (PV, SV, MV, MVb) and channel; exactly 1 = plotted.
    std::array<std::array<std::int16_t, kChannels>, 4> ChartPenFlags{};
    // The pens drawn by the last tick that drew.
    const std::vector<PlotMark>& lastColumn() const { return lastColumn_; }
    // The kept image of the canvas, one pixel per 15 canvas units.
    const QImage& canvasImage() const { return image_; }
    // Pixel column and row of a canvas position.
    static int pixelX(double x);
    static int pixelY(double y);

    // The child controls, by their names.
    struct Controls {
        QWidget* picCanbus = nullptr;
        QTimer* timChart = nullptr;
        QPushButton *cmdRUN = nullptr, *cmdStop = nullptr, *cmdChartsel = nullptr;
        QPushButton *cmdColor = nullptr, *cmdSelend = nullptr;
        QLabel* lblMsg = nullptr;
        QGroupBox *frmXScale = nullptr, *frmYScale = nullptr, *frmChartsel = nullptr;
        QWidget *Frame1 = nullptr, *Frame2 = nullptr;
        QRadioButton *optShort = nullptr, *optLong = nullptr;
        QLabel *lblChartSpeed = nullptr, *lblChartitv = nullptr, *lblSec = nullptr;
        QLabel *lblHi = nullptr, *lblLo = nullptr, *lblSH = nullptr, *lblSL = nullptr;
        QLabel *Label2 = nullptr, *Lbl_Y = nullptr;
        ChartUpDown *updChartitv = nullptr, *updSH = nullptr, *updSL = nullptr, *UpDown1 = nullptr;
        std::array<QLabel*, 12> lblXscal{};
        std::array<QLabel*, 3> lblYscal{};
        std::array<QLabel*, 4> Label1{};
        // Pen buttons per family: cmdDev, cmdDev1, cmdDev2, cmdDev3.
        std::array<std::array<QPushButton*, 40>, 4> penButtons{};
        // Value labels per family: lblPv, lblSv, lblMv, lblMvb.
        std::array<std::array<QLabel*, 40>, 4> valueLabels{};
        std::array<QLabel*, 40> lblName{}, Label3{};
        QTabBar *TabStrip1 = nullptr, *TabStrip2 = nullptr;
    };
    const Controls& controls() const { return c_; }
    // Background of a pen button, as a platform colour value.
    std::int32_t penButtonColor(int family, int row) const { return penButtonColor_[family][row]; }
    // Text colour of a value label, as a platform colour value.
    std::int32_t valueLabelColor(int family, int row) const { return valueLabelColor_[family][row]; }

signals:
    // Window effects the host carries out.
    // Text of panel 3 of the main window's status bar.
    void StatusPanelText(const QString& text);
    // Open the chart-scale entry dialog modeless for Y high (sel 0) or Y low (sel 1): its
    // typed value empty, current value nowText, range "-200 to 2000".
    void ScaleEntryRequested(int chartScaleSel, const QString& nowText);
    // A property changed, under its own name: the persisted property set must be saved.
    void PropertyChanged(const QString& name);

protected:
    // The platform's beep; a test counts it.
    virtual void beep();
    bool event(QEvent* e) override;

private:
    // ChartPropsHost
    int shownValuePage() const override;
    void setValueLabel(ChartPropFamily family, int label, const QString& text) override;
    void propertyChanged(ChartPropFamily family, int channel) override;

    void build();
    // Whether the chart is on the screen: a window of its own, or shown inside its host.
    bool onScreen() const { return isWindow() || isVisibleTo(window()); }
    void rebuildValuePage();
    void applyCaptions();
    // Places the scale settings beside the canvas so that every caption fits its texts.
    void layoutSettingsPanel();
    void penButtonClick(int family, int index);
    void fillSelectionPage();
    void setPenButtonColor(int family, int row, std::int32_t bgr);
    void setValueLabelColor(int family, int row, std::int32_t bgr);
    void setSettingsEnabled(bool on);
    // `flagWritten`: the running flag is in the files already (a resume that restarts).
    // `tellNoPen`: message 714 where no pen is chosen.
    bool startPlot(bool flagWritten = false, bool tellNoPen = true);
    void enterStopped();
    void plotEnd();
    void clearCanvas();
    void drawColumn();
    // Writes records into the four chart files, or into one family's; a failure is reported
    // once per call.
    using Records = std::vector<std::pair<int, std::int32_t>>;
    void writeShared(const Records& records);
    void writeFamilies(const std::function<Records(int family)>& records, int onlyFamily = -1);
    bool xShortSelected() const;
    bool penOn(int family, int ch) const { return ChartPenFlags[family][ch] == 1; }
    void setSpeedOption(QRadioButton* option, bool on, const char* name, void (Valmor_ChartCtl::*click)());
    // The interval in seconds and the Y scale as used: unusable ones give the creation values.
    double usedInterval() const;
    void notice(const char* name);
    void stepYEnd(bool high);
    void openScaleEntry(int sel);
    struct ScalarProp;
    static const std::vector<ScalarProp>& scalarProps();
    static const ScalarProp* findScalar(const QString& name);

    Controls c_;
    ProgramState* s_;
    std::unique_ptr<ProgramState> ownState_;
    QString folder_;
    ChartChannelProps channelProps_;
    std::int16_t chartMaxCh_ = 0;
    bool valuePageStale_ = false;  // a rebuild was asked for while the chart was hidden
    // Value label texts set while the chart was hidden; they reach the labels when it shows.
    std::array<std::array<std::optional<QString>, kChartLabelsPerPage>, kChartCaptionFamilies> pendingLabels_;
    bool labelsPending_ = false;
    std::int32_t charttime_ = 0;
    std::int16_t chartRunning_ = 0;
    // The resume found no pen to start with: its second start does not say so again.
    bool resumeFoundNoPen_ = false;
    std::int16_t plotX_ = 0, plotTickCount_ = 0;
    std::int16_t plotYHigh_ = 400, plotYLow_ = 0;
    float plotYFactor_ = 400.0f / kCanvasHeight;
    std::int16_t chartYHighInt_ = 400, chartYLowInt_ = 0;
    std::int16_t penSelFamily_ = 0, penSelChannel_ = 0;
    // The value of the sample each pen plotted last (kept parsed: each tick parses only the new one).
    std::array<std::array<std::optional<double>, kChannels>, 4> prevValues_;
    std::array<std::int16_t, kChannels> lineBreak_{};
    std::array<std::array<std::int32_t, 40>, 4> penButtonColor_{};
    std::array<std::array<std::int32_t, 40>, 4> valueLabelColor_{};
    std::vector<PlotMark> lastColumn_;
    QImage image_;
};

}  // namespace qz
