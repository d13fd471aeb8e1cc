#pragma once

// Runs the polling cycle against the tester emulator over a real pseudo-terminal and records
// everything the cycle hands to its window.
#include "commcycle.h"
#include "hostside.h"
#include "numtext.h"
#include "portpath.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <vector>

struct RecordedSample {
    int phase;
    TDateTime time;
    double value;
    QByteArray line; // the status line it came from
};

class RecordingHost : public ICommHost {
public:
    RecordingHost(TRs232c &port, TesterStatus &status) : m_port(port), m_status(status) {}

    void UpdateToolbar() override { startEnabled = !m_port.IsOpen(); }
    bool StartButtonEnabled() const override { return startEnabled; }
    void ShowField(Field field, const QString &text) override {
        fields[field] = text;
        if (field == RunModeAE) {
            shownLines.append(m_status.Reply);
            shownTimes.push_back(m_status.Time);
        }
    }
    int PhaseStartIndex(int phase) const override { return phaseStart[phase - 1]; }
    void AddDataItem(int phase, TDateTime time, double value) override {
        samples.push_back({phase, time, value, m_status.Reply});
        if (phaseStart[phase - 1] < 0) phaseStart[phase - 1] = int(samples.size()) - 1;
        if (phase == 4) StopReceptionQuietly();
    }
    void StopReceptionQuietly() override {
        m_port.Purge();
        m_port.Close();
        ++quietStops;
    }
    void ShowStartFromBeginningError() override { ++startErrors; }
    void ApplyUnitDisplay(bool keepViews) override {
        unitApplied.push_back(m_status.UnitCode);
        QVERIFY(!keepViews);
    }
    int LangType() const override { return lang; }
    void ShowLinkLost(bool lost) override { linkShown.push_back(lost); }
    bool linkLost() const { return !linkShown.empty() && linkShown.back(); }

    bool startEnabled = true;
    QString fields[4];
    QList<QByteArray> shownLines;
    std::vector<TDateTime> shownTimes;
    std::vector<RecordedSample> samples;
    int phaseStart[4] = {-1, -1, -1, -1};
    int quietStops = 0;
    int startErrors = 0;
    std::vector<int> unitApplied;
    std::vector<bool> linkShown; // each change of the link's state the cycle reported
    int lang = 1041;

private:
    TRs232c &m_port;
    TesterStatus &m_status;
};

// The emulator as a child process publishing COM<port> in this test's config folder.
class Emulator {
public:
    Emulator() = default;
    ~Emulator() { stop(); }

    bool start(int port, const QStringList &args) {
        m_port = port;
        m_process.onOutput([this](const QByteArray &bytes) { m_out += bytes; });
        if (!m_process.start(port, args)) return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (m_out.startsWith("ready")) return true;
        }
        return false;
    }

    void kill() {
        m_process.signal(TesterSignal::Kill);
        m_process.waitGone(3000);
    }

    // Freeze stops the tester answering (its port stays), Thaw brings it back.
    void signal(TesterSignal s) { m_process.signal(s); }

    void stop() { m_process.stop(); }

    bool running() const { return m_process.running(); }

    // Status lines the emulator sent intact ("tx d..."), payload only.
    QList<QByteArray> validStatusLines() const {
        QList<QByteArray> lines;
        for (const QByteArray &l : m_out.split('\n'))
            if (l.startsWith("tx d")) lines.append(l.mid(4).trimmed());
        return lines;
    }
    QByteArray output() const { return m_out; }
    // Status lines of an inspection phase sent intact: each one is a sample the window must keep.
    int phaseLinesSent() const {
        int n = 0;
        for (const QByteArray &line : validStatusLines())
            n += line.size() >= 3 && line[2] >= '1';
        return n;
    }

private:
    TesterProcess m_process;
    QByteArray m_out;
    int m_port = 0;
};

// Expected pressure of a status line for coefficient 0x2710 in the given unit, computed
// independently of TesterStatus (closed form, then the program's rounding).
inline double expectedPressure(const QByteArray &line, int unitCode, double coefficient = 10000) {
    const double raw = line.mid(4, 6).toLongLong(nullptr, 16);
    const double zero = line.mid(10, 4).toLongLong(nullptr, 16);
    const double kpa = coefficient * std::max(0.0, raw - 256 * zero) / 256 * 1e-4;
    if (unitCode == 0) return RoundDigits(3, kpa);
    if (unitCode == 1) return RoundDigits(5, kpa * 0.010197);
    return 0.0;
}

inline bool waitFor(const std::function<bool()> &condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return true;
}
