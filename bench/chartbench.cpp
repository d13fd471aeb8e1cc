// Chart replot: the program's own chart against a bare QCustomPlot graph and Qt Charts, on the
// same samples, offscreen at 1024 x 640, each timed from the change to the pixels painted.
#include "chartbench.h"

#include "chart.h"
#include "harness.h"
#include "rangestrip.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#ifdef VESKARO_BENCH_QTCHARTS
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>
#endif

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace bench {

namespace {

// Fixed pixel size shared by every subject, so all of them draw the same area; 1024 x 640 is what
// the header describes.
constexpr int Width = 1024, Height = 640;
// One second as a fraction of a day, the time unit of Sample::time: 86400 seconds make a day, so
// T0 + 60 * Second is one minute after T0.
constexpr double Second = 1.0 / 86400;
// 2023-03-15 00:00:00 as days since 1899-12-30.
constexpr double T0 = 44999.0;

// Counts the paints a widget has finished: a paint counted here has reached the backing store
// once processEvents returns.
class PaintCounter : public QObject {
public:
    // Filters the widget's own events only; the counter must outlive the widget's painting, which
    // runChart ensures by keeping counters beside the subjects.
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    // Counts each Paint as it arrives and returns false, so the widget still paints; counting
    // never swallows or delays the paint.
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

// Runs events until the counted widget has painted again.
void waitPainted(PaintCounter &counter) {
    // Compares against the count at entry, so a paint that finished before the call does not end
    // the wait.
    const int before = counter.count;
    const auto t0 = Clock::now();
    // Gives up after 120 s without saying so; a timed-out run is then recorded with that whole
    // wait as its time.
    while (counter.count == before && msSince(t0) < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Converts days since 1899-12-30 to whole milliseconds since 1970-01-01, which lies 25569 days
// later; for example, t = 25569.5 gives 43200000. Rounding keeps the keys on whole milliseconds.
double msEpoch(double t) {
    return std::round((t - 25569.0) * 86400000.0);
}

// A whole subject under test: set up with samples, moved, appended to, painted.
class Subject {
public:
    virtual ~Subject() = default;
    virtual QString name() const = 0;
    virtual void load(const std::vector<Sample> &samples) = 0;
    // The time window set anew (all samples stay visible) and a replot requested.
    virtual void moveWindow(double lower, double upper) = 0;
    // One sample more; the window grows to keep every sample visible.
    virtual void append(const Sample &s, double lower, double upper) = 0;
    virtual QWidget *widget() = 0;
    // The widget whose paints are counted; by default the one shown, overridden where the drawing
    // happens in a child.
    virtual QWidget *paintTarget() { return widget(); }
};

// The program's chart as the main window sets it up: curve, current-value marker, both cursor
// lines shown, and the range strip beside it.
class VeskaroSubject : public Subject {
public:
    VeskaroSubject() {
        auto *layout = new QHBoxLayout(&m_box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_chart = new TChart;
        // Only the chart is fixed at Width x Height; the strip beside it takes its own size, so
        // the box is wider than the chart.
        m_chart->setFixedSize(Width, Height);
        m_strip = new TRangeStrip;
        layout->addWidget(m_chart);
        layout->addWidget(m_strip);
        // The chart reads its curve from m_list, so load and append add to the list first and then
        // tell the series.
        m_chart->attach(m_list);
        m_chart->setAxisTitle(QStringLiteral("KPa"));
        m_chart->setAxisFormat(QStringLiteral("#,##0.00"));
    }
    QString name() const override { return QStringLiteral("veskaro"); }
    void load(const std::vector<Sample> &samples) override {
        // Reads samples[0] with no check, so an empty vector is undefined; runChart never passes
        // fewer than two samples.
        double lo = samples[0].value, hi = lo;
        for (const Sample &s : samples) {
            m_list.Add(_data_item{s.phase, s.time, s.value});
            lo = std::min(lo, s.value);
            hi = std::max(hi, s.value);
        }
        m_chart->Series1->ShowAll();
        // Pads the level range by 2 on each side; the cursor lines and the strip below use the
        // same padded bounds, so every drawn element fits.
        m_chart->setLevelRange(lo - 2, hi + 2);
        // Places two vertical cursor lines at the samples one third and two thirds along. With 900
        // samples these are indices 300 and 600, each drawn from hi + 2 down to lo - 2.
        const double a = samples[samples.size() / 3].time, b = samples[samples.size() * 2 / 3].time;
        for (auto [series, t] : {std::pair{m_chart->Series3, a}, std::pair{m_chart->Series2, b}}) {
            series->AddXY(t, hi + 2);
            series->AddXY(t, lo - 2);
            series->setVisible(true);
        }
        // The single-point series at the last sample, labelled as in the main window; setMarker
        // clears it before each new point, so it never holds more than one.
        setMarker(samples.back());
        // The strip gets the padded lower level but the unpadded data bounds, as separate fields.
        RangeStripInput in;
        in.levelMin = lo - 2;
        in.dataMax = hi;
        in.dataMin = lo;
        m_strip->setInput(in);
    }
    void moveWindow(double lower, double upper) override {
        m_chart->setBottomRange(lower, upper);
        // Only the strip is updated here; the chart's replot is left to setBottomRange.
        m_strip->update();
    }
    void append(const Sample &s, double lower, double upper) override {
        m_list.Add(_data_item{s.phase, s.time, s.value});
        // AddNext takes the newest list item that was just added, so Add must come before it.
        m_chart->Series1->AddNext();
        setMarker(s);
        m_chart->setBottomRange(lower, upper);
        // Re-submits the strip's current input unchanged, so the strip takes the same path as when
        // its input is set.
        m_strip->setInput(m_strip->input());
    }
    QWidget *widget() override { return &m_box; }
    // Paints are counted on the chart alone, so a strip paint cannot end a wait early.
    QWidget *paintTarget() override { return m_chart; }

private:
    void setMarker(const Sample &s) {
        m_chart->Series5->Clear();
        m_chart->Series5->AddXY(s.time, s.value, QStringLiteral("00:00"));
    }
    QWidget m_box;
    TDataList m_list;
    TChart *m_chart = nullptr;
    TRangeStrip *m_strip = nullptr;
};

// What a user of QCustomPlot would write first: one graph, a date-time axis, adaptive sampling
// left on, a queued replot after each change.
class QcpSubject : public Subject {
public:
    QcpSubject() {
        m_plot.resize(Width, Height);
        // The plot owns the graph; m_graph is a non-owning pointer kept for later data changes.
        m_graph = m_plot.addGraph();
        m_graph->setPen(QPen(Qt::blue, 2));
        // Date-time ticks read keys as seconds, which is why every key goes through key().
        QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
        ticker->setDateTimeFormat(QStringLiteral("hh:mm:ss"));
        m_plot.xAxis->setTicker(ticker);
    }
    QString name() const override { return QStringLiteral("qcustomplot"); }
    void load(const std::vector<Sample> &samples) override {
        QVector<QCPGraphData> data;
        data.reserve(qsizetype(samples.size()));
        double lo = samples[0].value, hi = lo;
        for (const Sample &s : samples) {
            // Stored in time order, which matches makeSamples, where times rise with the index.
            data.append(QCPGraphData(key(s.time), s.value));
            lo = std::min(lo, s.value);
            hi = std::max(hi, s.value);
        }
        // The true flag declares the data already sorted, so no sort runs; this holds only because
        // the samples are in time order.
        m_graph->data()->set(data, true);
        m_plot.yAxis->setRange(lo - 2, hi + 2);
    }
    void moveWindow(double lower, double upper) override {
        m_plot.xAxis->setRange(key(lower), key(upper));
        // The queued replot runs from the event loop, so waitPainted's loop is what performs and
        // times it.
        m_plot.replot(QCustomPlot::rpQueuedReplot);
    }
    void append(const Sample &s, double lower, double upper) override {
        m_graph->addData(key(s.time), s.value);
        // Adds the point and then reuses moveWindow, so every append ends in one queued replot.
        moveWindow(lower, upper);
    }
    QWidget *widget() override { return &m_plot; }

private:
    // QCPAxisTickerDateTime counts seconds since the epoch.
    static double key(double t) { return msEpoch(t) / 1000.0; }
    QCustomPlot m_plot;
    QCPGraph *m_graph = nullptr;
};

#ifdef VESKARO_BENCH_QTCHARTS
// Qt Charts as its documentation suggests: a QChartView, one QLineSeries per colour, a
// QDateTimeAxis.
class QtChartsSubject : public Subject {
public:
    QtChartsSubject() {
        // Deleting the view frees the chart along with its series and axes, which is why the
        // destructor deletes only m_view.
        m_chart = new QChart;
        m_chart->legend()->hide();
        m_blue = new QLineSeries;
        m_red = new QLineSeries;
        m_blue->setPen(QPen(Qt::blue, 2));
        m_red->setPen(QPen(Qt::red, 2));
        m_chart->addSeries(m_blue);
        m_chart->addSeries(m_red);
        m_x = new QDateTimeAxis;
        m_x->setFormat(QStringLiteral("hh:mm:ss"));
        m_x->setLabelsAngle(-90);
        m_x->setTickCount(10);
        m_y = new QValueAxis;
        m_chart->addAxis(m_x, Qt::AlignBottom);
        m_chart->addAxis(m_y, Qt::AlignLeft);
        // Both series share the two axes, so one setRange on m_x moves both lines.
        for (QLineSeries *s : {m_blue, m_red}) {
            s->attachAxis(m_x);
            s->attachAxis(m_y);
        }
        m_view = new QChartView(m_chart);
        // Antialiasing is turned off for the view.
        m_view->setRenderHint(QPainter::Antialiasing, false);
        m_view->resize(Width, Height);
    }
    ~QtChartsSubject() override { delete m_view; }
    QString name() const override { return QStringLiteral("qtcharts"); }
    void load(const std::vector<Sample> &samples) override {
        QList<QPointF> blue, red;
        double lo = samples[0].value, hi = lo;
        for (const Sample &s : samples) {
            const QPointF p(msEpoch(s.time), s.value);
            // Phases 3 and 4 go to the red series and all other phases to the blue one.
            if (s.phase == 3 || s.phase == 4) {
                // Before the first red point, the last blue point is copied into red, so the two
                // lines join without a gap; a load that starts in phase 3 gets no such copy.
                if (red.isEmpty() && !blue.isEmpty()) red.append(blue.last());
                red.append(p);
            } else {
                blue.append(p);
            }
            lo = std::min(lo, s.value);
            hi = std::max(hi, s.value);
        }
        // replace sets the whole list in one call instead of adding points one at a time.
        m_blue->replace(blue);
        m_red->replace(red);
        m_y->setRange(lo - 2, hi + 2);
    }
    void moveWindow(double lower, double upper) override {
        // The axis range is set as QDateTime values built from the same millisecond keys as the
        // points.
        m_x->setRange(QDateTime::fromMSecsSinceEpoch(qint64(msEpoch(lower))),
                      QDateTime::fromMSecsSinceEpoch(qint64(msEpoch(upper))));
    }
    // Picks the series by phase as load does, but adds no joining point if this is the first red
    // sample.
    void append(const Sample &s, double lower, double upper) override {
        (s.phase == 3 || s.phase == 4 ? m_red : m_blue)->append(msEpoch(s.time), s.value);
        moveWindow(lower, upper);
    }
    QWidget *widget() override { return m_view; }
    // A QChartView draws on its viewport, so paints are counted there rather than on the view
    // itself.
    QWidget *paintTarget() override { return m_view->viewport(); }

private:
    QChart *m_chart = nullptr;
    QLineSeries *m_blue = nullptr, *m_red = nullptr;
    QDateTimeAxis *m_x = nullptr;
    QValueAxis *m_y = nullptr;
    QChartView *m_view = nullptr;
};
#endif

std::unique_ptr<Subject> makeSubject(const QString &name) {
    if (name == QLatin1String("veskaro")) return std::make_unique<VeskaroSubject>();
    if (name == QLatin1String("qcustomplot")) return std::make_unique<QcpSubject>();
#ifdef VESKARO_BENCH_QTCHARTS
    if (name == QLatin1String("qtcharts")) return std::make_unique<QtChartsSubject>();
#endif
    // Returns null for an unknown name, and for "qtcharts" when Qt Charts is not built in;
    // runChart silently skips these.
    return nullptr;
}

} // namespace

std::vector<Sample> makeSamples(int n) {
    // A pressurised vessel: a rise, a wait, a long check with a slow leak and a short judge;
    // a little noise so that every pixel column has a real spread.
    std::vector<Sample> out(static_cast<size_t>(n));
    // Fixed seed, so every call with the same n yields the same samples, for every subject and
    // every run.
    uint32_t state = 12345;
    // A 32-bit linear congruential step; unsigned overflow wraps, which is well defined in C++.
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state divided by 2^24 give a value in [0, 1), and subtracting 0.5
        // moves it to [-0.5, 0.5).
        return double(state >> 8) / double(1 << 24) - 0.5;
    };
    // Phase boundaries at 5%, 10% and 95% of n, kept strictly increasing for small n. For n = 1000
    // they are 50, 100 and 950; for n = 2 they are 1, 2 and 3, so only phases 1 and 2 appear.
    const int p1 = std::max(1, n / 20), p2 = std::max(p1 + 1, n / 10), p4 = std::max(p2 + 1, n - n / 20);
    for (int i = 0; i < n; ++i) {
        Sample &s = out[size_t(i)];
        s.phase = i < p1 ? 1 : i < p2 ? 2 : i < p4 ? 3 : 4;
        s.time = T0 + i * Second;
        // Rises linearly to 100 during phase 1, then falls by 3 in total from p2 to the end. For n
        // = 1000 and i = 550 this gives 100 - 3 * 450 / 900 = 98.5.
        const double base =
            i < p1 ? 100.0 * i / p1 : 100.0 - (i < p2 ? 0.0 : 3.0 * (i - p2) / std::max(1, n - p2));
        // Noise of at most ±0.1 on top of the base curve.
        s.value = base + 0.2 * noise();
    }
    return out;
}

int runChart(const QStringList &args) {
    // chart <n> <runs> <budget s> <subject>...: the subjects take turns run by run, so a load
    // that comes and goes on the machine falls on all of them alike.
    const int n = args.value(0).toInt();
    // n comes from the first argument with no default, so a missing or non-numeric value reads as
    // 0 and fails the check below.
    const int runs = args.value(1, QStringLiteral("21")).toInt();
    // The budget is given in seconds and stored in milliseconds.
    const double budgetMs = args.value(2, QStringLiteral("30")).toDouble() * 1000;
    std::vector<std::unique_ptr<Subject>> subjects;
    // Unknown names are dropped without a message; the run fails only if none of the names is
    // known.
    for (const QString &name : args.mid(3))
        if (auto s = makeSubject(name)) subjects.push_back(std::move(s));
    if (subjects.empty() || n < 2) {
        std::fprintf(stderr, "chart: no known subject or bad n\n");
        return 2;
    }
    // The extra runs + 1 samples supply the append phase, where each subject appends at most runs
    // samples, indices n to n + runs - 1.
    const std::vector<Sample> samples = makeSamples(n + runs + 1);
    const std::vector<Sample> initial(samples.begin(), samples.begin() + n);
    // The lower bound stays fixed for the whole run, one second before the first sample.
    const double lower = initial.front().time - Second;
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (auto &s : subjects) {
        s->load(initial);
        // The counter is attached before show, so the first paint is counted and waited for.
        counters.push_back(std::make_unique<PaintCounter>(s->paintTarget()));
        s->moveWindow(lower, initial.back().time + Second);
        s->widget()->show();
        // Each subject is set up, shown and fully painted before any timing, so the first timed
        // run does not include the first paint.
        waitPainted(*counters.back());
    }
    const size_t k = subjects.size();
    struct Times {
        std::vector<double> wall, cpu;
        double spent = 0;
    };
    // Full replot: the window set anew with every sample still in it (one second more or less
    // of margin), so every subject draws all samples again.
    std::vector<Times> replot(k), append(k);
    for (int r = 0; r < runs; ++r)
        for (size_t j = 0; j < k; ++j) {
            // Every subject gets at least three runs; after that, a subject is skipped once its
            // total time passes the budget, while the others carry on.
            if (r >= 3 && replot[j].spent > budgetMs) continue;
            const auto t0 = Clock::now();
            const double c0 = cpuMs();
            // The upper margin alternates between two seconds and one second, starting with two,
            // so every run, including the first after setup, changes the range.
            subjects[j]->moveWindow(lower, initial.back().time + (r % 2 ? Second : 2 * Second));
            waitPainted(*counters[j]);
            replot[j].cpu.push_back(cpuMs() - c0);
            replot[j].wall.push_back(msSince(t0));
            replot[j].spent += replot[j].wall.back();
        }
    // Append one sample, the window following it, then replot.
    std::vector<int> appended(k, 0);
    // Appends run after all replots, so the append timings start from the final replot state of
    // each subject.
    for (int r = 0; r < runs; ++r)
        for (size_t j = 0; j < k; ++j) {
            // The budget is counted separately for the append phase.
            if (r >= 3 && append[j].spent > budgetMs) continue;
            // Each subject keeps its own append index, so all subjects append the same sequence n,
            // n + 1 and so on, even when some of them are skipped.
            const Sample &s = samples[size_t(n + appended[j]++)];
            const auto t0 = Clock::now();
            const double c0 = cpuMs();
            // The upper bound follows the new sample while the lower bound stays, so every sample
            // stays visible.
            subjects[j]->append(s, lower, s.time + Second);
            waitPainted(*counters[j]);
            append[j].cpu.push_back(cpuMs() - c0);
            append[j].wall.push_back(msSince(t0));
            append[j].spent += append[j].wall.back();
        }
    // When this variable names a folder, each subject's final picture is saved there as
    // chart-<name>-<n>.png.
    const QString shot = qEnvironmentVariable("VESKARO_BENCH_SHOTS");
    for (size_t j = 0; j < k; ++j) {
        for (auto [caseName, t] : {std::pair{QStringLiteral("replot"), &replot[j]},
                                   std::pair{QStringLiteral("append+replot"), &append[j]}}) {
            QJsonObject extra;
            extra[QStringLiteral("cpu_median")] = median(t->cpu);
            report(QStringLiteral("chart"), subjects[j]->name(), caseName, n, QStringLiteral("ms"), t->wall,
                   extra);
        }
        if (!shot.isEmpty())
            subjects[j]->widget()->grab().save(
                shot + QStringLiteral("/chart-%1-%2.png").arg(subjects[j]->name()).arg(n));
    }
    return 0;
}

int runPlot(const QStringList &args) {
    // plot <results.jsonl> <out.png>: median full replot and append time against N.
    QFile in(args.value(0));
    // Returns 2 when the input cannot be opened, 1 when the picture cannot be saved, and 0
    // otherwise.
    if (!in.open(QIODevice::ReadOnly)) return 2;
    std::map<QString, QVector<QPointF>> lines;
    for (const QByteArray &line : in.readAll().split('\n')) {
        // A blank or unparsable line yields an empty object, which the bench filter below then
        // skips.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("bench")).toString() != QLatin1String("chart")) continue;
        // One line per subject and case, for example "veskaro append+replot", each point being (n,
        // median).
        const QString key = o.value(QStringLiteral("subject")).toString() + QLatin1Char(' ') +
                            o.value(QStringLiteral("case")).toString();
        lines[key].append(
            QPointF(o.value(QStringLiteral("n")).toDouble(), o.value(QStringLiteral("median")).toDouble()));
    }
    QCustomPlot plot;
    plot.resize(900, 560);
    plot.legend->setVisible(true);
    plot.axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    const std::map<QString, QColor> colours = {{QStringLiteral("veskaro"), QColor(0, 90, 200)},
                                               {QStringLiteral("qcustomplot"), QColor(0, 150, 60)},
                                               {QStringLiteral("qtcharts"), QColor(200, 40, 40)}};
    for (auto &[key, points] : lines) {
        // Points are sorted by n, because results may appear in the file in any order.
        std::sort(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
        QCPGraph *g = plot.addGraph();
        g->setName(key);
        const QString subject = key.section(QLatin1Char(' '), 0, 0);
        // The colour is chosen by the subject, the part of the key before the first space; unknown
        // subjects are drawn in black.
        QPen pen(colours.count(subject) ? colours.at(subject) : Qt::black, 2);
        // Append timings are dashed and full replots solid, in the same colour per subject.
        if (key.endsWith(QLatin1String("append+replot"))) pen.setStyle(Qt::DashLine);
        g->setPen(pen);
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 6));
        for (const QPointF &p : points)
            g->addData(p.x(), p.y());
    }
    QSharedPointer<QCPAxisTickerLog> logX(new QCPAxisTickerLog), logY(new QCPAxisTickerLog);
    plot.xAxis->setScaleType(QCPAxis::stLogarithmic);
    plot.xAxis->setTicker(logX);
    plot.yAxis->setScaleType(QCPAxis::stLogarithmic);
    plot.yAxis->setTicker(logY);
    plot.xAxis->setLabel(QStringLiteral("samples N (all visible)"));
    plot.yAxis->setLabel(QStringLiteral("median time to painted, ms"));
    plot.rescaleAxes();
    // Widens the x range by a factor of 1.3 about its centre, so the end points do not sit on the
    // frame.
    plot.xAxis->scaleRange(1.3, plot.xAxis->range().center());
    // Halving the lower bound and doubling the upper one leaves equal margins on the logarithmic
    // axis.
    plot.yAxis->setRange(plot.yAxis->range().lower / 2, plot.yAxis->range().upper * 2);
    return plot.savePng(args.value(1), 900, 560) ? 0 : 1;
}

} // namespace bench
