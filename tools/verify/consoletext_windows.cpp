#include "consoletext.h"

#include <string>

#include <windows.h>

void writeLine(std::FILE *stream, const QString &text) {
    std::fflush(stream);
    const HANDLE h = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode)) {
        // A console window shows every character given as UTF-16, whatever its code page.
        const std::wstring line = (text + QLatin1Char('\n')).toStdWString();
        DWORD written = 0;
        WriteConsoleW(h, line.data(), DWORD(line.size()), &written, nullptr);
        return;
    }
    // Redirected to a file or a pipe: UTF-8, which holds every name; the ANSI code page would
    // turn the characters it lacks into "?".
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
