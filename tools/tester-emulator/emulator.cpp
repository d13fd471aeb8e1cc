#include "emulator.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tester {

namespace {

int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here; the event loop picks the number up from the pipe.
void onPosixSignal(int signo) {
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

void logLine(const QByteArray &line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Longest command line kept while waiting for CR LF; anything longer is noise.
constexpr qsizetype kMaxLine = 4096;

} // namespace

TesterEmulator::TesterEmulator(const Options &opt, QObject *parent)
    : QObject(parent), m_opt(opt), m_timeline(opt), m_random(opt.seed) {
    if (m_opt.scenario == QLatin1String("garbage")) m_garbage.emplace(opt.seed);
    m_phaseTimer.setSingleShot(true);
    m_phaseTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_phaseTimer, &QTimer::timeout, this, &TesterEmulator::updatePhase);
    m_streamTimer.setInterval(100);
    connect(&m_streamTimer, &QTimer::timeout, this, &TesterEmulator::streamChunk);
    m_silentTimer.setSingleShot(true);
    m_silentTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_silentTimer, &QTimer::timeout, this, [this] {
        if (m_opt.repeat)
            m_silentTimer.start();
        else
            finish(0, "end");
    });
}

TesterEmulator::~TesterEmulator() = default;

QString TesterEmulator::start() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    struct sigaction sa {};
    sa.sa_handler = onPosixSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
        ::sigaction(s, &sa, nullptr);
    // A reader that went away must not kill us before the link is removed.
    std::signal(SIGPIPE, SIG_IGN);
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &TesterEmulator::onSignal);

    if (QString err = m_port.open(); !err.isEmpty()) return err;
    m_link = !m_opt.link.isEmpty() ? m_opt.link
                                   : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                         QStringLiteral("/Korvel/ports/COM%1").arg(m_opt.port);
    if (QString err = m_port.publish(m_link); !err.isEmpty()) return err;

    m_masterNotifier = new QSocketNotifier(m_port.masterFd(), QSocketNotifier::Read, this);
    connect(m_masterNotifier, &QSocketNotifier::activated, this, &TesterEmulator::onMasterReadable);
    logLine("ready COM" + QByteArray::number(m_opt.port) + ' ' + m_port.slavePath());

    if (m_opt.scenario == QLatin1String("silent")) {
        const double total =
            m_opt.idle + m_opt.phases[0] + m_opt.phases[1] + m_opt.phases[2] + m_opt.phases[3];
        m_silentTimer.start(int(std::lround(total * 1000 / m_opt.timeScale)));
    }
    return {};
}

void TesterEmulator::onSignal() {
    char byte = 0;
    while (!m_finished && ::read(g_signalPipe[0], &byte, 1) == 1) {
        if (byte == SIGUSR1)
            unplug();
        else if (byte == SIGUSR2)
            replug();
        else
            finish(0, "end signal " + QByteArray::number(int(byte)));
    }
}

void TesterEmulator::unplug() {
    if (!m_port.isOpen()) return;
    // Off before its descriptor closes; deleted later, as this may run inside its own signal.
    m_masterNotifier->setEnabled(false);
    m_masterNotifier->deleteLater();
    m_masterNotifier = nullptr;
    m_port.close();
    m_rx.clear();
    logLine("unplugged");
}

void TesterEmulator::replug() {
    if (m_port.isOpen()) return;
    QString err = m_port.open();
    if (err.isEmpty()) err = m_port.publish(m_link);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "veskaro-tester: replug: %s\n", qPrintable(err));
        finish(1, "end error");
        return;
    }
    m_masterNotifier = new QSocketNotifier(m_port.masterFd(), QSocketNotifier::Read, this);
    connect(m_masterNotifier, &QSocketNotifier::activated, this, &TesterEmulator::onMasterReadable);
    logLine("replugged COM" + QByteArray::number(m_opt.port) + ' ' + m_port.slavePath());
}

