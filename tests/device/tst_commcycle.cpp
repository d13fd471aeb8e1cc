// The polling cycle end to end against the tester emulator: read-out, status polling,
// samples, the automatic stops, and malformed or missing replies.
#include "commharness.h"

#include <QTemporaryDir>
#include <memory>

namespace {
// One exchange reported by the cycle's traffic signal; replies() treats an empty reply as
// unanswered.
struct Traffic {
    QByteArray command, reply;
};
} // namespace

// Each test function gets a fresh port, status, host and cycle from init(). The emulator and its
// port number belong to the test itself.
class TestCommCycle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fullInspection_data();
    void fullInspection();
    void startInPhase2();
    void startInPhase3StopsWithError();
    void modeOneReadsRegistersAgain();
    void garbageNeverMakesAWrongSample();

private:
    void startReception(int port);
    int replies(const QByteArray &command) const;

    QTemporaryDir m_config;
    std::unique_ptr<TRs232c> m_port;
    std::unique_ptr<TesterStatus> m_status;
    std::unique_ptr<RecordingHost> m_host;
    std::unique_ptr<TCommCycle> m_cycle;
    std::vector<Traffic> m_traffic;
};

void TestCommCycle::initTestCase() {
    QVERIFY(m_config.isValid());
    // Points the config folder at the temporary directory, so the COM<port> links the emulator
    // publishes are created there and removed with it.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestCommCycle::init() {
    m_port = std::make_unique<TRs232c>();
    m_status = std::make_unique<TesterStatus>();
    m_host = std::make_unique<RecordingHost>(*m_port, *m_status);
    // The host and cycle hold references to the port and status, so those two must exist first.
    m_cycle = std::make_unique<TCommCycle>(*m_port, *m_status, *m_host);
    m_traffic.clear();
    // The cycle itself is the context object, so the connection ends when cleanup() destroys the
    // cycle.
    QObject::connect(m_cycle.get(), &TCommCycle::traffic, m_cycle.get(),
                     [this](const QByteArray &c, const QByteArray &r) {
                         m_traffic.push_back({c, r});
                     });
}

void TestCommCycle::cleanup() {
    // The cycle goes first because it references the host, port and status. The host goes before
    // the port and status it references.
    m_cycle.reset();
    m_host.reset();
    m_port.reset();
    m_status.reset();
}

// Purge drops bytes left over from the emulator's startup, and the status and busy flag are reset,
// so the first exchange starts from a clean state.
void TestCommCycle::startReception(int port) {
    QVERIFY(m_port->Open(port, 9600, 8, 0));
    m_port->Purge();
    m_status->ClearStatus();
    m_cycle->CommBusy = false;
}

// Counts exchanges of one command that got a non-empty reply. For example, r8 answered at start
// and again after a restart gives 2.
int TestCommCycle::replies(const QByteArray &command) const {
    int n = 0;
    for (const Traffic &t : m_traffic)
        n += t.command == command && !t.reply.isEmpty();
    return n;
}

// A unitCode of -1 is what the row with an invalid unit digit must leave in TesterStatus. The
// judgement is compared through its displayed name, not as a number.
void TestCommCycle::fullInspection_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("unitCode");
    QTest::addColumn<bool>("shortTable");
    QTest::addColumn<int>("judgement");
    QTest::newRow("kPa, long table, normal end")
        << QStringList{"--scenario", "normal", "--unit", "kpa", "--table", "long"} << 0 << false << 1;
    QTest::newRow("kgf/cm2, short table, leak")
        << QStringList{"--scenario", "leak", "--unit", "kgf", "--table", "short"} << 1 << true << 2;
    QTest::newRow("bad unit digit, pressure rise")
        << QStringList{"--scenario", "rise", "--unit", "bad"} << -1 << false << 5;
}

