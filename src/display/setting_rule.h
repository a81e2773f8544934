#pragma once
// Whether a setting item of a channel can be set, and why not: the reason the settings list
// shows and the rule the entry commands keep. Worked out only from values read: where the rule
// needs one that was not, it names that value and gives no reason.

#include <string>

#include "program_state.h"

namespace qz {

struct SettingRule {
    // Text of why the item cannot be set; 0 when it can.
    int reason = 0;
    // The reason shows in place of a selection's value as well as in the status column.
    bool reasonAsValue = true;
    // A value the rule needs that was not read (an item index), -1 when none: then there is
    // neither a reason nor a change.
    int notRead = -1;
};

// The rule of setting item 10..56 on a channel that is not auto-tuning.
SettingRule SettingRuleOf(const ProgramState& s, int ch, int item);

// Name of a value as the operator knows it: setting items 10..56 as the settings list offers
// them; the model and option words (items 7, 8) as one.
std::string SettingItemName(int item);

}  // namespace qz
