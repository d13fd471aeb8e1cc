// End-to-end tests of veskaro-tester: each test starts the real emulator with its own config folder and
// talks to the published port through plain termios, as any serial client would.

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Printable ASCII as is, everything else (and the backslash) as \xHH: the emulator's log form.
QByteArray escaped(const QByteArray &bytes) {
    // Used to compare the bytes a client received with the tx-bad log line. Each other byte
    // becomes \x plus two upper-case hex digits: 0x0A gives "a", then "A", then "0A", so it is
    // written as \x0A.
    QByteArray out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so a literal backslash in a reply cannot be read back
        // as the start of an escape.
        if (u >= 0x20 && u < 0x7F && c != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

// Would the program take these bytes as the reply to command? Its rules: text up to the first NUL and
// the first CR LF, more than 4 characters, same first character, echo removed, trimmed, fixed lengths.
bool programAccepts(const QByteArray &command, QByteArray bytes) {
    // Everything after a NUL is cut off first, so a NUL ahead of the CR LF makes the CR LF search
    // below fail and the reply is rejected.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) bytes.truncate(nul);
    const qsizetype eol = bytes.indexOf("\r\n");
    if (eol < 0) return false;
    const QByteArray line = bytes.left(eol);
    // The reply must repeat the command's first character, so a reply to "r8" has to begin with
    // 'r'.
    if (line.size() <= 4 || line[0] != command[0]) return false;
    // A status reply drops only its leading 'd'; register replies drop two characters, such as
    // "r8". "d" plus 2+1+1+6+4 hex digits leaves the 14 characters checked next.
    const QByteArray rest = line.mid(line[0] == 'd' ? 1 : 2).trimmed();
    if (command == "d") return rest.size() == 14;
    if (command == "r8") return rest.size() == 8;
    // Any other command (the tests send r7) needs 10 or 26 coefficients of 4 hex digits, which is
    // 40 or 104 characters.
    return rest.size() == 40 || rest.size() == 104;
}

// Fields in capture order: two hex digits of mode, one of phase, one of judgement, six of raw
// reading and four of zero.
struct Status {
    int mode, phase, judgement, raw, zero;
};

std::optional<Status> parseStatus(const QByteArray &reply) {
    // The static pattern is built once. Lower-case hex digits or a missing CR LF make the match
    // fail.
    static const QRegularExpression re(
        QStringLiteral("^d([0-9A-F]{2})([0-9A-F])([0-9A-F])([0-9A-F]{6})([0-9A-F]{4})\r\n$"));
    const auto m = re.match(QString::fromLatin1(reply));
    if (!m.hasMatch()) return std::nullopt;
    // The regex has already checked the digits, so the hex conversion cannot fail here.
    auto hex = [&](int i) { return m.captured(i).toInt(nullptr, 16); };
    return Status{hex(1), hex(2), hex(3), hex(4), hex(5)};
}

// The program's conversion to kPa.
double kPa(const Status &s, int coef) {
    // With coef 0x2710 (10000) and zero 0 this is raw/256, so raw 0x006400 (25600) reads as 100
    // kPa. The zero value is scaled by 256 before it is subtracted.
    return coef * (s.raw - 256.0 * s.zero) / 256.0 * 1e-4;
}

// A serial client on the published link, in raw mode.
class Client {
public:
    explicit Client(const QString &path) {
        // O_NONBLOCK makes read return EAGAIN rather than block, and O_NOCTTY keeps the pty from
        // becoming the test's controlling terminal.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // A failed open leaves m_fd at -1, which isOpen reports.
        if (m_fd < 0) return;
        // Raw mode lets CR and LF pass through unchanged, with no echo or line editing.
        termios tio{};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
    }
    ~Client() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    // Set only by transact, when a command cannot be written.
    bool hungUp() const { return m_hungUp; }

    // False once the emulator has gone: a pty slave without its master fails writes with EIO.
    bool write(const QByteArray &bytes) { return ::write(m_fd, bytes.constData(), size_t(bytes.size())) > 0; }

    // Everything that arrives until CR LF has come or waitMs have passed (or the emulator has gone).
    QByteArray read(int waitMs) {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // The loop stops at the first CR LF anywhere in the collected bytes. Bytes that arrived
        // after it in the same chunk stay in the result.
        while (!got.contains("\r\n") && t.elapsed() < waitMs) {
            pollfd p{m_fd, POLLIN, 0};
            // Poll waits only for the time that is left. A timeout or an error ends the loop with
            // whatever has arrived so far.
            if (::poll(&p, 1, int(waitMs - t.elapsed())) <= 0) break;
            char buf[512];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else if (n == 0 || errno != EAGAIN)
                break; // hung up: the master side is closed
        }
        return got;
    }

    // Like the program: drop stale input, send one command, collect its reply.
    QByteArray transact(const QByteArray &command, int waitMs = 500) {
        ::tcflush(m_fd, TCIFLUSH);
        // A failed write marks the client as hung up, and the inspection loop ends on that.
        if (!write(command + "\r\n")) {
            m_hungUp = true;
            return {};
        }
        return read(waitMs);
    }

private:
    int m_fd = -1;
    bool m_hungUp = false;
};

// One veskaro-tester process with a private config folder.
class Emulator {
public:
    // Returns true only after the emulator prints "ready COM<port> <slave path>". The slave path
    // is kept so tests can compare it with the link's target.
    bool start(int port, const QStringList &args) {
        if (!m_config.isValid()) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each emulator publishes its link under its own temporary folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        m_process.setProcessEnvironment(env);
        // Stderr goes straight to the test output, while stdout is captured for the log lines.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // For port 11 this is <config>/Korvel/ports/COM11.
        m_link = m_config.path() + QStringLiteral("/Korvel/ports/COM%1").arg(port);
        m_process.start(program(), QStringList{"--port", QString::number(port)} + args);
        if (!m_process.waitForStarted(5000)) return false;
        const QByteArray ready = waitForLine("ready ", 5000);
        const QList<QByteArray> parts = ready.split(' ');
        // If no ready line comes within 5 s, waitForLine returns an empty line and this check
        // fails.
        if (parts.size() != 3 || parts[1] != "COM" + QByteArray::number(port)) return false;
        m_slave = QString::fromLocal8Bit(parts[2]);
        return true;
    }

    ~Emulator() {
        // Kills an emulator that is still running, so a failed test does not leave it behind.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // If the variable is unset, the path becomes /bin/veskaro-tester.
    static QString program() { return qEnvironmentVariable("VESKARO_TEST_BIN_DIR") + "/bin/veskaro-tester"; }

    // The first stdout line starting with prefix, waiting up to ms for it.
    QByteArray waitForLine(const QByteArray &prefix, int ms) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            collect();
            // All lines collected so far are searched, not just new ones. A matching line that
            // arrived before the call is therefore returned again.
            for (const QByteArray &line : std::as_const(m_lines))
                if (line.startsWith(prefix)) return line;
            // Returns empty when ms has passed, or when no output arrives in the remaining time,
            // which also happens once the process has exited.
            if (t.elapsed() >= ms || !m_process.waitForReadyRead(int(ms - t.elapsed()))) return {};
        }
    }

    bool waitForExit(int ms) {
        const bool done = m_process.waitForFinished(ms);
        // Collecting after the exit makes lines() hold the whole log.
        collect();
        return done;
    }

    QList<QByteArray> lines() {
        collect();
        return m_lines;
    }

    QProcess &process() { return m_process; }
    QString link() const { return m_link; }
    QString slave() const { return m_slave; }
    // QFileInfo checks the link itself, so this is true even when the pty it points to has gone.
    bool linkExists() const { return QFileInfo(m_link).isSymLink(); }

private:
    void collect() {
        m_pending += m_process.readAllStandardOutput();
        qsizetype eol;
        // A partial last line stays in m_pending until its newline arrives, so a line split across
        // reads is never stored in halves.
        while ((eol = m_pending.indexOf('\n')) >= 0) {
            m_lines << m_pending.left(eol);
            m_pending.remove(0, eol + 1);
        }
    }

    QTemporaryDir m_config;
    QProcess m_process;
    QString m_link;
    QString m_slave;
    QByteArray m_pending;
    QList<QByteArray> m_lines;
};

int nextPort() {
    // Returns 11, 12 and so on: each test started in one run gets its own COM number.
    static int port = 11;
    return port++;
}

} // namespace

