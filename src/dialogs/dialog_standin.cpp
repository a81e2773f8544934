/*
 * Builds a placeholder dialog named and titled by the caller, with a note and a Close button that
 * rejects it; open() counts each showing in shownCount, then shows and raises the dialog.
 */
#include "dialog_standin.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

DialogStandIn::DialogStandIn(const QString& name, QWidget* parent) : QDialog(parent) {
    setObjectName(name);
    setWindowTitle(name);
    note_ = new QLabel(tr("This dialog is not built yet."));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addWidget(note_);
    v->addWidget(buttons);
}

void DialogStandIn::open() {
    ++shownCount;
    show();
    raise();
}
