#pragma once

#include "samplelist.h"

#include <qcustomplot.h>

#include <QPointF>
#include <QVector>

#include <algorithm>
#include <vector>

// The pressure curve, drawn straight from the sample list: one point per sample, blue for the
// start and wait phases (and any other phase number), red for check and judge; a segment takes
// the colour of the sample it leads to. When there are more samples than pixels it draws each
// pixel column's first, lowest, highest and last value. The lowest and highest come from a
// summary of the samples in runs of 16 (their extremes, 16 bytes a run), kept up to date as
// samples arrive, so a replot of a million samples reads a few thousand summaries instead of
// every sample, and no copy of the samples is kept.
//
// A hole in the record (the tester stopped answering for a while) stays a hole: two neighbours
// further apart than GapSeconds and than GapSpacings times the curve's mean spacing are not
// joined, and a sample with holes on both sides is drawn as a dot. The mean spacing keeps a
// thinned long inspection (samples 2, 4, 8 ... s apart throughout) a line.
//
// QCustomPlot's one-dimensional interface reads the shown samples from the same list: key =
// time in days since 1899-12-30 (the bottom axis), value = pressure, sorted by time. The curve
// is not selectable, since the mouse moves the cursors.
class TCurveSeries : public QCPAbstractPlottable, public QCPPlottableInterface1D {
    Q_OBJECT
public:
    TCurveSeries(QCPAxis *keyAxis, QCPAxis *valueAxis, const TDataList &list);

    static QColor colourOf(int phase) { return phase == 3 || phase == 4 ? Qt::red : Qt::blue; }

    // Polls come once a second; a few missed ones still make a line.
    static constexpr double GapSeconds = 3.0;
    static constexpr double GapSpacings = 4.0;
    // Whether two neighbours `step` days apart on a curve of mean spacing `meanSpacing` days
    // (last - first) / (n - 1) are left unjoined.
    static bool isGap(double step, double meanSpacing) {
        return step > GapSeconds / SecondsPerDay && step > GapSpacings * meanSpacing;
    }

    // Points drawn: the first `shown` samples of the list (the list may hold more while a
    // clear is pending); Clear empties the series without touching the list.
    int Count() const { return m_shown; }
    void Clear() {
        m_shown = 0;
        m_runs.clear();
        m_summarised = 0;
    }
    void AddNext() { m_shown = std::min(m_shown + 1, m_list.GetCount()); }
    void ShowAll() { m_shown = m_list.GetCount(); }

    // Distance in pixels from pos to the nearest visible sample among those near it in time (the
    // caller compares it with the selection tolerance, as for QCustomPlot's own plottables), -1
    // when there is none; always -1 when only selectable plottables are asked for.
    double selectTest(const QPointF &pos, bool onlySelectable, QVariant *details = nullptr) const override;
    QCPRange getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;

    QCPPlottableInterface1D *interface1D() override { return this; }
    int dataCount() const override { return std::min(m_shown, m_list.GetCount()); }
    double dataMainKey(int index) const override;
    double dataSortKey(int index) const override { return dataMainKey(index); }
    double dataMainValue(int index) const override;
    QCPRange dataValueRange(int index) const override;
    QPointF dataPixelPosition(int index) const override;
    bool sortKeyIsMainKey() const override { return true; }
    QCPDataSelection selectTestRect(const QRectF &rect, bool onlySelectable) const override;
    int findBegin(double sortKey, bool expandedRange = true) const override;
    int findEnd(double sortKey, bool expandedRange = true) const override;

protected:
    void draw(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *, const QRectF &) const override {}

private:
    static constexpr int RunLength = 16;
    struct Extremes {
        double lo, hi;
    };
    // Brings the run summary up to the first n samples of the list.
    void summarise(int n);
    // Lowest and highest value of samples [from, to).
    Extremes extremes(int from, int to) const;
    // Index of the first sample in (from, to) whose pixel column is not column, else to;
    // spacing: the mean time between samples, for the first guess.
    int columnEnd(const QCPAxis *keyAxis, int from, int to, int column, double spacing) const;

    const TDataList &m_list;
    int m_shown = 0;
    std::vector<Extremes> m_runs;
    int m_summarised = 0;
    quint64 m_generation = 0;
};

// A small series of a few points: the two-point cursor lines and the one-point current-value
// marker. Points keep their order (point 0 is a cursor line's lower end).
//
// QCustomPlot's one-dimensional interface gives the points in that order: key = x, value = y.
// The order is the points' own, not their x (a cursor line's two points share one x, and
// setX may move any point anywhere), so, as with QCPCurve, the sort key is the point's index
// and sortKeyIsMainKey is false: findBegin and findEnd search indices, and a search by x
// reads every point. Not selectable, like the curve.
class TPointSeries : public QCPAbstractPlottable, public QCPPlottableInterface1D {
    Q_OBJECT
public:
    enum Kind { Line, Points };
    TPointSeries(QCPAxis *keyAxis, QCPAxis *valueAxis, Kind kind);

