// Nothing lost on a crash: the program killed mid-inspection, started again, and the inspection
// restored from the recovery journal; the journal's life around saves, loads and receive starts.
#include "../device/commharness.h"
#include "appfixture.h"
#include "inspectionbook.h"
#include "recoveryjournal.h"

#include <QComboBox>

namespace {

const QString RestoreQuestion = QStringLiteral("保存されていない検査データがあります。復元しますか？");

struct Printed {
    int phase;
    TDateTime time;
    double value;
};

// The driver program: the real main window, started from scripted dialogs, killed at will.
class Driver {
public:
    ~Driver() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool start() {
        m_process.setProgram(qEnvironmentVariable("VESKARO_TEST_BIN_DIR") +
                             QStringLiteral("/bin/veskaro-receive-driver"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { take(); });
        m_process.start();
        return m_process.waitForStarted(5000);
    }
    void kill() {
        m_process.kill(); // SIGKILL, or TerminateProcess: no chance to tidy up
        m_process.waitForFinished(3000);
        take();
    }
    const std::vector<Printed> &samples() const { return m_samples; }
    bool stopped() const { return m_stopped; }

private:
    void take() {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QList<QByteArray> f = m_buffer.left(end).split(' ');
            m_buffer.remove(0, end + 1);
            if (f.size() == 5 && f[0] == "sample")
                m_samples.push_back({f[2].toInt(), f[3].toDouble(), f[4].toDouble()});
            else if (f[0] == "stopped")
                m_stopped = true;
        }
    }
    QProcess m_process;
    QByteArray m_buffer;
    std::vector<Printed> m_samples;
    bool m_stopped = false;
};

// The main window made anew on the fixture's settings, until its start-up look for a journal is over.
bool makeAndCheck(AppFixture &fx, bool *restored) {
    fx.form = std::make_unique<TMainForm>();
    QSignalSpy checked(fx.form.get(), &TMainForm::recoveryChecked);
    if (!checked.wait(10000)) return false;
    *restored = checked.first().first().toBool();
    return true;
}

void writeJournal(const QString &path, int samples) {
    TRecoveryJournal journal(path);
    JournalHeader h;
    h.language = 1041;
    h.unit = 0;
    h.mode = 3;
    h.judgement = 2;
    h.version = "V09.99";
    h.site = QStringLiteral("S");
    for (int i = 0; i < samples; ++i)
        journal.append(h, {1 + i * 4 / samples, 45000.5 + i * OneSecond, 10.0 + i});
}

int questionsAsked(const AppFixture &fx) {
    int n = 0;
    for (const auto &r : fx.dialogs.requests())
        if (r.kind == ScriptedInteraction::Kind::Question && r.text == RestoreQuestion) ++n;
    return n;
}

} // namespace

class TestRecovery : public QObject {
    Q_OBJECT
private slots:
    void killedMidInspectionIsRestored() {
        AppFixture fx;
        const int port = 13;
        fx.storeInt("COM-PORT", port);
        const QString journalPath = TRecoveryJournal::pathIn(fx.dataFolder());
        std::vector<Printed> printed;
        {
            Emulator emu;
            QVERIFY(emu.start(port, {"--scenario", "leak", "--unit", "kgf", "--phases", "3,3,12,3"}));
            Driver driver;
            QVERIFY(driver.start());
            // Killed in the check phase, several samples in.
            QVERIFY(waitFor([&] { return driver.samples().size() >= 9; }, 30000));
            QVERIFY(!driver.stopped());
            QVERIFY(QFile::exists(journalPath));
            driver.kill();
            printed = driver.samples();
        }
        QVERIFY(printed.back().phase == 3);

        fx.dialogs.answerQuestion(true);
        bool restored = false;
        QVERIFY(makeAndCheck(fx, &restored));
        QVERIFY(restored);
        QCOMPARE(questionsAsked(fx), 1);
        const auto &asked = fx.dialogs.requests().first();
        QCOMPARE(asked.caption, QStringLiteral("確認"));
        QVERIFY(fx.dialogs.unexpected().isEmpty());

        // At most the last second of samples may be missing; what came back is what was shown.
        TMainForm &f = *fx.form;
        const TDataList &list = f.view().DataList;
        const int restoredCount = list.GetCount();
        const TDateTime lastShown = printed.back().time;
        int missing = 0;
        for (size_t i = size_t(restoredCount); i < printed.size(); ++i) {
            QVERIFY2(lastShown - printed[i].time <= OneSecond, "a sample older than a second is missing");
            ++missing;
        }
        QVERIFY2(missing <= 1, qPrintable(QStringLiteral("%1 samples missing").arg(missing)));
        qInfo("%d samples shown before the kill, %d restored", int(printed.size()), restoredCount);
        for (int i = 0; i < std::min(restoredCount, int(printed.size())); ++i) {
            const _data_item &s = list.GetMyObject(i);
            QCOMPARE(s.phase, printed[size_t(i)].phase);
            QCOMPARE(SampleTimeText(s.time), SampleTimeText(printed[size_t(i)].time));
            QCOMPARE(SampleValueText(s.value), SampleValueText(printed[size_t(i)].value));
        }
        // The header facts came back with the samples.
        QCOMPARE(f.status().UnitCode, 1);
        QCOMPARE(f.status().Mode, 2);
        QCOMPARE(f.status().DeviceVersion, QByteArray("V01.00"));
        QCOMPARE(f.ui()->SiteNameCB->currentText(), QStringLiteral("現場 7"));
        QCOMPARE(f.ui()->RidgeNumCB->currentText(), QStringLiteral("A棟"));
        QCOMPARE(f.ui()->PersonNameCB->currentText(), QStringLiteral("山田"));
        QVERIFY(f.ui()->TmConvertAE->text().endsWith(QStringLiteral(" Kgf")));
        QVERIFY(f.view().StartIndex == 0 && f.view().WaitIndex > 0 &&
                f.view().CheckIndex > f.view().WaitIndex);
        QCOMPARE(f.view().JudgIndex, -1);
        QVERIFY(f.ui()->StartTB->isEnabled() && f.ui()->XlsSaveTB->isEnabled());

        // Still unsaved: the journal stays until the save, which retires it.
        QVERIFY(f.journal() && QFile::exists(journalPath));
        const QString saved = fx.dataFolder() + QStringLiteral("restored.xls");
        fx.dialogs.answerSaveFileName(saved);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        QVERIFY(!f.journal());
        QVERIFY(!QFile::exists(journalPath));
        // The saved inspection says it was not received to the end.
        QVERIFY(f.historyForm().HeaderNotes.startsWith(QStringLiteral("[verV01.00]")));
        fx.dialogs.answerOpenFileName(saved);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        QCOMPARE(list.GetCount(), restoredCount);
    }

