/*
 * Writes and reads the *.dat settings files. The writers build text from channelBlock, or for the
 * batch file from LogSetting_data, through addTag and addNumber, one field a line. The readers
 * take the bytes through checkSettingsFile and readSettingsFile, after which readSettingsBlocks
 * splits them with FieldReader into blocks of a tag and numbers. It checks every field before it
 * fills its output. readProblemText turns the first problem found into the operator's message with
 * the line where reading stopped.
 */
#include "settings_file.h"

#include <QFile>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "item_codes.h"
#include "program_strings.h"
#include "read_values.h"
#include "whole_file.h"

namespace qz {

namespace {

// Every written line ends in CR LF; FieldReader also takes a bare LF.
constexpr const char* kLineEnd = "\r\n";

void addTag(std::string& out, const std::string& tag) { out += '"' + tag + '"' + kLineEnd; }
void addNumber(std::string& out, Int16 v) { out += std::to_string(v) + kLineEnd; }

// A value not known is written as an empty line, which readSettingsBlocks accepts only with
// notReadAllowed.
void addChannelBlock(std::string& out, const ProgramState& s, int ch) {
    const SettingsBlock block = channelBlock(s, ch);
    addTag(out, block.tag);
    for (int k = 0; k < kChannelFileValues; ++k) {
        if (block.known[k]) addNumber(out, block.values[k]);
        else out += kLineEnd;
    }
}

// One field a line; the line's end (CR LF, or a bare LF) is not part of it.
class FieldReader {
public:
    // Holds a reference, so the text must outlive the reader.
    explicit FieldReader(const std::string& text) : text_(text) {}
    int line() const { return line_; }
    // Returns false once every byte is used, so text ending in a line end gives no empty last
    // field: "a\r\nb\r\n" gives "a", then "b", then false. line() counts the fields handed out,
    // which is the line number of the last one.
    bool next(std::string& field) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string::npos) end = text_.size();
        field = text_.substr(pos_, end - pos_);
        if (!field.empty() && field.back() == '\r') field.pop_back();
        pos_ = end + 1;
        ++line_;
        return true;
    }

private:
    const std::string& text_;
    size_t pos_ = 0;
    int line_ = 0;
};

// Only spaces and tabs are trimmed, at both ends; a field of nothing else gives an empty string.
std::string trimmed(const std::string& field) {
    const size_t first = field.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

// Quotes are removed only when both ends carry one: "\"\"" gives the empty tag a channel without a
// controller writes, and a tag without quotes is taken as written.
std::string tagOf(const std::string& field) {
    std::string t = trimmed(field);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
    return t;
}

// A whole decimal number with an optional sign.
ReadProblem::Kind numberOf(const std::string& field, Int16& value) {
    // A lone sign or an empty field is NotANumber. Once v passes 100000 later digits are still
    // checked but no longer added, so a very long number stays OutOfRange without overflowing:
    // "-40000" and "99999999999999999999" are both OutOfRange. value is left untouched on any
    // problem.
    const std::string t = trimmed(field);
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i == t.size()) return ReadProblem::NotANumber;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return ReadProblem::NotANumber;
        if (v <= 100000) v = v * 10 + (t[i] - '0');
    }
    if (t[0] == '-') v = -v;
    if (v < INT16_MIN || v > INT16_MAX) return ReadProblem::OutOfRange;
    value = static_cast<Int16>(v);
    return ReadProblem::None;
}

}  // namespace

// Any flag other than -1 gives "QZ-510".
std::string modelTag(Int16 modelFlag) { return modelFlag == -1 ? "RMX-510" : "QZ-510"; }

