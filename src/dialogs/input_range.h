#pragma once
// The settable range of the value an entry dialog is about to edit: RangeHigh, RangeLow and
// EditInTenths in the program state, and the range text the dialog shows. Pure logic.

#include <optional>
#include <string>

#include "program_state.h"

namespace qz {

// The measuring range of SetChannel's input type (or its scaling limits) into RangeHigh and
// RangeLow.
void SetInputRange(ProgramState& s);
// The range of the alarm value SetItemNo (18 or 19) of SetChannel into RangeHigh and RangeLow.
void RangeLookup(ProgramState& s);

// What an entry dialog is opened for: the item and channel, the range set up for them and
// the texts its labels show.
struct EntryTarget {
    int item = 0;
    int channel = 0;
    int high = 0;
    int low = 0;
    bool inTenths = false;
    std::string nowText;
    // The range text; none where a decimal point the channel cannot have leaves no form.
    std::optional<std::string> limitText;
};

// Sets RangeHigh, RangeLow and EditInTenths for SetItemNo of SetChannel and returns them with
// the current value text and the range text.
EntryTarget SetRangeText(ProgramState& s, const std::string& nowText);

// The first value that the range of `item` on the channel is worked out from and that was not
// read (an item index: 7 and 8 stand for the option and model words), or -1 when all were. An
// entry dialog is not opened for a range that cannot be known.
int RangeNotRead(const ProgramState& s, int ch, int item);

// Items that follow a DC input's decimal point place: 10, 18, 19, 22, 24..29, 34, 38, 41, 42.
bool IsDecimalPointItem(int item);

// A number as the old runtime's Str() writes it: a blank before a non-negative number.
std::string signedNumberText(int v);

}  // namespace qz
