// The result list's keyboard beside the table's own (arrows, Shift, Ctrl+A selects every
// row): Space ticks or unticks the selected rows, all alike, to the opposite of the
// current row's tick, as a list with check boxes does. An event filter on the list,
// made by the list's owner; user-interface thread only.
#pragma once

#include <QObject>

namespace quenrix {

class QXFileListCtrl;

class QXResultListKeys : public QObject {
    Q_OBJECT
public:
    // Watches `list`; a child of it.
    explicit QXResultListKeys(QXFileListCtrl& list);

    // Space: the selected rows (the current one when none is selected) get the opposite
    // of the current row's tick. False when the list has no rows.
    bool toggleSelectedTicks();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QXFileListCtrl& m_list;
};

}  // namespace quenrix
