// String tables, the settings store, the mapping of port names to devices and the serial
// control's waits on a pseudo-terminal, also at SIGTERM, and the close of a line that never drains.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "another_user.h"
#include "file_size_limit.h"
#include "ini_text.h"
#include "recording_messages.h"
#include "serial_control.h"
#include "scripted_line.h"
#include "settings_store.h"
#include "stdcomm.h"
#include "store_snapshot.h"
#include "string_table.h"
#include "termination.h"

namespace {

TEST(StringTable, EscapesAndLanguageFallback) {
    const std::string en = "# comment\n1\tFirst\n2\t\\sblank both ends\\s\n3\ttab\\there\\nline \\\\ end\r\nbad line\nx\tnot an id\n";
    const std::string ja = "1\t最初\n";
    platform::StringTable english(en, ja, false);
    EXPECT_EQ(english.text(1), "First");
    EXPECT_EQ(english.text(2), " blank both ends ");
    EXPECT_EQ(english.text(3), "tab\there\nline \\ end");
    EXPECT_EQ(english.text(4), "");
    EXPECT_FALSE(english.has(4));
    platform::StringTable japanese(en, ja, true);
    EXPECT_EQ(japanese.text(1), "最初");
    EXPECT_EQ(japanese.text(2), " blank both ends ");
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    QTemporaryDir dir;
};

// The store's file as it is on the disk.
std::string storeBytes() {
    QFile f(QString::fromStdString(platform::settingsFilePath()));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// A store in a folder of its own, its file holding `text`.
std::unique_ptr<QTemporaryDir> storeHolding(const std::string& text) {
    auto own = std::make_unique<QTemporaryDir>();
    setenv("XDG_CONFIG_HOME", own->path().toLocal8Bit().constData(), 1);
    QFile f(QString::fromStdString(platform::settingsFilePath()));
    if (f.open(QIODevice::WriteOnly)) f.write(text.data(), static_cast<qint64>(text.size()));
    return own;
}

TEST_F(StoreTest, KeysComparedWithoutCase) {
    using platform::GetSetting;
    using platform::SaveSetting;
    EXPECT_EQ(GetSetting(platform::kSection, "Port", "COM1"), "COM1");
    SaveSetting(platform::kSection, "Port", "COM3");
    EXPECT_EQ(GetSetting(platform::kSection, "PORT"), "COM3");
    SaveSetting(platform::kSection, "pORt", "COM4");
    EXPECT_EQ(GetSetting(platform::kSection, "port"), "COM4");
    SaveSetting(platform::kSection, "LogName 3", " spaced ");
    EXPECT_EQ(GetSetting(platform::kSection, "logname 3"), " spaced ");
    platform::DeleteSetting(platform::kSection, "PORT");
    EXPECT_EQ(GetSetting(platform::kSection, "Port", "none"), "none");
}

// A key keeps the spelling the file has, whatever spelling the program stores it by, so that
// QSettings, which tells case, still finds it; each spelling of a key that the file holds takes the
// value. A key not there yet is written as the program spells it.
TEST_F(StoreTest, AKeyKeepsTheSpellingTheFileHas) {
    using platform::kSection;
    const std::string text = "[QZ-510%20Monitor]\nSSTab2=1\nlogtim=4\nPort=COM1\nPORT=COM2\nSPEED=9600\n";
    const auto own = storeHolding(text);
    ASSERT_EQ(storeBytes(), text);
    platform::SaveSetting(kSection, "SSTab2", "3");
    platform::SaveSetting(kSection, "Logtim", "5");
    platform::SaveSetting(kSection, "port", "COM5");
    platform::DeleteSetting(kSection, "Speed");
    platform::SaveSetting(kSection, "Log_Filename", "/tmp/log.csv");
    platform::SaveSetting(kSection, "LogName 10", "0");
    EXPECT_EQ(storeBytes(),
              "[QZ-510%20Monitor]\nSSTab2=3\nlogtim=5\nPort=COM5\nPORT=COM5\nLog_Filename=/tmp/log.csv\nLogName%2010=0\n");
    EXPECT_EQ(testsupport::settingsAsQtReads()[kSection],
              (testsupport::Store{{"SSTab2", "3"}, {"logtim", "5"}, {"Port", "COM5"}, {"PORT", "COM5"},
                                  {"Log_Filename", "/tmp/log.csv"}, {"LogName 10", "0"}}));
}

// The keys of a batch (the exit's) go to the file in one save, when the outermost batch ends;
// until then the file stays as it was, and reads already see them. That save fails as any save
// does: told once, its values kept for this run and written by the next save that succeeds.
TEST_F(StoreTest, ABatchIsWrittenOnceAtItsEnd) {
    using platform::GetSetting;
    using platform::kSection;
    using platform::SaveSetting;
    using testsupport::Store;
    auto file = [] {
        QFile f(QString::fromStdString(platform::settingsFilePath()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    SaveSetting(kSection, "Port", "COM1");
    SaveSetting(kSection, "Speed", "9600");
    const QByteArray before = file();
    Store expected{{"port", "COM2"}};
    {
        platform::SettingsBatch outer;
        {
            platform::SettingsBatch inner;
            SaveSetting(kSection, "Port", "COM2");
            platform::DeleteSetting(kSection, "Speed");
            for (int i = 0; i < 200; ++i) {
                SaveSetting(kSection, "Key " + std::to_string(i), std::to_string(i));
                expected["key " + std::to_string(i)] = std::to_string(i);
            }
        }
        EXPECT_EQ(file(), before);
        EXPECT_EQ(GetSetting(kSection, "Port"), "COM2");
        EXPECT_EQ(GetSetting(kSection, "Speed", "none"), "none");
    }
    EXPECT_EQ(testsupport::storedSettings(), expected);

    testsupport::RecordingMessages messages;
    {
        testsupport::FileSizeLimit full(8);
        platform::SettingsBatch batch;
        SaveSetting(kSection, "Port", "COM5");
        SaveSetting(kSection, "Chname01", "Oven 1");
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "The settings cannot be saved:\n" + platform::settingsFilePath() + "\nFile too large");
    EXPECT_EQ(testsupport::storedSettings(), expected);
    EXPECT_EQ(GetSetting(kSection, "chname01"), "Oven 1");
    SaveSetting(kSection, "Logtim", "3");
    expected["port"] = "COM5";
    expected["chname01"] = "Oven 1";
    expected["logtim"] = "3";
    EXPECT_EQ(testsupport::storedSettings(), expected);
}

TEST_F(StoreTest, PortNameToDevice) {
    EXPECT_EQ(platform::devicePathForPort(3), "/dev/ttyS2");
    platform::SaveSetting("Ports", "COM3", "/dev/ttyUSB0");
    EXPECT_EQ(platform::devicePathForPort(3), "/dev/ttyUSB0");
    setenv("QZ510_COM3", "/tmp/line", 1);
    EXPECT_EQ(platform::devicePathForPort(3), "/tmp/line");
    unsetenv("QZ510_COM3");
}

// Texts that need the INI file's escapes and quotes, as the program's texts may hold them (channel
// names, a log file's name).
const std::vector<std::string> kTrickyValues = {
    "plain", "", "a,b", ",", "a, b, c", " lead", "trail ", "  ", "@at", "@@two", "@ByteArray(x)", "@Invalid()",
    "@String(s)", "back\\slash", "ends in \\", "\\", "semi;colon", "; comment", "eq=ual", "key=value", "quo\"te",
    "\"quoted\"", "\"", "'single'", "?", "日本語 チャンネル", "tab\there", "line\nbreak\r\n", std::string("nul\0" "1", 5),
    "\x01" "1f", "a\\x41", "#hash", "[section]", "%20", "C:\\Logging\\2025\\04\\log.csv", "\x7f", "ÿé",
    "\xF0\x9F\x98\x80 four bytes", "\uFEFF", "\uFEFFface", "mid\uFEFFdle", "tab\t\uFEFFafter", "end\uFEFF",
};

// Sections and keys (a key twice, with and without a U+FEFF) that the file escapes.
const std::vector<std::pair<std::string, std::string>> kTrickyNames = {
    {"Names", "Port"}, {"Names", "\uFEFFPort"}, {"Names", "Po\uFEFFrt"}, {"\uFEFFSection", "Port"}, {"Sec\uFEFFtion", "Port"},
};

std::string valueKey(std::size_t i) { return "Value " + std::to_string(i); }

// A text for Qt whole: fromStdString drops a U+FEFF that it starts with.
QString qtText(const std::string& s) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
}

// What the store writes, QSettings reads as it was saved; what QSettings wrote, the store reads as
// QSettings reads it; and a save over QSettings' file leaves every other key as QSettings reads it.
TEST_F(StoreTest, TextsGoBothWaysWithQSettings) {
    using platform::GetSetting;
    using platform::kSection;
    const auto nameValue = [](std::size_t i) { return "name " + std::to_string(i); };
    for (std::size_t i = 0; i < kTrickyValues.size(); ++i) platform::SaveSetting(kSection, valueKey(i), kTrickyValues[i]);
    for (std::size_t i = 0; i < kTrickyNames.size(); ++i)
        platform::SaveSetting(kTrickyNames[i].first, kTrickyNames[i].second, nameValue(i));
    platform::SaveSetting("Ports", "COM3", "/dev/ttyUSB0");
    auto read = testsupport::settingsAsQtReads();
    for (std::size_t i = 0; i < kTrickyValues.size(); ++i)
        EXPECT_EQ(read[kSection][valueKey(i)], kTrickyValues[i]) << "saved by the store: " << i;
    EXPECT_EQ(read[kSection].size(), kTrickyValues.size());
    for (std::size_t i = 0; i < kTrickyNames.size(); ++i)
        EXPECT_EQ(read[kTrickyNames[i].first][kTrickyNames[i].second], nameValue(i)) << "saved by the store: name " << i;
    EXPECT_EQ(read["Ports"], (testsupport::Store{{"COM3", "/dev/ttyUSB0"}}));

    QTemporaryDir other;
    setenv("XDG_CONFIG_HOME", other.path().toLocal8Bit().constData(), 1);
    {
        QSettings qt(QString::fromStdString(platform::settingsFilePath()), QSettings::IniFormat);
        qt.beginGroup(kSection);
        for (std::size_t i = 0; i < kTrickyValues.size(); ++i)
            qt.setValue(QString::fromStdString(valueKey(i)), qtText(kTrickyValues[i]));
        qt.endGroup();
        for (std::size_t i = 0; i < kTrickyNames.size(); ++i)
            qt.setValue(qtText(kTrickyNames[i].first + "/" + kTrickyNames[i].second), QString::fromStdString(nameValue(i)));
        qt.setValue("Ports/COM3", "/dev/ttyUSB1");
        qt.setValue("Top", "level");
    }
    // QSettings does not read back every text it wrote: a U+FEFF that its value's text starts with
    // is lost.
    const auto qtWrote = testsupport::settingsAsQtReads();
    for (std::size_t i = 0; i < kTrickyValues.size(); ++i) {
        const auto& asQtReads = qtWrote.at(kSection).at(valueKey(i));
        EXPECT_EQ(GetSetting(kSection, valueKey(i), "<none>"), asQtReads) << "saved by QSettings: " << i;
        if (kTrickyValues[i].rfind("\uFEFF", 0) != 0) {
            EXPECT_EQ(asQtReads, kTrickyValues[i]) << i;
        }
    }
    for (std::size_t i = 0; i < kTrickyNames.size(); ++i)
        EXPECT_EQ(GetSetting(kTrickyNames[i].first, kTrickyNames[i].second, "<none>"), nameValue(i))
            << "saved by QSettings: name " << i;
    EXPECT_EQ(GetSetting("Ports", "com3"), "/dev/ttyUSB1");
    EXPECT_EQ(GetSetting("", "top"), "level");

    platform::SaveSetting(kSection, valueKey(0), "changed");
    read = testsupport::settingsAsQtReads();
    EXPECT_EQ(read[kSection][valueKey(0)], "changed");
    for (std::size_t i = 1; i < kTrickyValues.size(); ++i)
        EXPECT_EQ(read[kSection][valueKey(i)], qtWrote.at(kSection).at(valueKey(i))) << "kept from QSettings: " << i;
    EXPECT_EQ(read[kSection].size(), kTrickyValues.size());
    for (std::size_t i = 0; i < kTrickyNames.size(); ++i)
        EXPECT_EQ(read[kTrickyNames[i].first][kTrickyNames[i].second], nameValue(i)) << "kept from QSettings: name " << i;
    EXPECT_EQ(read["Ports"], (testsupport::Store{{"COM3", "/dev/ttyUSB1"}}));
    EXPECT_EQ(read[""], (testsupport::Store{{"Top", "level"}}));
}

// A file written by hand reads as QSettings reads it: each key it finds, and none that it never
// finds. A save that adds a key leaves every other byte as it was (comments, values of other kinds
// than texts, lines that no reader takes for a key) and puts the new line in at one place: where
// the last line would take in a line after it, before that line.
TEST_F(StoreTest, AFileWrittenByHandReadsAsQSettingsReadsIt) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"comments, blank lines, blanks and line ends of Windows",
         "; head\r\n[QZ-510%20Monitor]\r\n\r\nport = COM2 ;trailing\r\n# not a comment=x\r\n  Speed=\t19200\t\r\n"},
        {"a byte-order mark, a key before any section, [General]",
         "\xEF\xBB\xBFtop=1\n[General]\nsecond=2\n[QZ-510%20Monitor]\nport=COM5\n"},
        {"a section twice, a key twice", "[QZ-510%20Monitor]\nport=COM1\nspeed=4800\n[Ports]\nCOM3=/dev/a\n[QZ-510%20Monitor]\nport=COM7\n"},
        {"values over more than one line", "[QZ-510%20Monitor]\nchname01=\"Oven\nleft\"\nchname02=one\\\ntwo\nchname03=\"a;b\" \n"},
        {"escapes", "[QZ-510%20Monitor]\nk1=\\x41\\101\\?\\'z\\q\nk2=\\x3042\\t\nk3=@@x\nk4=@String(s)\nk5=a, b\nk6=\"x\" y\n"
                    "k7=%41\n%4B8=key escaped\n%U30AD=wide\n"},
        {"a value cut short at the end", "[QZ-510%20Monitor]\nk1=x\\"},
        {"a quote left open at the end", "[QZ-510%20Monitor]\nk1=\"abc"},
        {"lines without '='", "[QZ-510%20Monitor]\njunk\nk=v\n[broken\nk2=v2\n"},
        {"keys, values and sections with a U+FEFF (a byte-order mark)",
         bom + bom + "first=1\n[QZ-510%20Monitor]\n" + bom + "k1=" + bom + "v\nk2=\\t" + bom + "v\nk3=x\\t" + bom + "v\nk4=\"x\"" + bom +
             "v\nk" + bom + "5=v" + bom + "\n%UFEFFk6=\\xfeff\n[" + bom + "Ports]\nCOM3=/dev/a\n[%UFEFFPorts]\nCOM3=/dev/b\n"},
        {"a byte-order mark, then a key with a blank first", bom + " k=1\n[QZ-510%20Monitor]\nport=COM2\n"},
        {"a vertical tab or a form feed before '['", "[QZ-510%20Monitor]\n\v[x]=1\n\f[y]=2\nport=COM2\n"},
        {"a key ending in '/' at the end, after a backslash", "[QZ-510%20Monitor]\nport=COM2\na/=x\\"},
        {"a list with a quote left open at the end", "[QZ-510%20Monitor]\nport=COM2\nA=,\""},
        {"a line that takes in the next at the end, in another section", "[Ports]\nCOM3=/dev/a\nA=,\""},
        {"a line that takes in the next at the end, at the top level", "top=1\nk1=x\\"},
        {"a line that takes in the next after an escaped line end", "[QZ-510%20Monitor]\nport=COM2\nk1=x\\\r\n"},
        {"section lines without a name, keys starting with a backslash",
         "\\top=1\n[QZ-510%20Monitor]\nport=COM2\n\\speed=1\n\\=2\n[]\nk=1\n[ ]\nm=2\n[\nn=3\n[Ports]\nCOM3=/dev/a\n"},
        {"UTF-8 sequences cut short in values",
         "[QZ-510%20Monitor]\nk1=ab\xE3\x81\nk2=\xE3\x81\nk3=\"x\xE3\x81\"\nk4=a\xE3\x81\\tcd\nk5=\xF0\x9F\x98\nk6=\xFFx\n"},
        {"blanks in a key's escape", "[QZ-510%20Monitor]\n% 4B=v\n%\t4c=w\nport=COM2\n"},
        // Of a key that more than one section holds, the one of the section whose name sorts last.
        {"a key of [General] with its section's path, beside the section's own",
         "[QZ-510%20Monitor]\nSSTab2=3\n[General]\nQZ-510%20Monitor\\SSTab2=4\nQZ-510%20Monitor/Port=COM9\n[QZ-510%20Monitor]\nPort=COM2\n"},
        {"a key of a section's group, beside a section of that group", "[QZ-510%20Monitor\\Sub]\nPort=1\n[QZ-510%20Monitor]\nSub\\Port=2\n"},
        {"a section line after a byte-order mark, which is none", "[QZ-510%20Monitor]\nSSTab2=3\n[General]\n" + bom +
                                                                 "[QZ-510%20Monitor]\nQZ-510%20Monitor\\SSTab2=4\n"},
        {"values of other kinds, some with arguments that make them texts",
         "[QZ-510%20Monitor]\nk1=@Invalid()\nk2=@Invalid(x)\nk3=@Invalid()x\nk4=@Rect(1 2 3 4)\nk5=@Rect(1 2)\nk6=@Size(3)\n"
         "k7=@Point(1 2 3)\nk8=@Foo()\nk9=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\nk10=@ByteArray(\\xe3\\x81\\x82)\nk11=@, x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto own = storeHolding(c.text);
        ASSERT_EQ(storeBytes(), c.text);
        auto asQtReads = testsupport::settingsAsQtReads();
        ASSERT_FALSE(asQtReads.empty());
        for (const auto& [group, keys] : asQtReads)
            for (const auto& [key, value] : keys) EXPECT_EQ(platform::GetSetting(group, key, "<none>"), value) << group << "/" << key;
        std::map<std::string, testsupport::Store> ours;
        platform::IniText::parse(c.text).forEach([&ours](const std::string& group, const std::string& key, const std::string& value) {
            ours[group][key] = value;
        });
        EXPECT_EQ(ours, asQtReads);
        // Values of other kinds too: a list stays a list.
        auto withKinds = testsupport::settingsAsQtReads(true);
        platform::SaveSetting(platform::kSection, "added", "new");
        withKinds[platform::kSection]["added"] = "new";
        EXPECT_EQ(testsupport::settingsAsQtReads(true), withKinds);
        const std::string saved = storeBytes();
        std::size_t head = 0, tail = 0;
        while (head < c.text.size() && head < saved.size() && c.text[head] == saved[head]) ++head;
        while (head + tail < c.text.size() && head + tail < saved.size() &&
               c.text[c.text.size() - 1 - tail] == saved[saved.size() - 1 - tail])
            ++tail;
        EXPECT_EQ(head + tail, c.text.size()) << "saved:\n" << saved;
    }
}

// A save rewrites only the lines of the keys it changes, each in its place, and every other byte
// stays as it was.
TEST_F(StoreTest, ASaveRewritesOnlyTheLinesOfTheKeysItChanges) {
    using platform::kSection;
    using Change = std::pair<const char*, std::optional<std::string>>;  // none: deleted
    const struct Case {
        const char* what;
        std::string text;
        std::string section;
        std::vector<Change> changes;
        std::string saved;
    } cases[] = {
        {"a change in place, beside comments and line ends of Windows",
         "; mine\r\n[QZ-510%20Monitor]\r\nport = COM2 ;the port\r\n  Speed=\t19200\t\r\n", kSection, {{"Port", "COM5"}},
         "; mine\r\n[QZ-510%20Monitor]\r\nport =COM5;the port\r\n  Speed=\t19200\t\r\n"},
        {"a section twice: each part changed, a new key after the last",
         "[QZ-510%20Monitor]\nPort=COM1\n[Ports]\nCOM3=/dev/a\n[QZ-510%20Monitor]\nport=COM7\n", kSection,
         {{"port", "COM5"}, {"Logtim", "3"}},
         "[QZ-510%20Monitor]\nPort=COM5\n[Ports]\nCOM3=/dev/a\n[QZ-510%20Monitor]\nport=COM5\nLogtim=3\n"},
        {"a value over more than one line deleted", "[QZ-510%20Monitor]\nchname01=\"Oven\nleft\"\nport=COM2\n", kSection,
         {{"Chname01", std::nullopt}}, "[QZ-510%20Monitor]\nport=COM2\n"},
        {"a last line that would take in the next changed, a new key after it", "[QZ-510%20Monitor]\nport=\"COM2", kSection,
         {{"Port", "COM5"}, {"Speed", "9600"}}, "[QZ-510%20Monitor]\nport=COM5\nSpeed=9600\n"},
        // Its line end stays, or the mark would start the next line and make it a section's.
        // Named again as far as its ']': its line end escaped after it would take in the next line.
        {"a section line ending in an escaped line end, named again before a last line that takes in the next",
         "[QZ-510%20Monitor]\\\r;\nport=\"COM2", "Ports", {{"COM3", "/dev/b"}},
         "[QZ-510%20Monitor]\\\r;\n[Ports]\nCOM3=/dev/b\n[QZ-510%20Monitor]\nport=\"COM2"},
        {"the first line deleted, a byte-order mark on the next", "Port=COM1\n\xEF\xBB\xBF[QZ-510%20Monitor]\nspeed=9600\n", "",
         {{"port", std::nullopt}}, "\n\xEF\xBB\xBF[QZ-510%20Monitor]\nspeed=9600\n"},
        // A line of the key in another section goes, as a save of QSettings moves it to its section;
        // one of another group (here by its case) stays.
        {"a key of [General] with its section's path, beside the section's own, changed",
         "[QZ-510%20Monitor]\nSSTab2=3\n[General]\nQZ-510%20Monitor\\SSTab2=4\nqz-510%20monitor\\SSTab2=1\n", kSection,
         {{"sstab2", "5"}}, "[QZ-510%20Monitor]\nSSTab2=5\n[General]\nqz-510%20monitor\\SSTab2=1\n"},
        {"a key only [General] holds, with its section's path, changed", "Port=COM1\n[General]\nQZ-510%20Monitor/SSTab2=4\n", kSection,
         {{"SSTab2", "5"}}, "Port=COM1\n[General]\n\n[QZ-510%20Monitor]\nSSTab2=5\n"},
        {"a key of [General] with its section's path, beside the section's own, deleted",
         "[QZ-510%20Monitor]\nSSTab2=3\nPort=COM2\n[General]\nQZ-510%20Monitor\\SSTab2=4\n", kSection, {{"SSTab2", std::nullopt}},
         "[QZ-510%20Monitor]\nPort=COM2\n[General]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto own = storeHolding(c.text);
        ASSERT_EQ(storeBytes(), c.text);
        {
            platform::SettingsBatch batch;
            for (const auto& [key, value] : c.changes)
                value ? platform::SaveSetting(c.section, key, *value) : platform::DeleteSetting(c.section, key);
        }
        EXPECT_EQ(storeBytes(), c.saved);
    }
}

// Small random stores in the forms a hand, another program or a cut write may leave. What the
// store's text reads of each is what QSettings reads of the whole file; after a change or a
// deletion of a key, QSettings reads the new value under each spelling of the key that the file
// holds (or none), and every other key as before. QZ510_INI_CASES=n runs n stores.
class RandomStores {
public:
    explicit RandomStores(unsigned seed) : random_(seed) {}

    std::string text() {
        // Mostly the same few keys in the same few sections, in one spelling or another, so that
        // most stores hold a key more than once; else any of many forms.
        static const char* const sections[] = {"[General]", "[QZ-510%20Monitor]", "[QZ-510%20Monitor\\Sub]"};
        static const char* const otherSections[] = {
            "[general]", "[%General]", "[qz-510%20monitor]", "[QZ-510 Monitor]", "[ QZ-510%20Monitor ]", "[QZ-510%20Monitor/Sub]",
            "[QZ%2D510%20Monitor]", "[QZ-510%20Monitor", "[]", "[Ports]", "[%U0050orts]"};
        static const char* const keys[] = {"SSTab2", "Port", "QZ-510%20Monitor\\SSTab2", "QZ-510%20Monitor/Port", "Sub\\Port",
                                           "QZ-510%20Monitor\\Sub\\Port"};
        static const char* const otherKeys[] = {
            "sstab2", "SSTab%32", "PORT", "%50ort", "%U0050ort", " Port ", "Po rt", "top", "COM3", "qz-510%20monitor\\sstab2",
            "QZ-510 Monitor\\Port", "Ports\\COM3", "\\Port", "Port\\", "a%2Fb", "%"};
        static const char* const values[] = {
            "1", "", "COM2", " spaced ", "\"q\" x", "a, b", "\"a, b\"", "a;b", "\"a;b\"", "v=w", "x\\", "\"open", "tab\\t", "\\x41\\101",
            "\xE3\x81\x82", "\xE3\x81", "@@x", "@x", "@", "@Invalid()", "@Invalid(x)", "@Invalid() ", "\"@Invalid()\"", "@Invalid(), x",
            "@Rect(1 2 3 4)", "@Rect(1 2)", "@Rect(1)2 3 4)", "@Size(3 4)", "@Size(3)", "@Point(1 2)", "@Point(x)", "@String(s)",
            "@ByteArray(abc)", "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)", "@Variant(\\0\\0\\0\\v\\0\\0\\0\\x1\\0\\0\\0\\x2\\0x)",
            "@DateTime()", "@Foo()"};
        static const char* const ends[] = {"\n", "\r\n", "\r", "\n\n", " ;c\n", "\n;comment\n", "\\\n", "\t\n", "\\\r\n"};
        // Put in anywhere: what starts, ends, escapes or quotes a line, a key or a UTF-8 sequence.
        static const char* const bits[] = {kBom, "\\", "\"", ";", "=", "\n", "\r", "[", "]", "%", ",", " ", "\t", "\xE3", "\x81", "@", "/"};
        // Half of them with no more than what QSettings writes, the others mangled as well.
        const bool mangled = pick(2) == 0;
        std::string t = mangled && pick(6) == 0 ? kBom : "";
        for (int line = pick(12); line >= 0; --line) {
            if (mangled && pick(8) == 0) t += kBom;
            if (mangled && pick(6) == 0) t += pick(2) ? " " : "\t";
            if (pick(3) == 0) t += pick(3) ? any(sections) : any(otherSections);
            else t += std::string(pick(3) ? any(keys) : any(otherKeys)) + (pick(5) ? "=" : " = ") + any(values);
            t += mangled ? any(ends) : "\n";
        }
        if (!mangled) return t;
        for (int n = pick(4); n > 0; --n) t.insert(pick(t.size() + 1), any(bits));
        if (pick(8) == 0) t.resize(pick(t.size() + 1));
        return t;
    }
    // A group, a key and a value for a change.
    std::string group() {
        static const char* const groups[] = {"QZ-510 Monitor", "QZ-510 Monitor", "", "QZ-510 Monitor/Sub", "Ports", "qz-510 monitor", "general"};
        return any(groups);
    }
    std::string key() {
        static const char* const keys[] = {"SSTab2", "Port", "sstab2", "COM3", "top", "New Key"};
        return any(keys);
    }
    std::string value() {
        static const char* const values[] = {"5", "", "@Invalid()", "@x", "a, b", " x ", "\xEF\xBB\xBFv", "q\"", "x\\", "\xE3\x81\x82"};
        return any(values);
    }
    bool oneIn(int n) { return pick(n) == 0; }

private:
    static constexpr const char* kBom = "\xEF\xBB\xBF";
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    template <std::size_t N>
    const char* any(const char* const (&a)[N]) { return a[pick(N)]; }
    std::mt19937 random_;
};

// Each key that QSettings finds of the whole file (it lists others: `/k`, which finds `k`).
using Keys = std::map<std::string, std::string>;
Keys qtReadsWhole(const QTemporaryDir& dir, const std::string& text) {
    static int files = 0;  // QSettings keeps what it read of a file by its name
    const QString path = dir.filePath(QString::number(++files) + ".ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
            ADD_FAILURE() << "cannot write " << path.toStdString();
    }
    Keys read;
    {
        QSettings qt(path, QSettings::IniFormat);
        for (const QString& k : qt.allKeys())
            if (!k.isEmpty() && !k.startsWith(u'/') && !k.endsWith(u'/') && !k.contains(u"//"))
                read[k.toStdString()] = qt.value(k).toString().toStdString();
    }
    QFile::remove(path);
    return read;
}

Keys iniReads(const std::string& text) {
    Keys read;
    platform::IniText::parse(text).forEach([&read](const std::string& group, const std::string& key, const std::string& value) {
        read[group.empty() ? key : group + "/" + key] = value;
    });
    return read;
}

// Whether `name` is `key` of `group` as the store takes it: the group as it is, the key without
// regard to case.
bool isKeyOf(const std::string& name, const std::string& group, const std::string& key) {
    const QString whole = qtText(name);
    const qsizetype slash = whole.lastIndexOf(u'/');
    return whole.left(std::max<qsizetype>(slash, 0)) == qtText(group) && whole.sliced(slash + 1).toLower() == qtText(key).toLower();
}

TEST(IniText, RandomStoresReadAndChangeAsQSettingsDoes) {
    const char* asked = std::getenv("QZ510_INI_CASES");
    const int cases = asked ? std::atoi(asked) : 3000;
    RandomStores stores(59);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int failed = 0;
    // Values of another kind that do not load are told on stderr, by QSettings and the store alike.
    const QtMessageHandler told = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    for (int i = 0; i < cases && failed < 10; ++i) {
        const std::string text = stores.text();
        const Keys before = qtReadsWhole(dir, text);
        const bool readAlike = iniReads(text) == before;
        EXPECT_TRUE(readAlike) << "read: " << ::testing::PrintToString(text);

        const std::string group = stores.group(), key = stores.key();
        const std::optional<std::string> value = stores.oneIn(4) ? std::nullopt : std::optional(stores.value());
        platform::IniText ini = platform::IniText::parse(text);
        value ? ini.set(group, key, *value) : ini.remove(group, key);
        const std::string changed = ini.text();
        const Keys after = qtReadsWhole(dir, changed);
        Keys expected, got;
        bool there = false;
        for (const auto& [name, v] : before)
            if (!isKeyOf(name, group, key)) expected[name] = v;
        for (const auto& [name, v] : after) {
            got[name] = v;
            if (isKeyOf(name, group, key)) {
                there = true;
                expected[name] = value.value_or("<deleted>");
            }
        }
        const bool changedAlike = got == expected && there == value.has_value() && iniReads(changed) == after;
        EXPECT_TRUE(changedAlike) << (value ? "set " + group + "/" + key + "=" + *value : "remove " + group + "/" + key) << " in "
                                  << ::testing::PrintToString(text) << "\ngives " << ::testing::PrintToString(changed);
        failed += !readAlike + !changedAlike;
    }
    qInstallMessageHandler(told);
    std::printf("%d random stores, %d mismatched\n", cases, failed);
}

// Reading a store and writing a change take time in proportion to the file: eight times the
// sections take some eight to twelve times as long, where a reading that went through the sections
// read so far for each one took some sixty times as long. The best of a few tries each, taken in
// turns, so that a busy machine slows both alike.
TEST(IniText, ReadingTakesTimeInProportionToTheFile) {
    const auto store = [](int sections) {
        std::string text;
        for (int i = 0; i < sections; ++i) text += "[Section " + std::to_string(i) + "]\nKey=" + std::to_string(i) + "\n";
        return text;
    };
    const auto took = [](const std::string& text) {
        const auto start = std::chrono::steady_clock::now();
        platform::IniText ini = platform::IniText::parse(text);
        ini.set("Section 7", "key", "changed");
        ini.set(platform::kSection, "Port", "COM5");
        std::size_t keys = 0;
        ini.forEach([&keys](const std::string&, const std::string&, const std::string&) { ++keys; });
        EXPECT_GT(ini.text().size(), text.size());
        EXPECT_GT(keys, 0u);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const std::string small = store(5000), large = store(40000);
    double smallBest = 1e9, largeBest = 1e9;
    for (int round = 0; round < 4; ++round) {
        smallBest = std::min(smallBest, took(small));
        largeBest = std::min(largeBest, took(large));
    }
    EXPECT_LT(largeBest, 25 * smallBest) << "5,000 sections: " << smallBest << " s, 40,000: " << largeBest << " s";
}

// A save keeps the store's owner, group and permissions (here another user's and a group's of
// its own) and leaves nothing beside it.
TEST_F(StoreTest, ASaveKeepsTheOwnerGroupAndPermissions) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving the store to another user needs the superuser";
    platform::SaveSetting(platform::kSection, "Port", "COM2");
    const QByteArray path = QFile::encodeName(QString::fromStdString(platform::settingsFilePath()));
    ASSERT_EQ(::chown(path.constData(), 65534, 4242), 0);
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    platform::SaveSetting(platform::kSection, "Speed", "19200");
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 4242u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(testsupport::storedSettings(), (testsupport::Store{{"port", "COM2"}, {"speed", "19200"}}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"VALMOR KORDANE.ini"});
}

// A save that cannot be written (here past a file-size limit, as on a full disk) is told once for a
// run of them, with the store's path and the reason; the values stay as set for this run, and the
// next save that succeeds writes them too and ends the run.
TEST_F(StoreTest, ASaveThatFailsIsToldOnceForARunOfThem) {
    using platform::GetSetting;
    using platform::kSection;
    using testsupport::Store;
    testsupport::RecordingMessages messages;
    const std::string told = "The settings cannot be saved:\n" + platform::settingsFilePath() + "\nFile too large";
    platform::SaveSetting(kSection, "Time_Count", "5");
    {
        testsupport::FileSizeLimit full(8);
        platform::SaveSetting(kSection, "Time_Count", "7");
        platform::SaveSetting(kSection, "Chname01", "Oven 1");
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, told);
    EXPECT_EQ(GetSetting(kSection, "TIME_COUNT"), "7");
    EXPECT_EQ(GetSetting(kSection, "chname01"), "Oven 1");
    EXPECT_EQ(testsupport::storedSettings(), (Store{{"time_count", "5"}}));

    platform::SaveSetting(kSection, "Logtim", "3");
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(testsupport::storedSettings(), (Store{{"chname01", "Oven 1"}, {"logtim", "3"}, {"time_count", "7"}}));

    {
        testsupport::FileSizeLimit full(8);
        platform::DeleteSetting(kSection, "Logtim");
    }
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text, told);
    EXPECT_EQ(GetSetting(kSection, "Logtim", "<none>"), "<none>");
}

// A store the user may not write, or may not read and so not write without losing its keys (here
// the superuser's, saved by another user), is told with the reason, and stays as it was.
TEST_F(StoreTest, AStoreTheUserMayNotWriteIsToldWithTheReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's save is tried where the suite runs as the superuser";
    for (const mode_t mode : {0644, 0622}) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::oct << mode);
        const std::unique_ptr<QTemporaryDir> shared = testsupport::folderForAnotherUser();
        if (!shared) GTEST_SKIP() << "no folder here that another user may reach";
        setenv("XDG_CONFIG_HOME", shared->path().toLocal8Bit().constData(), 1);
        platform::SaveSetting(platform::kSection, "Port", "COM2");
        ASSERT_EQ(::chmod(platform::settingsFilePath().c_str(), mode), 0);
        int texts[2];
        ASSERT_EQ(::pipe(texts), 0);
        const int kept = testsupport::inChild(
            [&] {
                ::close(texts[0]);
                testsupport::RecordingMessages messages;
                platform::SaveSetting(platform::kSection, "Port", "COM4");
                platform::SaveSetting(platform::kSection, "Speed", "4800");
                std::string all;
                for (const auto& m : messages.shown) all += m.text + '\0';
                if (::write(texts[1], all.data(), all.size()) != static_cast<ssize_t>(all.size())) return 2;
                return platform::GetSetting(platform::kSection, "port") == "COM4" ? 0 : 1;
            },
            true);
        ::close(texts[1]);
        std::string all;
        char chunk[4096];
        for (ssize_t n; (n = ::read(texts[0], chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
        ::close(texts[0]);
        EXPECT_EQ(kept, 0) << "the value set in that run";
        EXPECT_EQ(all, "The settings cannot be saved:\n" + platform::settingsFilePath() + "\nPermission denied" + '\0');
        EXPECT_EQ(testsupport::storedSettings(), (testsupport::Store{{"port", "COM2"}}));
    }
}

// The store is `$XDG_CONFIG_HOME/VALMOR KORDANE.ini`, else `~/.config/VALMOR KORDANE.ini`; a save
// makes the folders that are not there yet.
TEST_F(StoreTest, TheStoreIsWhereTheReadmeSaysAndItsFolderIsMade) {
    const QByteArray home = qgetenv("HOME");
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    const struct Case {
        const char* what;
        bool configHome;
        std::string path;
    } cases[] = {
        {"XDG_CONFIG_HOME, not there yet", true, root + "/config/deeper/VALMOR KORDANE.ini"},
        {"no XDG_CONFIG_HOME", false, root + "/home/.config/VALMOR KORDANE.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.configHome) setenv("XDG_CONFIG_HOME", (root + "/config/deeper").c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", (root + "/home").c_str(), 1);
        EXPECT_EQ(platform::settingsFilePath(), c.path);
        platform::SaveSetting(platform::kSection, "Port", "COM9");
        EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(c.path.c_str())));
        EXPECT_EQ(platform::GetSetting(platform::kSection, "port"), "COM9");
    }
    setenv("HOME", home.constData(), 1);
}

// XDG_CONFIG_HOME through a link in a folder shared with a group (2775) to the owner's private
// folder: a member's link is not followed, so the save is refused with the reason and nothing is
// made behind it, the store's folder neither; the owner's own link is followed.
TEST_F(StoreTest, TheStoresFolderIsNotMadeThroughAMembersLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs the superuser";
    for (const bool byMember : {true, false}) {
        SCOPED_TRACE(byMember ? "a member's link" : "the owner's own link");
        const std::unique_ptr<QTemporaryDir> base = testsupport::folderForAnotherUser();
        if (!base) GTEST_SKIP() << "no folder here that another user may reach";
        const std::string share = QFile::encodeName(base->filePath("share")).toStdString();
        const std::string hidden = QFile::encodeName(base->filePath("private")).toStdString();
        ASSERT_EQ(::mkdir(share.c_str(), 0755), 0);
        ASSERT_EQ(::chown(share.c_str(), 0, testsupport::kAnotherUser.gid), 0);
        ASSERT_EQ(::chmod(share.c_str(), 02775), 0);
        ASSERT_EQ(::mkdir(hidden.c_str(), 0700), 0);
        const auto link = [&] { return ::symlink(hidden.c_str(), (share + "/link").c_str()) == 0 ? 0 : errno; };
        ASSERT_EQ(byMember ? testsupport::inChild(link, true) : link(), 0);
        setenv("XDG_CONFIG_HOME", (share + "/link/sub").c_str(), 1);
        testsupport::RecordingMessages messages;
        platform::SaveSetting(platform::kSection, "Port", "COM2");
        if (byMember) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text,
                      "The settings cannot be saved:\n" + platform::settingsFilePath() + "\nPermission denied");
            const QDir behind(QString::fromStdString(hidden));
            EXPECT_EQ(behind.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString(), "");
        } else {
            EXPECT_EQ(messages.shown.size(), 0u);
            EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(hidden + "/sub/VALMOR KORDANE.ini")));
        }
    }
}

