// The chart's per-channel caption and status properties: names, storage, samples, and what a set
// asks of the chart (shown page, value label, change notice).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart_channel_props.h"

using qz::ChartChannelProps;
using qz::ChartPropFamily;
using qz::ChartPropId;
using F = qz::ChartPropFamily;

namespace {

// Listed in family index order, so kFamilies[f] has index f; the slot test relies on this, e.g.
// Stat at 4.
constexpr std::array kFamilies{F::Pv, F::Sv, F::Mv, F::Mvb, F::Stat};
constexpr std::array kCaptionFamilies{F::Pv, F::Sv, F::Mv, F::Mvb};

// Formats a caption sample as quoted text, or <empty> when none has been taken.
std::string show(const std::optional<QString>& v) { return v ? "'" + v->toStdString() + "'" : "<empty>"; }

// Writes down every call in order, with what the properties held at that moment.
class RecordingHost : public qz::ChartPropsHost {
public:
    // Keeps a reference to the props it snapshots, so those props must outlive this host.
    explicit RecordingHost(const ChartChannelProps& props) : props_(props) {}

    // Logs the query along with what the set slot holds at that moment. The expected lists use
    // this to prove the page is asked before anything is stored.
    int shownValuePage() const override {
        events.push_back("page" + snapshot(lastSet));
        return page;
    }
    // Logs family index, label index and text, plus the set slot's stored value and sample at that
    // moment.
    void setValueLabel(F family, int label, const QString& text) override {
        events.push_back("label " + std::to_string(int(family)) + " " + std::to_string(label) + " '" +
                         text.toStdString() + "'" + snapshot(lastSet));
    }
    // Snapshots the channel named in the notice rather than lastSet, so the logged state belongs
    // to the slot that was reported.
    void propertyChanged(F family, int channel) override {
        events.push_back("changed " + std::string(qz::chartPropName(family, channel)) + snapshot({family, channel}));
    }

    // Page the host claims to show; page 1 holds channels 0 to 39.
    int page = 1;
    ChartPropId lastSet{F::Pv, 0};  // the channel a test sets, for the label snapshot
    // Mutable because the const shownValuePage appends to it.
    mutable std::vector<std::string> events;

private:
    // Status slots show the stored number and the 16-bit sample; caption slots show stored text
    // and the text sample.
    std::string snapshot(ChartPropId id) const {
        if (id.family == F::Stat) {
            const auto& s = props_.ChartStatSamples()[id.channel];
            return " stored=" + std::to_string(props_.stat(id.channel)) +
                   " sample=" + (s ? std::to_string(*s) : std::string("<empty>"));
        }
        return " stored='" + props_.caption(id.family, id.channel).toStdString() +
               "' sample=" + show(props_.ChartSamples()[int(id.family)][id.channel]);
    }
    const ChartChannelProps& props_;
};

class ChartPropsTest : public ::testing::Test {
protected:
    // With a host attached, every set on props is logged.
    void SetUp() override { props.setHost(&host); }

    void setCaption(F family, int channel, const QString& text) {
        // lastSet is updated before the set, so the page and label snapshots read the slot being
        // set.
        host.lastSet = {family, channel};
        ASSERT_TRUE(props.setCaption(family, channel, text));
    }
    // True only when no caption or status sample has been taken yet.
    bool noSampleFilled() const {
        for (const auto& family : props.ChartSamples())
            for (const auto& s : family)
                if (s) return false;
        for (const auto& s : props.ChartStatSamples())
            if (s) return false;
        return true;
    }

    ChartChannelProps props;
    // Declared after props so props is built first; the host keeps a reference to it.
    RecordingHost host{props};
};

// Name table --------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    std::optional<ChartPropId> id;
};