void TestCommCycle::fullInspection() {
    QFETCH(QStringList, args);
    QFETCH(int, unitCode);
    QFETCH(bool, shortTable);
    QFETCH(int, judgement);
    // Derives the port from the tag's first character. "bad…" starts with 'b' (98), and 98 % 7 =
    // 0, giving port 21. The result stays within 21–27, apart from the fixed ports 31–34 used by
    // the other tests.
    const int port = 21 + QTest::currentDataTag()[0] % 7;
    Emulator emulator;
    QVERIFY(emulator.start(port, args + QStringList{"--idle", "0.5", "--phases", "2.5,2.5,2.5,2.5"}));
    startReception(port);
    // The quiet stop comes from RecordingHost::AddDataItem when the first phase-4 sample arrives.
    // On timeout, the failure message carries the emulator's output.
    QVERIFY2(waitFor([&] { return m_host->quietStops > 0; }, 30000), emulator.output().constData());

    // The read-out comes first: r8 then r7, then only status polls.
    QVERIFY(m_traffic.size() > 3);
    QCOMPARE(m_traffic[0].command, QByteArray("r8\r\n"));
    QCOMPARE(m_traffic[1].command, QByteArray("r7\r\n"));
    for (size_t i = 2; i < m_traffic.size(); ++i)
        QCOMPARE(m_traffic[i].command, QByteArray("d\r\n"));
    QCOMPARE(m_status->UnitCode, unitCode);
    QCOMPARE(m_status->ShortModeTable, shortTable);
    QCOMPARE(m_host->unitApplied, std::vector<int>{unitCode});
    // The coefficient register must read 10000, the default expectedPressure uses. The short table
    // leaves entry 11 at -1, while the long one fills entry 26.
    QCOMPARE(m_status->Registers[6][1], 10000.0);
    QCOMPARE(m_status->Registers[6][shortTable ? 11 : 26], shortTable ? -1.0 : 10000.0);
    QCOMPARE(m_status->Registers[6][0], -1.0);

    // One accepted status line per wall-clock second.
    const auto &times = m_host->shownTimes;
    // With four 2.5 s phases at one line per second, at least 8 shown lines are expected.
    QVERIFY(times.size() >= 8);
    for (size_t i = 1; i < times.size(); ++i) {
        // Lines of consecutive seconds may lie closer than half a second (x.9 s, then y.1 s);
        // what matters is that no second has two.
        QVERIFY(secondOfMinute(times[i]) != secondOfMinute(times[i - 1]));
        QVERIFY(times[i] > times[i - 1]);
    }

    // Samples run through the phases in order and end with the first judge sample.
    const auto &samples = m_host->samples;
    QVERIFY(samples.size() >= 6);
    QCOMPARE(samples.front().phase, 1);
    QCOMPARE(samples.back().phase, 4);
    // The host stops on the first phase-4 sample, so phase 4 starts at the last index.
    QCOMPARE(m_host->phaseStart[3], int(samples.size()) - 1);
    for (size_t i = 1; i < samples.size(); ++i)
        QVERIFY(samples[i].phase >= samples[i - 1].phase);
    for (int phase = 1; phase <= 3; ++phase)
        QVERIFY(m_host->phaseStart[phase - 1] >= 0);
    const QList<QByteArray> sent = emulator.validStatusLines();
    for (const RecordedSample &s : samples) {
        QVERIFY2(sent.contains(s.line), s.line.constData());
        // The comparison is exact, so both sides must round identically.
        QCOMPARE(s.value, expectedPressure(s.line, unitCode));
    }
    if (unitCode == 0) QVERIFY(samples.back().value > 50); // the emulator pressurises to about 100 kPa

    // The quiet stop closed the port; the judgement is shown.
    QCOMPARE(m_host->quietStops, 1);
    QVERIFY(!m_port->IsOpen());
    // A separate TesterStatus supplies the expected judgement text for language 1041, the host's
    // default.
    TesterStatus judged;
    judged.Judgement = judgement;
    QCOMPARE(m_host->fields[ICommHost::CheckResultAE], judged.JudgementName(1041));
    QCOMPARE(m_host->fields[ICommHost::CheckModeAE], QStringLiteral("終了"));
    const size_t count = samples.size();
    // Waits 1.5 s after the stop to show that the closed port adds no further samples.
    QTest::qWait(1500);
    QCOMPARE(samples.size(), count); // nothing after the stop
}

