#pragma once
// The option selection dialogs: Select_Disp changes one selection-type setting of one
// channel (or its unit text) and posts the write; Select2_Disp chooses the batch-change value
// of such an item. Both show one frame of option buttons whose index is the code.

#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "program_state.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

using OptionArray = std::vector<QRadioButton*>;

// The frames and buttons the two dialogs share.
class SelectDialogBase : public QDialog {
public:
    QGroupBox *Select_lock, *Select_dp, *Select_cool, *Select_alarm, *Select_reigi, *Select_keep, *Select_hc;
    OptionArray Option_lock, Option_dp, Option_cool, Option_alarm, Option_reigi, Option_keep, Option_hc;
    QPushButton* Command1;  // OK
    QPushButton* Command2;  // Cancel

    // The platform's beep; tests count it.
    std::function<void()> beep;

    // The frame and buttons of an item; nullptr when the dialog has none for it.
    QGroupBox* frameOf(int item) const;
    const OptionArray* optionsOf(int item) const;
    // The code of the selected button of the item's array; -1 when none is selected.
    int selectedCode(int item) const;

protected:
    explicit SelectDialogBase(QWidget* parent);
    // A frame with buttons of the given captions, serving the given items.
    QGroupBox* addFrame(const char* name, int captionId, OptionArray& options, const QStringList& captions,
                        std::initializer_list<int> items, int columns = 1);
    void addButtons();
    // Hides every frame, shows the item's and selects the button of `code` (none when the
    // code has no button).
    void showFrame(int item, int code);
    void finishOpening();

    bool event(QEvent* e) override;
    // Each time the dialog becomes the active window.
    virtual void Form_Activate() = 0;
    virtual void Command1_Click() = 0;
    void Command2_Click();
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

    QVBoxLayout* frames_;

private:
    struct Frame {
        QGroupBox* box;
        OptionArray* options;
        QButtonGroup* group;
    };
    std::map<int, Frame> byItem_;
    std::vector<QGroupBox*> allFrames_;
};

class Select_Disp : public SelectDialogBase {
public:
    // Deletes itself when it closes (OK, Cancel, close box).
    explicit Select_Disp(qz::ProgramState& state, QWidget* parent = nullptr);

    QGroupBox *Select_sensor, *Select_unit;
    OptionArray Option_sensor;
    QLineEdit* Text_unit;

    // The opener (after its beep and auto-tuning guard): shows the frame of `item` with the
    // channel's current code selected (item 55: its unit text) and shows the dialog
    // modeless; an open dialog is re-targeted.
    void openFor(int item, int ch);
    int item() const { return item_; }
    int channel() const { return ch_; }

    // Posts the write of one item of one channel (item 55: saves the unit text).
    std::function<void(int ch, int item)> SendSetItem;

    void Command1_Click() override;
    void Form_Activate() override;

private:
    qz::ProgramState& s;
    int item_ = 0;
    int ch_ = 0;
};

class Select2_Disp : public SelectDialogBase {
public:
    explicit Select2_Disp(qz::ProgramState& state, QWidget* parent = nullptr);

    QGroupBox* Select_out;
    OptionArray Option_out;

    // The opener: shows the frame of `item` with LogSetting_data(item) selected and shows
    // the dialog modeless; an open dialog is re-targeted.
    void openFor(int item);
    int item() const { return item_; }

    void Command1_Click() override;
    void Form_Activate() override;

private:
    qz::ProgramState& s;
    int item_ = 0;
};

// Caption of input type code 0..35 on the input type selection.
QString inputTypeCaption(int code);
