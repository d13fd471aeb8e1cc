#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

#include <vector>

// What the range strip shows: where the pressure window and the measured values lie within
// the unit's full scale.
struct RangeStripInput {
    double fullScale = 10000;
    double defaultSpan = 10;
    double levelSpan = 10;
    double levelMin = 0;
    double dataMax = 0;
    double dataMin = 10000;
};

struct RangeStripRect {
    QColor colour;
    int left, top, right, bottom; // pixel edges, right and bottom inclusive
};

// The strip's three rectangles for a strip h pixels tall (the silver centre line, the window
// in light blue, the values in red); none while there is no distinct value yet or the full
// scale does not exceed the default span.
std::vector<RangeStripRect> rangeStripRects(const RangeStripInput &in, int h);

// The narrow band beside the chart.
class TRangeStrip : public QWidget {
    Q_OBJECT
public:
    explicit TRangeStrip(QWidget *parent = nullptr);
    void setInput(const RangeStripInput &input);
    const RangeStripInput &input() const { return m_input; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RangeStripInput m_input;
};
