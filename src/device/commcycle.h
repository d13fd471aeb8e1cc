#pragma once

#include "datetime.h"
#include "rs232c.h"
#include "testerstatus.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

// What the polling cycle needs from the window that shows the inspection. The main window
// implements it; tests implement it to watch the cycle.
class ICommHost {
public:
    enum Field { RunModeAE, CheckModeAE, TmConvertAE, CheckResultAE };

    virtual ~ICommHost() = default;
    // Enables the controls for the port state; called at the start of every tick.
    virtual void UpdateToolbar() = 0;
    // True while the receive start button can be used, i.e. reception is not running.
    virtual bool StartButtonEnabled() const = 0;
    virtual void ShowField(Field field, const QString &text) = 0;
    // Position in the sample list of the first sample of phase 1..4, -1 when there is none yet.
    virtual int PhaseStartIndex(int phase) const = 0;
    // One sample: phase 1..4, time, pressure in the tester's unit. After the first judge sample
    // the host stops reception quietly.
    virtual void AddDataItem(int phase, TDateTime time, double value) = 0;
    // The quiet receive stop (no question, no beep).
    virtual void StopReceptionQuietly() = 0;
    // The error box asking the inspector to start again from the beginning.
    virtual void ShowStartFromBeginningError() = 0;
    // The unit is known: suffixes, formats and chart ranges follow it; views reset unless kept.
    virtual void ApplyUnitDisplay(bool keepViews) = 0;
    virtual int LangType() const = 0;
    // The tester has not answered the last few commands (cable pulled, adapter gone, tester
    // off), or answers again. Hosts that show nothing of the link may ignore it.
    virtual void ShowLinkLost(bool lost) { (void)lost; }
};

// The conversation with the tester, driven by the 100 ms timer `Comm`: the r8/r7 register
// read-out, then one status poll per wall-clock second, each accepted status line shown and,
// while a phase runs, filed as a sample.
//
// A command transaction never blocks the user interface: it is a chain of short timer steps
// (settle 10 ms, purge and write, then a read every 100 ms until CR LF or the deadline), and
// the timer stays stopped until the tick's transaction has ended, so ticks never overlap.
class TCommCycle : public QObject {
    Q_OBJECT
public:
    TCommCycle(TRs232c &port, TesterStatus &status, ICommHost &host, QObject *parent = nullptr);
    ~TCommCycle() override;

    static constexpr int TickMs = 100;
    static constexpr int SettleMs = 10;
    static constexpr int ReadIntervalMs = 100;
    static constexpr int64_t ReplyWindowUs = 1000000;
    static constexpr int64_t ChunkExtensionUs = 200000;
    static constexpr int64_t ReadOutRestartUs = 3000000;
    static constexpr int ReadChunk = 1920;

    using ReplyHandler = std::function<void(const QByteArray &reply)>;

    // One transaction: write `command`, hand the line before the first CR LF to `done`, or an
    // empty reply when there is none (no port, busy, silence, read error, stop meanwhile).
    void SendCommand(const QByteArray &command, ReplyHandler done);

    bool CommBusy = false;
    QTimer Comm;

    // The clock for local times (status times and the once-a-second rhythm).
    void setClock(const IClock *clock) { m_clock = clock; }

    // The waits of the cycle: the tick period, the settle before a write and the read step.
    // The program keeps the defaults; a benchmark or test that plays a day-long inspection in
    // minutes (with a scaled clock) shortens them. Reply deadlines are not paced.
    struct Pace {
        int tickMs = TickMs;
        int settleMs = SettleMs;
        int readIntervalMs = ReadIntervalMs;
    };
    void setPace(const Pace &pace);

    // What the cycle does with the reply of a finished transaction for command: the echo check,
    // trimming, then the status line or register row. Tests and fuzzing feed lines through it
    // without a port. True when the reply was accepted (a status line or register row of the
    // right length).
    bool handleReply(const QByteArray &command, const QByteArray &reply);

    // Commands in a row without an accepted reply after which the link counts as lost: with a
    // silent tester each one waits out its reply window, so about three seconds.
    static constexpr int LinkLostAfter = 3;
    bool LinkLost() const { return m_linkLost; }

signals:
    // One line per command sent and reply received, for logs and tests.
    void traffic(const QByteArray &command, const QByteArray &reply);

private:
    void CommTimer();
    void endTick();
    void handleStatus(const QByteArray &line);
    bool handleRegister(const QByteArray &line);
    // Counts commands without an accepted reply and tells the host when the link is lost and
    // when it is back.
    void noteReply(bool accepted);
    void setLinkLost(bool lost);

    struct Transaction;
    void transactionWrite(uint64_t id);
    void transactionRead(uint64_t id);
    void finishTransaction(QByteArray reply);
    bool transactionAlive(uint64_t id) const;

    TDateTime now() const { return m_clock ? m_clock->now() : Now(); }

    TRs232c &m_port;
    TesterStatus &m_status;
    ICommHost &m_host;
    const IClock *m_clock = nullptr;
    Pace m_pace;

    struct Transaction {
        uint64_t id = 0;
        uint64_t portGeneration = 0;
        QByteArray command;
        QByteArray text;
        int64_t mark = 0;
        bool written = false;  // reading for the reply has begun
        uint64_t readStep = 0; // the read step that is due; earlier ones lapse
        ReplyHandler done;
    };
    void scheduleRead(uint64_t id, int delayMs);
    void dataArrived();
    Transaction m_tx;
    uint64_t m_nextId = 0;
    bool m_inTick = false;
    int m_unanswered = 0;
    bool m_linkLost = false;
};
