// Saving and loading inspections through the main window, with scripted file dialogs.
#include "appfixture.h"
#include "langtype.h"
#include "reconst.h"
#include "xlsfile.h"

#include <QBackingStore>
#include <QComboBox>
#include <QCryptographicHash>

#include <csignal>
#include <sys/resource.h>

namespace {
// 2014-05-21 13:04:09
const TDateTime T0 = 41780.0 + (13 * 3600 + 4 * 60 + 9) / 86400.0;

void fillInspection(TMainForm &f, int samples = 40, bool judge = true) {
    TesterStatus &s = f.status();
    s.UnitCode = 0;
    s.LevelScale = 100;
    s.Mode = 2;
    s.Judgement = 1;
    s.DeviceVersion = "1.2.3a";
    f.ApplyUnitDisplay(true);
    for (int i = 0; i < samples; ++i) {
        const int phase = i < samples / 4 ? 1 : i < samples / 2 ? 2 : (i < samples - 3 || !judge) ? 3 : 4;
        f.AddDataItem(phase, T0 + i / 86400.0, 100.0 + i * 0.125 + (i == 5 ? 0.0000004 : 0));
    }
    f.ui()->SiteNameCB->setEditText(QStringLiteral("A"));
    f.ui()->RidgeNumCB->setEditText(QStringLiteral("B"));
    f.ui()->PersonNameCB->setEditText(QStringLiteral("C"));
}

QStringList cellTexts(const QString &path) {
    xls::Workbook book;
    if (!xls::readFile(path, &book).ok()) return {QStringLiteral("<unreadable>")};
    THistoryGrid g;
    ImportSheet(book, book.sheet(0), g);
    QStringList out;
    for (int r = 0; r < g.rowCount(); ++r)
        for (int c = 0; c < 4; ++c)
            out << g.cell(c, r);
    return out;
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestWorkbook : public QObject {
    Q_OBJECT
private slots:
    void emptyInspectionCannotBeSaved() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        f.XlsSaveTBClick();
        QCOMPARE(fx.dialogs.requests().size(), 1);
        QCOMPARE(fx.dialogs.requests()[0].kind, ScriptedInteraction::Kind::Error);
        QCOMPARE(fx.dialogs.requests()[0].text, QStringLiteral("書き込みが出来ません"));
        QCOMPARE(fx.dialogs.requests()[0].caption, QStringLiteral("エラー"));
    }

    void saveLoadSaveRoundTrip() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f);
        const QString first = fx.dataFolder() + QStringLiteral("x.xls");
        fx.dialogs.answerSaveFileName(first);
        f.XlsSaveTBClick();
        QVERIFY2(fx.dialogs.unexpected().isEmpty(), qPrintable(fx.dialogs.unexpected().join(';')));
        const auto &save = fx.dialogs.requests().last();
        QCOMPARE(save.kind, ScriptedInteraction::Kind::SaveFileName);
        QCOMPARE(save.dir, fx.dataFolder() + QStringLiteral("0000_20140521_130409_A_B_C.xls"));
        QVERIFY(f.historyForm().SaveOk);
        QVERIFY(QFile::exists(first));
        const QByteArray jpeg = fileBytes(fx.dataFolder() + QStringLiteral("x.jpeg"));
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        // The names were added to their lists.
        QCOMPARE(f.ui()->SiteNameCB->count(), 1);

        const QStringList saved = cellTexts(first);
        QCOMPARE(saved[0], QStringLiteral("検査日1"));
        QCOMPARE(saved[1], QStringLiteral("'2014/05/21 13:04:09"));
        QCOMPARE(saved[4 * 6 + 1], QStringLiteral("[ver1.2.3a]"));
        QCOMPARE(saved[4 * 5 + 2], QStringLiteral("正常終了"));

