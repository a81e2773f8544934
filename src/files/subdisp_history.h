#pragma once
// SubDisp_History: the alarm history window. Its grid shows the history ring in slot order;
// the link writes each new event into the grid too, whether or not the window is shown.

#include <QWidget>
#include <array>

#include "program_state.h"

class QPushButton;
class QTableWidget;

class SubDisp_History : public QWidget {
    Q_OBJECT
public:
    // Grid rows 0..101: row 0 the head, rows 1..100 ring slots 0..99, row 101 stays empty.
    static constexpr int kGridRows = 102;
    static constexpr int kGridCols = 4;

    // Form_Load runs here; the window starts hidden. Exit (or Escape) and the close box unload it
    // (the instance deletes itself), so holders keep it in a QPointer.
    explicit SubDisp_History(qz::ProgramState& state, QWidget* parent = nullptr);

    // Body rows 1..101 of the grid; the head row is the table's header.
    QTableWidget* MSFlexGrid1;
    // Index 1 Erase, 2 Exit; there is no button 0.
    std::array<QPushButton*, 3> Command1{};

    // Cell text of grid row 0..101, column 0..3; a cell outside the grid is ignored / "".
    void setCell(int row, int col, const QString& text);
    QString cell(int row, int col) const;

    // numhyst_Click: rows 1..100 from the ring, then shown modeless (and brought to front).
    void showFromRing();

    void Command1_Click(int Index);

private:
    void Form_Load();

    qz::ProgramState& s;
};
