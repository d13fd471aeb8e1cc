#include "durablefile.h"

#include <QDir>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

namespace durable {

namespace {

// Paths beyond MAX_PATH need the \\?\ form, which also takes the path as it stands.
std::wstring longPath(const QString &path) {
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
    if (native.startsWith(QLatin1String("\\\\?\\"))) return native.toStdWString();
    if (native.startsWith(QLatin1String("\\\\")))
        return (QStringLiteral("\\\\?\\UNC\\") + native.mid(2)).toStdWString();
    return (QStringLiteral("\\\\?\\") + native).toStdWString();
}

} // namespace

int openFresh(const QString &path) {
    // Others may read the journal (a copy taken by hand) but not write or remove it meanwhile.
    const HANDLE h = CreateFileW(longPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    const int fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
}

int64_t write(int fd, const char *bytes, int64_t length) {
    const HANDLE h = HANDLE(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return -1;
    DWORD n = 0;
    if (!WriteFile(h, bytes, DWORD(length), &n, nullptr)) return n > 0 ? int64_t(n) : -1;
    return n;
}

bool truncateTo(int fd, int64_t length) {
    const HANDLE h = HANDLE(_get_osfhandle(fd));
    LARGE_INTEGER at;
    at.QuadPart = length;
    return h != INVALID_HANDLE_VALUE && SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

int duplicate(int fd) {
    return _dup(fd);
}

bool sync(int fd) {
    const HANDLE h = HANDLE(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
}

void close(int fd) {
    _close(fd);
}

bool unlinked(int) {
    // The journal is opened without delete sharing: neither it nor its folder can go while it
    // is open.
    return false;
}

} // namespace durable
