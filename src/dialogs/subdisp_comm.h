#pragma once
// SubDisp_comm: the communication settings dialog. The probe fills the port and speed boxes
// and shows it modally when no controller answered; the settings load fills the same boxes
// without showing it.

#include <QDialog>
#include <functional>

#include "program_state.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class SubDisp_comm : public QDialog {
public:
    explicit SubDisp_comm(qz::ProgramState& state, QWidget* parent = nullptr);

    QComboBox* Combo_Port;
    QComboBox* Combo_Rate;
    QComboBox* Combo1;  // reply time-out, entry k-1 for Time_Count k
    QCheckBox* Chk_demo;
    QPushButton* Command1;
    QPushButton* Command3;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label4;
    QLabel* rateUnit;
    QLabel* timeOutUnit;

    // Ends the program at once, without the main window's exit handling. Tests replace it.
    std::function<void()> endProgram;

    void Command1_Click();  // OK
    void Command3_Click();  // shut down

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Form_Load();

    qz::ProgramState& s;
};