// Two copies of the program that share the store save at once: neither loses a key of the other,
// and a third sees what they saved.
TEST_F(StoreTest, TwoCopiesSavingAtOnceLoseNothing) {
    constexpr int kKeys = 40;
    platform::SaveSetting(platform::kSection, "Port", "COM2");
    ASSERT_EQ(platform::GetSetting(platform::kSection, "port"), "COM2");  // read in before the others save
    std::vector<pid_t> copies;
    std::fflush(nullptr);
    for (int copy = 0; copy < 2; ++copy) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < kKeys; ++i)
                platform::SaveSetting(platform::kSection, "Copy" + std::to_string(copy) + " " + std::to_string(i), "v");
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        copies.push_back(pid);
    }
    for (const pid_t pid : copies) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(testsupport::storedSettings().size(), 2u * kKeys + 1);
    EXPECT_EQ(platform::GetSetting(platform::kSection, "copy1 39"), "v");
}

// Two copies that share the store, each having changed a key of its own, are ended by one SIGTERM
// (a shutdown of the machine): their exit saves come at the same moment, and still one at a time,
// so that both keys are kept. A store of some size makes each save take a while; a few rounds
// make it likely that the two meet.
TEST_F(StoreTest, TwoCopiesEndedByOneSigtermKeepBothChanges) {
    using platform::kSection;
    {
        platform::SettingsBatch batch;
        for (int i = 0; i < 400; ++i) platform::SaveSetting(kSection, "LogName " + std::to_string(i), "Channel " + std::to_string(i));
    }
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::vector<pid_t> copies;
        std::fflush(nullptr);
        for (const char* key : {"Port", "Speed"}) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (!platform::catchTermination()) ::_exit(2);
                const std::string mine = std::string(key) + " of round " + std::to_string(round);
                platform::GetSetting(kSection, key);  // the start reads the store
                if (::write(ready[1], "r", 1) != 1) ::_exit(2);
                pollfd end{platform::terminationFd(), POLLIN, 0};
                while (!platform::terminationAsked())
                    if (::poll(&end, 1, 60'000) == 0) ::_exit(3);
                {
                    platform::SettingsBatch exitSave;
                    platform::SaveSetting(kSection, key, mine);
                }
                ::_exit(0);
            }
            ASSERT_GT(pid, 0);
            copies.push_back(pid);
        }
        ::close(ready[1]);
        char got[2];
        for (std::size_t n = 0; n < sizeof got;) {
            const ssize_t r = ::read(ready[0], got + n, sizeof got - n);
            ASSERT_GT(r, 0);
            n += static_cast<std::size_t>(r);
        }
        ::close(ready[0]);
        for (const pid_t pid : copies) ::kill(pid, SIGTERM);
        for (const pid_t pid : copies) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        auto stored = testsupport::storedSettings();
        EXPECT_EQ(stored["port"], "Port of round " + std::to_string(round));
        EXPECT_EQ(stored["speed"], "Speed of round " + std::to_string(round));
    }
}

