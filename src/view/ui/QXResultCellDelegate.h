// Draws a cell of the result list like the default delegate, the text shortened in the
// middle when asked; the first cell of a row that can never be ticked (a file under a
// reference target, QXResultListModel::kTickableRole false) is drawn disabled, its check
// box with it. The list's delegates derive from it. User-interface thread only.
#pragma once

#include <QStyle>
#include <QStyledItemDelegate>

#include "view/ui/QXResultListModel.h"

namespace quenrix {

class QXResultCellDelegate : public QStyledItemDelegate {
public:
    explicit QXResultCellDelegate(QObject* parent, bool elideMiddle = false)
        : QStyledItemDelegate(parent), m_elideMiddle(elideMiddle) {}

    // The style option a cell is drawn with (for the tests).
    void styleOf(QStyleOptionViewItem* option, const QModelIndex& index) const {
        initStyleOption(option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_elideMiddle) option->textElideMode = Qt::ElideMiddle;
        if (index.column() == 0 && !index.data(QXResultListModel::kTickableRole).toBool()) {
            option->state &= ~QStyle::State_Enabled;
        }
    }

private:
    bool m_elideMiddle;
};

}  // namespace quenrix
