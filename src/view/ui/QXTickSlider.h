// A horizontal slider that marks chosen values with ticks below its groove, where a
// plain slider can only mark every n-th value: the thumbnail slider marks its ends and
// its middle (1, 20 and 40). User-interface thread only.
#pragma once

#include <QSlider>

#include <vector>

namespace quenrix {

class QXTickSlider : public QSlider {
    Q_OBJECT
public:
    explicit QXTickSlider(QWidget* parent = nullptr);

    // The values that get a tick; values outside the range are not drawn.
    void setTicks(std::vector<int> values);
    const std::vector<int>& ticks() const { return m_ticks; }
    // The horizontal position of a value's tick in the slider's coordinates.
    int tickPosition(int value) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<int> m_ticks;
};

}  // namespace quenrix
