#pragma once

// The event-driven emulator: reads command lines from the pty master, answers them from the scenario,
// logs every line to stdout and ends the scenario (removing the port link) on time or on a signal.
// SIGUSR1 pulls the cable (the pseudo-terminal and its link go away while the inspection runs on),
// SIGUSR2 plugs a new one in under the same link.

#include "ptyport.h"
#include "script.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>

class QSocketNotifier;

namespace tester {

class TesterEmulator : public QObject {
    Q_OBJECT
public:
    explicit TesterEmulator(const Options &opt, QObject *parent = nullptr);
    ~TesterEmulator() override;

    // Opens and publishes the port, prints the "ready" line and arms the timers. Returns an error text,
    // empty on success. Everything after that happens in the event loop, which it leaves with
    // QCoreApplication::exit (0 at the end of the scenario or on SIGINT/SIGTERM/SIGHUP, 1 on a fatal error).
    QString start();

private:
    void onMasterReadable();
    void onSignal();
    void unplug();
    void replug();
    void handleLine(const QByteArray &line);
    void startInspection();
    void updatePhase();
    void streamChunk();
    void send(const QByteArray &bytes, const QByteArray &logLine);
    void finish(int exitCode, const QByteArray &logLine);
    // Seconds of the inspection: scaled real time, or the status commands counted in lockstep.
    double elapsed() const {
        return m_opt.lockstep ? double(m_steps) : m_clock.nsecsElapsed() / 1e9 * m_opt.timeScale;
    }

    Options m_opt;
    Timeline m_timeline;
    PtyPort m_port;
    QString m_link; // where the port is published, kept for replugging
    QSocketNotifier *m_masterNotifier = nullptr;
    QSocketNotifier *m_signalNotifier = nullptr;
    QTimer m_phaseTimer;   // fires at the next phase boundary
    QTimer m_streamTimer;  // no-crlf: a few bytes every 100 ms
    QTimer m_silentTimer;  // silent: its whole duration from start-up
    QElapsedTimer m_clock; // since the first d of the current inspection
    qint64 m_steps = 0;    // lockstep: status commands since the first one
    bool m_inspecting = false;
    int m_phase = -1;
    bool m_finished = false;
    QByteArray m_rx;
    std::optional<GarbageRotation> m_garbage;
    QRandomGenerator m_random;
};

} // namespace tester
