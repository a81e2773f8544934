#pragma once
// SubDisp_About: the version dialog. It also carries the operator's send wait and, behind an
// access code, the two heater-burnout item codes that the full read sends.
//
// Opened modeless and without an owner; it deletes itself when it closes, so that each
// opening loads it afresh.

#include <QDialog>
#include <QWidget>
#include <array>

#include "program_state.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace valmor {
class STDComm;
}

// Up-down arrows that step a position within a range and show no number of their own.
class UpDownArrows : public QWidget {
    Q_OBJECT
public:
    explicit UpDownArrows(QWidget* parent = nullptr);

    int value() const { return value_; }
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    void setRange(int low, int high);
    // Clamped to the range; valueChanged only when the position moves.
    void setValue(int v);

    QToolButton* up;
    QToolButton* down;

signals:
    void valueChanged(int value);

private:
    int value_ = 0, min_ = 0, max_ = 100;
};

class SubDisp_About : public QDialog {
public:
    explicit SubDisp_About(qz::ProgramState& state, QWidget* parent = nullptr);

    // The main window's communication object; OK hands it the wait. May stay null.
    valmor::STDComm* QZ510Com = nullptr;

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label6;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label2;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Lbl_Wait;
    UpDownArrows* UpDown1;
    QLineEdit* Text1;
    QPushButton* Command1;
    QGroupBox* MaintenanceFrame;
    std::array<QLabel*, 2> Label5{};
    std::array<QLineEdit*, 2> Text2{};  // 0: RMX-510, 1: QZ-510

    void Text1_Change();
    void UpDown1_Change();
    void Command1_Click();  // OK

private:
    void Form_Load();

    qz::ProgramState& s;
};
