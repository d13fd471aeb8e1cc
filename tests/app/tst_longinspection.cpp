// An hour-long inspection (3,600 status lines) received through the main window from the tester
// emulator over a pseudo-terminal, as fast as the link goes: nothing the tester sent during its
// phases is lost on the way to the samples, the recovery journal, the workbook and back.
#include "../device/commharness.h"
#include "appfixture.h"
#include "hostside.h"
#include "recoveryjournal.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Local time that moves on by one second each time a status reply has been taken (queued, so
// after the reply's own handling): the program's once-a-second polling with no second skipped or
// doubled however busy the machine, in step with the emulator's --lockstep time.
class LockstepClock : public IClock {
public:
    explicit LockstepClock(const QDateTime &start) : m_start(toDateTime(start)) {}
    TDateTime now() const override { return m_start + double(m_steps) * OneSecond; }
    void step() { ++m_steps; }

private:
    TDateTime m_start;
    qint64 m_steps = 0;
};

// The sample rows of a saved workbook as python3-xlrd reads them: [number, phase, time, value].
QJsonArray xlrdSampleRows(const QString &path, QString *error) {
    const HostRun p = hostRun(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"PY(
import json, sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(json.dumps([[s.cell_value(r, c) for c in range(1, 5)] for r in range(10, s.nrows)]))
)PY"),
                                                                   hostPath(path)});
    if (p.exitCode != 0) {
        *error = QString::fromUtf8(p.err);
        return {};
    }
    return QJsonDocument::fromJson(p.out).array();
}

// The phase digit of a status line's payload (mode, phase, judgement, raw value, zero point).
int phaseOf(const QByteArray &payload) {
    return payload.mid(2, 1).toInt(nullptr, 16);
}

} // namespace

class TestLongInspection : public QObject {
    Q_OBJECT
private slots:
    void hourIsReceivedJournaledSavedAndLoadedWhole() {
        AppFixture fx;
        const int port = 17;
        fx.storeInt("COM-PORT", port);
        Emulator emu;
        // 300 + 600 + 2,699 seconds before judging, and the first judge line ends reception.
        QVERIFY(emu.start(port, {"--scenario", "leak", "--phases", "300,600,2699,60", "--lockstep"}));
        TMainForm &f = fx.make();

        const QDateTime start(QDate(2024, 3, 5), QTime(7, 59, 30));
        LockstepClock clock(start);
        f.cycle().setClock(&clock);
        f.cycle().setPace({1, 0, 5});
        connect(
            &f.cycle(), &TCommCycle::traffic, &f,
            [&clock](const QByteArray &command, const QByteArray &reply) {
                if (command.startsWith('d') && !reply.isEmpty()) clock.step();
            },
            Qt::QueuedConnection);

        fx.dialogs.answerQuestion(true);
        QSignalSpy started(&f, &TMainForm::receiveStartFinished);
        f.StartTBClick();
        QVERIFY(started.count() == 1 || started.wait(5000));
        QCOMPARE(started.first().first().toBool(), true);
        TMeasurementView &v = f.view();
        QTRY_VERIFY_WITH_TIMEOUT(v.JudgIndex >= 0 && !f.port().IsOpen(), 600000);

        // What the tester sent while a phase ran, up to the judge line that ended reception.
        QList<QByteArray> sent;
        QTRY_VERIFY_WITH_TIMEOUT(!(sent = emu.validStatusLines()).isEmpty() && phaseOf(sent.last()) == 4,
                                 5000);
        sent.removeIf([](const QByteArray &line) { return phaseOf(line) < 1; });
        QCOMPARE(sent.size(), 3600);

        // Each line one sample, in order, one second apart.
        const TDataList &list = v.DataList;
        QCOMPARE(list.GetCount(), sent.size());
        const qint64 firstMs = dateTimeMs(list.GetMyObject(0).time);
        for (int i = 0; i < list.GetCount(); ++i) {
            const _data_item &s = list.GetMyObject(i);
            QCOMPARE(s.phase, phaseOf(sent[i]));
            QCOMPARE(s.value, expectedPressure(sent[i], 0));
            QCOMPARE(dateTimeMs(s.time) - firstMs, qint64(i) * 1000);
        }

        // The journal holds every sample exactly.
        JournalContents journal;
        QCOMPARE(TRecoveryJournal::read(TRecoveryJournal::pathIn(fx.dataFolder()), &journal),
                 TRecoveryJournal::ReadResult::Ok);
        QCOMPARE(int(journal.samples.size()), list.GetCount());
        for (int i = 0; i < list.GetCount(); ++i) {
            const _data_item &s = list.GetMyObject(i);
            const JournalSample &j = journal.samples[size_t(i)];
            QVERIFY2(j.phase == s.phase && j.time == s.time && j.value == s.value,
                     qPrintable(QString::number(i)));
        }

        // Saved unthinned (fewer than 14,400 samples), as an independent reader sees the file.
        const QString path = fx.dataFolder() + QStringLiteral("hour.xls");
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        QString error;
        const QJsonArray rows = xlrdSampleRows(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), list.GetCount());
        const QDateTime first = fromDateTime(list.GetMyObject(0).time);
        QCOMPARE(first, start.addSecs(1)); // the idle line came first
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonArray row = rows[i].toArray();
            const _data_item &s = list.GetMyObject(i);
            QCOMPARE(row[0].toDouble(), double(i + 1));
            QCOMPARE(row[1].toDouble(), double(s.phase));
            QCOMPARE(row[2].toString(),
                     QLatin1Char('\'') + first.addSecs(i).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
            QCOMPARE(row[3].toDouble(), QString::number(s.value, 'f', 6).toDouble());
        }

        // Loaded back: the same samples, times to the second and values to six decimals.
        std::vector<_data_item> received;
        for (int i = 0; i < list.GetCount(); ++i)
            received.push_back(list.GetMyObject(i));
        fx.dialogs.answerOpenFileName(path);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        QCOMPARE(size_t(list.GetCount()), received.size());
        for (int i = 0; i < list.GetCount(); ++i) {
            const _data_item &s = list.GetMyObject(i);
            QCOMPARE(s.phase, received[size_t(i)].phase);
            QCOMPARE(dateTimeMs(s.time), dateTimeMs(received[size_t(i)].time));
            QCOMPARE(s.value, QString::number(received[size_t(i)].value, 'f', 6).toDouble());
        }
        QVERIFY(fx.dialogs.unexpected().isEmpty());
    }
};

QTEST_MAIN(TestLongInspection)
#include "tst_longinspection.moc"
