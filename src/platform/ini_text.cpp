#include "ini_text.h"

#include <QDataStream>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cctype>
#include <map>

namespace platform {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// QSettings decodes a key and a section name as it stands in the file dropping a leading U+FEFF
// (byte-order mark): fromUtf8 reads them so. Our own texts are decoded whole.
QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString wholeFromUtf8(std::string_view s) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
}
std::string toUtf8(const QString& s) { return s.toStdString(); }

// One logical line from `pos` on, as QSettings splits the file: blank lines and ';' comments are
// passed over; a line goes on past a line end inside quotes or after a backslash, and ends before
// a ';' outside quotes. `equals` is the first '=' outside quotes (npos for none).
struct Line {
    std::size_t start = 0, length = 0, equals = std::string_view::npos;
};
bool readLine(std::string_view data, std::size_t& pos, Line& line) {
    line = Line{};
    std::size_t start = pos;
    while (start < data.size() && blank(data[start])) ++start;
    std::size_t i = start;
    bool inQuotes = false;
    while (i < data.size()) {
        const char c = data[i++];
        switch (c) {
        case '=':
            if (!inQuotes && line.equals == std::string_view::npos) line.equals = i - 1;
            break;
        case '\n':
        case '\r':
            if (i == start + 1) ++start;
            else if (!inQuotes) {
                --i;
                goto done;
            }
            break;
        case '\\':
            if (i < data.size()) {
                const char escaped = data[i++];
                if (i < data.size() && ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n'))) ++i;
            }
            break;
        case '"':
            inQuotes = !inQuotes;
            break;
        case ';':
            if (i == start + 1) {
                while (i < data.size() && data[i] != '\n' && data[i] != '\r') ++i;
                while (i < data.size() && blank(data[i])) ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
            break;
        default:
            break;
        }
    }
done:
    pos = i;
    line.start = start;
    line.length = i - start;
    if (line.equals != std::string_view::npos) line.equals -= start;
    return line.length > 0;
}

// Where the text after a line that ends at `end` goes on: past a comment after it and its line end.
std::size_t pastLineEnd(std::string_view data, std::size_t end) {
    std::size_t i = end;
    if (i < data.size() && data[i] == ';')
        while (i < data.size() && data[i] != '\n' && data[i] != '\r') ++i;
    if (i < data.size() && data[i] == '\r') {
        if (++i < data.size() && data[i] == '\n') ++i;
    } else if (i < data.size() && data[i] == '\n') {
        ++i;
    }
    return i;
}

// Drops blanks and tabs from the end of `s`, down to `limit` characters.
void chopBlanks(QString& s, qsizetype limit) {
    while (s.size() > limit && (s.back() == u' ' || s.back() == u'\t')) s.chop(1);
}

// The arguments of `@Rect(...)` and the like as QSettings counts them: one at each blank and at
// each ')' after the '(' at `open`.
qsizetype argumentCount(QStringView s, qsizetype open) {
    qsizetype n = 0;
    for (const QChar c : s.sliced(open + 1))
        if (c == u' ' || c == u')') ++n;
    return n;
}

// A value that QSettings reads as another kind than a text (`@ByteArray(...)`, `@Rect(...)`, a
// stream's `@Variant(...)`), as QSettings has it; a text stays one, "@@" standing for a leading '@'.
QVariant variantOf(const QString& s) {
    if (!s.startsWith(u'@')) return s;
    if (s.endsWith(u')')) {
        if (s.startsWith(u"@ByteArray(")) return QStringView(s).sliced(11).chopped(1).toLatin1();
        if (s.startsWith(u"@String(")) return QStringView(s).sliced(8).chopped(1).toString();
        if (s.startsWith(u"@Variant(") || s.startsWith(u"@DateTime(")) {
            const bool dateTime = s.at(1) == u'D';
            QByteArray bytes = QStringView(s).sliced(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant v;
            stream >> v;
            return v;
        }
        // Of the right number of arguments only; their digits do not change the text (none).
        if (s.startsWith(u"@Rect(")) {
            if (argumentCount(s, 5) == 4) return QRect();
        } else if (s.startsWith(u"@Size(")) {
            if (argumentCount(s, 5) == 2) return QSize();
        } else if (s.startsWith(u"@Point(")) {
            if (argumentCount(s, 6) == 2) return QPoint();
        } else if (s == u"@Invalid()") {
            return {};
        }
    }
    return s.startsWith(u"@@") ? s.sliced(1) : s;
}

// A value's text as QSettings gives it for one it read: what its kind gives as a text (a list none).
QString asText(const QString& s, const QStringList& list, bool isList) {
    if (!isList) return variantOf(s).toString();
    // A list of texts, or, where an item is of another kind, of values.
    QVariantList values;
    for (const QString& item : list)
        if (item.startsWith(u'@') && !item.startsWith(u"@@")) {
            for (const QString& each : list) values.append(variantOf(each));
            return QVariant(values).toString();
        }
    QStringList texts = list;
    for (QString& item : texts)
        if (item.startsWith(u'@')) item.remove(0, 1);
    return QVariant(texts).toString();
}

// A key or a section name as QSettings reads it from the file.
QString unescapedName(std::string_view escaped) {
    const QString in = fromUtf8(escaped);
    QString out;
    for (qsizetype i = 0; i < in.size();) {
        const char16_t c = in[i].unicode();
        if (c == '\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (c != '%' || i + 1 == in.size()) {
            out += in[i++];
            continue;
        }
        const bool wide = in[i + 1] == u'U';
        const qsizetype first = i + 1 + (wide ? 1 : 0), digits = wide ? 4 : 2;
        // The digits read as QSettings reads them, blanks around them (`% a`) and all.
        bool ok = first + digits <= in.size();
        const char16_t code = ok ? QStringView(in).mid(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            out += u'%';
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
    return out;
}

// A whole key with its last part without regard to case: the lines that the store takes for one.
QString caselessName(const QString& name) {
    const qsizetype slash = name.lastIndexOf(u'/');
    return name.left(slash + 1) + name.sliced(slash + 1).toLower();
}

}  // namespace

std::string foldedKey(const std::string& key) { return toUtf8(wholeFromUtf8(key).toLower()); }

std::string IniText::escapedKey(const std::string& key) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const QChar qc : wholeFromUtf8(key)) {
        const char16_t c = qc.unicode();
        if (c == '/') out += '\\';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')
            out += static_cast<char>(c);
        else if (c <= 0xFF) out += {'%', hex[c >> 4], hex[c & 0xF]};
        else out += {'%', 'U', hex[c >> 12], hex[(c >> 8) & 0xF], hex[(c >> 4) & 0xF], hex[c & 0xF]};
    }
    return out;
}

std::string IniText::unescapedKey(std::string_view escaped) { return toUtf8(unescapedName(escaped)); }

std::string IniText::escapedValue(const std::string& value) {
    QString s = wholeFromUtf8(value);
    if (s.startsWith(u'@')) s.prepend(u'@');  // else read as a value of another kind
    std::string out;
    bool needsQuotes = false;
    // After an escape by number, a digit that follows is escaped too, or it would be read as part
    // of the number.
    bool escapeDigit = false;
    const auto number = [&out](char16_t c) {
        static const char hex[] = "0123456789abcdef";
        std::string digits;
        do digits.insert(digits.begin(), hex[c & 0xF]);
        while (c >>= 4);
        out += "\\x" + digits;
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        if (escapeDigit && hexValue(c) >= 0) {
            number(c);
            continue;
        }
        escapeDigit = false;
        switch (c) {
        case 0: out += "\\0"; escapeDigit = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case 0xFEFF:
            // Where a reader decodes it first, it would take it for a byte-order mark and drop it.
            number(c);
            escapeDigit = true;
            break;
        case '"':
        case '\\':
            out += '\\';
            out += static_cast<char>(c);
            break;
        default:
            if (c <= 0x1F) {
                number(c);
                escapeDigit = true;
            } else if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                out += toUtf8(s.mid(i, 2));
                ++i;
            } else {
                out += toUtf8(QString(s[i]));
            }
        }
    }
    if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) out = '"' + out + '"';
    return out;
}

