/*
 * Builds the undo dialog: a list of the most recent journal runs, newest at the top, each item
 * carrying its run id in Qt::UserRole, and a button that undoes the selected run. The constructor
 * lays out the widgets, wires the signals and fills the list through refresh(). undoSelected()
 * reads the id back through selectedRun() and asks for confirmation through the shared QXPrompt,
 * with No as the default. It then calls undoRun(), reports the result and refreshes, so the list
 * is reloaded from the journal after every undo.
 */
#include "tool/ui/CUndoDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/QXPrompt.h"
#include "tool/QXJournal.h"
#include "tool/QXUndo.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// Converts the wide-string texts from the journal helpers into QString for the list items.
QString qt(const std::wstring& text) {
    return QString::fromStdWString(text);
}

}  // namespace

CUndoDlg::CUndoDlg(QXPrompt& prompt, QWidget* parent) : QDialog(parent), m_prompt(prompt) {
    setWindowTitle(QStringLiteral("元に戻す"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("ごみ箱へ移動したファイルと移動したファイルを、元の場所に戻します。\n"
                       "元の場所に別のファイルがあるときは、そのファイルは戻しません。"),
        this));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("runs"));
    m_list->setMinimumWidth(560);
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(this);
    m_undo = buttons->addButton(QStringLiteral("元に戻す"), QDialogButtonBox::ActionRole);
    m_undo->setObjectName(QStringLiteral("undo"));
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_undo, &QPushButton::clicked, this, [this] { undoSelected(); });
    // Keeps the undo button enabled only while some row is current; the row is -1 when none is.
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_undo->setEnabled(row >= 0); });
    refresh();
}

void CUndoDlg::refresh() {
    m_list->clear();
    const std::vector<QXJournalRun> runs = listJournalRuns();
    int shown = 0;
    // Iterates from the back, so the last entries of runs come first. shown stops the list at
    // kRecentRuns: with 80 runs, only the last 50 are listed.
    for (auto run = runs.rbegin(); run != runs.rend() && shown < kRecentRuns; ++run, ++shown) {
        auto* item = new QListWidgetItem(qt(describeRun(*run)), m_list);
        // The id is stored in UserRole so selectedRun() can read it back without parsing the
        // display text.
        item->setData(Qt::UserRole, QString::fromStdString(run->id));
    }
    if (m_list->count() > 0) m_list->setCurrentRow(0);
    m_undo->setEnabled(m_list->count() > 0);
}

std::string CUndoDlg::selectedRun() const {
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

bool CUndoDlg::undoSelected() {
    const std::string runId = selectedRun();
    if (runId.empty()) return false;
    const std::wstring question =
        L"処理 " + tovy::fromUtf8(runId) +
        L" でごみ箱へ移動したファイルと移動したファイルを、元の場所に戻します。\n"
        L"よろしいですか？\n\n削除したファイルと上書きしたファイルは元に戻せません。";
    if (m_prompt.messageBox(question, L"確認", QXIcon::Question, QXButtons::YesNoDefaultNo) !=
        QXAnswer::Yes) {
        return false;
    }
    const QXUndoResult result = undoRun(runId);
    // Any file left in place or any failure switches the report to a warning icon.
    const bool clean = result.inTheWay.empty() && result.failed.empty();
    m_prompt.messageBox(describeUndo(result), L"元に戻す",
                        clean ? QXIcon::Information : QXIcon::Warning, QXButtons::Ok);
    // Reloads the list after the report, which makes the first row current again.
    refresh();
    return true;
}

}  // namespace quenrix
