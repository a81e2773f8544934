/*
 * Builds the channel name editor, with one box per channel laid out in columns, and enforces a
 * 12-byte limit counted the way the 8-bit Japanese code page counts bytes. Names are read from and
 * written to the settings store under keys Chname01 and onward, with Ch01 and onward as defaults.
 * An edit that breaks the limit is replaced by the stored name, or by the default when the stored
 * name breaks it too. OK shows a message, saves every box and calls LoadChName; Cancel only calls
 * LoadChName. Both close the dialog, which then deletes itself.
 */
#include "subdisp_chname.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controller_link.h"
#include "messagebox.h"
#include "program_strings.h"
#include "settings_store.h"
#include "stored_text.h"

namespace {

QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

// Pads to at least two digits: 5 gives "05", and 123 stays "123".
QString twoDigits(int n) { return QString::number(n).rightJustified(2, '0'); }

// Channel index 0 gives "Ch01", so default names count from 1.
QString defaultName(int ch) { return "Ch" + twoDigits(ch + 1); }

// Channel index 0 uses the key "Chname01".
std::string nameKey(int ch) { return ("Chname" + twoDigits(ch + 1)).toStdString(); }

// Channels per column: 0..24, 25..49, 50..74, 75..94.
constexpr int kPerColumn = 25;

}  // namespace

int ansiByteCount(const QString& text) {
    int bytes = 0;
    // U+FF61..U+FF9F is the half-width katakana block. For example, "abc" followed by two
    // full-width letters counts 7. toUcs4 joins a surrogate pair into one code point, which then
    // counts 2.
    for (const char32_t c : text.toUcs4()) bytes += c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2;
    return bytes;
}

QString storedChannelName(int ch) {
    // The stored text is returned as it is, even when it is empty or over the limit; restoredName
    // applies the rule.
    return QString::fromStdString(platform::GetSetting(platform::kSection, nameKey(ch), defaultName(ch).toStdString()));
}

SubDisp_Chname::SubDisp_Chname(QWidget* parent) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setObjectName("SubDisp_Chname");
    auto* top = new QVBoxLayout(this);
    Label_channel[0] = new QLabel(this);
    top->addWidget(Label_channel[0]);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    for (int col = 1; col <= 4; ++col) {
        Label_channel[col] = new QLabel(this);
        Label_channel[col]->setEnabled(false);
        // Each heading spans a label column and a box column.
        grid->addWidget(Label_channel[col], 0, 2 * (col - 1), 1, 2);
        grid->setColumnMinimumWidth(2 * col - 1, 0);
    }
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        // The labels count from No.00, while default names and keys count from 01.
        Label1[ch] = new QLabel("No." + twoDigits(ch), this);
        ChName[ch] = new QLineEdit(this);
        ChName[ch]->setObjectName(QString("ChName(%1)").arg(ch));
        // setMaxLength counts characters, so twelve full-width characters pass it. ansiByteCount
        // is the limit that actually decides.
        ChName[ch]->setMaxLength(kLongestName);
        // Room for twelve bytes of the widest letters or six full-width characters.
        const QFontMetrics fm = ChName[ch]->fontMetrics();
        ChName[ch]->setMinimumWidth(
            std::max(fm.horizontalAdvance(QString(12, QLatin1Char('W'))), fm.horizontalAdvance(QString(6, QChar(0x6E29)))) + 16);
        // Row 0 holds the headings, so channel 30 lands in column 1, row 6.
        const int col = ch / kPerColumn, row = ch % kPerColumn + 1;
        grid->addWidget(Label1[ch], row, 2 * col);
        grid->addWidget(ChName[ch], row, 2 * col + 1);
        connect(ChName[ch], &QLineEdit::textChanged, this, [this, ch] { ChName_Change(ch); });
    }
    top->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command2 = new QPushButton(this);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    top->addLayout(buttons);
    connect(Command1, &QPushButton::clicked, this, &SubDisp_Chname::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &SubDisp_Chname::Command2_Click);

    // Form_Load
    setWindowTitle(text(248));
    Label_channel[0]->setText(text(249));
    for (int col = 1; col <= 4; ++col) Label_channel[col]->setText(text(250));
    Command2->setText(text(46));
    qz::usePlainText(this);  // names and stored texts are never read as markup
}

QString SubDisp_Chname::restoredName(int ch) {
    const QString stored = storedChannelName(ch);
    // An over-limit stored name falls back to the default, so a restore can never itself break the
    // rule.
    return ansiByteCount(stored) > kLongestName ? defaultName(ch) : stored;
}

void SubDisp_Chname::setName(int ch, const QString& name) {
    // The box would cut a long name to its 12 characters; the rule replaces it instead.
    ChName[ch]->setText(ansiByteCount(name) > kLongestName ? restoredName(ch) : name);
}

// The length rule: an edit over 12 bytes is lost as a whole.
void SubDisp_Chname::ChName_Change(int ch) {
    // restoring_ guards against the textChanged that the setText below emits, which re-enters this
    // method.
    if (restoring_ || ansiByteCount(ChName[ch]->text()) <= kLongestName) return;
    restoring_ = true;
    ChName[ch]->setText(restoredName(ch));
    restoring_ = false;
}

void SubDisp_Chname::Command1_Click() {
    // The message is shown before anything is saved.
    platform::msgBox(platform::ResText(251), platform::MsgOkOnly | platform::MsgInformation, "");
    // Every box is saved, including unchanged ones.
    for (int ch = 0; ch < qz::kChannels; ++ch)
        platform::SaveSetting(platform::kSection, nameKey(ch), ChName[ch]->text().toStdString());
    // If no reload is connected, the names are saved but the main window is not refreshed.
    if (LoadChName) LoadChName();
    close();
}

void SubDisp_Chname::Command2_Click() {
    // Cancel reloads too, so the main window shows the stored names.
    if (LoadChName) LoadChName();
    close();
}

// Escape takes the Cancel path.
void SubDisp_Chname::reject() { Command2_Click(); }

// Closing unloads, whatever closed it (its buttons call close() themselves).
void SubDisp_Chname::closeEvent(QCloseEvent* event) { event->accept(); }