        // Load it back into a cleared window.
        const int count = f.view().DataList.GetCount();
        f.view().ClearInspection();
        fx.dialogs.answerOpenFileName(first);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        TMeasurementView &v = f.view();
        QCOMPARE(v.DataList.GetCount(), count);
        QCOMPARE(v.DataList.GetMyObject(5).value, 100.625); // 6 decimals kept
        QCOMPARE(v.DataList.GetMyObject(0).phase, 1);
        QCOMPARE(v.CursorATime, v.DataList.GetMyObject(0).time);
        QCOMPARE(v.CursorBTime, v.DataList.GetMyObject(count - 1).time);
        QVERIFY(qAbs(v.RangeStart - (v.CursorATime - 1 / 86400.0)) < 1e-9);
        QVERIFY(qAbs(v.RangeEnd - (v.CursorBTime + 1 / 86400.0)) < 1e-9);
        QVERIFY(f.ui()->RealTimeFullDispSB->isChecked());
        QCOMPARE(f.status().DeviceVersion, QByteArray("1.2.3a"));
        QCOMPARE(f.ui()->TmConvertAE->valueText(), QStringLiteral("104.875"));
        QCOMPARE(f.ui()->CheckResultAE->text(), QStringLiteral("正常終了"));
        QCOMPARE(f.ui()->SiteNameCB->currentText(), QStringLiteral("A"));
        QCOMPARE(v.JudgIndex, count - 3);

