// Where a window goes on the screen: a dialog centred over the window it belongs to, a
// stored window rectangle brought back onto the screen it opens on. Pure geometry over
// Qt's rectangles, plus the screen look-up. User-interface thread only.
#pragma once

#include <QRect>

class QWidget;

namespace quenrix {

// rect moved (and first shrunk, when it is larger) so that it lies inside area.
QRect fitInto(const QRect& rect, const QRect& area);

// A frame of `size` centred over `over`, then fitted into `area`.
QRect centredOver(const QSize& size, const QRect& over, const QRect& area);

// The available area of the screen that holds most of rect (the primary screen when none
// does); an empty rectangle without screens.
QRect screenAreaFor(const QRect& rect);

// Moves a dialog about to be shown (made, so its frame is known) to the centre of its
// parent's window when that is shown, else of the screen, inside the screen.
void centreOnOwner(QWidget& dialog);

}  // namespace quenrix
