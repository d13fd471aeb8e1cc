#include "utils.h"

#include <QCoreApplication>
#include <QFileInfo>

// The running program's own file on Linux: its path from /proc, its version compiled in (an ELF
// file has no version resource).
QString executablePath() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    // Usable before the application object exists.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString VersionCheck(int form, const QString &path) {
    const QString fallback = QStringLiteral("0.0.0.0");
    const QString self = QFileInfo(executablePath()).canonicalFilePath();
    const QString asked = QFileInfo(path).canonicalFilePath();
    if (self.isEmpty() || asked != self) return fallback;
    // "+ 0" keeps a three-part project version (empty tweak) compiling as 0.
    QString v = QStringLiteral("%1.%2.%3")
                    .arg(VESKARO_VERSION_MAJOR + 0)
                    .arg(VESKARO_VERSION_MINOR + 0)
                    .arg(VESKARO_VERSION_PATCH + 0);
    if (form != 0) v += QStringLiteral(".%1").arg(VESKARO_VERSION_TWEAK + 0);
    return v;
}
