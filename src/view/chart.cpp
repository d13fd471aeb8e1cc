#include "chart.h"

#include "numtext.h"

#include <algorithm>
#include <cmath>

namespace {

// First index whose time is not earlier than t, among the first n samples.
int lowerIndex(const TDataList &list, int n, double t) {
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (list.at(mid).time < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Draws a polyline that changes colour along the way: a segment takes its end point's colour.
class ColourRuns {
public:
    ColourRuns(QCPPainter *painter, QPen pen) : m_painter(painter), m_pen(pen) {}
    ~ColourRuns() { flush(); }
    void add(QPointF p, const QColor &c) {
        if (!m_poly.isEmpty() && c != m_colour) {
            const QPointF last = m_poly.last();
            flush();
            m_poly.append(last);
        }
        m_colour = c;
        m_poly.append(p);
    }

private:
    void flush() {
        if (m_poly.size() > 1) {
            m_pen.setColor(m_colour);
            m_painter->setPen(m_pen);
            m_painter->drawPolyline(m_poly.constData(), int(m_poly.size()));
        }
        m_poly.clear();
    }
    QCPPainter *m_painter;
    QPen m_pen;
    QColor m_colour;
    QVector<QPointF> m_poly;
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
    const double width = keyAxis->axisRect()->width();
    if (last - first + 1 <= 2 * width) {
        for (int i = first; i <= last; ++i) {
            const _data_item &s = m_list.at(i);
            runs.add(QPointF(keyAxis->coordToPixel(s.time), valueAxis->coordToPixel(s.value)),
                     colourOf(s.phase));
        }
        return;
    }
    // More samples than pixel columns: each column's first, lowest, highest and last sample.
    int column = INT_MIN;
    double x = 0, yFirst = 0, yMin = 0, yMax = 0, yLast = 0;
    QColor cFirst, cLast;
    auto emitColumn = [&] {
        runs.add(QPointF(x, yFirst), cFirst);
        runs.add(QPointF(x, yMin), cLast);
        runs.add(QPointF(x, yMax), cLast);
        runs.add(QPointF(x, yLast), cLast);
    };
    for (int i = first; i <= last; ++i) {
        const _data_item &s = m_list.at(i);
        const double px = keyAxis->coordToPixel(s.time);
        const double py = valueAxis->coordToPixel(s.value);
        const int col = int(std::floor(px));
        const QColor c = colourOf(s.phase);
        if (col != column) {
            if (column != INT_MIN) emitColumn();
            column = col;
            x = px;
            yFirst = yMin = yMax = py;
            cFirst = c;
        } else {
            yMin = std::min(yMin, py);
            yMax = std::max(yMax, py);
        }
        yLast = py;
        cLast = c;
    }
    emitColumn();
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
        if (m_labelsVisible && !m_labels[i].isEmpty()) painter->drawText(px[i] + QPointF(7, -7), m_labels[i]);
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
    axisRect()->setBackground(Qt::white);
    setInteractions(QCP::Interactions());
    setAntialiasedElements(QCP::aeNone);
    legend->setVisible(false);
    setNoAntialiasingOnDrag(true);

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
