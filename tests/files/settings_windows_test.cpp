// The settings-file commands against simulated controllers: the one-channel window's Move, Save
// and Load, the all-channel window, the batch values' Save, Load and Transmit; what each refuses,
// bad files, and transfers that do not finish.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "item_codes.h"
#include "maindisp.h"
#include "program_strings.h"
#include "qt_services.h"
#include "pty_server.h"
#include "recording_messages.h"
#include "settings_file.h"
#include "settings_store.h"
#include "simulator.h"
#include "subdisp_allsaveload.h"
#include "subdisp_saveload.h"
#include "value_text.h"

namespace {

using Texts = std::vector<std::string>;

std::string text(int id) { return platform::ResText(id); }

// Records the message label of the main window as each box shows.
class Messages : public testsupport::RecordingMessages {
public:
    std::function<std::string()> label;
    Texts labels;
    int messageBox(const std::string& t, int style, const std::string& caption) override {
        if (label) labels.push_back(label());
        return RecordingMessages::messageBox(t, style, caption);
    }
    Texts texts() const {
        Texts out;
        for (const auto& m : shown) out.push_back(m.text);
        return out;
    }
};

class SettingsFilesTest : public ::testing::Test {
protected:
    static constexpr int kPresent[] = {0, 3, 5, 94};  // 5 is of the second family

    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
        QDir(dir.path()).mkpath("home/Setdata");
        server = std::make_unique<qzsim::PtyServer>(sim);
        setenv("QZ510_COM1", server->slavePath().c_str(), 1);
        for (int ch : kPresent) sim.addController(ch, ch == 5 ? qzsim::Family::RMX510 : qzsim::Family::QZ510);
        w = std::make_unique<MainDisp>(s);
        w->regRead();
        for (int item : qz::itemsNotOnRmx()) s.ItemNotOnRMX[item] = -1;
        for (int ch = 0; ch < qz::kChannels; ++ch) s.ChAbsent[ch] = 1;
        for (int ch : kPresent) s.ChAbsent[ch] = 0;
        s.ModelFlag[5] = -1;
        w->QZ510Com->setEventsCheck(true);
        w->QZ510Com->setTimeOut(300);
        ASSERT_TRUE(w->QZ510Com->PortOpen());
        for (int ch : kPresent) readBack(ch);
        s.RequestMode = 1;
        // The walks yield to the dispatcher; a fast tick keeps them short.
        w->Timer4.setInterval(1);
        w->transferLimitMs = 1500;
        messages.label = [this] { return w->Label2->text().toStdString(); };
    }
    void TearDown() override {
        w->Timer4.stop();
        w->QZ510Com->PortClose();
        w.reset();
        server.reset();
        for (const char* v : {"QZ510_COM1", "QZ510_HOME", "XDG_CONFIG_HOME"}) unsetenv(v);
    }

    // The controller's parameters into the channel's table, as the dispatcher's re-read does.
    void readBack(int ch) {
        s.RequestChannel = static_cast<qz::Int16>(ch);
        w->link->ReadPara_setflg();
    }
    // Item codes of the items that a whole-table write sends to the channel's family.
    const std::vector<int>& tableItems(int ch) const {
        return s.ModelFlag[ch] == -1 ? qz::transferListR() : qz::transferListQ();
    }
    // The controller's value of each item it takes in a whole-table write.
    std::map<int, int> controller(int ch) const {
        std::map<int, int> out;
        for (int item : tableItems(ch)) out[item] = sim.value(ch, s.ItemCodeTable[item]);
        return out;
    }
    std::map<int, int> table(int ch) const {
        std::map<int, int> out;
        for (int item : tableItems(ch)) out[item] = s.DataSet[ch][item];
        return out;
    }
    void setController(int ch, int item, int v) {
        sim.setValue(ch, s.ItemCodeTable[item], static_cast<std::int16_t>(v));
    }
    QString path(const QString& name) const { return dir.path() + "/home/Setdata/" + name; }
    QString writeFile(const QString& name, const std::string& bytes) const {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path(name);
    }
    std::string fileBytes(const QString& p) const {
        std::string bytes;
        qz::readWholeFile(p, bytes);
        return bytes;
    }
    void answerFile(const QString& p) { messages.fileAnswers.push_back(p.toStdString()); }
    SubDisp_SaveLoad& oneChannel(int left, int right) {
        w->mnuSave_CH_Click();
        w->saveLoadDialog->SaveLoad_CHname[0]->setCurrentIndex(left);
        w->saveLoadDialog->SaveLoad_CHname[1]->setCurrentIndex(right);
        return *w->saveLoadDialog;
    }
    SubDisp_AllSaveLoad& allChannels() {
        w->mnuSave_ALL_Click();
        return *w->allSaveLoadDialog;
    }
    void check(int item, bool on) { w->Option_Check[item - 10]->setChecked(on); }
    // What the bar shows once events have run.
    std::string panel4() const {
        QCoreApplication::processEvents();
        return w->StatusBar1[4]->text().toStdString();
    }