void TesterEmulator::onMasterReadable() {
    // A signal that arrived before the command wins: a pull signalled while the emulator was
    // stopped leaves the waiting command unanswered, whichever descriptor the loop looks at first.
    onSignal();
    if (m_finished || !m_port.isOpen()) return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_port.masterFd(), buf, sizeof buf);
        if (n > 0) {
            m_rx.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // EOF or EIO on the master cannot happen while we hold the slave; treat it as fatal.
        std::fprintf(stderr, "veskaro-tester: read from pty master: %s\n",
                     n == 0 ? "end of file" : std::strerror(errno));
        finish(1, "end error");
        return;
    }
    qsizetype eol;
    while (!m_finished && (eol = m_rx.indexOf("\r\n")) >= 0) {
        const QByteArray line = m_rx.left(eol);
        m_rx.remove(0, eol + 2);
        handleLine(line);
    }
    if (m_rx.size() > kMaxLine) {
        logLine("rx-dropped " + escaped(m_rx.left(m_rx.size() - 1)));
        m_rx = m_rx.right(1); // may be the CR of a CR LF still to come
    }
}

void TesterEmulator::handleLine(const QByteArray &line) {
    logLine("rx " + escaped(line));
    if (m_opt.scenario == QLatin1String("silent")) return;

    QByteArray valid;
    if (line == "r8") {
        valid = r8Line(m_opt);
    } else if (line == "r7") {
        valid = r7Line(m_opt);
    } else if (line == "d") {
        if (!m_inspecting) {
            startInspection();
        } else {
            if (m_opt.lockstep) ++m_steps;
            updatePhase(); // a boundary may have passed just before the timer fired
        }
        if (m_finished || !m_inspecting) return;
        if (m_opt.scenario == QLatin1String("no-crlf")) {
            if (!m_streamTimer.isActive()) {
                streamChunk();
                m_streamTimer.start();
            }
            return;
        }
        valid = statusLine(m_opt, m_timeline, elapsed());
    } else {
        return; // the tester ignores what it does not know
    }

    if (m_garbage) {
        const GarbageRotation::Reply r = m_garbage->next(line, valid);
        send(r.bytes, r.kind.isEmpty() ? "tx " + valid : "tx-bad " + r.kind + ' ' + escaped(r.bytes));
    } else {
        send(valid + "\r\n", "tx " + valid);
    }
}

void TesterEmulator::startInspection() {
    m_inspecting = true;
    m_phase = -1;
    m_steps = 0;
    m_clock.start();
    updatePhase();
}

void TesterEmulator::updatePhase() {
    if (!m_inspecting || m_finished) return;
    const double t = elapsed();
    const int phase = m_timeline.phaseAt(t);
    if (phase > 4) {
        m_phaseTimer.stop();
        m_streamTimer.stop();
        if (!m_opt.repeat) {
            finish(0, "end");
            return;
        }
        m_inspecting = false;
        logLine("restart");
        return;
    }
    if (phase != m_phase) {
        m_phase = phase;
        logLine("phase " + QByteArray::number(phase));
    }
    // In lockstep only status commands move time on, and each one looks at the phase itself.
    if (m_opt.lockstep) return;
    // One millisecond late rather than early, so that the timer lands inside the next phase.
    m_phaseTimer.start(int(std::ceil(m_timeline.nextBoundaryAfter(t) * 1000 / m_opt.timeScale)) + 1);
}

void TesterEmulator::streamChunk() {
    const QByteArray chunk = randomPrintable(m_random, m_random.bounded(3, 7));
    send(chunk, "tx-bad no-crlf " + escaped(chunk));
}

void TesterEmulator::send(const QByteArray &bytes, const QByteArray &log) {
    if (!m_port.isOpen()) {
        logLine("tx-unplugged " + escaped(bytes));
        return;
    }
    // One write per reply, as the tester sends a line in one burst.
    const ssize_t n = ::write(m_port.masterFd(), bytes.constData(), size_t(bytes.size()));
    if (n == bytes.size()) {
        logLine(log);
        return;
    }
    logLine("tx-fail " + QByteArray(n < 0 ? std::strerror(errno) : "partial write") + ' ' + escaped(bytes));
}

void TesterEmulator::finish(int exitCode, const QByteArray &log) {
    if (m_finished) return;
    m_finished = true;
    m_phaseTimer.stop();
    m_streamTimer.stop();
    m_silentTimer.stop();
    if (m_masterNotifier) m_masterNotifier->setEnabled(false);
    m_port.unpublish();
    logLine(log);
    QCoreApplication::exit(exitCode);
}

} // namespace tester