std::string IniText::unescapedValue(std::string_view in) {
    QString text;
    QStringList list;
    bool isList = false, inQuotes = false, quoted = false;
    std::size_t i = 0;
    qsizetype chopLimit = 0;  // blanks before here were written as such (escaped or quoted)
    const auto skipBlanks = [&] {
        while (i < in.size() && (in[i] == ' ' || in[i] == '\t')) ++i;
        chopLimit = text.size();
    };
    // An escape by number: `base` 16 or 8, the digits up to the first that is none.
    const auto numberEscape = [&](char16_t value, int base) {
        for (; i < in.size(); ++i) {
            const int d = hexValue(static_cast<unsigned char>(in[i]));
            if (d < 0 || d >= base) break;
            value = static_cast<char16_t>(value * base + d);
        }
        text += QChar(value);
        chopLimit = text.size();
    };
    skipBlanks();
    // One decoder for the value's stretches of text, as QSettings has: it drops a U+FEFF that the
    // first one starts with, carries a UTF-8 sequence cut by an escape, a quote or a comma on into
    // the next, and drops one that the value ends in.
    QStringDecoder decoder(QStringDecoder::Utf8);
    bool ended = false;  // by an escape cut short at the end: no blanks are dropped then
    while (i < in.size() && !ended) {
        const char c = in[i];
        if (c == '\\') {
            if (++i >= in.size()) {
                ended = true;
                break;
            }
            const char e = in[i++];
            static const std::string_view from = "abfnrtv\"?'\\", to = "\a\b\f\n\r\t\v\"?'\\";
            if (const std::size_t k = from.find(e); k != std::string_view::npos) {
                text += QLatin1Char(to[k]);
            } else if (e == 'x') {
                if (i >= in.size()) {
                    ended = true;
                    break;
                }
                if (hexValue(static_cast<unsigned char>(in[i])) >= 0) {
                    numberEscape(0, 16);
                    ended = i >= in.size();
                    continue;
                }
            } else if (e >= '0' && e <= '7') {
                numberEscape(static_cast<char16_t>(e - '0'), 8);
                ended = i >= in.size();
                continue;
            } else if (e == '\n' || e == '\r') {
                // A line end escaped: the value goes on on the next line.
                if (i < in.size() && (in[i] == '\n' || in[i] == '\r') && in[i] != e) ++i;
            }
            // Any other escaped character is dropped.
            chopLimit = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quoted) chopBlanks(text, chopLimit);
            isList = true;
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            std::size_t j = i + 1;
            while (j < in.size() && in[j] != '\\' && in[j] != '"' && in[j] != ',') ++j;
            text += decoder.decode(QByteArrayView(in.data() + i, static_cast<qsizetype>(j - i)));
            i = j;
        }
    }
    if (!ended && !quoted) chopBlanks(text, chopLimit);
    if (isList) list.append(text);
    return toUtf8(asText(text, list, isList));
}

