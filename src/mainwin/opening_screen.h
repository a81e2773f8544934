#pragma once
// OpuningDisp: shown while the program connects and reads the controllers the first time.

#include <QDialog>

class QLabel;
class QProgressBar;

class OpuningDisp : public QDialog {
    Q_OBJECT
public:
    explicit OpuningDisp(QWidget* parent = nullptr);
    QLabel *Label1, *Label2, *Label3, *Label4, *Image1;
    QProgressBar* ProgressBar1;
};