    QTemporaryDir dir;
    qzsim::Simulator sim;
    std::unique_ptr<qzsim::PtyServer> server;
    qz::ProgramState s;
    std::unique_ptr<MainDisp> w;
    Messages messages;
};

TEST_F(SettingsFilesTest, OneChannelMoveSaveAndLoadReachTheController) {
    // Channel 1's settings differ from channel 4's.
    for (auto [item, v] : std::map<int, int>{{10, 123}, {12, 45}, {32, 900}, {39, 2}, {54, -7}}) setController(0, item, v);
    readBack(0);

    auto& d = oneChannel(0, 3);
    ASSERT_EQ(d.SaveLoad_CHname[1]->count(), 95);
    EXPECT_EQ(d.SaveLoad_CHname[0]->itemText(94).toStdString(), "Ch95");
    EXPECT_FALSE(d.isHidden());

    d.Command1_Click(0);  // Move-->
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(s.RequestMode, 4);
    EXPECT_EQ(s.WriteChannel, 3);
    EXPECT_FALSE(s.TransferBusy);
    EXPECT_EQ(panel4(), text(453));
    for (int item = 10; item <= 56; ++item) EXPECT_EQ(s.DataSet[3][item], s.DataSet[0][item]) << item;
    w->link->Timer4_Timer();
    EXPECT_EQ(s.RequestMode, 1);
    EXPECT_EQ(panel4(), "");
    EXPECT_EQ(controller(3), controller(0));
    EXPECT_EQ(sim.value(3, "0001"), 123);
    // Read back and shown.
    s.DataSet[3].fill(0);
    readBack(3);
    EXPECT_EQ(table(3), controller(0));
    w->tb3_CHName->setCurrentIndex(3);
    w->refreshOneChannel();
    EXPECT_EQ(w->Text_SV->text().toStdString(), qz::FormatValue(s, 10, 3));
    EXPECT_EQ(qz::FormatValue(s, 10, 3), qz::FormatValue(s, 10, 0));

    // Save channel 4, change its controller, load the file back.
    d.SaveLoad_CHname[0]->setCurrentIndex(3);
    answerFile(path("ch4"));
    d.Command1_Click(2);
    const QString saved = path("ch4.dat");
    EXPECT_EQ(fileBytes(saved), qz::channelFileText(s, 3));
    ASSERT_EQ(messages.fileRequests.size(), 1u);
    EXPECT_TRUE(messages.fileRequests[0].save);
    EXPECT_EQ(messages.fileRequests[0].folder, path("").chopped(1).toStdString());
    EXPECT_EQ(messages.fileRequests[0].filter, "*.dat(data file)|*.dat");
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path() + "/home").absolutePath());

    const auto before = controller(3);
    setController(3, 10, 555);
    setController(3, 32, 100);
    readBack(3);
    answerFile(saved);
    d.Command1_Click(3);  // Load<--
    EXPECT_EQ(messages.texts(), Texts{text(509)});
    EXPECT_EQ(messages.shown[0].style, platform::MsgYesNo | platform::MsgExclamation);
    EXPECT_EQ(messages.fileRequests.back().fileName, "");  // the open dialog has its own last name
    EXPECT_EQ(s.RequestMode, 4);
    w->link->Timer4_Timer();
    EXPECT_EQ(controller(3), before);
    EXPECT_EQ(sim.value(3, "0001"), 123);

    // A renaming refills both lists with no channel chosen, and Move then sends nothing.
    platform::SaveSetting(platform::kSection, "Chname04", "Oven");
    w->LoadChName();
    for (QComboBox* list : d.SaveLoad_CHname) {
        EXPECT_EQ(list->itemText(3).toStdString(), "Oven");
        EXPECT_EQ(list->currentIndex(), -1);
    }
    messages.shown.clear();
    d.Command1_Click(0);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(s.RequestMode, 1);

    // Exit refills the lists and unloads the window.
    d.Command1_Click(1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w->saveLoadDialog.isNull());
    EXPECT_EQ(w->tb3_CHName->itemText(3).toStdString(), "Oven");
}

