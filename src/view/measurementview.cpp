/*
 * Ties a list of pressure samples to the chart, two scroll bars, the navigation and cursor buttons
 * and the read-out fields, and keeps two windows: a time window TimeMin..TimeMax, TimeWidth
 * seconds wide, inside RangeStart..RangeEnd, and a pressure window LevelMin..LevelMax, LevelSpan
 * wide, inside LevelBottom..LevelTop. Each sample enters through AddDataItem, which sets up the
 * view on the first sample, tracks the data extremes, lets ShowDataItem slide both windows onto
 * the sample and records where each phase begins. While bulk mode is on, pushing the windows to
 * the axes and refreshing the fields is skipped, and setBulk(false) does it once. The scroll-bar
 * handlers return while the bar's updating flag is set, and the code holds an UpdatingMark
 * whenever it changes a bar itself. The button, key and mouse handlers change a window or a
 * cursor, then end in UpdateLineAB, which refreshes the cursor read-outs and queues a replot.
 */
#include "measurementview.h"

#include "numtext.h"

#include <QFont>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// t moved by n whole seconds.
TDateTime addSeconds(TDateTime t, int64_t n) {
    // Times are in days, so n seconds become n / SecondsPerDay days; a negative n moves t back.
    return t + double(n) / SecondsPerDay;
}

double seconds(TDateTime from, TDateTime to) {
    // The gap is negative when to lies before from.
    return (to - from) * SecondsPerDay;
}

// Truncation toward zero into the integer range of the scroll bars; values outside it (a wild
// pressure times the scale) are held at its ends instead of overflowing.
int truncInt(double v) {
    // NaN has no integer value and maps to 0.
    if (std::isnan(v)) return 0;
    // Half the int range leaves room, so the difference of two clamped values, such as a bar's max
    // minus its min, still fits in an int. For example, 1e12 is held at 1073741823.
    constexpr double lo = std::numeric_limits<int>::min() / 2, hi = std::numeric_limits<int>::max() / 2;
    return int(std::clamp(std::trunc(v), lo, hi));
}

int64_t trunc64(double v) {
    // ±9e15 stays below 2^53, so the clamped double is an exact integer and converts to int64_t
    // without overflow.
    if (std::isnan(v)) return 0;
    return int64_t(std::clamp(std::trunc(v), -9.0e15, 9.0e15));
}

// The bars keep their steps in 16 bits.
int low16(int v) {
    // Keeps the low 16 bits as a value in 0..65535. For example, 70000 becomes 4464 and -1 becomes
    // 65535.
    return int(uint16_t(v));
}

// A field is set only when its text changes: setting a line edit lays its text out anew even
// when it is the same, and most fields keep their text from one sample to the next.
void setField(TAdvEdit *edit, const QString &text) {
    // A null field is skipped.
    if (edit && edit->valueText() != text) edit->setValueText(text);
}

} // namespace

TMeasurementView::TMeasurementView(const ViewWidgets &widgets, const double &levelScale, QObject *parent)
    : QObject(parent), w(widgets), LevelScale(levelScale) {
    // The curve series reads its samples straight from DataList, so it is attached before any
    // sample arrives.
    w.Chart1->attach(DataList);
    // The cursor lines start as the toggle says: hidden.
    const bool shown = w.LineABVisible->isChecked();
    w.Chart1->Series3->setVisible(shown);
    w.Chart1->Series2->setVisible(shown);

    connect(w.XSBar, &TPropScrollBar::Change, this, &TMeasurementView::XSBarChange);
    connect(w.revYSBarE, &TPropScrollBar::Change, this, &TMeasurementView::revYSBarEChange);
    connect(w.RealTimeXBigSB, &QAbstractButton::clicked, this, &TMeasurementView::RealTimeXBigSBClick);
    connect(w.RealTimeXSmallSB, &QAbstractButton::clicked, this, &TMeasurementView::RealTimeXSmallSBClick);
    connect(w.RealTimeFullDispSB, &QAbstractButton::clicked, this,
            &TMeasurementView::RealTimeFullDispSBClick);
    connect(w.RealTimeSB, &QAbstractButton::clicked, this, &TMeasurementView::RealTimeSBClick);
    connect(w.RealLevelSB, &QAbstractButton::clicked, this, &TMeasurementView::RealLevelSBClick);
    connect(w.RealLevelYBigSB, &QAbstractButton::clicked, this, &TMeasurementView::RealLevelYBigSBClick);
    connect(w.RealLevelYSmallSB, &QAbstractButton::clicked, this, &TMeasurementView::RealLevelYSmallSBClick);
    // The phase buttons pass phase numbers 1 to 4, which phaseIndex maps to the first sample of
    // that phase.
    connect(w.StartSB, &QAbstractButton::clicked, this, [this] { PhaseButtonClick(1); });
    connect(w.WaitSB, &QAbstractButton::clicked, this, [this] { PhaseButtonClick(2); });
    connect(w.CheckSB, &QAbstractButton::clicked, this, [this] { PhaseButtonClick(3); });
    connect(w.JudgSB, &QAbstractButton::clicked, this, [this] { PhaseButtonClick(4); });
    connect(w.LineABVisible, &QAbstractButton::clicked, this, &TMeasurementView::LineABVisibleClick);
    connect(w.LineASB, &QAbstractButton::clicked, this, &TMeasurementView::LineSBClick);
    connect(w.LineBSB, &QAbstractButton::clicked, this, &TMeasurementView::LineSBClick);
    // The handlers receive only the pressed buttons and the pointer's x pixel; the time is worked
    // out from that pixel.
    connect(w.Chart1, &TChart::chartMouseDown, this,
            [this](QMouseEvent *e) { Chart1MouseDown(e->buttons(), e->position().x()); });
    connect(w.Chart1, &TChart::chartMouseMove, this,
            [this](QMouseEvent *e) { Chart1MouseMove(e->buttons(), e->position().x()); });
    connect(w.Chart1, &TChart::chartMouseUp, this, &TMeasurementView::Chart1MouseUp);
    connect(w.Chart1, &TChart::chartResized, this, &TMeasurementView::FormResize);
    // Gives the range strip its first input before any sample.
    refreshStrip();
}

