/*
 * Decides whether a channel's setting item may be set, using only values read through ReadValues.
 * Each case returns a SettingRule that is settable (reason 0), refused with a reason text id, or
 * marked with the first needed value that was not read. SettingItemName maps an item index to its
 * name text.
 */
#include "setting_rule.h"

#include "program_strings.h"
#include "read_values.h"

namespace qz {

namespace {

constexpr int kModelWord = 8;
constexpr int kOptionWord = 7;
constexpr int kRangeWord = 6;

}  // namespace

SettingRule SettingRuleOf(const ProgramState& s, int ch, int item) {
    const ReadValues r(s, ch);
    SettingRule rule;
    // Both lambdas write into rule and return a copy, so each case ends in one return; an unknown
    // family is reported as needing kModelWord, unknown options as needing kOptionWord.
    auto reason = [&](int id) {
        rule.reason = id;
        return rule;
    };
    auto notRead = [&](int needed) {
        rule.notRead = needed;
        return rule;
    };
    // The rules below that ask for a value ask for it here first, so a rule never decides on
    // a value that was not read.
    const auto second = r.secondFamily();
    const auto options = r.options();
    auto family = [&] { return second.has_value(); };
    // Only called after family() has been checked, so *second is always read here: the first
    // family is settable and the second family is refused.
    auto bySecond = [&](int id) { return *second ? reason(id) : rule; };
    switch (item) {
    case 34: {
        const auto pBand = r.item(12);
        if (!pBand) return notRead(12);
        return *pBand != 0 ? reason(270) : rule;
    }
    case 18: case 41: case 43: case 48: {
        const auto type = r.item(39);
        if (!type) return notRead(39);
        return *type == 0 ? reason(222) : rule;
    }
    case 50: {
        if (!family()) return notRead(kModelWord);
        if (!*second) return reason(221);
        const auto type = r.item(39);
        if (!type) return notRead(39);
        return *type == 0 ? reason(222) : rule;
    }
    case 56:
        if (!family()) return notRead(kModelWord);
        return *second ? rule : reason(221);
    case 20: case 21: case 22:
        if (!options) return notRead(kOptionWord);
        // Item 20 needs option bit 0x0040, items 21 and 22 bit 0x0080; a refusal clears
        // reasonAsValue, so the reason does not replace the selection's value.
        if (*options & (item == 20 ? 0x0040 : 0x0080)) return rule;
        rule.reasonAsValue = false;
        return reason(item == 20 ? 223 : 224);
    case 30: case 55: case 28: case 29: {
        if (!family()) return notRead(kModelWord);
        // On the second family items 28 and 29 are settable at once, and the rest of this group
        // with option bit 0x0100; otherwise each needs input type 30 or more, with item 51 named
        // when the type was not read.
        if (*second && (item == 28 || item == 29)) return rule;
        if (*second) {
            if (!options) return notRead(kOptionWord);
            if (*options & 0x0100) return rule;
        }
        const auto type = r.inputType();
        if (!type) return notRead(51);
        return *type >= 30 ? rule : reason(226);
    }
    case 40: case 19: case 42: case 44: case 49: {
        if (!family()) return notRead(kModelWord);
        if (*second) return reason(220);
        if (!options) return notRead(kOptionWord);
        // Without option bit 0x0008 the whole group is refused; with it item 40 is settable and
        // the others need item 40 nonzero.
        if (!(*options & 0x0008)) return reason(267);
        if (item == 40) return rule;
        const auto type = r.item(40);
        if (!type) return notRead(40);
        return *type == 0 ? reason(222) : rule;
    }
    case 13: case 17: case 27: case 35: case 36: case 37: case 38:
        if (!family()) return notRead(kModelWord);
        if (*second) return reason(220);
        if (!options) return notRead(kOptionWord);
        return *options & 0x0002 ? rule : reason(225);
    case 24: case 25: case 46: case 47:
        if (!family()) return notRead(kModelWord);
        return bySecond(220);
    default:
        return rule;
    }
}

std::string SettingItemName(int item) {
    if (item == kModelWord || item == kOptionWord || item == kRangeWord) return platform::ResText(1006);
    if (item < kFirstSettingItem || item >= kItems) return {};
    // Items take texts at fixed offsets, 46 and 47 from a separate run: item 45 gives text 136,
    // item 48 gives 137, item 46 gives 186.
    if (item <= 45) return platform::ResText(91 + item);
    if (item >= 48) return platform::ResText(89 + item);
    return platform::ResText(140 + item);
}

}  // namespace qz
