/*
 * Builds the all-settings CSV export and saves it. SettingsCsvValue picks the text of one cell
 * from the channel's read values and model flag. AllSettingsCsvText lays out the title, a time
 * line, an empty line and the head row, then one row per item and a closing line, quoting every
 * field. SaveAllSettingsCsv asks for the path, asks its own overwrite question and hands the whole
 * text to replaceWhole in one call.
 */
#include "settings_csv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <initializer_list>

#include "csv_record.h"
#include "csv_text.h"
#include "messagebox.h"
#include "program_strings.h"
#include "read_values.h"
#include "value_text.h"
#include "whole_file.h"

namespace qz {

namespace {

// True when item is one of items; used to sort item numbers into the cases below.
bool among(int item, std::initializer_list<int> items) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

std::string text(int id) { return platform::ResText(id); }

// Joins the quoted fields with commas, none before the first; no line end is added, so callers
// append CR LF or further fields.
std::string line(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& f : fields) out += (out.empty() ? "" : ",") + quoted(f);
    return out;
}

}  // namespace

// An absent channel is a blank cell before anything is read, whatever the item.
std::string SettingsCsvValue(const ProgramState& s, int item, int ch) {
    const std::string none = " ";
    if (s.ChAbsent[ch] != 0) return none;
    const ReadValues r(s, ch);
    // A value not read leaves its cell as empty as a channel off the line does, never a 0.
    const auto shown = [&] {
        const std::string text = FormatValue(s, item, ch);
        return text.empty() ? none : text;
    };
    const auto plain = [&] {
        const auto v = r.item(item);
        return v ? std::to_string(*v) : none;
    };
    // Which items a controller has comes with its model: not read, neither "----" nor a value.
    const auto flag = r.modelFlag();
    // These items depend on the model, so with the flag not read they are blank rather than "----"
    // or a value.
    const bool familyItem = among(item, {13, 19, 24, 25, 27, 38, 42, 47, 17, 35, 36, 37, 40, 44, 45, 46, 49, 50, 56});
    if (familyItem && !flag) return none;
    const bool rmx = flag == -1;
    const bool qz = flag == 0;
    // The first list lacks on the -1 family, and 50 and 56 lack where the flag is 0; a flag of any
    // other value counts as having them all. Lists ending in shown() take the display text, the
    // others the bare number.
    if (among(item, {13, 19, 24, 25, 27, 38, 42, 47})) return rmx ? "----" : shown();
    if (among(item, {17, 35, 36, 37, 40, 44, 45, 46, 49})) return rmx ? "----" : plain();
    if (item == 50) return qz ? "----" : plain();
    if (item == 56) return qz ? "----" : shown();
    // Items shown as display text whatever the model; anything else is the plain number, blank
    // when not read.
    if (among(item, {10, 12, 18, 20, 22, 26, 28, 29, 31, 34, 41, 53})) return shown();
    return plain();
}

std::string AllSettingsCsvText(const ProgramState& s, bool plainHeads, const std::tm& now) {
    std::string out = line({text(647)}) + "\r\n";
    out += line({text(71) + " " + shortDateText(now) + " " + longTimeText(now)}) + "\r\n";
    out += line({" "}) + "\r\n";
    out += line({text(72), text(73), text(74)});
    // Each channel gets one head after the three name columns; with plainHeads false, channel 3
    // gives text 75, then "3", then text 76.
    for (int ch = 0; ch < kChannels; ++ch)
        out += "," + quoted(text(75) + std::to_string(ch) + (plainHeads ? "" : text(76)));
    out += "\r\n";
    // Item 55 is skipped, so 46 value rows (items 10..54 and 56) follow the four heading lines and
    // the closing line makes 51. DefaultText is indexed from item 10.
    for (int item = 10; item <= 56; ++item) {
        if (item == 55) continue;
        out += line({text(140 + item), s.DefaultText[item - 10], text(590 + item)});
        for (int ch = 0; ch < kChannels; ++ch) out += "," + quoted(SettingsCsvValue(s, item, ch));
        out += "\r\n";
    }
    return out + line({text(77)}) + "\r\n";
}

void SaveAllSettingsCsv(const ProgramState& s, const QString& programFolder, bool plainHeads,
                        std::string& lastChoice) {
    platform::FileDialogRequest request;
    request.save = true;
    // The overwrite question is the program's own.
    request.confirmOverwrite = false;
    request.folder = QDir(programFolder).filePath("Setdata").toStdString();
    request.fileName = lastChoice;
    request.filter = "*.csv(csv file)|*.csv";
    const auto chosen = platform::fileDialog(request);
    // The working folder is set back to the program folder after the dialog, also when it was
    // cancelled.
    QDir::setCurrent(programFolder);
    if (!chosen) return;
    QString path = QString::fromStdString(*chosen);
    // A name without a suffix gets ".csv": "table" becomes "table.csv", while "table.txt" keeps
    // its own. lastChoice keeps only the file name.
    if (QFileInfo(path).suffix().isEmpty()) path += ".csv";
    lastChoice = QFileInfo(path).fileName().toStdString();

    // Any answer but Yes shows a second message and nothing is written.
    if (QFileInfo::exists(path)) {
        const int answer = platform::msgBox(text(507), platform::MsgYesNo | platform::MsgQuestion, "");
        if (answer != platform::MsgYes) {
            platform::msgBox(text(508), platform::MsgOkOnly, "");
            return;
        }
    }
    // Every value as the table stands now; the old file is replaced only by a complete new one.
    if (const int err = replaceWhole(QFile::encodeName(path).toStdString(), AllSettingsCsvText(s, plainHeads, s.Now())))
        platform::msgBox(failureText(970, err), platform::MsgOkOnly, "");
}

}  // namespace qz