TEST_F(SettingsFilesTest, MoveBetweenSecondFamilyChannelsAndToItself) {
    sim.addController(6, qzsim::Family::RMX510);
    s.ChAbsent[6] = 0;
    s.ModelFlag[6] = -1;
    setController(5, 10, 77);
    readBack(5);
    oneChannel(5, 6).Command1_Click(0);
    EXPECT_EQ(s.RequestMode, 3);
    w->link->Timer4_Timer();
    EXPECT_EQ(controller(6), controller(5));

    // A channel onto itself still posts its write.
    oneChannel(94, 94).Command1_Click(0);
    EXPECT_EQ(s.RequestMode, 4);
    EXPECT_EQ(s.WriteChannel, 94);
}

TEST_F(SettingsFilesTest, RefusalsChangeNothing) {
    const std::string qzFile = qz::channelFileText(s, 0), rmxFile = qz::channelFileText(s, 5);
    std::string file301 = qzFile;  // a channel file padded past the size of one
    while (file301.size() < 301) file301 += "0\r\n";
    file301.resize(301);
    const QString qzPath = writeFile("q.dat", qzFile), rmxPath = writeFile("r.dat", rmxFile),
                  bigPath = writeFile("big.dat", file301), smallPath = writeFile("small.dat", std::string(300, '1')),
                  allPath = writeFile("all.dat", qz::allChannelFileText(s)),
                  shortRmxPath = writeFile("rshort.dat", "\"RMX-510\"\r\n1\r\nx\r\n");
    writeFile("old.dat", "old");
    const QStringList files = QDir(path("")).entryList(QDir::Files);
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<int> texts;
    } cases[] = {
        {"move: source not connected", [&] { s.ChAbsent[0] = 1; oneChannel(0, 3).Command1_Click(0); }, {501}},
        {"move: target not connected", [&] { s.ChAbsent[3] = 1; oneChannel(0, 3).Command1_Click(0); }, {502}},
        {"move: target auto-tuning", [&] { s.StatusWord[3] = 0x0800; oneChannel(0, 3).Command1_Click(0); }, {503}},
        {"move: second family to primary", [&] { oneChannel(5, 3).Command1_Click(0); }, {504}},
        {"move: primary family to second", [&] { oneChannel(3, 5).Command1_Click(0); }, {505}},
        {"save: left not connected", [&] { s.ChAbsent[3] = 1; oneChannel(3, 0).Command1_Click(2); }, {501}},
        {"save: right not connected", [&] { s.ChAbsent[3] = 1; oneChannel(0, 3).Command1_Click(2); }, {501}},
        {"save: auto-tuning", [&] { s.StatusWord[0] = 0x0800; oneChannel(0, 3).Command1_Click(2); }, {506}},
        {"save: overwrite refused", [&] { writeFile("old.dat", "old"); answerFile(path("old.dat"));
                                          messages.answers = {platform::MsgNo}; oneChannel(0, 3).Command1_Click(2); }, {507, 508}},
        {"save: folder missing", [&] { answerFile(path("none/x.dat")); oneChannel(0, 3).Command1_Click(2); }, {985}},
        {"save: dialog cancelled", [&] { oneChannel(0, 3).Command1_Click(2); }, {}},
        {"load: right not connected", [&] { s.ChAbsent[3] = 1; oneChannel(0, 3).Command1_Click(3); }, {501}},
        {"load: question answered No", [&] { messages.answers = {platform::MsgNo}; answerFile(qzPath);
                                              oneChannel(0, 3).Command1_Click(3); }, {509}},
        {"load: 301 bytes", [&] { answerFile(bigPath); oneChannel(0, 3).Command1_Click(3); }, {509, 510}},
        {"load: dialog cancelled", [&] { oneChannel(0, 3).Command1_Click(3); }, {509}},
        {"load: primary file into second family", [&] { answerFile(qzPath); oneChannel(5, 3).Command1_Click(3); },
         {509, 511}},
        {"load: second family file into primary", [&] { answerFile(rmxPath); oneChannel(0, 3).Command1_Click(3); },
         {509, 512}},
        {"load: bad file of the other family", [&] { answerFile(shortRmxPath); oneChannel(0, 3).Command1_Click(3); },
         {509, 512}},
        {"load: file gone", [&] { answerFile(path("gone.dat")); oneChannel(0, 3).Command1_Click(3); }, {509, 983}},
        {"all save: a channel auto-tuning", [&] { s.StatusWord[94] = 0x0800; allChannels().Command1_Click(0); }, {506}},
        {"all load: question answered No", [&] { messages.answers = {platform::MsgNo}; allChannels().Command1_Click(1); }, {534}},
        {"all load: 300 bytes", [&] { answerFile(smallPath); allChannels().Command1_Click(1); },
         {534, 532}},
        {"all load: dialog cancelled", [&] { allChannels().Command1_Click(1); }, {534}},
        {"all load: a channel auto-tuning", [&] { s.StatusWord[94] = 0x0800; answerFile(allPath);
                                                 allChannels().Command1_Click(1); }, {534, 533}},
        {"batch save: dialog cancelled", [&] { w->Command2_Click(0); }, {}},
        {"batch load: question answered No", [&] { messages.answers = {platform::MsgNo}; w->Command2_Click(1); }, {535}},
        {"batch load: dialog cancelled", [&] { w->Command2_Click(1); }, {535}},
        {"transmit: question answered No", [&] { messages.answers = {platform::MsgNo}; w->Command2_Click(2); }, {534}},
        {"transmit: a channel auto-tuning", [&] { s.StatusWord[3] = 0x0800; w->Command2_Click(2); }, {534, 503}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int item = 10; item <= 54; ++item) s.LogSetting_data[item] = static_cast<qz::Int16>(1000 + item);
        for (int k = 0; k < 45; ++k)
            if (w->Option_Check[k]) w->Option_Check[k]->setChecked(true);
        const auto tables = s.DataSet;
        const auto batch = s.LogSetting_data;
        const auto absent = s.ChAbsent;
        writeFile("old.dat", "old");
        messages.shown.clear();
        messages.labels.clear();
        c.act();
        Texts expect;
        for (int id : c.texts) expect.push_back(text(id));
        EXPECT_EQ(messages.texts(), expect);
        s.ChAbsent = absent;
        s.StatusWord.fill(0);
        EXPECT_EQ(s.DataSet, tables);
        EXPECT_EQ(s.LogSetting_data, batch);
        EXPECT_EQ(s.RequestMode, 1);
        EXPECT_FALSE(s.TransferBusy);
        EXPECT_EQ(panel4(), "");
        EXPECT_EQ(fileBytes(path("old.dat")), "old");
        EXPECT_EQ(QDir(path("")).entryList(QDir::Files), files);
        messages.answers.clear();
        messages.fileAnswers.clear();
        if (w->allSaveLoadDialog) {
            EXPECT_TRUE(w->allSaveLoadDialog->Command1[1]->isEnabled());
            EXPECT_TRUE(w->allSaveLoadDialog->Command1[2]->isEnabled());
        }
    }
    // The channel in auto-tuning is named on the window while its message shows, then no more.
    EXPECT_EQ(messages.labels, (Texts{"", text(227) + " Ch04"}));
    EXPECT_EQ(w->Label2->text(), "");
}

