/*
 * Adapts QScrollBar to the Min/Max/PageSize model. Each limit setter stores its value and calls
 * applyRange, which rebuilds Qt's range and page step. The constructor relays valueChanged as
 * Change.
 */
#include "propscrollbar.h"

#include <algorithm>

TPropScrollBar::TPropScrollBar(QWidget *parent) : TPropScrollBar(Qt::Horizontal, parent) {}

TPropScrollBar::TPropScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent) {
    applyRange();
    connect(this, &QScrollBar::valueChanged, this, &TPropScrollBar::Change);
}

void TPropScrollBar::setMin(int v) {
    m_min = v;
    applyRange();
}

void TPropScrollBar::setMax(int v) {
    m_max = v;
    applyRange();
}

void TPropScrollBar::setPageSize(int v) {
    m_page = std::max(0, v);
    applyRange();
}

void TPropScrollBar::setPosition(int v) {
    setValue(v);
}

void TPropScrollBar::setLargeChange(int v) {
    m_largeChange = v;
    // Qt draws the thumb from the page step, so the page size wins when there is one.
    setPageStep(m_page > 0 ? m_page : std::max(1, v));
}

void TPropScrollBar::applyRange() {
    // Qt's range ends at Max - PageSize, clamped to Min. With Min 0, Max 100 and page 30, the
    // range is 0..70; a page wider than the span leaves only Min.
    const int top = std::max(m_min, m_max - m_page);
    setPageStep(m_page > 0 ? m_page : std::max(1, m_largeChange));
    setRange(m_min, top);
}