// Accepted names are an exact case-sensitive family prefix, a decimal channel 0..94 without
// leading zeros, sign or blanks, then "Caption". Every other spelling maps to no slot.
const NameCase kNames[] = {
    {"Pv0Caption", ChartPropId{F::Pv, 0}},
    {"Pv94Caption", ChartPropId{F::Pv, 94}},
    {"Sv40Caption", ChartPropId{F::Sv, 40}},
    {"Mv9Caption", ChartPropId{F::Mv, 9}},
    {"Mv17Caption", ChartPropId{F::Mv, 17}},
    {"Mvb17Caption", ChartPropId{F::Mvb, 17}},
    {"Mvb0Caption", ChartPropId{F::Mvb, 0}},
    {"Stat0Caption", ChartPropId{F::Stat, 0}},
    {"Stat10Caption", ChartPropId{F::Stat, 10}},
    {"Stat94Caption", ChartPropId{F::Stat, 94}},
    // channel out of range
    {"Pv95Caption", std::nullopt},
    {"Mvb95Caption", std::nullopt},
    {"Stat99Caption", std::nullopt},
    {"Pv-1Caption", std::nullopt},
    {"Sv100Caption", std::nullopt},
    {"Pv4294967296Caption", std::nullopt},
    // leading zeros, signs, blanks
    {"Pv07Caption", std::nullopt},
    {"Pv00Caption", std::nullopt},
    {"Stat094Caption", std::nullopt},
    {"Pv+1Caption", std::nullopt},
    {"Pv 1Caption", std::nullopt},
    {" Pv1Caption", std::nullopt},
    {"Pv1Caption ", std::nullopt},
    // case
    {"pv1Caption", std::nullopt},
    {"PV1Caption", std::nullopt},
    {"MVB1Caption", std::nullopt},
    {"Pv1caption", std::nullopt},
    {"STAT1CAPTION", std::nullopt},
    // missing or broken parts
    {"Pv1", std::nullopt},
    {"Pv1Captio", std::nullopt},
    {"Pv1CaptionCaption", std::nullopt},
    {"PvCaption", std::nullopt},
    {"Caption", std::nullopt},
    {"1Caption", std::nullopt},
    {"", std::nullopt},
    {"Mvbb1Caption", std::nullopt},
    {"Mvc1Caption", std::nullopt},
    {"Pvb1Caption", std::nullopt},
    {"Status1Caption", std::nullopt},
    // the chart's other properties are not in this table
    {"ChartMaxCh", std::nullopt},
    {"YScaleHigh", std::nullopt},
};

// Each name is tried on a fresh host-less object. Accepted names store, read back and rebuild to
// the same text; refused ones store nothing.
TEST_F(ChartPropsTest, NamesReachTheirSlotAndOthersReachNothing) {
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qz::parseChartPropName(c.name), c.id);
        ChartChannelProps p;
        const QString value = QStringLiteral("7");
        EXPECT_EQ(p.setProperty(c.name, value), c.id.has_value());
        EXPECT_EQ(p.property(c.name), c.id ? std::optional(value) : std::nullopt);
        if (c.id) {
            EXPECT_EQ(p.caption(c.id->family, c.id->channel), value);
            EXPECT_EQ(qz::chartPropName(c.id->family, c.id->channel), c.name);
        }
    }
    // A refused name on the hosted props must cause no host call and take no sample.
    host.events.clear();
    EXPECT_FALSE(props.setProperty("Pv95Caption", "1"));
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(noSampleFilled());
}

// Writes f × 100 + ch into every slot and reads each back. Any two names sharing a slot would show
// the later text in the earlier slot.
TEST_F(ChartPropsTest, EveryNameHasASlotOfItsOwn) {
    ChartChannelProps p;
    // E.g. Mv (family 2), channel 17 gets "217".
    auto text = [](int f, int ch) { return QString::number(f * 100 + ch); };
    for (int f = 0; f < qz::kChartPropFamilies; ++f)
        for (int ch = 0; ch < qz::kChannels; ++ch)
            ASSERT_TRUE(p.setProperty(qz::chartPropName(kFamilies[f], ch), text(f, ch)));
    for (int f = 0; f < qz::kChartPropFamilies; ++f)
        for (int ch = 0; ch < qz::kChannels; ++ch) {
            ASSERT_EQ(p.caption(kFamilies[f], ch), text(f, ch)) << f << " " << ch;
            ASSERT_EQ(qz::parseChartPropName(qz::chartPropName(kFamilies[f], ch)), (ChartPropId{kFamilies[f], ch}));
        }
    // Stat 94 was set with "494", which it holds as the number 494.
    EXPECT_EQ(p.stat(94), 494);
}

TEST_F(ChartPropsTest, ChannelsOutsideTheTableAreRefused) {
    // Both neighbours of the 0..94 range are refused by every setter, and the getters give an
    // empty caption, status 0 and an empty name.
    for (int ch : {-1, 95}) {
        SCOPED_TRACE(ch);
        for (F f : kFamilies) {
            EXPECT_FALSE(props.setCaption(f, ch, "1"));
            EXPECT_FALSE(props.restoreCaption(f, ch, "1"));
            EXPECT_TRUE(props.caption(f, ch).isEmpty());
            EXPECT_TRUE(qz::chartPropName(f, ch).empty());
        }
        EXPECT_FALSE(props.setStat(ch, 1));
        EXPECT_EQ(props.stat(ch), 0);
    }
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(noSampleFilled());
}

// Value captions ----------------------------------------------------------------------------