int TMeasurementView::phaseIndex(int phase) const {
    switch (phase) {
    case 1:
        return StartIndex;
    case 2:
        return WaitIndex;
    case 3:
        return CheckIndex;
    case 4:
        return JudgIndex;
    }
    // An unknown phase gives -1, which PhaseButtonClick treats as not reached.
    return -1;
}

QString TMeasurementView::formatted(double v) const {
    return FormatFloat(ValueFormat, v);
}

void TMeasurementView::setBottomAxis() {
    w.Chart1->setBottomRange(TimeMin, TimeMax);
}

void TMeasurementView::setLevelAxes() {
    w.Chart1->setLevelRange(LevelMin, LevelMax);
}

void TMeasurementView::refreshStrip() {
    // Called after any change of the pressure window, scale or data extremes, so the strip mirrors
    // the current values.
    RangeStripInput in;
    in.fullScale = FullScale;
    in.defaultSpan = DefaultSpan;
    in.levelSpan = LevelSpan;
    in.levelMin = LevelMin;
    in.dataMax = DataMax;
    in.dataMin = DataMin;
    w.PaintBox1->setInput(in);
}

// ---- samples ---------------------------------------------------------------------------

void TMeasurementView::AddDataItem(int phase, TDateTime time, double value) {
    const _data_item item{phase, time, value};
    // The first sample after a clear sets up both windows around itself. The extremes start at 0
    // and FullScale, so a first value of 40 with FullScale 100 gives max 40 and min 40, while a
    // value of -5 leaves the max at 0.
    if (DataList.GetCount() == 0) {
        DataMax = 0;
        DataMin = FullScale;
        InitView(time, value);
    }
    // The value Add returns is stored below as the phase's first index.
    const int n = DataList.Add(item);
    if (value > DataMax) DataMax = value;
    if (value < DataMin) DataMin = value;
    // In bulk mode the extreme fields are written once, by setBulk(false).
    if (!m_bulk) {
        setField(w.DataMaxTmEdit, formatted(DataMax));
        setField(w.DataMinTmEdit, formatted(DataMin));
    }

    // Runs after Add, because the curve's AddNext stops at the list's count and would not show a
    // sample that is not yet in the list.
    ShowDataItem(item);

    // Only the first sample of each phase fills its index and fields.
    if (phase >= 1 && phase <= 4) {
        // The three arrays are indexed by phase - 1.
        int *const index[] = {&StartIndex, &WaitIndex, &CheckIndex, &JudgIndex};
        TAdvEdit *const timeEdit[] = {w.StartTimeEdit, w.WaitTimeEdit, w.CheckTimeEdit, w.JudgTimeEdit};
        TAdvEdit *const tmEdit[] = {w.StartTmEdit, w.WaitTmEdit, w.CheckTmEdit, w.JudgTmEdit};
        const int k = phase - 1;
        // -1 means the phase has not been reached since the last clear, so later samples of the
        // same phase leave the fields alone.
        if (*index[k] == -1) {
            *index[k] = n;
            QString timeText;
            // The start phase shows its absolute date and time. Later phases show the time elapsed
            // since the start sample, or "ERROR" when no start sample exists, as in a run that
            // begins in phase 2.
            if (phase == 1)
                timeText = fromDateTime(time).toString(QStringLiteral("MM/dd hh:mm:ss"));
            else if (StartIndex == -1 || StartIndex >= DataList.GetCount())
                timeText = QStringLiteral("ERROR");
            else
                timeText = FormatElapsed(DataList.GetMyObject(StartIndex).time, time);
            setField(timeEdit[k], timeText);
            setField(tmEdit[k], formatted(value));
            // The callback fires once per inspection, after the judge fields are filled.
            if (phase == 4 && onJudgeReached) onJudgeReached();
        }
    }
    if (!m_bulk) UpdateLineAB();
}

