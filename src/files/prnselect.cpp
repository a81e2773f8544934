#include "prnselect.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "messagebox.h"
#include "program_strings.h"
#include "stored_text.h"

namespace {
QString text(int id) { return QString::fromStdString(platform::ResText(id)); }
}  // namespace

prnselect::prnselect(const qz::PrinterList& printers, qz::PrinterChoice& choice, QWidget* parent)
    : QDialog(parent), printers_(printers), choice_(choice) {
    setObjectName("prnselect");
    prnName = new QComboBox;
    prnName->setObjectName("prnName");
    prnName->setEditable(true);
    // A typed name stays as typed: not added to the list, not completed to a listed name
    // that begins with it or differs only in case.
    prnName->setInsertPolicy(QComboBox::NoInsert);
    prnName->setCompleter(nullptr);
    prnName->setMinimumWidth(260);
    Label1 = new QLabel;
    Label1->setObjectName("Label1");
    Label1->setBuddy(prnName);
    prnOK = new QPushButton("OK");
    prnOK->setObjectName("prnOK");
    prnOK->setDefault(true);
    prnCancel = new QPushButton;
    prnCancel->setObjectName("prnCancel");

    auto* v = new QVBoxLayout(this);
    v->addWidget(Label1);
    v->addWidget(prnName);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(prnOK);
    buttons->addWidget(prnCancel);
    v->addLayout(buttons);
    setSizeGripEnabled(false);

    connect(prnOK, &QPushButton::clicked, this, &prnselect::prnOK_Click);
    connect(prnCancel, &QPushButton::clicked, this, &prnselect::prnCancel_Click);
    Form_Load();
    qz::usePlainText(this);  // printer names are never read as markup
}

void prnselect::Form_Load() {
    setWindowTitle(text(32));
    Label1->setText(text(35));
    prnCancel->setText(text(46));
    const QString current = qz::currentPrinterName(printers_, choice_);
    const std::vector<QString> names = printers_.deviceNames();
    if (current.isEmpty() || names.empty()) {
        // No printer at all (also when the one chosen earlier has gone with the others): the
        // dialog opens with an empty list.
        platform::msgBox(platform::ResText(57), platform::MsgOkOnly, std::string());
        return;
    }
    choice_.PrinterIndex = FindPrinterIndex(current);
    prnName->clear();
    for (const QString& name : names) prnName->addItem(name);
    // The list opens on the current printer (adding the first entry selected that one); the
    // text field shows its name also when it is no longer listed.
    prnName->setCurrentIndex(choice_.PrinterIndex);
    prnName->setEditText(current);
}

int prnselect::FindPrinterIndex(const QString& name) const {
    const std::vector<QString> names = printers_.deviceNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

void prnselect::prnOK_Click() {
    QApplication::beep();
    choice_.PrinterIndex = FindPrinterIndex(prnName->currentText());
    done(ByOK);
}

void prnselect::prnCancel_Click() {
    QApplication::beep();
    choice_.PrinterIndex = -2;
    done(ByCancel);
}

namespace qz {

void SelectPrinter(const PrinterList& printers, PrinterChoice& choice, QWidget* parent,
                   const std::function<void(prnselect&)>& showModal) {
    for (;;) {
        prnselect dialog(printers, choice, parent);
        showModal(dialog);
        if (choice.PrinterIndex == -2) return;
        const std::vector<QString> names = printers.deviceNames();
        const bool named = choice.PrinterIndex >= 0 && choice.PrinterIndex < static_cast<int>(names.size());
        if (named) {
            choice.current = names[choice.PrinterIndex];
            return;
        }
        // The close box leaves the index of the load; when that names no installed printer
        // there is nothing to make current, and showing the dialog again would trap the
        // operator.
        if (dialog.result() == prnselect::ByCloseBox) return;
    }
}

}  // namespace qz
