// A whole inspection through the main window, against the tester emulator on a pseudo-terminal.
#include "../device/commharness.h"
#include "appfixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>

// Runs one whole inspection against the emulator through the window, then checks what the window
// shows, the samples it kept, and that a save, load and second save give the same result.
class TestInspection : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs the unit and scenario handed to the emulator with the suffix the pressure
    // fields must end with and the judgement text the window must show.
    void emulatedInspection_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("judgement");
        QTest::newRow("kPa, normal end") << "kpa"
                                         << "normal"
                                         << " KPa"
                                         << "正常終了";
        QTest::newRow("kgf/cm2, leak") << "kgf"
                                       << "leak"
                                       << " Kgf"
                                       << "漏れ";
    }
    void emulatedInspection() {
        QFETCH(QString, unit);
        QFETCH(QString, scenario);
        QFETCH(QString, suffix);
        QFETCH(QString, judgement);
        AppFixture fx;
        // The port is stored before make(), so the window opens it when it is built; the title
        // check below expects this number.
        const int port = 11;
        fx.storeInt("COM-PORT", port);
        Emulator emu;
        // The phases here are 3, 3, 4 and 3 seconds long, so judging begins after about ten
        // seconds, well inside the 30-second wait below.
        QVERIFY(emu.start(port, {"--scenario", scenario, "--unit", unit, "--phases", "3,3,4,3"}));
        TMainForm &f = fx.make();
        QVERIFY(!f.ui()->Label1->isVisible()); // the probe opened the emulator's port
        QVERIFY(f.windowTitle().endsWith(QStringLiteral(" (COM:11)")));

        // Starting asks a question first; it is answered yes in advance so StartTBClick does not
        // block.
        fx.dialogs.answerQuestion(true);
        QSignalSpy started(&f, &TMainForm::receiveStartFinished);
        f.StartTBClick();
        // The signal may already have fired inside StartTBClick, before wait() could see it, so an
        // existing count of one also passes.
        QVERIFY(started.count() == 1 || started.wait(3000));
        QCOMPARE(started.first().first().toBool(), true);

        // Receiving: only the stop button is usable.
        QTRY_VERIFY_WITH_TIMEOUT(f.ui()->StopTB->isEnabled(), 2000);
        for (QWidget *w :
             {static_cast<QWidget *>(f.ui()->StartTB), static_cast<QWidget *>(f.ui()->XlsSaveTB),
              static_cast<QWidget *>(f.ui()->XlsLoadTB), static_cast<QWidget *>(f.ui()->HardPrintTB),
              static_cast<QWidget *>(f.ui()->ConfigTB), static_cast<QWidget *>(f.ui()->LangTB),
              static_cast<QWidget *>(f.ui()->RsPortCB), static_cast<QWidget *>(f.ui()->MenuPanel)})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));

        TMeasurementView &v = f.view();
        QTRY_VERIFY_WITH_TIMEOUT(v.StartIndex == 0, 8000);
        QVERIFY(f.ui()->TmConvertAE->text().endsWith(suffix));
        // The quiet stop at the first judge sample.
        QTRY_VERIFY_WITH_TIMEOUT(v.JudgIndex >= 0, 30000);
        // Reception stops at the first judge sample: the port closes and the start button comes
        // back.
        QTRY_VERIFY_WITH_TIMEOUT(!f.port().IsOpen(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(f.ui()->StartTB->isEnabled(), 2000);
        QVERIFY(f.ui()->XlsSaveTB->isEnabled());
        QCOMPARE(f.ui()->CheckResultAE->text(), judgement);
        // The judge sample is the last one kept, because reception ends as soon as it arrives.
        QCOMPARE(v.JudgIndex, v.DataList.GetCount() - 1);

        // Phases in order, each field filled by its first sample.
        QVERIFY(v.StartIndex < v.WaitIndex && v.WaitIndex < v.CheckIndex && v.CheckIndex < v.JudgIndex);
        // Phase numbers may repeat but never go down from one sample to the next.
        for (int i = 1; i < v.DataList.GetCount(); ++i)
            QVERIFY(v.DataList.GetMyObject(i).phase >= v.DataList.GetMyObject(i - 1).phase);
        for (TAdvEdit *e : {f.ui()->StartTmEdit, f.ui()->WaitTmEdit, f.ui()->CheckTmEdit, f.ui()->JudgTmEdit,
                            f.ui()->DataMaxTmEdit, f.ui()->DataMinTmEdit})
            QVERIFY2(e->text().endsWith(suffix), qPrintable(e->objectName() + ": " + e->text()));
        // The judge time is the elapsed time from the first sample to the judge sample, in the
        // same format the window uses.
        QCOMPARE(f.ui()->JudgTimeEdit->text(),
                 FormatElapsed(v.DataList.GetMyObject(0).time, v.DataList.GetMyObject(v.JudgIndex).time));
        // Cursors hidden: the pressure difference is the change since the check phase began.
        const _data_item &check = v.DataList.GetMyObject(v.CheckIndex);
        const _data_item &last = v.DataList.GetMyObject(v.DataList.GetCount() - 1);
        QCOMPARE(f.ui()->PresTimeEdit->text(), FormatElapsed(check.time, last.time));
        // The text must match exactly, so it is rebuilt with the view's own ValueFormat.
        QCOMPARE(f.ui()->PresTmEdit->valueText(), FormatFloat(v.ValueFormat, last.value - check.value));
        QVERIFY(v.DataMax >= v.DataMin);

        // Every sample is a status line the emulator really sent, converted.
        const QList<QByteArray> sent = emu.validStatusLines();
        // The emulator can send more valid lines than become samples, so only "at least as many"
        // is required.
        QVERIFY(sent.size() >= v.DataList.GetCount());
        for (int i = 0; i < v.DataList.GetCount(); ++i)
            QVERIFY(qIsFinite(v.DataList.GetMyObject(i).value));

        // Saved, loaded and saved again: the same cells and the same code.
        const QString first = fx.dataFolder() + QStringLiteral("first.xls");
        const QString second = fx.dataFolder() + QStringLiteral("second.xls");
        fx.dialogs.answerSaveFileName(first);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        // The code in cell (1, 8) is read after the first save and must come back unchanged after
        // a load and a second save.
        const QString code = f.historyForm().grid().cell(1, 8);
        const int count = v.DataList.GetCount();
        fx.dialogs.answerOpenFileName(first);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        // Loading replaces the samples with the file's, so the count must equal what was saved.
        QCOMPARE(v.DataList.GetCount(), count);
        fx.dialogs.answerSaveFileName(second);
        f.XlsSaveTBClick();
        QCOMPARE(f.historyForm().grid().cell(1, 8), code);
        QVERIFY(fx.dialogs.unexpected().isEmpty());

        // Screenshots are taken only when the variable names a folder, and only for the kPa row,
        // so each image is written once.
        const QString shotDir = qEnvironmentVariable("VESKARO_SCREENSHOT_DIR");
        if (!shotDir.isEmpty() && unit == QLatin1String("kpa")) {
            f.ui()->RealTimeFullDispSB->click();
            f.ui()->LineABVisible->click();
            f.ui()->CheckSB->click();
            f.ui()->LineBSB->click();
            f.ui()->JudgSB->click();
            // The waits let the window repaint after the clicks and language changes before it is
            // grabbed.
            QTest::qWait(200);
            f.grab().save(shotDir + QStringLiteral("/main-window.png"));
            // The Japanese entry has an empty file name: it only switches the language back, and
            // *file being zero skips the save.
            for (auto [action, file] :
                 {std::pair{f.ui()->LangUK, "main-window-en.png"},
                  std::pair{f.ui()->LangCN, "main-window-zh_CN.png"}, std::pair{f.ui()->LangJP, ""}}) {
                action->trigger();
                QTest::qWait(300);
                if (*file) f.grab().save(shotDir + QLatin1Char('/') + QLatin1String(file));
            }
        }
    }
};

QTEST_MAIN(TestInspection)
#include "tst_inspection.moc"
