#pragma once
// Controller item codes by item index, and the item lists that depend on the model family.

#include <array>
#include <vector>

#include "program_state.h"

namespace qz {

// Fills ItemCodeTable entries 0..54 and 56; 55 and 57 have no code.
void fillItemCodeTable(ProgramState& s);

// Items the RMX-510 family lacks.
const std::vector<int>& itemsNotOnRmx();

// Whole-channel transfer order of the QZ-510 family (list Q) and the RMX-510 family (list R);
// both begin with the input type.
const std::vector<int>& transferListQ();
const std::vector<int>& transferListR();

// Whether the parameter reads (the full read at start, a re-read) read setting item 10..56 of
// the channel: never 45, 46, 47 and the unit text 55, nor an item the channel's family lacks.
bool readsItem(const ProgramState& s, int ch, int item);

// Whether the channel's model word was read: its ModelFlag counts only then.
bool familyKnown(const ProgramState& s, int ch);

// Whether the channel's family has setting item 10..56. While its model word is not read,
// only the items both families have count: nothing of one family is asked of the other.
bool familyHas(const ProgramState& s, int ch, int item);

// Whether the link asks for setting item 10..56 of the channel now: an item the parameter reads
// read (readsItem) that its family has, as far as its family is known.
bool asksItem(const ProgramState& s, int ch, int item);

// How the display shows an item's number, whatever its value: a form of its own (a selection's
// text, the range, the unit), fixed tenths or a whole number, or by the channel's input type:
// the P band, the items every sensor type holds in tenths, and the rest (in tenths for a tenths
// type). The last two follow a DC input's decimal point place (item 30).
enum class ShownForm { Own, Tenths, Whole, PBand, SensorTenths, ByInputType };
ShownForm ShownFormOf(int item);
// Whether the item's shown form follows the channel's input type, and whether it follows a DC
// input's decimal point: a value means what it means only with them.
bool ShownByInputType(int item);
bool ShownByDecimalPoint(int item);
// Setting items whose numbers mean what they mean only under the input type: those shown by it,
// less the output and mode switches, which are switches whatever the type.
bool DependsOnInputType(int item);
// Items whose entry (its range text and keypad) follows a DC input's decimal point place: 10, 18,
// 19, 22, 24..29, 34, 38, 41, 42.
bool DependsOnDecimalPoint(int item);

// Item index 0..56 whose code is `code`, or -1.
int itemIndexOfCode(const ProgramState& s, const std::string& code);

}  // namespace qz
