#include "regfile.h"

#include "utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace {

enum class ValueType { String, Integer, Other };

// A JSON number is a 32-bit value when it is whole and fits; 2^31 .. 2^32-1 are unsigned DWORD
// images and read as the negative number Windows gives for them.
bool toInt32(const QJsonValue &v, int &out) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 4294967295.0) return false;
    out = d > 2147483647.0 ? int(quint32(d)) : int(d);
    return true;
}

ValueType typeOf(const QJsonValue &v) {
    int n = 0;
    if (v.isString()) return ValueType::String;
    if (toInt32(v, n)) return ValueType::Integer;
    return ValueType::Other;
}

// Reads and parses a store file. Missing: no file. Corrupt: not a JSON object of objects.
enum class Parse { Ok, Missing, Unreadable, Corrupt };

Parse parseFile(const QString &fileName, QJsonObject &root) {
    root = {};
    QFile f(fileName);
    if (!f.exists()) return Parse::Missing;
    if (!f.open(QIODevice::ReadOnly)) return Parse::Unreadable;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) return Parse::Unreadable;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return Parse::Corrupt;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (!it.value().isObject()) return Parse::Corrupt;
    root = obj;
    return Parse::Ok;
}

} // namespace

QString TRegFile::fileForKeyPath(const QString &keyPath) {
    QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           parts.join(QLatin1Char('/')) + QStringLiteral(".json");
}

TRegFile::TRegFile(const QString &keyPath) : m_fileName(fileForKeyPath(keyPath)) {
    // The key is created when missing; its sections appear with the first write.
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    QJsonObject root;
    load(root); // keeps an unparsable file aside right away
}

QString TRegFile::setAsidePath() const {
    QMutexLocker locker(&m_asideMutex);
    return m_setAsidePath;
}

bool TRegFile::setAside() const {
    QMutexLocker locker(&m_asideMutex);
    if (!QFileInfo::exists(m_fileName)) return true; // another reader already moved it
    const QString base = m_fileName + QStringLiteral(".corrupt-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(m_fileName, target)) {
        qWarning("Settings file %s cannot be parsed and cannot be moved aside", qPrintable(m_fileName));
        return false;
    }
    qWarning("Settings file %s cannot be parsed; kept as %s, defaults apply", qPrintable(m_fileName),
             qPrintable(target));
    m_setAsidePath = target;
    return true;
}

TRegFile::Load TRegFile::load(QJsonObject &root) const {
    switch (parseFile(m_fileName, root)) {
    case Parse::Ok:
        return Load::Ok;
    case Parse::Missing:
        return Load::Missing;
    case Parse::Unreadable:
        qWarning("Settings file %s cannot be read", qPrintable(m_fileName));
        return Load::Unreadable;
    case Parse::Corrupt:
        setAside();
        return Load::Corrupt;
    }
    return Load::Unreadable;
}

bool TRegFile::loadForWrite(QJsonObject &root) {
    switch (load(root)) {
    case Load::Ok:
    case Load::Missing:
        return true;
    case Load::Corrupt:
        // Written afresh only once the unparsable file is safely aside.
        return !QFileInfo::exists(m_fileName);
    case Load::Unreadable:
        // Writing now would drop every value we could not read.
        return false;
    }
    return false;
}

bool TRegFile::store(const QJsonObject &root) {
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    QSaveFile f(m_fileName);
    // Unbuffered: a buffered write "succeeds" on a full disk and commit() then publishes an empty
    // file in place of the settings (Qt 6.4 ignores the failed flush).
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qWarning("Settings file %s cannot be written: %s", qPrintable(m_fileName),
                 qPrintable(f.errorString()));
        return false;
    }
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // A full disk can show as a short write without an error; commit() would then publish a cut file.
    if (f.write(data) != data.size()) {
        qWarning("Settings file %s cannot be written: %s", qPrintable(m_fileName),
                 qPrintable(f.errorString()));
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        qWarning("Settings file %s cannot be written: %s", qPrintable(m_fileName),
                 qPrintable(f.errorString()));
        return false;
    }
    return true;
}

bool TRegFile::GetKeyExists(const QString &section, const QString &key) const {
    QWriteLocker locker(&m_lock);
    QJsonObject root;
    load(root);
    return root.value(cp932RoundTrip(section)).toObject().contains(cp932RoundTrip(key));
}

QString TRegFile::GetKeyStr(const QString &section, const QString &key, const QString &def) const {
    QReadLocker locker(&m_lock);
    QJsonObject root;
    load(root);
    const QJsonValue v = root.value(cp932RoundTrip(section)).toObject().value(cp932RoundTrip(key));
    int n = 0;
    switch (typeOf(v)) {
    case ValueType::String:
        return cp932RoundTrip(v.toString());
    case ValueType::Integer:
        toInt32(v, n);
        return QString::number(n);
    case ValueType::Other:
        break;
    }
    return cp932RoundTrip(def);
}

int TRegFile::GetKeyInt(const QString &section, const QString &key, int def) const {
    QReadLocker locker(&m_lock);
    QJsonObject root;
    load(root);
    const QJsonValue v = root.value(cp932RoundTrip(section)).toObject().value(cp932RoundTrip(key));
    int n = def;
    switch (typeOf(v)) {
    case ValueType::String: {
        bool ok = false;
        const int parsed = v.toString().toInt(&ok, 10);
        return ok ? parsed : def;
    }
    case ValueType::Integer:
        toInt32(v, n);
        return n;
    case ValueType::Other:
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

bool TRegFile::SetKeys(const QString &section, const std::vector<Value> &entries) {
    QWriteLocker locker(&m_lock);
    QJsonObject root;
    if (!loadForWrite(root)) return false;
    const QJsonObject before = root;
    const QString sectionName = cp932RoundTrip(section);
    QJsonObject values = root.value(sectionName).toObject();
    for (const Value &e : entries) {
        const QString name = cp932RoundTrip(e.key);
        // An integer written over a value that is already a string stays a string.
        if (!e.isInteger)
            values.insert(name, cp932RoundTrip(e.text));
        else if (values.value(name).isString())
            values.insert(name, QString::number(e.number));
        else
            values.insert(name, e.number);
    }
    root.insert(sectionName, values);
    // Values that are already stored cost no write (a save stores the name lists every time).
    if (root == before) return true;
    return store(root);
}

int MigrateLegacySettings(TRegFile &store, const QString &legacyKeyPath) {
    const QString system = QStringLiteral("System");
    if (store.GetKeyExists(system, QStringLiteral("APP_PATH"))) return 0;
    QJsonObject legacy;
    if (parseFile(TRegFile::fileForKeyPath(legacyKeyPath), legacy) != Parse::Ok) return 0;
    const QJsonValue section = legacy.value(system);
    if (!section.isObject() || !section.toObject().contains(QStringLiteral("APP_PATH"))) return 0;
    const QJsonObject values = section.toObject();
    int copied = 0;
    for (auto it = values.begin(); it != values.end(); ++it) {
        int n = 0;
        bool ok = true;
        switch (typeOf(it.value())) {
        case ValueType::String:
            ok = store.SetKeyStr(system, it.key(), it.value().toString());
            break;
        case ValueType::Integer:
            toInt32(it.value(), n);
            ok = store.SetKeyInt(system, it.key(), n);
            break;
        case ValueType::Other:
            continue;
        }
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