TEST_F(ChartPropsTest, ANewChartHoldsZeroTextsAndNoSamples) {
    // Caption slots start as the text "0" and statuses as 0, with no sample taken.
    for (F f : kCaptionFamilies)
        for (int ch = 0; ch < qz::kChannels; ++ch) ASSERT_EQ(props.caption(f, ch), "0");
    for (int ch = 0; ch < qz::kChannels; ++ch) ASSERT_EQ(props.stat(ch), 0);
    EXPECT_EQ(props.property("Stat3Caption"), "0");
    EXPECT_TRUE(noSampleFilled());
}

struct LabelCase {
    int page;
    F family;
    int channel;
    // Index of the value label among the shown page's 40.
    int label;  // -1: the channel's page is not shown
};

// A page shows 40 channels: page 1 is 0..39, page 2 is 40..79, page 3 is 80..94. The label is
// channel − 40 × (page − 1), e.g. page 3, Mvb 94 gives 14. Pages 0 and 4 show none.
const LabelCase kLabels[] = {
    {1, F::Pv, 0, 0},     {1, F::Pv, 39, 39},  {1, F::Sv, 40, -1},  {2, F::Pv, 40, 0},
    {2, F::Mv, 79, 39},   {2, F::Mvb, 39, -1}, {2, F::Pv, 80, -1},  {3, F::Pv, 80, 0},
    {3, F::Mvb, 94, 14},  {3, F::Sv, 79, -1},  {1, F::Mvb, 94, -1}, {0, F::Pv, 0, -1},
    {4, F::Pv, 94, -1},
};

// Order for each set: the page is asked before storing, the label is written after storing but
// before the sample, then the sample is taken and the change reported.
TEST_F(ChartPropsTest, ASetStoresWritesTheShownLabelCopiesAndReports) {
    for (const auto& c : kLabels) {
        SCOPED_TRACE(std::to_string(c.page) + " " + std::to_string(int(c.family)) + " " + std::to_string(c.channel));
        ChartChannelProps p;
        RecordingHost h(p);
        p.setHost(&h);
        h.page = c.page;
        h.lastSet = {c.family, c.channel};
        ASSERT_TRUE(p.setCaption(c.family, c.channel, "12.5"));

        const std::string name(qz::chartPropName(c.family, c.channel));
        std::vector<std::string> expected{"page stored='0' sample=<empty>"};  // asked before anything is stored
        if (c.label >= 0)
            expected.push_back("label " + std::to_string(int(c.family)) + " " + std::to_string(c.label) +
                               " '12.5' stored='12.5' sample=<empty>");
        expected.push_back("changed " + name + " stored='12.5' sample='12.5'");
        EXPECT_EQ(h.events, expected);
        EXPECT_EQ(p.caption(c.family, c.channel), "12.5");
        EXPECT_EQ(p.ChartSamples()[int(c.family)][c.channel], "12.5");
        EXPECT_EQ(p.property(name), "12.5");
    }
}

// The same text set again still asks the page, writes the label and reports. Pv45 is on page 2 at
// label 5, so only the page-2 sets log a label.
TEST_F(ChartPropsTest, ThePageIsAskedAtEverySetAndEverySetDoesEveryStep) {
    setCaption(F::Pv, 45, "1.0");
    host.page = 2;
    setCaption(F::Pv, 45, "1.0");
    setCaption(F::Pv, 45, "1.0");
    host.page = 1;
    setCaption(F::Pv, 45, "2.0");
    const std::string page0 = "page stored='0' sample=<empty>";
    const std::string page1 = "page stored='1.0' sample='1.0'";
    const std::string changed = "changed Pv45Caption stored='1.0' sample='1.0'";
    const std::string label = "label 0 5 '1.0' stored='1.0' sample='1.0'";
    EXPECT_EQ(host.events, (std::vector<std::string>{page0, changed, page1, label, changed, page1, label, changed,
                                                     page1, "changed Pv45Caption stored='2.0' sample='2.0'"}));
}

// Captions keep any text, including empty, blanks, a comma or non-ASCII, with no trimming or
// number parsing. The second event must be the label write, checked as a prefix.
TEST_F(ChartPropsTest, TextsAreKeptExactlyAsHandedOver) {
    for (const QString& text : {QString(""), QString("123.4"), QString("  -0.0 "), QString("----"),
                                QString("1,5"), QString("0.000"), QString("\u6e29\u5ea6")}) {
        SCOPED_TRACE(text.toStdString());
        host.page = 1;
        setCaption(F::Mvb, 3, text);
        EXPECT_EQ(props.caption(F::Mvb, 3), text);
        EXPECT_EQ(props.property("Mvb3Caption"), text);
        EXPECT_EQ(props.ChartSamples()[int(F::Mvb)][3], text);
        // rfind from position 0 returning 0 means the event starts with that text.
        EXPECT_EQ(host.events.at(1).rfind("label 3 3 '" + text.toStdString() + "' ", 0), 0u) << host.events.at(1);
        host.events.clear();
    }
}

