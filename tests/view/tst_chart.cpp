// The chart's series as QCustomPlot's own interfaces see them, and holes in the record drawn as
// holes. QCPGraph, QCustomPlot's own one-dimensional plottable, is the reference for the
// interface's searches.
#include "chart.h"

#include <QTest>

namespace {
// One second in day units; T0 and every time here count days, so seconds times Sec is the offset
// added to T0.
constexpr double Sec = 1.0 / 86400.0;
const TDateTime T0 = 46000.0 + 10.0 / 24.0; // some day, 10:00:00

// A chart of a fixed size, drawn from its own sample list.
struct ChartFixture {
    // Declared before chart, so it is built first and destroyed after the chart that is attached
    // to it.
    TDataList list;
    TChart chart;
    explicit ChartFixture(int width = 600, int height = 300) {
        chart.resize(width, height);
        // Attached before any sample is added, so the curve reads from this list from the first
        // add on.
        chart.attach(list);
    }
    // Files the sample and then shows it. The phase defaults to 1, and the readback tests show
    // that it does not change the curve's keys or values.
    void add(double seconds, double value, int phase = 1) {
        list.Add({phase, T0 + seconds * Sec, value});
        // Without this step the sample stays filed but not drawn: curveReadsBackPointForPoint
        // files one that way and checks that the count leaves it out until AddNext.
        chart.Series1->AddNext();
    }
    // Lays the chart out at its size, as a paint would.
    void layOut() { chart.replot(QCustomPlot::rpImmediateRefresh); }
    // Maps seconds after T0 to a pixel column through the x axis. It is meaningful only once
    // layOut has sized the axis rect, which is why every pixel test lays out first.
    double px(double seconds) const { return chart.xAxis->coordToPixel(T0 + seconds * Sec); }
    double py(double value) const { return chart.yAxis->coordToPixel(value); }
};

// Samples 0, 1, 2, 2, 5 and 6 s after T0 (two at the same time), values 3, 1, 4, 1, 5, 9.
const QList<double> Times{0, 1, 2, 2, 5, 6};
const QList<double> Values{3, 1, 4, 1, 5, 9};

// A QCPGraph on the chart's own axes, holding the same six samples. Its answers are the yardstick
// for the curve's one-dimensional interface.
QCPGraph *referenceGraph(ChartFixture &fx) {
    QCPGraph *g = fx.chart.addGraph(fx.chart.xAxis, fx.chart.yAxis);
    for (int i = 0; i < Times.size(); ++i)
        g->addData(T0 + Times[i] * Sec, Values[i]);
    // Hidden, so it adds nothing to a rendered image or to a hit test among visible plottables.
    g->setVisible(false);
    return g;
}

// Matches pure blue exactly and ignores alpha. Any other shade, including one close to the
// curve's, counts as background.
bool isCurveColour(QRgb c) {
    return qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 255;
}

// Whether the curve's colour is in pixel column x within two rows of y.
bool curveNear(const QImage &img, int x, int y) {
    // Looks at the five rows from y-2 to y+2 and skips rows outside the image. Column x is taken
    // to be inside the image.
    for (int r = y - 2; r <= y + 2; ++r)
        if (r >= 0 && r < img.height() && isCurveColour(img.pixel(x, r))) return true;
    return false;
}
} // namespace

using Spans = QList<QPair<double, double>>; // seconds after T0

