/*
 * Draws short tick marks under a horizontal slider at an arbitrary list of values, on top of what
 * the style paints. setTicks stores the values and asks for a repaint. paintEvent lets QSlider
 * paint first, then asks tickPosition for the x of each in-range value. That x comes from the
 * style's groove and handle rectangles, so each tick sits under the handle's centre at that value.
 */
#include "view/ui/QXTickSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace quenrix {

QXTickSlider::QXTickSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // The style draws no ticks of its own; paintEvent draws the chosen ones.
    setTickPosition(QSlider::NoTicks);
}

// The vector is moved in and replaces any earlier list; the repaint request makes the new ticks
// show without further calls.
void QXTickSlider::setTicks(std::vector<int> values) {
    m_ticks = std::move(values);
    update();
}

int QXTickSlider::tickPosition(int value) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre passes over the groove from one end to the other.
    const int span = groove.width() - handle.width();
    // sliderPositionFromValue maps the value onto 0..span. For example, with a groove at x 0 and
    // 200 wide, a handle 20 wide and a range of 0..100, span is 180 and value 50 maps to 90, so
    // the tick is at 0 + 10 + 90 = 100.
    return groove.left() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown);
}

void QXTickSlider::paintEvent(QPaintEvent* event) {
    // The base slider paints first so the ticks land on top of it.
    QSlider::paintEvent(event);
    if (m_ticks.empty()) return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // Ticks start two pixels below the handle and end up to four pixels lower; both ends are
    // clamped so a short widget still shows them inside its bounds.
    const int top = std::min(handle.bottom() + 2, height() - 2);
    const int bottom = std::min(top + 4, height() - 1);
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    for (int value : m_ticks) {
        // Out-of-range values are skipped rather than clamped, so they leave no mark at either
        // end.
        if (value < minimum() || value > maximum()) continue;
        const int x = tickPosition(value);
        painter.drawLine(x, top, x, bottom);
    }
}

}  // namespace quenrix
