// The option selection dialogs (frames, preselection, entries hidden by the channel, OK and
// Cancel), the channel names dialog (the byte rule, saving all 95) and the alarm colours
// dialog (through a colour dialog answered by the test).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "recording_messages.h"
#include "select_disp.h"
#include "settings_store.h"
#include "subdisp_alarm.h"
#include "subdisp_chname.h"

namespace {

using Log = std::vector<std::string>;

// Deferred deletions run only when posted events are sent, so this flushes them first; a dialog
// that scheduled its own deletion is then really gone, and the QPointer reads null. It returns
// false while the dialog is still alive.
bool unloaded(const QPointer<QDialog>& d) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return d.isNull();
}

// Settings store in a temporary folder.
class StoreTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture, so every test starts with an empty temporary folder and a
    // new ProgramState.
    QTemporaryDir dir;
    // Tests read what was shown from here, and feed it message answers and colour-dialog answers
    // ahead of the calls that ask for them.
    testsupport::RecordingMessages messages;
    qz::ProgramState s;
    // The last argument of 1 overwrites any inherited value, so settings saved during the test
    // land under the temporary folder. TearDown removes the variable so it does not outlive that
    // folder.
    void SetUp() override { setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
};

// ---- Select_Disp ----------------------------------------------------------------------------

class SelectTest : public StoreTest {
protected:
    // The QPointer nulls itself once the dialog is deleted after OK or Cancel. The next open()
    // then builds a new dialog instead of reusing a dead one.
    QPointer<Select_Disp> d;
    // Beeps and posts go into one log so their order can be checked, for example {"beep", "post
    // 4:23=3"}.
    Log posts;
    void SetUp() override {
        StoreTest::SetUp();
        qz::markAllKnown(s);  // the tables stand for what the controllers hold
    }
    void TearDown() override {
        // Deleting a null pointer does nothing, so this also holds when the dialog has already
        // deleted itself.
        delete d.data();
        StoreTest::TearDown();
    }
    // The dialog is built only when none is alive, so repeated calls within a test re-target the
    // same instance through openFor.
    void open(int item, int ch) {
        if (!d) {
            d = new Select_Disp(s);
            d->beep = [this] { posts.push_back("beep"); };
            // The logged value is read from s.DataSet at the moment of the post, so the log also
            // proves the choice was stored before it was sent.
            d->SendSetItem = [this](int c, int i) {
                posts.push_back("post " + std::to_string(c) + ":" + std::to_string(i) + "=" + std::to_string(s.DataSet[c][i]));
            };
        }
        d->openFor(item, ch);
    }
    // isVisibleTo(d) checks visibility relative to the dialog, which works even though the dialog
    // is never shown on screen.
    std::vector<QGroupBox*> shownFrames() const {
        std::vector<QGroupBox*> shown;
        for (QGroupBox* f : d->findChildren<QGroupBox*>())
            if (f->isVisibleTo(d)) shown.push_back(f);
        return shown;
    }
    // Codes 0 to 35 cover every Option_sensor button; only those the dialog left visible are
    // collected.
    std::vector<int> offered() const {
        std::vector<int> codes;
        for (int code = 0; code < 36; ++code)
            if (d->Option_sensor[code]->isVisibleTo(d)) codes.push_back(code);
        return codes;
    }
};