// Each of items 10..56 takes the read value, else the table's DataSet entry; known says whether
// the file writes the number or an empty line.
SettingsBlock channelBlock(const ProgramState& s, int ch) {
    const ReadValues r(s, ch);
    // Without its model a block could be loaded onto either family: it holds nothing then, as
    // the block of a channel without a controller.
    const auto second = r.secondFamily();
    const bool none = s.ChAbsent[ch] != 0 || !second;
    // A channel of the second family gets "RMX-510", any other "QZ-510"; with none the tag is
    // empty and every known entry below is false.
    SettingsBlock block{none ? "" : modelTag(*second ? -1 : 0), {}, {}};
    for (int item = kFirstFileItem; item < kFirstFileItem + kChannelFileValues; ++item) {
        const auto v = r.item(item);
        block.values.push_back(v.value_or(s.DataSet[ch][item]));
        // What a controller gives is held only where it was read: the parameter reads' items, and
        // the switches and manual MV that come with the status word and the poll. The unit is the
        // program's own; an item the family lacks holds what the table has, as it always has.
        block.known.push_back(!none && (v || !familyHas(s, ch, item) || item == 55));
    }
    return block;
}

std::string channelFileText(const ProgramState& s, int ch) {
    std::string out;
    addChannelBlock(out, s, ch);
    return out;
}

// The blocks of channels 0 to kChannels-1 in order, so a reader can take them by position.
std::string allChannelFileText(const ProgramState& s) {
    std::string out;
    for (int ch = 0; ch < kChannels; ++ch) addChannelBlock(out, s, ch);
    return out;
}

// The batch file always carries the "QZ-510" tag and writes every one of its 45 values, items
// 10..54, with no line left empty.
std::string batchFileText(const ProgramState& s) {
    std::string out;
    addTag(out, "QZ-510");
    for (int item = kFirstFileItem; item < kFirstFileItem + kBatchFileValues; ++item) addNumber(out, s.LogSetting_data[item]);
    return out;
}

// Blocks are built in a local vector and moved into out only on success, so a refused text leaves
// out as it was. With values 0 only the tag line is read.
ReadProblem readSettingsBlocks(const std::string& text, int blocks, int values, std::vector<SettingsBlock>& out,
                               bool notReadAllowed) {
    std::vector<SettingsBlock> read(blocks);
    FieldReader reader(text);
    std::string field;
    for (auto& block : read) {
        // EndsEarly reports the line after the last one read, where the missing field should have
        // been.
        if (!reader.next(field)) return {ReadProblem::EndsEarly, reader.line() + 1};
        block.tag = tagOf(field);
        block.values.resize(values);
        block.known.assign(values, true);
        for (int k = 0; k < values; ++k) {
            if (!reader.next(field)) return {ReadProblem::EndsEarly, reader.line() + 1};
            // A field of only spaces or tabs counts as empty, which is a value not read.
            if (trimmed(field).empty()) {
                if (!notReadAllowed) return {ReadProblem::NotRead, reader.line()};
                block.known[k] = false;
                continue;
            }
            if (auto kind = numberOf(field, block.values[k]); kind != ReadProblem::None) return {kind, reader.line()};
        }
    }
    out = std::move(read);
    return {};
}

// OutOfRange, and any kind not matched before it, take text 982; the line where reading stopped
// follows on its own line.
std::string readProblemText(const ReadProblem& problem) {
    const int id = problem.kind == ReadProblem::EndsEarly    ? 980
                   : problem.kind == ReadProblem::NotANumber ? 981
                   : problem.kind == ReadProblem::NotRead    ? 1011
                                                             : 982;
    return platform::ResText(id) + "\n" + platform::ResText(984) + " " + std::to_string(problem.line);
}

// stat follows a symbolic link, so a link to a regular file passes. The size is reported only for
// a regular file, and both bounds are inclusive.
FileCheck checkSettingsFile(const QString& path, long long minBytes, long long maxBytes, long long* size) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return FileCheck::NotRegular;
    if (size) *size = st.st_size;
    return st.st_size < minBytes || st.st_size > maxBytes ? FileCheck::OutOfSize : FileCheck::Fits;
}

// A negative maxBytes fails as EFBIG without the file being opened; tooLarge, filled by readWhole,
// lets the reason carry the size found.
bool readSettingsFile(const QString& path, long long maxBytes, std::string& bytes, std::string* reason) {
    std::uint64_t tooLarge = 0;
    const int err = maxBytes < 0 ? EFBIG
                                 : readWhole(QFile::encodeName(path).toStdString(), bytes, static_cast<std::size_t>(maxBytes), &tooLarge);
    if (err != 0 && reason) *reason = readFailureReason(err, tooLarge);
    return err == 0;
}

}  // namespace qz
