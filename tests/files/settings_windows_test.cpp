// The settings-file commands against simulated controllers: the one-channel window's Move, Save
// and Load, the all-channel window, the batch values' Save, Load and Transmit; what each refuses,
// bad files, and transfers that do not finish.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <set>
#include <cerrno>
#include <cstring>
#include <optional>

#include "file_size_limit.h"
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
#include "wait_until.h"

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
        for (int ch : kPresent) s.Known[ch][8] = true;  // their model words read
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
        // The model and option words as the full read at start gives them, the status word as
        // the poll does.
        s.Known[ch].set(4).set(7).set(8);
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
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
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
    void checkOnly(int item) {
        for (int k = 0; k < 45; ++k)
            if (w->Option_Check[k]) w->Option_Check[k]->setChecked(k + 10 == item);
    }
    // The dispatcher run by the test on every pass of the event loop while a request waits;
    // `beforeTick` sees each request first, may change it, and holds the dispatcher by
    // returning false.
    std::unique_ptr<QTimer> dispatcher(std::function<bool()> beforeTick) {
        w->Timer4.stop();
        auto t = std::make_unique<QTimer>();
        QObject::connect(t.get(), &QTimer::timeout, [this, beforeTick] {
            if (s.RequestMode != 1 && beforeTick()) w->link->Timer4_Timer();
        });
        t->start(0);
        return t;
    }
    bool tableWritePending() const { return s.RequestMode == 3 || s.RequestMode == 4 || s.RequestMode == 7 || s.RequestMode == 8; }
    // Write requests that reached the controller at an address.
    int writesTo(int ch) const {
        int n = 0;
        for (const std::string& f : sim.requestLog())
            if (f.size() > 3 && f[1] == static_cast<char>(ch + 32) && f[3] == 'P') ++n;
        return n;
    }
    // A walk that writes `sv` to the channels' SV: the batch transmission, the load of an
    // all-channel file or the one-channel load of channel 4's file, each file of `changed`.
    enum class Walk { Batch, All, OneChannel };
    void prepareWalk(Walk kind, qz::Int16 sv, qz::ProgramState changed) {
        for (int ch = 0; ch < qz::kChannels; ++ch) changed.DataSet[ch][10] = sv;
        if (kind == Walk::Batch) {
            checkOnly(10);
            s.LogSetting_data[10] = sv;
        } else {
            answerFile(writeFile("walk.dat", kind == Walk::All ? qz::allChannelFileText(changed)
                                                              : qz::channelFileText(changed, 3)));
        }
    }
    void runWalk(Walk kind) {
        if (kind == Walk::Batch) w->Command2_Click(2);
        else if (kind == Walk::All) allChannels().Command1_Click(1);
        else oneChannel(3, 3).Command1_Click(3);
    }
    static std::string walkQuestion(Walk kind) { return text(kind == Walk::OneChannel ? 509 : 534); }
    // The message of a walk that stopped.
    static std::string stoppedAt(const std::string& channel, const std::string& notSent) {
        return text(986) + "\n" + channel + "\n" + text(988) + "\n" + notSent;
    }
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

    // The move waits for its write, as the dispatcher serves it.
    w->Timer4.start();
    d.Command1_Click(0);  // Move-->
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(s.RequestMode, 1);
    EXPECT_EQ(s.WriteChannel, 3);
    EXPECT_FALSE(s.TransferBusy);
    EXPECT_EQ(panel4(), "");
    EXPECT_EQ(controller(3), controller(0));
    EXPECT_EQ(sim.value(3, "0001"), 123);
    // The table holds what the controller acknowledged, and reads back the same.
    EXPECT_EQ(table(3), controller(0));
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
    EXPECT_EQ(s.RequestMode, 1);
    EXPECT_EQ(controller(3), before);
    EXPECT_EQ(table(3), before);
    EXPECT_EQ(sim.value(3, "0001"), 123);

    // A renaming refills both lists; each keeps its channel.
    platform::SaveSetting(platform::kSection, "Chname04", "Oven");
    w->LoadChName();
    for (QComboBox* list : d.SaveLoad_CHname) {
        EXPECT_EQ(list->itemText(3).toStdString(), "Oven");
        EXPECT_EQ(list->currentText().toStdString(), "Oven");
    }

    // Exit refills the lists and unloads the window.
    d.Command1_Click(1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w->saveLoadDialog.isNull());
    EXPECT_EQ(w->tb3_CHName->itemText(3).toStdString(), "Oven");
}

// The one-channel window keeps the channels chosen in its lists while the all-channel window
// opens and closes; its Move then acts on them.
TEST_F(SettingsFilesTest, OneChannelWindowKeepsItsChoicesWhenTheAllChannelWindowCloses) {
    auto& d = oneChannel(0, 3);
    allChannels().Command1_Click(2);  // Exit
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w->allSaveLoadDialog.isNull());
    EXPECT_EQ(d.SaveLoad_CHname[0]->currentIndex(), 0);
    EXPECT_EQ(d.SaveLoad_CHname[1]->currentIndex(), 3);
    w->Timer4.start();
    d.Command1_Click(0);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(s.WriteChannel, 3);
    EXPECT_EQ(controller(3), controller(0));
}

