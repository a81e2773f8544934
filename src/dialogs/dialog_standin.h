#pragma once
// A setting dialog that is not built yet: opened from the right place, it says so and keeps
// what its caller prepared, so that the caller's part can be seen working.

#include <QDialog>

class QLabel;

class DialogStandIn : public QDialog {
public:
    DialogStandIn(const QString& name, QWidget* parent = nullptr);

    // What the caller prepared: the entered-value caption, the option frame shown and the
    // option button selected (-1: none), the unit text.
    QString change_data;
    QString frameShown;
    int optionSelected = -1;
    QString unitText;
    int shownCount = 0;

    void open();

private:
    QLabel* note_;
};