// Checks the chart's series through QCustomPlot's own interfaces, both alone and against a hidden
// QCPGraph. It also renders the curve offscreen to check that gaps in the record stay empty.
class TestChart : public QObject {
    Q_OBJECT
private slots:
    // Adds the six samples with phase 1 for the first three and phase 3 for the rest. The readback
    // must be the same either way.
    void curveReadsBackPointForPoint() {
        ChartFixture fx;
        for (int i = 0; i < Times.size(); ++i)
            fx.add(Times[i], Values[i], i < 3 ? 1 : 3);
        // Filed without AddNext, so the curve must still report only six points until it is shown.
        fx.list.Add({4, T0 + 7 * Sec, 2}); // filed but not yet shown
        // Found as an outside tool would: by the curve's name among QCustomPlot's plottables.
        QCPAbstractPlottable *curve = nullptr;
        // Takes the last plottable named "Tm", so the test needs the curve's name and not the
        // Series1 pointer.
        for (int i = 0; i < fx.chart.plottableCount(); ++i)
            if (fx.chart.plottable(i)->name() == QLatin1String("Tm")) curve = fx.chart.plottable(i);
        QVERIFY(curve);
        QCPPlottableInterface1D *d = curve->interface1D();
        QVERIFY(d);
        // True means the curve is searched by time, the same way as the reference graph.
        QVERIFY(d->sortKeyIsMainKey());
        QCOMPARE(d->dataCount(), Times.size());
        for (int i = 0; i < Times.size(); ++i) {
            QCOMPARE(d->dataMainKey(i), T0 + Times[i] * Sec);
            QCOMPARE(d->dataSortKey(i), T0 + Times[i] * Sec);
            QCOMPARE(d->dataMainValue(i), Values[i]);
            // A single sample spans no range: its lower and upper value are the same.
            QCOMPARE(d->dataValueRange(i), QCPRange(Values[i], Values[i]));
        }
        // Shows the filed seventh sample, whose value is 2. The count grows by one and the new
        // last index reads it back.
        fx.chart.Series1->AddNext();
        QCOMPARE(d->dataCount(), Times.size() + 1);
        QCOMPARE(d->dataMainValue(int(Times.size())), 2.0);
        // After Clear the curve is empty, and both searches return 0, whatever the key.
        fx.chart.Series1->Clear();
        QCOMPARE(d->dataCount(), 0);
        QCOMPARE(d->findBegin(T0), 0);
        QCOMPARE(d->findEnd(T0), 0);
    }

    // Keys sit at indices 0 to 5 at 0, 1, 2, 2, 5 and 6 s. Without expansion, begin is the first
    // index whose key is not below at, and end is one past the last index whose key is not above
    // it. Expansion moves begin back one and end forward one, clamped to 0 and 6. For example, at
    // 3.5 s the key 5 at index 4 is the first not below and the key 2 at index 3 is the last not
    // above, so both are 4; expanded, they become 3 and 5.
    void findBeginEnd_data() {
        QTest::addColumn<double>("at"); // seconds after T0
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<int>("begin");
        QTest::addColumn<int>("end");
        QTest::newRow("before the first") << -1.0 << false << 0 << 0;
        QTest::newRow("before the first, expanded") << -1.0 << true << 0 << 1;
        QTest::newRow("exactly the first") << 0.0 << false << 0 << 1;
        QTest::newRow("exactly the first, expanded") << 0.0 << true << 0 << 2;
        QTest::newRow("exactly two equal keys") << 2.0 << false << 2 << 4;
        QTest::newRow("exactly two equal keys, expanded") << 2.0 << true << 1 << 5;
        QTest::newRow("between") << 3.5 << false << 4 << 4;
        QTest::newRow("between, expanded") << 3.5 << true << 3 << 5;
        QTest::newRow("exactly the last") << 6.0 << false << 5 << 6;
        QTest::newRow("exactly the last, expanded") << 6.0 << true << 4 << 6;
        QTest::newRow("after the last") << 60.0 << false << 6 << 6;
        QTest::newRow("after the last, expanded") << 60.0 << true << 5 << 6;
    }
    // Each row is asked of the chart's curve and of the reference graph, so both must agree with
    // the table and with each other.
    void findBeginEnd() {
        QFETCH(double, at);
        QFETCH(bool, expanded);
        QFETCH(int, begin);
        QFETCH(int, end);
        ChartFixture fx;
        for (int i = 0; i < Times.size(); ++i)
            fx.add(Times[i], Values[i]);
        QCPPlottableInterface1D *d = fx.chart.Series1->interface1D();
        QCPPlottableInterface1D *ref = referenceGraph(fx)->interface1D();
        const double key = T0 + at * Sec;
        QCOMPARE(d->findBegin(key, expanded), begin);
        QCOMPARE(d->findEnd(key, expanded), end);
        QCOMPARE(ref->findBegin(key, expanded), begin);
        QCOMPARE(ref->findEnd(key, expanded), end);
    }

