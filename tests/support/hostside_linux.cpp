#include "hostside.h"

#include <QFile>

#include <csignal>
#include <sys/resource.h>

QString hostProgram(const QString &linuxPath) {
    return linuxPath;
}

QString hostPath(const QString &path) {
    return path;
}

QString testerProgram() {
    return qEnvironmentVariable("VESKARO_TEST_BIN_DIR") + QStringLiteral("/bin/veskaro-tester");
}

QStringList testerPortArguments(int port) {
    return {QStringLiteral("--port"), QString::number(port)};
}

void signalTester(QProcess &process, int, TesterSignal signal) {
    static const int numbers[] = {SIGKILL, SIGSTOP, SIGCONT, SIGUSR1, SIGUSR2, SIGTERM};
    ::kill(pid_t(process.processId()), numbers[int(signal)]);
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    // A write past the limit fails instead of the signal ending the test.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0) return;
    rlimit tight = old;
    tight.rlim_cur = rlim_t(bytes);
    m_active = setrlimit(RLIMIT_FSIZE, &tight) == 0;
    m_old = qint64(old.rlim_cur);
}

FileSizeLimit::~FileSizeLimit() {
    if (!m_active) return;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    old.rlim_cur = rlim_t(m_old);
    setrlimit(RLIMIT_FSIZE, &old);
}

FileHeldOpen::FileHeldOpen(const QString &) {}

FileHeldOpen::~FileHeldOpen() = default;

void freshSettings(const QString &configFolder) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder));
}

void setDocumentsFolder(const QString &configFolder, const QString &folder) {
    QFile dirs(configFolder + QStringLiteral("/user-dirs.dirs"));
    if (dirs.open(QIODevice::WriteOnly)) dirs.write("XDG_DOCUMENTS_DIR=\"" + folder.toUtf8() + "\"\n");
}
