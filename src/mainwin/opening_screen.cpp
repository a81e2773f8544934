/*
 * Builds the start-up window shown while the program first connects: a 64-pixel gradient image
 * beside two title lines, then two text lines and a progress bar without text, stacked vertically.
 * MainDisp::setOpeningProgress sets and repaints the bar while the first read holds the event
 * loop. MainDisp::finishOpening closes the window and schedules its deletion.
 */
#include "opening_screen.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "maindisp.h"
#include "stored_text.h"

OpuningDisp::OpuningDisp(QWidget* parent) : QDialog(parent) {
    setObjectName("OpuningDisp");
    Label4 = new QLabel("ZRQ-QZ001M");
    Label2 = new QLabel("QZ-510 (RMX-510) Monitoring Software");
    Label1 = new QLabel;
    Label3 = new QLabel;
    Image1 = new QLabel;
    Image1->setFixedSize(64, 64);
    Image1->setStyleSheet("QLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #c0392b, stop:1 #f39c12);"
                          " border-radius: 8px; }");
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    // setOpeningProgress truncates its float value to an int within this range.
    ProgressBar1->setRange(0, 1335);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    QFont big = Label2->font();
    // The product title is four points larger than the label's own font, and bold.
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    Label2->setFont(big);
    auto* v = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(Image1);
    auto* titles = new QVBoxLayout;
    titles->addWidget(Label4);
    titles->addWidget(Label2);
    head->addLayout(titles);
    v->addLayout(head);
    v->addWidget(Label1);
    v->addWidget(Label3);
    v->addWidget(ProgressBar1);
    // Load handling: caption, company, the request to wait.
    setWindowTitle(T(1));
    // The texts come from the program's string table, so they follow its language.
    Label1->setText(T(2));
    Label3->setText(T(16));
    setMinimumWidth(420);
    qz::usePlainText(this);  // names and stored texts are never read as markup
}