TEST_F(SettingsFilesTest, FileSizeTellsTheKinds) {
    // 8 values of five digits and 39 of four make a channel file of exactly 300 bytes.
    std::vector<std::string> lines{"\"QZ-510\""};
    for (int k = 0; k < 47; ++k) lines.push_back(k < 8 ? "10000" : "1000");
    std::string file300;
    for (const auto& l : lines) file300 += l + "\r\n";
    ASSERT_EQ(file300.size(), 300u);
    lines[47] = "-1000";
    std::string file301;
    for (const auto& l : lines) file301 += l + "\r\n";
    ASSERT_EQ(file301.size(), 301u);

    answerFile(writeFile("300.dat", file300));
    oneChannel(0, 3).Command1_Click(3);
    EXPECT_EQ(messages.texts(), Texts{text(509)});
    EXPECT_EQ(s.RequestMode, 4);
    EXPECT_EQ(s.DataSet[0][10], 10000);
    EXPECT_EQ(s.DataSet[0][56], 1000);
    s.RequestMode = 1;

    messages.shown.clear();
    answerFile(writeFile("301.dat", file301));
    oneChannel(0, 3).Command1_Click(3);
    EXPECT_EQ(messages.texts(), (Texts{text(509), text(510)}));

    // As an all-channel file the 300 bytes are refused, the 301 are read (and found short).
    messages.shown.clear();
    answerFile(path("300.dat"));
    allChannels().Command1_Click(1);
    answerFile(path("301.dat"));
    allChannels().Command1_Click(1);
    ASSERT_EQ(messages.shown.size(), 4u);
    EXPECT_EQ(messages.shown[1].text, text(532));
    EXPECT_EQ(messages.shown[3].text.substr(0, text(980).size()), text(980));
    EXPECT_EQ(s.RequestMode, 1);
}

