/*
 * Writes the text as UTF-8 with a newline, flushing at once.
 */
#include "consoletext.h"

void writeLine(std::FILE *stream, const QString &text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