// Only Sv7's caption and sample change; every other caption stays "0", with no sample and no
// status sample 7.
TEST_F(ChartPropsTest, OneSetTouchesOnlyItsOwnSlot) {
    setCaption(F::Sv, 7, "55.5");
    for (int f = 0; f < qz::kChartCaptionFamilies; ++f)
        for (int ch = 0; ch < qz::kChannels; ++ch) {
            const bool own = kCaptionFamilies[f] == F::Sv && ch == 7;
            ASSERT_EQ(props.caption(kCaptionFamilies[f], ch), own ? "55.5" : "0") << f << " " << ch;
            ASSERT_EQ(props.ChartSamples()[f][ch].has_value(), own) << f << " " << ch;
        }
    EXPECT_FALSE(props.ChartStatSamples()[7].has_value());
}

// With no host set, a set still stores and fills the sample.
TEST_F(ChartPropsTest, WithoutAHostASetStoresAndCopies) {
    ChartChannelProps p;  // as the stand-in chart holds it
    EXPECT_TRUE(p.setProperty("Pv80Caption", "300.0"));
    EXPECT_EQ(p.caption(F::Pv, 80), "300.0");
    EXPECT_EQ(p.ChartSamples()[int(F::Pv)][80], "300.0");
    EXPECT_TRUE(p.setStat(80, -2));
    EXPECT_EQ(p.ChartStatSamples()[80], std::int16_t{-2});
}

// A restore stores and reads back but takes no sample and calls no host. A status restore with
// non-integer text is refused, leaving 0.
TEST_F(ChartPropsTest, ARestoredValueIsReturnedButNotSampledShownOrReported) {
    EXPECT_TRUE(props.restoreCaption(F::Pv, 39, "88.8"));
    EXPECT_TRUE(props.restoreCaption(F::Stat, 2, "-7"));
    EXPECT_FALSE(props.restoreCaption(F::Stat, 3, "x"));
    EXPECT_EQ(props.property("Pv39Caption"), "88.8");
    EXPECT_EQ(props.stat(2), -7);
    EXPECT_EQ(props.stat(3), 0);
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(noSampleFilled());
}

// Status slots ------------------------------------------------------------------------------

TEST_F(ChartPropsTest, AStatusSetStoresCopiesAndReportsWithoutPageOrLabel) {
    // Status sets report a change but never ask the page or write a label. The values include both
    // 16-bit limits.
    for (auto [ch, v] : {std::pair{0, std::int16_t{5}}, {94, std::int16_t{-32768}}, {50, std::int16_t{32767}}}) {
        SCOPED_TRACE(ch);
        host.lastSet = {F::Stat, ch};
        host.events.clear();
        ASSERT_TRUE(props.setStat(ch, v));
        ASSERT_TRUE(props.setStat(ch, v));  // the same number again does every step again
        const std::string changed =
            "changed " + std::string(qz::chartPropName(F::Stat, ch)) + " stored=" + std::to_string(v) + " sample=" +
            std::to_string(v);
        EXPECT_EQ(host.events, (std::vector<std::string>{changed, changed}));
        EXPECT_EQ(props.stat(ch), v);
        EXPECT_EQ(props.ChartStatSamples()[ch], v);
        EXPECT_EQ(props.property(qz::chartPropName(F::Stat, ch)), QString::number(v));
    }
    // Status sets leave every caption sample empty.
    for (const auto& family : props.ChartSamples())
        for (const auto& s : family) ASSERT_FALSE(s.has_value());
}

// Only decimal texts within −32768..32767 are accepted. A refused text leaves status 0, no sample
// and no event.
TEST_F(ChartPropsTest, StatusTextsMustBeSixteenBitIntegers) {
    struct Case {
        const char* text;
        std::optional<std::int16_t> value;
    };
    const Case cases[] = {
        {"12", 12},          {"-32768", -32768},    {"32767", 32767},      {"0", 0},
        {"32768", std::nullopt}, {"-32769", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt},
        {"abc", std::nullopt},   {"0x10", std::nullopt},   {"12abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ChartChannelProps p;
        RecordingHost h(p);
        p.setHost(&h);
        h.lastSet = {F::Stat, 4};
        EXPECT_EQ(p.setProperty("Stat4Caption", c.text), c.value.has_value());
        EXPECT_EQ(p.stat(4), c.value.value_or(0));
        EXPECT_EQ(p.ChartStatSamples()[4], c.value);
        EXPECT_EQ(h.events.size(), c.value ? 1u : 0u);
    }
}

}  // namespace
