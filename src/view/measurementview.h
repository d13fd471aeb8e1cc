#pragma once

#include "advedit.h"
#include "chart.h"
#include "propscrollbar.h"
#include "rangestrip.h"
#include "samplelist.h"
#include "testerstatus.h"

#include <QAbstractButton>
#include <QObject>

#include <functional>

// The widgets of the main window that the measurement view drives.
struct ViewWidgets {
    TChart *Chart1 = nullptr;
    TPropScrollBar *XSBar = nullptr;
    TPropScrollBar *revYSBarE = nullptr;
    TRangeStrip *PaintBox1 = nullptr;
    TAdvEdit *StartTimeEdit = nullptr, *WaitTimeEdit = nullptr, *CheckTimeEdit = nullptr,
             *JudgTimeEdit = nullptr;
    TAdvEdit *PresTimeEdit = nullptr, *LineATimeEdit = nullptr, *LineBTimeEdit = nullptr;
    TAdvEdit *StartTmEdit = nullptr, *WaitTmEdit = nullptr, *CheckTmEdit = nullptr, *JudgTmEdit = nullptr;
    TAdvEdit *PresTmEdit = nullptr, *LineATmEdit = nullptr, *LineBTmEdit = nullptr;
    TAdvEdit *DataMaxTmEdit = nullptr, *DataMinTmEdit = nullptr, *TmConvertAE = nullptr;
    QAbstractButton *RealTimeXBigSB = nullptr, *RealTimeXSmallSB = nullptr, *RealTimeFullDispSB = nullptr,
                    *RealTimeSB = nullptr;
    QAbstractButton *RealLevelYBigSB = nullptr, *RealLevelYSmallSB = nullptr, *RealLevelSB = nullptr;
    QAbstractButton *LineASB = nullptr, *LineBSB = nullptr, *LineABVisible = nullptr;
    QAbstractButton *StartSB = nullptr, *WaitSB = nullptr, *CheckSB = nullptr, *JudgSB = nullptr;
};

// The measurement view of the main window: the samples of the inspection, its extremes and phase
// fields, the chart's time and pressure windows with their navigation, the A/B cursors and the
// range strip. Times are TDateTime days; "t + n s" below always adds n whole seconds as n/86400.
class TMeasurementView : public QObject {
    Q_OBJECT
public:
    // levelScale: scroll-bar units per pressure unit, held by the tester's status record.
    TMeasurementView(const ViewWidgets &widgets, const double &levelScale, QObject *parent = nullptr);

    // Samples enter here, live and from a loaded workbook.
    void AddDataItem(int phase, TDateTime time, double value);
    void ClearInspection();
    // Runs when the first judge sample has been filed (the quiet receive stop).
    std::function<void()> onJudgeReached;
    // Empties the current-value marker (the receive stop).
    void ClearMarker();

    // The unit is known: suffixes, precision, formats, axis title and chart constants; unless
    // keepViews, the current-pressure and whole-inspection actions then run.
    void ApplyUnit(const UnitDisplay &unit, bool keepViews);

    void InitView(TDateTime t, double v);
    void ShowDataItem(const _data_item &item);
    void UpdateXScrollBar();
    void XSBarChange();
    void RealTimeXBigSBClick();
    void RealTimeXSmallSBClick();
    void RealTimeFullDispSBClick();
    void RealTimeSBClick();

    void UpdateLineAB();
    void Chart1MouseDown(Qt::MouseButtons buttons, double x);
    void Chart1MouseMove(Qt::MouseButtons buttons, double x);
    void Chart1MouseUp();
    void PhaseButtonClick(int phase);
    void LineABVisibleClick();
    void LineSBClick();
    // Arrow keys; true when the key was consumed.
    bool FormKeyDown(int key);

    void UpdateYScrollBar();
    void revYSBarEChange();
    void RealLevelSBClick();
    void RealLevelYBigSBClick() { levelZoom(false); }
    void RealLevelYSmallSBClick() { levelZoom(true); }

    // A replay of many samples: while on, each sample only updates the view's state and the
    // chart's data; the axes, the vertical bar, the extremes' fields and the cursors are brought
    // up to date once when it is switched off, giving the state the samples one by one would.
    void setBulk(bool on);

    // The main window resized: a fresh layout of the chart area.
    void FormResize();

    TDataList DataList;
    int StartIndex = -1, WaitIndex = -1, CheckIndex = -1, JudgIndex = -1;
    double DataMax = 0, DataMin = 10000;

    TDateTime TimeMin = 0, TimeMax = 0, RangeStart = 0, RangeEnd = 0;
    double TimeWidth = 0;
    double LevelMin = 0, LevelMax = 10, LevelSpan = 10, LevelBottom = 0, LevelTop = 10000;
    double FullScale = 10000, DefaultSpan = 10;
    QString ValueFormat = QString::fromLatin1(InitialValueFormat);

    TDateTime CursorATime = 0, CursorBTime = 0;
    bool Dragging = false;

    const ViewWidgets &widgets() const { return w; }
    int phaseIndex(int phase) const;

private:
    void setBottomAxis();
    void setLevelAxes();
    void levelZoom(bool out);
    double levelCentre() const;
    void refreshStrip();
    QString formatted(double v) const;
    void moveCursorTo(bool cursorA, double t, double aMin, double aMax);
    void clampWindowToCursor(TDateTime cursor);

    ViewWidgets w;
    const double &LevelScale;
    bool m_bulk = false;
};
