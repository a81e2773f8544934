#pragma once
// A channel's values as far as its controller gave them: the one place that decides whether a
// value was read. Each accessor gives nothing where the value (or a word it depends on) was not
// read, so that what is worked out from it (a scale, a unit, a range, a reason, a lamp) can be
// nothing too. Screens, dialogs and files take the tables' values through here.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "program_state.h"

namespace qz {

class ReadValues {
public:
    ReadValues(const ProgramState& s, int ch) : s_(s), ch_(ch) {}

    int channel() const { return ch_; }

    // Item 0..56 where read, as the table holds it; monitor items 0..9 come from their own tables.
    std::optional<int> item(int item) const {
        if (!isKnown(s_, ch_, item)) return std::nullopt;
        switch (item) {
        case 0: return s_.PvData[ch_];
        case 1: return s_.MvData[ch_];
        case 2: return s_.Mv2Data[ch_];
        case 3: return s_.Info0083[ch_];
        case 4: return s_.StatusWord[ch_];
        case 7: return s_.Info00A1[ch_];
        case 8: return s_.Info00A2[ch_];
        case 9: return s_.Info00A3[ch_];
        default: return s_.DataSet[ch_][item];
        }
    }
    // Whether every one of the items was read.
    bool all(std::initializer_list<int> items) const {
        for (int i : items)
            if (!isKnown(s_, ch_, i)) return false;
        return true;
    }

    std::optional<int> pv() const { return item(0); }
    std::optional<int> mv() const { return item(1); }
    std::optional<int> mv2() const { return item(2); }
    std::optional<int> inputType() const { return item(51); }

    // The status word, the option word (00A1) and the model word (00A2), unsigned.
    std::optional<int> status() const { return word(item(4)); }
    std::optional<int> options() const { return word(item(7)); }
    std::optional<int> modelWord() const { return word(item(8)); }
    std::optional<bool> statusBit(int mask) const { return bit(status(), mask); }
    std::optional<bool> option(int mask) const { return bit(options(), mask); }
    std::optional<bool> modelBit(int mask) const { return bit(modelWord(), mask); }

    // ModelFlag, worked out from the model word: known with it only.
    std::optional<int> modelFlag() const {
        if (!modelWord()) return std::nullopt;
        return s_.ModelFlag[ch_];
    }
    // The family: the second (RMX-510) or the first (QZ-510).
    std::optional<bool> secondFamily() const {
        const auto flag = modelFlag();
        if (!flag) return std::nullopt;
        return *flag == -1;
    }
    // Whether the channel's ranges come from the second range table: read with the family, and
    // for a second-family controller with its range word (00A0, item 6), which chooses it.
    std::optional<bool> secondRangeTable() const {
        const auto second = secondFamily();
        if (!second || (*second && !isKnown(s_, ch_, 6))) return std::nullopt;
        return s_.RangeTableSel[ch_] != 0;
    }
    // A second-table channel that knows DC voltage only: types 0 and 1 are its two signals.
    std::optional<bool> dcVoltageOnly() const {
        const auto table = secondRangeTable();
        if (!table) return std::nullopt;
        if (!*table) return false;
        return option(0x0100);
    }
    // A DC input (types 30..35): its values follow the decimal point place of item 30.
    std::optional<bool> dcInput() const {
        const auto t = inputType();
        if (!t) return std::nullopt;
        return *t >= 30 && *t <= 35;
    }
    // The decimal point place 0..3 of a DC input; nothing for another one or a place outside.
    std::optional<int> decimalPoint() const {
        const auto dp = item(30);
        if (!dp || *dp < 0 || *dp > 3) return std::nullopt;
        return dp;
    }

    // The manual MV a step starts from: item 47 while the controller is in manual mode. The link
    // takes the item as not read at each switch into manual mode, where a controller may take its
    // output over, so a value here was read in manual mode since the latest switch.
    std::optional<int> manualMvStart() const {
        if (statusBit(0x4000) != true) return std::nullopt;
        return item(47);
    }

    // The unit text the operator chose for the channel (the program's own, always there).
    const std::string& unitText() const { return s_.UnitText[ch_]; }

private:
    static std::optional<int> word(std::optional<int> v) {
        if (!v) return std::nullopt;
        return static_cast<std::uint16_t>(*v);
    }
    static std::optional<bool> bit(std::optional<int> w, int mask) {
        if (!w) return std::nullopt;
        return (*w & mask) != 0;
    }

    const ProgramState& s_;
    int ch_;
};

// A second output only where the option word was read and says so: the chart's pens and the
// log's columns decide alike.
inline bool hasSecondOutput(const ProgramState& s, int ch) { return ReadValues(s, ch).option(0x0002).value_or(false); }

}  // namespace qz
