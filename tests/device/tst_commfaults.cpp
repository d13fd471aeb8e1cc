// The polling cycle when the link misbehaves, end to end against the tester emulator in real time:
// a tester that never answers, a reply that never ends, and a tester that vanishes in the middle of
// an inspection (process killed, or adapter pulled while it lives) and comes back on the same port.
#include "commharness.h"

#include <QTemporaryDir>

#include <csignal>
#include <ctime>
#include <memory>

namespace {

struct Traffic {
    QByteArray command, reply;
    qint64 endMs; // on the test's clock
};

double processCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The emulator as a child process that can also be frozen, killed, or have its cable pulled
// and plugged in again. Each log line is stamped on the test's clock.
class Tester {
public:
    explicit Tester(const QElapsedTimer &clock) : m_clock(clock) {}
    ~Tester() {
        if (m_process.running()) {
            signal(TesterSignal::Kill);
            m_process.waitGone(3000);
        }
    }

    bool start(int port, const QStringList &args) {
        m_process.onOutput([this](const QByteArray &bytes) { collect(bytes); });
        return m_process.start(port, args) && waitForLine("ready ", 5000) >= 0;
    }

    void signal(TesterSignal s) { m_process.signal(s); }

    void kill() {
        signal(TesterSignal::Kill);
        m_process.waitGone(3000);
    }

    // Test-clock time of the first log line starting with prefix, -1 if none came within ms.
    qint64 waitForLine(const QByteArray &prefix, int ms) {
        qint64 at = -1;
        waitFor(
            [&] {
                for (const auto &[time, line] : m_lines)
                    if (line.startsWith(prefix)) {
                        at = time;
                        return true;
                    }
                return false;
            },
            ms);
        return at;
    }

    int count(const QByteArray &prefix) const {
        int n = 0;
        for (const auto &entry : m_lines)
            n += entry.second.startsWith(prefix);
        return n;
    }

    // Status lines sent intact, payload only.
    QList<QByteArray> statusLinesSent() const {
        QList<QByteArray> sent;
        for (const auto &entry : m_lines)
            if (entry.second.startsWith("tx d")) sent.append(entry.second.mid(4));
        return sent;
    }

    QByteArray log() const {
        QByteArray text;
        for (const auto &entry : m_lines)
            text += entry.second + '\n';
        return text;
    }

    const std::vector<std::pair<qint64, QByteArray>> &lines() const { return m_lines; }

private:
    void collect(const QByteArray &bytes) {
        m_pending += bytes;
        qsizetype eol;
        while ((eol = m_pending.indexOf('\n')) >= 0) {
            m_lines.emplace_back(m_clock.elapsed(), m_pending.left(eol));
            m_pending.remove(0, eol + 1);
        }
    }

    const QElapsedTimer &m_clock;
    TesterProcess m_process;
    QByteArray m_pending;
    std::vector<std::pair<qint64, QByteArray>> m_lines;
};

} // namespace

class TestCommFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void silentTesterRestartsReadOut();
    void endlessReplyEndsEmpty();
    void vanishedTesterComesBack_data();
    void vanishedTesterComesBack();
    void frozenTesterShowsTheLinkLost();

private:
    void startReception(int port);
    // Lets any transaction in progress end, then waits for the next one to start and to have
    // waited inFlightMs for its reply; false if it ended meanwhile.
    bool waitInFreshTransaction(int inFlightMs);

    QTemporaryDir m_config;
    QElapsedTimer m_clock;
    std::unique_ptr<TRs232c> m_port;
    std::unique_ptr<TesterStatus> m_status;
    std::unique_ptr<RecordingHost> m_host;
    std::unique_ptr<TCommCycle> m_cycle;
    std::vector<Traffic> m_traffic;
    qint64 m_txStartMs = -1;
};

void TestCommFaults::initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    m_clock.start();
}

void TestCommFaults::init() {
    m_port = std::make_unique<TRs232c>();
    m_status = std::make_unique<TesterStatus>();
    m_host = std::make_unique<RecordingHost>(*m_port, *m_status);
    m_cycle = std::make_unique<TCommCycle>(*m_port, *m_status, *m_host);
    m_traffic.clear();
    QObject::connect(m_cycle.get(), &TCommCycle::traffic, m_cycle.get(),
                     [this](const QByteArray &c, const QByteArray &r) {
                         m_traffic.push_back({c, r, m_clock.elapsed()});
                     });
}

