/*
 * Window geometry: a rectangle is clamped into an area, a size is centred over a rectangle and
 * then clamped, the screen most overlapping a rectangle is chosen, and centreOnOwner combines
 * these to move a dialog.
 */
#include "core/ui/QtPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quenrix {

QRect fitInto(const QRect& rect, const QRect& area) {
    if (area.isEmpty()) return rect;
    // Shrinking first lets the moves below fit both edges. Example: 400x300 at (1900,100) in a
    // 1920x1080 area at the origin: right 2299 exceeds 1919, so moveRight puts its left at 1520.
    QRect r(rect.topLeft(), rect.size().boundedTo(area.size()));
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
}

QRect centredOver(const QSize& size, const QRect& over, const QRect& area) {
    QRect r(QPoint(0, 0), size);
    r.moveCenter(over.center());
    return fitInto(r, area);
}

QRect screenAreaFor(const QRect& rect) {
    const QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(rect);
        // qint64 keeps the product of two large sides from overflowing; the strict comparison
        // keeps the first screen on a tie, and none wins when nothing overlaps.
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (!best) best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

void centreOnOwner(QWidget& dialog) {
    const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    QRect over;
    // A hidden owner is not centred over; the primary screen's available area is used instead.
    if (owner && owner->isVisible()) {
        over = owner->frameGeometry();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        over = screen->availableGeometry();
    }
    const QRect frame = centredOver(dialog.frameGeometry().size(), over, screenAreaFor(over));
    // A window that was moved is not centred again by Qt when shown.
    dialog.move(frame.topLeft());
}

}  // namespace quenrix
