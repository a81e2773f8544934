#pragma once
// A main window on a fresh settings store and program folder, with a clock that the test sets,
// for the logging and export tests. No line: the channel tables are filled by the test.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFile>
#include <QTemporaryDir>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "maindisp.h"
#include "program_strings.h"
#include "recording_messages.h"
#include "settings_store.h"

namespace testsupport {

inline std::tm clockAt(int h, int m, int sec, int day = 12) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;  // March
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = sec;
    return t;
}

inline std::tm plusSeconds(std::tm t, int seconds) {
    std::time_t x = timegm(&t) + seconds;
    std::tm out{};
    gmtime_r(&x, &out);
    return out;
}

inline std::string fileText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// Lines of a CSV text split at CR LF; the text must end with one.
inline std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Fields of one line whose quoted fields hold no comma; a trailing comma gives no field.
inline std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t end = line.find(',', at);
        if (end == std::string::npos) end = line.size();
        std::string f = line.substr(at, end - at);
        if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
        out.push_back(f);
        at = end + 1;
    }
    return out;
}

// The records of a CSV text as a spreadsheet reads them: a field between double quotes may hold
// commas, line ends and doubled quotes; a record ends at CR LF outside quotes; a line ending in
// a comma has an empty last field.
inline std::vector<std::vector<std::string>> csvRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c != '"') field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
            else inQuotes = false;
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            ++i;
        } else {
            field += c;
        }
    }
    if (!field.empty() || !record.empty()) {
        record.push_back(field);
        records.push_back(record);
    }
    return records;
}

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", home().toLocal8Bit().constData(), 1);
        s.Now = [this] { return clock; };
        w = std::make_unique<MainDisp>(s);
        w->regRead();
        for (int ch = 0; ch < qz::kChannels; ++ch) s.ChAbsent[ch] = 1;
        qz::markAllKnown(s);  // the tables stand for what the controllers hold
    }
    void TearDown() override {
        w.reset();
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("QZ510_HOME");
    }
    QString home() const { return dir.path() + "/home"; }
    static void put(const std::string& key, const std::string& value) {
        platform::SaveSetting(platform::kSection, key, value);
    }
    static std::string get(const std::string& key) { return platform::GetSetting(platform::kSection, key, "<none>"); }
    // A present QZ-510 channel of input type 0 with plain values, in `st` (another window's).
    static void present(qz::ProgramState& st, int ch, std::int16_t info00A1 = 0) {
        st.ChAbsent[ch] = 0;
        st.ModelFlag[ch] = 0;
        st.Info00A1[ch] = info00A1;
        st.DataSet[ch][51] = 0;
        st.PvData[ch] = static_cast<std::int16_t>(100 + ch);
        st.DataSet[ch][10] = static_cast<std::int16_t>(200 + ch);
        st.MvData[ch] = 505;
        st.Mv2Data[ch] = 250;
    }
    void present(int ch, std::int16_t info00A1 = 0) { present(s, ch, info00A1); }

    QTemporaryDir dir;
    RecordingMessages msgs;
    std::tm clock = clockAt(12, 0, 0);
    qz::ProgramState s;
    std::unique_ptr<MainDisp> w;
};

}  // namespace testsupport
