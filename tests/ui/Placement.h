// Where a window opened: checks for the window tests that place dialogs.
#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <cstdlib>

namespace quenrix::test {

// The primary screen's available area.
inline QRect screenArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Whether a window's frame is centred over `over` (to a pixel of rounding).
inline bool centredOn(const QRect& frame, const QRect& over) {
    const QPoint d = frame.center() - over.center();
    return std::abs(d.x()) <= 1 && std::abs(d.y()) <= 1;
}

}  // namespace quenrix::test