void TestCommCycle::startInPhase2() {
    Emulator emulator;
    QVERIFY(emulator.start(31, {"--scenario", "start-phase2", "--phases", "1,3,2,2"}));
    startReception(31);
    QVERIFY(waitFor([&] { return m_host->samples.size() >= 2; }, 15000));
    // The missed start phase is filled by the first sample.
    QCOMPARE(m_host->samples[0].phase, 1);
    QCOMPARE(m_host->samples[1].phase, 2);
    // The status keeps the phase the tester is actually in, even though the first sample was filed
    // under phase 1.
    QCOMPARE(m_status->Phase, 2);
}

void TestCommCycle::startInPhase3StopsWithError() {
    Emulator emulator;
    QVERIFY(emulator.start(32, {"--scenario", "start-phase3", "--phases", "1,1,5,2"}));
    startReception(32);
    // A start in phase 3 must end with exactly one quiet stop and one error, with no samples
    // recorded.
    QVERIFY(waitFor([&] { return m_host->startErrors > 0; }, 15000));
    QCOMPARE(m_host->quietStops, 1);
    QCOMPARE(m_host->startErrors, 1);
    QVERIFY(m_host->samples.empty());
    QVERIFY(!m_port->IsOpen());
}

void TestCommCycle::modeOneReadsRegistersAgain() {
    Emulator emulator;
    QVERIFY(emulator.start(33, {"--scenario", "mode1", "--idle", "2", "--phases", "2,1,1,1"}));
    startReception(33);
    QVERIFY(waitFor([&] { return m_host->samples.size() >= 1; }, 20000));
    // Mode 0 lines first, then the first mode-1 line starts the read-out again and is not shown.
    QCOMPARE(replies("r8\r\n"), 2);
    QCOMPARE(replies("r7\r\n"), 2);
    QVERIFY(m_host->shownLines.size() >= 2);
    int firstModeOne = -1;
    for (qsizetype i = 0; i < m_host->shownLines.size(); ++i)
        if (m_host->shownLines[i].startsWith("01") && firstModeOne < 0) firstModeOne = int(i);
    QVERIFY(firstModeOne > 0);
    QVERIFY(m_host->shownLines.first().startsWith("00"));
    // The emulator sent a mode-1 line that was swallowed by the read-out restart.
    int sentModeOne = 0;
    for (const QByteArray &l : emulator.validStatusLines())
        sentModeOne += l.startsWith("01");
    int shownModeOne = 0;
    for (const QByteArray &l : m_host->shownLines)
        shownModeOne += l.startsWith("01");
    // Exactly one mode-1 line, the one that triggered the restart, is missing from the display.
    QCOMPARE(shownModeOne, sentModeOne - 1);
    QCOMPARE(m_host->fields[ICommHost::RunModeAE], QStringLiteral("水圧既築"));
}

void TestCommCycle::garbageNeverMakesAWrongSample() {
    Emulator emulator;
    QVERIFY(emulator.start(34, {"--scenario", "garbage", "--idle", "0.5", "--phases", "3,3,3,3"}));
    startReception(34);
    QVERIFY2(waitFor([&] { return m_host->quietStops > 0; }, 40000), emulator.output().constData());
    const QList<QByteArray> sent = emulator.validStatusLines();
    // Shows that corrupt lines were really sent, so the checks below are meaningful.
    QVERIFY(emulator.output().contains("tx-bad"));
    // Any line shown must have been sent intact. A damaged line must never reach the display.
    for (const QByteArray &line : m_host->shownLines)
        QVERIFY2(sent.contains(line), line.constData());
    for (const RecordedSample &s : m_host->samples) {
        QVERIFY2(sent.contains(s.line), s.line.constData());
        QCOMPARE(s.value, expectedPressure(s.line, 0));
    }
    // Despite the garbage, the run still reaches phase 4 and stops there.
    QCOMPARE(m_host->samples.back().phase, 4);
}

// Runs on a QCoreApplication, which supplies the event loop that waitFor and Emulator::start
// process.
QTEST_GUILESS_MAIN(TestCommCycle)
#include "tst_commcycle.moc"
