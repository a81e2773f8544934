/*
 * Builds the option dialogs that set a list-valued item with radio buttons. SelectDialogBase makes
 * one hidden frame per option list and registers it under each item it serves. openFor shows the
 * item's frame with its current code checked, then finishOpening shows the dialog and runs
 * Form_Activate, which also runs on each later activation. OK writes the checked code: Select_Disp
 * into the channel's DataSet or unit text and through SendSetItem, Select2_Disp only into
 * LogSetting_data. The dialogs are modeless and are deleted when closed.
 */
#include "select_disp.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "program_strings.h"
#include "read_values.h"
#include "value_text.h"

namespace {

// A runtime text by its id, as a QString.
QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

QStringList texts(std::initializer_list<int> ids) {
    QStringList all;
    for (int id : ids) all << text(id);
    return all;
}

// Indexed by decimal point code 0..3.
const QStringList kDecimalPoint = {"XXXX.", "XXX.X", "XX.XX", "X.XXX"};

// Alarm type codes 0..9 in code order, named as the settings list names them.
QStringList alarmTypes() {
    QStringList all;
    for (int code = 0; code <= 9; ++code) all << QString::fromStdString(qz::AlarmTypeText(code));
    return all;
}

}  // namespace

// Codes 0..29 give the range, a unit text (215 below 15, 216 from 15 on) and a sensor name. Codes
// 15..29 reuse the sensor names of 0..14 through code % 15, and slot 9 shows text 565 instead.
// Example: code 18 gives "0 to 3200 ", text 216 and " R". Codes outside 0..35 give an empty
// caption.
QString inputTypeCaption(int code) {
    static const char* const ranges[30] = {
        "-200 to 1370 ",     "-199.9 to 400.0 ", "-200 to 1000 ", "0 to 1760 ",        "0 to 1760 ",
        "0 to 1820 ",        "-200 to 800 ",     "-199.9 to 400.0 ", "-200 to 1300 ",  "0 to 1390 ",
        "0 to 2315 ",        "-199.9 to 850.0 ", "-199.9 to 500.0 ", "-200 to 850 ",   "-200 to 500 ",
        "-320 to 2500 ",     "-199.9 to 750.0 ", "-320 to 1800 ",    "0 to 3200 ",     "0 to 3200 ",
        "0 to 3300 ",        "-320 to 1500 ",    "-199.9 to 750.0 ", "-320 to 2300 ",  "0 to 2500 ",
        "0 to 4200 ",        "-199.9 to 999.9 ", "-199.9 to 900.0 ", "-300 to 1500 ",  "-300 to 900 "};
    static const char* const sensors[15] = {" K", " K", " J", " R", " S", " B", " E", " T",
                                             " N", nullptr, " C(W/Re5-26)", " Pt100", " JPt100", " Pt100", " JPt100"};
    static const char* const dc[6] = {"DC 4 to 20mA", "DC 0 to 20mA", "DC 0 to 1V", "DC 0 to 5V", "DC 1 to 5V", "DC 0 to 10V"};
    // DC codes are handled before the bound check, which then only rejects codes below 0 or above
    // 35.
    if (code >= 30 && code <= 35) return QString::fromLatin1(dc[code - 30]);
    if (code < 0 || code > 35) return {};
    const char* sensor = sensors[code % 15];
    return QString::fromLatin1(ranges[code]) + text(code < 15 ? 215 : 216) +
           (sensor ? QString::fromLatin1(sensor) : QLatin1Char(' ') + text(565));
}

// ---- the shared frames --------------------------------------------------------------------

SelectDialogBase::SelectDialogBase(QWidget* parent) : QDialog(parent), beep([] { QApplication::beep(); }) {
    // close() deletes the dialog, so a pointer to it is not to be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* top = new QVBoxLayout(this);
    // The dialog takes the size of whichever frame is shown.
    top->setSizeConstraint(QLayout::SetFixedSize);
    frames_ = new QVBoxLayout;
    top->addLayout(frames_);
    setWindowTitle(text(233));

    // Each frame lists its button captions in code order and the items it serves; the alarm frame
    // serves both 39 and 40 and is laid out in two columns.
    Select_lock = addFrame("Select_lock", 114, Option_lock, texts({244, 245, 246, 247}), {23});
    Select_dp = addFrame("Select_dp", 121, Option_dp, kDecimalPoint, {30});
    Select_cool = addFrame("Select_cool", 126, Option_cool, texts({238, 239, 240}), {35});
    Select_alarm = addFrame("Select_alarm", 234, Option_alarm, alarmTypes(), {39, 40}, 2);
    Select_reigi = addFrame("Select_reigi", 241, Option_reigi, texts({242, 243}), {48, 49});
    Select_keep = addFrame("Select_keep", 139, Option_keep, texts({268, 269}), {50});
    Select_hc = addFrame("Select_hc", 141, Option_hc, texts({236, 237}), {52});
}

