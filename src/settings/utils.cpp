/*
 * Provides small shared helpers: the executable folder, a case-insensitive byte replace that
 * respects CP932 character boundaries, a hex SHA-1 digest, special-folder lookup, and message
 * boxes routed through the current Interaction.
 */
#include "utils.h"

#include "interaction.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// CP932 lead bytes; the byte after one belongs to the same character.
bool isLeadByte(uchar b) {
    return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
}

int charLength(const QByteArray &s, qsizetype i) {
    // A lead byte in the last position counts as one byte, so callers stepping by this length
    // never pass the end.
    return (isLeadByte(uchar(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

// Upper-cases the single-byte ASCII letters only; double-byte characters stay as they are.
QByteArray upperSingleBytes(const QByteArray &s) {
    QByteArray out = s;
    for (qsizetype i = 0; i < out.size();) {
        const int n = charLength(out, i);
        // The loop steps over whole characters, so a trail byte that equals a lower-case letter is
        // left alone.
        if (n == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 'a' + 'A');
        i += n;
    }
    return out;
}

} // namespace

QString GetMainPath() {
    QString dir = QFileInfo(executablePath()).absolutePath();
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

QByteArray Replace(const QByteArray &text, const QByteArray &pattern, const QByteArray &replacement) {
    if (pattern.isEmpty()) return text;
    // Upper-casing keeps the length, so every index into hay also points at the same byte in text.
    const QByteArray hay = upperSingleBytes(text);
    const QByteArray needle = upperSingleBytes(pattern);
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // Example: text "abcABC", pattern "bc", replacement "X". Here hay is "ABCABC" and needle
        // is "BC". The byte at 0 is copied, 1..2 match, 3 is copied, and 4..5 match, giving
        // "aXAX".
        if (QByteArrayView(hay).sliced(i).startsWith(needle)) {
            out += replacement;
            i += needle.size();
        } else {
            const int n = charLength(text, i);
            // The original bytes are copied, not the upper-cased ones, so unmatched text keeps its
            // case.
            out += QByteArrayView(text).sliced(i, n);
            i += n;
        }
    }
    return out;
}

QByteArray SHA1(const QByteArray &text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex();
}

QString GetSpecialFolder(int identifier) {
    QStandardPaths::StandardLocation location;
    switch (identifier) {
    case SpecialFolder::Documents:
        location = QStandardPaths::DocumentsLocation;
        break;
    case SpecialFolder::Desktop:
        location = QStandardPaths::DesktopLocation;
        break;
    case SpecialFolder::Music:
        location = QStandardPaths::MusicLocation;
        break;
    case SpecialFolder::Videos:
        location = QStandardPaths::MoviesLocation;
        break;
    case SpecialFolder::Pictures:
        location = QStandardPaths::PicturesLocation;
        break;
    // Identifiers outside the five known ones give an empty path.
    default:
        return {};
    }
    QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty()) return {};
    // The folder path passes through the narrow code page, as it did on the original systems.
    path = cp932RoundTrip(QDir::cleanPath(path));
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

void ErrorMessage(const QString &text, const QString &caption) {
    Interaction::current().error(text, caption);
}

bool QuestionMessageOk(const QString &text, const QString &caption) {
    return Interaction::current().question(text, caption);
}
