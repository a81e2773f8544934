#include "subdisp_history.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "exit_on_escape.h"
#include "program_strings.h"

namespace {

QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

}  // namespace

SubDisp_History::SubDisp_History(qz::ProgramState& state, QWidget* parent)
    : QWidget(parent, Qt::Window), s(state) {
    setObjectName("SubDisp_History");
    // Unloading loses nothing: the next opening fills the grid from the ring again.
    setAttribute(Qt::WA_DeleteOnClose);

    MSFlexGrid1 = new QTableWidget(kGridRows - 1, kGridCols, this);
    MSFlexGrid1->setObjectName("MSFlexGrid1");
    MSFlexGrid1->verticalHeader()->hide();  // no fixed column
    MSFlexGrid1->verticalHeader()->setDefaultSectionSize(MSFlexGrid1->fontMetrics().height() + 6);
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    MSFlexGrid1->setWordWrap(false);
    MSFlexGrid1->horizontalHeader()->setStretchLastSection(true);
    MSFlexGrid1->horizontalHeader()->setHighlightSections(false);
    for (int r = 0; r < kGridRows - 1; ++r)
        for (int c = 0; c < kGridCols; ++c) MSFlexGrid1->setItem(r, c, new QTableWidgetItem);

    for (int i : {1, 2}) {
        Command1[i] = new QPushButton(this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setAutoDefault(false);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1[1]);
    buttons->addWidget(Command1[2]);
    auto* all = new QVBoxLayout(this);
    all->addWidget(MSFlexGrid1);
    all->addLayout(buttons);

    exitOnEscape(this, Command1[2]);
    Form_Load();
}

void SubDisp_History::Form_Load() {
    setWindowTitle(text(520));

    // The grid's format string: "|" ends a column, a leading "<" aligns it left, and each
    // column is as wide as its head text with the trailing blanks; the 88 blanks after the
    // last head widen the contents column.
    const QString format = text(521) + text(522) + QString(88, QChar(' '));
    const QStringList heads = format.split(QChar('|'));
    // Those widths suit narrow digits; here a date or time could come out cut, so those two
    // columns are at least as wide as their longest text.
    const QString longest[kGridCols] = {QStringLiteral("8888/88/88"), QStringLiteral("88:88:88 PM"), {}, {}};
    const QFontMetrics metrics = MSFlexGrid1->horizontalHeader()->fontMetrics();
    const QFontMetrics cellMetrics = MSFlexGrid1->fontMetrics();
    int gridWidth = 0;
    for (int c = 0; c < kGridCols; ++c) {
        QString head = c < heads.size() ? heads[c] : QString();
        if (head.startsWith(QChar('<'))) head.remove(0, 1);
        auto* item = new QTableWidgetItem(head.trimmed());
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        MSFlexGrid1->setHorizontalHeaderItem(c, item);
        const int width = std::max(metrics.horizontalAdvance(head), cellMetrics.horizontalAdvance(longest[c])) +
                          2 * metrics.averageCharWidth();
        MSFlexGrid1->setColumnWidth(c, width);
        gridWidth += width;
    }

    Command1[1]->setText(text(779));
    Command1[2]->setText(text(767));

    // Wide enough for all four columns beside the scroll bar.
    const int frame = 2 * MSFlexGrid1->frameWidth();
    const auto margins = layout()->contentsMargins();
    resize(gridWidth + frame + MSFlexGrid1->verticalScrollBar()->sizeHint().width() + margins.left() +
               margins.right(),
           420);
}

void SubDisp_History::setCell(int row, int col, const QString& text) {
    if (row < 0 || row >= kGridRows || col < 0 || col >= kGridCols) return;
    auto* item = row == 0 ? MSFlexGrid1->horizontalHeaderItem(col) : MSFlexGrid1->item(row - 1, col);
    item->setText(text);
}

QString SubDisp_History::cell(int row, int col) const {
    if (row < 0 || row >= kGridRows || col < 0 || col >= kGridCols) return {};
    const auto* item = row == 0 ? MSFlexGrid1->horizontalHeaderItem(col) : MSFlexGrid1->item(row - 1, col);
    return item->text();
}

void SubDisp_History::showFromRing() {
    for (int row = 1; row <= qz::kHistoryRows; ++row)
        for (int col = 0; col < kGridCols; ++col)
            setCell(row, col, QString::fromStdString(s.HistoryRows[row - 1][col]));
    show();
    raise();
    activateWindow();
}

void SubDisp_History::Command1_Click(int Index) {
    switch (Index) {
    case 1:  // Erase, without a question; the history file keeps every event.
        s.HistoryRow = 1;
        for (int row = 1; row <= qz::kHistoryRows; ++row) {
            for (int col = 0; col < kGridCols; ++col) {
                setCell(row, col, QString());
                s.HistoryRows[row - 1][col].clear();
            }
        }
        break;
    case 2:  // Exit
        close();
        break;
    default:
        break;
    }
}
