/*
 * Holds the chart's per-channel caption texts and 16-bit status values in one table by family and
 * channel, and maps property names such as "Sv12Caption" onto that table in both directions.
 * setCaption and setProperty store the value, refresh the value label when the channel's page is
 * shown, copy the value into the samples the plot tick reads and send a change notice through the
 * optional host. restoreCaption only stores. Status texts are parsed as base-10 16-bit integers
 * and kept as numbers, so caption gives them back as decimal text.
 */
#include "chart_channel_props.h"

#include <string>

namespace qz {
namespace {

// Indexed by the ChartPropFamily value, so this order must match the enum; both nameTable and
// parseChartPropName depend on it.
constexpr std::array<std::string_view, kChartPropFamilies> kPrefixes{"Pv", "Sv", "Mv", "Mvb", "Stat"};
constexpr std::string_view kSuffix = "Caption";

bool validChannel(int channel) { return channel >= 0 && channel < kChannels; }
int index(ChartPropFamily family) { return static_cast<int>(family); }

// Built once, so that naming a property in a change notice costs no allocation.
const std::array<std::array<std::string, kChannels>, kChartPropFamilies>& nameTable() {
    // The lambda runs once, on the first call, and builds kChartPropFamilies × kChannels strings:
    // family Mvb with channel 17 gives "Mvb17Caption". chartPropName hands out views into these
    // strings, which live as long as the program.
    static const auto table = [] {
        std::array<std::array<std::string, kChannels>, kChartPropFamilies> t;
        for (int f = 0; f < kChartPropFamilies; ++f)
            for (int ch = 0; ch < kChannels; ++ch)
                t[f][ch] = std::string(kPrefixes[f]) + std::to_string(ch) + std::string(kSuffix);
        return t;
    }();
    return table;
}

std::optional<std::int16_t> statValue(const QString& text) {
    bool ok = false;
    // Anything but a base-10 integer in the short range, such as "40000" or "1.5", gives nullopt.
    // setCaption and restoreCaption then return false without storing.
    const short v = text.toShort(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

}  // namespace

std::optional<ChartPropId> parseChartPropName(std::string_view name) {
    if (!name.ends_with(kSuffix)) return std::nullopt;
    name.remove_suffix(kSuffix.size());
    // "Mv" is a prefix of "Mvb": a name is taken by the longest prefix it carries.
    int family = -1;
    // "Mvb3" matches both "Mv" and "Mvb", and the longer prefix wins, leaving the digits "3".
    // Taking "Mv" would leave "b3" and reject a valid name.
    for (int f = 0; f < kChartPropFamilies; ++f)
        if (name.starts_with(kPrefixes[f]) && (family < 0 || kPrefixes[f].size() > kPrefixes[family].size()))
            family = f;
    if (family < 0) return std::nullopt;
    const std::string_view digits = name.substr(kPrefixes[family].size());
    // One or two digits with no leading zero: "0" and "17" pass, "07" and "100" fail. Each channel
    // therefore has exactly one spelling, the one nameTable builds.
    if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return std::nullopt;
    int channel = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        channel = channel * 10 + (c - '0');
    }
    if (!validChannel(channel)) return std::nullopt;
    return ChartPropId{static_cast<ChartPropFamily>(family), channel};
}

std::string_view chartPropName(ChartPropFamily family, int channel) {
    if (!validChannel(channel)) return {};
    return nameTable()[index(family)][channel];
}

ChartChannelProps::ChartChannelProps() {
    // stats_ is value-initialised to 0, and the sample optionals stay empty until a set.
    for (auto& family : captions_) family.fill(QStringLiteral("0"));
}

bool ChartChannelProps::setCaption(ChartPropFamily family, int channel, const QString& text) {
    if (!validChannel(channel)) return false;
    if (family == ChartPropFamily::Stat) {
        const auto value = statValue(text);
        return value && setStat(channel, *value);
    }
    const int f = index(family);
    // The page is asked at every set, before anything is stored: tabs may change between sets.
    const bool shown = host_ && host_->shownValuePage() == chartValuePage(channel);
    captions_[f][channel] = text;
    // Each page shows kChartLabelsPerPage channels, so channel 57 is on page 2 and goes to label
    // 17.
    if (shown) host_->setValueLabel(family, channel % kChartLabelsPerPage, text);
    // samples_ becomes non-empty only here. The plot tick can therefore tell a channel never set
    // from one still holding the constructor's "0".
    samples_[f][channel] = text;
    if (host_) host_->propertyChanged(family, channel);
    return true;
}

QString ChartChannelProps::caption(ChartPropFamily family, int channel) const {
    if (!validChannel(channel)) return {};
    // Stat captions are rebuilt from stats_, so a Stat set as "007" reads back as "7".
    if (family == ChartPropFamily::Stat) return QString::number(stats_[channel]);
    return captions_[index(family)][channel];
}

bool ChartChannelProps::setStat(int channel, std::int16_t value) {
    if (!validChannel(channel)) return false;
    stats_[channel] = value;
    statSamples_[channel] = value;
    if (host_) host_->propertyChanged(ChartPropFamily::Stat, channel);
    return true;
}

std::int16_t ChartChannelProps::stat(int channel) const { return validChannel(channel) ? stats_[channel] : 0; }

bool ChartChannelProps::setProperty(std::string_view name, const QString& value) {
    const auto id = parseChartPropName(name);
    return id && setCaption(id->family, id->channel, value);
}

std::optional<QString> ChartChannelProps::property(std::string_view name) const {
    const auto id = parseChartPropName(name);
    if (!id) return std::nullopt;
    return caption(id->family, id->channel);
}

bool ChartChannelProps::restoreCaption(ChartPropFamily family, int channel, const QString& text) {
    if (!validChannel(channel)) return false;
    if (family != ChartPropFamily::Stat) {
        captions_[index(family)][channel] = text;
        return true;
    }
    const auto value = statValue(text);
    // A Stat text that does not parse leaves the old status in place and gives false.
    if (value) stats_[channel] = *value;
    return value.has_value();
}

}  // namespace qz