    // Each pair in ranges is a half-open index range. For "low values only", the window from 0.5
    // to 3.5 keeps index 0 (value 3) and index 1 (value 1), drops 4, keeps index 3 (value 1), and
    // drops 5 and 9, which gives 0 to 2 and 3 to 4.
    void rectSelection_data() {
        QTest::addColumn<double>("fromS");
        QTest::addColumn<double>("toS");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<QList<int>>("ranges"); // begin, end pairs
        QTest::newRow("samples 1 to 3") << 0.5 << 2.5 << 0.0 << 10.0 << QList<int>{1, 4};
        QTest::newRow("every sample") << -1.0 << 7.0 << 0.0 << 10.0 << QList<int>{0, 6};
        QTest::newRow("low values only") << -1.0 << 7.0 << 0.5 << 3.5 << QList<int>{0, 2, 3, 4};
        QTest::newRow("a stretch without samples") << 2.5 << 4.5 << 0.0 << 10.0 << QList<int>{};
    }
    void rectSelection() {
        QFETCH(double, fromS);
        QFETCH(double, toS);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(QList<int>, ranges);
        ChartFixture fx;
        for (int i = 0; i < Times.size(); ++i)
            fx.add(Times[i], Values[i]);
        QCPGraph *ref = referenceGraph(fx);
        // The axes run from 2 s before the first sample to 2 s after the last, and levels from 0
        // to 10, so every sample lies inside the axis rect.
        fx.chart.setBottomRange(T0 - 2 * Sec, T0 + 8 * Sec);
        fx.chart.setLevelRange(0, 10);
        // Needed before px and py, which read the laid-out axes.
        fx.layOut();
        // The high level gives the smaller pixel y because pixel rows grow downward. normalized()
        // keeps the width and height positive however the corners fall.
        const QRectF rect =
            QRectF(QPointF(fx.px(fromS), fx.py(high)), QPointF(fx.px(toS), fx.py(low))).normalized();

        QCPDataSelection expected;
        // Reads the list two at a time; an odd last entry would be ignored.
        for (int i = 0; i + 1 < ranges.size(); i += 2)
            expected.addDataRange(QCPDataRange(ranges[i], ranges[i + 1]));
        // false asks for all points, selectable or not.
        const QCPDataSelection got = fx.chart.Series1->interface1D()->selectTestRect(rect, false);
        QCOMPARE(got, expected);
        QCOMPARE(ref->selectTestRect(rect, false), expected);
        // The curve is not selectable: asked only for selectable points, it has none.
        QVERIFY(fx.chart.Series1->interface1D()->selectTestRect(rect, true).isEmpty());
    }

    // Checks that each sample's reported pixel position equals the fixture's own mapping, and that
    // QCustomPlot's hit test finds the curve near a sample but not far from every one.
    void pixelsAndHits() {
        ChartFixture fx;
        for (int i = 0; i < Times.size(); ++i)
            fx.add(Times[i], Values[i]);
        fx.chart.setBottomRange(T0 - 2 * Sec, T0 + 8 * Sec);
        fx.chart.setLevelRange(0, 10);
        fx.layOut();
        QCPPlottableInterface1D *d = fx.chart.Series1->interface1D();
        for (int i = 0; i < Times.size(); ++i)
            QCOMPARE(d->dataPixelPosition(i), QPointF(fx.px(Times[i]), fx.py(Values[i])));
        // QCustomPlot's own lookup finds the sample under the pointer; the chart's selection
        // stays off, so nothing is found among selectable plottables.
        int index = -1;
        // 2 px right of and 1 px above sample 4, which is at 5 s with value 5, so it is close
        // enough to hit that sample.
        const QPointF at(fx.px(5) + 2, fx.py(5) - 1);
        // The hidden reference is not added here, so the only candidate is Series1. The index that
        // comes back is that of the sample found.
        QCOMPARE(fx.chart.plottableAt(at, false, &index), fx.chart.Series1);
        QCOMPARE(index, 4);
        // With only selectable plottables asked for, nothing is found, because Series1's
        // selectable type is stNone.
        QCOMPARE(fx.chart.plottableAt(at, true), nullptr);
        QCOMPARE(fx.chart.Series1->selectable(), QCP::stNone);
        // Far from every sample.
        QCOMPARE(fx.chart.plottableAt(QPointF(fx.px(3.5), fx.py(9.5))), nullptr);
    }