IniText IniText::parse(std::string_view data) {
    IniText ini;
    ini.bytes_ = std::string(data);
    // A byte-order mark may open the file. QSettings reads it as the start of the key of a line
    // that follows it on the first line, and drops one mark from a key's start: a second one stays.
    ini.marked_ = data.substr(0, 3) == "\xEF\xBB\xBF";
    int current = ini.section(QString());  // keys before any section are at the top level
    std::size_t pos = ini.marked_ ? 3 : 0;
    const std::size_t firstLineEnd = data.find_first_of("\n\r");
    Line line;
    while (readLine(data, pos, line)) {
        const std::string_view text = data.substr(line.start, line.length);
        const std::size_t end = line.start + line.length;
        const int before = current;
        const bool header = text.front() == '[';
        const bool firstLine = line.start < firstLineEnd;
        int entry = -1;
        if (header) {
            const std::size_t close = std::min(text.find(']'), text.size());
            const std::string_view name = trimmed(text.substr(1, close - 1));
            const auto caseless = [](std::string_view a, std::string_view b) {
                return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                                  [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
            };
            // As QSettings names its keys: `[]` is a section of its own, whose keys no reader finds.
            if (caseless(name, "general")) current = ini.section(QString());
            else if (caseless(name, "%general")) current = ini.section(QString::fromLatin1(name.substr(1)) + u'/');
            else current = ini.section(unescapedName(name) + u'/');
            // Written again up to its ']', which ends its name, where that reads as a line of its own
            // (a line end escaped after it, or a quote in it, would take in the lines after it).
            std::string again(text.substr(0, close + 1));
            std::size_t at = 0;
            Line alone;
            if (close == text.size() || !readLine(again + "\n;", at, alone) || alone.length != again.size()) again.clear();
            ini.sections_[current].header = std::move(again);
        } else if (line.equals != std::string_view::npos) {
            const std::size_t from = firstLine && ini.marked_ ? 0 : line.start;
            const std::string_view whole = data.substr(from, end - from);
            const std::size_t equals = line.equals + line.start - from;
            QString name = ini.sections_[current].name + unescapedName(trimmed(whole.substr(0, equals)));
            // QSettings looks a key up by its name with no '/' at either end and none twice: it
            // finds no other.
            if (!name.isEmpty() && !name.startsWith(u'/') && !name.endsWith(u'/') && !name.contains(u"//")) {
                entry = static_cast<int>(ini.entries_.size());
                ini.entriesByKey_[caselessName(name)].push_back(entry);
                ini.entries_.push_back(Entry{current, std::move(name), unescapedValue(whole.substr(equals + 1)), line.start,
                                             line.start + line.equals, end, pastLineEnd(data, end), firstLine, {}, {}});
            }
        }
        Section& s = ini.sections_[current];
        s.inFile = true;
        s.after = pastLineEnd(data, end);
        // The last line, if it ends in a backslash or inside quotes, would take in a line after it.
        ini.lastToEnd_ = end == data.size();
        if (ini.lastToEnd_) {
            std::size_t again = 0;
            Line alone;
            const std::string probe = std::string(text) + "\n;";
            if (!readLine(probe, again, alone) || alone.length != text.size()) {
                // Before it goes at the start of its line; a key of the first line keeps the mark.
                std::size_t begin = line.start;
                while (begin > 0 && (data[begin - 1] == ' ' || data[begin - 1] == '\t')) --begin;
                if (firstLine && !header) begin = 0;
                ini.openEnd_ = OpenEnd{begin, header, before, entry};
                // Nor is it written again for its section.
                if (header) s.header.clear();
            }
        }
    }
    return ini;
}

std::string IniText::text() const {
    // Changes to the bytes read: [from, to) replaced by `text`.
    struct Edit {
        std::size_t from, to;
        std::string text;
        bool blankBefore = false;  // a new section: after a blank line
    };
    std::vector<Edit> edits;
    for (const Entry& e : entries_) {
        if (e.change == Entry::Change::Set)
            edits.push_back({e.start, e.end, bytes_.substr(e.start, e.equals - e.start) + "=" + escapedValue(e.newValue)});
        // The line end after the first line stays: the next line must not become the first, where
        // a byte-order mark would start its key, or be passed over before a '['.
        else if (e.change == Entry::Change::Removed)
            edits.push_back({e.start, e.first ? e.end : e.next, {}});
    }
    // Keys not there yet go after the last line of their section, a new section to the end; where
    // the last line would take them in, all go before it, and its section is named again after them.
    const bool open = openEnd_ && (openEnd_->entry < 0 || entries_[openEnd_->entry].change == Entry::Change::None);
    std::string beforeOpen;
    int current = open ? openEnd_->section : -1;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        std::vector<const Added*> added;
        for (const Added& a : s.added)
            if (a.live) added.push_back(&a);
        if (added.empty()) continue;
        std::sort(added.begin(), added.end(), [](const Added* a, const Added* b) { return a->order < b->order; });
        std::string lines;
        for (const Added* a : added) lines += escapedKey(a->key) + "=" + escapedValue(a->value) + "\n";
        const std::string header = headerOf(s);
        if (open && (!s.inFile || s.after == bytes_.size())) {
            if (static_cast<int>(i) != current) beforeOpen += header + "\n";
            beforeOpen += lines;
            current = static_cast<int>(i);
        } else if (s.inFile) {
            edits.push_back({s.after, s.after, lines});
        } else {
            edits.push_back({bytes_.size(), bytes_.size(), header + "\n" + lines, true});
        }
    }
    if (!beforeOpen.empty()) {
        if (!openEnd_->header && current != openEnd_->section) beforeOpen += headerOf(sections_[openEnd_->section]) + "\n";
        edits.push_back({openEnd_->start, openEnd_->start, beforeOpen});
    }
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from < b.from; });
    std::string out;
    std::size_t at = 0;
    for (const Edit& e : edits) {
        out.append(bytes_, at, e.from - at);
        if (e.from == e.to) {
            // What is added starts on a line of its own, also after a last line that ends in an
            // escaped line end.
            const bool empty = out.size() == (marked_ && e.from >= 3 ? 3u : 0u);
            const bool lineEnded = !out.empty() && (out.back() == '\n' || out.back() == '\r');
            if (!empty && (!lineEnded || (e.from == bytes_.size() && lastToEnd_))) out += '\n';
            if (!empty && e.blankBefore) out += '\n';
        }
        out += e.text;
        at = e.to;
    }
    out.append(bytes_, at);
    return out;
}

