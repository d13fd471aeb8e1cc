#include "commcycle.h"

#include "numtext.h"
#include "sound.h"
#include "ticks.h"

#include <exception>

namespace {

// Characters 0..32 are trimmed from both ends of a reply, as the tester pads with blanks.
QByteArray trimmed(const QByteArray &text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && quint8(text[begin]) <= 32)
        ++begin;
    while (end > begin && quint8(text[end - 1]) <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// A reply that never ends cannot be valid; keep memory bounded while still watching for its
// CR LF (the last byte is kept in case the terminator straddles two chunks).
constexpr qsizetype MaxReplyText = 4096;

} // namespace

TCommCycle::TCommCycle(TRs232c &port, TesterStatus &status, ICommHost &host, QObject *parent)
    : QObject(parent), m_port(port), m_status(status), m_host(host) {
    Comm.setObjectName(QStringLiteral("Comm"));
    Comm.setInterval(TickMs);
    Comm.setSingleShot(false);
    connect(&Comm, &QTimer::timeout, this, &TCommCycle::CommTimer);
    Comm.start();
    m_port.SetDataArrived([this] { dataArrived(); });
}

void TCommCycle::scheduleRead(uint64_t id, int delayMs) {
    const uint64_t step = ++m_tx.readStep;
    QTimer::singleShot(delayMs, this, [this, id, step] {
        if (transactionAlive(id) && m_tx.readStep == step) transactionRead(id);
    });
}

// A reply's line end has come in: read now rather than at the next 100 ms step, so a status
// line reaches the window within a frame. Partial replies keep the 100 ms rhythm and its deadline.
void TCommCycle::dataArrived() {
    if (!CommBusy || !m_tx.written) return;
    if (m_port.QueuedLineComplete()) scheduleRead(m_tx.id, 0);
}

void TCommCycle::setPace(const Pace &pace) {
    m_pace = pace;
    Comm.setInterval(pace.tickMs);
}

TCommCycle::~TCommCycle() {
    Comm.stop();
    m_port.SetDataArrived({});
}

void TCommCycle::SendCommand(const QByteArray &command, ReplyHandler done) {
    if (CommBusy) {
        done({});
        return;
    }
    CommBusy = true;
    m_tx = Transaction{};
    m_tx.id = ++m_nextId;
    m_tx.portGeneration = m_port.OpenGeneration();
    m_tx.command = command;
    m_tx.done = std::move(done);
    if (!m_port.IsOpen()) {
        finishTransaction({});
        return;
    }
    const uint64_t id = m_tx.id;
    QTimer::singleShot(m_pace.settleMs, this, [this, id] { transactionWrite(id); });
}

bool TCommCycle::transactionAlive(uint64_t id) const {
    return CommBusy && m_tx.id == id;
}

void TCommCycle::transactionWrite(uint64_t id) {
    if (!transactionAlive(id)) return;
    try {
        if (!m_port.IsOpen() || m_port.OpenGeneration() != m_tx.portGeneration) {
            finishTransaction({});
            return;
        }
        m_port.Purge();
        m_tx.mark = GetTickCountUs();
        if (!m_port.Write(int(m_tx.command.size()), m_tx.command.constData())) m_port.Purge();
        m_tx.written = true;
        scheduleRead(id, m_pace.readIntervalMs);
    } catch (const std::exception &) {
        Beep(2000, 200);
        m_port.Purge();
        finishTransaction({});
    }
}

void TCommCycle::transactionRead(uint64_t id) {
    if (!transactionAlive(id)) return;
    try {
        // A stop (and perhaps a new start) while we waited ends this transaction empty.
        if (!m_port.IsOpen() || m_port.OpenGeneration() != m_tx.portGeneration) {
            finishTransaction({});
            return;
        }
        char buffer[ReadChunk];
        int count = ReadChunk;
        if (!m_port.Read(count, buffer)) {
            finishTransaction({});
            return;
        }
        if (count > 0) {
            const char *end = static_cast<const char *>(memchr(buffer, 0, size_t(count)));
            m_tx.text.append(buffer, end ? end - buffer : count);
            m_tx.mark += ChunkExtensionUs; // every chunk received extends the deadline
        }
        const qsizetype crlf = m_tx.text.indexOf("\r\n");
        if (crlf >= 0) {
            finishTransaction(m_tx.text.left(crlf));
            return;
        }
        if (m_tx.text.size() > MaxReplyText)
            m_tx.text = m_tx.text.left(MaxReplyText / 2) + m_tx.text.right(1);
        if (!m_port.IsOpen()) {
            finishTransaction({});
            return;
        }
        if (GetTickCountUs() - m_tx.mark < ReplyWindowUs)
            scheduleRead(id, m_pace.readIntervalMs);
        else
            finishTransaction({});
    } catch (const std::exception &) {
        Beep(2000, 200);
        m_port.Purge();
        finishTransaction({});
    }
}

void TCommCycle::finishTransaction(QByteArray reply) {
    if (!m_port.IsOpen() || m_port.OpenGeneration() != m_tx.portGeneration) reply.clear();
    CommBusy = false;
    ReplyHandler done = std::move(m_tx.done);
    const QByteArray command = m_tx.command;
    m_tx = Transaction{};
    emit traffic(command, reply);
    if (done) done(reply);
}

void TCommCycle::endTick() {
    m_inTick = false;
    Comm.start();
}

void TCommCycle::CommTimer() {
    if (m_inTick) return;
    Comm.stop();
    m_inTick = true;
    try {
        m_host.UpdateToolbar();
        if (m_host.StartButtonEnabled() || !m_port.IsOpen()) {
            // Reception has ended: a lost link is no longer news, the next start counts afresh.
            m_unanswered = 0;
            setLinkLost(false);
            endTick();
            return;
        }
        QByteArray command;
        if (!m_status.StatusPolling) {
            const int64_t nowUs = GetTickCountUs();
            if (m_status.RegisterRow < 0) {
                m_status.RowMark = nowUs;
                m_status.RegisterRow = 8;
                m_status.UnitCode = UnitUnknown;
                m_status.ClearRegisters();
                endTick();
                return;
            }
            if (nowUs - m_status.RowMark > ReadOutRestartUs) {
                // A read-out that made no progress for 3 s starts again from r8.
                m_status.RegisterRow = -1;
                m_status.RowMark = nowUs;
                endTick();
                return;
            }
            command = "r" + QByteArray::number(m_status.RegisterRow) + "\r\n";
        } else {
            // One status line per wall-clock second.
            if (secondOfMinute(m_status.Time) == secondOfMinute(now())) {
                endTick();
                return;
            }
            command = "d\r\n";
        }
        SendCommand(command, [this, command](const QByteArray &reply) {
            bool accepted = false;
            try {
                accepted = handleReply(command, reply);
            } catch (const std::exception &) {
                // The tick ends normally; the next one asks again.
            }
            // A stop during the transaction ended it: silence then says nothing of the tester.
            if (m_port.IsOpen()) noteReply(accepted);
            endTick();
        });
    } catch (const std::exception &) {
        endTick();
    }
}

bool TCommCycle::handleReply(const QByteArray &command, const QByteArray &reply) {
    if (reply.size() <= 4 || reply[0] != command[0]) return false;
    const QByteArray line = trimmed(reply.mid(reply[0] == 'd' ? 1 : 2));
    if (command[0] == 'd') {
        if (line.size() != 14) return false;
        handleStatus(line);
        return true;
    }
    return handleRegister(line);
}

void TCommCycle::noteReply(bool accepted) {
    if (accepted) {
        m_unanswered = 0;
        setLinkLost(false);
    } else if (++m_unanswered >= LinkLostAfter) {
        setLinkLost(true);
    }
}

void TCommCycle::setLinkLost(bool lost) {
    if (m_linkLost == lost) return;
    m_linkLost = lost;
    m_host.ShowLinkLost(lost);
}

void TCommCycle::handleStatus(const QByteArray &line) {
    TesterStatus &s = m_status;
    s.ParseStatus(line, now());
    if (s.Mode != s.PrevMode && s.Mode == 1) {
        // Mode 1 reads the registers again; this line is neither shown nor recorded.
        s.StatusPolling = false;
        s.RegisterRow = -1;
        s.PrevMode = s.Mode;
        return;
    }
    const int lang = m_host.LangType();
    const double value = s.ConvertPressure();
    m_host.ShowField(ICommHost::RunModeAE, s.ModeName(lang));
    m_host.ShowField(ICommHost::CheckModeAE, s.PhaseName(lang));
    m_host.ShowField(ICommHost::TmConvertAE, FloatToStr(value));
    m_host.ShowField(ICommHost::CheckResultAE, QString());
    s.PrevMode = s.Mode;
    if (s.Phase < 1) return;
    if (s.Phase >= 3 && m_host.PhaseStartIndex(1) < 0) {
        // The tester was already checking when reception started: the record would lack its
        // start, so reception ends and the inspector is asked to begin again.
        m_host.StopReceptionQuietly();
        m_host.ShowStartFromBeginningError();
        return;
    }
    // A phase this run missed is filled by the next sample.
    int k = 0;
    for (int phase = 1; phase <= 4; ++phase) {
        if (s.Phase == phase || m_host.PhaseStartIndex(phase) == -1) {
            k = phase;
            break;
        }
    }
    if (k == 0) return;
    m_host.AddDataItem(k, s.Time, value);
    if (k == 4) m_host.ShowField(ICommHost::CheckResultAE, s.JudgementName(lang));
}

bool TCommCycle::handleRegister(const QByteArray &line) {
    TesterStatus &s = m_status;
    if (s.RegisterRow == 8) {
        if (line.size() != 8) return false;
        s.Registers[7][0] = double(hexField(line.mid(0, 1), 999));
        if (line[0] == '0') {
            s.UnitCode = UnitKpa;
            s.LevelScale = 100.0;
        } else if (line[0] == '1') {
            s.UnitCode = UnitKgf;
            s.LevelScale = 1000.0;
        } else {
            s.UnitCode = UnitUnknown;
        }
        s.Registers[7][1] = double(hexField(line.mid(1, 1), 999));
        s.DeviceVersion = line.mid(2, 6);
        s.RegisterRow = 7;
        s.RowMark = GetTickCountUs();
        return true;
    }
    if (s.RegisterRow == 7) {
        int coefficients;
        if (line.size() == 40)
            coefficients = 10;
        else if (line.size() == 104)
            coefficients = 26;
        else
            return false; // asked again on the next tick
        s.ShortModeTable = coefficients == 10;
        for (int i = 0; i < coefficients; ++i)
            s.Registers[6][i + 1] = double(hexField(line.mid(4 * i, 4), 999));
        s.RowMark = GetTickCountUs();
        s.StatusPolling = true;
        s.RegisterRow = 0;
        m_host.ApplyUnitDisplay(false);
        return true;
    }
    return false;
}
