#pragma once
// prnselect: the printer selection dialog, and the selection command that shows it until the
// operator picks an installed printer, cancels or closes it.

#include <QDialog>
#include <functional>

#include "printing.h"

class QComboBox;
class QLabel;
class QPushButton;

class prnselect : public QDialog {
    Q_OBJECT
public:
    // How the dialog was closed (its result code).
    enum Closed { ByCloseBox = QDialog::Rejected, ByOK = QDialog::Accepted, ByCancel = 2 };

    // Form_Load runs here: the list is filled and PrinterIndex set to the current printer's
    // position.
    prnselect(const qz::PrinterList& printers, qz::PrinterChoice& choice, QWidget* parent = nullptr);

    QComboBox* prnName;
    QLabel* Label1;
    QPushButton* prnOK;
    QPushButton* prnCancel;

    // Position of the installed printer with exactly this device name, or -1.
    int FindPrinterIndex(const QString& name) const;

    void prnOK_Click();
    void prnCancel_Click();

private:
    void Form_Load();
    const qz::PrinterList& printers_;
    qz::PrinterChoice& choice_;
};

namespace qz {

// The selection command: shows the dialog (showModal returns once it has closed) and makes the
// chosen printer current. An unknown name shows the dialog again; Cancel, or the close box
// while no installed printer is named, ends with the current printer unchanged.
void SelectPrinter(const PrinterList& printers, PrinterChoice& choice, QWidget* parent,
                   const std::function<void(prnselect&)>& showModal);

}  // namespace qz