TEST_F(SettingsFilesTest, BadFilesChangeNothing) {
    for (int item = 10; item <= 54; ++item) s.LogSetting_data[item] = static_cast<qz::Int16>(item);
    auto lineReplaced = [](std::string t, int line, const std::string& with) {
        size_t start = 0;
        for (int l = 1; l < line; ++l) start = t.find("\r\n", start) + 2;
        return t.replace(start, t.find("\r\n", start) - start, with);
    };
    std::string binary;
    for (int i = 0; i < 600; ++i) binary += static_cast<char>(i % 256);
    const std::string one = qz::channelFileText(s, 0), all = qz::allChannelFileText(s), batch = qz::batchFileText(s);
    struct Kind {
        const char* name;
        std::string good;
        std::function<void()> load;
    } kinds[] = {
        {"one channel", one, [&] { oneChannel(0, 3).Command1_Click(3); }},
        {"all channels", all, [&] { allChannels().Command1_Click(1); }},
        {"batch", batch, [&] { w->Command2_Click(1); }},
    };
    struct Bad {
        const char* name;
        std::function<std::string(const std::string&)> make;
        int text;
    } bads[] = {
        {"short", [](const std::string& g) { return g.substr(0, g.size() - 4); }, 980},
        {"not a number", [&](const std::string& g) { return lineReplaced(g, 20, "12a"); }, 981},
        {"out of range", [&](const std::string& g) { return lineReplaced(g, 3, "40000"); }, 982},
        {"empty", [](const std::string&) { return std::string(); }, 980},
        {"binary", [&](const std::string& g) { return binary.substr(0, g.size() > 300 ? 600 : 256); }, 981},
    };
    const auto tables = s.DataSet;
    const auto values = s.LogSetting_data;
    for (const auto& kind : kinds) {
        for (const auto& bad : bads) {
            SCOPED_TRACE(std::string(kind.name) + ": " + bad.name);
            messages.shown.clear();
            answerFile(writeFile("bad.dat", bad.make(kind.good)));
            kind.load();
            ASSERT_EQ(messages.shown.size(), 2u);
            const int expect = kind.good == all && bad.make(kind.good).size() <= 300 ? 532 : bad.text;
            EXPECT_EQ(messages.shown[1].text.substr(0, text(expect).size()), text(expect));
            EXPECT_EQ(s.DataSet, tables);
            EXPECT_EQ(s.LogSetting_data, values);
            EXPECT_EQ(s.RequestMode, 1);
            EXPECT_EQ(panel4(), "");
        }
    }
}

