#pragma once
// SubDisp_History: the alarm history window and its grid. The link writes new records into
// the grid whether or not the window is shown.

#include <QWidget>

class QTableWidget;

class SubDisp_History : public QWidget {
    Q_OBJECT
public:
    explicit SubDisp_History(QWidget* parent = nullptr);
    QTableWidget* MSFlexGrid1 = nullptr;
    void setCell(int row, int col, const QString& text);
    QString cell(int row, int col) const;
};
