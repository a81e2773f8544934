// The Japanese tables against the English ones: the same ids, and in each text the same
// line breaks, placeholders, accelerators and blanks at either end, which the code and
// the files written from these texts rely on.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "string_table.h"

namespace {

using Table = std::map<int, std::string>;

Table load(const char* path) { return platform::StringTable::parse(platform::readResource(path)); }

std::string idList(const std::vector<int>& ids) {
    std::string out;
    for (int id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
}

// What a translation must keep of a text, written out so that a mismatch reads plainly.
std::string form(const std::string& text) {
    const QString t = QString::fromStdString(text);
    auto visible = [](QString s) {
        return s.replace('\r', "\\r").replace('\n', "\\n").replace('\t', "\\t").replace(' ', "\\s");
    };
    static const QRegularExpression edgeLead(QStringLiteral("^\\s*")), edgeTrail(QStringLiteral("\\s*$"));
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]"));
    // %1, printf-style conversions, {} and {name}; &F of a menu caption.
    static const QRegularExpression marks(
        QStringLiteral("%[0-9]+|%[-+ #0]*[0-9]*(?:\\.[0-9]+)?[sdifuxXc%]|\\{[0-9A-Za-z_]*\\}|&[A-Za-z]"));
    QStringList found;
    for (auto it = marks.globalMatch(t); it.hasNext();) found << it.next().captured();
    found.sort();  // a translation may change the order of placeholders
    QString lineBreaks;
    for (auto it = breaks.globalMatch(t); it.hasNext();) lineBreaks += it.next().captured();
    return QStringLiteral("lead [%1] trail [%2] breaks [%3] marks [%4]")
        .arg(visible(edgeLead.match(t).captured()), visible(edgeTrail.match(t).captured()), visible(lineBreaks),
             found.join(' '))
        .toStdString();
}

struct TablePair {
    const char* name;
    const char* english;
    const char* japanese;
};

const TablePair kTables[] = {
    {"program", ":/strings/en.tsv", ":/strings/ja.tsv"},
    {"component", ":/comm/strings/en.tsv", ":/comm/strings/ja.tsv"},
};

TEST(StringTables, JapaneseHoldsEveryEnglishIdAndNoOther) {
    for (const TablePair& pair : kTables) {
        SCOPED_TRACE(pair.name);
        const Table en = load(pair.english), ja = load(pair.japanese);
        ASSERT_FALSE(en.empty());
        std::vector<int> onlyEnglish, onlyJapanese;
        for (const auto& [id, text] : en)
            if (!ja.count(id)) onlyEnglish.push_back(id);
        for (const auto& [id, text] : ja)
            if (!en.count(id)) onlyJapanese.push_back(id);
        EXPECT_TRUE(onlyEnglish.empty()) << "ids without a Japanese text: " << idList(onlyEnglish);
        EXPECT_TRUE(onlyJapanese.empty()) << "Japanese ids without an English text: " << idList(onlyJapanese);
    }
}

TEST(StringTables, JapaneseKeepsBreaksPlaceholdersAndEdgeBlanks) {
    for (const TablePair& pair : kTables) {
        SCOPED_TRACE(pair.name);
        const Table en = load(pair.english), ja = load(pair.japanese);
        for (const auto& [id, text] : ja) {
            const auto english = en.find(id);
            if (english == en.end()) continue;  // named by the test above
            EXPECT_EQ(form(text), form(english->second)) << "id " << id << ": \"" << text << "\"";
        }
    }
}

}  // namespace