void TMeasurementView::setBulk(bool on) {
    // Repeated calls with the same value do nothing. Switching bulk on only sets the flag.
    if (m_bulk == on) return;
    m_bulk = on;
    if (on) return;
    // ShowDataItem kept the window values current during bulk mode; this flushes what it skipped:
    // the extreme fields (only if there is data), both axes, the pressure bar and the cursor
    // read-outs.
    if (DataList.GetCount() > 0) {
        setField(w.DataMaxTmEdit, formatted(DataMax));
        setField(w.DataMinTmEdit, formatted(DataMin));
    }
    setBottomAxis();
    setLevelAxes();
    UpdateYScrollBar();
    UpdateLineAB();
}

void TMeasurementView::ClearInspection() {
    // Emptying the list makes the next AddDataItem call InitView. The window values are left as
    // they are until then.
    DataList.Cleanup();
    StartIndex = WaitIndex = CheckIndex = JudgIndex = -1;
    TChart *c = w.Chart1;
    // Clearing the curve drops its shown count and its run summary, so it does not read the
    // emptied list.
    c->Series1->Clear();
    c->Series5->Clear();
    c->Series2->Clear();
    c->Series3->Clear();
    for (TPropScrollBar *bar : {w.XSBar, w.revYSBarE}) {
        // The mark keeps the bar's own change handler from moving the windows while the bar is
        // reset.
        UpdatingMark mark(bar);
        bar->setPosition(0);
        bar->setPageSize(0);
    }
    for (TAdvEdit *e :
         {w.StartTimeEdit, w.WaitTimeEdit, w.CheckTimeEdit, w.JudgTimeEdit, w.PresTimeEdit, w.LineATimeEdit,
          w.LineBTimeEdit, w.StartTmEdit, w.WaitTmEdit, w.CheckTmEdit, w.JudgTmEdit, w.PresTmEdit,
          w.LineATmEdit, w.LineBTmEdit, w.DataMaxTmEdit, w.DataMinTmEdit})
        setField(e, QString());
    c->requestReplot();
}

void TMeasurementView::ClearMarker() {
    w.Chart1->Series5->Clear();
    w.Chart1->requestReplot();
}

void TMeasurementView::ApplyUnit(const UnitDisplay &unit, bool keepViews) {
    // The suffix and precision apply to every pressure field, the converter field included.
    for (TAdvEdit *e : {w.TmConvertAE, w.StartTmEdit, w.WaitTmEdit, w.CheckTmEdit, w.JudgTmEdit, w.PresTmEdit,
                        w.LineATmEdit, w.LineBTmEdit, w.DataMaxTmEdit, w.DataMinTmEdit}) {
        e->setSuffix(unit.suffix);
        e->setPrecision(unit.precision);
    }
    FullScale = unit.fullScale;
    DefaultSpan = unit.defaultSpan;
    w.Chart1->setAxisTitle(unit.axisTitle);
    ValueFormat = unit.valueFormat;
    w.Chart1->setAxisFormat(unit.axisFormat);
    // Only these seven fields get the 9-point font; the extreme fields and the converter keep
    // theirs.
    for (TAdvEdit *e : {w.StartTmEdit, w.WaitTmEdit, w.CheckTmEdit, w.JudgTmEdit, w.PresTmEdit, w.LineATmEdit,
                        w.LineBTmEdit}) {
        QFont f = e->font();
        f.setPointSize(9);
        e->setFont(f);
    }
    // Without keepViews, the pressure window goes back to the default span around the newest value
    // and the time window shows every sample.
    if (!keepViews) {
        RealLevelSBClick();
        RealTimeFullDispSBClick();
    }
    // Runs last, so the strip uses the new FullScale and DefaultSpan.
    refreshStrip();
}

// ---- chart and time navigation ---------------------------------------------------------

void TMeasurementView::InitView(TDateTime t, double v) {
    // A 1800-second window starts at the first sample, and the range is set equal to it, so the
    // window fits before the data spans it.
    TimeWidth = 1800;
    TimeMin = t;
    TimeMax = addSeconds(t, 1800);
    RangeStart = TimeMin;
    RangeEnd = TimeMax;

    LevelSpan = DefaultSpan;
    // The default span is centred on the first value: v = 50 with DefaultSpan 20 gives 40..60.
    // LevelTop and LevelBottom start at FullScale and 0 and grow only when a sample falls outside
    // them.
    LevelMax = v + LevelSpan * 0.5;
    LevelMin = v - LevelSpan * 0.5;
    LevelTop = FullScale;
    LevelBottom = 0;
    {
        UpdatingMark markX(w.XSBar);
        UpdatingMark markY(w.revYSBarE);
        w.XSBar->setMin(0);
        w.XSBar->setPosition(0);
        w.XSBar->setPageSize(0);
        w.revYSBarE->setMin(0);
        w.revYSBarE->setPosition(0);
        w.revYSBarE->setPageSize(0);
        // The pressure bar counts in pressure × LevelScale: FullScale 100 with LevelScale 1000
        // gives 0..100000.
        w.revYSBarE->setMax(truncInt(LevelTop * LevelScale));
        w.revYSBarE->setMin(truncInt(LevelBottom * LevelScale));
    }
    UpdateYScrollBar();

    // The cursors start at one and two thirds of the width: 600 s and 1200 s after the first
    // sample.
    CursorATime = addSeconds(TimeMin, trunc64(TimeWidth / 3));
    CursorBTime = addSeconds(TimeMin, trunc64(TimeWidth * 2 / 3));
    TChart *c = w.Chart1;
    c->Series3->Clear();
    // Each cursor is a two-point vertical line at the cursor's time; UpdateLineAB places its ends
    // whenever the lines are shown.
    c->Series3->AddXY(CursorATime, LevelMax);
    c->Series3->AddXY(CursorATime, LevelMin);
    c->Series2->Clear();
    c->Series2->AddXY(CursorBTime, LevelMax);
    c->Series2->AddXY(CursorBTime, LevelMin);
    setBottomAxis();
    setLevelAxes();
}