class TstEmulator : public QObject {
    Q_OBJECT
private slots:
    void badOptions_data();
    void badOptions();
    void registers_data();
    void registers();
    void inspection_data();
    void inspection();
    void signalRemovesLink_data();
    void signalRemovesLink();
    void unplugAndReplug();
    void silentAnswersNothing();
    void garbageRotation();
    void noCrlfStreams();
};

// Each row is a command line that the emulator must reject before it publishes anything.
void TstEmulator::badOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown option") << QStringList{"--colour"};
    QTest::newRow("unknown scenario") << QStringList{"--scenario", "flood"};
    QTest::newRow("unit") << QStringList{"--unit", "psi"};
    QTest::newRow("three phases") << QStringList{"--phases", "1,2,3"};
    QTest::newRow("coefficient zero") << QStringList{"--coef", "0"};
    QTest::newRow("stray argument") << QStringList{"COM3"};
}

void TstEmulator::badOptions() {
    QFETCH(QStringList, args);
    QTemporaryDir config;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    p.setProcessEnvironment(env);
    p.start(Emulator::program(), args);
    QVERIFY(p.waitForFinished(5000));
    // Rejected options give exit code 2 and a message on stderr.
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(!p.readAllStandardError().isEmpty());
    QVERIFY(p.readAllStandardOutput().isEmpty());                 // never "ready"
    QVERIFY(!QFileInfo::exists(config.path() + "/Korvel/ports")); // nothing published
}

