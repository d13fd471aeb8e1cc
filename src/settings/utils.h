#pragma once

#include "cp932.h"

#include <QByteArray>
#include <QString>

// Shared utility routines. Narrow strings (QByteArray) hold CP932 bytes.

// Full path of the running executable.
QString executablePath();

// Folder of the running executable, ending in "/".
QString GetMainPath();

// Version of the file at path: "major.minor.patch" when form is 0, with ".tweak" appended otherwise.
// The running executable carries the project version compiled in; any other file has no version
// information on this platform and gives "0.0.0.0" whatever the form.
QString VersionCheck(int form, const QString &path);

// Replaces every occurrence of pattern in text, left to right, ignoring the case of ASCII letters.
// The search resumes behind each replacement, so replacements are never searched again; matches
// start only on character boundaries (a trail byte of a double-byte character never matches);
// an empty pattern changes nothing; text outside the matches is copied unchanged.
QByteArray Replace(const QByteArray &text, const QByteArray &pattern, const QByteArray &replacement);

// SHA-1 digest of the bytes of text, as 40 lower-case hexadecimal digits.
QByteArray SHA1(const QByteArray &text);

// Shell folder identifiers understood by GetSpecialFolder (the Windows CSIDL numbers).
namespace SpecialFolder {
inline constexpr int Documents = 0x05;
inline constexpr int Music = 0x0d;
inline constexpr int Videos = 0x0e;
inline constexpr int Desktop = 0x10;
inline constexpr int Pictures = 0x27;
} // namespace SpecialFolder

// Path of a special folder, ending in "/" and passed through CP932 (a character outside it comes
// back as "?"); empty when the identifier is unknown or the platform has no such folder.
QString GetSpecialFolder(int identifier);

// Modal error box (error icon, one OK button) through the current Interaction.
void ErrorMessage(const QString &text, const QString &caption);

// Modal question (question icon, OK and Cancel) through the current Interaction; true exactly when
// OK was chosen, closing the box counts as Cancel.
bool QuestionMessageOk(const QString &text, const QString &caption);