// The turn of a save can be held only by one who may save the store. Another user who may only read
// the store and its folder takes every lock there that he can (he may make no file in the folder,
// the turn's neither): the save goes on at once. A process of the user's own holds the turn past
// the 2 s a save waits for it: the save is not made and told, its change kept, and the next save,
// once the turn is free, writes it too.
TEST_F(StoreTest, OnlyOneWhoMaySaveTheStoreHoldsItsTurn) {
    using platform::kSection;
    const struct Case {
        const char* who;
        bool reader;  // else the user's own
    } cases[] = {{"another user who may only read", true}, {"a process of the user's own", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        if (c.reader && ::geteuid() != 0) continue;  // another user needs the superuser
        const std::unique_ptr<QTemporaryDir> base = testsupport::folderForAnotherUser();
        if (!base) GTEST_SKIP() << "no folder here that another user may reach";
        const QString config = base->filePath("config");
        ASSERT_EQ(::mkdir(QFile::encodeName(config).constData(), 0755), 0);
        setenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData(), 1);
        testsupport::RecordingMessages messages;
        platform::SaveSetting(kSection, "Port", "COM1");
        const std::string path = platform::settingsFilePath();
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        const QByteArray folder = QFile::encodeName(config), turn = QFile::encodeName(config + "/.VALMOR KORDANE.ini.lock");
        {
            const testsupport::RunningChild holder(
                [&] {
                    const int f = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    const int s = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                    struct flock readLock {};
                    readLock.l_type = F_RDLCK;
                    readLock.l_whence = SEEK_SET;
                    if (f < 0 || ::flock(f, LOCK_EX | LOCK_NB) != 0 || s < 0 || ::flock(s, LOCK_EX | LOCK_NB) != 0 ||
                        ::fcntl(s, F_OFD_SETLK, &readLock) != 0)
                        return 1;
                    const int t = ::open(turn.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                    if (t < 0) return errno == EACCES ? 2 : 3;
                    return ::flock(t, LOCK_EX | LOCK_NB) == 0 ? 0 : 4;
                },
                c.reader ? std::optional(testsupport::kAnotherUser) : std::nullopt);
            ASSERT_EQ(holder.told(), c.reader ? 2 : 0) << "what it holds";
            platform::SaveSetting(kSection, "Port", "COM2");
            EXPECT_EQ(testsupport::storedSettings()["port"], c.reader ? "COM2" : "COM1");
            if (c.reader) {
                EXPECT_TRUE(messages.shown.empty());
            } else {
                ASSERT_EQ(messages.shown.size(), 1u);
                EXPECT_EQ(messages.shown[0].text, "The settings cannot be saved:\n" + path + "\nResource temporarily unavailable");
            }
        }
        platform::SaveSetting(kSection, "Speed", "19200");
        EXPECT_EQ(testsupport::storedSettings(), (testsupport::Store{{"port", "COM2"}, {"speed", "19200"}}));
        EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"VALMOR KORDANE.ini"});
    }
}