TEST_F(SettingsFilesTest, AllChannelsSaveAndLoadWalkEveryChannel) {
    for (int ch : kPresent) {
        setController(ch, 10, 200 + ch);
        setController(ch, 32, 800 + ch);
        readBack(ch);
    }
    std::map<int, std::map<int, int>> saved;
    for (int ch : kPresent) saved[ch] = controller(ch);

    auto& d = allChannels();
    answerFile(path("all"));
    d.Command1_Click(0);
    const std::string file = fileBytes(path("all.dat"));
    EXPECT_EQ(file, qz::allChannelFileText(s));

    // The controllers change; channel 6 now holds a second-family controller where the file
    // has a primary-family block.
    for (int ch : kPresent) {
        setController(ch, 10, 10);
        setController(ch, 32, 500);
        readBack(ch);
    }
    sim.addController(6, qzsim::Family::RMX510);
    s.ChAbsent[6] = 0;
    s.ModelFlag[6] = -1;
    readBack(6);
    const auto table6 = s.DataSet[6];
    const auto controller6 = controller(6);

    bool sawLoading = false;
    QTimer::singleShot(20, [&] {
        sawLoading = d.loading() && !d.Command1[1]->isEnabled() && !d.Command1[2]->isEnabled() && d.Command1[0]->isEnabled() &&
                     !d.Label1[1]->isHidden();
        d.close();  // ignored while loading
    });
    w->Timer4.start();
    answerFile(path("all.dat"));
    d.Command1_Click(1);
    EXPECT_TRUE(sawLoading);
    EXPECT_FALSE(w->allSaveLoadDialog.isNull());
    EXPECT_EQ(messages.texts(), (Texts{text(534), text(505)}));
    for (int ch : kPresent) EXPECT_EQ(controller(ch), saved[ch]) << ch;
    EXPECT_EQ(s.DataSet[6], table6);
    EXPECT_EQ(controller(6), controller6);
    EXPECT_EQ(s.WriteChannel, 94);  // the last request went to the last channel
    EXPECT_FALSE(s.TransferBusy);
    EXPECT_TRUE(d.Label2->text().isEmpty());
    EXPECT_TRUE(d.Label1[1]->isHidden());
    EXPECT_TRUE(d.Command1[1]->isEnabled() && d.Command1[2]->isEnabled());
}

TEST_F(SettingsFilesTest, BatchValuesSaveLoadAndTransmit) {
    // Channel 1: second output, input type 30; channel 4: no options, input type 29.
    s.Info00A1[0] = 0x02;
    s.Info00A1[3] = 0;
    setController(0, 51, 30);
    setController(3, 51, 29);
    setController(94, 51, 0);
    for (int ch : kPresent) readBack(ch);
    const auto before = std::map<int, std::map<int, int>>{{0, controller(0)}, {3, controller(3)}, {5, controller(5)},
                                                          {94, controller(94)}};
    for (int item = 10; item <= 54; ++item) s.LogSetting_data[item] = static_cast<qz::Int16>(item == 51 ? 2 : 300 + item);

    // Save and load back.
    answerFile(path("batch.dat"));
    w->Command2_Click(0);
    EXPECT_EQ(fileBytes(path("batch.dat")), qz::batchFileText(s));
    const auto batch = s.LogSetting_data;
    s.LogSetting_data.fill(0);
    answerFile(path("batch.dat"));
    w->Command2_Click(1);
    EXPECT_EQ(messages.texts(), Texts{text(535)});
    EXPECT_EQ(s.LogSetting_data, batch);
    EXPECT_EQ(w->Setdata_Para2[0]->text().toStdString(), qz::BatchValueText(s, 10));

    // Saving over the file asks first; Yes replaces it.
    s.LogSetting_data[10] = 1;
    answerFile(path("batch.dat"));
    messages.shown.clear();
    w->Command2_Click(0);
    ASSERT_EQ(messages.texts(), Texts{text(507)});
    EXPECT_EQ(messages.shown[0].style, platform::MsgYesNo | platform::MsgQuestion);
    EXPECT_EQ(fileBytes(path("batch.dat")), qz::batchFileText(s));
    s.LogSetting_data = batch;

    for (int k = 0; k < 45; ++k)
        if (w->Option_Check[k]) w->Option_Check[k]->setChecked(false);
    for (int item : {10, 13, 28}) check(item, true);
    w->Timer4.start();
    sim.clearLog();
    messages.shown.clear();
    w->Command2_Click(2);
    EXPECT_EQ(messages.texts(), Texts{text(534)});
    EXPECT_FALSE(s.TransferBusy);
    for (int ch : kPresent) {
        SCOPED_TRACE(ch);
        auto expect = before.at(ch);
        expect[10] = 310;
        if (ch == 0) expect[13] = 313;
        if (ch == 0 || ch == 5) expect[28] = 328;
        EXPECT_EQ(controller(ch), expect);
    }
    // The input type is never written by the batch transmission.
    for (const std::string& f : sim.requestLog()) EXPECT_NE(f.substr(3, 5), "P0044") << f;
}

