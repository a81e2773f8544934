/*
 * Maps item indexes to the controller's item codes and decides, per channel, which setting items
 * the link reads or asks for and how each item's number is shown. fillItemCodeTable writes
 * ProgramState's code table, which itemIndexOfCode searches; until it runs, every lookup gives -1.
 * readsItem and familyHas both go by ModelFlag and ItemNotOnRMX, and asksItem needs both to agree.
 * The display predicates all derive from ShownFormOf.
 */
#include "item_codes.h"

namespace qz {

void fillItemCodeTable(ProgramState& s) {
    static const char* const codes[kItemCodes] = {
        "0080", "0081", "0082", "0083", "0085", "0086", "00A0", "00A1", "00A2", "00A3",  // 0..9
        "0001", "0003", "0004", "0005", "0006", "0007", "0008", "0009", "000B", "000C",  // 10..19
        "000F", "0010", "0011", "0012", "0013", "0014", "0015", "0016", "0018", "0019",  // 20..29
        "001A", "001B", "001C", "001D", "001E", "001F", "0020", "0021", "0022", "0023",  // 30..39
        "0024", "0025", "0026", "0029", "002A", "0037", "0038", "0039", "0040", "0041",  // 40..49
        "0042", "0044", "0045", "0047", "0048", nullptr, "000A", nullptr};              // 50..57
    // A null entry (55, 57) is skipped, so that table slot keeps whatever it held.
    for (int i = 0; i < kItemCodes; ++i)
        if (codes[i]) s.ItemCodeTable[i] = codes[i];
}

const std::vector<int>& itemsNotOnRmx() {
    static const std::vector<int> items = {13, 17, 19, 24, 25, 27, 35, 36, 37, 38, 40, 42, 44, 45, 46, 47, 49};
    return items;
}

const std::vector<int>& transferListQ() {
    static const std::vector<int> list = {51, 28, 29, 24, 25, 39, 40, 10, 12, 13, 14, 15, 16, 17,
                                          18, 19, 20, 21, 22, 23, 26, 27, 30, 31, 32, 33, 34, 35,
                                          36, 37, 38, 41, 42, 43, 44, 48, 49, 52, 53, 54};
    return list;
}

const std::vector<int>& transferListR() {
    static const std::vector<int> list = {51, 28, 29, 39, 10, 12, 14, 15, 16, 18, 20, 21, 22, 23,
                                          26, 30, 31, 32, 33, 34, 41, 43, 48, 52, 53, 54, 56};
    return list;
}

bool readsItem(const ProgramState& s, int ch, int item) {
    // Monitor and information items (below 10) and indexes past 56 are never read.
    if (item < kFirstSettingItem || item >= kItems) return false;
    if (item == 45 || item == 46 || item == 47 || item == 55) return false;
    // ModelFlag -1 is read as an RMX-510 channel, which skips items that ItemNotOnRMX marks -1;
    // ModelFlag 0 skips 50 and 56.
    if (s.ModelFlag[ch] == -1 && s.ItemNotOnRMX[item] == -1) return false;
    if (s.ModelFlag[ch] == 0 && (item == 50 || item == 56)) return false;
    return true;
}

bool familyKnown(const ProgramState& s, int ch) { return isKnown(s, ch, 8); }

bool familyHas(const ProgramState& s, int ch, int item) {
    const bool onRmx = s.ItemNotOnRMX[item] != -1;
    const bool onQz = item != 50 && item != 56;
    // Unknown family: item 50 gives false because the QZ side lacks it, even when the RMX side has
    // it.
    if (!familyKnown(s, ch)) return onRmx && onQz;
    return s.ModelFlag[ch] == -1 ? onRmx : onQz;
}

bool asksItem(const ProgramState& s, int ch, int item) { return readsItem(s, ch, item) && familyHas(s, ch, item); }

bool DependsOnDecimalPoint(int item) {
    switch (item) {
    case 10: case 18: case 19: case 22: case 24: case 25: case 26: case 27: case 28: case 29:
    case 34: case 38: case 41: case 42:
        return true;
    default:
        return false;
    }
}

ShownForm ShownFormOf(int item) {
    switch (item) {
    case 1: case 2: case 13: case 20: case 31: case 47:
        return ShownForm::Tenths;
    case 11: case 14: case 15: case 16: case 17: case 21: case 32: case 33: case 36: case 37:
    case 43: case 44: case 54:
        return ShownForm::Whole;
    case 23: case 30: case 35: case 39: case 40: case 48: case 49: case 50: case 51: case 52: case 55:
        return ShownForm::Own;
    case 12:
        return ShownForm::PBand;
    case 26: case 27: case 34: case 38: case 41: case 42:
        return ShownForm::SensorTenths;
    default:
        return ShownForm::ByInputType;
    }
}

// Relies on the enum order: PBand, SensorTenths and ByInputType come last. Item 12 gives PBand, so
// it is shown by input type but not by decimal point.
bool ShownByInputType(int item) { return ShownFormOf(item) >= ShownForm::PBand; }

bool ShownByDecimalPoint(int item) { return ShownFormOf(item) >= ShownForm::SensorTenths; }

bool DependsOnInputType(int item) { return ShownByInputType(item) && item != 45 && item != 46; }

int itemIndexOfCode(const ProgramState& s, const std::string& code) {
    // Empty slots are skipped, so an empty code never matches 55. The first match wins.
    for (int i = 0; i < kItems; ++i)
        if (!s.ItemCodeTable[i].empty() && s.ItemCodeTable[i] == code) return i;
    return -1;
}

}  // namespace qz