// Two copies that share the store each read it at their start and, at their exit, store every key
// at once (the exit's batch) with its value then: each writes only what its own run changed, so the
// later one keeps the other's changes. A key read as its default where it was not there, stored
// so, or deleted, is no change either.
TEST_F(StoreTest, EachCopysExitKeepsTheOtherCopysChanges) {
    using platform::kSection;
    using Text = std::optional<std::string>;  // none: not there, or deleted
    const struct Key {
        const char* key;
        Text seed;
        std::string byDefault;
        Text firstStores, laterStores, after;
    } keys[] = {
        {"Port", "COM1", "COM1", "COM1", "COM4", "COM4"},
        {"Speed", "9600", "9600", "19200", "9600", "19200"},
        {"SSTab1", std::nullopt, "0", "2", "0", "2"},
        {"Chname01", std::nullopt, "", "Oven 1", std::nullopt, "Oven 1"},
        {"Logtim", "3", "9", "3", std::nullopt, std::nullopt},
    };
    testsupport::Store expected;
    for (const Key& k : keys) {
        if (k.seed) platform::SaveSetting(kSection, k.key, *k.seed);
        if (k.after) expected[QString(k.key).toLower().toStdString()] = *k.after;
    }
    const auto exit = [&keys](Text Key::*stores) {
        platform::SettingsBatch batch;
        for (const Key& k : keys)
            (k.*stores) ? platform::SaveSetting(kSection, k.key, *(k.*stores)) : platform::DeleteSetting(kSection, k.key);
    };
    // The later copy's start; the first's is the same reading, in a process of its own.
    for (const Key& k : keys) ASSERT_EQ(platform::GetSetting(kSection, k.key, k.byDefault), k.seed.value_or(k.byDefault));
    std::fflush(nullptr);
    const pid_t first = ::fork();
    if (first == 0) {
        exit(&Key::firstStores);
        ::_exit(0);
    }
    ASSERT_GT(first, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    exit(&Key::laterStores);
    EXPECT_EQ(testsupport::storedSettings(), expected);
}

// COM9 open on the far end of a pseudo-terminal; `master` is the near end.
class SerialWait : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        setenv("QZ510_COM9", ptsname(master), 1);
        control.setCommPort(9);
        control.setPortOpen(true);
    }
    void TearDown() override {
        control.setPortOpen(false);
        unsetenv("QZ510_COM9");
        hangUp();
    }
    // The near end goes: the line has no other end.
    void hangUp() {
        if (master >= 0) close(master);
        master = -1;
    }
    int master = -1;
    platform::SerialControl control;
};