void TMeasurementView::ShowDataItem(const _data_item &item) {
    const TDateTime t = item.time;
    const double v = item.value;
    // The range grows to cover every sample shown.
    if (t < RangeStart) RangeStart = t;
    if (t > RangeEnd) RangeEnd = t;
    // In real-time mode the window follows the newest sample with its width kept. In full-display
    // mode it covers the whole range.
    if (w.RealTimeSB->isChecked()) {
        if (TimeMax < t) {
            TimeMax = t;
            TimeMin = addSeconds(TimeMax, trunc64(-TimeWidth));
        }
    } else if (w.RealTimeFullDispSB->isChecked()) {
        TimeMin = RangeStart;
        TimeMax = RangeEnd;
    }
    // The end is clamped before the start, so the start wins when the range is shorter than the
    // width. With a range of 0..1000 s and a width of 1800, the window first becomes -800..1000
    // and then 0..1800.
    if (TimeMax > RangeEnd) {
        TimeMax = RangeEnd;
        TimeMin = addSeconds(TimeMax, trunc64(-TimeWidth));
    }
    if (TimeMin < RangeStart) {
        TimeMin = RangeStart;
        TimeMax = addSeconds(TimeMin, trunc64(TimeWidth));
    }
    if (!m_bulk) setBottomAxis();

    // The pressure bounds grow to take in v. The window then slides with its span kept until v is
    // inside: 40..60 with v = 65 becomes 45..65.
    if (v < LevelBottom) LevelBottom = v;
    if (v > LevelTop) LevelTop = v;
    if (LevelMin > v) {
        LevelMin = v;
        LevelMax = LevelMin + LevelSpan;
    }
    if (LevelMax < v) {
        LevelMax = v;
        LevelMin = LevelMax - LevelSpan;
    }
    if (LevelMax > LevelTop) {
        LevelMax = LevelTop;
        LevelMin = LevelMax - LevelSpan;
    }
    // The bottom clamp comes last, so it wins when the span exceeds LevelTop - LevelBottom.
    if (LevelMin < LevelBottom) {
        LevelMin = LevelBottom;
        LevelMax = LevelMin + LevelSpan;
    }
    if (!m_bulk) {
        setLevelAxes();
        UpdateYScrollBar();
    }

    TChart *c = w.Chart1;
    // One more sample becomes visible. The marker is replaced by a single point at this sample,
    // and the replot is queued, so a burst of samples draws once.
    c->Series1->AddNext();
    c->Series5->Clear();
    c->Series5->AddXY(t, v); // labelled "mm:ss" by the series when asked
    c->requestReplot();
}

void TMeasurementView::UpdateXScrollBar() {
    TPropScrollBar *bar = w.XSBar;
    UpdatingMark mark(bar);
    const int64_t rangeS = trunc64(seconds(RangeStart, RangeEnd));
    const int64_t viewS = trunc64(seconds(TimeMin, TimeMax));
    const int n = DataList.GetCount();
    // The bar's maximum is 1800, or the sample count + 1 once there are at least 1800 samples.
    const int max = n >= 1800 ? n + 1 : 1800;
    if (bar->Max() != max) bar->setMax(max);
    const bool whole = w.RealTimeFullDispSB->isChecked();
    // When the range is longer than the view, the page is the view's width in seconds and the
    // position is the index of the sample at TimeMin (0 when none is found). Otherwise the thumb
    // fills the bar.
    if (rangeS > viewS) {
        if (!whole && bar->PageSize() != int(viewS))
            bar->setPageSize(int(std::min<int64_t>(viewS, std::numeric_limits<int>::max())));
        const int pos = std::max(0, FindDataIndex(DataList, TimeMin));
        if (bar->Position() != pos) bar->setPosition(pos);
    } else if (bar->PageSize() != bar->Max()) {
        bar->setPageSize(bar->Max());
    }
    if (whole && bar->PageSize() != bar->Max()) bar->setPageSize(bar->Max());
    // The steps follow the page: a page of 1800 gives 181 and 901.
    bar->setSmallChange(bar->PageSize() / 10 + 1);
    bar->setLargeChange(bar->PageSize() / 2 + 1);
}