// Buttons are numbered by their code and fill columns top to bottom with rows = ceil(count /
// columns), so the ten alarm types in two columns take 5 rows, codes 0..4 on the left and 5..9 on
// the right.
QGroupBox* SelectDialogBase::addFrame(const char* name, int captionId, OptionArray& options,
                                      const QStringList& captions, std::initializer_list<int> items, int columns) {
    auto* box = new QGroupBox(text(captionId), this);
    box->setObjectName(name);
    auto* grid = new QGridLayout(box);
    auto* group = new QButtonGroup(box);
    const int rows = (static_cast<int>(captions.size()) + columns - 1) / columns;
    for (int code = 0; code < captions.size(); ++code) {
        auto* option = new QRadioButton(captions[code], box);
        group->addButton(option, code);
        grid->addWidget(option, code % rows, code / rows);
        options.push_back(option);
    }
    box->hide();
    frames_->addWidget(box);
    allFrames_.push_back(box);
    // Registering an item again replaces its earlier frame.
    for (int item : items) byItem_[item] = {box, &options, group};
    return box;
}

// Called by each dialog after it adds its own frames, so the button row sits below them.
void SelectDialogBase::addButtons() {
    auto* row = new QHBoxLayout;
    row->addStretch();
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command2 = new QPushButton(text(46), this);
    row->addWidget(Command1);
    row->addWidget(Command2);
    // The top layout made in the base constructor.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
}

QGroupBox* SelectDialogBase::frameOf(int item) const {
    auto it = byItem_.find(item);
    return it == byItem_.end() ? nullptr : it->second.box;
}

const OptionArray* SelectDialogBase::optionsOf(int item) const {
    auto it = byItem_.find(item);
    return it == byItem_.end() ? nullptr : it->second.options;
}

// Returns -1 when the item has no frame or no button is checked.
int SelectDialogBase::selectedCode(int item) const {
    auto it = byItem_.find(item);
    if (it == byItem_.end()) return -1;
    const OptionArray& options = *it->second.options;
    for (int code = 0; code < static_cast<int>(options.size()); ++code)
        if (options[code]->isChecked()) return code;
    return -1;
}

// A frame not registered by item, such as the unit frame, is not hidden here. An item without a
// frame, e.g. -1, leaves every option frame hidden.
void SelectDialogBase::showFrame(int item, int code) {
    for (QGroupBox* box : allFrames_) box->hide();
    auto it = byItem_.find(item);
    if (it == byItem_.end()) return;
    const Frame& f = it->second;
    f.box->show();
    // A code without a button selects none.
    f.group->setExclusive(false);
    for (QRadioButton* option : *f.options) option->setChecked(false);
    f.group->setExclusive(true);
    if (code >= 0 && code < static_cast<int>(f.options->size())) (*f.options)[code]->setChecked(true);
}

void SelectDialogBase::finishOpening() {
    show();
    raise();
    activateWindow();
    // Not every window system activates a window on show: the dialog is made ready here too.
    Form_Activate();
}

// Form_Activate runs on each activation, so together with finishOpening it can run twice on
// opening; it only shows and hides widgets, so repeating it changes nothing.
bool SelectDialogBase::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    return QDialog::event(e);
}

void SelectDialogBase::Command2_Click() { close(); }

// Escape takes the same path as Cancel.
void SelectDialogBase::reject() { Command2_Click(); }

// ---- Select_Disp ----------------------------------------------------------------------------

