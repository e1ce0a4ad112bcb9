/*
 * Shows thumbnails in the result list. A delegate draws the thumbnail column's cells: it paints
 * the kept picture or asks QXThumbnails for one, which queues the record and starts a single
 * worker thread on the first accepted request. The worker reports each finished picture through
 * thumbnailReady, which posts a queued call so that showReady repaints only a visible cell. The
 * check box and slider drive the row height and column width through applyLayout. Scrolling and
 * new requests move the visible rows forward in the queue through one deferred timer.
 */
#include "view/ui/QXThumbnails.h"
#include "view/ui/QXResultCellDelegate.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTimer>

#include <vector>

#include "core/QXFileExtras.h"
#include "core/QXLog.h"
#include "core/QXThumbHolder.h"
#include "doc/QXAppSettings.h"
#include "view/QXColumns.h"
#include "view/QXThumbLayout.h"
#include "view/QXThumbQueue.h"
#include "view/ui/QXFileListCtrl.h"
#include "view/ui/QXResultListModel.h"
#include "view/ui/QXTickSlider.h"

namespace quenrix {

namespace {

// Draws the cells of the thumbnail column: the kept picture scaled into the cell, or a
// request for it. Every other cell is drawn as usual.
class QXThumbDelegate : public QXResultCellDelegate {
public:
    // A QPointer, so a delegate that outlives its owner stops asking for pictures instead of
    // calling a deleted object.
    QXThumbDelegate(QXThumbnails& owner, QObject* parent)
        : QXResultCellDelegate(parent), m_owner(&owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The base draws the background, check box, icon and text first; the picture is painted
        // over them.
        QXResultCellDelegate::paint(painter, option, index);
        const auto* model = qobject_cast<const QXResultListModel*>(index.model());
        // Every cell outside the thumbnail column, and any row or column out of range, keeps only
        // the base drawing.
        if (!m_owner || !model || index.row() >= model->rowCount() ||
            index.column() >= int(model->layout().size()) ||
            model->layout()[size_t(index.column())] != kColThumbnail) {
            return;
        }
        const QXAppSettings& settings = QXAppSettings::instance();
        if (settings.showThumbnail == 0) return;
        const QXFileInfoPtr& file = model->record(index.row());
        std::shared_ptr<QXThumbHolder> holder = QXThumbQueue::holderOf(*file);
        // When the display size has grown past what the picture was made for, a fresh holder
        // replaces the record's own. The old holder stays reachable through previous, so the cell
        // keeps showing it until the new picture arrives.
        if (holder->bitmapLoaded() &&
            thumbOutgrown({holder->bitmap().width, holder->bitmap().height}, holder->sourceWidth(),
                          holder->sourceHeight(), settings.thumbnailDispSize)) {
            // Made for a smaller display size: made again, the old one shown meanwhile.
            auto renewed = std::make_shared<QXThumbHolder>();
            renewed->previous = holder;
            file->extras().thumb = renewed;
            holder = std::move(renewed);
        }
        if (holder->bitmapLoaded()) {
            drawPicture(painter, option.rect, *holder, settings);
            // Once the new picture is drawn, the old one is released.
            holder->previous.reset();
            return;
        }
        if (holder->previous) drawPicture(painter, option.rect, *holder->previous, settings);
        // Checking queued() keeps each repaint of a waiting cell from adding a second request.
        if (!holder->queued()) m_owner->request(file);
    }

private:
    static void drawPicture(QPainter* painter, const QRect& cell, const QXThumbHolder& holder,
                            const QXAppSettings& settings) {
        const QXBitmap& bitmap = holder.bitmap();
        const QXThumbSize size =
            fitThumbnail(holder.sourceWidth(), holder.sourceHeight(), cell.width(), cell.height(),
                         settings.thumbnailMargin, settings.enableZoomIn != 0);
        // A fitted width or height of zero or less means nothing is drawn.
        if (size.width <= 0 || size.height <= 0) return;
        // Centred in the whole cell, margins or not.
        const QRect target(cell.left() + (cell.width() - size.width) / 2,
                           cell.top() + (cell.height() - size.height) / 2, size.width, size.height);
        // The QImage reads the bitmap's bytes in place, three per pixel in blue, green, red order,
        // with stride bytes per row. The holder is borrowed for this call only.
        const QImage image(bitmap.bits.data(), bitmap.width, bitmap.height, bitmap.stride,
                           QImage::Format_BGR888);
        painter->save();
        painter->setClipRect(cell);
        // At its own size the picture is drawn as is; otherwise it is scaled smoothly into the
        // target.
        if (size.width == bitmap.width && size.height == bitmap.height) {
            painter->drawImage(target.topLeft(), image);
        } else {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(target, image);
        }
        painter->setPen(QColor(32, 32, 32));
        painter->setBrush(Qt::NoBrush);
        // adjusted(-1,-1,0,0) sets the one-pixel frame just outside the picture.
        painter->drawRect(target.adjusted(-1, -1, 0, 0));
        painter->restore();
    }