// Every case must show exactly one frame, with its object name, its title and its checked button.
// A code with no button (10 for an alarm, or -1) leaves nothing checked, which shows up here as
// the empty caption.
TEST_F(SelectTest, ShowsTheItemsFrameWithTheCurrentCode) {
    const struct {
        int item;
        int code;
        const char* frame;
        const char* caption;
        const char* selected;  // caption of the selected button; "" none
    } cases[] = {
        {23, 2, "Select_lock", "Setting value lock designation", "Lock 2"},
        {30, 1, "Select_dp", "Decimal point place selection", "XXX.X"},
        {35, 2, "Select_cool", "Cooling action mode selection", "Water cooling"},
        {39, 7, "Select_alarm", "Alarm action selection", "High limit alarm with standby"},
        {40, 4, "Select_alarm", "Alarm action selection", "High/Low limit range alarm"},
        {48, 1, "Select_reigi", "Alarm action Energized/Deenergized", "Deenergized"},
        {49, 0, "Select_reigi", "Alarm action Energized/Deenergized", "Energized"},
        {50, 1, "Select_keep", "Alarm HOLD function selection", "Aalarm HOLD [Used]"},
        {51, 0, "Select_sensor", "Input type selection", "-200 to 1370 deg.C K"},
        {51, 24, "Select_sensor", "Input type selection", "0 to 2500 deg.F PL-2"},
        {51, 16, "Select_sensor", "Input type selection", "-199.9 to 750.0 deg.F K"},
        {51, 33, "Select_sensor", "Input type selection", "DC 0 to 5V"},
        {52, 1, "Select_hc", "Direct/Reverse action selection", "Cooling(direct)"},
        {39, 10, "Select_alarm", "Alarm action selection", ""},
        {52, -1, "Select_hc", "Direct/Reverse action selection", ""},
    };
    // All cases reuse one instance, so the single-frame check also proves that re-targeting hides
    // the previous item's frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + " " + std::to_string(c.code));
        // The value is stored before opening because the dialog picks its checked button from the
        // current code when openFor runs.
        s.DataSet[4][c.item] = static_cast<qz::Int16>(c.code);
        open(c.item, 4);  // the same instance, re-targeted
        const auto frames = shownFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0]->objectName(), c.frame);
        EXPECT_EQ(frames[0]->title(), c.caption);
        QString selected;
        // selected stays empty when no button is checked; that is compared against the "" captions
        // in the table.
        for (QRadioButton* b : frames[0]->findChildren<QRadioButton*>())
            if (b->isChecked()) selected = b->text();
        EXPECT_EQ(selected, c.selected);
    }
    // The expected title keeps its trailing space.
    EXPECT_EQ(d->windowTitle(), "Setting item selection ");
    EXPECT_FALSE(d->isModal());
}

