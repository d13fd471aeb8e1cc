/*
 * rangeStripRects turns the input into pixel rectangles, and the widget only stores that input and
 * repaints from it, so the geometry can be tested without painting.
 */
#include "rangestrip.h"

#include <QPainter>

#include <algorithm>

std::vector<RangeStripRect> rangeStripRects(const RangeStripInput &in, int h) {
    const double d = in.fullScale - in.defaultSpan;
    const double r = in.dataMax - in.dataMin;
    if (d <= 0 || r <= 0) return {};
    // Heights scale the span by fullScale - defaultSpan, with at least 2 px so a narrow window
    // stays visible. With span 10, d 9990 and h 200, the raw 0.2 px becomes 2; levelMin 0 then
    // gives rows 198..200.
    const double span = std::max(2.0, in.levelSpan / d * h);
    const double bottom = in.levelMin / in.fullScale * h;
    const double dspan = std::max(2.0, r / d * h);
    const double dbottom = in.dataMin / in.fullScale * h;
    // Values are truncated, not rounded, so 198.7 becomes 198.
    auto t = [](double v) { return int(v); }; // toward zero
    return {
        {QColor(192, 192, 192), 7, 0, 8, h - 1},
        {QColor(128, 176, 255), 4, t(h - (bottom + span)), 11, t(h - bottom)},
        {QColor(255, 48, 32), 6, t(h - (dbottom + dspan)), 9, t(h - dbottom)},
    };
}

TRangeStrip::TRangeStrip(QWidget *parent) : QWidget(parent) {
    setFixedWidth(14);
}

void TRangeStrip::setInput(const RangeStripInput &input) {
    // update() schedules a repaint instead of painting now, so several inputs in a row cost one
    // paint.
    m_input = input;
    update();
}

void TRangeStrip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    for (const RangeStripRect &r : rangeStripRects(m_input, height())) {
        p.setPen(r.colour);
        p.setBrush(r.colour);
        // Pen and fill together cover left..right and top..bottom, as a filled rectangle does.
        p.drawRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
    }
}
