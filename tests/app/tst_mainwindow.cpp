// The main window headless: start-up, receive start and stop, and the measurement view's
// arithmetic driven through the window's own operations.
#include "appfixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>

namespace {
// One second as a day count, since TDateTime counts days: for example 1800 * Sec is the 30-minute
// span past T10 that the first sample's window covers.
constexpr double Sec = 1.0 / 86400.0;
// 2025-12-01 10:00:00 as a day count.
const TDateTime T10 = 46000.0 + 10.0 / 24.0;

// This uses an absolute tolerance. The default of 1e-6 suits pressure values, while day counts use
// 1e-9 because one second is only about 1.16e-5 of a day.
bool near(double a, double b, double eps = 1e-6) {
    return qAbs(a - b) < eps;
}

// The tester reported kPa: what the polling cycle does after the register read-out, with the
// views kept so that the tests see the view arithmetic alone.
void useKpa(TMainForm &f) {
    f.status().UnitCode = 0;
    f.ApplyUnitDisplay(true);
}
} // namespace

// Each slot builds its own AppFixture and window, so no state carries from one test to the next.
// Most tests call deadPort(3) first, which gives the window a selectable port that then fails to
// open.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs an object name with the exact text, padding spaces included, that both the
    // widget's shown text and its accessible name must equal.
    void controlsCarryTheirTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("StartTB") << "StartTB"
                                 << "受信待機";
        QTest::newRow("StopTB") << "StopTB"
                                << " 停 止 ";
        QTest::newRow("HardPrintTB") << "HardPrintTB"
                                     << "画面印刷";
        QTest::newRow("XlsLoadTB") << "XlsLoadTB"
                                   << " 読 込 ";
        QTest::newRow("XlsSaveTB") << "XlsSaveTB"
                                   << " 保 存 ";
        QTest::newRow("LangTB") << "LangTB"
                                << " 言 語 ";
        QTest::newRow("ConfigTB") << "ConfigTB"
                                  << " 設 定 ";
        QTest::newRow("Label1") << "Label1"
                                << "COM ERROR";
        QTest::newRow("Label4") << "Label4"
                                << "COM-PORT";
        QTest::newRow("RealLevelSB") << "RealLevelSB"
                                     << "現在圧力";
        QTest::newRow("RealTimeFullDispSB") << "RealTimeFullDispSB"
                                            << "全体表示";
        QTest::newRow("RealTimeSB") << "RealTimeSB"
                                    << "現在時間";
        QTest::newRow("LineABVisible") << "LineABVisible"
                                       << "AB表示";
        QTest::newRow("LineASB") << "LineASB"
                                 << "A線";
        QTest::newRow("JudgSB") << "JudgSB"
                                << "判定";
        QTest::newRow("Panel11") << "Panel11"
                                 << "圧力差";
    }
    void controlsCarryTheirTexts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        AppFixture fx;
        TMainForm &f = fx.make();
        QWidget *w = f.findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        QString shown;
        // Only buttons and labels are read. Any other widget type leaves shown empty, so its row
        // fails unless the expected text is empty too.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            shown = b->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            shown = l->text();
        QCOMPARE(shown, text);
        QCOMPARE(w->accessibleName(), text);
    }

    void startUp() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        QComboBox *ports = f.ui()->RsPortCB;
        // The list holds the entries "1" to "99", so the port number is the index plus one. Index
        // 2 is "3", the port given to deadPort.
        QCOMPARE(ports->count(), 99);
        QCOMPARE(ports->itemText(0), QStringLiteral("1"));
        QCOMPARE(ports->itemText(98), QStringLiteral("99"));
        QCOMPARE(ports->currentIndex(), 2);
        QVERIFY(f.windowTitle().startsWith(QStringLiteral("漏洩検査器 PLX-240 Ver")));
        QVERIFY(f.windowTitle().endsWith(QStringLiteral(" (COM:3)")));
        // The title is the main window's alone: a display name would be appended by the platform
        // to the caption of every message box and dialog ("確認 — 漏洩検査器 Ver…").
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        QVERIFY(f.width() >= 1024 && f.height() >= 640);
        // The error label shows because the start-up probe of port 3 failed, and Stop stays
        // disabled while nothing is receiving.
        QVERIFY(f.ui()->Label1->isVisible()); // the probe found no device
        QVERIFY(!f.ui()->StopTB->isEnabled());
        // This opens the settings store that the window wrote at start-up, to check the path and
        // name it recorded for the executable.
        TRegFile store(QStringLiteral("Software\\Korvel\\Veskaro"));
        QVERIFY(!store.GetKeyStr("System", "APP_PATH", {}).isEmpty());
        // The executable's file name with its extension, where it has one (tst_mainwindow.exe).
        QCOMPARE(store.GetKeyStr("System", "APP_NAME", {}),
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(store.GetKeyStr("System", "APP_NAME", {}).startsWith(QStringLiteral("tst_mainwindow")));
    }

    void storedPortZeroSelectsNothing() {
        AppFixture fx;
        // The list starts at "1", so a stored port of 0 matches no entry and the combo box is left
        // at index -1.
        fx.storeInt("COM-PORT", 0);
        TMainForm &f = fx.make();
        QCOMPARE(f.ui()->RsPortCB->currentIndex(), -1);
        QVERIFY(f.ui()->Label1->isVisible());
        // The start question is answered yes, so the attempt goes ahead with no port selected, and
        // it must report false through the signal's first argument.
        fx.dialogs.answerQuestion(true);
        QSignalSpy done(&f, &TMainForm::receiveStartFinished);
        f.StartTBClick();
        QVERIFY(done.wait(5000));
        QCOMPARE(done.first().first().toBool(), false);
    }

    void cancelledStartChangesNothing() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        f.AddDataItem(1, T10, 250);
        f.AddDataItem(2, T10 + Sec, 251);
        const QString maxText = f.ui()->DataMaxTmEdit->text();
        // The question is declined, so the samples, the fields, the beep list and the starting
        // flag must all be exactly as they were before the click.
        fx.dialogs.answerQuestion(false);
        f.StartTBClick();
        QCOMPARE(fx.dialogs.requests().size(), 1);
        QCOMPARE(fx.dialogs.requests().first().text, QStringLiteral("開始しますか？"));
        QCOMPARE(fx.dialogs.requests().first().caption, QStringLiteral("確認"));
        QCOMPARE(f.view().DataList.GetCount(), 2);
        QCOMPARE(f.ui()->DataMaxTmEdit->text(), maxText);
        QVERIFY(!f.starting());
        QVERIFY(fx.beeps.isEmpty());
    }

    void portThatCannotOpen() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        f.AddDataItem(1, T10, 250);
        fx.dialogs.answerQuestion(true);
        QSignalSpy done(&f, &TMainForm::receiveStartFinished);
        QElapsedTimer timer;
        timer.start();
        f.StartTBClick();
        // While the attempts run the window keeps handling events and cannot start twice.
        QVERIFY(!f.ui()->StartTB->isEnabled());
        QVERIFY(done.wait(5000));
        const qint64 ms = timer.elapsed();
        // 1900 rather than 2000 ms leaves room for timer granularity in the two one-second waits.
        QVERIFY2(ms >= 1900, qPrintable(QString::number(ms))); // three attempts, two 1 s waits
        QCOMPARE(done.first().first().toBool(), false);
        QVERIFY(f.ui()->Label1->isVisible());
        QCOMPARE(f.view().DataList.GetCount(), 0); // the inspection was cleared all the same
        QVERIFY(f.ui()->DataMaxTmEdit->text().isEmpty());
        QCOMPARE(f.ui()->RunModeAE->text(), QStringLiteral("受信待機中..."));
        // The beeps are polled with QTRY because they may arrive after receiveStartFinished has
        // already been emitted.
        QTRY_COMPARE(fx.beeps.size(), 2);
        QCOMPARE(fx.beeps[0], qMakePair(4000, 20));
        QCOMPARE(fx.beeps[1], qMakePair(4000, 20));
        QTRY_VERIFY(f.ui()->StartTB->isEnabled());
    }

    // The history grid holds the saved inspection until a receive start empties it for the next
    // one; a cancelled start leaves it.
    void receiveStartResetsTheHistory() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        for (int i = 0; i < 5; ++i)
            f.AddDataItem(1, T10 + i * Sec, 250 + i);
        fx.dialogs.answerSaveFileName(fx.dataFolder() + QStringLiteral("h.xls"));
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        const THistoryGrid &grid = f.historyForm().grid();
        // Nine rows sit ahead of the five saved samples. After a confirmed start, the reset leaves
        // ten rows: the titles in row index 8 and an empty row 9.
        QCOMPARE(grid.rowCount(), 9 + 5);

        fx.dialogs.answerQuestion(false);
        f.StartTBClick();
        QCOMPARE(grid.rowCount(), 9 + 5);

        fx.dialogs.answerQuestion(true);
        QSignalSpy done(&f, &TMainForm::receiveStartFinished);
        f.StartTBClick();
        QVERIFY(done.wait(5000));
        QCOMPARE(grid.rowCount(), 10);
        const QStringList titles = {QStringLiteral("No."), QStringLiteral("Mode"), QStringLiteral("Time"),
                                    QStringLiteral("Value")};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(grid.cell(c, 8), titles[c]);
            QVERIFY(grid.cell(c, 9).isEmpty());
        }
        QVERIFY(grid.cell(1, 0).isEmpty()); // the saved date is gone
    }

    void stopAsksAndBeepsOnlyFromTheButton() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        f.AddDataItem(1, T10, 250);
        fx.dialogs.answerQuestion(false);
        // With true the stop comes from the button: it asks first, and a declined answer leaves
        // the marker series and the beep list untouched.
        f.StopTBClick(true);
        QVERIFY(fx.beeps.isEmpty());
        QCOMPARE(f.ui()->Chart1->Series5->Count(), 1);
        fx.dialogs.answerQuestion(true);
        f.StopTBClick(true);
        QCOMPARE(fx.dialogs.requests().last().text, QStringLiteral("終了しますか？"));
        // A confirmed stop beeps once with {2000, 200} and clears the marker series, Series5.
        QCOMPARE(fx.beeps, (QList<QPair<int, int>>{{2000, 200}}));
        QCOMPARE(f.ui()->Chart1->Series5->Count(), 0);
        // The curve and the fields stay for saving and review.
        QCOMPARE(f.ui()->Chart1->Series1->Count(), 1);
        QVERIFY(!f.ui()->StartTmEdit->text().isEmpty());
        const int asked = fx.dialogs.requests().size();
        // With false the question and the beep are both skipped, so the request count and the
        // single beep stay as they were.
        f.StopTBClick(false);
        QCOMPARE(fx.dialogs.requests().size(), asked);
        QCOMPARE(fx.beeps.size(), 1);
    }

    void quitQuestion() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fx.dialogs.answerQuestion(false);
        // A declined quit question makes close() return false and leaves the window shown.
        QVERIFY(!f.close());
        QVERIFY(f.isVisible());
        QCOMPARE(fx.dialogs.requests().last().text, QStringLiteral("アプリケーションを終了しますか？"));
        fx.dialogs.answerQuestion(true);
        QVERIFY(f.close());
    }

    void firstSampleView() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        f.AddDataItem(1, T10, 250.0);
        TMeasurementView &v = f.view();
        QCOMPARE(v.TimeMin, T10);
        // The first sample opens a window 1800 s wide that starts on it. The whole range equals
        // that window.
        QVERIFY(near(v.TimeMax, T10 + 1800 * Sec, 1e-9));
        QCOMPARE(v.RangeStart, v.TimeMin);
        QCOMPARE(v.RangeEnd, v.TimeMax);
        // The pressure window centres a default height of 10 on the sample: 250 ± 5 gives 245 to
        // 255.
        QCOMPARE(v.LevelMin, 245.0);
        QCOMPARE(v.LevelMax, 255.0);
        QCOMPARE(v.LevelBottom, 0.0);
        QCOMPARE(v.LevelTop, 10000.0);
        // The bar counts 1/100 kPa over the full scale: 10000 kPa * 100 = 1000000 steps.
        QCOMPARE(f.ui()->revYSBarE->Min(), 0);
        QCOMPARE(f.ui()->revYSBarE->Max(), 1000000);
        QCOMPARE(v.StartIndex, 0);
        // The start field shows month/day and the clock time of T10.
        QCOMPARE(f.ui()->StartTimeEdit->text(), fromDateTime(T10).toString("MM/dd") + " 10:00:00");
        QCOMPARE(f.ui()->StartTmEdit->text(), QStringLiteral("250.000 KPa"));
        QCOMPARE(f.ui()->DataMaxTmEdit->text(), QStringLiteral("250.000 KPa"));
        QCOMPARE(f.ui()->DataMinTmEdit->text(), QStringLiteral("250.000 KPa"));
        // The cursors start on the only sample; the fields stay empty while they are hidden.
        QCOMPARE(v.CursorATime, T10);
        QCOMPARE(v.CursorBTime, T10);
        QVERIFY(f.ui()->LineATmEdit->text().isEmpty());
        QVERIFY(f.ui()->PresTmEdit->text().isEmpty());
        QCOMPARE(f.ui()->Chart1->Series5->label(0), QStringLiteral("00:00"));
        // A second sample of the same phase changes no phase field.
        f.AddDataItem(1, T10 + Sec, 251.0);
        QCOMPARE(v.StartIndex, 0);
        QCOMPARE(f.ui()->StartTmEdit->text(), QStringLiteral("250.000 KPa"));
    }

    void valueAboveFullScaleKeepsMinimumAtFullScale() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        // The value is above LevelTop (10000). DataMax takes 12000, while DataMin stays at 10000
        // instead of dropping to the value.
        f.AddDataItem(1, T10, 12000.0);
        QCOMPARE(f.view().DataMin, 10000.0);
        QCOMPARE(f.view().DataMax, 12000.0);
    }

    void phaseWithoutStartShowsError() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        // A phase-2 sample with no phase-1 sample before it still records WaitIndex 0 and its
        // pressure, but the time field reads ERROR because there is no start to measure from.
        f.AddDataItem(2, T10, 100.0);
        QCOMPARE(f.view().WaitIndex, 0);
        QCOMPARE(f.ui()->WaitTimeEdit->text(), QStringLiteral("ERROR"));
        QCOMPARE(f.ui()->WaitTmEdit->text(), QStringLiteral("100.000 KPa"));
    }

    void followingMode() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        TMeasurementView &v = f.view();
        // The 1801 samples from 0 s to 1800 s exactly fill the initial 1800 s window, so TimeMin
        // stays on T10.
        for (int s = 0; s <= 1800; ++s)
            f.AddDataItem(1, T10 + s * Sec, 250.0);
        QCOMPARE(v.TimeMin, T10);
        // A sample at 1830 s moves the window so its right edge sits on the sample. The width
        // stays 1800 s, so TimeMin moves by 30 s.
        f.AddDataItem(1, T10 + 1830 * Sec, 250.0);
        QVERIFY(near(v.TimeMax, T10 + 1830 * Sec, 1e-9));
        QVERIFY(near(v.TimeMin, T10 + 30 * Sec, 1e-9));
        // A window moved back with the bar stays only until the next sample.
        f.view().RealTimeSBClick();
        // With the real-time view on, bar position 2 puts the window's left edge 2 s past
        // RangeStart.
        f.ui()->XSBar->setPosition(2);
        QVERIFY(near(v.TimeMin, v.RangeStart + 2 * Sec, 1e-9));
        f.AddDataItem(1, T10 + 1831 * Sec, 250.0);
        QVERIFY(near(v.TimeMax, T10 + 1831 * Sec, 1e-9));
    }

    void pressureWindowFollows_data() {
        QTest::addColumn<double>("second");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        // If the new value lies outside 245 to 255, the window shifts just far enough to put it on
        // the nearer edge: 260 gives 250 to 260. A value inside leaves the window alone.
        QTest::newRow("above") << 260.0 << 250.0 << 260.0;
        QTest::newRow("below") << 240.0 << 240.0 << 250.0;
        QTest::newRow("inside") << 252.0 << 245.0 << 255.0;
    }
    void pressureWindowFollows() {
        QFETCH(double, second);
        QFETCH(double, min);
        QFETCH(double, max);
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        f.AddDataItem(1, T10, 250.0);
        f.AddDataItem(1, T10 + Sec, second);
        QCOMPARE(f.view().LevelMin, min);
        QCOMPARE(f.view().LevelMax, max);
        // Both chart axes follow the view: the left axis's lower bound and the right axis's upper
        // bound match LevelMin and LevelMax.
        QCOMPARE(f.ui()->Chart1->yAxis->range().lower, min);
        QCOMPARE(f.ui()->Chart1->yAxis2->range().upper, max);
    }

    void timeZoom() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        TMeasurementView &v = f.view();
        f.AddDataItem(1, T10, 250.0);
        // The centre of the initial 1800 s window stays fixed through every zoom step.
        const TDateTime centre = T10 + 900 * Sec;
        // Each window is centred with whole seconds, so 225 s becomes 224 s (112 s each side).
        for (double width : {900.0, 450.0, 224.0, 120.0, 120.0}) {
            v.RealTimeXBigSBClick();
            QVERIFY2(near(v.TimeWidth, width, 1e-3), qPrintable(QString::number(v.TimeWidth)));
            QVERIFY(near(v.TimeMin + (v.TimeMax - v.TimeMin) / 2, centre, 1e-9));
        }
        for (int i = 0; i < 40; ++i)
            v.RealTimeXSmallSBClick();
        // Forty zoom-outs stay capped at 1209600 s, which is 14 * 86400, fourteen days.
        QVERIFY(v.TimeWidth <= 1209600);
        // Zoomed out, the window lies within the samples plus one second at each end.
        QVERIFY(v.TimeMin >= T10 - Sec - 1e-9);
        QVERIFY(v.TimeMax <= T10 + Sec + 1e-9);
    }

    void wholeInspection() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        TMeasurementView &v = f.view();
        // These arbitrary day counts let the test detect that a full display with no samples
        // leaves the range unchanged.
        v.RangeStart = 1;
        v.RangeEnd = 2;
        v.RealTimeFullDispSBClick(); // no samples: the previous range stays
        QCOMPARE(v.TimeMin, 1.0);
        QCOMPARE(v.TimeMax, 2.0);
        // In full display the time zoom-in button is disabled. RealTimeSBClick enables it again.
        QVERIFY(!f.ui()->RealTimeXBigSB->isEnabled());
        for (int s = 0; s < 100; ++s)
            f.AddDataItem(1, T10 + s * Sec, 250.0 + s);
        v.RealTimeFullDispSBClick();
        // The full range runs from one second before the first sample to one second after the
        // last: −1 s to 100 s, which is 101 s.
        QVERIFY(near(v.TimeMin, T10 - Sec, 1e-9));
        QVERIFY(near(v.TimeMax, T10 + 100 * Sec, 1e-9));
        QVERIFY(near(v.TimeWidth, 101, 1e-3));
        v.RealTimeSBClick();
        QVERIFY(f.ui()->RealTimeXBigSB->isEnabled());
    }

    void pressureZoom() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        TMeasurementView &v = f.view();
        f.AddDataItem(1, T10, 250.0);
        double expected = 10;
        for (int i = 0; i < 30; ++i) {
            v.RealLevelYBigSBClick();
            // Each zoom-in multiplies the span by 0.9, with a floor of 1. After 22 clicks 10 *
            // 0.9^22 falls below 1, so the rest of the loop checks the floor.
            expected = qMax(1.0, expected * 0.9);
            QVERIFY2(near(v.LevelSpan, expected, 1e-9), qPrintable(QString::number(v.LevelSpan)));
            QVERIFY(near(v.LevelMin + v.LevelSpan / 2, 250.0, 1e-9));
        }
        // Two hundred zoom-outs must still keep the span, and the whole window, between
        // LevelBottom and LevelTop.
        for (int i = 0; i < 200; ++i)
            v.RealLevelYSmallSBClick();
        QVERIFY(v.LevelSpan <= v.LevelTop);
        QVERIFY(v.LevelMin >= v.LevelBottom && v.LevelMax <= v.LevelTop);
    }

    void currentPressureSnapsToTheBar() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        TMeasurementView &v = f.view();
        v.RealLevelSBClick(); // no samples: the present centre, the default height
        QVERIFY(near(v.LevelMax - v.LevelMin, 10));
        f.AddDataItem(1, T10, 250.0);
        f.AddDataItem(1, T10 + Sec, 300.123456);
        // This click narrows the span to 9 first, so the check below shows that RealLevelSB
        // restores the default height of 10.
        v.RealLevelYBigSBClick();
        v.RealLevelSBClick();
        // Worked example: the bar position is (10000 − 295.123456) * 100 = 970487.6544, with the
        // fraction dropped. Reading it back gives 10000 − 9704.87 = 295.13.
        QVERIFY(near(v.LevelSpan, 10));
        // Centred on the newest value (295.123456 at the bottom), then taken from the bar's
        // position in units of 1/100 kPa counted from the top: 295.13.
        QVERIFY2(near(v.LevelMin, 295.13, 1e-6), qPrintable(QString::number(v.LevelMin, 'f', 6)));
    }

    void arrowKeysMoveThePressureWindow() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        TMeasurementView &v = f.view();
        f.AddDataItem(1, T10, 250.0);
        // Each Up press raises the window by 1 kPa, so 245 becomes 246. Two Down presses then
        // bring it to 244.
        QTest::keyClick(f.ui()->Chart1, Qt::Key_Up);
        QVERIFY(near(v.LevelMin, 246.0));
        QTest::keyClick(f.ui()->Chart1, Qt::Key_Down);
        QTest::keyClick(f.ui()->Chart1, Qt::Key_Down);
        QVERIFY(near(v.LevelMin, 244.0));
    }

    // A loaded inspection takes the pressure bar's units from its own unit: "現在圧力" centres the
    // default height on the newest value at the bar's resolution, and the arrows step one unit.
    void loadedInspectionDrivesThePressureBar_data() {
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("drop");
        QTest::addColumn<double>("span");
        QTest::addColumn<double>("resolution");
        // In kPa the default height is 10 at a resolution of 0.01. In kgf/cm2 it is 0.1 at 0.001.
        // Each row's drop makes the values fall from sample to sample.
        QTest::newRow("kPa") << 0 << 250.5 << 0.013 << 10.0 << 0.01;
        QTest::newRow("kgf/cm2") << 1 << 4.98765 << 0.00013 << 0.1 << 0.001;
    }
    void loadedInspectionDrivesThePressureBar() {
        QFETCH(int, unit);
        QFETCH(double, first);
        QFETCH(double, drop);
        QFETCH(double, span);
        QFETCH(double, resolution);
        AppFixture fx;
        fx.deadPort(3);
        const QString path = fx.dataFolder() + QStringLiteral("leak.xls");
        {
            TMainForm &f = fx.make();
            // The status fields are set the way a register read-out would set them, so that the
            // save writes a header carrying this unit.
            f.status().UnitCode = unit; // as the tester's register row says
            f.status().Mode = 2;
            f.status().Judgement = 2;
            f.status().DeviceVersion = "1.0";
            f.ApplyUnitDisplay(false);
            for (int i = 0; i < 60; ++i)
                f.AddDataItem(i < 10 ? 1 : i < 20 ? 2 : i < 59 ? 3 : 4, T10 + i * Sec, first - i * drop);
            fx.dialogs.answerSaveFileName(path);
            f.XlsSaveTBClick();
            QVERIFY(f.historyForm().SaveOk);
        }
        // The first window is destroyed, so everything the new one shows must come from the loaded
        // file.
        fx.form.reset();
        TMainForm &f = fx.make();
        fx.dialogs.answerOpenFileName(path);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        const TMeasurementView &v = f.view();
        const double newest = v.DataList.GetMyObject(v.DataList.GetCount() - 1).value;
        QVERIFY(f.ui()->revYSBarE->singleStep() > 0);

        QTest::mouseClick(f.ui()->RealLevelSB, Qt::LeftButton);
        QVERIFY2(near(v.LevelMax - v.LevelMin, span, 1e-9),
                 qPrintable(QString::number(v.LevelMax - v.LevelMin)));
        QVERIFY2(near(v.LevelMin, newest - span / 2, resolution),
                 qPrintable(QStringLiteral("%1 for %2").arg(v.LevelMin, 0, 'f', 6).arg(newest, 0, 'f', 6)));
        QVERIFY(v.LevelMin <= newest && newest <= v.LevelMax);

        const double before = v.LevelMin;
        QTest::keyClick(f.ui()->Chart1, Qt::Key_Up);
        // In both rows the Up key moves LevelMin by exactly 1.0, whatever the span or resolution.
        QVERIFY2(near(v.LevelMin, before + 1.0, 1e-9), qPrintable(QString::number(v.LevelMin - before)));
    }

    void pressureDifferenceSinceCheck() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        f.AddDataItem(1, T10, 250.0);
        f.AddDataItem(2, T10 + Sec, 250.5);
        // The difference fields stay empty until a phase-3 sample arrives.
        QVERIFY(f.ui()->PresTimeEdit->text().isEmpty());
        f.AddDataItem(3, T10 + 2 * Sec, 249.0);
        f.AddDataItem(3, T10 + 62 * Sec, 248.25);
        // Worked example: the check phase starts at 2 s, and the newest sample is at 62 s, giving
        // 60 s. The pressure goes from 249.0 to 248.25, a change of −0.75.
        QCOMPARE(f.ui()->PresTimeEdit->text(), QStringLiteral("00:01:00"));
        QCOMPARE(f.ui()->PresTmEdit->text(), QStringLiteral("-0.750 KPa"));
        // The check start is shown relative to the first sample, 2 s after it.
        QCOMPARE(f.ui()->CheckTimeEdit->text(), QStringLiteral("00:00:02"));
    }

    void cursors() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        TMeasurementView &v = f.view();
        f.AddDataItem(1, T10, 250.0);
        // Fewer than two samples: only the toggle changes.
        f.ui()->LineABVisible->click();
        QVERIFY(f.ui()->LineABVisible->isChecked());
        QVERIFY(!f.ui()->Chart1->Series3->visible());
        QVERIFY(!f.ui()->LineASB->isEnabled());
        f.ui()->LineABVisible->click();
        for (int s = 1; s < 60; ++s)
            f.AddDataItem(s < 20 ? 1 : s < 40 ? 3 : 4, T10 + s * 2 * Sec, 250.0 + s);
        f.ui()->LineABVisible->click();
        QVERIFY(f.ui()->Chart1->Series3->visible());
        QVERIFY(f.ui()->LineASB->isEnabled());
        // The chart is replotted so that coordToPixel uses the current axis ranges.
        f.ui()->Chart1->replot();
        QCPAxis *x = f.ui()->Chart1->xAxis;
        auto dragTo = [&](TDateTime t) {
            v.Chart1MouseDown(Qt::LeftButton, x->coordToPixel(t));
            v.Chart1MouseUp();
        };
        auto sampleTime = [&](int i) { return v.DataList.GetMyObject(i).time; };
        // Sample 10 is at 20 s and sample 11 at 22 s. A drop at 21.5 s snaps the cursor to the
        // earlier sample, 10.
        dragTo(sampleTime(10) + 1.5 * Sec); // between samples 10 and 11
        QVERIFY(near(v.CursorATime, sampleTime(10), 1e-9));
        // Exactly onto a sample's time: the sample before it (the pixel maps back to within a
        // hair of the time, so aim a trifle past it to stay on the sample's own instant).
        v.CursorATime = 0;
        v.Chart1MouseDown(Qt::LeftButton, x->coordToPixel(sampleTime(12)));
        v.Chart1MouseUp();
        QVERIFY(v.CursorATime == sampleTime(11) || v.CursorATime == sampleTime(12));
        // A pointer before the first sample clamps the cursor to sample 0.
        dragTo(sampleTime(0) - 50 * Sec); // before the first
        QCOMPARE(v.CursorATime, sampleTime(0));
        // Beyond the window's right edge: the window follows, its right edge at the pointer.
        v.RealTimeXBigSBClick();
        v.RealTimeXBigSBClick();
        v.RealTimeXBigSBClick();
        f.ui()->Chart1->replot();
        const double beyond = v.TimeMax + 30 * Sec;
        v.Chart1MouseDown(Qt::LeftButton, x->coordToPixel(beyond));
        v.Chart1MouseUp();
        // The window's right edge follows the pointer but not past RangeEnd. The 2 s allowance
        // covers pixel rounding.
        QVERIFY(qAbs(v.TimeMax - qMin(beyond, v.RangeEnd)) < 2 * Sec);
        QVERIFY(v.CursorATime <= v.TimeMax);
        v.RealTimeFullDispSBClick();
        f.ui()->Chart1->replot();
        dragTo(sampleTime(0) - 50 * Sec);
        // The left arrow at the first sample stays; the right one moves a second, unsnapped.
        QTest::keyClick(f.ui()->Chart1, Qt::Key_Left);
        QCOMPARE(v.CursorATime, sampleTime(0));
        // The Right key moves the cursor 1 s to T10 + 1 s without snapping to sample 1 at 2 s.
        QTest::keyClick(f.ui()->Chart1, Qt::Key_Right);
        QVERIFY(near(v.CursorATime, sampleTime(0) + Sec, 1e-9));
        // The value is interpolated: 250 at 0 s and 251 at 2 s give 250.5 at 1 s.
        QCOMPARE(f.ui()->LineATmEdit->text(), QStringLiteral("250.500 KPa")); // halfway to sample 1
        QCOMPARE(f.ui()->LineATimeEdit->text(), QStringLiteral("00:00:01"));
        // B earlier than A: the difference time is negative.
        f.ui()->LineBSB->click();
        dragTo(sampleTime(0));
        QCOMPARE(v.CursorBTime, sampleTime(0));
        // The difference is B minus A: 0 s − 1 s = −1 s, and 250 − 250.5 = −0.5.
        QCOMPARE(f.ui()->PresTimeEdit->text(), QStringLiteral("-00:00:01"));
        QCOMPARE(f.ui()->PresTmEdit->text(), QStringLiteral("-0.500 KPa"));
        // Phase jumps move the active cursor to the phase's first sample.
        f.ui()->LineASB->click();
        f.ui()->JudgSB->click();
        QCOMPARE(v.CursorATime, sampleTime(40));
        QVERIFY(v.TimeMin <= v.CursorATime && v.CursorATime <= v.TimeMax);
        // The CheckSB button moves the A cursor to sample 20, the first sample of phase 3.
        f.ui()->CheckSB->click();
        QCOMPARE(v.CursorATime, sampleTime(20));
    }

    void judgePhaseStopsOnlyOnce() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        useKpa(f);
        f.AddDataItem(1, T10, 250.0);
        // The first phase-4 sample records JudgIndex 1 and stops quietly, with no beep, removing
        // the marker from Series5.
        f.AddDataItem(4, T10 + Sec, 249.0);
        QCOMPARE(f.view().JudgIndex, 1);
        QCOMPARE(f.ui()->Chart1->Series5->Count(), 0); // the quiet stop removed the marker
        // A replay carries on; the marker comes back with the next row.
        f.AddDataItem(4, T10 + 2 * Sec, 248.0);
        QCOMPARE(f.view().JudgIndex, 1);
        QCOMPARE(f.ui()->Chart1->Series5->Count(), 1);
        QVERIFY(fx.beeps.isEmpty());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
