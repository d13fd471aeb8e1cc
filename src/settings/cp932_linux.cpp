#include "cp932.h"

#include <QtGlobal>

#include <memory>
#include <unicode/ucnv.h>

namespace {

struct ConverterCloser {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// One converter per thread: a UConverter keeps state and must not be shared between threads.
UConverter *converter() {
    thread_local ConverterPtr conv = [] {
        UErrorCode err = U_ZERO_ERROR;
        ConverterPtr c(ucnv_open("windows-31j", &err));
        if (U_FAILURE(err) || !c) qFatal("CP932 converter unavailable: %s", u_errorName(err));
        // Fallbacks off: only round-trip mappings count, as with Windows' best-fit-free conversion.
        ucnv_setFallback(c.get(), false);
        // ICU's own substitute for this table is FC FC; the program's is "?".
        err = U_ZERO_ERROR;
        ucnv_setSubstChars(c.get(), "?", 1, &err);
        if (U_FAILURE(err)) qFatal("CP932 substitute not accepted: %s", u_errorName(err));
        return c;
    }();
    return conv.get();
}

} // namespace

void cp932::appendConverted(QStringView text, QByteArray &out) {
    UConverter *c = converter();
    ucnv_resetFromUnicode(c);
    // Each UTF-16 unit gives at most two bytes, or one "?".
    const qsizetype at = out.size();
    out.resize(at + text.size() * 2 + 8);
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n =
        ucnv_fromUChars(c, out.data() + at, int32_t(out.size() - at),
                        reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &err);
    if (U_FAILURE(err)) qFatal("CP932 encoding failed: %s", u_errorName(err));
    out.truncate(at + n);
}

QString fromCp932(const QByteArray &bytes) {
    if (bytes.isEmpty()) return {};
    UConverter *c = converter();
    ucnv_resetToUnicode(c);
    // Every byte gives at most one UTF-16 unit.
    QString out(bytes.size() + 2, Qt::Uninitialized);
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(c, reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                                    bytes.constData(), int32_t(bytes.size()), &err);
    if (U_FAILURE(err)) qFatal("CP932 decoding failed: %s", u_errorName(err));
    out.truncate(n);
    return out;
}
