#include "subdisp_history.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "program_strings.h"

SubDisp_History::SubDisp_History(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("SubDisp_History");
    setWindowTitle(QString::fromStdString(platform::ResText(520)));
    MSFlexGrid1 = new QTableWidget(101, 4, this);  // rows 1..101 of the grid; its head row is the header
    MSFlexGrid1->setObjectName("MSFlexGrid1");
    // The head texts come from the grid's format string: "<" aligns left, "|" ends a column.
    const QString format = QString::fromStdString(platform::ResText(521) + platform::ResText(522));
    QStringList heads;
    for (QString part : format.split('|')) heads << part.remove('<').trimmed();
    MSFlexGrid1->setHorizontalHeaderLabels(heads.mid(0, 4));
    MSFlexGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    MSFlexGrid1->verticalHeader()->hide();
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* v = new QVBoxLayout(this);
    v->addWidget(MSFlexGrid1);
    resize(640, 400);
}

void SubDisp_History::setCell(int row, int col, const QString& text) {
    if (row < 1 || row > 101 || col < 0 || col > 3) return;
    auto* item = MSFlexGrid1->item(row - 1, col);
    if (!item) MSFlexGrid1->setItem(row - 1, col, item = new QTableWidgetItem);
    item->setText(text);
}

QString SubDisp_History::cell(int row, int col) const {
    auto* item = (row >= 1 && row <= 101) ? MSFlexGrid1->item(row - 1, col) : nullptr;
    return item ? item->text() : QString();
}
