/*
 * Base dialog for rule editors: an OK and Cancel row below a body layout that the editors fill.
 * run sizes the dialog, places it and executes it modally. accept closes it only when takeInput
 * agrees, so bad input keeps it open. The helpers make combo boxes and digits-only edits and move
 * indexes in and out of combo boxes with range checks.
 */
#include "rule/ui/CRuleEditDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/QXQtPrompt.h"
#include "core/ui/QtPlacement.h"

namespace quenrix {

CRuleEditDlg::CRuleEditDlg(const QString& caption, QWidget* parent) : QDialog(parent) {
    setWindowTitle(caption);
    auto* ok = named(new QPushButton(QStringLiteral("OK"), this), 1);
    ok->setDefault(true);
    auto* cancel = named(new QPushButton(QStringLiteral("キャンセル"), this), 2);
    // Enter triggers OK, the default button, even when Cancel has focus.
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CRuleEditDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CRuleEditDlg::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    m_body = new QVBoxLayout;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_body);
    layout->addLayout(buttons);
    // The dialog keeps the size its controls need.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool CRuleEditDlg::run() {
    adjustSize();
    // Made now, the window knows its frame where the platform tells it before showing.
    create();
    // Centred over the main window and kept on its screen, also when it is large (the
    // script dialog).
    centreOnOwner(*this);
    return exec() == QDialog::Accepted;
}

void CRuleEditDlg::accept() {
    // When takeInput fails the dialog stays open; showInputError is there to tell the user why.
    if (takeInput()) QDialog::accept();
}

void CRuleEditDlg::showInputError(const std::wstring& message, const std::wstring& caption) {
    QXQtPrompt prompt(this);
    // With no caption the box shows a warning icon; with a caption it shows an information icon.
    prompt.messageBox(message, caption, caption.empty() ? QXIcon::Warning : QXIcon::Information);
}

QComboBox* CRuleEditDlg::makeCombo(int id, const QStringList& items, QWidget* parent) {
    auto* combo = named(new QComboBox(parent), id);
    combo->addItems(items);
    return combo;
}

QLineEdit* CRuleEditDlg::makeDigitsEdit(int id, QWidget* parent) {
    auto* edit = named(new QLineEdit(parent), id);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

void CRuleEditDlg::selectItem(QComboBox* combo, int32_t index) {
    // An index outside the list clears the selection (-1) rather than keeping the old one.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? int(index) : -1);
}

int32_t CRuleEditDlg::selectedItem(const QComboBox* combo, int32_t previous) {
    const int index = combo->currentIndex();
    // With nothing selected the caller's previous value is kept.
    return index >= 0 ? int32_t(index) : previous;
}

}  // namespace quenrix