void TstEmulator::registers_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<char>("unitDigit");
    QTest::addColumn<int>("coefficients");
    QTest::addColumn<QByteArray>("coef");
    // The third column is the number of coefficients r7 returns. The fourth is the four hex digits
    // each one repeats; 2710 is 10000.
    QTest::newRow("defaults") << QStringList{} << '0' << 26 << QByteArray("2710");
    QTest::newRow("kgf short") << QStringList{"--unit", "kgf", "--table", "short"} << '1' << 10
                               << QByteArray("2710");
    QTest::newRow("bad unit") << QStringList{"--unit", "bad", "--coef", "1388"} << '2' << 26
                              << QByteArray("1388");
}

void TstEmulator::registers() {
    QFETCH(QStringList, args);
    QFETCH(char, unitDigit);
    QFETCH(int, coefficients);
    QFETCH(QByteArray, coef);

    Emulator emu;
    QVERIFY(emu.start(nextPort(), args));
    // The published link must point at the slave named in the ready line.
    QCOMPARE(QFileInfo(emu.link()).symLinkTarget(), emu.slave());
    Client port(emu.link());
    QVERIFY(port.isOpen());

    const QByteArray r8 = port.transact("r8");
    QVERIFY2(programAccepts("r8", r8), r8.constData());
    // The character right after the "r8" echo carries the unit: 0, 1, or 2 for an unknown unit.
    QCOMPARE(r8[2], unitDigit);
    QVERIFY(QByteArray("0123456789ABCDEFabcdef").contains(r8[3]));

    const QByteArray r7 = port.transact("r7");
    QVERIFY2(programAccepts("r7", r7), r7.constData());
    // The "r7" echo, four characters per coefficient, then CR LF: 26 coefficients give 108 bytes.
    QCOMPARE(r7.size(), 2 + 4 * coefficients + 2);
    QCOMPARE(r7.mid(2, 4 * coefficients), coef.repeated(coefficients));

    // Unknown commands get no answer; a command split over two writes is still one command.
    QVERIFY(port.transact("r6", 300).isEmpty());
    // A lone "r" must not be answered within 200 ms. After "8\r\n" completes it, the reply must
    // equal the earlier r8 byte for byte.
    QVERIFY(port.write("r"));
    QVERIFY(port.read(200).isEmpty());
    QVERIFY(port.write("8\r\n"));
    QCOMPARE(port.read(500), r8);
}