TEST_F(SettingsFilesTest, MoveCarriesEveryItemOnBothFamilies) {
    sim.addController(6, qzsim::Family::RMX510);
    s.ChAbsent[6] = 0;
    s.ModelFlag[6] = -1;
    readBack(6);
    struct Case {
        int from, to;
        qz::Int16 mode;
    } cases[] = {{0, 3, 4}, {5, 6, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        // Every item of the source differs from the target's.
        for (int item = 10; item <= 56; ++item) {
            s.DataSet[c.from][item] = static_cast<qz::Int16>(1000 + item);
            s.DataSet[c.to][item] = static_cast<qz::Int16>(-1);
        }
        const auto run = dispatcher([&] {
            EXPECT_EQ(s.RequestMode, c.mode);
            return true;
        });
        oneChannel(c.from, c.to).Command1_Click(0);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(s.WriteChannel, c.to);
        for (auto [item, v] : controller(c.to)) {
            EXPECT_EQ(v, 1000 + item) << item;
            EXPECT_EQ(s.DataSet[c.to][item], 1000 + item) << item;
        }
    }
    // The manual reset reached the second-family controller.
    EXPECT_EQ(sim.value(6, s.ItemCodeTable[56]), 1056);

    // A channel onto itself still writes.
    w->Timer4.start();
    sim.clearLog();
    oneChannel(94, 94).Command1_Click(0);
    EXPECT_EQ(writesTo(94), static_cast<int>(qz::transferListQ().size()));
    EXPECT_EQ(s.WriteChannel, 94);
}

TEST_F(SettingsFilesTest, RefusalsChangeNothing) {
    const std::string qzFile = qz::channelFileText(s, 0), rmxFile = qz::channelFileText(s, 5);
    std::string file388 = qzFile;  // a channel file padded past the largest one
    while (file388.size() < 388) file388 += "0\r\n";
    file388.resize(388);
    // Neither a FIFO (which nothing writes to) nor a huge file may be read.
    const QString fifoPath = path("fifo.dat");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifoPath).constData(), 0600), 0);
    const QString hugePath = writeFile("huge.dat", qz::allChannelFileText(s));
    ASSERT_TRUE(QFile::resize(hugePath, qint64(1) << 32));
    const QString qzPath = writeFile("q.dat", qzFile), rmxPath = writeFile("r.dat", rmxFile),
                  bigPath = writeFile("big.dat", file388), smallPath = writeFile("small.dat", std::string(300, '1')),
                  allPath = writeFile("all.dat", qz::allChannelFileText(s)),
                  shortRmxPath = writeFile("rshort.dat", "\"RMX-510\"\r\n1\r\nx\r\n");
    writeFile("old.dat", "old");
    const QStringList files = QDir(path("")).entryList(QDir::Files);
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<int> texts;
        std::string sized = {};  // the last message's line telling a file's size
    } cases[] = {
        {"move: no source chosen", [&] { oneChannel(-1, 3).Command1_Click(0); }, {994}},
        {"move: no target chosen", [&] { oneChannel(0, -1).Command1_Click(0); }, {994}},
        {"save: no channel chosen", [&] { oneChannel(-1, 3).Command1_Click(2); }, {994}},
        {"load: no channels chosen", [&] { oneChannel(-1, -1).Command1_Click(3); }, {994}},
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
        {"save: dialog cancelled", [&] { oneChannel(0, 3).Command1_Click(2); }, {}},
        {"load: right not connected", [&] { s.ChAbsent[3] = 1; oneChannel(0, 3).Command1_Click(3); }, {501}},
        {"load: question answered No", [&] { messages.answers = {platform::MsgNo}; answerFile(qzPath);
                                              oneChannel(0, 3).Command1_Click(3); }, {509}},
        {"load: 388 bytes", [&] { answerFile(bigPath); oneChannel(0, 3).Command1_Click(3); }, {509, 510},
         "File too large: 388 bytes"},
        {"load: FIFO", [&] { answerFile(fifoPath); oneChannel(0, 3).Command1_Click(3); }, {509, 983}},
        {"load: huge file", [&] { answerFile(hugePath); oneChannel(0, 3).Command1_Click(3); }, {509, 510},
         "File too large: 4294967296 bytes"},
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
        {"all load: FIFO", [&] { answerFile(fifoPath); allChannels().Command1_Click(1); }, {534, 983}},
        {"all load: huge file", [&] { answerFile(hugePath); allChannels().Command1_Click(1); }, {534, 532},
         "File too large: 4294967296 bytes"},
        {"all load: a channel auto-tuning", [&] { s.StatusWord[94] = 0x0800; answerFile(allPath);
                                                 allChannels().Command1_Click(1); }, {534, 533}},
        {"batch save: dialog cancelled", [&] { w->Command2_Click(0); }, {}},
        {"batch load: question answered No", [&] { messages.answers = {platform::MsgNo}; w->Command2_Click(1); }, {535}},
        {"batch load: dialog cancelled", [&] { w->Command2_Click(1); }, {535}},
        {"batch load: FIFO", [&] { answerFile(fifoPath); w->Command2_Click(1); }, {535, 983}},
        {"batch load: huge file", [&] { answerFile(hugePath); w->Command2_Click(1); }, {535, 983},
         "File too large: 4294967296 bytes"},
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
        if (!c.sized.empty()) expect.back() += "\n" + c.sized;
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

// A save that cannot be written whole is told with the system's reason; a file of the name
// stays byte for byte as it was, and nothing is left beside it.
TEST_F(SettingsFilesTest, ASaveThatCannotBeWrittenWholeKeepsTheOldFile) {
    const std::string old = "an earlier save\r\n";
    struct Case {
        const char* what;
        std::function<void()> save;
        const char* name;
        bool exists;   // a file of the name is there
        rlim_t limit;  // the room on the disk for a file; 0: as much as it takes
        int text;
        int error;
    } cases[] = {
        {"one channel, full disk", [&] { oneChannel(0, 3).Command1_Click(2); }, "one.dat", true, 1, 985, EFBIG},
        {"all channels, disk fills part-way", [&] { allChannels().Command1_Click(0); }, "all.dat", true, 4096, 985, EFBIG},
        {"batch values, disk fills part-way", [&] { w->Command2_Click(0); }, "batch.dat", true, 100, 985, EFBIG},
        {"a new name, full disk", [&] { oneChannel(0, 3).Command1_Click(2); }, "new.dat", false, 1, 1050, EFBIG},
        {"a new name in a folder not there", [&] { oneChannel(0, 3).Command1_Click(2); }, "none/x.dat", false, 0, 1050,
         ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.exists) writeFile(c.name, old);
        const QStringList files = QDir(path("")).entryList(QDir::Files | QDir::Hidden);
        messages.shown.clear();
        answerFile(path(c.name));
        {
            std::optional<testsupport::FileSizeLimit> full;
            if (c.limit) full.emplace(c.limit);
            c.save();
        }
        Texts expect;
        if (c.exists) expect.push_back(text(507));
        expect.push_back(text(c.text) + "\n" + std::strerror(c.error));
        EXPECT_EQ(messages.texts(), expect);
        EXPECT_EQ(QFileInfo::exists(path(c.name)), c.exists);
        if (c.exists) {
            EXPECT_EQ(fileBytes(path(c.name)), old);
        }
        EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden), files);
    }
}

