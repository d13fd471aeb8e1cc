// The chart of a real reception read back as an outside tool reads it: through QCustomPlot's own
// interfaces, found by object and series name, against the tester emulator on a pseudo-terminal.
#include "../device/commharness.h"
#include "appfixture.h"

class TestChartLive : public QObject {
    Q_OBJECT
private slots:
    void receivedCurveReadsBack() {
        AppFixture fx;
        const int port = 12;
        fx.storeInt("COM-PORT", port);
        Emulator emu;
        QVERIFY(emu.start(port, {"--scenario", "normal", "--phases", "2,2,3,2"}));
        TMainForm &f = fx.make();
        fx.dialogs.answerQuestion(true);
        QSignalSpy started(&f, &TMainForm::receiveStartFinished);
        f.StartTBClick();
        QVERIFY(started.count() == 1 || started.wait(3000));
        QCOMPARE(started.first().first().toBool(), true);
        TMeasurementView &v = f.view();
        // Reception ends by itself at the first judge sample.
        QTRY_VERIFY_WITH_TIMEOUT(v.JudgIndex >= 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.port().IsOpen(), 2000);

        auto *chart = f.findChild<QCustomPlot *>(QStringLiteral("Chart1"));
        QVERIFY(chart);
        QCPAbstractPlottable *curve = nullptr;
        for (int i = 0; i < chart->plottableCount(); ++i)
            if (chart->plottable(i)->name() == QLatin1String("Tm")) curve = chart->plottable(i);
        QVERIFY(curve);
        QCPPlottableInterface1D *d = curve->interface1D();
        QVERIFY(d);
        const int n = v.DataList.GetCount();
        QVERIFY(n >= 5);
        QCOMPARE(d->dataCount(), n);
        for (int i = 0; i < n; ++i) {
            const _data_item &s = v.DataList.GetMyObject(i);
            QCOMPARE(d->dataMainKey(i), s.time);
            QCOMPARE(d->dataMainValue(i), s.value);
        }
        // Searching by time finds the first judge sample.
        const TDateTime judge = v.DataList.GetMyObject(v.JudgIndex).time;
        QCOMPARE(d->findBegin(judge, false), v.JudgIndex);
        QCOMPARE(d->findEnd(judge, false), v.JudgIndex + 1);
        QVERIFY(fx.dialogs.unexpected().isEmpty());
    }

    // The tester stops answering in the middle of an inspection and comes back: while it is silent
    // the window shows COM ERROR, and the hole it leaves in the record stays a hole in the curve.
    void silentTesterShowsInWindowAndCurve() {
        AppFixture fx;
        const int port = 17;
        fx.storeInt("COM-PORT", port);
        Emulator emu;
        QVERIFY(emu.start(port, {"--scenario", "normal", "--phases", "1,20,3,2"}));
        TMainForm &f = fx.make();
        QVERIFY(!f.ui()->Label1->isVisible());
        fx.dialogs.answerQuestion(true);
        f.StartTBClick();
        TMeasurementView &v = f.view();
        QTRY_VERIFY_WITH_TIMEOUT(v.DataList.GetCount() >= 4 && v.WaitIndex >= 0, 15000);
        QVERIFY(!f.ui()->Label1->isVisible());
        const auto toolbar = [&f] {
            QList<QRect> places;
            for (QWidget *w :
                 {static_cast<QWidget *>(f.ui()->SiteNameCB), static_cast<QWidget *>(f.ui()->RidgeNumCB),
                  static_cast<QWidget *>(f.ui()->PersonNameCB), static_cast<QWidget *>(f.ui()->RsPortCB)})
                places << QRect(w->mapTo(&f, QPoint()), w->size());
            return places;
        };
        const QList<QRect> steady = toolbar();

        emu.signal(TesterSignal::Freeze);
        QTRY_VERIFY_WITH_TIMEOUT(f.ui()->Label1->isVisible(), 8000);
        const int before = v.DataList.GetCount(); // a reply on its way at the freeze is in by now
        QVERIFY(f.port().IsOpen());               // reception goes on, waiting for the tester
        QTest::qWait(8000);                       // a cable out for a while, not a poll or two
        QCOMPARE(v.DataList.GetCount(), before);
        QVERIFY(f.ui()->Label1->isVisible());
        QCOMPARE(toolbar(), steady); // the label's coming moved nothing
        emu.signal(TesterSignal::Thaw);
        QTRY_VERIFY_WITH_TIMEOUT(v.DataList.GetCount() > before, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.ui()->Label1->isVisible(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(v.JudgIndex >= 0, 40000);

        // One step of the record spans the silence (several polls); the curve leaves just that one
        // unjoined.
        const int n = v.DataList.GetCount();
        const double mean = (v.DataList.GetMyObject(n - 1).time - v.DataList.GetMyObject(0).time) / (n - 1);
        for (int i = 1; i < n; ++i) {
            const double step = v.DataList.GetMyObject(i).time - v.DataList.GetMyObject(i - 1).time;
            QVERIFY2(i == before ? step * 86400 > 3.5 : step * 86400 < 2.5, qPrintable(QString::number(i)));
            QCOMPARE(TCurveSeries::isGap(step, mean), i == before);
        }
        QVERIFY(fx.dialogs.unexpected().isEmpty());
    }
};

QTEST_MAIN(TestChartLive)
#include "tst_chartlive.moc"
