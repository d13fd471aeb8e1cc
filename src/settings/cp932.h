#pragma once

#include <QByteArray>
#include <QString>

// The 8-bit code page of the program is CP932 everywhere (Windows' own table, ICU "windows-31j"),
// so that texts, digests and workbooks match those made on the original Japanese systems.
// A character the code page cannot represent becomes one "?"; nothing else is lost.

// Encodes text as CP932 bytes; each unmappable character (a surrogate pair counts as one) gives "?".
QByteArray toCp932(const QString &text);

// Appends the CP932 bytes of text to out.
void appendCp932(QStringView text, QByteArray &out);

// Decodes CP932 bytes; an invalid or unassigned byte sequence gives U+FFFD.
QString fromCp932(const QByteArray &bytes);

// The text as it comes back after a trip through CP932: what a narrow-string store keeps of it.
QString cp932RoundTrip(const QString &text);

namespace cp932 {
// The platform's converter behind appendCp932, for text that is not all ASCII.
void appendConverted(QStringView text, QByteArray &out);
} // namespace cp932
