// The store as a JSON file under the generic config folder.
#include "regfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace {

// A JSON number is a 32-bit value when it is whole and fits; 2^31 .. 2^32-1 are unsigned DWORD
// images and read as the negative number Windows gives for them.
bool toInt32(const QJsonValue &v, int &out) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 4294967295.0) return false;
    out = d > 2147483647.0 ? int(quint32(d)) : int(d);
    return true;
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

struct TRegFile::Backend {
    enum class Load { Ok, Missing, Unreadable, Corrupt };

    QString fileName;
    QMutex asideMutex; // readers may meet a corrupt file at the same time
    QString setAsidePath;

    static Stored fromJson(const QJsonValue &v) {
        Stored s;
        if (v.isUndefined()) return s;
        if (v.isString()) {
            s.type = Stored::String;
            s.text = v.toString();
        } else if (toInt32(v, s.number)) {
            s.type = Stored::Integer;
        } else {
            s.type = Stored::Other;
        }
        return s;
    }

    bool setAside() {
        QMutexLocker locker(&asideMutex);
        if (!QFileInfo::exists(fileName)) return true; // another reader already moved it
        const QString base = fileName + QStringLiteral(".corrupt-") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString target = base;
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = base + QStringLiteral("-%1").arg(n);
        if (!QFile::rename(fileName, target)) {
            qWarning("Settings file %s cannot be parsed and cannot be moved aside", qPrintable(fileName));
            return false;
        }
        qWarning("Settings file %s cannot be parsed; kept as %s, defaults apply", qPrintable(fileName),
                 qPrintable(target));
        setAsidePath = target;
        return true;
    }

    Load load(QJsonObject &root) {
        switch (parseFile(fileName, root)) {
        case Parse::Ok:
            return Load::Ok;
        case Parse::Missing:
            return Load::Missing;
        case Parse::Unreadable:
            qWarning("Settings file %s cannot be read", qPrintable(fileName));
            return Load::Unreadable;
        case Parse::Corrupt:
            setAside();
            return Load::Corrupt;
        }
        return Load::Unreadable;
    }

    bool loadForWrite(QJsonObject &root) {
        switch (load(root)) {
        case Load::Ok:
        case Load::Missing:
            return true;
        case Load::Corrupt:
            // Written afresh only once the unparsable file is safely aside.
            return !QFileInfo::exists(fileName);
        case Load::Unreadable:
            // Writing now would drop every value we could not read.
            return false;
        }
        return false;
    }

    bool store(const QJsonObject &root) {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QSaveFile f(fileName);
        // Unbuffered: a buffered write "succeeds" on a full disk and commit() then publishes an empty
        // file in place of the settings (Qt 6.4 ignores the failed flush).
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            qWarning("Settings file %s cannot be written: %s", qPrintable(fileName),
                     qPrintable(f.errorString()));
            return false;
        }
        const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Indented);
        // A full disk can show as a short write without an error; commit() would then publish a cut
        // file.
        if (f.write(data) != data.size()) {
            qWarning("Settings file %s cannot be written: %s", qPrintable(fileName),
                     qPrintable(f.errorString()));
            f.cancelWriting();
            return false;
        }
        if (!f.commit()) {
            qWarning("Settings file %s cannot be written: %s", qPrintable(fileName),
                     qPrintable(f.errorString()));
            return false;
        }
        return true;
    }
};

QString TRegFile::fileForKeyPath(const QString &keyPath) {
    QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           parts.join(QLatin1Char('/')) + QStringLiteral(".json");
}

TRegFile::TRegFile(const QString &keyPath) : m_backend(std::make_unique<Backend>()) {
    m_backend->fileName = fileForKeyPath(keyPath);
    // The key is created when missing; its sections appear with the first write.
    QDir().mkpath(QFileInfo(m_backend->fileName).absolutePath());
    QJsonObject root;
    m_backend->load(root); // keeps an unparsable file aside right away
}

TRegFile::~TRegFile() = default;

QString TRegFile::fileName() const {
    return m_backend->fileName;
}

QString TRegFile::setAsidePath() const {
    QMutexLocker locker(&m_backend->asideMutex);
    return m_backend->setAsidePath;
}

TRegFile::Stored TRegFile::read(const QString &section, const QString &key) const {
    QJsonObject root;
    m_backend->load(root);
    return Backend::fromJson(root.value(section).toObject().value(key));
}

bool TRegFile::write(const QString &section, const std::vector<Value> &entries) {
    QJsonObject root;
    if (!m_backend->loadForWrite(root)) return false;
    const QJsonObject before = root;
    QJsonObject values = root.value(section).toObject();
    for (const Value &e : entries) {
        // An integer written over a value that is already a string stays a string.
        if (!e.isInteger)
            values.insert(e.key, e.text);
        else if (values.value(e.key).isString())
            values.insert(e.key, QString::number(e.number));
        else
            values.insert(e.key, e.number);
    }
    root.insert(section, values);
    // Values that are already stored cost no write (a save stores the name lists every time).
    if (root == before) return true;
    return m_backend->store(root);
}

std::vector<TRegFile::Named> TRegFile::readLegacySystem(const QString &legacyKeyPath) {
    QJsonObject legacy;
    if (parseFile(fileForKeyPath(legacyKeyPath), legacy) != Parse::Ok) return {};
    const QJsonObject values = legacy.value(QStringLiteral("System")).toObject();
    if (!values.contains(QStringLiteral("APP_PATH"))) return {};
    std::vector<Named> out;
    for (auto it = values.begin(); it != values.end(); ++it)
        out.push_back({it.key(), Backend::fromJson(it.value())});
    return out;
}
