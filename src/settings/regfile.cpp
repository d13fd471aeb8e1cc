// The store's rules, common to both back ends: how a stored value reads as text or integer, and
// the migration and start-up writes.
#include "regfile.h"

#include "utils.h"

#include <QFileInfo>

// A value of any type counts, including one that reads as Other, which GetKeyStr and GetKeyInt
// turn into the default.
bool TRegFile::GetKeyExists(const QString &section, const QString &key) const {
    QWriteLocker locker(&m_lock);
    return read(section, key).type != Stored::Missing;
}

// An integer value of -12 reads as "-12"; Missing and Other both fall through to def.
QString TRegFile::GetKeyStr(const QString &section, const QString &key, const QString &def) const {
    QReadLocker locker(&m_lock);
    const Stored v = read(section, key);
    switch (v.type) {
    case Stored::String:
        return v.text;
    case Stored::Integer:
        return QString::number(v.number);
    case Stored::Missing:
    case Stored::Other:
        break;
    }
    return def;
}

// A string such as "17" gives 17; "1.5", "abc" or a number beyond the int range fails the parse
// and gives def.
int TRegFile::GetKeyInt(const QString &section, const QString &key, int def) const {
    QReadLocker locker(&m_lock);
    const Stored v = read(section, key);
    switch (v.type) {
    case Stored::String: {
        bool ok = false;
        const int parsed = v.text.toInt(&ok, 10);
        return ok ? parsed : def;
    }
    case Stored::Integer:
        return v.number;
    case Stored::Missing:
    case Stored::Other:
        break;
    }
    return def;
}

bool TRegFile::SetKeyStr(const QString &section, const QString &key, const QString &text) {
    return SetKeys(section, {Value::str(key, text)});
}

bool TRegFile::SetKeyInt(const QString &section, const QString &key, int value) {
    return SetKeys(section, {Value::integer(key, value)});
}

// The write lock covers the whole read-modify-write of the back end, so concurrent writers in this
// process cannot interleave and lose each other's values.
bool TRegFile::SetKeys(const QString &section, const std::vector<Value> &values) {
    QWriteLocker locker(&m_lock);
    return write(section, values);
}

// WriteStartupValues always sets APP_PATH, so migration copies nothing unless it runs before that
// call.
int MigrateLegacySettings(TRegFile &store, const QString &legacyKeyPath) {
    const QString system = QStringLiteral("System");
    if (store.GetKeyExists(system, QStringLiteral("APP_PATH"))) return 0;
    int copied = 0;
    for (const TRegFile::Named &v : TRegFile::readLegacySystem(legacyKeyPath)) {
        bool ok = true;
        switch (v.value.type) {
        case TRegFile::Stored::String:
            ok = store.SetKeyStr(system, v.name, v.value.text);
            break;
        case TRegFile::Stored::Integer:
            ok = store.SetKeyInt(system, v.name, v.value.number);
            break;
        case TRegFile::Stored::Missing:
        case TRegFile::Stored::Other:
            // Values of other types are skipped without counting them or ending the copy.
            continue;
        }
        // A failed write ends the copy; values already written stay, and the failed one is not
        // counted.
        if (!ok) break;
        ++copied;
    }
    return copied;
}

void WriteStartupValues(TRegFile &store) {
    const QString system = QStringLiteral("System");
    store.SetKeyStr(system, QStringLiteral("APP_PATH"), GetMainPath());
    store.SetKeyStr(system, QStringLiteral("APP_NAME"), QFileInfo(executablePath()).fileName());
    store.SetKeyStr(system, QStringLiteral("APP_VER"), VersionCheck(1, executablePath()));
}