void IniText::forEach(const std::function<void(const std::string&, const std::string&, const std::string&)>& f) const {
    const auto report = [&f](const QString& full, const std::string& value) {
        const qsizetype slash = full.lastIndexOf(u'/');
        f(toUtf8(full.left(std::max<qsizetype>(slash, 0))), toUtf8(full.sliced(slash + 1)), value);
    };
    // As QSettings reads the whole file: its sections one after another in the order of their
    // names, [General] first, each line in turn, so that a later one of the same key wins.
    std::unordered_map<QString, int> read;
    read.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.change == Entry::Change::Removed) continue;
        int& winner = read.try_emplace(e.name, -1).first->second;
        if (winner < 0 || !(sections_[e.section].name < sections_[entries_[winner].section].name)) winner = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.change == Entry::Change::Removed || read.at(e.name) != static_cast<int>(i)) continue;
        report(e.name, e.change == Entry::Change::Set ? e.newValue : e.value);
    }
    for (const Section& s : sections_)
        for (const Added& a : s.added)
            if (a.live) report(s.name + wholeFromUtf8(a.key), a.value);
}

int IniText::section(const QString& name) {
    const auto [it, made] = sectionByName_.try_emplace(name, static_cast<int>(sections_.size()));
    if (made) sections_.push_back(Section{name, {}, 0, false, {}, {}});
    return it->second;
}

