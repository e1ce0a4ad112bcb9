/*
 * A table view of search results that selects whole rows and ticks a row only when a left press
 * and its release both land in that row's check area. A double click elsewhere in a row, or the
 * context menu, opens the files. Paths stay native bytes throughout: they are percent-encoded into
 * file URLs so that a name in any encoding keeps its bytes, and the same encoding feeds the
 * launcher, drags and the clipboard. Header clicks and drags go out as signals. A drag's rebuild
 * is queued, and it is suppressed while restoreLogicalOrder moves sections back.
 */
#include "view/ui/QXFileListCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>

#include "core/QXLog.h"
#include "core/ui/QtText.h"
#include "tovy/TovUtf8.h"
#include "view/QXResultFormat.h"
#include "view/ui/QXDesktopOpen.h"
#include "view/ui/QXResultCellDelegate.h"
#include "view/ui/QXResultListModel.h"

namespace quenrix {

namespace {

// The file: URL of a path in its encoded form: every byte outside the unreserved set and
// "/" percent-encoded, so a name in any encoding comes back as the same bytes.
QByteArray encodedFileUrl(const std::string& nativePath) {
    return QByteArrayLiteral("file://") +
           QByteArray::fromStdString(nativePath).toPercentEncoding(QByteArrayLiteral("/"));
}

// The folder part of a path ("/" for a file in the root).
std::string_view folderOf(const std::string& nativePath) {
    // "/home/x.txt" gives "/home", "/x.txt" gives "/" (slash at 0), and a name without a slash
    // gives an empty view; the view points into nativePath and must not outlive it.
    const size_t slash = nativePath.rfind('/');
    if (slash == std::string::npos) return {};
    return std::string_view(nativePath).substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

QXFileListCtrl::QXFileListCtrl(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // The view itself never sorts: header clicks leave as headerClicked and the owner sorts.
    setSortingEnabled(false);
    setTextElideMode(Qt::ElideRight);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // m_pathDelegate is returned by itemDelegateForIndex for the path column; the default delegate
    // serves every other cell.
    m_pathDelegate = new QXResultCellDelegate(this, true);
    setItemDelegate(new QXResultCellDelegate(this));

    // Selected rows look the same whether or not the list has the focus.
    QPalette p = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, QColor(201, 224, 252));
        p.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    setPalette(p);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row height of the font's height, at least 16, plus 4; e.g. a 13-pixel font gives 20
    // and an 18-pixel one gives 22.
    rows->setDefaultSectionSize(std::max(fontMetrics().height(), 16) + 4);

    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::sectionClicked, this, &QXFileListCtrl::headerClicked);
    // The layout is rebuilt in the new order, which must wait until the header has
    // finished its own handling of the drop.
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        // restoreLogicalOrder moves sections itself; without this guard each of its moves would
        // queue a headerDragged as if the user had dragged.
        if (m_restoringOrder) return;
        QMetaObject::invokeMethod(this, &QXFileListCtrl::headerDragged, Qt::QueuedConnection);
    });
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& pos) {
        // Mapped to screen coordinates so the receiver can open its menu there without knowing the
        // header.
        emit headerMenuRequested(header->mapToGlobal(pos));
    });
}

void QXFileListCtrl::setResultModel(QXResultListModel* model) {
    m_model = model;
    setModel(model);
}

void QXFileListCtrl::restoreLogicalOrder() {
    QHeaderView* header = horizontalHeader();
    m_restoringOrder = true;
    // Each pass puts section `logical` at visual index `logical`; the sections still to place all
    // sit at that index or after it, so earlier ones stay put. E.g. visual order 2,0,1: 0 moves
    // from 1 to 0 (0,2,1), then 1 moves from 2 to 1 (0,1,2).
    for (int logical = 0; logical < header->count(); ++logical) {
        const int from = header->visualIndex(logical);
        if (from != logical) header->moveSection(from, logical);
    }
    m_restoringOrder = false;
}

std::vector<size_t> QXFileListCtrl::selectedRows() const {
    std::vector<size_t> rows;
    if (!selectionModel()) return rows;
    // Rows are checked against the current row count and sorted, so callers get paths in list
    // order, not click order.
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        if (index.row() >= 0 && index.row() < model()->rowCount())
            rows.push_back(size_t(index.row()));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QRect QXFileListCtrl::checkArea(int row) const {
    // An empty rect for no model, an out-of-range row or no columns; it contains no point, so a
    // press there never starts a tick.
    if (!m_model || row < 0 || row >= m_model->rowCount() || m_model->columnCount() == 0) return {};
    const QModelIndex index = m_model->index(row, 0);
    const QRect cell = visualRect(index);
    if (!cell.isValid()) return {};
    // Where the delegate puts the label of a cell with a check box and an icon.
    QStyleOptionViewItem option;
    // The area is measured, not drawn: a column-0 option with check, icon and a dummy label, whose
    // text rectangle tells where the label starts; everything left of it counts as the check area.
    initViewItemOption(&option);
    option.rect = cell;
    option.features |= QStyleOptionViewItem::HasCheckIndicator |
                       QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("x");
    // Without an icon size set, the style's small-icon size is assumed, so the icon's width is
    // still counted in.
    if (!option.decorationSize.isValid()) {
        const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        option.decorationSize = QSize(icon, icon);
    }
    const QRect label = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // Clamped to the cell so the area never spills out; e.g. a cell spanning 0..99 with the label
    // at 42 gives width 42.
    const int right = std::clamp(label.left(), cell.left(), cell.right() + 1);
    return QRect(cell.left(), cell.top(), right - cell.left(), cell.height());
}

Qt::TextElideMode QXFileListCtrl::elideModeOf(const QModelIndex& index) const {
    // Path cells are elided in the middle so both ends of a long path stay visible; the others use
    // the view's own mode.
    return itemDelegateForIndex(index) == m_pathDelegate ? Qt::ElideMiddle : textElideMode();
}

QAbstractItemDelegate* QXFileListCtrl::itemDelegateForIndex(const QModelIndex& index) const {
    // The key comes from the model's layout, so the path delegate follows the path column wherever
    // the layout puts it.
    if (m_model && index.isValid() && index.column() < m_model->columnCount() &&
        m_model->layout()[size_t(index.column())] == kColPath) {
        return m_pathDelegate;
    }
    return QTableView::itemDelegateForIndex(index);
}

void QXFileListCtrl::mousePressEvent(QMouseEvent* event) {
    m_pressedRow = -1;
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        const int row = indexAt(pos).row();
        // The row is remembered only for a left press inside its check area; the release must
        // match it.
        if (row >= 0 && checkArea(row).contains(pos)) m_pressedRow = row;
    }
    QTableView::mousePressEvent(event);
}

void QXFileListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    const int pressed = m_pressedRow;
    m_pressedRow = -1;
    // Set by mouseDoubleClickEvent: the release ending a double click is skipped, so the pair's
    // second click does not undo the first one's tick; both flags are cleared before use so each
    // pair starts fresh.
    const bool skip = m_skipRelease;
    m_skipRelease = false;
    QTableView::mouseReleaseEvent(event);
    if (skip || pressed < 0 || event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    // The release must fall on the same row's check area; moving off it cancels the tick.
    if (indexAt(pos).row() != pressed || !checkArea(pressed).contains(pos)) return;
    if (m_model && m_model->toggleCheck(pressed)) emit tickToggled(pressed);
}

void QXFileListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click of the pair has done its work; the second one only opens.
    m_skipRelease = true;
    m_pressedRow = -1;
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton || !m_model) return;
    const QPoint pos = event->position().toPoint();
    const int row = indexAt(pos).row();
    // A double click on the check area leaves the tick to the pair's first click and opens
    // nothing.
    if (row < 0 || row >= m_model->rowCount() || checkArea(row).contains(pos)) return;
    openFiles({m_model->record(row)->nativePath()});
}

std::vector<std::string> QXFileListCtrl::selectedPaths() const {
    std::vector<std::string> paths;
    if (!m_model) return paths;
    for (size_t row : selectedRows()) paths.push_back(m_model->record(int(row))->nativePath());
    return paths;
}

void QXFileListCtrl::openFiles(const std::vector<std::string>& nativePaths, bool folders) {
    for (const std::string& path : nativePaths) {
        // The UTF-8 decoding is only for the name shown in the box or the log; the launcher gets
        // the encoded bytes.
        const std::wstring shown = displayText(tovy::fromUtf8(path));
        if (m_prompt) {
            // With a prompt, the first failure shows its box and ends the loop, so a missing
            // launcher gives one box, not one per file; without one, failures are logged and the
            // rest are still tried.
            if (!openWithDesktop(fileUrl(path), shown,
                                 folders ? QXOpenKind::Folder : QXOpenKind::File, *m_prompt)) {
                return;
            }
        } else if (!QDesktopServices::openUrl(fileUrl(path))) {
            QXLog::Write(L"QXFileListCtrl : open : %s", shown.c_str());
        }
    }
}

void QXFileListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    const std::vector<std::string> paths = selectedPaths();
    if (paths.empty()) return;
    const std::string_view folder = folderOf(paths.front());
    // 開く and フォルダを開く appear only when every selected path shares the first one's folder; e.g. /a/x
    // and /a/y do, /a/x and /b/y do not.
    const bool oneFolder = std::all_of(paths.begin(), paths.end(), [&](const std::string& path) {
        return folderOf(path) == folder;
    });

    QMenu menu(this);
    QAction* open = nullptr;
    QAction* openFolder = nullptr;
    if (oneFolder) {
        open = menu.addAction(QStringLiteral("開く"));
        openFolder = menu.addAction(QStringLiteral("フォルダを開く"));
        menu.addSeparator();
    }
    QAction* copy = menu.addAction(QStringLiteral("コピー"));
    QAction* chosen = menu.exec(event->globalPos());
    if (!chosen) return;
    if (chosen == copy) {
        QApplication::clipboard()->setMimeData(fileListData(paths));
    } else if (chosen == open) {
        openFiles(paths);
    } else if (chosen == openFolder) {
        openFiles({std::string(folder)}, true);
    }
}

// The allowed actions passed in are ignored: the drag offers copy and link, copy by default, and
// carries the selected paths.
void QXFileListCtrl::startDrag(Qt::DropActions) {
    const std::vector<std::string> paths = selectedPaths();
    if (paths.empty()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(fileListData(paths));
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

QUrl QXFileListCtrl::fileUrl(const std::string& nativePath) {
    return QUrl::fromEncoded(encodedFileUrl(nativePath));
}

QMimeData* QXFileListCtrl::fileListData(const std::vector<std::string>& nativePaths) {
    QByteArray uris;
    QByteArray gnome = QByteArrayLiteral("copy");
    QStringList text;
    for (const std::string& path : nativePaths) {
        const QByteArray url = encodedFileUrl(path);
        uris += url + QByteArrayLiteral("\r\n");
        gnome += '\n' + url;
        text.push_back(toQtText(tovy::fromUtf8(path)));
    }
    // The clipboard or drag it is handed to takes ownership of the returned data.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), uris);
    // What the GNOME family of file managers pastes from.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    data->setText(text.join(QLatin1Char('\n')));
    return data;
}

}  // namespace quenrix