void TstEmulator::inspection_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("phases");
    QTest::addColumn<int>("idleMode");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("judgement");
    QTest::addColumn<int>("coef");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("finalKPa");

    const QList<int> all{0, 1, 2, 3, 4};
    // Columns: extra arguments, expected phase order, mode in phase 0, mode afterwards, judgement
    // in phase 4, coefficient, target and final pressure in kPa.
    QTest::newRow("normal") << QStringList{} << all << 2 << 2 << 1 << 0x2710 << 100.0 << 100.0;
    QTest::newRow("leak") << QStringList{"--scenario", "leak"} << all << 2 << 2 << 2 << 0x2710 << 100.0
                          << 92.0;
    QTest::newRow("rise") << QStringList{"--scenario", "rise"} << all << 2 << 2 << 5 << 0x2710 << 100.0
                          << 105.0;
    QTest::newRow("mode1") << QStringList{"--scenario", "mode1"} << all << 0 << 1 << 1 << 0x2710 << 100.0
                           << 100.0;
    QTest::newRow("start-phase2") << QStringList{"--scenario", "start-phase2"} << QList<int>{2, 3, 4} << 2
                                  << 2 << 1 << 0x2710 << 100.0 << 100.0;
    QTest::newRow("start-phase3") << QStringList{"--scenario", "start-phase3"} << QList<int>{3, 4} << 2 << 2
                                  << 1 << 0x2710 << 100.0 << 100.0;
    // With coef 0x1388 (5000) and zero 0x0020, kPa is 5000*(raw-8192)/256*1e-4.
    QTest::newRow("options") << QStringList{"--target", "250", "--coef",      "1388", "--zero", "0020",
                                            "--mode",   "5",   "--judgement", "3",    "--unit", "kgf"}
                             << all << 5 << 5 << 3 << 0x1388 << 250.0 << 250.0;
}

