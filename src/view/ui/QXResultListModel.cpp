/*
 * Presents the document's results as a table whose cells are formatted on demand from each record
 * and the column layout. fill, clear and reload reset the model and recount the ticks from the
 * records. setCheck moves m_tickedCount and m_tickedSize with each single check-bit change, and
 * both toggleCheck and setData go through it. While drawing, data asks the metadata loader for the
 * kinds a row lacks, and it keeps one icon per file type in m_icons, reached through each record's
 * iconIndex. Every tick change ends with ticksChanged.
 */
#include "view/ui/QXResultListModel.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>

#include "core/ui/QtText.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXAppSettings.h"
#include "view/QXColumnMetadata.h"
#include "view/QXResultFormat.h"
#include "view/ui/QXMetadataLoader.h"

namespace quenrix {

namespace {

// A stored colour 0x00BBGGRR.
QColor colorOf(uint32_t c) {
    // For example, 0x00336699 gives red 0x99, green 0x66 and blue 0x33; the top byte is ignored.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

}  // namespace

// The layout is parsed from the stored column settings. m_layoutMetadata is derived from m_layout,
// which is declared before it and so is already built.
QXResultListModel::QXResultListModel(CQuenrixDoc& doc, QObject* parent)
    : QAbstractTableModel(parent),
      m_doc(doc),
      m_layout(parseColumnLayout(QXAppSettings::instance().columns)),
      m_layoutMetadata(columnsMetadata(m_layout)) {}

// A full reset rather than column inserts: any column may change its type, so views read every
// cell and header section again.
void QXResultListModel::setLayout(QXColumnLayout layout) {
    beginResetModel();
    m_layout = std::move(layout);
    m_layoutMetadata = columnsMetadata(m_layout);
    endResetModel();
}

// When a type appears more than once, the leftmost logical column is returned.
int QXResultListModel::columnOfType(int32_t type) const {
    for (size_t j = 0; j < m_layout.size(); ++j) {
        if (m_layout[j] == type) return int(j);
    }
    return -1;
}

// The list is assigned to the document first, so applyFillTicks sets the ticks on the document's
// own records. Those ticks bypass setCheck, so the counters are then rebuilt from scratch by
// recount.
void QXResultListModel::fill(const QXFileList& matches, bool imported) {
    beginResetModel();
    m_doc.results = matches;
    applyFillTicks(m_doc.results, imported);
    recount();
    endResetModel();
    emit ticksChanged();
}

// The counters are zeroed directly, which is what recount would give for an empty list.
void QXResultListModel::clear() {
    beginResetModel();
    m_doc.results.clear();
    m_tickedCount = 0;
    m_tickedSize = 0;
    endResetModel();
    emit ticksChanged();
}

void QXResultListModel::reload() {
    beginResetModel();
    recount();
    endResetModel();
    emit ticksChanged();
}

// There is no reset here, so the selection and scroll position stay. One dataChanged over the
// whole table redraws the check boxes and the display text.
void QXResultListModel::refreshChecks() {
    recount();
    // On an empty table this guard keeps index() from being asked for row or column -1.
    if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::CheckStateRole, Qt::DisplayRole});
    }
    emit ticksChanged();
}

void QXResultListModel::recount() {
    const QXTickCount ticks = countTicks(m_doc.results);
    m_tickedCount = ticks.count;
    m_tickedSize = ticks.size;
}

// setCheck is the only place a single check bit changes, and the counters move with it. A request
// for the current state returns early so they cannot drift. Example: ticking a 4096-byte file
// while 2 files of 10000 bytes are ticked gives 3 and 14096.
void QXResultListModel::setCheck(QXFileInfo& file, bool checked) {
    if (checked == file.hasFlag(QXFileInfo::kCheck)) return;
    // A file under a reference target is never ticked.
    if (checked && file.hasFlag(QXFileInfo::kReference)) return;
    if (checked) {
        file.addFlags(QXFileInfo::kCheck);
        ++m_tickedCount;
        m_tickedSize += file.size();
    } else {
        file.clearFlags(QXFileInfo::kCheck);
        --m_tickedCount;
        m_tickedSize -= file.size();
    }
}

// An unticked reference row cannot be ticked, so the call returns false; a ticked one can still be
// unticked. The whole row is repainted, and max(0, …) keeps the right edge at column 0 when there
// are no columns.
bool QXResultListModel::toggleCheck(int row) {
    if (row < 0 || row >= rowCount()) return false;
    QXFileInfo& file = *record(row);
    if (file.hasFlag(QXFileInfo::kReference) && !file.hasFlag(QXFileInfo::kCheck)) return false;
    setCheck(file, !file.hasFlag(QXFileInfo::kCheck));
    emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)),
                     {Qt::CheckStateRole});
    emit ticksChanged();
    return true;
}

// The reorder is bracketed by layout signals instead of a reset. The group ordering runs after the
// sort and gets the reverse of ascending, so a descending sort puts the biggest groups first.
void QXResultListModel::sortBy(int32_t type, bool ascending, bool groupsBySize) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    sortResults(m_doc.results, type, ascending);
    if (groupsBySize) orderGroupsBySize(m_doc.results, !ascending);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void QXResultListModel::setGroupColouring(bool on) {
    if (on == m_groupColouring) return;
    m_groupColouring = on;
    if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole});
    }
}

// There is no bounds check: callers must pass 0 <= row < rowCount().
const QXFileInfoPtr& QXResultListModel::record(int row) const {
    return m_doc.results[size_t(row)];
}