    // Reception in this process, names typed after it ended, then the window gone without a
    // save (its destruction keeps the journal, as a crash would): the names come back too.
    void namesTypedAfterReceptionAreKept() {
        AppFixture fx;
        const int port = 14;
        fx.storeInt("COM-PORT", port);
        Emulator emu;
        QVERIFY(emu.start(port, {"--scenario", "normal", "--phases", "2,2,3,2"}));
        bool restored = true;
        QVERIFY(makeAndCheck(fx, &restored));
        QVERIFY(!restored);
        TMainForm &f = *fx.form;
        fx.dialogs.answerQuestion(true);
        f.StartTBClick();
        QTRY_VERIFY_WITH_TIMEOUT(f.view().JudgIndex >= 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(f.ui()->StartTB->isEnabled(), 3000);
        const int received = f.view().DataList.GetCount();
        const TDateTime last = f.view().DataList.GetMyObject(received - 1).time;
        f.ui()->SiteNameCB->setEditText(QStringLiteral("後で入力"));
        f.ui()->PersonNameCB->setEditText(QStringLiteral("検査員 2"));
        fx.form.reset();

        fx.dialogs.answerQuestion(true);
        QVERIFY(makeAndCheck(fx, &restored));
        QVERIFY(restored);
        TMainForm &g = *fx.form;
        QCOMPARE(g.view().DataList.GetCount(), received);
        QCOMPARE(SampleTimeText(g.view().DataList.GetMyObject(received - 1).time), SampleTimeText(last));
        QCOMPARE(g.ui()->SiteNameCB->currentText(), QStringLiteral("後で入力"));
        QCOMPARE(g.ui()->PersonNameCB->currentText(), QStringLiteral("検査員 2"));
        QCOMPARE(g.ui()->CheckResultAE->text(), QStringLiteral("正常終了"));
        QVERIFY(fx.dialogs.unexpected().isEmpty());
    }

    // Crash protection that cannot work says so, once, and reception runs to its end all the same:
    // here a file stands where the data folder should be, so the journal has nowhere to go.
    void unwritableJournalIsSaidOnce() {
        AppFixture fx;
        const int port = 15;
        fx.storeInt("COM-PORT", port);
        Emulator emu;
        QVERIFY(emu.start(port, {"--scenario", "normal", "--phases", "2,2,3,2"}));
        bool restored = true;
        QVERIFY(makeAndCheck(fx, &restored));
        TMainForm &f = *fx.form;
        const QString folder = fx.dataFolder().chopped(1);
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QVERIFY(receiveWholeInspection(f, fx.dialogs));
        int said = 0;
        for (const auto &r : fx.dialogs.requests())
            if (r.kind == ScriptedInteraction::Kind::Error) {
                QCOMPARE(r.text, JournalWriteErrorText);
                QCOMPARE(r.caption, QStringLiteral("エラー"));
                ++said;
            }
        QCOMPARE(said, 1);
        // Every status line of a phase became a sample: nothing was lost to the message.
        QCOMPARE(f.view().DataList.GetCount(), emu.phaseLinesSent());
        QVERIFY(fx.dialogs.unexpected().isEmpty());
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("contents"); // empty: a journal of 12 samples
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("kept");
        QTest::newRow("restored") << QByteArray() << true << 1 << 12 << true;
        QTest::newRow("declined") << QByteArray() << false << 1 << 0 << false;
        QTest::newRow("no sample") << TRecoveryJournal::firstLine() << false << 0 << 0 << false;
        QTest::newRow("not a journal") << QByteArray("my notes\n") << false << 0 << 0 << true;
    }
    void answers() {
        QFETCH(QByteArray, contents);
        QFETCH(bool, answer);
        QFETCH(int, questions);
        QFETCH(int, samples);
        QFETCH(bool, kept);
        AppFixture fx;
        fx.deadPort(3);
        const QString path = TRecoveryJournal::pathIn(fx.dataFolder());
        if (contents.isEmpty()) {
            writeJournal(path, 12);
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        if (questions) fx.dialogs.answerQuestion(answer);
        bool restored = false;
        QVERIFY(makeAndCheck(fx, &restored));
        QCOMPARE(restored, samples > 0);
        QCOMPARE(questionsAsked(fx), questions);
        QVERIFY(fx.dialogs.unexpected().isEmpty());
        QCOMPARE(fx.form->view().DataList.GetCount(), samples);
        QCOMPARE(QFile::exists(path), kept);
        if (samples) {
            // Replayed as a load: header, phases, the judgement shown, the ranges around the samples.
            TMainForm &f = *fx.form;
            QCOMPARE(f.status().Mode, 3);
            QCOMPARE(f.status().Judgement, 2);
            QCOMPARE(f.status().DeviceVersion, QByteArray("V09.99"));
            QCOMPARE(f.ui()->SiteNameCB->currentText(), QStringLiteral("S"));
            QCOMPARE(f.ui()->CheckResultAE->text(), QStringLiteral("漏れ"));
            QCOMPARE(f.view().JudgIndex, 9);
            QCOMPARE(f.view().RangeStart, f.view().DataList.GetMyObject(0).time - OneSecond);
            QCOMPARE(f.view().CursorBTime, f.view().DataList.GetMyObject(11).time);
            QCOMPARE(f.ui()->TmConvertAE->valueText(), QStringLiteral("21"));
        }
        // The look happens once per run, not at every showing of the window.
        fx.form->ChangeLanguage(1041);
        QTest::qWait(100);
        QCOMPARE(questionsAsked(fx), questions);
    }

    void receiveStartRetiresARestoredJournal() {
        AppFixture fx;
        fx.deadPort(3);
        const QString path = TRecoveryJournal::pathIn(fx.dataFolder());
        writeJournal(path, 6);
        fx.dialogs.answerQuestion(true);
        bool restored = false;
        QVERIFY(makeAndCheck(fx, &restored));
        QVERIFY(restored && QFile::exists(path));
        fx.dialogs.answerQuestion(true);
        QSignalSpy finished(fx.form.get(), &TMainForm::receiveStartFinished);
        fx.form->StartTBClick();
        QVERIFY(!QFile::exists(path));
        QVERIFY(!fx.form->journal());
        QVERIFY(finished.wait(10000));
    }

    void loadLeavesTheJournalForTheNextStart() {
        AppFixture fx;
        fx.deadPort(3);
        const QString path = TRecoveryJournal::pathIn(fx.dataFolder());
        writeJournal(path, 6);
        fx.dialogs.answerQuestion(true);
        bool restored = false;
        QVERIFY(makeAndCheck(fx, &restored));
        TMainForm &f = *fx.form;
        // A workbook saved elsewhere, loaded over the restored inspection.
        const QString book = fx.dataFolder() + QStringLiteral("other.xls");
        fx.dialogs.answerSaveFileName(book);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk && !QFile::exists(path));
        writeJournal(path, 6);
        fx.dialogs.answerQuestion(true);
        QVERIFY(makeAndCheck(fx, &restored));
        TMainForm &g = *fx.form;
        QVERIFY(g.journal());
        fx.dialogs.answerOpenFileName(book);
        g.XlsLoadTBClick();
        QVERIFY(g.historyForm().LoadOk);
        QVERIFY(!g.journal());
        QVERIFY(QFile::exists(path));
        // Saving the loaded workbook leaves the unsaved inspection's journal alone.
        fx.dialogs.answerSaveFileName(fx.dataFolder() + QStringLiteral("again.xls"));
        g.XlsSaveTBClick();
        QVERIFY(g.historyForm().SaveOk);
        QVERIFY(QFile::exists(path));
    }
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
