#include "chart.h"

#include "numtext.h"

#include <algorithm>
#include <cmath>

namespace {

// Among n ascending keys, the first index whose key is not below k (std::lower_bound), and the
// first whose key is above k (std::upper_bound); n when there is none.
template <typename KeyOf> int firstNotBelow(int n, double k, KeyOf key) {
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (key(mid) < k)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <typename KeyOf> int firstAbove(int n, double k, KeyOf key) {
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (k < key(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// QCPDataContainer's findBegin and findEnd on those bounds: expanded, the range takes one more
// point at each end when there is one; an empty series gives 0.
int beginOf(int lower, bool expanded) {
    return expanded && lower > 0 ? lower - 1 : lower;
}

int endOf(int upper, int n, bool expanded) {
    return expanded && upper < n ? upper + 1 : upper;
}

// First index whose time is not earlier than t, among the first n samples.
int lowerIndex(const TDataList &list, int n, double t) {
    return firstNotBelow(n, t, [&](int i) { return list.at(i).time; });
}

bool outOfBounds(int index, int count) {
    if (index >= 0 && index < count) return false;
    qDebug() << Q_FUNC_INFO << "Index out of bounds" << index;
    return true;
}

// The points of a one-dimensional plottable inside a pixel rectangle, as QCustomPlot's own
// plottables find them: runs of consecutive indices, the rectangle's edges included.
QCPDataSelection pointsInRect(const QCPAbstractPlottable &p, const QCPPlottableInterface1D &d,
                              const QRectF &rect, bool onlySelectable) {
    QCPDataSelection result;
    const int n = d.dataCount();
    if ((onlySelectable && p.selectable() == QCP::stNone) || n == 0 || !p.keyAxis() || !p.valueAxis())
        return result;
    double key1, value1, key2, value2;
    p.pixelsToCoords(rect.topLeft(), key1, value1);
    p.pixelsToCoords(rect.bottomRight(), key2, value2);
    const QCPRange keys(key1, key2), values(value1, value2); // normalised by QCPRange
    int begin = 0, end = n;
    if (d.sortKeyIsMainKey()) {
        begin = d.findBegin(keys.lower, false);
        end = d.findEnd(keys.upper, false);
    }
    int runStart = -1;
    for (int i = begin; i < end; ++i) {
        const bool inside = keys.contains(d.dataMainKey(i)) && values.contains(d.dataMainValue(i));
        if (inside && runStart < 0) {
            runStart = i;
        } else if (!inside && runStart >= 0) {
            result.addDataRange(QCPDataRange(runStart, i), false);
            runStart = -1;
        }
    }
    if (runStart >= 0) result.addDataRange(QCPDataRange(runStart, end), false);
    result.simplify();
    return result;
}

// Pixel distance from pos to the nearest visible point, as QCustomPlot's plottables measure it:
// on a series sorted by key only the points within the selection tolerance of pos in key, and
// one more each side, are read. -1 when there is none; details gets that point.
double nearestPoint(const QCPAbstractPlottable &p, const QCPPlottableInterface1D &d, const QPointF &pos,
                    bool onlySelectable, QVariant *details) {
    const int n = d.dataCount();
    if ((onlySelectable && p.selectable() == QCP::stNone) || n == 0 || !p.keyAxis() || !p.valueAxis())
        return -1;
    int begin = 0, end = n;
    if (d.sortKeyIsMainKey()) {
        const double tolerance = p.parentPlot() ? p.parentPlot()->selectionTolerance() : 0;
        double k1, k2, unused;
        p.pixelsToCoords(pos - QPointF(tolerance, tolerance), k1, unused);
        p.pixelsToCoords(pos + QPointF(tolerance, tolerance), k2, unused);
        begin = d.findBegin(std::min(k1, k2), true);
        end = d.findEnd(std::max(k1, k2), true);
    }
    const QCPRange keys = p.keyAxis()->range(), values = p.valueAxis()->range();
    double best = -1;
    int bestIndex = -1;
    for (int i = begin; i < end; ++i) {
        const double key = d.dataMainKey(i), value = d.dataMainValue(i);
        if (!keys.contains(key) || !values.contains(value)) continue;
        const double dist = QCPVector2D(p.coordsToPixels(key, value) - pos).lengthSquared();
        if (bestIndex < 0 || dist < best) {
            best = dist;
            bestIndex = i;
        }
    }
    if (bestIndex < 0) return -1;
    if (details) details->setValue(QCPDataSelection(QCPDataRange(bestIndex, bestIndex + 1)));
    return std::sqrt(best);
}

// Draws a polyline that changes colour along the way: a segment takes its end point's colour.
// The segments go out as separate lines, which the raster engine fills as rectangles; a wide
// polyline would go through the general stroker instead, whose joins cost more than the whole
// rest of a replot. A vertical run of the polyline can be given as a span, filled as the
// rectangle the pen would cover.
class ColourRuns {
public:
    ColourRuns(QCPPainter *painter, QPen pen) : m_painter(painter), m_pen(pen) {
        // Square ends close the gap that a join would fill.
        m_pen.setCapStyle(Qt::SquareCap);
        m_half = std::max(1.0, m_pen.widthF()) / 2;
    }
    ~ColourRuns() {
        flushLines();
        flushSpans();
    }
    // The polyline breaks and goes on from p.
    void moveTo(QPointF p) {
        m_started = true;
        m_last = p;
    }
    // A point on its own, as wide as the pen.
    void dot(QPointF p, const QColor &c) { addSpan(p.x(), p.y(), p.y(), p.y(), c); }
    // A segment from the last point to p, in colour c.
    void add(QPointF p, const QColor &c) {
        if (m_started && p != m_last) {
            if (c != m_lineColour) flushLines();
            m_lineColour = c;
            m_lines.append(QLineF(m_last, p));
        }
        m_started = true;
        m_last = p;
    }
    // The vertical run at x from top to bottom (pixel rows) in colour c; the polyline goes on
    // from (x, end).
    void addSpan(double x, double top, double bottom, double end, const QColor &c) {
        if (c != m_spanColour) flushSpans();
        m_spanColour = c;
        m_spans.append(QRectF(x - m_half, top - m_half, 2 * m_half, bottom - top + 2 * m_half));
        m_started = true;
        m_last = QPointF(x, end);
    }

private:
    void flushLines() {
        if (!m_lines.isEmpty()) {
            m_pen.setColor(m_lineColour);
            m_painter->setPen(m_pen);
            m_painter->drawLines(m_lines.constData(), int(m_lines.size()));
        }
        m_lines.clear();
    }
    void flushSpans() {
        if (!m_spans.isEmpty()) {
            m_painter->setPen(Qt::NoPen);
            m_painter->setBrush(m_spanColour);
            m_painter->drawRects(m_spans.constData(), int(m_spans.size()));
            m_painter->setBrush(Qt::NoBrush);
        }
        m_spans.clear();
    }
    QCPPainter *m_painter;
    QPen m_pen;
    double m_half = 1;
    QColor m_lineColour, m_spanColour;
    QPointF m_last;
    bool m_started = false;
    QVector<QLineF> m_lines;
    QVector<QRectF> m_spans;
};

} // namespace

TCurveSeries::TCurveSeries(QCPAxis *keyAxis, QCPAxis *valueAxis, const TDataList &list)
    : QCPAbstractPlottable(keyAxis, valueAxis), m_list(list) {
    setPen(QPen(Qt::blue, 2));
    setBrush(Qt::NoBrush);
    setSelectable(QCP::stNone);
}

QCPRange TCurveSeries::getKeyRange(bool &foundRange, QCP::SignDomain) const {
    foundRange = m_shown > 0;
    if (!foundRange) return {};
    return QCPRange(m_list.at(0).time, m_list.at(m_shown - 1).time);
}

QCPRange TCurveSeries::getValueRange(bool &foundRange, QCP::SignDomain, const QCPRange &) const {
    foundRange = m_shown > 0;
    if (!foundRange) return {};
    double lo = m_list.at(0).value, hi = lo;
    for (int i = 1; i < m_shown; ++i) {
        lo = std::min(lo, m_list.at(i).value);
        hi = std::max(hi, m_list.at(i).value);
    }
    return QCPRange(lo, hi);
}

void TCurveSeries::summarise(int n) {
    const quint64 generation = m_list.Generation();
    if (generation != m_generation || n < m_summarised) {
        // The list was emptied since (and perhaps refilled): start over.
        m_runs.clear();
        m_summarised = 0;
        m_generation = generation;
    }
    for (int i = m_summarised; i < n; ++i) {
        const double v = m_list.at(i).value;
        if (i % RunLength == 0) {
            m_runs.push_back({v, v});
        } else {
            Extremes &e = m_runs.back();
            e.lo = std::min(e.lo, v);
            e.hi = std::max(e.hi, v);
        }
    }
    m_summarised = std::max(m_summarised, n);
}

TCurveSeries::Extremes TCurveSeries::extremes(int from, int to) const {
    Extremes e{m_list.at(from).value, m_list.at(from).value};
    auto take = [&](double lo, double hi) {
        e.lo = std::min(e.lo, lo);
        e.hi = std::max(e.hi, hi);
    };
    int i = from + 1;
    for (; i < to && i % RunLength != 0; ++i)
        take(m_list.at(i).value, m_list.at(i).value);
    for (; i + RunLength <= to; i += RunLength)
        take(m_runs[size_t(i / RunLength)].lo, m_runs[size_t(i / RunLength)].hi);
    for (; i < to; ++i)
        take(m_list.at(i).value, m_list.at(i).value);
    return e;
}

int TCurveSeries::columnEnd(const QCPAxis *keyAxis, int from, int to, int column, double spacing) const {
    auto beyond = [&](int i) { return std::floor(keyAxis->coordToPixel(m_list.at(i).time)) != column; };
    // The column's right edge as a time, and the mean sample spacing, give the place to within
    // a sample or two, so only the samples there are read (a search from afar would read a
    // cache line per probe); the pixel test then settles it exactly as a pass over every
    // sample would.
    const double edge = keyAxis->pixelToCoord(column + 1);
    const double guess = spacing > 0 ? (edge - m_list.at(from).time) / spacing : 1.0;
    int end = from + 1 + int(std::clamp(guess, 0.0, double(to - from - 1)));
    while (end > from + 1 && beyond(end - 1))
        --end;
    while (end < to && !beyond(end))
        ++end;
    return end;
}

void TCurveSeries::draw(QCPPainter *painter) {
    QCPAxis *keyAxis = mKeyAxis.data();
    QCPAxis *valueAxis = mValueAxis.data();
    const int n = std::min(m_shown, m_list.GetCount());
    if (!keyAxis || !valueAxis || n == 0) return;
    const QCPRange range = keyAxis->range();
    // One sample beyond each edge, so the curve runs to the border.
    const int first = std::max(0, lowerIndex(m_list, n, range.lower) - 1);
    const int last = std::min(n - 1, lowerIndex(m_list, n, range.upper));
    if (last < first) return;

    applyDefaultAntialiasingHint(painter);
    ColourRuns runs(painter, mPen);
    // The mean spacing of the whole curve, not of the window, so that scrolling does not change
    // which holes show.
    const double meanSpacing = n > 1 ? (m_list.at(n - 1).time - m_list.at(0).time) / (n - 1) : 0;
    auto holeBefore = [&](int i) {
        return i > 0 && isGap(m_list.at(i).time - m_list.at(i - 1).time, meanSpacing);
    };
    const double width = keyAxis->axisRect()->width();
    if (last - first + 1 <= 2 * width) {
        // A single sample makes no curve of its own; the marker shows it.
        bool openBefore = n > 1 && (first == 0 || holeBefore(first));
        for (int i = first; i <= last; ++i) {
            const _data_item &s = m_list.at(i);
            const QPointF p(keyAxis->coordToPixel(s.time), valueAxis->coordToPixel(s.value));
            const bool openAfter = n > 1 && (i == n - 1 || holeBefore(i + 1));
            if (openBefore && openAfter)
                runs.dot(p, colourOf(s.phase));
            else if (i > first && holeBefore(i))
                runs.moveTo(p);
            else
                runs.add(p, colourOf(s.phase));
            openBefore = openAfter;
        }
        return;
    }
    // More samples than pixel columns: each column's first, lowest, highest and last sample.
    summarise(n);
    const double spacing = (m_list.at(last).time - m_list.at(first).time) / (last - first);
    for (int i = first; i <= last;) {
        const _data_item &head = m_list.at(i);
        const double x = keyAxis->coordToPixel(head.time);
        const int end = columnEnd(keyAxis, i, last + 1, int(std::floor(x)), spacing);
        const _data_item &tail = m_list.at(end - 1);
        const Extremes e = extremes(i, end);
        const double a = valueAxis->coordToPixel(e.lo), b = valueAxis->coordToPixel(e.hi);
        const QColor cLast = colourOf(tail.phase);
        // In from the previous column to the first value (unless a hole lies between), then down
        // and up through the lowest and highest to the last: all of that at x, so one span
        // covers it. A hole inside one column needs nothing: the column is one pixel wide.
        const QPointF in(x, valueAxis->coordToPixel(head.value));
        if (holeBefore(i))
            runs.moveTo(in);
        else
            runs.add(in, colourOf(head.phase));
        runs.addSpan(x, std::min(a, b), std::max(a, b), valueAxis->coordToPixel(tail.value), cLast);
        i = end;
    }
}

double TCurveSeries::dataMainKey(int index) const {
    return outOfBounds(index, dataCount()) ? 0 : m_list.at(index).time;
}

double TCurveSeries::dataMainValue(int index) const {
    return outOfBounds(index, dataCount()) ? 0 : m_list.at(index).value;
}

QCPRange TCurveSeries::dataValueRange(int index) const {
    const double v = dataMainValue(index);
    return QCPRange(v, v);
}

QPointF TCurveSeries::dataPixelPosition(int index) const {
    if (outOfBounds(index, dataCount())) return {};
    return coordsToPixels(m_list.at(index).time, m_list.at(index).value);
}

int TCurveSeries::findBegin(double sortKey, bool expandedRange) const {
    return beginOf(lowerIndex(m_list, dataCount(), sortKey), expandedRange);
}

int TCurveSeries::findEnd(double sortKey, bool expandedRange) const {
    const int n = dataCount();
    return endOf(firstAbove(n, sortKey, [&](int i) { return m_list.at(i).time; }), n, expandedRange);
}

QCPDataSelection TCurveSeries::selectTestRect(const QRectF &rect, bool onlySelectable) const {
    return pointsInRect(*this, *this, rect, onlySelectable);
}

double TCurveSeries::selectTest(const QPointF &pos, bool onlySelectable, QVariant *details) const {
    return nearestPoint(*this, *this, pos, onlySelectable, details);
}

TPointSeries::TPointSeries(QCPAxis *keyAxis, QCPAxis *valueAxis, Kind kind)
    : QCPAbstractPlottable(keyAxis, valueAxis), m_kind(kind) {
    setSelectable(QCP::stNone);
}

void TPointSeries::Clear() {
    m_points.clear();
    m_labels.clear();
}

void TPointSeries::AddXY(double x, double y, const QString &label) {
    m_points.append(QPointF(x, y));
    m_labels.append(label);
}

QString TPointSeries::label(int i) const {
    const QString &own = m_labels.at(i);
    if (own.isEmpty() && !m_timePattern.isEmpty())
        return fromDateTime(m_points.at(i).x()).toString(m_timePattern);
    return own;
}

void TPointSeries::setX(int i, double x) {
    m_points[i].setX(x);
}

void TPointSeries::setY(int i, double y) {
    m_points[i].setY(y);
}

QCPRange TPointSeries::getKeyRange(bool &foundRange, QCP::SignDomain) const {
    foundRange = !m_points.isEmpty();
    QCPRange r;
    for (int i = 0; i < m_points.size(); ++i)
        r = i == 0 ? QCPRange(m_points[i].x(), m_points[i].x())
                   : QCPRange(std::min(r.lower, m_points[i].x()), std::max(r.upper, m_points[i].x()));
    return r;
}

QCPRange TPointSeries::getValueRange(bool &foundRange, QCP::SignDomain, const QCPRange &) const {
    foundRange = !m_points.isEmpty();
    QCPRange r;
    for (int i = 0; i < m_points.size(); ++i)
        r = i == 0 ? QCPRange(m_points[i].y(), m_points[i].y())
                   : QCPRange(std::min(r.lower, m_points[i].y()), std::max(r.upper, m_points[i].y()));
    return r;
}

double TPointSeries::dataMainKey(int index) const {
    return outOfBounds(index, Count()) ? 0 : m_points.at(index).x();
}

double TPointSeries::dataMainValue(int index) const {
    return outOfBounds(index, Count()) ? 0 : m_points.at(index).y();
}

QCPRange TPointSeries::dataValueRange(int index) const {
    const double v = dataMainValue(index);
    return QCPRange(v, v);
}

QPointF TPointSeries::dataPixelPosition(int index) const {
    if (outOfBounds(index, Count())) return {};
    return coordsToPixels(m_points.at(index).x(), m_points.at(index).y());
}

int TPointSeries::findBegin(double sortKey, bool expandedRange) const {
    return beginOf(firstNotBelow(Count(), sortKey, [](int i) { return double(i); }), expandedRange);
}

int TPointSeries::findEnd(double sortKey, bool expandedRange) const {
    const int n = Count();
    return endOf(firstAbove(n, sortKey, [](int i) { return double(i); }), n, expandedRange);
}

QCPDataSelection TPointSeries::selectTestRect(const QRectF &rect, bool onlySelectable) const {
    return pointsInRect(*this, *this, rect, onlySelectable);
}

double TPointSeries::selectTest(const QPointF &pos, bool onlySelectable, QVariant *details) const {
    return nearestPoint(*this, *this, pos, onlySelectable, details);
}

void TPointSeries::draw(QCPPainter *painter) {
    QCPAxis *keyAxis = mKeyAxis.data();
    QCPAxis *valueAxis = mValueAxis.data();
    if (!keyAxis || !valueAxis || m_points.isEmpty()) return;
    QVector<QPointF> px;
    px.reserve(m_points.size());
    for (const QPointF &p : std::as_const(m_points))
        px.append(QPointF(keyAxis->coordToPixel(p.x()), valueAxis->coordToPixel(p.y())));
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    if (m_kind == Line) {
        if (px.size() > 1) painter->drawPolyline(px.constData(), int(px.size()));
        return;
    }
    painter->setBrush(mBrush);
    for (int i = 0; i < px.size(); ++i) {
        painter->drawEllipse(px[i], 5, 5);
        if (m_labelsVisible) {
            const QString text = label(i);
            if (!text.isEmpty()) painter->drawText(px[i] + QPointF(7, -7), text);
        }
    }
}

double TTimeTicker::stepSeconds(double rangeSeconds, int wantedTicks) {
    static const double steps[] = {1,   2,    5,    10,   15,    30,    60,    120,   300,    600,
                                   900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};
    const double raw = rangeSeconds / std::max(1, wantedTicks);
    for (double s : steps)
        if (s >= raw) return s;
    return std::ceil(raw / 604800) * 604800;
}

double TTimeTicker::getTickStep(const QCPRange &range) {
    return stepSeconds(range.size() * SecondsPerDay, tickCount()) / SecondsPerDay;
}

QString TTimeTicker::getTickLabel(double tick, const QLocale &, QChar, int) {
    return fromDateTime(tick).toString(QStringLiteral("hh:mm:ss"));
}

QString TPatternTicker::getTickLabel(double tick, const QLocale &, QChar, int) {
    return FormatFloat(pattern, tick);
}

TChart::TChart(QWidget *parent) : QCustomPlot(parent) {
    setBackground(Qt::white);
    // The plot's own white background shows through the axis rectangle; a brush of its own
    // would only paint the same white again on every replot.
    axisRect()->setBackground(Qt::NoBrush);
    setInteractions(QCP::Interactions());
    setAntialiasedElements(QCP::aeNone);
    legend->setVisible(false);
    setNoAntialiasingOnDrag(true);
    // Everything in one paint buffer: an overlay buffer of its own would be cleared and blended
    // over the chart on every replot while nothing is ever drawn on it.
    if (QCPLayer *overlay = layer(QStringLiteral("overlay"))) overlay->setMode(QCPLayer::lmLogical);

    QSharedPointer<TTimeTicker> timeTicker(new TTimeTicker);
    timeTicker->setTickCount(10);
    xAxis->setTicker(timeTicker);
    xAxis->setTickLabelRotation(-90);
    QFont tickFont(QStringLiteral("Tahoma"));
    tickFont.setPixelSize(13);
    xAxis->setTickLabelFont(tickFont);
    const QPen gridPen(QColor(192, 192, 192), 0, Qt::DotLine);
    xAxis->grid()->setPen(gridPen);
    xAxis->setBasePen(Qt::NoPen);

    m_yTicker.reset(new TPatternTicker);
    m_y2Ticker.reset(new TPatternTicker);
    yAxis->setTicker(m_yTicker);
    yAxis2->setTicker(m_y2Ticker);
    yAxis->grid()->setPen(gridPen);
    yAxis->setBasePen(Qt::NoPen);
    QFont titleFont = font();
    titleFont.setPixelSize(16);
    yAxis->setLabelFont(titleFont);
    yAxis2->setLabelFont(titleFont);
    yAxis2->setVisible(true);
    yAxis2->setTickLabels(true);
    yAxis2->grid()->setVisible(false);
    yAxis2->setBasePen(Qt::NoPen);
    yAxis2->setPadding(8);
    setLevelRange(0, 2200);
}

void TChart::attach(const TDataList &list) {
    Series1 = new TCurveSeries(xAxis, yAxis, list);
    Series1->setName(QStringLiteral("Tm"));
    Series5 = new TPointSeries(xAxis, yAxis, TPointSeries::Points);
    Series5->setName(QStringLiteral("TmReal"));
    Series5->setPen(QPen(Qt::black));
    Series5->setBrush(QColor(255, 255, 128));
    Series5->setTimeLabels(QStringLiteral("mm:ss"));
    Series2 = new TPointSeries(xAxis, yAxis, TPointSeries::Line);
    Series2->setName(QStringLiteral("CursorB"));
    Series2->setPen(QPen(Qt::red));
    Series3 = new TPointSeries(xAxis, yAxis, TPointSeries::Line);
    Series3->setName(QStringLiteral("CursorA"));
    Series3->setPen(QPen(Qt::blue));
}

void TChart::setBottomRange(double min, double max) {
    xAxis->setRange(min, max);
    requestReplot();
}

void TChart::setLevelRange(double min, double max) {
    yAxis->setRange(min, max);
    yAxis2->setRange(min, max);
    requestReplot();
}

void TChart::setAxisTitle(const QString &title) {
    yAxis->setLabel(title);
    yAxis2->setLabel(yAxis->label());
}

void TChart::setAxisFormat(const QString &pattern) {
    m_yTicker->pattern = pattern;
    m_y2Ticker->pattern = m_yTicker->pattern;
    requestReplot();
}

void TChart::mousePressEvent(QMouseEvent *event) {
    emit chartMouseDown(event);
}

void TChart::mouseMoveEvent(QMouseEvent *event) {
    emit chartMouseMove(event);
}

void TChart::mouseReleaseEvent(QMouseEvent *event) {
    emit chartMouseUp(event);
}

void TChart::resizeEvent(QResizeEvent *event) {
    QCustomPlot::resizeEvent(event);
    emit chartResized();
}