    QPointer<QXThumbnails> m_owner;
};

}  // namespace

QXThumbnails::QXThumbnails(QXFileListCtrl& list, QXResultListModel& model, QCheckBox& toggle,
                           QSlider& slider, QObject* parent)
    : QObject(parent),
      m_list(list),
      m_model(model),
      m_toggle(toggle),
      m_slider(slider),
      m_queue(std::make_unique<QXThumbQueue>()) {
    // The font's row height is saved before any change, to return to when there is no thumbnail
    // height.
    m_fontRowHeight = m_list.verticalHeader()->defaultSectionSize();
    m_list.setItemDelegate(new QXThumbDelegate(*this, &m_list));

    const QXAppSettings& settings = QXAppSettings::instance();
    m_toggle.setChecked(settings.showThumbnail != 0);
    m_toggle.setEnabled(true);
    m_slider.setRange(kThumbSliderMin, kThumbSliderMax);
    m_slider.setValue(kThumbSliderStart);
    // Ticks at both ends and in the middle.
    const int middle = (kThumbSliderMin + kThumbSliderMax) / 2;
    // A QXTickSlider gets exactly three marks. A plain slider gets a mark every half range, which
    // gives the same three when the range is even.
    if (auto* ticks = qobject_cast<QXTickSlider*>(&m_slider)) {
        ticks->setTicks({kThumbSliderMin, middle, kThumbSliderMax});
    } else {
        m_slider.setTickPosition(QSlider::TicksBelow);
        m_slider.setTickInterval(middle - kThumbSliderMin);
    }
    m_slider.setEnabled(true);

    // The setting is stored before the relayout, since applyLayout reads it from the settings.
    connect(&m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        QXAppSettings::instance().showThumbnail = on ? 1 : 0;
        applyLayout();
    });
    connect(&m_slider, &QSlider::valueChanged, this, [this] { applyLayout(); });
    // New results or columns: the waiting requests are for rows that are gone.
    connect(&m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_queue->clear(); });
    // Scrolling changes which rows are visible, so their waiting requests are moved forward.
    connect(m_list.verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { schedulePromotion(); });

    applyLayout();
}

QXThumbnails::~QXThumbnails() {
    stop();
}

// The top row is saved and restored around the height change, so the same record stays on top.
// Updates are off meanwhile, so the list paints no intermediate state.
void QXThumbnails::applyLayout() {
    const QXAppSettings& settings = QXAppSettings::instance();
    const int top = m_list.rowAt(0);
    m_list.setUpdatesEnabled(false);

    m_rowHeight =
        thumbRowHeight(settings.showThumbnail != 0, m_slider.value(), settings.thumbnailDispSize);
    QHeaderView* rows = m_list.verticalHeader();
    // The minimum section size is lowered to kThumbMinRowHeight if needed, so small thumbnail rows
    // are not pushed back up.
    rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), kThumbMinRowHeight));
    // A height of zero or less falls back to the font's row height.
    rows->setDefaultSectionSize(m_rowHeight > 0 ? m_rowHeight : m_fontRowHeight);
    // The scroll range follows the new height now, not at the next event.
    m_list.doItemsLayout();
    if (top >= 0 && top < m_model.rowCount()) {
        m_list.scrollTo(m_model.index(top, 0), QAbstractItemView::PositionAtTop);
    }

    const int column = m_model.columnOfType(kColThumbnail);
    if (column >= 0) m_list.setColumnWidth(column, thumbColumnWidth(m_rowHeight));
    if (m_worker) m_worker->setDisplaySize(settings.thumbnailDispSize);

    m_list.setUpdatesEnabled(true);
    m_list.viewport()->update();
}