void TMeasurementView::XSBarChange() {
    TPropScrollBar *bar = w.XSBar;
    // Changes made by this code itself are ignored here.
    if (bar->updating) return;
    UpdatingMark mark(bar);
    // The position is taken as whole seconds after RangeStart. The width is kept.
    TimeMin = RangeStart + bar->Position() * (1.0 / SecondsPerDay);
    TimeMax = addSeconds(TimeMin, trunc64(TimeWidth));
    setBottomAxis();
    UpdateLineAB();
}

void TMeasurementView::RealTimeXBigSBClick() {
    // Zooming in: the width shrinks by half the current view, never below 120 s, around the old
    // centre. An 1800-second view becomes 900 s, ±450 s from the centre.
    const double viewS = seconds(TimeMin, TimeMax);
    const TDateTime centre = TimeMin + (TimeMax - TimeMin) * 0.5;
    TimeWidth = TimeWidth - double(trunc64(viewS * 0.5));
    if (TimeWidth < 120) TimeWidth = 120;
    TimeMin = addSeconds(centre, trunc64(-TimeWidth) / 2);
    TimeMax = addSeconds(centre, trunc64(TimeWidth) / 2);
    // Clipping to the range can narrow the window, so the width is read back from the clipped
    // window.
    if (TimeMax > RangeEnd) TimeMax = RangeEnd;
    if (TimeMin < RangeStart) TimeMin = RangeStart;
    TimeWidth = seconds(TimeMin, TimeMax);
    setBottomAxis();
    UpdateLineAB();
    UpdateXScrollBar();
}

void TMeasurementView::RealTimeXSmallSBClick() {
    // Zooming out: the width grows by half the current view, capped at 1209600 s.
    const double viewS = seconds(TimeMin, TimeMax);
    const TDateTime centre = TimeMin + (TimeMax - TimeMin) * 0.5;
    TimeWidth = TimeWidth + double(trunc64(viewS * 0.5));
    if (TimeWidth > 1209600) TimeWidth = 1209600;
    TimeMin = addSeconds(centre, trunc64(-TimeWidth) / 2);
    TimeMax = addSeconds(centre, trunc64(TimeWidth) / 2);
    // The range is first tightened to one second outside the first and last sample, then the
    // window is clipped to it.
    const int n = DataList.GetCount();
    if (n > 0) {
        const TDateTime first = addSeconds(DataList.GetMyObject(0).time, -1);
        const TDateTime last = addSeconds(DataList.GetMyObject(n - 1).time, 1);
        if (RangeStart < first) RangeStart = first;
        if (RangeEnd > last) RangeEnd = last;
    }
    if (TimeMax > RangeEnd) TimeMax = RangeEnd;
    if (TimeMin < RangeStart) TimeMin = RangeStart;
    TimeWidth = seconds(TimeMin, TimeMax);
    setBottomAxis();
    UpdateLineAB();
    UpdateXScrollBar();
}

void TMeasurementView::RealTimeFullDispSBClick() {
    // Zooming is off while the whole record is shown; RealTimeSBClick turns it back on.
    w.RealTimeXBigSB->setEnabled(false);
    w.RealTimeXSmallSB->setEnabled(false);
    const int n = DataList.GetCount();
    // With no samples, the range stays as it was.
    if (n > 0) {
        RangeStart = addSeconds(DataList.GetMyObject(0).time, -1);
        RangeEnd = addSeconds(DataList.GetMyObject(n - 1).time, 1);
    }
    TimeMin = RangeStart;
    TimeMax = RangeEnd;
    setBottomAxis();
    // The width is read back, so a later mode change starts from the shown span.
    TimeWidth = seconds(TimeMin, TimeMax);
    UpdateLineAB();
    UpdateXScrollBar();
}

void TMeasurementView::RealTimeSBClick() {
    w.RealTimeXBigSB->setEnabled(true);
    w.RealTimeXSmallSB->setEnabled(true);
    // The window goes back to 1800 s, ending at the newest time. A range no longer than that is
    // shown whole, with TimeWidth left at 1800.
    TimeWidth = 1800;
    TimeMax = RangeEnd;
    TimeMin = addSeconds(TimeMax, -1800);
    if (!(seconds(RangeStart, RangeEnd) > TimeWidth)) {
        TimeMin = RangeStart;
        TimeMax = RangeEnd;
    }
    setBottomAxis();
    UpdateLineAB();
    UpdateXScrollBar();
}

void TMeasurementView::FormResize() {
    // The axis rectangle changed size: the cursor lines' ends are in pixels of it.
    UpdateLineAB();
}

// ---- cursors ---------------------------------------------------------------------------