    // Series3 is a two-point line at 4 s from level 1 up to level 9. Series5 is a one-point
    // marker. Neither is added through the sample list.
    void cursorLineReadsBackInItsOrder() {
        ChartFixture fx;
        fx.add(0, 5);
        fx.add(1, 5);
        fx.chart.setBottomRange(T0 - 2 * Sec, T0 + 8 * Sec);
        fx.chart.setLevelRange(0, 10);
        TPointSeries *line = fx.chart.Series3;
        line->AddXY(T0 + 4 * Sec, 1);
        line->AddXY(T0 + 4 * Sec, 9);
        fx.layOut();
        QCPPlottableInterface1D *d = line->interface1D();
        QVERIFY(d);
        // The points' own order (lower end first), searched by index, not by time.
        QVERIFY(!d->sortKeyIsMainKey());
        QCOMPARE(d->dataCount(), 2);
        QCOMPARE(d->dataMainKey(0), T0 + 4 * Sec);
        QCOMPARE(d->dataMainKey(1), T0 + 4 * Sec);
        QCOMPARE(d->dataMainValue(0), 1.0);
        QCOMPARE(d->dataMainValue(1), 9.0);
        // The sort key of point 1 is its index, 1.
        QCOMPARE(d->dataSortKey(1), 1.0);
        // Searching by index at 0.5, index 1 is the first not below and index 0 the last not
        // above, which gives begin 1 and end 1, or 0 and 2 when expanded.
        QCOMPARE(d->findBegin(0.5, false), 1);
        QCOMPARE(d->findBegin(0.5, true), 0);
        QCOMPARE(d->findEnd(0.5, false), 1);
        QCOMPARE(d->findEnd(0.5, true), 2);
        QCOMPARE(d->dataPixelPosition(1), QPointF(fx.px(4), fx.py(9)));
        // A 6 by 6 px box centred on the lower end at level 1. The upper end at level 9 lies far
        // outside it, so only point 0 is selected.
        const QRectF aroundLowerEnd(fx.px(4) - 3, fx.py(1) - 3, 6, 6);
        QCOMPARE(d->selectTestRect(aroundLowerEnd, false), QCPDataSelection(QCPDataRange(0, 1)));
        // The marker: one point, its sample.
        fx.chart.Series5->AddXY(T0 + Sec, 5);
        QCOMPARE(fx.chart.Series5->interface1D()->dataCount(), 1);
        QCOMPARE(fx.chart.Series5->interface1D()->dataMainKey(0), T0 + Sec);
    }

    // The rows put the threshold at four times the mean spacing. 4 s against 1 s is not a gap and
    // 5 s is; 32 s against 8 s is not a gap and 33 s is.
    void gapRule_data() {
        QTest::addColumn<double>("step"); // seconds between two neighbours
        QTest::addColumn<double>("mean"); // the curve's mean spacing, seconds
        QTest::addColumn<bool>("gap");
        QTest::newRow("a minute's hole among 1 s polls") << 60.0 << 1.5 << true;
        QTest::newRow("two polls missed") << 3.0 << 1.0 << false;
        QTest::newRow("three polls missed") << 4.0 << 1.0 << false;
        QTest::newRow("four polls missed") << 5.0 << 1.0 << true;
        QTest::newRow("thinned three times, uniform 8 s") << 8.0 << 8.0 << false;
        QTest::newRow("4 x the mean exactly") << 32.0 << 8.0 << false;
        QTest::newRow("beyond 4 x the mean") << 33.0 << 8.0 << true;
    }
    void gapRule() {
        QFETCH(double, step);
        QFETCH(double, mean);
        QFETCH(bool, gap);
        // Both arguments are converted to day units, the same as the curve's own keys.
        QCOMPARE(TCurveSeries::isGap(step * Sec, mean * Sec), gap);
    }