// OK always beeps. It stores and posts only when the code has a button. ReReadAfterWrite is set
// only for items 39, 40 and 51, and only when something was written.
TEST_F(SelectTest, OkStoresAndPostsTheChoice) {
    const struct {
        const char* name;
        int item, code, choose;
        Log log;
        int stored;
        bool reRead;
    } cases[] = {
        {"lock", 23, 0, 3, {"beep", "post 4:23=3"}, 3, false},
        {"unchanged is written again", 30, 2, -1, {"beep", "post 4:30=2"}, 2, false},
        {"alarm 2 type", 40, 0, 5, {"beep", "post 4:40=5"}, 5, true},
        {"alarm 1 type", 39, 0, 9, {"beep", "post 4:39=9"}, 9, true},
        {"input type", 51, 0, 35, {"beep", "post 4:51=35"}, 35, true},
        {"code without a button: nothing", 35, 7, -1, {"beep"}, 7, false},
        {"negative code: nothing", 50, -3, -1, {"beep"}, -3, false},
        // Nothing written: no re-read is left behind for the next write to carry.
        {"alarm type without a button: nothing written, no re-read", 39, 10, -1, {"beep"}, 10, false},
        {"input type without a button: nothing written, no re-read", 51, 99, -1, {"beep"}, 99, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.DataSet[4][c.item] = static_cast<qz::Int16>(c.code);
        // The other alarm item is set to 1 (39 when item 40 is tested, otherwise 40). The check
        // after OK then shows that only the chosen item changed.
        s.DataSet[4][c.item == 40 ? 39 : 40] = 1;
        // Reset each time, so a flag left over from a previous case cannot satisfy this case's
        // expectation.
        s.ReReadAfterWrite = false;
        posts.clear();
        open(c.item, 4);
        // A choice of -1 keeps the current selection. For example, item 30 with code 2 still posts
        // "post 4:30=2".
        if (c.choose >= 0) (*d->optionsOf(c.item))[c.choose]->click();
        // The dialog is captured before OK because OK schedules its deletion; the next iteration's
        // open() then builds a new one.
        QPointer<QDialog> alive = d.data();
        d->Command1->click();
        EXPECT_EQ(posts, c.log);
        EXPECT_EQ(s.DataSet[4][c.item], c.stored);
        EXPECT_EQ(s.DataSet[4][c.item == 40 ? 39 : 40], 1);
        EXPECT_EQ(s.ReReadAfterWrite, c.reRead);
        EXPECT_TRUE(unloaded(alive));
    }
}

// The unit frame of item 55 takes free text. OK stores even an empty text in s.UnitText. The post
// carries only the DataSet value of item 55 (0 here), never the text.
TEST_F(SelectTest, UnitTextIsStoredAndSavedNotSent) {
    s.UnitText[4] = "%";
    open(55, 4);
    ASSERT_EQ(shownFrames().size(), 1u);
    EXPECT_EQ(shownFrames()[0], d->Select_unit);
    EXPECT_EQ(d->Text_unit->text(), "%");
    d->Text_unit->setText("");
    d->Command1->click();
    EXPECT_EQ(s.UnitText[4], "");
    EXPECT_EQ(posts, (Log{"beep", "post 4:55=0"}));
}

// An option is clicked before Cancel to show that a changed selection is dropped too. No beep, no
// post and no stored value follow, and the dialog is deleted.
TEST_F(SelectTest, CancelChangesNothing) {
    s.DataSet[4][23] = 1;
    open(23, 4);
    d->Option_lock[3]->click();
    QPointer<QDialog> alive = d.data();
    d->Command2->click();
    EXPECT_TRUE(unloaded(alive));
    EXPECT_EQ(s.DataSet[4][23], 1);
    EXPECT_TRUE(posts.empty());
}

// The cases differ only in ModelFlag, RangeTableSel and Info00A1. In the last one no type is
// offered and OK is hidden, while Cancel always stays visible.
TEST_F(SelectTest, InputTypesOfferedByTheChannel) {
    std::vector<int> all(36), noHighVoltage;
    for (int i = 0; i < 36; ++i) all[i] = i;
    for (int i = 0; i < 33; ++i) noHighVoltage.push_back(i);
    const struct {
        const char* name;
        int model, table, info;
        std::vector<int> offered;
        bool ok;
    } cases[] = {
        {"QZ, second table", 0, -1, 0x100, all, true},
        {"RMX, first table", -1, 0, 0x100, all, true},
        {"RMX, second table", -1, -1, 0, noHighVoltage, true},
        {"RMX, DC voltage only", -1, -1, 0x100, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new dialog, so nothing from the previous case's offering carries
        // over.
        delete d.data();
        s.ModelFlag[4] = static_cast<qz::Int16>(c.model);
        s.RangeTableSel[4] = static_cast<qz::Int16>(c.table);
        s.Info00A1[4] = static_cast<qz::Int16>(c.info);
        // Code 34 lies outside the 0 to 32 list, so in that case the checked button is a hidden
        // one.
        s.DataSet[4][51] = 34;
        open(51, 4);
        EXPECT_EQ(offered(), c.offered);
        EXPECT_EQ(d->Command1->isVisibleTo(d), c.ok);
        EXPECT_TRUE(d->Command2->isVisibleTo(d));
        // A hidden current type stays selected.
        EXPECT_TRUE(d->Option_sensor[34]->isChecked());
    }
    // Re-targeted to another item, OK comes back.
    open(23, 4);
    // The OK button is hidden only while the input-type frame is open for such a channel.
    EXPECT_TRUE(d->Command1->isVisibleTo(d));
}

// ---- Select2_Disp ---------------------------------------------------------------------------

TEST_F(StoreTest, BatchSelectionStoresTheBatchValueOnly) {
    // The batch dialog stores into s.LogSetting_data only; the checks at the end show that
    // DataSet, RequestMode and ReReadAfterWrite stay untouched.
    QPointer<Select2_Disp> d = new Select2_Disp(s);
    int beeps = 0;
    d->beep = [&] { ++beeps; };
    // A copy taken up front, compared at the end to prove that no batch path writes the
    // per-channel table.
    const auto dataBefore = s.DataSet;

    s.LogSetting_data[39] = 2;
    s.LogSetting_data[40] = 6;
    d->openFor(40);
    // Items 39 and 40 share the alarm frame, yet the selection comes from item 40's own value, 6.
    EXPECT_EQ(d->selectedCode(40), 6);  // from item 40, not 39
    EXPECT_TRUE(d->Select_alarm->isVisibleTo(d));

    d->openFor(45);
    EXPECT_TRUE(d->Select_out->isVisibleTo(d));
    EXPECT_FALSE(d->Select_alarm->isVisibleTo(d));
    EXPECT_EQ(d->Select_out->title(), "Control output OFF selection");
    EXPECT_EQ(d->Option_out[0]->text(), "Control output ON");
    EXPECT_EQ(d->Option_out[1]->text(), "Control output OFF");
    // Option 1 is the OFF button, so the value stored for item 45 is 1.
    d->Option_out[1]->click();
    d->Command1->click();
    EXPECT_EQ(s.LogSetting_data[45], 1);
    EXPECT_FALSE(s.ReReadAfterWrite);
    // ASSERT, because d is replaced next and a surviving dialog would make the later checks
    // meaningless.
    ASSERT_TRUE(unloaded(QPointer<QDialog>(d.data())));

    d = new Select2_Disp(s);
    s.LogSetting_data[39] = 12;  // no button: none selected, OK keeps the value
    d->openFor(39);
    // -1 means no button is checked.
    EXPECT_EQ(d->selectedCode(39), -1);
    d->Command1->click();
    EXPECT_EQ(s.LogSetting_data[39], 12);
    EXPECT_FALSE(s.ReReadAfterWrite);

    // A new dialog is needed because the previous OK deleted the last one.
    d = new Select2_Disp(s);
    d->openFor(39);
    d->Option_alarm[3]->click();
    d->Command1->click();
    EXPECT_EQ(s.LogSetting_data[39], 3);
    EXPECT_FALSE(s.ReReadAfterWrite) << "a batch value is not written: no re-read goes with it";

    s.ReReadAfterWrite = false;
    d = new Select2_Disp(s);
    d->openFor(40);
    d->Option_alarm[1]->click();
    d->Command2->click();
    // Cancel keeps the 6 stored at the start of the test, although option 1 was clicked.
    EXPECT_EQ(s.LogSetting_data[40], 6);
    EXPECT_FALSE(s.ReReadAfterWrite);
    EXPECT_EQ(s.DataSet, dataBefore);
    // Only the first dialog had the beep hook set, and it never beeped.
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(s.RequestMode, 0);
}

// Each batch item's OK stores the choice and leaves no re-read for a later write.
TEST_F(StoreTest, BatchSelectionOkForEachItem) {
    const struct {
        int item;
        bool reRead;
    } cases[] = {{23, false}, {30, false}, {35, false}, {39, false}, {40, false},
                 {45, false}, {48, false}, {49, false}, {50, false}, {52, false}};
    const auto dataBefore = s.DataSet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        s.ReReadAfterWrite = false;
        // Cleared each time, so a 1 left by an earlier item cannot make this item's check pass.
        s.LogSetting_data = {};
        QPointer<Select2_Disp> d = new Select2_Disp(s);
        d->openFor(c.item);
        (*d->optionsOf(c.item))[1]->click();
        d->Command1->click();
        EXPECT_EQ(s.LogSetting_data[c.item], 1);
        EXPECT_EQ(s.ReReadAfterWrite, c.reRead);
        EXPECT_TRUE(unloaded(QPointer<QDialog>(d.data())));
    }
    EXPECT_EQ(s.DataSet, dataBefore);
    EXPECT_EQ(s.RequestMode, 0);
}

// ---- SubDisp_Chname -------------------------------------------------------------------------

TEST(ChannelNameBytes, CountedAsTheJapaneseCodePage) {
    // ASCII and half-width katakana count one byte each; kanji, hiragana and full-width letters
    // count two. The character outside the code page also counts two.
    const std::pair<const char16_t*, int> cases[] = {
        {u"", 0},
        {u"Oven 12", 7},
        {u"\uFF71\uFF72", 2},        // half-width katakana
        {u"\u6E29\u5EA6", 4},        // kanji
        {u"\u3042A", 3},             // hiragana and a letter
        {u"\uFF21", 2},              // full-width letter
        {u"\U0001F600", 2},          // outside the code page: one character
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(ansiByteCount(QString::fromUtf16(text)), bytes);
}

class ChnameTest : public StoreTest {
protected:
    QPointer<SubDisp_Chname> d;
    int reloads = 0;
    void SetUp() override {
        StoreTest::SetUp();
        // A new dialog for each test; LoadChName is replaced by a counter so that reloads can be
        // counted.
        d = new SubDisp_Chname;
        d->LoadChName = [this] { ++reloads; };
    }
    void TearDown() override {
        delete d.data();
        StoreTest::TearDown();
    }
    // The opener's filling.
    void fill() {
        // Channel ch is stored under the one-based key, so index 2 reads "Chname03".
        for (int ch = 0; ch < qz::kChannels; ++ch) d->setName(ch, storedChannelName(ch));
    }
    // Typing one character at the end, as the box would.
    void typeInto(int ch, const QString& c) {
        QLineEdit* box = d->ChName[ch];
        // end(false) moves the cursor to the end without selecting, so the insert appends the way
        // a keystroke would and the box's edit handling sees it.
        box->end(false);
        box->insert(c);
    }
};

// The limit is 12 bytes. An ASCII 13th character is simply refused, but an edit that overflows the
// bytes with wider characters replaces the whole text with the stored name. For example, 5 kanji
// plus "AB" is 10 + 2 = 12 bytes and is kept; adding "C" makes 13, and channel 2 falls back to
// "Dryer", saved as Chname03.
TEST_F(ChnameTest, TheByteRuleReplacesAnEditOverTwelveBytes) {
    platform::SaveSetting(platform::kSection, "Chname03", "Dryer");
    fill();
    // Unsaved channels get default names from the one-based number, while the labels count from
    // No.00.
    EXPECT_EQ(d->ChName[0]->text(), "Ch01");
    EXPECT_EQ(d->Label1[0]->text(), "No.00");
    EXPECT_EQ(d->ChName[94]->text(), "Ch95");
    EXPECT_EQ(d->Label1[94]->text(), "No.94");
    // Six kanji are exactly 12 bytes.
    const QString kanji6 = QString(6, QChar(0x6E29));
    const QString kana = QString(QChar(0xFF71));
    const struct {
        const char* name;
        QString start, typed;
        QString result;
    } cases[] = {
        {"12 half-width", "ABCDEFGHIJK", "L", "ABCDEFGHIJKL"},
        {"a 13th character is refused", "ABCDEFGHIJKL", "M", "ABCDEFGHIJKL"},
        {"12 half-width kana", QString(11, QChar(0xFF71)), kana, QString(12, QChar(0xFF71))},
        {"six full-width", QString(5, QChar(0x6E29)), QString(QChar(0x6E29)), kanji6},
        {"a seventh full-width", kanji6, QString(QChar(0x6E29)), "Dryer"},
        {"5 full and 2 half", QString(5, QChar(0x6E29)) + "A", "B", QString(5, QChar(0x6E29)) + "AB"},
        {"then one more half", QString(5, QChar(0x6E29)) + "AB", "C", "Dryer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d->setName(2, c.start);
        typeInto(2, c.typed);
        EXPECT_EQ(d->ChName[2]->text(), c.result);
    }
    // A stored name that breaks the rule itself gives way to the default name.
    platform::SaveSetting(platform::kSection, "Chname04", "ABCDEFGHIJKLM");
    // 6 kanji plus "A" is 13 bytes, so this stored name also breaks the rule.
    platform::SaveSetting(platform::kSection, "Chname05", kanji6.toStdString() + "A");
    fill();
    EXPECT_EQ(d->ChName[3]->text(), "Ch04");
    EXPECT_EQ(d->ChName[4]->text(), "Ch05");
    // With the stored name rejected, the fallback for channel 4 is the default "Ch05".
    d->setName(4, kanji6);
    typeInto(4, "x");
    EXPECT_EQ(d->ChName[4]->text(), "Ch05");
}

// OK shows one message, reloads once, deletes the dialog and saves every name. A disabled box is
// saved too, and an emptied box is stored as "" rather than left absent.
TEST_F(ChnameTest, OkSavesAllNamesAndReloads) {
    fill();
    d->ChName[10]->setEnabled(false);  // not connected: saved all the same
    d->ChName[10]->setText("Kiln");
    d->ChName[0]->setText(QString::fromUtf16(u"\u6E29\u5EA6 A"));
    d->ChName[94]->setText("");
    QPointer<QDialog> alive = d.data();
    d->Command1_Click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "The channel name will be registered.");
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(unloaded(alive));
    EXPECT_EQ(QString::fromStdString(platform::GetSetting(platform::kSection, "Chname01")), QString::fromUtf16(u"\u6E29\u5EA6 A"));
    EXPECT_EQ(platform::GetSetting(platform::kSection, "Chname95", "absent"), "");
    EXPECT_EQ(platform::GetSetting(platform::kSection, "Chname11", "absent"), "Kiln");
    // A default name left as it was is no change: the store stays without it, and it reads the same.
    for (int ch = 1; ch < 94; ++ch) {
        if (ch == 10) continue;
        // Indices below 9 get a leading zero: index 8 gives "09" and index 9 gives "10".
        const std::string digits = (ch < 9 ? "0" : "") + std::to_string(ch + 1);
        EXPECT_EQ(storedChannelName(ch).toStdString(), "Ch" + digits);
        EXPECT_EQ(platform::GetSetting(platform::kSection, "Chname" + digits, "absent"), "absent");
    }
}

// Cancel still triggers the reload, but shows no message and saves nothing.
TEST_F(ChnameTest, CancelSavesNothingButReloads) {
    fill();
    d->ChName[0]->setText("Oven");
    d->Command2_Click();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(platform::GetSetting(platform::kSection, "Chname01", "absent"), "absent");
    EXPECT_TRUE(messages.shown.empty());
}

// ---- SubDisp_Alarm --------------------------------------------------------------------------

class AlarmTest : public StoreTest {
protected:
    QPointer<SubDisp_Alarm> d;
    void TearDown() override {
        delete d.data();
        StoreTest::TearDown();
    }
    // Returns "absent" when the key was never saved.
    std::string stored(const char* key) { return platform::GetSetting(platform::kSection, key, "absent"); }
};

// "65280" (0x00FF00) is read as is and shown as pure green. "green" is not a number and a missing
// key has no value, so both fall back to 255. The globals are overwritten from the store on
// construction; the 7 set earlier for Alm3color is replaced.
TEST_F(AlarmTest, LoadsTheStoredColoursIntoSwatchesAndGlobals) {
    platform::SaveSetting(platform::kSection, "Alm1color", "65280");
    platform::SaveSetting(platform::kSection, "Alm2color", "green");
    s.Alm3color = 7;
    d = new SubDisp_Alarm(s);
    EXPECT_EQ(d->swatch(0), 65280);
    EXPECT_EQ(d->swatch(1), 255);
    EXPECT_EQ(d->swatch(2), 255);
    EXPECT_EQ(s.Alm1color, 65280);
    EXPECT_EQ(s.Alm2color, 255);
    EXPECT_EQ(s.Alm3color, 255);
    EXPECT_EQ(d->Lbl_alm[0]->palette().color(QPalette::Window), QColor(0, 255, 0));
    EXPECT_EQ(d->windowTitle(), "Alarm color setting");
    EXPECT_EQ(d->Cmd_Alm[2]->text(), "Combined alarms color setting");
    EXPECT_EQ(d->Cmd_Def->text(), "Return to default");
}

TEST_F(AlarmTest, PicksCancelsDefaultsAndSaves) {
    d = new SubDisp_Alarm(s);
    // Picked, then picked again: the colour dialog starts from the colour in force.
    messages.colorAnswers = {0x00FF0000u, std::nullopt, 0x0000FFFFu};
    d->Cmd_Alm_Click(0);
    d->Cmd_Alm_Click(0);
    d->Cmd_Alm_Click(2);
    // Each request starts from the colour in force (255 in s), not from the swatch just picked.
    EXPECT_EQ(messages.colorRequests, (std::vector<std::uint32_t>{255, 255, 255}));
    // The cancelled second dialog left the first pick in place.
    EXPECT_EQ(d->swatch(0), 0xFF0000);
    EXPECT_EQ(d->swatch(2), 0x00FFFF);
    // Picks change only the swatches; the globals and the store wait for OK.
    EXPECT_EQ(s.Alm1color, 255);
    EXPECT_EQ(stored("Alm1color"), "absent");

    // Answering Cancel to the question keeps every swatch.
    messages.answers = {platform::MsgCancel};
    d->Cmd_Def_Click();
    EXPECT_EQ(d->swatch(0), 0xFF0000);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Alarm color will revert to default. Is this OK? ");
    EXPECT_EQ(messages.shown[0].style, platform::MsgOkCancel | platform::MsgQuestion);
    EXPECT_EQ(messages.shown[0].caption, "Alarm color setting");

    // OK copies all swatches into the globals and saves them in decimal (16711680 is 0xFF0000,
    // 65535 is 0x00FFFF). Swatch 1 still equals the default it was read as, so no key is written
    // for it.
    d->Cmd_OK_Click();
    EXPECT_EQ(s.Alm1color, 0xFF0000);
    EXPECT_EQ(s.Alm2color, 255);
    EXPECT_EQ(s.Alm3color, 0x00FFFF);
    EXPECT_EQ(stored("Alm1color"), "16711680");
    EXPECT_EQ(stored("Alm2color"), "absent");  // its default as read, no change
    EXPECT_EQ(stored("Alm3color"), "65535");
    EXPECT_TRUE(unloaded(QPointer<QDialog>(d.data())));

    // The new dialog reads the saved 0xFF0000 for the first alarm.
    d = new SubDisp_Alarm(s);
    messages.answers = {platform::MsgOk};
    // Confirming with OK resets all three swatches to 255; the globals change only through OK.
    d->Cmd_Def_Click();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d->swatch(i), 255);
    EXPECT_EQ(s.Alm1color, 0xFF0000);  // nothing is in force before OK
    messages.colorAnswers = {0x123456u};
    d->Cmd_Alm_Click(1);
    // Ending discards both the default reset and the new pick, so neither the globals nor the
    // store change.
    d->Cmd_End_Click();
    EXPECT_EQ(s.Alm1color, 0xFF0000);
    EXPECT_EQ(s.Alm2color, 255);
    EXPECT_EQ(stored("Alm1color"), "16711680");
}

}  // namespace