// The wait for the rest of a reply is not ended by characters arriving meanwhile (they are
// read together afterwards), nor by a line whose other end is gone.
TEST_F(SerialWait, TheRestOfAReplyIsSleptThrough) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    constexpr auto kWait = 60ms;
    ASSERT_EQ(write(master, "ab", 2), 2);
    auto start = Clock::now();
    control.waitReceiving(kWait);
    EXPECT_GE(Clock::now() - start, kWait);
    std::string taken;
    for (int i = 0; i < 100 && taken.size() < 2; ++i, control.waitForInput(50)) taken += control.Input();
    EXPECT_EQ(taken, "ab");

    hangUp();
    start = Clock::now();
    control.waitReceiving(kWait);
    EXPECT_GE(Clock::now() - start, kWait);
}

// SIGTERM that comes during a wait on the line ends it at once.
TEST_F(SerialWait, SigtermEndsTheWait) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    constexpr auto kWait = 5000ms;
    ASSERT_TRUE(platform::catchTermination());
    const struct {
        const char* wait;
        std::function<void()> run;
    } waits[] = {
        {"for input", [&] { EXPECT_FALSE(control.waitForInput(kWait.count())); }},
        {"for the rest of a reply", [&] { control.waitReceiving(kWait); }},
        // A line with no other end reports hang-up at once, and the time is waited out.
        {"for input, the other end gone", [&] {
             hangUp();
             EXPECT_FALSE(control.waitForInput(kWait.count()));
         }},
    };
    // The signal is taken by another thread, as it may be in the program (Qt has threads of its
    // own): the wait is not interrupted, only woken.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, nullptr), 0);
    for (const auto& w : waits) {
        SCOPED_TRACE(w.wait);
        // Sent a little after the wait began (sent before, it ends the wait at once as well).
        std::thread sender([&term] {
            pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
            std::this_thread::sleep_for(100ms);
            kill(getpid(), SIGTERM);
        });
        const auto start = Clock::now();
        w.run();
        EXPECT_LT(Clock::now() - start, kWait / 5);
        sender.join();
        EXPECT_TRUE(platform::terminationAsked());
        // The wake is emptied, so that the next wait meets SIGTERM under way too.
        char bytes[16];
        while (read(platform::terminationFd(), bytes, sizeof bytes) > 0) {
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
}

// After SIGTERM the line's waits take their time again only while a controller's remaining
// writes are let finish (a LineFinishing lives); before and after, SIGTERM ends them at once.
TEST_F(SerialWait, OnlyAControllersRemainingWritesWaitAfterSigterm) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    constexpr auto kWait = 1500ms;
    ASSERT_TRUE(platform::catchTermination());
    std::raise(SIGTERM);
    const struct {
        const char* wait;
        std::function<void()> run;
    } waits[] = {
        {"for input", [&] { EXPECT_FALSE(control.waitForInput(kWait.count())); }},
        {"for the rest of a reply", [&] { control.waitReceiving(kWait); }},
    };
    const auto took = [](const std::function<void()>& run) {
        const auto start = Clock::now();
        run();
        return Clock::now() - start;
    };
    for (const auto& w : waits) {
        SCOPED_TRACE(w.wait);
        EXPECT_TRUE(platform::lineWaitsCut());
        EXPECT_LT(took(w.run), kWait / 3);
        {
            const platform::LineFinishing finishing;
            EXPECT_FALSE(platform::lineWaitsCut());
            EXPECT_GE(took(w.run), kWait);
        }
        EXPECT_TRUE(platform::lineWaitsCut());
        EXPECT_LT(took(w.run), kWait / 3);
    }
}