Select_Disp::Select_Disp(qz::ProgramState& state, QWidget* parent) : SelectDialogBase(parent), s(state) {
    setObjectName("Select_Disp");
    QStringList sensors;
    // 36 captions for codes 0..35, in three columns of 12.
    for (int code = 0; code <= 35; ++code) sensors << inputTypeCaption(code);
    Select_sensor = addFrame("Select_sensor", 140, Option_sensor, sensors, {51}, 3);
    // The unit text frame has no option list and is not in the item map, so openFor shows and
    // hides it itself.
    Select_unit = new QGroupBox(text(235), this);
    Select_unit->setObjectName("Select_unit");
    Text_unit = new QLineEdit(Select_unit);
    Text_unit->setObjectName("Text_unit");
    Text_unit->setMinimumWidth(200);
    (new QVBoxLayout(Select_unit))->addWidget(Text_unit);
    Select_unit->hide();
    frames_->addWidget(Select_unit);
    addButtons();
}

void Select_Disp::openFor(int item, int ch) {
    item_ = item;
    ch_ = ch;
    // The entries offered depend on the channel: a re-targeted dialog starts with all of them.
    for (QRadioButton* option : Option_sensor) option->show();
    Select_unit->hide();
    // Item 55 edits the channel's unit text, so every option frame is hidden.
    if (item == 55) {
        showFrame(-1, -1);
        Select_unit->show();
        Text_unit->setText(QString::fromStdString(s.UnitText[ch]));
    } else {
        // A value not read preselects nothing.
        showFrame(item, item >= 0 && item < qz::kItems ? qz::ReadValues(s, ch).item(item).value_or(-1) : -1);
    }
    finishOpening();
}

// Restricts the sensor list only for item 51 on a channel known to be second family with the
// second range table; unknown values count as not. Codes 33..35 are the "DC 0 to 5V", "DC 1 to 5V"
// and "DC 0 to 10V" entries.
void Select_Disp::Form_Activate() {
    // Shown on every activation, as an earlier restriction may have hidden it.
    Command1->show();
    const qz::ReadValues r(s, ch_);
    if (item_ != 51 || r.secondFamily() != true || r.secondRangeTable() != true) return;
    if (r.dcVoltageOnly() == true) {
        // DC voltage only: nothing can be chosen here.
        for (QRadioButton* option : Option_sensor) option->hide();
        Command1->hide();
    } else {
        for (int code = 33; code <= 35; ++code) Option_sensor[code]->hide();
    }
}

// With no SendSetItem set, only the program state changes.
void Select_Disp::Command1_Click() {
    beep();
    if (item_ == 55) {
        s.UnitText[ch_] = Text_unit->text().toStdString();
        if (SendSetItem) SendSetItem(ch_, 55);
        // close() returns a bool, which is discarded here.
        return (void)close();
    }
    const int code = selectedCode(item_);
    // Nothing chosen: the value stays and nothing is written.
    if (code < 0) return (void)close();
    // The checked button's index is the value written.
    s.DataSet[ch_][item_] = static_cast<qz::Int16>(code);
    // The re-read goes with this write only.
    if (item_ == 39 || item_ == 40 || item_ == 51) s.ReReadAfterWrite = true;
    if (SendSetItem) SendSetItem(ch_, item_);
    close();
}

// ---- Select2_Disp ---------------------------------------------------------------------------

Select2_Disp::Select2_Disp(qz::ProgramState& state, QWidget* parent) : SelectDialogBase(parent), s(state) {
    setObjectName("Select2_Disp");
    Select_out = addFrame("Select_out", 136, Option_out, texts({318, 317}), {45});
    addButtons();
}

// Preselects the batch value; an item outside the table preselects nothing.
void Select2_Disp::openFor(int item) {
    item_ = item;
    showFrame(item, item >= 0 && item < qz::kItems ? s.LogSetting_data[item] : -1);
    finishOpening();
}

// Only the OK button is restored; this dialog restricts nothing.
void Select2_Disp::Form_Activate() { Command1->show(); }

void Select2_Disp::Command1_Click() {
    const int code = selectedCode(item_);
    // Only a batch value changes here: no write, so no re-read goes with one.
    if (code >= 0) s.LogSetting_data[item_] = static_cast<qz::Int16>(code);
    close();
}

// Closing unloads, whatever closed it (its buttons call close() themselves).
void SelectDialogBase::closeEvent(QCloseEvent* event) { event->accept(); }
