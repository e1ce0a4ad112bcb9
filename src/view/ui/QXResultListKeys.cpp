/*
 * Turns a plain Space press on the result list into a tick change. The event filter installed on
 * the list catches the key, and toggleSelectedTicks sets every selected row to the opposite of the
 * current row's tick through the model, toggling only the rows that differ.
 */
#include "view/ui/QXResultListKeys.h"

#include <QKeyEvent>

#include "view/ui/QXFileListCtrl.h"
#include "view/ui/QXResultListModel.h"

namespace quenrix {

QXResultListKeys::QXResultListKeys(QXFileListCtrl& list) : QObject(&list), m_list(list) {
    list.installEventFilter(this);
}

bool QXResultListKeys::toggleSelectedTicks() {
    QXResultListModel* model = m_list.resultModel();
    if (!model || model->rowCount() == 0) return false;
    std::vector<size_t> rows = m_list.selectedRows();
    int current = m_list.currentIndex().row();
    if (current < 0 || current >= model->rowCount()) {
        if (rows.empty()) return false;
        current = int(rows.front());
    }
    if (rows.empty()) rows.push_back(size_t(current));
    // For example, the current row is unticked and rows 2, 5 and 7 are selected with only 5
    // ticked: tick is true, so only rows 2 and 7 are toggled. The model's toggleCheck refuses a
    // reference row, so such a row stays unticked.
    const bool tick = !model->record(current)->hasFlag(QXFileInfo::kCheck);
    for (size_t row : rows) {
        if (model->record(int(row))->hasFlag(QXFileInfo::kCheck) != tick) {
            model->toggleCheck(int(row));
        }
    }
    return true;
}

bool QXResultListKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            toggleSelectedTicks();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quenrix