void TestCommFaults::cleanup() {
    m_cycle.reset();
    m_host.reset();
    m_port.reset();
    m_status.reset();
}

void TestCommFaults::startReception(int port) {
    QVERIFY(m_port->Open(port, 9600, 8, 0));
    m_port->Purge();
    m_status->ClearStatus();
    m_cycle->CommBusy = false;
}

bool TestCommFaults::waitInFreshTransaction(int inFlightMs) {
    if (!waitFor([&] { return !m_cycle->CommBusy; }, 3000) ||
        !waitFor([&] { return m_cycle->CommBusy; }, 3000))
        return false;
    m_txStartMs = m_clock.elapsed();
    QTest::qWait(inFlightMs);
    return m_cycle->CommBusy;
}

void TestCommFaults::silentTesterRestartsReadOut() {
    Tester tester(m_clock);
    QVERIFY(tester.start(51, {"--scenario", "silent", "--repeat"}));
    startReception(51);
    QVERIFY(waitFor([&] { return m_status->RegisterRow == 8; }, 2000));
    const int64_t readOutMark = m_status->RowMark;

    // Without progress the read-out starts again from r8 once 3 s have passed; the r8 in flight
    // at that moment may take its full reply window first.
    int64_t restartMark = 0;
    int r8BeforeRestart = 0;
    QVERIFY(waitFor(
        [&] {
            if (m_status->RegisterRow < 0 && restartMark == 0) {
                restartMark = m_status->RowMark;
                r8BeforeRestart = tester.count("rx r8");
            }
            return restartMark != 0;
        },
        8000));
    const double restartAfter = double(restartMark - readOutMark) / 1e6;
    QVERIFY2(restartAfter > 3.0 && restartAfter < 6.0, QByteArray::number(restartAfter).constData());
    QVERIFY(r8BeforeRestart >= 2); // the unanswered r8 was asked again before giving up
    QVERIFY(waitFor([&] { return tester.count("rx r8") > r8BeforeRestart; }, 3000));
    QCOMPARE(m_status->RegisterRow, 8);

    // Only r8 ever went out, every one unanswered; nothing was shown or recorded.
    QVERIFY(!m_traffic.empty());
    for (const Traffic &t : m_traffic) {
        QCOMPARE(t.command, QByteArray("r8\r\n"));
        QVERIFY(t.reply.isEmpty());
    }
    QCOMPARE(tester.count("rx "), tester.count("rx r8"));
    QVERIFY(m_host->shownLines.isEmpty());
    QVERIFY(m_host->samples.empty());
    QVERIFY(m_host->unitApplied.empty());
    for (const QString &field : m_host->fields)
        QVERIFY(field.isEmpty());
    QVERIFY(!m_status->StatusPolling);
    QCOMPARE(m_status->UnitCode, -1);
    // Reception goes on: the port stays open and the cycle keeps asking.
    QVERIFY(m_port->IsOpen());
    QCOMPARE(m_host->quietStops, 0);
}