std::string IniText::headerOf(const Section& s) {
    if (!s.header.empty()) return s.header;
    if (s.name.isEmpty()) return "[General]";
    const QString group = s.name.chopped(1);
    if (group.toLower() == u"general") return "[%" + toUtf8(group) + "]";
    return "[" + escapedKey(toUtf8(group)) + "]";
}

IniText::Lines IniText::linesOf(const std::string& group, const std::string& key) {
    const QString own = group.empty() ? QString() : wholeFromUtf8(group) + u'/';
    static const std::vector<int> none;
    const auto found = entriesByKey_.find(caselessName(own + wholeFromUtf8(key)));
    return {section(own), wholeFromUtf8(key).toLower(), found == entriesByKey_.end() ? &none : &found->second};
}

void IniText::set(const std::string& group, const std::string& key, const std::string& value) {
    const Lines lines = linesOf(group, key);
    bool there = false;
    for (const int i : *lines.lines) {
        Entry& e = entries_[i];
        if (e.section == lines.own) {
            e.change = Entry::Change::Set;
            e.newValue = value;
            there = true;
        } else {
            e.change = Entry::Change::Removed;
        }
    }
    Section& s = sections_[lines.own];
    if (there) {
        if (const auto a = s.addedByKey.find(lines.folded); a != s.addedByKey.end()) s.added[a->second].live = false;
        return;
    }
    const auto [a, made] = s.addedByKey.try_emplace(lines.folded, s.added.size());
    if (made) s.added.push_back({});
    s.added[a->second] = Added{key, value, ++sets_, true};
}

void IniText::remove(const std::string& group, const std::string& key) {
    const Lines lines = linesOf(group, key);
    for (const int i : *lines.lines) entries_[i].change = Entry::Change::Removed;
    Section& s = sections_[lines.own];
    if (const auto a = s.addedByKey.find(lines.folded); a != s.addedByKey.end()) s.added[a->second].live = false;
}

}  // namespace platform
