/*
 * Gives the Linux build of the test host helpers, where the emulator and the readers are local
 * programs reached by their own paths. TesterProcess keeps a QProcess child and passes each chunk
 * of its standard output to the handler as it arrives. hostRun feeds input, waits, and collects
 * both outputs with the exit code. Settings, documents and cache folders are redirected through
 * XDG environment variables and a user-dirs file, and the file-size limit is the process's soft
 * RLIMIT_FSIZE. FileHeldOpen holds nothing here.
 */
#include "hostside.h"

#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>

QString hostProgram(const QString &linuxPath) {
    return linuxPath;
}

QString hostPath(const QString &path) {
    return path;
}

struct TesterProcess::Impl {
    QProcess process;
};

TesterProcess::TesterProcess() : d(std::make_unique<Impl>()) {}

// SIGKILL rather than SIGTERM, so a tester left stopped by Freeze still ends within the three
// seconds.
TesterProcess::~TesterProcess() {
    if (running()) {
        d->process.kill();
        d->process.waitForFinished(3000);
    }
}

bool TesterProcess::start(int port, const QStringList &args) {
    m_port = port;
    d->process.setProgram(qEnvironmentVariable("VESKARO_TEST_BIN_DIR") +
                          QStringLiteral("/bin/veskaro-tester"));
    // start(7, {"--x"}) runs it as "veskaro-tester --port 7 --x".
    d->process.setArguments(QStringList{QStringLiteral("--port"), QString::number(port)} + args);
    d->process.setProcessChannelMode(QProcess::SeparateChannels);
    // The handler is looked up at each read, so onOutput may also come after start. Output arrives
    // only while an event loop or a waitFor call runs.
    QObject::connect(&d->process, &QProcess::readyReadStandardOutput, [this] {
        const QByteArray bytes = d->process.readAllStandardOutput();
        if (m_handler) m_handler(bytes);
    });
    d->process.start();
    return d->process.waitForStarted(5000);
}

void TesterProcess::signal(TesterSignal s) {
    // Indexed by the enum's order: Kill, Freeze, Thaw, PullCable, PlugCable, Terminate.
    static const int numbers[] = {SIGKILL, SIGSTOP, SIGCONT, SIGUSR1, SIGUSR2, SIGTERM};
    ::kill(pid_t(d->process.processId()), numbers[int(s)]);
}

void TesterProcess::stop(int ms) {
    if (!running()) return;
    d->process.terminate();
    // A tester that ignores SIGTERM is killed, so stop may take up to twice ms.
    if (!d->process.waitForFinished(ms)) d->process.kill();
    d->process.waitForFinished(ms);
}

bool TesterProcess::running() const {
    return d->process.state() == QProcess::Running;
}

bool TesterProcess::waitGone(int ms) {
    // When it has already ended, no wait happens.
    const bool gone = !running() || d->process.waitForFinished(ms);
    // What it wrote last reaches the handler before the caller looks.
    const QByteArray rest = d->process.readAllStandardOutput();
    if (!rest.isEmpty() && m_handler) m_handler(rest);
    return gone;
}

HostRun hostRun(const QString &linuxProgram, const QStringList &args, const QByteArray &input,
                int timeoutMs) {
    QProcess p;
    p.start(linuxProgram, args);
    HostRun r;
    if (!p.waitForStarted(10000)) return r;
    p.write(input);
    // End of input, so a reader that reads its standard input to the end can finish.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        return r;
    }
    // A crash gives -1, like a timeout or a failed start, and those two also leave out and err
    // empty.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    // A write past the limit fails instead of the signal ending the test.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0) return;
    rlimit tight = old;
    // Only the soft limit is lowered. The hard one stays, so the destructor can raise it back to
    // m_old.
    tight.rlim_cur = rlim_t(bytes);
    m_active = setrlimit(RLIMIT_FSIZE, &tight) == 0;
    m_old = qint64(old.rlim_cur);
}

FileSizeLimit::~FileSizeLimit() {
    // When the constructor failed nothing was changed. SIGXFSZ stays ignored in either case.
    if (!m_active) return;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    old.rlim_cur = rlim_t(m_old);
    setrlimit(RLIMIT_FSIZE, &old);
}

void freshSettings(const QString &configFolder) {
    // The program's config lookups then resolve under configFolder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder));
    QFile::remove(configFolder + QStringLiteral("/Korvel/Veskaro.json"));
}

void setDocumentsFolder(const QString &configFolder, const QString &folder) {
    QFile dirs(configFolder + QStringLiteral("/user-dirs.dirs"));
    // Replaces the whole file. It is read only where XDG_CONFIG_HOME names configFolder, as after
    // freshSettings.
    if (dirs.open(QIODevice::WriteOnly)) dirs.write("XDG_DOCUMENTS_DIR=\"" + folder.toUtf8() + "\"\n");
}

QString setCacheBase(const QString &base) {
    qputenv("XDG_CACHE_HOME", QFile::encodeName(base));
    // The folder the program uses is base itself.
    return base;
}

// m_handle stays null, so held() is false.
FileHeldOpen::FileHeldOpen(const QString &) {}

FileHeldOpen::~FileHeldOpen() = default;
