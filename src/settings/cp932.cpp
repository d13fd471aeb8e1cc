// What both platforms' CP932 share: the ASCII range needs no converter, and the round trip.
#include "cp932.h"

QByteArray toCp932(const QString &text) {
    QByteArray out;
    appendCp932(text, out);
    return out;
}

void appendCp932(QStringView text, QByteArray &out) {
    const qsizetype n = text.size();
    const char16_t *u = text.utf16();
    qsizetype ascii = 0;
    while (ascii < n && u[ascii] < 0x80)
        ++ascii;
    // CP932 keeps the ASCII range as it is: most cells need no converter.
    const qsizetype at = out.size();
    out.resize(at + ascii);
    char *to = out.data() + at;
    for (qsizetype i = 0; i < ascii; ++i)
        to[i] = char(u[i]);
    if (ascii < n) cp932::appendConverted(text.sliced(ascii), out);
}

QString cp932RoundTrip(const QString &text) {
    return fromCp932(toCp932(text));
}
