#pragma once
// The value entry dialogs on the ten-key pad: Setting_Disp (a channel's setting),
// Setting4_Disp (a bar graph's scale end) and Setting2_Disp (a batch-change value). One
// implementation; the windows differ in how they show the entry, the sign key's bounds, the
// beep after an empty OK and what OK applies.
//
// Each dialog keeps the target it was opened for (item, channel, range): other commands may
// change the shared SetItemNo, SetChannel and range meanwhile, and OK still applies to what
// the dialog's labels show.

#include <functional>

#include "input_range.h"
#include "program_state.h"
#include "ten_key_dialog.h"

class Setting_Disp : public TenKeyDialog {
public:
    // Deletes itself when it closes (OK, Cancel, close box): keep it in a QPointer and make a
    // new one for the next opening.
    explicit Setting_Disp(qz::ProgramState& state, QWidget* parent = nullptr);

    // The opener, after SetRangeText: empties the entry, takes the target and its labels and
    // shows the dialog modeless; an open dialog is re-targeted.
    void openFor(const qz::EntryTarget& target);
    const qz::EntryTarget& target() const { return target_; }

    // Posts the write of one item of one channel for the dispatcher's next tick.
    std::function<void(int ch, int item)> SendSetItem;

protected:
    enum class Window { Setting, Setting2, Setting4 };
    Setting_Disp(qz::ProgramState& state, Window window, QWidget* parent);

    int signHigh() const override;
    int signLow() const override;
    bool beepsOnEmpty() const override { return window_ != Window::Setting2; }
    void refreshEntry() override;
    void okWithEntry(int value) override;

private:
    bool reReads() const;

    qz::ProgramState& s;
    const Window window_;
    qz::EntryTarget target_;
};

class Setting2_Disp : public Setting_Disp {
public:
    explicit Setting2_Disp(qz::ProgramState& state, QWidget* parent = nullptr)
        : Setting_Disp(state, Window::Setting2, parent) {}
};

class Setting4_Disp : public Setting_Disp {
public:
    explicit Setting4_Disp(qz::ProgramState& state, QWidget* parent = nullptr)
        : Setting_Disp(state, Window::Setting4, parent) {}
};