// Fast path: a record whose icon is known reuses its slot. The bounds check sends an out-of-range
// iconIndex to a fresh lookup instead of reading past m_icons.
QIcon QXResultListModel::iconOf(QXFileInfo& file) const {
    if (file.hasFlag(QXFileInfo::kIconKnown) && file.iconIndex >= 0 &&
        size_t(file.iconIndex) < m_icons.size()) {
        return m_icons[size_t(file.iconIndex)];
    }
    // The file type decides the icon; the name's extension is enough to tell it, so the
    // file itself is not opened.
    static const QMimeDatabase mimes;
    // The native bytes are decoded with Qt's file-name codec, so QFileInfo names the same file.
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(file.nativePath())));
    // All folders map to the single key inode/directory and so share one slot.
    const bool folder = file.stat().isDirectory();
    const QString type = folder ? QStringLiteral("inode/directory")
                                : mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
    auto it = m_iconOfType.constFind(type);
    int32_t slot;
    if (it != m_iconOfType.constEnd()) {
        slot = *it;
    } else {
        // A new type takes the next slot at the end of m_icons. Slots are only ever appended, so
        // an iconIndex once set stays valid.
        slot = int32_t(m_icons.size());
        QIcon icon = folder ? m_iconProvider.icon(QAbstractFileIconProvider::Folder)
                            : m_iconProvider.icon(info);
        // Without an icon theme the provider may have nothing: the style's file icon.
        if (icon.isNull()) {
            icon = QApplication::style()->standardIcon(folder ? QStyle::SP_DirIcon
                                                              : QStyle::SP_FileIcon);
        }
        m_icons.push_back(icon);
        m_iconOfType.insert(type, slot);
    }
    // Storing the slot in the record lets the next call for it skip the type lookup. This write is
    // why the icon members are mutable while data stays const.
    file.iconIndex = slot;
    file.addFlags(QXFileInfo::kIconKnown);
    return m_icons[size_t(slot)];
}

int QXResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_doc.results.size());
}

int QXResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_layout.size());
}

QVariant QXResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
        return {};
    }
    QXFileInfo& file = *record(index.row());
    const int32_t type = m_layout[size_t(index.column())];
    switch (role) {
        case Qt::DisplayRole:
            // A row drawn without the metadata its columns show: one read for all of them,
            // on the loader's worker; the row is drawn again when it arrives.
            if (m_metadataLoader && columnMetadata(type) != kMetadataNone) {
                // missing is measured against every kind the layout reads, not just this column's,
                // so one request covers the whole row. The loader ignores a record that already
                // has a read pending, so repaints add no duplicates.
                if (const uint32_t missing = missingMetadata(file, m_layoutMetadata)) {
                    // The shared pointer is passed rather than the reference, so the queued read
                    // holds its record.
                    m_metadataLoader->request(record(index.row()), missing);
                }
            }
            return toQtText(formatColumnText(type, file));
        case Qt::ToolTipRole:
            // A path may be shortened in its cell: the tooltip has it whole.
            if (type != kColPath) return {};
            return toQtText(formatColumnText(type, file));
        case Qt::CheckStateRole:
            if (index.column() != 0) return {};
            return file.hasFlag(QXFileInfo::kCheck) ? Qt::Checked : Qt::Unchecked;
        case kTickableRole:
            return !file.hasFlag(QXFileInfo::kReference);
        case Qt::DecorationRole:
            if (index.column() != 0) return {};
            return iconOf(file);
        case Qt::TextAlignmentRole:
            // Every column is left-aligned, numbers included, like its header.
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::BackgroundRole: {
            // After a duplicate search a group shares one colour and the next group has
            // the other (a negative number goes by the row); otherwise rows are plain.
            if (!m_groupColouring) return QBrush(Qt::white);
            const QXAppSettings& settings = QXAppSettings::instance();
            // Example: groups 0, 0, 1, 1 take the even, even, odd, odd colours. A record with
            // group -1 drawn in row 7 takes the odd colour.
            const int64_t parity = file.groupNumber >= 0 ? file.groupNumber : index.row();
            return QBrush(
                colorOf(parity % 2 != 0 ? settings.colorBackOdd : settings.colorBackEven));
        }
        case Qt::ForegroundRole:
            return QBrush(Qt::black);
        default:
            return {};
    }
}

bool QXResultListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 ||
        index.row() >= rowCount()) {
        return false;
    }
    QXFileInfo& file = *record(index.row());
    // Any value other than Qt::Checked, Qt::PartiallyChecked included, means unticked.
    const bool checked = value.toInt() == Qt::Checked;
    // Asking for the state a row already has succeeds without emitting signals.
    if (checked == file.hasFlag(QXFileInfo::kCheck)) return true;
    if (checked && file.hasFlag(QXFileInfo::kReference)) return false;
    setCheck(file, checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit ticksChanged();
    return true;
}

Qt::ItemFlags QXResultListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The list control toggles the tick itself (on a click anywhere left of the label),
    // so the check box is not user-checkable through the delegate.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// Only horizontal sections in range carry data. kColumnTypeRole lets the view map a section back
// to its column type.
QVariant QXResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const int32_t type = m_layout[size_t(section)];
    if (role == Qt::DisplayRole) return toQtText(columnHeader(type));
    if (role == kColumnTypeRole) return type;
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

}  // namespace quenrix
