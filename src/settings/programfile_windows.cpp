#include "utils.h"

#include <QCoreApplication>
#include <QDir>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

// The running program's own file on Windows: its path from the loader, its version from the
// version resource that the build writes from the project version.
QString executablePath() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    // Usable before the application object exists; long paths need more than MAX_PATH.
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0 || n >= buffer.size()) return {};
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(n)));
}

QString VersionCheck(int form, const QString &path) {
    const QString fallback = QStringLiteral("0.0.0.0");
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return fallback;
    std::vector<char> info(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data())) return fallback;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || !fixed ||
        length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD)
        return fallback;
    // The file version, not the product version.
    QString v = QStringLiteral("%1.%2.%3")
                    .arg(HIWORD(fixed->dwFileVersionMS))
                    .arg(LOWORD(fixed->dwFileVersionMS))
                    .arg(HIWORD(fixed->dwFileVersionLS));
    if (form != 0) v += QStringLiteral(".%1").arg(LOWORD(fixed->dwFileVersionLS));
    return v;
}