void TMeasurementView::UpdateLineAB() {
    TChart *c = w.Chart1;
    const int count = DataList.GetCount();
    // Both cursors are first pulled into the span of sample times.
    if (count > 0) {
        const TDateTime first = DataList.GetMyObject(0).time;
        const TDateTime last = DataList.GetMyObject(count - 1).time;
        for (TDateTime *cursor : {&CursorATime, &CursorBTime}) {
            if (*cursor < first) *cursor = first;
            if (*cursor > last) *cursor = last;
        }
    }
    auto cursorFields = [&](TPointSeries *series, TDateTime cursor, TAdvEdit *timeEdit, TAdvEdit *tmEdit,
                            double &value) {
        // The read-outs need a visible line with both points and at least two samples on the
        // curve. The time is relative to the start sample, and the value is interpolated between
        // sample e and e + 1 around the cursor. The result tells whether the value was set.
        if (series->visible() && series->Count() >= 2 && c->Series1->Count() >= 2) {
            if (StartIndex >= 0 && StartIndex < count)
                setField(timeEdit, FormatElapsed(DataList.GetMyObject(StartIndex).time, cursor));
            else
                setField(timeEdit, QString());
            const int e = FindDataIndex(DataList, cursor);
            value = InterpolateValue(DataList, e, e + 1, cursor);
            setField(tmEdit, formatted(value));
            return true;
        }
        setField(timeEdit, QString());
        setField(tmEdit, QString());
        return false;
    };
    double valueA = 0, valueB = 0;
    const bool haveA = cursorFields(c->Series3, CursorATime, w.LineATimeEdit, w.LineATmEdit, valueA);
    const bool haveB = cursorFields(c->Series2, CursorBTime, w.LineBTimeEdit, w.LineBTmEdit, valueB);

    const bool abShown = w.LineABVisible->isChecked();
    // With the lines hidden, the difference field shows the change from the first check sample to
    // the newest one: check at 10.00 and last at 9.85 gives -0.15 over their elapsed time.
    if (!abShown && count >= 2) {
        if (CheckIndex >= 0 && CheckIndex < count) {
            const _data_item &first = DataList.GetMyObject(CheckIndex);
            const _data_item &last = DataList.GetMyObject(count - 1);
            setField(w.PresTimeEdit, FormatElapsed(first.time, last.time));
            setField(w.PresTmEdit, formatted(last.value - first.value));
        } else {
            setField(w.PresTimeEdit, QString());
            setField(w.PresTmEdit, QString());
        }
    } else if (c->Series3->visible() && c->Series2->visible() && c->Series3->Count() >= 2 &&
               c->Series2->Count() >= 2 && haveA && haveB) {
        setField(w.PresTimeEdit, FormatElapsed(CursorATime, CursorBTime));
        setField(w.PresTmEdit, formatted(valueB - valueA));
    } else {
        setField(w.PresTimeEdit, QString());
        setField(w.PresTmEdit, QString());
    }

    // Only points whose x differs are moved, so an unchanged cursor costs no update.
    for (auto [series, cursor] : {std::pair{c->Series3, CursorATime}, std::pair{c->Series2, CursorBTime}}) {
        if (series->Count() >= 2)
            for (int i = 0; i < 2; ++i)
                if (series->point(i).x() != cursor) series->setX(i, cursor);
    }

    if (abShown) {
        const int top = c->axisTopPixel();
        const int bottom = c->axisBottomPixel();
        // The ends reach 4% of the axis height past the axis rectangle, so each line crosses the
        // whole plot. With rows 0..500, m = 20: A runs from row 519 up to -20, and B from 520 up
        // to -19.
        const int m = int(std::trunc((bottom - top) * 0.04));
        // Line A one pixel above line B, so both stay visible where they meet.
        auto placeEnds = [&](TPointSeries *series, int lowPixel, int highPixel) {
            // Point 0 takes the lower end, from the larger pixel row, and point 1 the upper end; a
            // value is set only when it changes.
            if (series->Count() < 1) return;
            const double low = c->levelAtPixel(lowPixel);
            if (series->point(0).y() != low) series->setY(0, low);
            if (series->Count() >= 2) {
                const double high = c->levelAtPixel(highPixel);
                if (series->point(1).y() != high) series->setY(1, high);
            }
        };
        placeEnds(c->Series3, bottom + m - 1, top - m);
        placeEnds(c->Series2, bottom + m, top - m + 1);
    }
    c->requestReplot();
}

void TMeasurementView::Chart1MouseDown(Qt::MouseButtons buttons, double x) {
    // A press is handled as a move, so a click alone places the cursor.
    Dragging = true;
    Chart1MouseMove(buttons, x);
}

void TMeasurementView::Chart1MouseUp() {
    Dragging = false;
}

void TMeasurementView::moveCursorTo(bool cursorA, double t, double aMin, double aMax) {
    // t is kept inside the range. If it falls left or right of the shown axis range, the window
    // scrolls to start or end at t with its width kept.
    if (t < RangeStart) t = RangeStart;
    if (t > RangeEnd) t = RangeEnd;
    if (aMin > t) {
        TimeMin = t;
        TimeMax = addSeconds(TimeMin, trunc64(TimeWidth));
        setBottomAxis();
    }
    if (aMax < t) {
        TimeMax = t;
        TimeMin = addSeconds(TimeMax, trunc64(-TimeWidth));
        setBottomAxis();
    }
    TDateTime &cursor = cursorA ? CursorATime : CursorBTime;
    cursor = t;
    // The cursor snaps to the time of the sample FindDataIndex returns; when none is found it
    // stays at t.
    const int i = FindDataIndex(DataList, t);
    if (i >= 0) cursor = DataList.GetMyObject(i).time;
    TPointSeries *series = cursorA ? w.Chart1->Series3 : w.Chart1->Series2;
    for (int k = 0; k < series->Count(); ++k)
        series->setX(k, cursor);
    UpdateLineAB();
}