        // Saved again: the same cells and the same code.
        const QString second = fx.dataFolder() + QStringLiteral("y.xls");
        fx.dialogs.answerSaveFileName(second);
        f.XlsSaveTBClick();
        QCOMPARE(cellTexts(second), saved);
    }

    // A load paints the window once, at its end: what the window shows then is the loaded
    // inspection, every part of it.
    void loadedInspectionIsPainted() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        fillInspection(f, 400);
        const QString path = fx.dataFolder() + QStringLiteral("p.xls");
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        f.view().ClearInspection();
        QTest::qWait(20);
        fx.dialogs.answerOpenFileName(path);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        QTest::qWait(20);
        const auto *shown = dynamic_cast<const QImage *>(f.backingStore()->paintDevice());
        QVERIFY(shown);
        const QImage painted =
            shown->copy(QRect(QPoint(0, 0), f.size())).convertToFormat(QImage::Format_RGB32);
        const QImage rendered = f.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(painted.size(), rendered.size());
        QVERIFY(painted == rendered);
    }

    void incompleteInspectionNotes() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f, 20, false);
        f.status().UnitCode = -1;
        const QString path = fx.dataFolder() + QStringLiteral("z.xls");
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        const QStringList cells = cellTexts(path);
        QCOMPARE(cells[4 * 6 + 1], QStringLiteral("[ver1.2.3a]最後まで取得されていません"));
        QCOMPARE(cells[4 * 5 + 2], QStringLiteral("データエラー"));
        QCOMPARE(cells[4 * 7 + 1], QStringLiteral("-1"));
        QCOMPARE(cells[4 * 7 + 2], QStringLiteral("Kgf/cm2"));
    }

    void cancelledDialogs() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f);
        fx.dialogs.answerSaveFileName(QString());
        f.XlsSaveTBClick();
        QVERIFY(!f.historyForm().SaveOk);
        QVERIFY(QDir(fx.dataFolder()).entryList(QDir::Files).isEmpty());
        fx.dialogs.answerOpenFileName(QString());
        f.XlsLoadTBClick();
        QCOMPARE(f.view().DataList.GetCount(), 40);
        QVERIFY(!f.fileBusy());
        QVERIFY(f.ui()->XlsLoadTB->isEnabled());
    }

    void refusals_data() {
        QTest::addColumn<int>("savedIn");
        QTest::addColumn<int>("loadedIn");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("Japanese file under English") << 1041 << 2057 << ""
                                                     << "@lang";
        QTest::newRow("Japanese file under traditional Chinese") << 1041 << 1028 << ""
                                                                 << "沒找到語言文件";
        QTest::newRow("Japanese file under simplified Chinese") << 1041 << 2052 << ""
                                                                << "@lang";
        QTest::newRow("English file under Japanese") << 2057 << 1041 << ""
                                                     << "ファイル言語が一致しません";
        QTest::newRow("a value changed") << 1041 << 1041 << "value"
                                         << "読み込みが出来ません";
        QTest::newRow("upper-case code is accepted") << 1041 << 1041 << "upper"
                                                     << "";
        QTest::newRow("not a workbook") << 1041 << 1041 << "text"
                                        << "読み込みが出来ません";
        QTest::newRow("truncated") << 1041 << 1041 << "truncate"
                                   << "読み込みが出来ません";
        QTest::newRow("English file under English") << 2057 << 2057 << ""
                                                    << "";
    }
    void refusals() {
        QFETCH(int, savedIn);
        QFETCH(int, loadedIn);
        QFETCH(QString, damage);
        QFETCH(QString, message);
        AppFixture fx;
        fx.deadPort(3);
        fx.storeInt("LangType", savedIn);
        TMainForm &f = fx.make();
        fillInspection(f);
        const QString path = fx.dataFolder() + QStringLiteral("w.xls");
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        if (damage == QLatin1String("value") || damage == QLatin1String("upper")) {
            xls::Workbook book;
            QVERIFY(xls::readFile(path, &book).ok());
            xls::Sheet &s = book.sheet(0);
            if (damage == QLatin1String("value"))
                s.setNumber(10, 4, 999.5, s.cell(10, 4)->format);
            else
                s.setText(9, 2, s.text(9, 2).toUpper(), s.cell(9, 2)->format);
            QVERIFY(xls::writeFile(book, path).ok());
        } else if (damage == QLatin1String("text")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("No., Mode, Time, Value\n1, 1, 2014/05/21, 1.0\n");
        } else if (damage == QLatin1String("truncate")) {
            QFile file(path);
            QVERIFY(file.resize(file.size() / 2));
        }
        f.ChangeLanguage(loadedIn);
        // A window that must stay as it was: one extra sample marks it.
        f.AddDataItem(4, T0 + 100 / 86400.0, 1.0);
        const int before = f.view().DataList.GetCount();
        const int asked = fx.dialogs.requests().size();
        fx.dialogs.answerOpenFileName(path);
        f.XlsLoadTBClick();
        const auto requests = fx.dialogs.requests().mid(asked);
        if (message.isEmpty()) {
            QVERIFY(f.historyForm().LoadOk);
            QCOMPARE(f.view().DataList.GetCount(), 40);
        } else {
            QVERIFY(!f.historyForm().LoadOk);
            QCOMPARE(requests.size(), 2);
            QCOMPARE(requests[1].kind, ScriptedInteraction::Kind::Error);
            // The language message comes in the language the file was refused under.
            QCOMPARE(requests[1].text,
                     message == QLatin1String("@lang") ? Reconst::text(ResId::ReadLangError) : message);
            QCOMPARE(requests[1].caption, Reconst::text(ResId::ErrorMessage_Sub));
            QCOMPARE(f.view().DataList.GetCount(), before);
            QCOMPARE(f.historyForm().grid().rowCount(), 10); // the empty layout again
        }
        f.ChangeLanguage(1041);
    }

    void badSampleRow_data() {
        QTest::addColumn<int>("column"); // grid column spoiled in the sample row
        QTest::addColumn<QString>("text");
        QTest::newRow("time") << 2 << "'21.05.2014";
        QTest::newRow("phase") << 1 << "two";
        // (A value that is no number has no code: such a file is refused before any replay.)
    }

    // A sample row that does not read, in a file whose code was made to match: the replay stops
    // there with the row's number, the rows before it loaded.
    void badSampleRow() {
        QFETCH(int, column);
        QFETCH(QString, text);
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f);
        const QString path = fx.dataFolder() + QStringLiteral("bad.xls");
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        xls::Workbook book;
        QVERIFY(xls::readFile(path, &book).ok());
        xls::Sheet &sheet = book.sheet(0);
        const int gridRow = THistoryGrid::HeaderRows + 5; // the sixth sample
        sheet.setText(gridRow + 1, column + 1, text, sheet.cell(gridRow + 1, column + 1)->format);
        THistoryGrid grid;
        ImportSheet(book, sheet, grid);
        sheet.setText(THistoryGrid::CodeRow + 1, 2, WorkbookCode(grid),
                      sheet.cell(THistoryGrid::CodeRow + 1, 2)->format);
        QVERIFY(xls::writeFile(book, path).ok());

        const int asked = fx.dialogs.requests().size();
        fx.dialogs.answerOpenFileName(path);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        const auto requests = fx.dialogs.requests().mid(asked);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].kind, ScriptedInteraction::Kind::Error);
        QCOMPARE(requests[1].text, QStringLiteral("読み込みが出来ません (%1)").arg(gridRow + 2));
        QCOMPARE(f.view().DataList.GetCount(), 5);
        QCOMPARE(f.view().DataList.GetMyObject(4).value, 100.5);
    }

    void failedWriteKeepsTheEarlierFile() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f, 2000);
        const QString path = fx.dataFolder() + QStringLiteral("keep.xls");
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        const QByteArray before = fileBytes(path);
        // A disk that takes no more than 8 KiB per file: the new workbook cannot be completed.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit tight = old;
        tight.rlim_cur = 8192;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        f.AddDataItem(3, T0 + 5000 / 86400.0, 7.0);
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!f.historyForm().SaveOk);
        QCOMPARE(fx.dialogs.requests().last().text, QStringLiteral("書き込みが出来ません"));
        QCOMPARE(fileBytes(path), before);
        QVERIFY(QDir(fx.dataFolder()).entryList({QStringLiteral("*.xls")}, QDir::Files).size() == 1);
    }

    void foreignFileIsNotOverwritten() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f);
        const QString path = fx.dataFolder() + QStringLiteral("notes.xls");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("my own notes");
        file.close();
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY(!f.historyForm().SaveOk);
        QCOMPARE(fileBytes(path), QByteArray("my own notes"));
    }

    // Saved over a workbook of its own kind, the inspection sheet is made anew and the other
    // sheets stay; the same inspection saved to a new file gives the same inspection sheet.
    void existingWorkbookKeepsItsOtherSheets() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f);
        const QString path = fx.dataFolder() + QStringLiteral("book.xls");
        xls::Workbook before;
        before.addSheet(QStringLiteral("Notes")).setText(0, 0, QStringLiteral("kept"));
        xls::Sheet &old = before.addSheet(Reconst::text(ResId::TESTERTITLE));
        old.setText(60, 1, QStringLiteral("stale"));
        QVERIFY(xls::writeFile(before, path));
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        const QString fresh = fx.dataFolder() + QStringLiteral("fresh.xls");
        fx.dialogs.answerSaveFileName(fresh);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);

        xls::Workbook after, alone;
        QVERIFY(xls::readFile(path, &after));
        QVERIFY(xls::readFile(fresh, &alone));
        QCOMPARE(after.sheetCount(), 2);
        QCOMPARE(after.sheet(0).text(0, 0), QStringLiteral("kept"));
        const xls::Sheet &sheet = after.sheet(after.indexOf(Reconst::text(ResId::TESTERTITLE)));
        const xls::Sheet &single = alone.sheet(0);
        QVERIFY(sheet.text(60, 1).isEmpty());
        QCOMPARE(sheet.cellCount(), single.cellCount());
        for (int i = 0; i < single.cellCount(); ++i) {
            const xls::Cell &a = sheet.cells()[size_t(i)], &b = single.cells()[size_t(i)];
            QCOMPARE(a.key(), b.key());
            QCOMPARE(int(a.type), int(b.type));
            QCOMPARE(a.number, b.number);
            QCOMPARE(sheet.text(a.row, a.col), single.text(b.row, b.col));
            QVERIFY(after.format(a.format) == alone.format(b.format));
        }
        QCOMPARE(sheet.merges(), single.merges());
    }
};

QTEST_MAIN(TestWorkbook)
#include "tst_workbook.moc"