void TestCommFaults::endlessReplyEndsEmpty() {
    Tester tester(m_clock);
    // Each status command starts 1.5 s of bytes without CR LF; --repeat keeps the tester for the next.
    QVERIFY(tester.start(
        52, {"--scenario", "no-crlf", "--idle", "0", "--phases", "0.5,0.3,0.4,0.3", "--repeat"}));
    startReception(52);
    QVERIFY(waitFor([&] { return m_status->StatusPolling && m_cycle->CommBusy; }, 5000));
    const qint64 started = m_clock.elapsed();
    const size_t first = m_traffic.size();
    QVERIFY(waitFor([&] { return m_traffic.size() > first; }, 15000));

    // Every chunk extends the deadline by 200 ms, so the transaction outlives the stream and ends
    // one reply window after the bytes stop, with nothing to show for them.
    const Traffic &endless = m_traffic[first];
    QCOMPARE(endless.command, QByteArray("d\r\n"));
    QVERIFY(endless.reply.isEmpty());
    const qint64 streamEnd = tester.waitForLine("restart", 5000);
    int chunks = 0;
    for (const auto &[time, line] : tester.lines())
        chunks += time <= streamEnd && line.startsWith("tx-bad no-crlf ");
    QVERIFY2(streamEnd > 0 && chunks >= 5, tester.log().constData());
    QVERIFY2(endless.endMs - streamEnd >= 500, QByteArray::number(endless.endMs - streamEnd).constData());
    QVERIFY2(endless.endMs - started <= 1000 + 200 * chunks + 1500,
             QByteArray::number(endless.endMs - started).constData());
    QVERIFY(m_host->shownLines.isEmpty());
    QVERIFY(m_host->samples.empty());
    QVERIFY(m_port->IsOpen());

    // The next status command meets the next stream; a stop while it flows ends the transaction
    // at its next read, empty, and the cycle stays idle afterwards.
    QVERIFY(waitInFreshTransaction(400));
    int flowing = 0;
    for (const auto &[time, line] : tester.lines())
        flowing += time >= m_txStartMs && line.startsWith("tx-bad no-crlf ");
    QVERIFY(flowing > 0);
    const size_t before = m_traffic.size();
    m_port->Purge();
    m_port->Close();
    QVERIFY(waitFor([&] { return m_traffic.size() > before; }, 1000));
    QCOMPARE(m_traffic[before].command, QByteArray("d\r\n"));
    QVERIFY(m_traffic[before].reply.isEmpty());
    QVERIFY(!m_cycle->CommBusy);
    QTest::qWait(500);
    QCOMPARE(m_traffic.size(), before + 1);
    QVERIFY(m_host->shownLines.isEmpty());
    QVERIFY(m_host->samples.empty());
}

void TestCommFaults::vanishedTesterComesBack_data() {
    QTest::addColumn<bool>("killed");
    QTest::newRow("emulator killed") << true;
    QTest::newRow("adapter pulled") << false;
}

