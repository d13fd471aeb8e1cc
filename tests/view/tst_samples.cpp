// The sample store and the pure arithmetic of the measurement view.
#include "numtext.h"
#include "rangestrip.h"
#include "samplelist.h"

#include <QTest>

namespace {
constexpr double Sec = 1.0 / 86400.0;
const TDateTime T0 = 46000.0 + 10.0 / 24.0; // some day, 10:00:00

// Gives the samples phase 1 and the values firstValue, firstValue plus step, and so on. With the
// defaults, times {0, 2} get 100 and 101.
void fill(TDataList &list, const QList<double> &secondsFromT0, double firstValue = 100, double step = 1) {
    double v = firstValue;
    for (double s : secondsFromT0) {
        list.Add({1, T0 + s * Sec, v});
        v += step;
    }
}
} // namespace

// Tests the sample list and the view's pure functions without any window.
class TestSamples : public QObject {
    Q_OBJECT
private slots:
    // The rows show fractions of a second being dropped rather than rounded, and a minus sign only
    // when at least one whole second is negative. The hour field widens beyond two digits.
    void formatElapsed_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // 3661.9 s is 1 h, 1 min and 1.9 s; the 0.9 is dropped.
        QTest::newRow("3661.9 s") << 3661.9 << "01:01:01";
        QTest::newRow("-5 s") << -5.0 << "-00:00:05";
        // Less than one whole second back shows no sign.
        QTest::newRow("-0.5 s") << -0.5 << "00:00:00";
        QTest::newRow("100 h 2 min 3 s") << (100 * 3600 + 2 * 60 + 3.0) << "100:02:03";
        QTest::newRow("exactly 1 s") << 1.0 << "00:00:01";
        QTest::newRow("exactly 600 s") << 600.0 << "00:10:00";
        QTest::newRow("zero") << 0.0 << "00:00:00";
    }
    void formatElapsed() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // Whole seconds added as n/86400 days, as the program adds them.
        QCOMPARE(FormatElapsed(T0, T0 + seconds / 86400.0), text);
    }

    // The rows show the index of the last sample strictly before at, clamped to the first and last
    // index, and -1 for an empty list. A time equal to sample 4 gives 3, and 4.5 gives 4.
    void findDataIndex_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("at"); // seconds from T0; samples at 0, 1, 2, ...
        QTest::addColumn<int>("index");
        QTest::newRow("empty") << 0 << 5.0 << -1;
        QTest::newRow("before every sample") << 10 << -3.0 << 0;
        QTest::newRow("equal to the first") << 10 << 0.0 << 0;
        QTest::newRow("equal to sample 4") << 10 << 4.0 << 3;
        QTest::newRow("between 4 and 5") << 10 << 4.5 << 4;
        QTest::newRow("after the last") << 10 << 99.0 << 9;
        QTest::newRow("long list, equal to sample 777") << 5000 << 777.0 << 776;
        QTest::newRow("long list, between") << 5000 << 3210.25 << 3210;
        QTest::newRow("long list, after the last") << 5000 << 9999.0 << 4999;
        QTest::newRow("long list, equal to the last") << 5000 << 4999.0 << 4998;
    }
    void findDataIndex() {
        QFETCH(int, count);
        QFETCH(double, at);
        QFETCH(int, index);
        TDataList list;
        for (int i = 0; i < count; ++i)
            list.Add({1, T0 + i / 86400.0, double(i)});
        // The samples and the probe both use T0 plus n divided by 86400, so a probe equal to a
        // sample's time gives exactly the same double.
        QCOMPARE(FindDataIndex(list, T0 + at / 86400.0), index);
    }

    // With values 100, 101 and 102, the "halfway" row interpolates between (0, 100) and (2, 101)
    // at 1 to give 100.5. Equal times return the value at j, a j past the end returns the value at
    // i, and an i past the end returns 0.
    void interpolate_data() {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<int>("i");
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("value");
        // Values are 100, 101, 102, ...
        QTest::newRow("halfway") << QList<double>{0, 2} << 0 << 1.0 << 100.5;
        QTest::newRow("at i") << QList<double>{0, 2} << 0 << 0.0 << 100.0;
        QTest::newRow("same time gives the second") << QList<double>{5, 5} << 0 << 5.0 << 101.0;
        QTest::newRow("j beyond the list gives i") << QList<double>{0, 1} << 1 << 7.0 << 101.0;
        QTest::newRow("i beyond the list gives 0") << QList<double>{0, 1} << 2 << 7.0 << 0.0;
        // The line through samples 0 and 1 is carried past j: at 1.5 it gives 101.5, not the value
        // of sample 2.
        QTest::newRow("extrapolated past j") << QList<double>{0, 1, 2} << 0 << 1.5 << 101.5;
    }
    void interpolate() {
        QFETCH(QList<double>, times);
        QFETCH(int, i);
        QFETCH(double, at);
        QFETCH(double, value);
        TDataList list;
        fill(list, times);
        // Day-count times carry about 1e-6 s of rounding, far below the shown decimals.
        QVERIFY(qAbs(InterpolateValue(list, i, i + 1, T0 + at * Sec) - value) < 1e-4);
    }

    // Each Add returns the new record's index. Capacity starts at 1000 and reaches 2000 only with
    // the 1001st record, and Cleanup empties the list and puts it back to 1000.
    void listKeysCapacityAndErrors() {
        TDataList list;
        QCOMPARE(list.Capacity(), 1000);
        QCOMPARE(TDataList::KeyOf(0), QByteArray("000000"));
        QCOMPARE(TDataList::KeyOf(999999), QByteArray("999999"));
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(list.Add({1, T0 + i * Sec, double(i)}), i);
        QCOMPARE(list.Capacity(), 1000);
        // This is the 1001st Add, which is the one that grows the capacity.
        QCOMPARE(list.Add({2, T0, 1000}), 1000);
        QCOMPARE(list.Capacity(), 2000);
        // The address of record 0 is taken before 5000 more adds and compared after them.
        const _data_item *first = &list.GetMyObject(0);
        for (int i = 0; i < 5000; ++i)
            list.Add({3, T0, 0});
        QCOMPARE(&list.GetMyObject(0), first); // records never move while the list grows
        // -1 and the count are the two indices just outside the valid range 0 to count minus 1;
        // both must throw EListError with this text.
        for (int bad : {-1, list.GetCount()}) {
            try {
                list.GetMyObject(bad);
                QFAIL("no error for a bad index");
            } catch (const EListError &e) {
                QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("TMyList::GetMyObject idx error"));
            }
        }
        list.Cleanup();
        QCOMPARE(list.GetCount(), 0);
        QCOMPARE(list.Capacity(), 1000);
    }

    // KeyOf has only six digits, up to 999999. Filling past a million checks that index order
    // still follows arrival order beyond that point.
    void arrivalOrderBeyondAMillion() {
        TDataList list;
        const int n = 1000005;
        for (int i = 0; i < n; ++i)
            list.Add({1, T0 + i * Sec, double(i)});
        QCOMPARE(list.GetCount(), n);
        QCOMPARE(list.GetMyObject(999999).value, 999999.0);
        QCOMPARE(list.GetMyObject(1000000).value, 1000000.0);
        QCOMPARE(list.GetMyObject(n - 1).value, double(n - 1));
        // Per the lookup rule, a time equal to sample 1000003 gives the sample before it.
        QCOMPARE(FindDataIndex(list, T0 + 1000003 * Sec), 1000002);
    }

    // The rows show ',' grouping thousands, '0' forcing a digit, and '#' adding a digit only when
    // it is not zero. So "0.000##" prints 3 to 5 decimals, and halves round away from zero.
    void formatFloat_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("kPa") << "#,##0.000" << 1234.5 << "1,234.500";
        QTest::newRow("kPa rounds half away") << "#,##0.000" << 1.0005 << "1.001";
        QTest::newRow("kPa negative") << "#,##0.000" << -0.01 << "-0.010";
        QTest::newRow("kgf") << "#,##0.00000" << 1.0197 << "1.01970";
        QTest::newRow("unknown unit, 3 decimals") << "#,##0.000##" << 250.0 << "250.000";
        QTest::newRow("unknown unit, 5 decimals") << "#,##0.000##" << 0.12345 << "0.12345";
        QTest::newRow("unknown unit, 4 decimals") << "#,##0.000##" << 12345.6789 << "12,345.6789";
        QTest::newRow("axis") << "#,##0.00" << 10000.0 << "10,000.00";
        QTest::newRow("no thousands") << "#0.000" << 2200.0 << "2200.000";
    }
    void formatFloat() {
        QFETCH(QString, pattern);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(FormatFloat(pattern, value), text);
    }

    // Rows with equal values, or with a full scale not above the data span, give no rectangles at
    // all.
    void rangeStrip_data() {
        QTest::addColumn<double>("dataMin");
        QTest::addColumn<double>("dataMax");
        QTest::addColumn<double>("fullScale");
        QTest::addColumn<int>("rects");
        QTest::addColumn<int>("windowTop");
        QTest::addColumn<int>("windowBottom");
        // Window 245..255 kPa in a 400-pixel strip: bottom 245/10000*400 = 9.8, span 10/9990*400 -> 2.
        QTest::newRow("equal values draw nothing") << 250.0 << 250.0 << 10000.0 << 0 << 0 << 0;
        QTest::newRow("full scale not above the span") << 240.0 << 250.0 << 10.0 << 0 << 0 << 0;
        QTest::newRow("two values") << 240.0 << 260.0 << 10000.0 << 3 << 388 << 390;
    }
    void rangeStrip() {
        QFETCH(double, dataMin);
        QFETCH(double, dataMax);
        QFETCH(double, fullScale);
        QFETCH(int, rects);
        // levelMin 245 and levelSpan 10 set the window from 245 to 255 kPa that the comment above
        // works through.
        RangeStripInput in;
        in.fullScale = fullScale;
        in.defaultSpan = 10;
        in.levelSpan = 10;
        in.levelMin = 245;
        in.dataMin = dataMin;
        in.dataMax = dataMax;
        const auto r = rangeStripRects(in, 400);
        QCOMPARE(int(r.size()), rects);
        // Rows that draw nothing stop here, so their windowTop and windowBottom are never read.
        if (rects == 0) return;
        QFETCH(int, windowTop);
        QFETCH(int, windowBottom);
        // The grey background ends on row 399, the last row of the 400 px strip.
        QCOMPARE(r[0].colour, QColor(192, 192, 192));
        QCOMPARE(r[0].bottom, 399);
        QCOMPARE(r[1].colour, QColor(128, 176, 255));
        QCOMPARE(r[1].top, windowTop);
        QCOMPARE(r[1].bottom, windowBottom);
        // The window rectangle spans columns 4 to 11 of the strip.
        QCOMPARE(r[1].left, 4);
        QCOMPARE(r[1].right, 11);
        QCOMPARE(r[2].colour, QColor(255, 48, 32));
    }
};

// No widget is created here, so a core application is enough.
QTEST_GUILESS_MAIN(TestSamples)
#include "tst_samples.moc"
