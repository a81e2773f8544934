#pragma once
// The trend chart's per-channel properties: the value captions PvNCaption, SvNCaption,
// MvNCaption, MvbNCaption (texts) and the status slots StatNCaption (16-bit integers), N = 0..94.
// One table indexed by family and channel holds them; names map to that index, so no property
// has a function of its own.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "program_state.h"

namespace qz {

// In the order of the chart's interface. The first four are also the pen families.
enum class ChartPropFamily : std::uint8_t { Pv, Sv, Mv, Mvb, Stat };
constexpr int kChartPropFamilies = 5;
constexpr int kChartCaptionFamilies = 4;  // Pv..Mvb hold texts
constexpr int kChartLabelsPerPage = 40;

struct ChartPropId {
    ChartPropFamily family;
    int channel;
    bool operator==(const ChartPropId&) const = default;
};

// "Mvb17Caption" -> {Mvb, 17}: a family prefix, the channel 0..94 in decimal without leading
// zeros, "Caption"; exact case. Anything else -> nullopt.
std::optional<ChartPropId> parseChartPropName(std::string_view name);
// The name of a property, e.g. "Stat9Caption"; empty for a channel outside 0..94.
std::string_view chartPropName(ChartPropFamily family, int channel);

// 1-based page of the value label grid holding a channel: 1 for 0..39, 2 for 40..79, 3 for 80..94.
constexpr int chartValuePage(int channel) { return channel / kChartLabelsPerPage + 1; }

// What a set does beyond storing, which needs the chart's widgets: the value labels of the shown
// page and the change notice for the persisted property set. The full chart implements this.
class ChartPropsHost {
public:
    virtual ~ChartPropsHost() = default;
    // Index (1-based) of the selected tab of TabStrip1; asked at every caption set.
    virtual int shownValuePage() const = 0;
    // Caption of element `label` (0..39) of lblPv, lblSv, lblMv or lblMvb.
    virtual void setValueLabel(ChartPropFamily family, int label, const QString& text) = 0;
    // The property chartPropName(family, channel) changed.
    virtual void propertyChanged(ChartPropFamily family, int channel) = 0;
};

class ChartChannelProps {
public:
    // Each family's element is empty until the channel's first set.
    using CaptionSamples = std::array<std::array<std::optional<QString>, kChannels>, kChartCaptionFamilies>;
    using StatSamples = std::array<std::optional<std::int16_t>, kChannels>;

    // A new control: every caption "0", every status 0, every sample empty.
    ChartChannelProps();

    // Without a host (the stand-in chart) a set only stores and copies.
    void setHost(ChartPropsHost* host) { host_ = host; }

    // Caption set: page asked, text stored, label of the shown page written, sample copied,
    // change reported. A Stat family text must be a 16-bit decimal integer. False, with nothing
    // done, for a channel outside 0..94 or a Stat text that is not one.
    bool setCaption(ChartPropFamily family, int channel, const QString& text);
    // The stored value (a Stat as its decimal text); empty for a channel outside 0..94.
    QString caption(ChartPropFamily family, int channel) const;

    bool setStat(int channel, std::int16_t value);
    std::int16_t stat(int channel) const;  // 0 for a channel outside 0..94

    // The same through a property's name; false / nullopt for a name that is none of them.
    bool setProperty(std::string_view name, const QString& value);
    std::optional<QString> property(std::string_view name) const;

    // Stored value only, as a persisted property set gives it back: no label, sample or notice.
    bool restoreCaption(ChartPropFamily family, int channel, const QString& text);

    // The copies that the plot tick reads.
    const CaptionSamples& ChartSamples() const { return samples_; }
    const StatSamples& ChartStatSamples() const { return statSamples_; }

private:
    std::array<std::array<QString, kChannels>, kChartCaptionFamilies> captions_;
    std::array<std::int16_t, kChannels> stats_{};
    CaptionSamples samples_;
    StatSamples statSamples_;
    ChartPropsHost* host_ = nullptr;
};

}  // namespace qz