    // The curve at a constant pressure, drawn offscreen: it must cross every `drawn` span and
    // leave every `hole` span white.
    void holesStayHoles_data() {
        QTest::addColumn<QList<double>>("times"); // seconds after T0
        QTest::addColumn<Spans>("drawn");
        QTest::addColumn<Spans>("holes");
        // hole has samples 1 s apart over 0 to 29 and 90 to 119. uniform runs every 8 s from 0 to
        // 120. lone is hole plus one sample at 60. many is 0 to 999 and 4000 to 4999, 2000 samples
        // in all.
        QList<double> hole, uniform, lone, many;
        for (int s = 0; s < 30; ++s)
            hole << s;
        for (int s = 90; s < 120; ++s)
            hole << s;
        for (int s = 0; s <= 120; s += 8)
            uniform << s;
        lone << hole;
        // Index 30 is just after the thirty samples 0 to 29, so the list stays in time order.
        lone.insert(30, 60); // one sample alone in the middle of the hole
        // More samples than pixel columns: drawn column by column.
        for (int s = 0; s < 1000; ++s)
            many << s;
        for (int s = 4000; s < 5000; ++s)
            many << s;
        // Each row gives the spans the line must cover and the spans that must stay empty. In
        // lone, the sample at 60 must show on its own while both stretches beside it stay empty.
        QTest::newRow("1 s, a 60 s hole, 1 s") << hole << Spans{{0, 29}, {90, 119}} << Spans{{29, 90}};
        QTest::newRow("uniformly 8 s apart") << uniform << Spans{{0, 120}} << Spans{};
        QTest::newRow("a lone sample in the hole")
            << lone << Spans{{0, 29}, {60, 60}, {90, 119}} << Spans{{29, 60}, {60, 90}};
        // With 2000 samples in a chart 600 px wide, there are more than two samples per pixel
        // column of the axis rect.
        QTest::newRow("two long runs, a 50 min hole")
            << many << Spans{{0, 999}, {4000, 4999}} << Spans{{999, 4000}};
    }
    void holesStayHoles() {
        QFETCH(QList<double>, times);
        QFETCH(Spans, drawn);
        QFETCH(Spans, holes);
        ChartFixture fx(600, 300);
        for (double s : times)
            fx.add(s, 5.0);
        // A 2 s margin on each side keeps the first and last samples off the axis rect's edges.
        fx.chart.setBottomRange(T0 - 2 * Sec, T0 + (times.last() + 2) * Sec);
        fx.chart.setLevelRange(0, 10);
        fx.layOut();
        // Keeps each row away from the middle ground: either at most 200 samples, or more than two
        // per pixel column of the axis rect.
        QVERIFY(times.size() <= 200 || times.size() > 2 * fx.chart.axisRect()->width());
        // toPixmap renders the chart offscreen at its own size, so the test does not need a
        // visible window.
        const QImage img = fx.chart.toPixmap().toImage();
        // Every sample is at level 5, so the curve should run along this one pixel row.
        const int y = qRound(fx.py(5.0));
        // The columns run from ceil of the span's start to floor of its end, so every column
        // checked lies inside the span.
        for (const auto &[from, to] : drawn)
            for (int x = qCeil(fx.px(from)); x <= qFloor(fx.px(to)); ++x)
                QVERIFY2(curveNear(img, x, y), qPrintable(QStringLiteral("no curve at x %1").arg(x)));
        // Three pixels are trimmed from each end of a hole, leaving room for the curve as it
        // reaches the samples on the hole's borders.
        for (const auto &[from, to] : holes)
            for (int x = qCeil(fx.px(from)) + 3; x <= qFloor(fx.px(to)) - 3; ++x)
                QVERIFY2(!curveNear(img, x, y),
                         qPrintable(QStringLiteral("curve in the hole at x %1").arg(x)));
        // The interface still gives every sample, the holes' edges included.
        QCOMPARE(fx.chart.Series1->interface1D()->dataCount(), times.size());
    }
};

// QTEST_MAIN creates a full application object, which the widget-based chart needs; the sample
// tests use the GUI-less variant instead.
QTEST_MAIN(TestChart)
#include "tst_chart.moc"
