#pragma once
// Settings files (*.dat): a channel's setting values, all 95 channels' or the batch values as
// text, one field a line, every line ended by CR LF. A block is a quoted model tag followed by
// its numbers: one block of 47 for a channel file, 95 such blocks for an all-channel file, and
// one block of 45 for a batch file. A value its controller did not give is an empty line; a
// channel without a controller has an empty tag and only empty lines.

#include <QString>
#include <array>
#include <string>
#include <vector>

#include "program_state.h"

namespace qz {

constexpr int kFirstFileItem = 10;    // every block starts at item 10 (SV)
constexpr int kChannelFileValues = 47;  // items 10..56
constexpr int kBatchFileValues = 45;    // items 10..54
// The widest lines the program writes: the second family's tag, and a value of six characters.
constexpr long long kWidestTagLine = sizeof("\"RMX-510\"\r\n") - 1;
constexpr long long kWidestValueLine = sizeof("-32768\r\n") - 1;
// The largest channel file the program writes (387 bytes): a longer one is not a channel file.
constexpr long long kChannelFileMaxBytes = kWidestTagLine + kChannelFileValues * kWidestValueLine;
// A file of 300 bytes or less is not an all-channel file; none is longer than 95 of the largest
// channel files (36,765 bytes). The batch load takes the first lines of any of the three kinds.
constexpr long long kAllChannelFileMinBytes = 301;
constexpr long long kAllChannelFileMaxBytes = kChannels * kChannelFileMaxBytes;

// "QZ-510" for ModelFlag 0, "RMX-510" for the second family (-1).
std::string modelTag(Int16 modelFlag);

// The text of each file kind, from the tables as they stand.
std::string channelFileText(const ProgramState& s, int ch);
std::string allChannelFileText(const ProgramState& s);
std::string batchFileText(const ProgramState& s);

struct SettingsBlock {
    std::string tag;  // without its quotation marks
    std::vector<Int16> values;
    std::vector<bool> known;  // false for a value the file holds as not read
};

// A channel's block as its file holds it: its values 10..56, a value of its controller that was
// not read (by the parameter reads, or with the status word and the poll: items 45..47) held as
// not read; a channel without a controller holds none, under an empty tag.
SettingsBlock channelBlock(const ProgramState& s, int ch);

// Why a file was not read; `line` is the file's line (1..) where reading stopped.
struct ReadProblem {
    // NotRead: an empty field, a value the program saved as not read, where none may be.
    enum Kind { None, EndsEarly, NotANumber, OutOfRange, NotRead } kind = None;
    int line = 0;
};

// Reads `blocks` blocks of a tag and `values` numbers from the start of the text; anything after
// them is ignored. Every field is checked before anything is returned: a file that ends early,
// a number field that is not a whole number or one outside -32768..32767 gives no blocks. An
// empty field is a value not read: taken as such where `notReadAllowed`, else refused.
ReadProblem readSettingsBlocks(const std::string& text, int blocks, int values, std::vector<SettingsBlock>& out,
                               bool notReadAllowed = false);

// The message telling the operator why a file was refused.
std::string readProblemText(const ReadProblem& problem);

// What a load finds of a file before it opens it.
enum class FileCheck { Fits, NotRegular, OutOfSize };
// Only a regular file is opened (a FIFO would block the program, a device might never end), and
// only when its size is within minBytes..maxBytes. `size`, where given, gets the size found.
FileCheck checkSettingsFile(const QString& path, long long minBytes, long long maxBytes, long long* size = nullptr);
// Reads a regular file of at most maxBytes whole; false when it cannot be read, is not a regular
// file or is larger. It never reads more than maxBytes and one byte. `reason`, where given, gets
// why it could not be read (for a larger file, with its size).
bool readSettingsFile(const QString& path, long long maxBytes, std::string& bytes, std::string* reason = nullptr);

}  // namespace qz
