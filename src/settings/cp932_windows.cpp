#include "cp932.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Windows' own code page 932: the table the Linux build reproduces with ICU's "windows-31j".
namespace {

constexpr UINT CodePage = 932;

// Encodes a text that holds no supplementary characters.
void encodeBmp(const wchar_t *text, int length, QByteArray &out) {
    if (length == 0) return;
    // No best fit: © must become "?", not "c"; only round-trip mappings count.
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(CodePage, flags, text, length, nullptr, 0, "?", nullptr);
    if (n <= 0) qFatal("CP932 encoding failed: error %lu", GetLastError());
    const qsizetype at = out.size();
    out.resize(at + n);
    WideCharToMultiByte(CodePage, flags, text, length, out.data() + at, n, "?", nullptr);
}

} // namespace

void cp932::appendConverted(QStringView text, QByteArray &out) {
    const qsizetype n = text.size();
    const char16_t *u = text.utf16();
    // CP932 holds no character beyond the basic plane: a surrogate pair (or a lone surrogate)
    // is one "?", which Windows itself would write as two.
    qsizetype run = 0;
    for (qsizetype i = 0; i < n;) {
        if (QChar::isSurrogate(u[i])) {
            encodeBmp(reinterpret_cast<const wchar_t *>(u + run), int(i - run), out);
            out.append('?');
            i += (QChar::isHighSurrogate(u[i]) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) ? 2 : 1;
            run = i;
        } else {
            ++i;
        }
    }
    encodeBmp(reinterpret_cast<const wchar_t *>(u + run), int(n - run), out);
}

QString fromCp932(const QByteArray &bytes) {
    if (bytes.isEmpty()) return {};
    QString out(bytes.size() + 2, Qt::Uninitialized);
    auto *to = reinterpret_cast<wchar_t *>(out.data());
    int n = MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()), to,
                                int(out.size()));
    if (n > 0) {
        out.truncate(n);
        return out;
    }
    // Some sequence is invalid or unassigned: decode character by character so that each bad one
    // becomes U+FFFD (Windows alone would give a katakana middle dot) and the rest stays.
    n = 0;
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const int len = (IsDBCSLeadByteEx(CodePage, b[i]) && i + 1 < bytes.size()) ? 2 : 1;
        wchar_t ch = 0;
        if (MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, bytes.constData() + i, len, &ch, 1) == 1)
            to[n++] = ch;
        else
            to[n++] = 0xFFFD;
        i += len;
    }
    out.truncate(n);
    return out;
}
