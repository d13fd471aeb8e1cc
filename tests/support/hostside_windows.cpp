#include "hostside.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <windows.h>

// Under Wine a Windows program can start Linux programs by their path on drive Z: (the Unix
// root), and kernel32 tells the Unix path of a Windows one. Wine cannot wait for such a child nor
// pass its output through a pipe, so each one is started detached through a small shell script
// that writes its output, its process number and its exit status into files, which are read here.
namespace {

QString linkOf(int port) {
    return qEnvironmentVariable("WINEPREFIX") + QStringLiteral("/dosdevices/com") + QString::number(port);
}

QString quoted(const QString &s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// Starts script (a shell script's text) detached; false when it could not be started.
bool startScript(const QString &folder, const QString &script) {
    QFile f(folder + QStringLiteral("/run.sh"));
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(script.toUtf8());
    f.close();
    return QProcess::startDetached(hostProgram(QStringLiteral("/bin/sh")), {hostPath(f.fileName())});
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True while the Linux process of that number lives (a zombie does not).
bool alive(qint64 pid) {
    if (pid <= 0) return false;
    const QByteArray stat = fileBytes(QStringLiteral("Z:/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

void signalPid(qint64 pid, const char *name) {
    if (pid > 0)
        QProcess::startDetached(hostProgram(QStringLiteral("/bin/kill")),
                                {QString::fromLatin1(name), QString::number(pid)});
}

} // namespace

QString hostProgram(const QString &linuxPath) {
    return QStringLiteral("Z:") + linuxPath;
}

QString hostPath(const QString &path) {
    using UnixName = char *(__cdecl *)(const wchar_t *);
    static const auto toUnix = reinterpret_cast<UnixName>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!toUnix) return path; // not under Wine
    char *unix = toUnix(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()));
    if (!unix) return path;
    const QString out = QString::fromUtf8(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

struct TesterProcess::Impl {
    QTemporaryDir dir;
    QTimer poll;
    std::function<void()> collect; // takes what the log holds beyond what was read
    qint64 read = 0;
    qint64 pid = 0;
    bool started = false;
};

TesterProcess::TesterProcess() : d(std::make_unique<Impl>()) {
    d->poll.setInterval(10);
    d->collect = [this] {
        QFile log(d->dir.filePath(QStringLiteral("log")));
        if (!log.open(QIODevice::ReadOnly) || !log.seek(d->read)) return;
        const QByteArray bytes = log.readAll();
        d->read += bytes.size();
        if (d->pid == 0) d->pid = fileBytes(d->dir.filePath(QStringLiteral("pid"))).trimmed().toLongLong();
        if (!bytes.isEmpty() && m_handler) m_handler(bytes);
    };
    QObject::connect(&d->poll, &QTimer::timeout, [this] { d->collect(); });
}

TesterProcess::~TesterProcess() {
    if (running()) signal(TesterSignal::Kill);
}

bool TesterProcess::start(int port, const QStringList &args) {
    m_port = port;
    QString command = QStringLiteral("exec ") + quoted(qEnvironmentVariable("VESKARO_TEST_TESTER"));
    // The port as COM<port> of this Wine prefix.
    for (const QString &a : QStringList{QStringLiteral("--port"), QString::number(port),
                                        QStringLiteral("--link"), linkOf(port)} +
                                args)
        command += QLatin1Char(' ') + quoted(a);
    const QString unixDir = hostPath(d->dir.path());
    const QString script =
        QStringLiteral("echo $$ > %1/pid\n%2 > %1/log 2>&1\n").arg(quoted(unixDir), command);
    d->started = startScript(d->dir.path(), script);
    if (d->started) d->poll.start();
    return d->started;
}

void TesterProcess::signal(TesterSignal s) {
    static const char *names[] = {"-KILL", "-STOP", "-CONT", "-USR1", "-USR2", "-TERM"};
    if (d->pid == 0) d->pid = fileBytes(d->dir.filePath(QStringLiteral("pid"))).trimmed().toLongLong();
    signalPid(d->pid, names[int(s)]);
    // The signal is sent by a detached kill: give it its moment.
    QThread::msleep(50);
}

void TesterProcess::stop(int ms) {
    if (!running()) return;
    signal(TesterSignal::Terminate);
    if (!waitGone(ms)) signal(TesterSignal::Kill);
    waitGone(ms);
}

bool TesterProcess::running() const {
    if (!d->started) return false;
    if (d->pid == 0) return true; // starting
    return alive(d->pid);
}

bool TesterProcess::waitGone(int ms) {
    QElapsedTimer t;
    t.start();
    while (running() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents(); // the last output
    d->collect();
    return !running();
}

HostRun hostRun(const QString &linuxProgram, const QStringList &args, const QByteArray &input,
                int timeoutMs) {
    HostRun r;
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("in")));
    if (!in.open(QIODevice::WriteOnly)) return r;
    in.write(input);
    in.close();
    QString command = quoted(linuxProgram);
    for (const QString &a : args)
        command += QLatin1Char(' ') + quoted(a);
    const QString u = quoted(hostPath(dir.path()));
    const QString script =
        QStringLiteral("cd %1\n%2 < in > out 2> err\necho $? > status.new\nmv status.new status\n")
            .arg(u, command);
    if (!startScript(dir.path(), script)) return r;
    QElapsedTimer t;
    t.start();
    const QString status = dir.filePath(QStringLiteral("status"));
    while (!QFile::exists(status)) {
        if (t.elapsed() > timeoutMs) return r;
        QThread::msleep(20);
    }
    r.exitCode = fileBytes(status).trimmed().toInt();
    r.out = fileBytes(dir.filePath(QStringLiteral("out")));
    r.err = fileBytes(dir.filePath(QStringLiteral("err")));
    return r;
}

FileSizeLimit::FileSizeLimit(qint64) {}

FileSizeLimit::~FileSizeLimit() = default;

void freshSettings(const QString &configFolder) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Korvel");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brennix");
}

namespace {
// Points one of the user's shell folders (Documents, local application data) at folder.
void setShellFolder(const wchar_t *name, const QString &folder) {
    const std::wstring path = QDir::toNativeSeparators(folder).toStdWString();
    const auto bytes = DWORD((path.size() + 1) * sizeof(wchar_t));
    for (const wchar_t *key : {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                               L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"}) {
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
            ERROR_SUCCESS)
            continue;
        RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()), bytes);
        RegCloseKey(k);
    }
}
} // namespace

void setDocumentsFolder(const QString &, const QString &folder) {
    setShellFolder(L"Personal", folder);
}

QString setCacheBase(const QString &base) {
    // Qt's generic cache folder on Windows is "cache" in the local application data folder.
    setShellFolder(L"Local AppData", base);
    return base + QStringLiteral("/cache");
}

FileHeldOpen::FileHeldOpen(const QString &path) {
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) m_handle = h;
}

FileHeldOpen::~FileHeldOpen() {
    if (m_handle) CloseHandle(m_handle);
}
