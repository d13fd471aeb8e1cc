#include "hostside.h"

#include <QDir>
#include <QFile>

#include <windows.h>

// Under Wine a Windows program can start Linux programs by their path on drive Z: (the Unix
// root), and kernel32 tells the Unix path of a Windows one.
namespace {

QString linkOf(int port) {
    return qEnvironmentVariable("WINEPREFIX") + QStringLiteral("/dosdevices/com") + QString::number(port);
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

QString testerProgram() {
    return hostProgram(qEnvironmentVariable("VESKARO_TEST_TESTER"));
}

QStringList testerPortArguments(int port) {
    return {QStringLiteral("--port"), QString::number(port), QStringLiteral("--link"), linkOf(port)};
}

void signalTester(QProcess &process, int port, TesterSignal signal) {
    // Wine's handle to a Linux child cannot deliver signals: pkill finds the emulator by the
    // link only it was given.
    static const char *names[] = {"-KILL", "-STOP", "-CONT", "-USR1", "-USR2", "-TERM"};
    QProcess::execute(
        hostProgram(QStringLiteral("/usr/bin/pkill")),
        {QString::fromLatin1(names[int(signal)]), QStringLiteral("-f"), QStringLiteral("--"), linkOf(port)});
    (void)process;
}

FileSizeLimit::FileSizeLimit(qint64) {}

FileSizeLimit::~FileSizeLimit() = default;

FileHeldOpen::FileHeldOpen(const QString &path) {
    const HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) m_handle = h;
}

FileHeldOpen::~FileHeldOpen() {
    if (m_handle) CloseHandle(HANDLE(m_handle));
}

void freshSettings(const QString &configFolder) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Korvel");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brennix");
}

void setDocumentsFolder(const QString &, const QString &folder) {
    const std::wstring path = QDir::toNativeSeparators(folder).toStdWString();
    const auto bytes = DWORD((path.size() + 1) * sizeof(wchar_t));
    for (const wchar_t *key : {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                               L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"}) {
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
            ERROR_SUCCESS)
            continue;
        RegSetValueExW(k, L"Personal", 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()), bytes);
        RegCloseKey(k);
    }
}
