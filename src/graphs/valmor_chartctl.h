#pragma once
// Stand-in for the trend chart control: it keeps what the main window sets and reads the pen
// flags, and shows that the chart itself is not built yet. Nothing is plotted.

#include <QFrame>
#include <QString>
#include <array>
#include <cstdint>

#include "chart_channel_props.h"
#include "program_state.h"

namespace qz {

class Valmor_ChartCtl : public QFrame {
public:
    explicit Valmor_ChartCtl(QWidget* parent = nullptr);

    void setYScaleDivision(const QString& text) { yScaleDivision_ = text; }
    QString YScaleDivision() const { return yScaleDivision_; }
    // The X mode option buttons: selecting one clears the other.
    void setXScaleLong(bool on);
    bool XScaleLong() const { return xLong_; }
    void setXScaleShort(bool on);
    bool XScaleShort() const { return xShort_; }
    void setXScaleTime(const QString& text) { xScaleTime_ = text; }
    QString XScaleTime() const { return xScaleTime_; }
    void setYScaleHigh(const QString& text) { yScaleHigh_ = text; }
    QString YScaleHigh() const { return yScaleHigh_; }
    void setYScaleLow(const QString& text) { yScaleLow_ = text; }
    QString YScaleLow() const { return yScaleLow_; }
    void setChartMaxCh(std::int16_t value) { chartMaxCh_ = value; }
    std::int16_t ChartMaxCh() const { return chartMaxCh_; }

    // Reads records 100..194 of the four chart files in the current folder into
    // ChartPenFlags; a flag the files do not hold reads as 0 (not plotted).
    void color_set();
    // Only counted: plotting is not built yet.
    void auto_run() { ++autoRuns_; }
    int autoRunCount() const { return autoRuns_; }

    // Pv/Sv/Mv/Mvb/StatNCaption. The stand-in has no value labels, so it sets no host.
    ChartChannelProps& channelProps() { return channelProps_; }
    const ChartChannelProps& channelProps() const { return channelProps_; }

    // Pen on/off per family (PV, SV, MV, MVb) and channel, 1 = plotted.
    std::array<std::array<std::int16_t, kChannels>, 4> ChartPenFlags{};

private:
    QString yScaleDivision_, xScaleTime_, yScaleHigh_, yScaleLow_;
    bool xLong_ = false;
    bool xShort_ = false;
    std::int16_t chartMaxCh_ = 0;
    int autoRuns_ = 0;
    ChartChannelProps channelProps_;
};

}  // namespace qz
