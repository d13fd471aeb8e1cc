// The history window's grid operations.
#include "historyform.h"
#include "interaction.h"
#include "scriptedinteraction.h"
#include "ui_historyform.h"

#include <QCheckBox>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The fraction adds 13 h 4 min 9 s as a share of the 86,400-second day, because a TDateTime holds
// the time of day as the fractional part of a day count.
const TDateTime T0 = 41780.0 + (13 * 3600 + 4 * 60 + 9) / 86400.0; // 2014-05-21 13:04:09
}

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    // Resetting without the second flag leaves ten rows. Row 8 holds the column titles and every
    // other cell is empty. The save and load flags and HasRows are cleared, but header fields such
    // as HeaderSite survive. Resetting with the flag set empties the grid and drops its merged
    // cells.
    void resetGivesTheHeaderLayout() {
        THistoryForm h({});
        h.HeaderSite = QStringLiteral("kept");
        h.SaveOk = h.LoadOk = true;
        h.ResetHistory(2057, false);
        QCOMPARE(h.HeaderLanguage, 2057);
        QVERIFY(!h.SaveOk && !h.LoadOk && !h.HasRows);
        QCOMPARE(h.grid().rowCount(), 10);
        // cell takes the column first and the row second, so these read row 8, columns 0 and 3.
        QCOMPARE(h.grid().cell(0, 8), QStringLiteral("No."));
        QCOMPARE(h.grid().cell(3, 8), QStringLiteral("Value"));
        // Every row but the title row 8 must be blank across all four columns.
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 4; ++c)
                if (r != 8) QVERIFY(h.grid().cell(c, r).isEmpty());
        QVERIFY(h.grid().hasMerges());
        QCOMPARE(h.HeaderSite, QStringLiteral("kept"));
        h.ResetHistory(1041, true);
        QCOMPARE(h.grid().rowCount(), 0);
        QVERIFY(!h.grid().hasMerges());
    }

    // The first row after a reset fills the empty row 9 instead of adding one, and only later rows
    // grow the grid. Values are written with six decimals, so 12.3456789 becomes "12.345679". The
    // date is written with a leading apostrophe.
    void rowsFillThenGrow() {
        THistoryForm h({});
        h.ResetHistory(1041, false);
        h.AddHistoryRow(3, T0, 12.3456789);
        QCOMPARE(h.grid().rowCount(), 10);
        QCOMPARE(h.grid().cell(0, 9), QStringLiteral("1"));
        QCOMPARE(h.grid().cell(1, 9), QStringLiteral("3"));
        QCOMPARE(h.grid().cell(2, 9), QStringLiteral("'2014/05/21 13:04:09"));
        QCOMPARE(h.grid().cell(3, 9), QStringLiteral("12.345679"));
        QVERIFY(h.HasRows);
        // One second after T0. The grid grows from 10 to 11 rows, and the running number in column
        // 0 becomes "2".
        h.AddHistoryRow(4, T0 + 1 / 86400.0, 1.0);
        QCOMPARE(h.grid().rowCount(), 11);
        QCOMPARE(h.grid().cell(0, 10), QStringLiteral("2"));
        QCOMPARE(h.RowCounter, 2);
        // A new reset starts again at row 9.
        h.ResetHistory(1041, false);
        h.AddHistoryRow(1, T0, 0.5);
        QCOMPARE(h.grid().rowCount(), 10);
        QCOMPARE(h.grid().cell(3, 9), QStringLiteral("0.500000"));
    }

    // Rows added while the window is hidden reach its view when it is shown.
    void hiddenRowsReachTheView() {
        THistoryForm h({});
        h.ResetHistory(1041, false);
        // The model behind the SG view, checked apart from the form's own grid.
        QAbstractItemModel *model = h.ui()->SG->model();
        const int before = model->rowCount();
        for (int i = 0; i < 50; ++i)
            h.AddHistoryRow(1, T0 + i / 86400.0, i);
        // The first row fills row 9 and 49 more are appended, so there are 59 rows, indexed 0 to
        // 58.
        QCOMPARE(h.grid().rowCount(), 9 + 50);
        h.show();
        QCOMPARE(model->rowCount(), 9 + 50);
        QVERIFY(model->rowCount() > before);
        // Row 58 is the fiftieth added row, so its number column reads "50".
        QCOMPARE(model->data(model->index(58, 0)).toString(), QStringLiteral("50"));
        // Shown, each new row is announced as it comes.
        h.AddHistoryRow(2, T0, 1.0);
        QCOMPARE(model->rowCount(), 9 + 51);
        h.ResetHistory(1041, false);
        // A reset while shown brings the view straight back to the ten-row layout.
        QCOMPARE(model->rowCount(), 10);
    }

    void preparedSave_data() {
        QTest::addColumn<int>("announced");  // samples given to PrepareSheet
        QTest::addColumn<int>("added");      // rows then added
        QTest::addColumn<int>("changedRow"); // the added row whose value differs, or -1
        QTest::newRow("rows as announced") << 300 << 300 << -1;
        QTest::newRow("one value differs") << 300 << 300 << 150;
        QTest::newRow("last value differs") << 300 << 300 << 299;
        QTest::newRow("fewer rows") << 300 << 200 << -1;
        QTest::newRow("more rows") << 300 << 301 << -1;
        QTest::newRow("nothing announced") << 0 << 5 << -1;
    }

    // Whatever the rows announced to PrepareSheet, the file StartSave writes is the one the
    // window's own save writes of the grid as it stands, to the byte.
    void preparedSave() {
        QFETCH(int, announced);
        QFETCH(int, added);
        QFETCH(int, changedRow);
        THistoryForm::setPausesEnabled(false);
        QTemporaryDir dir;
        ScriptedInteraction script;
        InteractionGuard guard(&script);
        // Phases cycle from 1 to 4, times are one second apart, and values step by 0.25; for
        // example, i = 5 gives phase 2 and value 101.25.
        const auto sample = [](int i) { return _data_item{1 + i % 4, T0 + i / 86400.0, 100 + i * 0.25}; };
        // Both windows get the same header after their rows, so only the path taken to the file
        // can make the two files differ.
        auto headerOf = [](THistoryForm &h) {
            h.HeaderSite = QStringLiteral("現場");
            h.HeaderMode = 2;
            h.HeaderModeName = QStringLiteral("空圧15L");
            h.HeaderNotes = QStringLiteral("[ver1.2.3a]");
        };

        THistoryForm h({});
        h.ResetHistory(1041, false);
        std::vector<_data_item> samples;
        for (int i = 0; i < announced; ++i)
            samples.push_back(sample(i));
        h.PrepareSheet(samples);
        for (int i = 0; i < added; ++i) {
            _data_item s = sample(i);
            // Raising one value by 1 makes the rows added differ from the samples announced to
            // PrepareSheet.
            if (i == changedRow) s.value += 1;
            h.AddHistoryRow(s.phase, s.time, s.value);
        }
        headerOf(h);
        script.answerSaveFileName(dir.filePath(QStringLiteral("prepared.xls")));
        // StartSave leaves a save running, and FinishSave waits for it to end before SaveOk is
        // read.
        h.StartSave();
        QVERIFY(h.Saving());
        h.FinishSave();
        QVERIFY(h.SaveOk);

        THistoryForm plain({});
        plain.ResetHistory(1041, false);
        for (int i = 0; i < added; ++i) {
            _data_item s = sample(i);
            if (i == changedRow) s.value += 1;
            plain.AddHistoryRow(s.phase, s.time, s.value);
        }
        headerOf(plain);
        script.answerSaveFileName(dir.filePath(QStringLiteral("plain.xls")));
        // The reference file comes from the ordinary save button on a window that was never
        // prepared.
        plain.SaveTBClick();
        QVERIFY(plain.SaveOk);

        QFile a(dir.filePath(QStringLiteral("prepared.xls"))), b(dir.filePath(QStringLiteral("plain.xls")));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY(a.readAll() == b.readAll());
    }

    // A prepared save given up (the dialog cancelled) leaves no file and no worker behind.
    void preparedSaveCancelled() {
        THistoryForm::setPausesEnabled(false);
        QTemporaryDir dir;
        ScriptedInteraction script;
        InteractionGuard guard(&script);
        THistoryForm h({});
        h.ResetHistory(1041, false);
        h.PrepareSheet({{1, T0, 1.0}});
        h.AddHistoryRow(1, T0, 1.0);
        // An empty file name is how the scripted dialog answers a cancel.
        script.answerSaveFileName(QString());
        h.StartSave();
        QVERIFY(!h.Saving());
        h.FinishSave();
        QVERIFY(!h.SaveOk);
        // Nothing was written into the folder that held the chosen files.
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void windowTexts() {
        THistoryForm h({});
        QCOMPARE(h.windowTitle(), QStringLiteral("通信履歴"));
        QCOMPARE(h.ui()->SaveTB->text(), QStringLiteral("XLS保存"));
        QVERIFY(h.ui()->CheckBox1->isChecked());
        QCOMPARE(h.ui()->SG->model()->columnCount(), 4);
    }
};

// Builds a full application object, which the widget-based form needs.
QTEST_MAIN(TestHistory)
#include "tst_history.moc"