    int Count() const { return int(m_points.size()); }
    void Clear();
    void AddXY(double x, double y, const QString &label = QString());
    QPointF point(int i) const { return m_points.at(i); }
    void setX(int i, double x);
    void setY(int i, double y);
    QString label(int i) const;
    // Hidden labels are kept but not drawn.
    void setLabelsVisible(bool on) { m_labelsVisible = on; }
    // A point added without a label of its own is labelled with its x as a time in this
    // pattern (e.g. "mm:ss"), worked out only when the label is asked for: the marker moves
    // with every sample while its label is seldom shown, and a local-time conversion costs
    // more than the rest of the move.
    void setTimeLabels(const QString &pattern) { m_timePattern = pattern; }

    double selectTest(const QPointF &pos, bool onlySelectable, QVariant *details = nullptr) const override;
    QCPRange getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;

    QCPPlottableInterface1D *interface1D() override { return this; }
    int dataCount() const override { return Count(); }
    double dataMainKey(int index) const override;
    double dataSortKey(int index) const override { return index; }
    double dataMainValue(int index) const override;
    QCPRange dataValueRange(int index) const override;
    QPointF dataPixelPosition(int index) const override;
    bool sortKeyIsMainKey() const override { return false; }
    QCPDataSelection selectTestRect(const QRectF &rect, bool onlySelectable) const override;
    int findBegin(double sortKey, bool expandedRange = true) const override;
    int findEnd(double sortKey, bool expandedRange = true) const override;

protected:
    void draw(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *, const QRectF &) const override {}

private:
    Kind m_kind;
    QVector<QPointF> m_points;
    QVector<QString> m_labels;
    QString m_timePattern;
    bool m_labelsVisible = false;
};

// Bottom-axis labels of a date-time axis in days since 1899-12-30: "hh:mm:ss", at whole-second
// steps of at least one second.
class TTimeTicker : public QCPAxisTicker {
public:
    static double stepSeconds(double rangeSeconds, int wantedTicks);

protected:
    double getTickStep(const QCPRange &range) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;
};

// Pressure-axis labels in a display pattern such as "#,##0.00".
class TPatternTicker : public QCPAxisTicker {
public:
    QString pattern = QStringLiteral("#0.000");

protected:
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;
};

// The pressure chart: a date-time bottom axis, left and right pressure axes that share one
// range, the curve `Series1`, the current-value marker `Series5` and the cursor lines
// `Series3` (A, blue) and `Series2` (B, red). The program sets every range; the mouse moves the
// cursors, so zooming and panning by mouse are off.
class TChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit TChart(QWidget *parent = nullptr);

    // Must be called once before use: the curve draws from this list.
    void attach(const TDataList &list);

    void setBottomRange(double min, double max);
    void setLevelRange(double min, double max);
    void setAxisTitle(const QString &title);
    void setAxisFormat(const QString &pattern);
    QString axisFormat() const { return m_yTicker->pattern; }

    // Pixel/value conversion of the axes.
    double timeAtPixel(double x) const { return xAxis->pixelToCoord(x); }
    double levelAtPixel(double y) const { return yAxis->pixelToCoord(y); }
    // Pixel rows of the upper and lower end of the left axis.
    int axisTopPixel() const { return axisRect()->top(); }
    int axisBottomPixel() const { return axisRect()->bottom(); }

    // A replot once control returns to the event loop, however many changes came before.
    void requestReplot() {
        if (m_replotsHeld)
            m_replotWanted = true;
        else
            replot(QCustomPlot::rpQueuedReplot);
    }
    // While held, the replots asked for wait; one follows the release if any was.
    void holdReplots(bool hold) {
        m_replotsHeld = hold;
        if (!hold && m_replotWanted) {
            m_replotWanted = false;
            replot(QCustomPlot::rpQueuedReplot);
        }
    }

    TCurveSeries *Series1 = nullptr;
    TPointSeries *Series5 = nullptr;
    TPointSeries *Series2 = nullptr;
    TPointSeries *Series3 = nullptr;

signals:
    void chartMouseDown(QMouseEvent *event);
    void chartMouseMove(QMouseEvent *event);
    void chartMouseUp(QMouseEvent *event);
    void chartResized();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSharedPointer<TPatternTicker> m_yTicker;
    QSharedPointer<TPatternTicker> m_y2Ticker;
    bool m_replotsHeld = false;
    bool m_replotWanted = false;
};
