/*
 * Fills and draws the main form's rule list, keeping the tree's top-level rows and m_rules in step
 * so row n always shows m_rules[n]. setRules and appendRule add a row and its rule together,
 * fillRow turns one rule into row texts, a check box and a tint, and refreshRow redraws one row
 * later. Readers map rows back to rules by index. copyChecks is the only path from the check boxes
 * back into the rules. drawRow adds grid lines on top of the normal painting when m_showGrid is
 * set.
 */
#include "rule/ui/CRuleListCtrl.h"
#include "core/ui/QtText.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace quenrix {

namespace {

// The tint follows the group's display number, so neighbouring groups differ: display numbers 1, 2
// and 3 give pale yellow, pale cyan and pale yellow. A rule with no group is white.
QColor rowColour(const QXRule& rule) {
    const QXRuleGroup* group = rule.group().get();
    if (!group) return QColor(0xFF, 0xFF, 0xFF);
    return group->displayNumber % 2 == 1 ? QColor(0xFF, 0xFF, 0xC0) : QColor(0xE0, 0xFF, 0xFF);
}

}  // namespace

CRuleListCtrl::CRuleListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(3);
    setHeaderLabels(
        {QStringLiteral("ルール名"), QStringLiteral("グループ"), QStringLiteral("詳細")});
    header()->resizeSection(kKindColumn, 150);
    header()->resizeSection(kGroupColumn, 150);
    header()->resizeSection(kDetailColumn, 500);
    // With stretching off, the detail column keeps its 500 pixels rather than filling the rest of
    // the width.
    header()->setStretchLastSection(false);
    // The rows are a flat list, so the tree's branch decoration and expanding are turned off.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The signal carries the row index, which is also the rule's index in m_rules.
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { emit ruleActivated(indexOfTopLevelItem(item)); });
}

void CRuleListCtrl::setShowGrid(bool show) {
    if (show == m_showGrid) return;
    m_showGrid = show;
    viewport()->update();
}

// The grid is drawn after the base painting so the lines lie over the row's background tint.
void CRuleListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QTreeWidget::drawRow(painter, option, index);
    if (!m_showGrid) return;
    // The lines of a table view: the right edge of every cell and the row's bottom edge,
    // in the style's grid colour.
    const QColor colour(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    painter->save();
    painter->setPen(colour);
    const QRect row = option.rect;
    const QHeaderView* head = header();
    for (int section = 0; section < head->count(); ++section) {
        if (head->isSectionHidden(section)) continue;
        // x is the last pixel column inside the cell: a column at 0 that is 150 wide gives x =
        // 149.
        const int x = columnViewportPosition(section) + columnWidth(section) - 1;
        painter->drawLine(x, row.top(), x, row.bottom());
    }
    painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    // save and restore keep the grid pen from reaching the painting of later rows.
    painter->restore();
}

void CRuleListCtrl::setRules(const QXRuleList& rules) {
    // Items and rules are cleared together so the row-to-rule index mapping starts empty on both
    // sides.
    clear();
    m_rules.clear();
    for (const auto& rule : rules) appendRule(rule);
}

void CRuleListCtrl::appendRule(const QXRulePtr& rule) {
    // The rule is stored before its item is added, so the new row's index matches the rule's index
    // in m_rules.
    m_rules.push_back(rule);
    auto* item = new QTreeWidgetItem;
    // ItemIsUserCheckable is what makes the enabled check box in the kind column clickable.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    fillRow(item, *rule);
    addTopLevelItem(item);
}

void CRuleListCtrl::refreshRow(int row) {
    QTreeWidgetItem* item = topLevelItem(row);
    // A row outside the list makes topLevelItem return null, and nothing changes.
    if (item && size_t(row) < m_rules.size()) fillRow(item, *m_rules[size_t(row)]);
}

void CRuleListCtrl::fillRow(QTreeWidgetItem* item, const QXRule& rule) {
    item->setText(kKindColumn, toQtText(rule.kindName()));
    QString group;
    // Group type 0 shows AND and any other value shows OR; an ungrouped rule leaves the column
    // empty.
    if (rule.group()) group = rule.groupType() == 0 ? QStringLiteral("AND") : QStringLiteral("OR");
    item->setText(kGroupColumn, group);
    item->setText(kDetailColumn, toQtText(rule.description()));
    item->setCheckState(kKindColumn, rule.enabled() ? Qt::Checked : Qt::Unchecked);
    // The tints are fixed, so the text colour is too, whatever the palette.
    const QBrush background(rowColour(rule));
    const QBrush foreground(Qt::black);
    for (int c = 0; c < columnCount(); ++c) {
        item->setBackground(c, background);
        item->setForeground(c, foreground);
    }
}

QXRulePtr CRuleListCtrl::ruleAt(int row) const {
    // A negative row or one past the end gives null rather than indexing out of range.
    if (row < 0 || size_t(row) >= m_rules.size()) return nullptr;
    return m_rules[size_t(row)];
}

QXRuleList CRuleListCtrl::selectedRules() const {
    QXRuleList selected;
    for (int row = 0; row < topLevelItemCount(); ++row) {
        // Rows are visited from the top, so the result follows row order, not the order of
        // selection.
        if (topLevelItem(row)->isSelected()) selected.push_back(m_rules[size_t(row)]);
    }
    return selected;
}

void CRuleListCtrl::copyChecks() {
    // The loop stops at whichever is shorter, the rows or the rules, and rows beyond that keep
    // their rule unchanged.
    for (int row = 0; row < topLevelItemCount() && size_t(row) < m_rules.size(); ++row) {
        m_rules[size_t(row)]->setEnabled(topLevelItem(row)->checkState(kKindColumn) == Qt::Checked);
    }
}

}  // namespace quenrix