// The port closed with output that cannot go out (the line's other end gone) does not wait for
// it once SIGTERM has come, also when it comes during the wait. The line's waits pass on the
// test's clock, so that only the time waited after SIGTERM counts; without SIGTERM the close
// waits out its bound.
TEST(SerialClose, SigtermCutsTheWaitForOutputShort) {
    struct GoneLine : platform::SerialControl {
        testsupport::FakeClock clock;
        bool sigtermInWait = false;
        std::int32_t signalledAt = -1;
        void sigterm() {
            signalledAt = clock.t;
            std::raise(SIGTERM);
        }
        void waitForOutput(int ms) override {
            if (std::exchange(sigtermInWait, false)) sigterm();
            clock.t = platform::addMs(clock.t, ms);
        }
    };
    ASSERT_TRUE(platform::catchTermination());
    // The one under way first: SIGTERM stays noted (when a test before this one in the same
    // process raised it, both come before).
    const struct {
        const char* when;
        bool inWait;
    } cases[] = {{"during the wait", true}, {"before the close", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        setenv("QZ510_COM9", ptsname(master), 1);
        auto* line = new GoneLine;
        valmor::STDComm comm(std::unique_ptr<platform::SerialControl>(line), &line->clock);
        comm.setPort("COM9");
        ASSERT_TRUE(comm.PortOpen());
        close(master);
        line->Output("LAST");
        ASSERT_GT(line->OutBufferCount(), 0);
        if (c.inWait && !platform::terminationAsked()) line->sigtermInWait = true;
        else line->sigterm();
        comm.PortClose();
        EXPECT_FALSE(line->PortOpen());
        ASSERT_GE(line->signalledAt, 0) << "no wait";
        // At most the wait that SIGTERM came in.
        EXPECT_LE(platform::msUntil(line->signalledAt, line->clock.t), 10);
    }
    unsetenv("QZ510_COM9");
}

}  // namespace
