// The history window's grid operations.
#include "historyform.h"
#include "ui_historyform.h"

#include <QCheckBox>
#include <QTableView>
#include <QTest>

namespace {
const TDateTime T0 = 41780.0 + (13 * 3600 + 4 * 60 + 9) / 86400.0; // 2014-05-21 13:04:09
}

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void resetGivesTheHeaderLayout() {
        THistoryForm h({});
        h.HeaderSite = QStringLiteral("kept");
        h.SaveOk = h.LoadOk = true;
        h.ResetHistory(2057, false);
        QCOMPARE(h.HeaderLanguage, 2057);
        QVERIFY(!h.SaveOk && !h.LoadOk && !h.HasRows);
        QCOMPARE(h.grid().rowCount(), 10);
        QCOMPARE(h.grid().cell(0, 8), QStringLiteral("No."));
        QCOMPARE(h.grid().cell(3, 8), QStringLiteral("Value"));
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 4; ++c)
                if (r != 8) QVERIFY(h.grid().cell(c, r).isEmpty());
        QVERIFY(h.grid().hasMerges());
        QCOMPARE(h.HeaderSite, QStringLiteral("kept"));
        h.ResetHistory(1041, true);
        QCOMPARE(h.grid().rowCount(), 0);
        QVERIFY(!h.grid().hasMerges());
    }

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
        QAbstractItemModel *model = h.ui()->SG->model();
        const int before = model->rowCount();
        for (int i = 0; i < 50; ++i)
            h.AddHistoryRow(1, T0 + i / 86400.0, i);
        QCOMPARE(h.grid().rowCount(), 9 + 50);
        h.show();
        QCOMPARE(model->rowCount(), 9 + 50);
        QVERIFY(model->rowCount() > before);
        QCOMPARE(model->data(model->index(58, 0)).toString(), QStringLiteral("50"));
        // Shown, each new row is announced as it comes.
        h.AddHistoryRow(2, T0, 1.0);
        QCOMPARE(model->rowCount(), 9 + 51);
        h.ResetHistory(1041, false);
        QCOMPARE(model->rowCount(), 10);
    }

    void windowTexts() {
        THistoryForm h({});
        QCOMPARE(h.windowTitle(), QStringLiteral("通信履歴"));
        QCOMPARE(h.ui()->SaveTB->text(), QStringLiteral("XLS保存"));
        QVERIFY(h.ui()->CheckBox1->isChecked());
        QCOMPARE(h.ui()->SG->model()->columnCount(), 4);
    }
};

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