void TMeasurementView::Chart1MouseMove(Qt::MouseButtons buttons, double x) {
    TChart *c = w.Chart1;
    // Only a left-button drag, with at least one cursor line holding points, moves anything.
    if (!Dragging || (c->Series3->Count() == 0 && c->Series2->Count() == 0) || !(buttons & Qt::LeftButton))
        return;
    const double t = c->timeAtPixel(x);
    const double aMin = c->xAxis->range().lower;
    const double aMax = c->xAxis->range().upper;
    const bool abShown = w.LineABVisible->isChecked();
    // The toggles act independently, so with both on, A and B move to the same time.
    if (c->Series3->Count() >= 1 && w.LineASB->isChecked() && abShown) moveCursorTo(true, t, aMin, aMax);
    if (c->Series2->Count() == 0) return;
    if (w.LineBSB->isChecked() && abShown) moveCursorTo(false, t, aMin, aMax);
}

bool TMeasurementView::FormKeyDown(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // One pressure unit is LevelScale bar steps. Up lowers the position, because the bar is
        // reversed: a smaller position means a higher window.
        const int step = truncInt(LevelScale);
        TPropScrollBar *bar = w.revYSBarE;
        bar->setPosition(bar->Position() + (key == Qt::Key_Up ? -step : step));
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool a = w.LineASB->isChecked(), b = w.LineBSB->isChecked();
        // A cursor moves only while the lines are shown; A takes precedence when both toggles are
        // on. It steps one second, and UpdateLineAB then keeps it inside the sample times and
        // moves its line.
        if (!w.LineABVisible->isChecked() || (!a && !b)) return false;
        TDateTime &cursor = a ? CursorATime : CursorBTime;
        cursor += (key == Qt::Key_Left ? -1.0 : 1.0) / SecondsPerDay;
        UpdateLineAB();
        return true;
    }
    }
    // false tells the caller the key was not handled here.
    return false;
}

void TMeasurementView::clampWindowToCursor(TDateTime cursor) {
    // The window scrolls to include the cursor with its width kept, then is kept inside the range.
    // The final start clamp does not restore the width, so the window can narrow.
    if (TimeMin > cursor) {
        TimeMin = cursor;
        TimeMax = addSeconds(TimeMin, trunc64(TimeWidth));
    }
    if (TimeMax < cursor) {
        TimeMax = cursor;
        TimeMin = addSeconds(TimeMax, trunc64(-TimeWidth));
    }
    if (TimeMax > RangeEnd) {
        TimeMax = RangeEnd;
        TimeMin = addSeconds(TimeMax, trunc64(-TimeWidth));
    }
    if (TimeMin < RangeStart) TimeMin = RangeStart;
    setBottomAxis();
}

void TMeasurementView::PhaseButtonClick(int phase) {
    const bool a = w.LineASB->isChecked(), b = w.LineBSB->isChecked();
    // A jump needs visible lines and a checked toggle; A is preferred when both are on.
    if ((!a && !b) || !w.LineABVisible->isChecked()) return;
    const int index = phaseIndex(phase);
    // A phase not yet reached (-1), or an index beyond the list, leaves the cursor where it is.
    if (index < 0 || index >= DataList.GetCount()) return;
    TDateTime &cursor = a ? CursorATime : CursorBTime;
    cursor = DataList.GetMyObject(index).time;
    clampWindowToCursor(cursor);
    UpdateLineAB();
}

void TMeasurementView::LineABVisibleClick() {
    // With fewer than two samples, the toggle's state is not applied to the lines or the A/B
    // buttons.
    if (DataList.GetCount() < 2) return;
    TChart *c = w.Chart1;
    const QCPRange r = c->yAxis->range();
    // The line ends are first reset to the current pressure axis range; UpdateLineAB then places
    // them past it when the lines are shown.
    for (TPointSeries *s : {c->Series3, c->Series2}) {
        if (s->Count() >= 2) {
            s->setY(0, r.lower);
            s->setY(1, r.upper);
        }
    }
    const bool on = w.LineABVisible->isChecked();
    c->Series3->setVisible(on);
    c->Series2->setVisible(on);
    w.LineASB->setEnabled(on);
    w.LineBSB->setEnabled(on);
    UpdateLineAB();
}

void TMeasurementView::LineSBClick() {
    // Visibility follows the show-lines toggle, not the A/B button that was clicked.
    const bool on = w.LineABVisible->isChecked();
    w.Chart1->Series3->setVisible(on);
    w.Chart1->Series2->setVisible(on);
    UpdateLineAB();
}

// ---- pressure window -------------------------------------------------------------------