void TestCommFaults::vanishedTesterComesBack() {
    QFETCH(bool, killed);
    const int port = killed ? 53 : 54;
    // A long waiting phase, so that the inspection is still waiting when the tester is back.
    const QStringList inspection{"--idle", "0.5", "--phases", "1.5,10,2,2"};
    Tester first(m_clock);
    QVERIFY(first.start(port, QStringList{"--scenario", "normal"} + inspection));
    startReception(port);
    QVERIFY(waitFor([&] { return m_host->samples.size() >= 3 && m_host->samples.back().phase == 2; }, 15000));

    // Freeze the tester, so that the next command waits for a reply that never comes, and take
    // the tester away while it waits.
    first.signal(TesterSignal::Freeze);
    QVERIFY(waitInFreshTransaction(150));
    const size_t inFlight = m_traffic.size();
    if (killed) {
        first.kill();
        // A killed emulator leaves its link dangling at a pseudo-terminal number that another
        // test's emulator may be given next; without the link, reopening cannot reach that one.
        QFile::remove(portLinkPath(port));
    } else {
        first.signal(TesterSignal::PullCable);
        first.signal(TesterSignal::Thaw);
        QVERIFY(first.waitForLine("unplugged", 3000) >= 0);
    }
    QVERIFY(waitFor([&] { return m_traffic.size() > inFlight; }, 3000));
    QCOMPARE(m_traffic[inFlight].command, QByteArray("d\r\n"));
    QVERIFY(m_traffic[inFlight].reply.isEmpty());
    // Ended by the loss at its next read, well before its reply window (1 s after its write) ran out.
    QVERIFY2(m_traffic[inFlight].endMs - m_txStartMs < 900,
             QByteArray::number(m_traffic[inFlight].endMs - m_txStartMs).constData());
    QVERIFY(m_port->IsOpen());
    QVERIFY(m_port->DeviceLost());

    // While the tester is away the cycle keeps asking, without burning the processor, and files
    // nothing.
    const size_t samples = m_host->samples.size();
    const qsizetype shown = m_host->shownLines.size();
    const size_t asked = m_traffic.size();
    const double cpuBefore = processCpuSeconds();
    QTest::qWait(3000);
    const double cpu = processCpuSeconds() - cpuBefore;
    QVERIFY2(cpu < 0.5, QByteArray::number(cpu).constData());
    QVERIFY(m_port->IsOpen());
    QVERIFY(m_port->DeviceLost());
    QVERIFY(m_traffic.size() >= asked + 3);
    for (size_t i = inFlight; i < m_traffic.size(); ++i)
        QVERIFY(m_traffic[i].reply.isEmpty());
    QCOMPARE(m_host->samples.size(), samples);
    QCOMPARE(m_host->shownLines.size(), shown);

    // Back under the same port name: a new emulator that finds the inspection waiting, or the same
    // one, whose inspection ran on meanwhile, with its cable plugged in again.
    Tester second(m_clock);
    if (killed) {
        QVERIFY(second.start(port, {"--scenario", "start-phase2", "--phases", "1,2,2,2"}));
    } else {
        first.signal(TesterSignal::PlugCable);
        QVERIFY(first.waitForLine("replugged ", 3000) >= 0);
    }
    QVERIFY2(waitFor([&] { return m_host->quietStops > 0; }, 30000),
             (first.log() + second.log()).constData());
    QVERIFY(m_host->samples.size() > samples);

    // Every status line the tester sent was shown once, in order; each one of an inspection phase
    // became the sample of its phase with its value, so the inspection runs on without a gap.
    const QList<QByteArray> sent = first.statusLinesSent() + second.statusLinesSent();
    QCOMPARE(m_host->shownLines, sent);
    QList<QByteArray> filed;
    for (const QByteArray &line : sent)
        if (line[2] >= '1') filed.append(line);
    QCOMPARE(qsizetype(m_host->samples.size()), filed.size());
    for (size_t i = 0; i < m_host->samples.size(); ++i) {
        const RecordedSample &s = m_host->samples[i];
        QCOMPARE(s.line, filed[qsizetype(i)]);
        QCOMPARE(s.phase, s.line[2] - '0');
        QCOMPARE(s.value, expectedPressure(s.line, 0));
        if (i > 0) QVERIFY(s.phase >= m_host->samples[i - 1].phase);
    }
    QCOMPARE(m_host->samples.back().phase, 4);
    QCOMPARE(m_host->quietStops, 1);
}

// A tester that stops answering while its cable stays in (frozen, switched off): the link counts
// as lost after three commands without a reply, not before, and as back with the next reply.
void TestCommFaults::frozenTesterShowsTheLinkLost() {
    const int port = 55;
    Tester tester(m_clock);
    QVERIFY(tester.start(port, {"--scenario", "normal", "--idle", "0.5", "--phases", "1.5,12,2,2"}));
    startReception(port);
    QVERIFY(waitFor([&] { return m_host->samples.size() >= 3 && m_host->samples.back().phase == 2; }, 15000));
    QVERIFY(m_host->linkShown.empty());

    tester.signal(TesterSignal::Freeze);
    const size_t frozenAt = m_traffic.size();
    const auto unanswered = [&] {
        size_t n = 0;
        for (size_t i = frozenAt; i < m_traffic.size(); ++i)
            n += m_traffic[i].reply.isEmpty();
        return n;
    };
    QVERIFY(waitFor([&] { return unanswered() >= 2; }, 6000));
    QVERIFY(!m_host->linkLost());
    QVERIFY(waitFor([&] { return m_host->linkLost(); }, 4000));
    QCOMPARE(unanswered(), size_t(TCommCycle::LinkLostAfter));
    QVERIFY(m_port->IsOpen()); // reception goes on, waiting for the tester

    const size_t samples = m_host->samples.size();
    tester.signal(TesterSignal::Thaw);
    QVERIFY(waitFor([&] { return m_host->samples.size() > samples; }, 6000));
    QVERIFY(!m_host->linkLost());
    QVERIFY(m_host->linkShown == (std::vector<bool>{true, false}));
}

QTEST_GUILESS_MAIN(TestCommFaults)
#include "tst_commfaults.moc"