TEST_F(SettingsFilesTest, FileSizeTellsTheKinds) {
    // The largest channel file the program writes loads back; one byte more is refused.
    for (int item = 10; item <= 56; ++item) s.DataSet[5][item] = -32768;
    answerFile(path("widest"));
    oneChannel(5, 5).Command1_Click(2);
    const std::string widest = fileBytes(path("widest.dat"));
    ASSERT_EQ(widest.size(), 387u);
    for (int item = 10; item <= 56; ++item) s.DataSet[5][item] = 0;
    answerFile(path("widest.dat"));
    const auto run = dispatcher([&] {
        EXPECT_EQ(s.RequestMode, 3);
        return true;
    });
    oneChannel(5, 5).Command1_Click(3);
    EXPECT_EQ(messages.texts(), Texts{text(509)});
    for (auto [item, v] : controller(5)) {
        EXPECT_EQ(v, -32768) << item;
        EXPECT_EQ(s.DataSet[5][item], -32768) << item;
    }

    // A blank more on the last line: still good values, but longer than any channel file.
    messages.shown.clear();
    const auto table5 = s.DataSet[5];
    answerFile(writeFile("388.dat", widest.substr(0, widest.size() - 2) + " \r\n"));
    oneChannel(5, 5).Command1_Click(3);
    EXPECT_EQ(messages.texts(), (Texts{text(509), text(510) + "\nFile too large: 388 bytes"}));
    EXPECT_EQ(s.DataSet[5], table5);
    EXPECT_EQ(s.RequestMode, 1);

    // As an all-channel file 300 bytes are refused, 301 are read (and found short).
    messages.shown.clear();
    answerFile(writeFile("300.dat", std::string(300, '1')));
    allChannels().Command1_Click(1);
    answerFile(writeFile("301.dat", std::string(301, '1')));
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

// The batch load takes the first 46 lines of a file of any of the three kinds, up to the largest
// all-channel file.
TEST_F(SettingsFilesTest, BatchLoadTakesTheFirstLinesOfEveryKind) {
    auto widest = s;
    qz::markAllKnown(widest);
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        widest.ChAbsent[ch] = 0;
        widest.ModelFlag[ch] = -1;
        for (int item = 10; item <= 56; ++item) widest.DataSet[ch][item] = static_cast<qz::Int16>(-32768 + item);
    }
    const std::string all = qz::allChannelFileText(widest);
    ASSERT_EQ(all.size(), 36765u);
    struct Case {
        const char* name;
        std::string file;
        std::vector<int> texts;
        std::string sized = {};  // the last message's line telling the file's size
    } cases[] = {
        {"channel file", qz::channelFileText(widest, 3), {535}},
        {"largest all-channel file", all, {535}},
        {"one byte longer", all + " ", {535, 983}, "File too large: 36766 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.LogSetting_data.fill(0);
        messages.shown.clear();
        answerFile(writeFile("kinds.dat", c.file));
        w->Command2_Click(1);
        Texts expect;
        for (int id : c.texts) expect.push_back(text(id));
        if (!c.sized.empty()) expect.back() += "\n" + c.sized;
        EXPECT_EQ(messages.texts(), expect);
        const bool loaded = c.texts.size() == 1;
        for (int item = 10; item <= 54; ++item) EXPECT_EQ(s.LogSetting_data[item], loaded ? -32768 + item : 0) << item;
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
    // The channels without a controller are saved as not read; with nothing to read, they are
    // not named.
    EXPECT_EQ(messages.texts(), Texts{});
    messages.shown.clear();
    // Channel 7 had a primary-family controller when the file was saved.
    auto atSave = s;
    qz::markAllKnown(atSave);
    atSave.ChAbsent[6] = 0;
    atSave.ModelFlag[6] = 0;
    writeFile("all.dat", qz::allChannelFileText(atSave));

    // The controllers change, and two channels now hold a controller of the other family than
    // their block in the file: neither is sent, each with its message.
    for (int ch : kPresent) {
        setController(ch, 10, 10);
        setController(ch, 32, 500);
        readBack(ch);
    }
    struct Mismatch {
        int ch;
        qzsim::Family now;
    } mismatches[] = {{5, qzsim::Family::QZ510}, {6, qzsim::Family::RMX510}};
    std::map<int, std::array<qz::Int16, qz::kItems>> mismatchTables;
    std::map<int, std::map<int, int>> mismatchControllers;
    for (const auto& m : mismatches) {
        sim.addController(m.ch, m.now);
        s.ChAbsent[m.ch] = 0;
        s.ModelFlag[m.ch] = m.now == qzsim::Family::RMX510 ? -1 : 0;
        readBack(m.ch);
        mismatchTables[m.ch] = s.DataSet[m.ch];
        mismatchControllers[m.ch] = controller(m.ch);
    }

    bool sawLoading = false;
    QTimer::singleShot(20, [&] {
        sawLoading = d.walking() && !d.Command1[1]->isEnabled() && !d.Command1[2]->isEnabled() && d.Command1[0]->isEnabled() &&
                     !d.Label1[1]->isHidden();
        d.close();  // ignored while loading
    });
    w->Timer4.start();
    answerFile(path("all.dat"));
    d.Command1_Click(1);
    EXPECT_TRUE(sawLoading);
    EXPECT_FALSE(w->allSaveLoadDialog.isNull());
    // An RMX-510 block on a primary-family channel, then a QZ-510 block on a second-family one.
    EXPECT_EQ(messages.texts(), (Texts{text(534), text(504), text(505)}));
    for (int ch : {0, 3, 94}) EXPECT_EQ(controller(ch), saved[ch]) << ch;
    for (const auto& m : mismatches) {
        EXPECT_EQ(s.DataSet[m.ch], mismatchTables[m.ch]) << m.ch;
        EXPECT_EQ(controller(m.ch), mismatchControllers[m.ch]) << m.ch;
    }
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

    // A single write posted while the first table write waits for its tick waits behind it;
    // then the dispatcher is held up: the second transfer never finishes, the operator is told,
    // and no later channel is sent. The single write is still written when the dispatcher goes
    // on, and the tables show what the controllers hold.
    w->Timer4.stop();
    w->transferLimitMs = 300;
    const auto tables = s.DataSet;
    QTimer::singleShot(0, [&] {
        s.DataSet[94][10] = 77;
        w->link->PostSingleWrite(94, 10);
        w->link->Timer4_Timer();
    });
    w->Command2_Click(2);
    EXPECT_EQ(messages.texts(), (Texts{text(534), stoppedAt("Ch04", "Ch04, Ch06, Ch95")}));
    EXPECT_FALSE(s.TransferBusy);
    EXPECT_EQ(panel4(), "");
    EXPECT_EQ(sim.value(0, "0001"), 410);
    EXPECT_EQ(s.DataSet[0][10], 410);
    EXPECT_EQ(s.RequestMode, 2);
    w->link->Timer4_Timer();
    EXPECT_EQ(s.RequestMode, 1);
    EXPECT_EQ(sim.value(94, "0001"), 77);
    EXPECT_EQ(s.DataSet[94][10], 77);
    for (int ch : {3, 5}) {
        EXPECT_EQ(sim.value(ch, "0001"), tables[ch][10]) << ch;
        EXPECT_EQ(s.DataSet[ch], tables[ch]) << ch;
    }

    // A controller that stops answering one item: its transfer ends with a communication
    // error, and the other channels are sent.
    messages.shown.clear();
    w->Timer4.start();
    w->transferLimitMs = 5000;
    w->QZ510Com->setTimeOut(100);
    sim.setFault(3, "0001", qzsim::Simulator::Fault::Silence);
    w->Command2_Click(2);
    EXPECT_EQ(messages.texts(), (Texts{text(534), text(989) + "\nCh04"}));
    EXPECT_NE(sim.value(3, "0001"), 410);
    EXPECT_EQ(s.DataSet[3][10], sim.value(3, "0001"));
    for (int ch : {0, 5, 94}) EXPECT_EQ(sim.value(ch, "0001"), 410) << ch;
    EXPECT_FALSE(s.TransferBusy);

    // The dispatcher stopped: the first channel is reported and the walk ends.
    sim.clearFaults();
    messages.shown.clear();
    w->Timer4.stop();
    w->transferLimitMs = 200;
    w->Command2_Click(2);
    EXPECT_EQ(messages.texts(), (Texts{text(534), stoppedAt("Ch01", "Ch01, Ch04, Ch06, Ch95")}));
    EXPECT_EQ(s.RequestMode, 1);  // the request was withdrawn
    EXPECT_FALSE(s.TransferBusy);
    EXPECT_EQ(panel4(), "");
}

TEST_F(SettingsFilesTest, BatchTransmitLeavesChannelsItCannotSendAlone) {
    for (int item = 10; item <= 54; ++item) s.LogSetting_data[item] = static_cast<qz::Int16>(400 + item);
    checkOnly(10);
    const auto commError = [&] { s.ChComErr[3] = 1; };
    const auto autoTuning = [&] { s.StatusWord[3] = 0x0800; };
    const auto nothing = [] {};
    const std::string notWritten = text(989) + "\nCh04";
    struct Case {
        const char* name;
        std::function<void()> before, whileSending;
        Texts texts;
        Texts labels;
    } cases[] = {
        // A channel that does not answer is named once the others are sent.
        {"communication error", commError, nothing, {text(534), notWritten}, {"", ""}},
        {"communication error while auto-tuning", [&] { commError(); autoTuning(); }, nothing,
         {text(534), notWritten}, {"", ""}},
        // Found once the first channel's write is under way.
        {"auto-tuning found while sending", nothing, autoTuning, {text(534), text(503)}, {"", text(227) + " Ch04"}},
        {"communication error found while sending", nothing, commError, {text(534), notWritten}, {"", ""}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.LogSetting_data[10] = static_cast<qz::Int16>(500 + ++round);
        const auto table3 = s.DataSet[3];
        const auto controller3 = controller(3);
        c.before();
        bool first = true;
        const auto run = dispatcher([&] {
            if (first) c.whileSending();
            first = false;
            return true;
        });
        sim.clearLog();
        messages.shown.clear();
        messages.labels.clear();
        w->Command2_Click(2);
        EXPECT_EQ(messages.texts(), c.texts);
        EXPECT_EQ(messages.labels, c.labels);
        EXPECT_EQ(writesTo(3), 0);
        EXPECT_EQ(s.DataSet[3], table3);
        EXPECT_EQ(controller(3), controller3);
        for (int ch : {0, 5, 94}) EXPECT_EQ(sim.value(ch, "0001"), s.LogSetting_data[10]) << ch;
        EXPECT_EQ(w->Label2->text(), "");
        EXPECT_FALSE(s.TransferBusy);
        s.ChComErr[3] = 0;
        s.StatusWord[3] = 0;
    }
}

// A walk that stops part-way: the channel where it stopped and every later one keep the tables
// their controllers hold, and the message names them.
TEST_F(SettingsFilesTest, AWalkThatStopsKeepsTheTablesItDidNotSend) {
    w->transferLimitMs = 800;
    enum Walk { Batch, All };
    enum How { NeverDone, OtherChannelEnded, OtherModeEnded };
    struct Case {
        const char* name;
        Walk walk;
        How how;
        int stop;
        std::string stopName;
    } cases[] = {
        {"batch: dispatcher held", Batch, NeverDone, 3, "Ch04"},
        {"all channels: dispatcher held", All, NeverDone, 3, "Ch04"},
        // Another path's table write ends while the walk waits for its own.
        {"batch: another channel's write ended", Batch, OtherChannelEnded, 3, "Ch04"},
        {"all channels: another mode's write ended", All, OtherModeEnded, 3, "Ch04"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qz::Int16 sv = static_cast<qz::Int16>(600 + ++round);
        auto tables = s.DataSet;
        std::map<int, std::map<int, int>> before;
        for (int ch : kPresent) before[ch] = controller(ch);
        if (c.walk == Batch) {
            checkOnly(10);
            s.LogSetting_data[10] = sv;
        } else {
            auto changed = s;
            for (int ch = 0; ch < qz::kChannels; ++ch) changed.DataSet[ch][10] = sv;
            answerFile(writeFile("walk.dat", qz::allChannelFileText(changed)));
        }
        bool acted = false;
        const auto run = dispatcher([&] {
            if (acted || !tableWritePending() || s.WriteChannel != c.stop) return true;
            if (c.how == NeverDone) return false;
            acted = true;
            if (c.how == OtherChannelEnded) {
                s.WriteChannel = 1;  // a channel without a controller
            } else {
                s.RequestMode = 3;
                s.PostedTable = qz::TableValues{};  // another write, with nothing of the walk's
            }
            return true;
        });
        messages.shown.clear();
        if (c.walk == Batch) w->Command2_Click(2);
        else allChannels().Command1_Click(1);
        EXPECT_EQ(messages.texts(), (Texts{text(534), stoppedAt(c.stopName, "Ch04, Ch06, Ch95")}));
        EXPECT_EQ(sim.value(0, "0001"), sv);
        EXPECT_EQ(s.DataSet[0][10], sv);
        for (int ch = c.stop; ch < qz::kChannels; ++ch) EXPECT_EQ(s.DataSet[ch], tables[ch]) << ch;
        for (int ch : {3, 5, 94}) {
            EXPECT_EQ(controller(ch), before[ch]) << ch;
            EXPECT_EQ(table(ch), before[ch]) << ch;
        }
        EXPECT_EQ(s.RequestMode, 1);
        EXPECT_FALSE(s.TransferBusy);
        EXPECT_EQ(panel4(), "");
    }
}

// What a walk, a load or a move filled is what reaches the controller, whatever the dispatcher
// serves before its write: a re-read of the channel pending when it starts, or an operator's
// write with a re-read posted while it sends.
TEST_F(SettingsFilesTest, AWalkSendsWhatItFilled) {
    enum Before { ReReadPending, OperatorWriteDuringTheWalk };
    struct Case {
        const char* name;
        Walk kind;
        Before before;
    } cases[] = {
        {"batch, re-read pending", Walk::Batch, ReReadPending},
        {"all channels, re-read pending", Walk::All, ReReadPending},
        {"one channel, re-read pending", Walk::OneChannel, ReReadPending},
        {"batch, a write with a re-read during the walk", Walk::Batch, OperatorWriteDuringTheWalk},
        {"all channels, a write with a re-read during the walk", Walk::All, OperatorWriteDuringTheWalk},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qz::Int16 sv = static_cast<qz::Int16>(700 + ++round);
        setController(3, 10, 104);
        setController(3, 39, 0);
        readBack(3);
        prepareWalk(c.kind, sv, s);
        if (c.before == ReReadPending) w->link->PostReRead(3);
        bool clicked = false;
        const auto run = dispatcher([&] {
            if (c.before == OperatorWriteDuringTheWalk && !clicked && tableWritePending() && s.WriteChannel == 0) {
                clicked = true;
                s.DataSet[3][39] = 2;
                s.ReReadAfterWrite = true;
                w->link->PostSingleWrite(3, 39);
            }
            return true;
        });
        messages.shown.clear();
        runWalk(c.kind);
        EXPECT_EQ(messages.texts(), Texts{walkQuestion(c.kind)});
        EXPECT_EQ(sim.value(3, "0001"), sv);
        // The operator's alarm type stays, unless the walk's file holds one of its own.
        EXPECT_EQ(sim.value(3, "0023"), c.before == OperatorWriteDuringTheWalk && c.kind == Walk::Batch ? 2 : 0);
        EXPECT_EQ(table(3), controller(3));
        while (s.RequestMode != 1) w->link->Timer4_Timer();
    }
}

// A channel whose controller does not acknowledge every value is not written: the walk names it,
// goes on with the others, and its table shows what the controller holds.
TEST_F(SettingsFilesTest, AChannelThatDidNotTakeEveryValueIsNamed) {
    enum How { TimedOut, KeyLocked };
    struct Case {
        const char* name;
        Walk kind;
        How how;
    } cases[] = {
        {"batch, SV unanswered", Walk::Batch, TimedOut},
        {"batch, key lock", Walk::Batch, KeyLocked},
        {"all channels, key lock", Walk::All, KeyLocked},
        {"all channels, SV unanswered", Walk::All, TimedOut},
        {"one channel, key lock", Walk::OneChannel, KeyLocked},
    };
    s.HistoryFile = (dir.path() + "/history.txt").toStdString();  // each refusal is recorded
    w->QZ510Com->setTimeOut(100);
    w->Timer4.start();
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qz::Int16 sv = static_cast<qz::Int16>(800 + ++round);
        sim.clearFaults();
        sim.setKeyLocked(3, false);
        for (int ch : kPresent) readBack(ch);
        const auto before3 = controller(3);
        auto changed = s;
        for (int ch = 0; ch < qz::kChannels; ++ch) changed.DataSet[ch][12] = 40;
        prepareWalk(c.kind, sv, changed);
        if (c.how == TimedOut) sim.setFault(3, "0001", qzsim::Simulator::Fault::Silence);
        else sim.setKeyLocked(3, true);
        messages.shown.clear();
        runWalk(c.kind);
        EXPECT_EQ(messages.texts(), (Texts{walkQuestion(c.kind), text(989) + "\nCh04"}));
        if (c.kind != Walk::OneChannel) {
            for (int ch : {0, 5, 94}) EXPECT_EQ(sim.value(ch, "0001"), sv) << ch;
        }
        EXPECT_EQ(sim.value(3, "0001"), before3.at(10));
        if (c.how == KeyLocked) {
            EXPECT_EQ(controller(3), before3);
        }
        // Acknowledged values and what the controller held: the table is the controller's.
        EXPECT_EQ(table(3), controller(3));
        EXPECT_FALSE(s.TransferBusy);
        EXPECT_FALSE(s.TableWalkRunning);
    }
}

// A walk writes no channel whose status word, which tells whether it is auto-tuning, was not
// read: it names it as it names a channel whose model was not read, and writes the others.
TEST_F(SettingsFilesTest, AWalkLeavesAChannelWhoseAutoTuningStateWasNotRead) {
    const std::pair<const char*, std::optional<Walk>> cases[] = {
        {"batch", Walk::Batch}, {"all channels", Walk::All}, {"one-channel load", Walk::OneChannel},
        {"move from Ch01", std::nullopt}};
    const std::string named = text(1040) + "\nCh04: " + text(991);
    w->Timer4.start();
    qz::Int16 sv = 900;
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        ++sv;
        for (int ch : kPresent) readBack(ch);
        if (kind) prepareWalk(*kind, sv, s);
        setController(0, 10, sv);
        readBack(0);
        s.Known[3].reset(4);
        const auto before = controller(3);
        sim.clearLog();
        messages.shown.clear();
        if (kind) runWalk(*kind);
        else oneChannel(0, 3).Command1_Click(0);
        EXPECT_EQ(writesTo(3), 0);
        EXPECT_EQ(controller(3), before);
        EXPECT_EQ(messages.texts(), (kind ? Texts{walkQuestion(*kind), named} : Texts{named}));
        if (kind && *kind != Walk::OneChannel) {
            for (int ch : {5, 94}) EXPECT_EQ(sim.value(ch, "0001"), sv) << ch;
        }
        EXPECT_FALSE(s.TableWalkRunning);
    }
}

// As an operator meets it: the line polled, one controller asking for a re-read over and over,
// one silent. Every answering controller gets the batch value, the silent one is named, and each
// channel shows what its controller holds.
TEST_F(SettingsFilesTest, ABatchUnderReReadsAndASilentController) {
    s.HistoryFile = (dir.path() + "/history.txt").toStdString();
    // Long enough that no answer is missed on a busy machine.
    w->QZ510Com->setTimeOut(150);
    sim.setFault(94, "", qzsim::Simulator::Fault::Silence);
    QTimer reReads;
    QObject::connect(&reReads, &QTimer::timeout, [&] {
        sim.setValue(5, "0085", static_cast<std::int16_t>(sim.value(5, "0085") | 0x8000));
    });
    reReads.start(2);
    checkOnly(10);
    s.LogSetting_data[10] = 77;
    // The poll has found the silent one in communication error and the status asking for a
    // re-read when the operator clicks. The test ticks the dispatcher itself up to then: the
    // next tick serves the re-read, so the timer's ticks could serve it before it is seen.
    const auto reReadAsked = [&] {
        if (s.RequestMode == 5 && s.RequestChannel == 5) return true;
        for (const auto& r : s.Waiting)
            if (r.mode == 5 && r.channel == 5) return true;
        return false;
    };
    const auto tick = [&] {
        QCoreApplication::processEvents();  // the re-read flag set again, the retries
        w->link->Timer4_Timer();
    };
    ASSERT_TRUE(testsupport::runUntil([&] { return s.ChComErr[94] == 1; }, tick));
    ASSERT_TRUE(testsupport::runUntil(reReadAsked, tick));
    ASSERT_EQ(s.ChComErr[94], 1);
    w->Timer4.start();
    int reReadsBefore = 0;
    for (const std::string& f : sim.requestLog()) reReadsBefore += f.find("P0070") != std::string::npos;
    w->Command2_Click(2);
    reReads.stop();
    EXPECT_EQ(messages.texts(), (Texts{text(534), text(989) + "\nCh95"}));
    for (int ch : {0, 3, 5}) {
        EXPECT_EQ(sim.value(ch, "0001"), 77) << ch;
        EXPECT_EQ(qz::FormatValue(s, 10, ch), "77") << ch;
    }
    EXPECT_EQ(s.DataSet[94][10], sim.value(94, "0001"));
    int reReadsAfter = 0;
    for (const std::string& f : sim.requestLog()) reReadsAfter += f.find("P0070") != std::string::npos;
    EXPECT_GT(reReadsAfter, reReadsBefore) << "the re-reads ran during the walk";
}

// A value the controller did not give is never saved or sent as if it had: an all-channel file
// saved with a controller off the line leaves that controller as it is when loaded later, an item
// silent during the read is saved as not read and left alone by a load, and it is read again once
// it answers.
TEST_F(SettingsFilesTest, ValuesNotReadAreNeitherSavedNorSent) {
    w->QZ510Com->setTimeOut(100);
    // Channel 4's integral time (item 14) does not answer when the parameters are read.
    setController(3, 14, 200);
    s.Known[3].reset();
    s.Known[3][8] = true;  // its model word read
    sim.setFault(3, "0006", qzsim::Simulator::Fault::Silence);
    readBack(3);
    EXPECT_EQ(qz::FormatValue(s, 14, 3), "");
    EXPECT_EQ(qz::FormatValue(s, 10, 3), qz::FormatValue(s, 10, 0));

    const std::string integral = text(105);
    answerFile(path("all"));
    allChannels().Command1_Click(0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, text(990) + "\nCh04: " + integral);
    std::vector<qz::SettingsBlock> blocks;
    ASSERT_EQ(qz::readSettingsBlocks(fileBytes(path("all.dat")), 95, 47, blocks, true).kind, qz::ReadProblem::None);
    // The switches and the manual MV were not read either (their status word is the test's).
    EXPECT_EQ(qz::notReadInBlock(blocks[3]), (std::vector<int>{14, 45, 46, 47}));
    EXPECT_EQ(blocks[6].tag, "");  // channel 7 has no controller
    EXPECT_EQ(qz::notReadInBlock(blocks[6]).size(), 47u);
    EXPECT_EQ(qz::notReadInBlock(blocks[0]), (std::vector<int>{45, 46, 47}));

    answerFile(path("ch4"));
    messages.shown.clear();
    oneChannel(3, 3).Command1_Click(2);
    EXPECT_EQ(messages.texts(), Texts{text(990) + "\nCh04: " + integral});
    ASSERT_EQ(qz::readSettingsBlocks(fileBytes(path("ch4.dat")), 1, 47, blocks, true).kind, qz::ReadProblem::None);
    EXPECT_EQ(qz::notReadInBlock(blocks[0]), (std::vector<int>{14, 45, 46, 47}));

    // The integral time answers again: it is read again once its channel answers the poll.
    sim.clearFaults();
    setController(3, 14, 250);
    s.RequestMode = 1;
    for (int n = 0; n < 40 && !s.Known[3][14]; ++n) w->link->Timer4_Timer();
    EXPECT_EQ(qz::FormatValue(s, 14, 3), "250");

    // Channel 7's controller comes on the line, and the controllers hold other values now. The
    // files leave what they did not read alone: not even the value the table knows is sent.
    sim.addController(6, qzsim::Family::QZ510);
    s.ChAbsent[6] = 0;
    readBack(6);
    setController(6, 10, 66);
    setController(6, 12, 77);
    const auto controller7 = controller(6);
    w->Timer4.start();
    answerFile(path("all.dat"));
    messages.shown.clear();
    sim.clearLog();
    allChannels().Command1_Click(1);
    EXPECT_EQ(messages.texts(), (Texts{text(534), text(992) + "\nCh04: " + integral + "\nCh07: " + text(991)}));
    EXPECT_EQ(writesTo(6), 0);
    EXPECT_EQ(controller(6), controller7);
    EXPECT_EQ(sim.value(3, "0006"), 250);
    for (const std::string& f : sim.requestLog()) EXPECT_NE(f.substr(1, 7), std::string(1, char(3 + 32)) + " P0006") << f;

    answerFile(path("ch4.dat"));
    messages.shown.clear();
    oneChannel(3, 3).Command1_Click(3);
    EXPECT_EQ(messages.texts(), (Texts{text(509), text(992) + "\nCh04: " + integral}));
    EXPECT_EQ(sim.value(3, "0006"), 250);
    for (const std::string& f : sim.requestLog()) EXPECT_NE(f.substr(1, 7), std::string(1, char(3 + 32)) + " P0006") << f;

    // A channel of which nothing but its model was read has nothing to save.
    s.Known[3].reset();
    s.Known[3][8] = true;
    messages.shown.clear();
    const size_t asked = messages.fileRequests.size();
    oneChannel(3, 3).Command1_Click(2);
    EXPECT_EQ(messages.texts(), Texts{text(993)});
    EXPECT_EQ(messages.fileRequests.size(), asked);
}

// A value is only as good as the input type and decimal point it was read under: a load or a
// move of a block that does not hold them leaves out the values that depend on them too, and
// names them. A batch transmission leaves an item not read, which it does not set, alone. A
// controller whose model was not read gets nothing, and its block in a file holds nothing.
TEST_F(SettingsFilesTest, LoadsAndMovesLeaveWhatDependsOnAValueNotHeld) {
    w->Timer4.start();
    const auto code = [&](int item) { return s.ItemCodeTable[item]; };
    const auto names = [](const std::vector<int>& items) {
        std::string out;
        for (int item : items) out += (out.empty() ? " " : ", ") + text(item <= 45 ? 91 + item : 89 + item);
        return out;
    };
    const std::string byInputType = names({10, 12, 18, 19, 22, 24, 25, 26, 27, 28, 29, 34, 38, 41, 42, 53});
    // Items written to a channel since the log was cleared.
    const auto writtenTo = [&](int ch) {
        std::set<int> items;
        for (const std::string& f : sim.requestLog())
            if (f.size() > 7 && f[1] == static_cast<char>(ch + 32) && f[3] == 'P')
                items.insert(qz::itemIndexOfCode(s, f.substr(4, 4)));
        return items;
    };

    // A DC input with two decimals, SV 50.00, AT bias 0.50 (and on the second family manual
    // reset 0.25), saved or moved while its decimal point was not read, onto a DC input with
    // three decimals: nothing the display shows by the decimal point goes.
    enum Kind { LoadAll, Move };
    const struct Case {
        const char* name;
        Kind kind;
        int from, to;
        std::vector<int> byDecimalPoint;
    } cases[] = {
        {"all-channel load, second family", LoadAll, 5, 5, {10, 18, 22, 26, 28, 29, 34, 41, 53, 56}},
        {"all-channel load", LoadAll, 3, 3, {10, 18, 19, 22, 24, 25, 26, 27, 28, 29, 34, 38, 41, 42, 53}},
        {"move", Move, 0, 3, {10, 18, 19, 22, 24, 25, 26, 27, 28, 29, 34, 38, 41, 42, 53}},
        {"move, second family", Move, 5, 5, {10, 18, 22, 26, 28, 29, 34, 41, 53, 56}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool second = s.ModelFlag[c.to] == -1;
        for (auto [item, v] : std::map<int, int>{{51, 30}, {30, 2}, {10, 5000}, {53, 50}, {56, 25}})
            if (item != 56 || second) setController(c.from, item, v);
        readBack(c.from);
        s.Known[c.from].reset(30);
        if (c.kind == LoadAll) {
            answerFile(path("all"));
            allChannels().Command1_Click(0);
        }
        for (auto [item, v] : std::map<int, int>{{51, 30}, {30, 3}, {10, 1234}, {53, 7}, {56, 9}})
            if (item != 56 || second) setController(c.to, item, v);
        readBack(c.to);
        if (c.from == c.to) s.Known[c.from].reset(30);
        const auto held = controller(c.to);
        messages.shown.clear();
        sim.clearLog();
        if (c.kind == LoadAll) {
            answerFile(path("all.dat"));
            allChannels().Command1_Click(1);
        } else {
            oneChannel(c.from, c.to).Command1_Click(0);
        }
        EXPECT_EQ(controller(c.to), held);
        const std::set<int> written = writtenTo(c.to);
        for (int item : c.byDecimalPoint) EXPECT_FALSE(written.count(item)) << "item " << item;
        EXPECT_TRUE(written.count(12)) << "the rest is written";
        const std::string channel = "\n" + qz::ControllerLink::channelName(c.to) + ":";
        const std::string left = text(c.kind == LoadAll ? 992 : 1010) + channel + names({30}) + "\n\n" + text(1007) +
                                 channel + names(c.byDecimalPoint);
        EXPECT_EQ(messages.texts(), (c.kind == LoadAll ? Texts{text(534), left} : Texts{left}));
        for (int ch : {c.from, c.to}) {
            for (auto [item, v] : std::map<int, int>{{51, 0}, {30, 0}, {10, 0}}) setController(ch, item, v);
            readBack(ch);
        }
    }

    // Ch01 in tenths, its input type not read, moved to Ch04, a K sensor: the SV low limit
    // -199.9 would reach it as -1999.
    setController(0, 51, 1);
    setController(0, 25, -1999);
    readBack(0);
    s.Known[0].reset(51);
    setController(3, 51, 0);
    setController(3, 30, 0);
    setController(3, 25, -200);
    readBack(3);
    const auto kSensor = controller(3);
    messages.shown.clear();
    oneChannel(0, 3).Command1_Click(0);
    EXPECT_EQ(sim.value(3, code(25)), -200);
    EXPECT_EQ(controller(3), kSensor);
    const auto leftByType = [&](int leftText) {
        return text(leftText) + "\nCh04:" + names({51}) + "\n\n" + text(1007) + "\nCh04:" + byInputType;
    };
    EXPECT_EQ(messages.texts(), Texts{leftByType(1010)});
    // Its one-channel file, loaded onto Ch04, the same.
    answerFile(path("ch1"));
    oneChannel(0, 0).Command1_Click(2);
    answerFile(path("ch1.dat"));
    messages.shown.clear();
    oneChannel(3, 3).Command1_Click(3);
    EXPECT_EQ(controller(3), kSensor);
    EXPECT_EQ(messages.texts(), (Texts{text(509), leftByType(992)}));

    // A batch of the SV only: Ch04's integral time, not read, is not sent with the table.
    readBack(3);
    s.Known[3].reset(14);
    s.DataSet[3][14] = 111;
    setController(3, 14, 222);
    checkOnly(10);
    s.LogSetting_data[10] = 77;
    sim.clearLog();
    messages.shown.clear();
    w->Command2_Click(2);
    EXPECT_EQ(sim.value(3, code(10)), 77);
    EXPECT_EQ(sim.value(3, code(14)), 222);
    for (const std::string& f : sim.requestLog()) EXPECT_NE(f.substr(1, 7), std::string(1, char(3 + 32)) + " P" + code(14)) << f;

    // Ch04's model word not read: its block is saved as that of no controller, and no load or
    // batch writes it.
    readBack(0);
    readBack(3);
    s.Known[3].reset(8);
    answerFile(path("all2"));
    messages.shown.clear();
    allChannels().Command1_Click(0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, text(1043) + "\nCh04: " + text(991)) << messages.shown[0].text;
    std::vector<qz::SettingsBlock> blocks;
    ASSERT_EQ(qz::readSettingsBlocks(fileBytes(path("all2.dat")), 95, 47, blocks, true).kind, qz::ReadProblem::None);
    EXPECT_EQ(blocks[3].tag, "");
    EXPECT_EQ(qz::notReadInBlock(blocks[3]).size(), 47u);
    sim.clearLog();
    answerFile(path("all.dat"));
    messages.shown.clear();
    allChannels().Command1_Click(1);
    EXPECT_EQ(writesTo(3), 0);
    EXPECT_EQ(messages.texts().back(), text(1008) + "\nCh04: " + text(991));
    messages.shown.clear();
    w->Command2_Click(2);
    EXPECT_EQ(writesTo(3), 0);
    EXPECT_EQ(messages.texts(), (Texts{text(534), text(1008) + "\nCh04: " + text(991)}));
    messages.shown.clear();
    oneChannel(0, 3).Command1_Click(0);
    EXPECT_EQ(writesTo(3), 0);
    EXPECT_EQ(messages.texts(), Texts{text(1008) + "\nCh04: " + text(991)});
}

// Where only the model word of Ch04 was not read, the messages say so: not that its values were
// not read. Nothing is saved of it, and nothing is moved from it or onto it.
TEST_F(SettingsFilesTest, MessagesNameTheModelWhereItIsWhatIsMissing) {
    w->Timer4.start();
    const std::string ch04 = "\nCh04: " + text(991);
    const struct Case {
        const char* name;
        std::function<void()> act;
        Texts texts;
    } cases[] = {
        {"one-channel save", [&] { answerFile(path("ch4")); oneChannel(3, 3).Command1_Click(2); }, {text(1041)}},
        {"all-channel save", [&] { answerFile(path("all")); allChannels().Command1_Click(0); }, {text(1043) + ch04}},
        {"move from it", [&] { oneChannel(3, 0).Command1_Click(0); }, {text(1042) + ch04}},
        {"move onto it", [&] { oneChannel(0, 3).Command1_Click(0); }, {text(1008) + ch04}},
        {"move onto itself", [&] { oneChannel(3, 3).Command1_Click(0); }, {text(1008) + ch04}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int ch : kPresent) readBack(ch);
        s.Known[3].reset(8);
        setController(0, 10, 555);
        sim.clearLog();
        messages.shown.clear();
        c.act();
        EXPECT_EQ(messages.texts(), c.texts);
        EXPECT_EQ(writesTo(0) + writesTo(3), 0);
        messages.fileAnswers.clear();
    }
    EXPECT_FALSE(QFile::exists(path("ch4.dat")));
}

// While a walk sends, the one-channel window's Move and Load and the other walk refuse and
// change nothing, so that no write of theirs takes the walk's place; the walk sends every channel.
TEST_F(SettingsFilesTest, OthersWaitForAWalk) {
    enum Walk { Batch, All };
    const auto move = [&] { oneChannel(0, 3).Command1_Click(0); };
    const auto load = [&] { oneChannel(0, 3).Command1_Click(3); };
    const auto transmit = [&] { w->Command2_Click(2); };
    const auto loadAll = [&] { allChannels().Command1_Click(1); };
    struct Case {
        const char* name;
        Walk walk;
        std::vector<std::function<void()>> clicks;
    } cases[] = {
        {"all-channel load", All, {move, load, transmit}},
        {"batch transmission", Batch, {move, load, loadAll}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        auto changed = s;
        for (int ch : kPresent) {
            changed.DataSet[ch][10] = static_cast<qz::Int16>(700 + 10 * round + ch);
            changed.DataSet[ch][32] = static_cast<qz::Int16>(900 - ch - round);
        }
        if (c.walk == All) {
            answerFile(writeFile("walk.dat", qz::allChannelFileText(changed)));
        } else {
            checkOnly(10);
            s.LogSetting_data[10] = static_cast<qz::Int16>(700 + 10 * round);
            for (int ch : kPresent) {
                changed.DataSet[ch] = s.DataSet[ch];
                changed.DataSet[ch][10] = s.LogSetting_data[10];
            }
        }
        std::array<qz::Int16, qz::kItems> table3{};
        bool clicked = false;
        const auto run = dispatcher([&] {
            if (!clicked) {
                clicked = true;
                table3 = s.DataSet[3];
                for (const auto& click : c.clicks) click();
                EXPECT_EQ(s.DataSet[3], table3);
            }
            return true;
        });
        messages.shown.clear();
        if (c.walk == All) loadAll();
        else transmit();
        EXPECT_TRUE(clicked);
        EXPECT_EQ(messages.texts(), (Texts{text(534), text(987), text(987), text(987)}));
        for (int ch : kPresent) {
            EXPECT_EQ(sim.value(ch, "0001"), changed.DataSet[ch][10]) << ch;
            EXPECT_EQ(s.DataSet[ch], changed.DataSet[ch]) << ch;
        }
        EXPECT_FALSE(s.TableWalkRunning);
    }
    // Once they have ended, Move works again.
    messages.shown.clear();
    w->Timer4.start();
    oneChannel(0, 3).Command1_Click(0);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(controller(3), controller(0));
}

// The one-channel window's Move and Load wait for their write inside the click, while events
// run: its close box, Exit and Escape, tried then, leave it as it is; it works its walk to the
// end and closes when asked afterwards.
TEST_F(SettingsFilesTest, TheOneChannelWindowStaysUntilItsWalkEnds) {
    auto changed = s;
    changed.DataSet[3][10] = 321;
    const QString file = writeFile("ch4.dat", qz::channelFileText(changed, 3));
    struct Case {
        const char* name;
        std::function<void(SubDisp_SaveLoad&)> click;
        int target, sv;
    } cases[] = {
        {"move", [](SubDisp_SaveLoad& d) { d.Command1_Click(0); }, 3, sim.value(0, "0001")},
        {"load", [&](SubDisp_SaveLoad& d) { answerFile(file); d.Command1_Click(3); }, 3, 321},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<SubDisp_SaveLoad> d = &oneChannel(c.name == std::string("move") ? 0 : 3, 3);
        bool tried = false, locked = false;
        const auto run = dispatcher([&] {
            if (!tried && d && tableWritePending()) {
                tried = true;
                locked = d->walking() && !d->Command1[0]->isEnabled() && !d->Command1[1]->isEnabled() &&
                         !d->Command1[3]->isEnabled() && d->Command1[2]->isEnabled();
                d->close();
                d->Command1_Click(1);
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(d, &escape);
                // Whatever a close left to be deleted goes now, as the next pass of the loop would.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            return true;
        });
        messages.shown.clear();
        c.click(*d);
        ASSERT_TRUE(tried);
        ASSERT_FALSE(d.isNull());
        EXPECT_TRUE(locked);
        EXPECT_FALSE(d->walking());
        EXPECT_FALSE(s.TableWalkRunning);
        EXPECT_TRUE(d->Command1[0]->isEnabled() && d->Command1[1]->isEnabled() && d->Command1[3]->isEnabled());
        EXPECT_EQ(sim.value(c.target, "0001"), c.sv);
        // Another walk is not refused afterwards.
        const Texts said = messages.texts();
        EXPECT_EQ(std::count(said.begin(), said.end(), text(987)), 0);
        d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(d.isNull());
    }
}

// What the operator is told names what happened: a move leaves what its source did not give,
// the batch load refuses a file that holds a value not read, and the all-channel save names only
// the controllers it could not read.
TEST_F(SettingsFilesTest, MessagesSayWhatHappened) {
    const std::string integral = text(105);
    auto notRead = s;
    notRead.Known[0].reset(14);
    struct Case {
        const char* name;
        std::function<void()> run;
        Texts said;
    } cases[] = {
        {"move of a channel with an item not read",
         [&] {
             s.Known[0].reset(14);
             w->Timer4.start();
             oneChannel(0, 3).Command1_Click(0);
         },
         {text(1010) + "\nCh04: " + integral}},
        {"batch load of a file saved with an item not read",
         [&] {
             answerFile(writeFile("notread.dat", qz::channelFileText(notRead, 0)));
             w->Command2_Click(1);
         },
         {text(535), text(1011) + "\n" + text(984) + " 6"}},
        {"all-channel save, all read", [&] {
             answerFile(path("all"));
             allChannels().Command1_Click(0);
         }, {}},
        {"all-channel save with an item not read",
         [&] {
             s.Known[3].reset(14);
             answerFile(path("all2"));
             allChannels().Command1_Click(0);
         },
         {text(990) + "\nCh04: " + integral}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qz::markAllKnown(s);
        messages.shown.clear();
        c.run();
        EXPECT_EQ(messages.texts(), c.said);
    }
}

// A stored channel name is shown as it is, never read as markup.
TEST_F(SettingsFilesTest, WindowsShowNamesAsPlainText) {
    const std::vector<QWidget*> windows{&oneChannel(0, 0), &allChannels()};
    for (QWidget* window : windows) {
        SCOPED_TRACE(window->objectName().toStdString());
        for (QLabel* label : window->findChildren<QLabel*>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
}

// Qt takes a filter's patterns from the last parentheses of its description: the settings files'
// description has parentheses of its own, which must not be taken for the patterns.
TEST(SettingsFileDialogTest, FilterGivesQtThePattern) {
    EXPECT_EQ(platform::qtFileFilter("*.dat(data file)|*.dat"), "*.dat(data file) (*.dat)");
    EXPECT_EQ(platform::qtFileFilter("Text (*.csv)|*.csv|All (*.*)|*.*"), "Text (*.csv);;All (*.*)");
}

}  // namespace