void TMeasurementView::UpdateYScrollBar() {
    TPropScrollBar *bar = w.revYSBarE;
    {
        UpdatingMark mark(bar);
        // The bar counts in pressure × LevelScale, and its range only grows to cover
        // LevelBottom..LevelTop.
        const double spanU = (LevelMax - LevelMin) * LevelScale;
        const double rangeU = (LevelTop - LevelBottom) * LevelScale;
        const int maxU = truncInt(LevelTop * LevelScale);
        const int minU = truncInt(LevelBottom * LevelScale);
        if (bar->Min() > minU) bar->setMin(minU);
        if (bar->Max() < maxU) bar->setMax(maxU);
        const double whole = double(bar->Max()) - bar->Min();
        // An empty pressure range has no proportion: the thumb fills the bar.
        const int page = rangeU > 0 ? truncInt(whole * spanU / rangeU) : truncInt(whole);
        if (bar->PageSize() != page) bar->setPageSize(page);
        bar->setSmallChange(low16(truncInt(spanU * 0.01)));
        bar->setLargeChange(low16(truncInt(spanU * 0.05)));
        // The position is reversed: LevelMin 40 gives 100000 - (20000 + 40000) + 0 = 40000, and
        // revYSBarEChange inverts the same formula.
        const int pos = truncInt(double(bar->Max()) - (page + LevelMin * LevelScale) + bar->Min());
        if (bar->Position() != pos) bar->setPosition(pos);
    }
    refreshStrip();
}

void TMeasurementView::revYSBarEChange() {
    // The strip is refreshed even for changes this code makes itself, before the updating check.
    refreshStrip();
    TPropScrollBar *bar = w.revYSBarE;
    if (bar->updating) return;
    {
        UpdatingMark mark(bar);
        // Inverts UpdateYScrollBar's formula: (100000 + 0 - 20000 - 40000) / 1000 gives LevelMin
        // 40. The span is kept and the window is clamped, the bottom last.
        LevelMin = (double(bar->Max()) + bar->Min() - bar->PageSize() - bar->Position()) / LevelScale;
        LevelMax = LevelMin + LevelSpan;
        if (LevelMax > LevelTop) {
            LevelMax = LevelTop;
            LevelMin = LevelMax - LevelSpan;
        }
        if (LevelMin < LevelBottom) {
            LevelMin = LevelBottom;
            LevelMax = LevelMin + LevelSpan;
        }
        setLevelAxes();
        // The steps here are 2% and 20% of the span, capped at 65535: span 20 with scale 1000
        // gives 400 and 4000.
        bar->setSmallChange(std::min(65535, truncInt(LevelSpan * 0.02 * LevelScale)));
        bar->setLargeChange(std::min(65535, truncInt(LevelSpan * 0.2 * LevelScale)));
    }
    refreshStrip();
    // The cursor line ends are pixel-placed in pressure units, so they follow the moved axis.
    UpdateLineAB();
}

double TMeasurementView::levelCentre() const {
    const int n = DataList.GetCount();
    // The newest sample's value is the centre; with no data, the centre is the middle of the
    // window.
    if (n > 0) return DataList.GetMyObject(n - 1).value;
    return LevelMin + (LevelMax - LevelMin) * 0.5;
}

void TMeasurementView::RealLevelSBClick() {
    const double centre = levelCentre();
    // After the bar is set, the window is read back from it through revYSBarEChange. It lands on a
    // whole bar step, clamped to LevelBottom..LevelTop, and the cursor lines follow.
    LevelSpan = DefaultSpan;
    LevelMax = centre + LevelSpan * 0.5;
    LevelMin = centre - LevelSpan * 0.5;
    setLevelAxes();
    UpdateYScrollBar();
    revYSBarEChange();
}

void TMeasurementView::levelZoom(bool out) {
    const double centre = levelCentre();
    // The span changes by 10% of the current window (20 becomes 22 when zooming out). It is kept
    // between 10% of the default span and twice the data range, and, when zooming out, no more
    // than LevelTop.
    LevelSpan = LevelMax - LevelMin;
    LevelSpan = out ? LevelSpan + LevelSpan * 0.1 : LevelSpan - LevelSpan * 0.1;
    if (LevelSpan < DefaultSpan * 0.1) LevelSpan = DefaultSpan * 0.1;
    if (LevelSpan > (LevelTop - LevelBottom) * 2) LevelSpan = (LevelTop - LevelBottom) * 2;
    if (out && LevelSpan > LevelTop) LevelSpan = LevelTop;
    // The new window is centred on the newest value, then clamped, the bottom last.
    LevelMax = centre + LevelSpan * 0.5;
    LevelMin = centre - LevelSpan * 0.5;
    if (LevelMax > LevelTop) {
        LevelMax = LevelTop;
        LevelMin = LevelMax - LevelSpan;
    }
    if (LevelMin < LevelBottom) {
        LevelMin = LevelBottom;
        LevelMax = LevelMin + LevelSpan;
    }
    setLevelAxes();
    UpdateYScrollBar();
}