// A cell may ask for a picture long after the worker started, so the worker is given the current
// display size on each request.
void QXThumbnails::request(const QXFileInfoPtr& file) {
    // Pictures are kept for the display size of the moment, which the options may have
    // changed since the worker started.
    if (m_worker) m_worker->setDisplaySize(QXAppSettings::instance().thumbnailDispSize);
    // When the queue does not accept the record, nothing else is done.
    if (!m_queue->request(file)) return;
    // The worker starts on the first accepted request and serves every later one. If it cannot
    // start, the queue is emptied, so no request waits for a thread that does not exist.
    if (!m_worker) {
        QXThumbSink& sink = *this;
        m_worker = std::make_unique<QXThumbCreatorThread>(
            *m_queue, sink, QXAppSettings::instance().thumbnailDispSize, m_loader);
        if (!m_worker->start()) {
            QXLog::Write(L"QXThumbnails : Could not create thread.");
            m_worker.reset();
            m_queue->clear();
            return;
        }
    }
    // A new request may sit behind rows that are already off screen, so the visible ones are moved
    // forward.
    schedulePromotion();
}

// The worker is stopped and released before the queue it reads is emptied; the destructor runs
// this too.
void QXThumbnails::stop() {
    if (m_worker) m_worker->stop();
    m_worker.reset();
    m_queue->clear();
}

size_t QXThumbnails::waitingRequests() const {
    return m_queue->size();
}

// This runs on the worker's thread, so the repaint is posted to the user-interface thread as a
// queued call.
void QXThumbnails::thumbnailReady(uint64_t fileId) {
    // Dropped by Qt if this object is gone by then; it outlives the worker anyway.
    QMetaObject::invokeMethod(
        this, [this, fileId] { showReady(fileId); }, Qt::QueuedConnection);
}

void QXThumbnails::showReady(uint64_t fileId) {
    // Only a row on screen needs drawing again; any other draws its picture when it comes
    // into view.
    int first, last;
    visibleRows(first, last);
    for (int row = first; row <= last; ++row) {
        // Only the first visible row with that id is repainted.
        if (m_model.record(row)->id() != fileId) continue;
        for (int j = 0; j < m_model.columnCount(); ++j) {
            // Every thumbnail column of that row is updated, in case the layout has more than one.
            if (m_model.layout()[size_t(j)] == kColThumbnail) m_list.update(m_model.index(row, j));
        }
        break;
    }
    emit thumbnailShown(fileId);
}

// first 0 and last -1 mean no rows, so callers' loops run zero times. Example: with rows 490 to
// 499 shown and empty space below, rowAt at the viewport's bottom gives -1, so last becomes 499.
void QXThumbnails::visibleRows(int& first, int& last) const {
    first = 0;
    last = -1;
    const int count = m_model.rowCount();
    if (count == 0) return;
    const int top = m_list.rowAt(0);
    if (top < 0) return;
    int bottom = m_list.rowAt(m_list.viewport()->height() - 1);
    if (bottom < 0) bottom = count - 1;
    first = top;
    last = bottom;
}

// Any number of scrolls or requests in one pass of the event loop collapse into one promotion, run
// when control returns to the loop. Without a worker there is nothing to promote.
void QXThumbnails::schedulePromotion() {
    if (m_promotionScheduled || !m_worker) return;
    m_promotionScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_promotionScheduled = false;
        promoteVisible();
    });
}

void QXThumbnails::promoteVisible() {
    // The visible rows whose holder still lacks a picture are collected and handed to the queue's
    // promote.
    if (m_queue->size() == 0) return;
    int first, last;
    visibleRows(first, last);
    std::vector<const QXThumbHolder*> holders;
    for (int row = first; row <= last; ++row) {
        const QXFileExtras* extras = m_model.record(row)->extrasIfAny();
        if (extras && extras->thumb && !extras->thumb->bitmapLoaded()) {
            holders.push_back(extras->thumb.get());
        }
    }
    m_queue->promote(holders);
}

}  // namespace quenrix
