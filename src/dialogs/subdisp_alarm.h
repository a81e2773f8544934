#pragma once
// SubDisp_Alarm: the colours of alarm 1, alarm 2 and several alarms at once. OK puts them
// into Alm1color..Alm3color, which the next display refresh uses, and into the settings store.

#include <QDialog>
#include <array>
#include <cstdint>

#include "program_state.h"

class QLabel;
class QPushButton;

class SubDisp_Alarm : public QDialog {
public:
    static constexpr std::int32_t kDefaultColor = 255;  // red, 0x00BBGGRR

    // Form_Load: captions, and the swatches and the three globals from the settings store.
    // Deletes itself when it closes (OK, Cancel, close box).
    explicit SubDisp_Alarm(qz::ProgramState& state, QWidget* parent = nullptr);

    std::array<QPushButton*, 3> Cmd_Alm{};
    std::array<QLabel*, 3> Lbl_alm{};  // swatches
    QPushButton* Cmd_Def;
    QPushButton* Cmd_OK;
    QPushButton* Cmd_End;

    // The colour a swatch shows.
    std::int32_t swatch(int i) const { return swatches_[i]; }

    void Cmd_Alm_Click(int Index);
    void Cmd_Def_Click();
    void Cmd_OK_Click();
    void Cmd_End_Click();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setSwatch(int i, std::int32_t color);
    std::int32_t& global(int i);

    qz::ProgramState& s;
    std::array<std::int32_t, 3> swatches_{};
};