void TstEmulator::inspection() {
    QFETCH(QStringList, args);
    QFETCH(QList<int>, phases);
    QFETCH(int, idleMode);
    QFETCH(int, mode);
    QFETCH(int, judgement);
    QFETCH(int, coef);
    QFETCH(double, target);
    QFETCH(double, finalKPa);

    Emulator emu;
    // Short idle and phase times make the whole run 0.3+4*0.5 = 2.3 s, well inside the 8 s polling
    // loop.
    QVERIFY(emu.start(nextPort(), args + QStringList{"--idle", "0.3", "--phases", "0.5,0.5,0.5,0.5"}));
    Client port(emu.link());
    QVERIFY(port.isOpen());
    // The register read-out comes first and does not start the inspection.
    QVERIFY(programAccepts("r8", port.transact("r8")));
    QVERIFY(programAccepts("r7", port.transact("r7")));
    QThread::msleep(300);

    QList<Status> seen;
    QList<QByteArray> replies;
    QElapsedTimer t;
    t.start();
    // Polling ends when a command can no longer be written, because the emulator has exited and
    // the pty is hung up, or after 8 s.
    while (!port.hungUp() && t.elapsed() < 8000) {
        const QByteArray reply = port.transact("d");
        // An empty reply is skipped. The next transact's failed write then ends the loop.
        if (reply.isEmpty()) continue; // the emulator has just ended
        const auto s = parseStatus(reply);
        QVERIFY2(s, reply.constData());
        seen << *s;
        replies << reply;
        // With 0.5 s phases, an 80 ms pause between polls gives several samples per phase, so each
        // phase shows up in the order.
        QThread::msleep(80);
    }
    QVERIFY(emu.waitForExit(5000));
    QCOMPARE(emu.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(emu.process().exitCode(), 0);
    QVERIFY(!emu.linkExists());
    QCOMPARE(emu.lines().last(), QByteArray("end"));

    QList<int> order;
    for (const Status &s : seen) {
        // Records each phase once per change: samples 0,0,1,1,2 give 0,1,2.
        if (order.isEmpty() || order.last() != s.phase) order << s.phase;
        QCOMPARE(s.mode, s.phase == 0 ? idleMode : mode);
        // A judgement appears only in phase 4. Every earlier sample must report 0.
        QCOMPARE(s.judgement, s.phase == 4 ? judgement : 0);
        // Pressure must never be negative or more than 6% above target, which allows the rise
        // scenario's 105 kPa.
        QVERIFY(kPa(s, coef) >= 0 && kPa(s, coef) <= target * 1.06);
    }
    QCOMPARE(order, phases);
    // The last sample must be within 0.01 kPa of the expected final pressure.
    QVERIFY(qAbs(kPa(seen.last(), coef) - finalKPa) < 0.01);

    // Every status line on the wire is logged as "tx <line>", in order.
    QList<QByteArray> logged;
    // mid(3) drops "tx ", and adding CR LF rebuilds the exact bytes the client read.
    for (const QByteArray &line : emu.lines())
        if (line.startsWith("tx d")) logged << line.mid(3) + "\r\n";
    QCOMPARE(logged, replies);
}

void TstEmulator::signalRemovesLink_data() {
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TstEmulator::signalRemovesLink() {
    QFETCH(int, signo);
    Emulator emu;
    // --repeat keeps the emulator running, so only the signal ends it.
    QVERIFY(emu.start(nextPort(), {"--repeat"}));
    {
        Client port(emu.link());
        QVERIFY(parseStatus(port.transact("d"))); // stopped in the middle of an inspection
    }
    QVERIFY(emu.linkExists());
    QCOMPARE(::kill(pid_t(emu.process().processId()), signo), 0);
    QVERIFY(emu.waitForExit(5000));
    QCOMPARE(emu.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(emu.process().exitCode(), 0);
    QVERIFY(!emu.linkExists());
    // The last log line names the signal number, for example "end signal 15" for SIGTERM on Linux.
    QCOMPARE(emu.lines().last(), "end signal " + QByteArray::number(signo));
}

void TstEmulator::unplugAndReplug() {
    Emulator emu;
    const int port = nextPort();
    // No idle time and a 60 s first phase keep the inspection in phase 1 for the whole test.
    QVERIFY(emu.start(port, {"--idle", "0", "--phases", "60,1,1,1"}));
    const pid_t pid = pid_t(emu.process().processId());
    Client before(emu.link());
    const auto first = parseStatus(before.transact("d"));
    QVERIFY(first);
    QCOMPARE(first->phase, 1);

    // A pulled cable: the client is hung up and the link is gone, but the tester lives on.
    QCOMPARE(::kill(pid, SIGUSR1), 0);
    QVERIFY(!emu.waitForLine("unplugged", 5000).isEmpty());
    // The write fails on the old pty, so transact returns empty and marks the client hung up.
    QVERIFY(before.transact("d", 300).isEmpty());
    QVERIFY(before.hungUp());
    QVERIFY(!emu.linkExists());
    QCOMPARE(emu.process().state(), QProcess::Running);
    QThread::msleep(300);

    // Plugged in again: a new pseudo-terminal under the same link, and the inspection went on meanwhile.
    QCOMPARE(::kill(pid, SIGUSR2), 0);
    const QList<QByteArray> replugged = emu.waitForLine("replugged ", 5000).split(' ');
    QCOMPARE(replugged.size(), 3);
    QCOMPARE(replugged[1], "COM" + QByteArray::number(port));
    QVERIFY(emu.linkExists());
    QCOMPARE(QFileInfo(emu.link()).symLinkTarget(), QString::fromLocal8Bit(replugged[2]));
    Client after(emu.link());
    const auto second = parseStatus(after.transact("d"));
    QVERIFY(second);
    QCOMPARE(second->phase, 1);
    // A higher raw reading shows that time went on while unplugged, not a restart of the
    // inspection.
    QVERIFY(second->raw > first->raw); // still pressurising, not started again
}

void TstEmulator::silentAnswersNothing() {
    Emulator emu;
    QVERIFY(emu.start(nextPort(), {"--scenario", "silent", "--idle", "0.5", "--phases", "0.5,0.5,0.5,0.5"}));
    Client port(emu.link());
    // Each command gets 300 ms and must stay unanswered while the emulator keeps running.
    for (const QByteArray cmd : {"r8", "r7", "d", "d"})
        QVERIFY(port.transact(cmd, 300).isEmpty());
    QVERIFY(emu.linkExists());
    QVERIFY(emu.process().state() == QProcess::Running);
    QVERIFY(emu.waitForExit(5000));
    QCOMPARE(emu.process().exitCode(), 0);
    QVERIFY(!emu.linkExists());
    int received = 0;
    for (const QByteArray &line : emu.lines()) {
        QVERIFY2(!line.startsWith("tx"), line.constData());
        received += line.startsWith("rx ");
    }
    // One rx line for each of the four commands, and no tx line at all.
    QCOMPARE(received, 4);
}

void TstEmulator::garbageRotation() {
    Emulator emu;
    // A fixed seed keeps the garbage sequence the same on every run.
    QVERIFY(emu.start(nextPort(),
                      {"--scenario", "garbage", "--seed", "7", "--idle", "0.2", "--phases", "2,2,2,2"}));
    Client port(emu.link());
    QList<QByteArray> commands{"r8", "r7", "r8", "r7"};
    for (int i = 0; i < 16; ++i)
        commands << "d";
    QList<QByteArray> wire;
    for (const QByteArray &cmd : commands)
        wire << port.transact(cmd, 300);
    // SIGTERM ends the run early, and waiting for the exit makes the log complete before it is
    // parsed.
    QCOMPARE(::kill(pid_t(emu.process().processId()), SIGTERM), 0);
    QVERIFY(emu.waitForExit(5000)); // so that the whole log has been read

    QList<QByteArray> answers;
    for (const QByteArray &line : emu.lines())
        if (line.startsWith("tx")) answers << line;
    // There must be exactly one tx line per command, 20 in all.
    QCOMPARE(answers.size(), commands.size());

    QSet<QByteArray> kinds;
    for (int i = 0; i < commands.size(); ++i) {
        const QByteArray &log = answers[i];
        // Answers alternate: even positions are good replies and odd positions are garbage.
        if (i % 2 == 0) {
            QVERIFY2(log.startsWith("tx "), log.constData());
            QCOMPARE(wire[i], log.mid(3) + "\r\n");
            QVERIFY2(programAccepts(commands[i], wire[i]), wire[i].constData());
        } else {
            const QList<QByteArray> parts = log.split(' ');
            QVERIFY2(parts.size() >= 3 && parts[0] == "tx-bad", log.constData());
            kinds << parts[1];
            // The escaped bytes follow "tx-bad <kind> ": for "tx-bad nul abc" the offset is 6+3+2
            // = 11, leaving "abc".
            QCOMPARE(escaped(wire[i]), log.mid(parts[0].size() + parts[1].size() + 2));
            QVERIFY2(!programAccepts(commands[i], wire[i]), escaped(wire[i]).constData());
        }
    }
    // The ten garbage answers must cover all six kinds.
    const QSet<QByteArray> promised{"random", "wrong-echo", "wrong-length", "nul", "short", "unterminated"};
    QCOMPARE(kinds, promised);
    // At least one garbage reply really put a NUL byte on the wire.
    QVERIFY(wire.join().contains('\0'));
}

void TstEmulator::noCrlfStreams() {
    Emulator emu;
    QVERIFY(emu.start(nextPort(), {"--scenario", "no-crlf", "--idle", "0.2", "--phases", "0.4,0.4,0.4,0.4"}));
    Client port(emu.link());
    QVERIFY(programAccepts("r8", port.transact("r8")));
    // No CR LF ever arrives, so the read gathers everything for the full 700 ms.
    const QByteArray stream = port.transact("d", 700);
    QVERIFY2(stream.size() >= 9, stream.constData()); // several chunks of a few bytes in 700 ms
    // Every streamed byte must be printable and not a space.
    for (const char c : stream)
        QVERIFY(c > ' ' && c < 0x7F);
    QVERIFY(emu.waitForExit(5000));
    QCOMPARE(emu.process().exitCode(), 0);
    QVERIFY(!emu.linkExists());
}

QTEST_GUILESS_MAIN(TstEmulator)
#include "tst_emulator.moc"
