/*
 * Builds the alarm colour dialog, which keeps two copies of the three colours. swatches_ holds
 * what the labels show and the buttons edit; the ProgramState globals are reached through
 * global(). Loading sets both copies from the settings store. The colour buttons and Default
 * change only the swatches. OK copies the swatches into the globals and saves them, while End,
 * Escape and the close box discard them by closing.
 */
#include "subdisp_alarm.h"

#include <QColor>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "messagebox.h"
#include "program_strings.h"
#include "settings_store.h"
#include "stored_text.h"

namespace {

QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

const char* const kKeys[3] = {"Alm1color", "Alm2color", "Alm3color"};

// A stored colour: decimal digits; anything that is not a 32-bit number is the default.
std::int32_t storedColor(const std::string& stored) {
    bool ok = false;
    const double v = QString::fromStdString(stored).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return SubDisp_Alarm::kDefaultColor;
    return static_cast<std::int32_t>(std::nearbyint(v));
}

}  // namespace

SubDisp_Alarm::SubDisp_Alarm(qz::ProgramState& state, QWidget* parent) : QDialog(parent), s(state) {
    // The dialog deletes itself on close, so each opening needs a new instance.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setObjectName("SubDisp_Alarm");
    auto* top = new QVBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 3; ++i) {
        Cmd_Alm[i] = new QPushButton(this);
        Lbl_alm[i] = new QLabel(this);
        Lbl_alm[i]->setFixedSize(60, 24);
        Lbl_alm[i]->setFrameShape(QFrame::Box);
        Lbl_alm[i]->setAutoFillBackground(true);
        grid->addWidget(Cmd_Alm[i], i, 0);
        grid->addWidget(Lbl_alm[i], i, 1);
        // The index is captured by value, so each button edits its own swatch.
        connect(Cmd_Alm[i], &QPushButton::clicked, this, [this, i] { Cmd_Alm_Click(i); });
    }
    top->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    Cmd_Def = new QPushButton(this);
    Cmd_OK = new QPushButton(QStringLiteral("OK"), this);
    Cmd_End = new QPushButton(this);
    buttons->addWidget(Cmd_Def);
    buttons->addStretch();
    buttons->addWidget(Cmd_OK);
    buttons->addWidget(Cmd_End);
    top->addLayout(buttons);
    connect(Cmd_Def, &QPushButton::clicked, this, &SubDisp_Alarm::Cmd_Def_Click);
    connect(Cmd_OK, &QPushButton::clicked, this, &SubDisp_Alarm::Cmd_OK_Click);
    connect(Cmd_End, &QPushButton::clicked, this, &SubDisp_Alarm::Cmd_End_Click);

    // Form_Load
    setWindowTitle(text(40));
    for (int i = 0; i < 3; ++i) Cmd_Alm[i]->setText(text(41 + i));
    Cmd_Def->setText(text(44));
    Cmd_End->setText(text(46));
    for (int i = 0; i < 3; ++i) {
        // The default "255" goes through storedColor like any stored text. Because the globals
        // take the loaded colours at once, merely opening the dialog resets them to the stored
        // values.
        setSwatch(i, storedColor(platform::GetSetting(platform::kSection, kKeys[i], "255")));
        global(i) = swatches_[i];
    }
    qz::usePlainText(this);  // names and stored texts are never read as markup
}

// Any index other than 0 or 1 maps to Alm3color; Cmd_Alm_Click rejects out-of-range indexes before
// calling this.
std::int32_t& SubDisp_Alarm::global(int i) { return i == 0 ? s.Alm1color : i == 1 ? s.Alm2color : s.Alm3color; }

void SubDisp_Alarm::setSwatch(int i, std::int32_t color) {
    swatches_[i] = color;
    QPalette p = Lbl_alm[i]->palette();
    // Colours are 0x00BBGGRR, so 255 shows red (255,0,0) and 0x00FF0000 shows blue.
    p.setColor(QPalette::Window, QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    Lbl_alm[i]->setPalette(p);
}

void SubDisp_Alarm::Cmd_Alm_Click(int Index) {
    // An out-of-range index is ignored. A cancelled colour dialog gives an empty result and leaves
    // the swatch unchanged.
    if (Index < 0 || Index > 2) return;
    // Starts from the colour in force, not from one picked since and not yet saved.
    if (auto chosen = platform::colorDialog(static_cast<std::uint32_t>(global(Index))))
        setSwatch(Index, static_cast<std::int32_t>(*chosen));
}

void SubDisp_Alarm::Cmd_Def_Click() {
    // Default asks first and then changes only the swatches; nothing is stored until OK.
    if (platform::msgBox(platform::ResText(45), platform::MsgOkCancel | platform::MsgQuestion, platform::ResText(40)) ==
        platform::MsgOk)
        for (int i = 0; i < 3; ++i) setSwatch(i, kDefaultColor);
}

void SubDisp_Alarm::Cmd_OK_Click() {
    // The globals are updated before saving. Saving writes decimal text that storedColor reads
    // back unchanged.
    for (int i = 0; i < 3; ++i) global(i) = swatches_[i];
    for (int i = 0; i < 3; ++i) platform::SaveSetting(platform::kSection, kKeys[i], std::to_string(swatches_[i]));
    close();
}

// Closing without OK drops any picked colours; the globals keep the values they had.
void SubDisp_Alarm::Cmd_End_Click() { close(); }

// Escape takes the End path.
void SubDisp_Alarm::reject() { Cmd_End_Click(); }

// Closing unloads, whatever closed it (its buttons call close() themselves).
void SubDisp_Alarm::closeEvent(QCloseEvent* event) { event->accept(); }
