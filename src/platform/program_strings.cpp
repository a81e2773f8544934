/*
 * Builds the table once, on the first call, from both language resources and the user's language.
 */
#include "program_strings.h"

namespace platform {

const StringTable& programStrings() {
    static const StringTable table(readResource(":/strings/en.tsv"), readResource(":/strings/ja.tsv"),
                                   userLanguageIsJapanese());
    return table;
}

}  // namespace platform