TEST_F(SettingsFilesTest, TransfersThatDoNotFinishEndCleanly) {
    for (int item = 10; item <= 54; ++item) s.LogSetting_data[item] = static_cast<qz::Int16>(400 + item);
    check(10, true);
    w->Timer4.start();

    // A single write posted while the first table write waits takes the request slot: that
    // transfer never finishes, the operator is told, and no later channel is sent.
    w->Timer4.stop();
    w->transferLimitMs = 300;
    QTimer::singleShot(0, [&] {
        s.DataSet[94][12] = 77;
        w->link->PostSingleWrite(94, 12);
        w->link->Timer4_Timer();
    });
    w->Command2_Click(2);
    EXPECT_EQ(messages.texts(), (Texts{text(534), text(986) + "\nCh01"}));
    EXPECT_FALSE(s.TransferBusy);
    EXPECT_EQ(panel4(), "");
    EXPECT_EQ(sim.value(94, "0004"), 77);
    for (int ch : {0, 3, 5, 94}) EXPECT_NE(sim.value(ch, "0001"), 410) << ch;

    // A controller that stops answering one item: its transfer ends with a communication
    // error, and the other channels are sent.
    messages.shown.clear();
    w->Timer4.start();
    w->transferLimitMs = 5000;
    w->QZ510Com->setTimeOut(30);
    sim.setFault(3, "0001", qzsim::Simulator::Fault::Silence);
    w->Command2_Click(2);
    EXPECT_EQ(messages.texts(), Texts{text(534)});
    EXPECT_NE(sim.value(3, "0001"), 410);
    for (int ch : {0, 5, 94}) EXPECT_EQ(sim.value(ch, "0001"), 410) << ch;
    EXPECT_FALSE(s.TransferBusy);

    // The dispatcher stopped: the first channel is reported and the walk ends.
    sim.clearFaults();
    messages.shown.clear();
    w->Timer4.stop();
    w->transferLimitMs = 200;
    w->Command2_Click(2);
    EXPECT_EQ(messages.texts(), (Texts{text(534), text(986) + "\nCh01"}));
    EXPECT_EQ(s.RequestMode, 1);  // the request was withdrawn
    EXPECT_FALSE(s.TransferBusy);
    EXPECT_EQ(panel4(), "");
}

// Qt takes a filter's patterns from the last parentheses of its description: the settings files'
// description has parentheses of its own, which must not be taken for the patterns.
TEST(SettingsFileDialogTest, FilterGivesQtThePattern) {
    EXPECT_EQ(platform::qtFileFilter("*.dat(data file)|*.dat"), "*.dat(data file) (*.dat)");
    EXPECT_EQ(platform::qtFileFilter("Text (*.csv)|*.csv|All (*.*)|*.*"), "Text (*.csv);;All (*.*)");
}

}  // namespace
