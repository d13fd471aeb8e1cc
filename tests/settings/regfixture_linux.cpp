// The stores of the tests as JSON files in a config folder of their own.
#include "regfixture.h"

#include "regfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>

namespace {

// Maps each type to the JSON shape described in regfixture.h. A DWORD becomes a double, which
// holds any 32-bit value exactly. Unusual data is parsed as JSON text inside brackets, so the
// bytes "true" become the JSON value true.
QJsonValue toJson(const RawValue &v) {
    switch (v.type) {
    case RawValue::Sz:
        return v.data.toString();
    case RawValue::Dword:
        return double(v.data.value<quint32>());
    case RawValue::Binary: {
        QJsonArray bytes;
        for (const char c : v.data.toByteArray())
            bytes.append(int(quint8(c)));
        return bytes;
    }
    case RawValue::ExpandSz:
        return QJsonObject{{QStringLiteral("expand"), v.data.toString()}};
    case RawValue::MultiSz:
        return QJsonArray::fromStringList(v.data.toStringList());
    case RawValue::Unusual:
        return QJsonDocument::fromJson("[" + v.data.toByteArray() + "]").array().first();
    }
    return {};
}

// Checks in a fixed order: string, whole number in range, all-byte array, all-text array,
// single-key expand object, and otherwise Unusual. The range runs from -2147483648 to 4294967295
// and dword() keeps the 32-bit image, so -1 and 4294967295 read back alike. An empty array matches
// the byte test first and reads as an empty Binary. 2.5 and 1e10 fall through to Unusual.
RawValue fromJson(const QString &name, const QJsonValue &v) {
    const double d = v.toDouble();
    if (v.isString()) return sz(name, v.toString());
    if (v.isDouble() && d == std::floor(d) && d >= -2147483648.0 && d <= 4294967295.0)
        return dword(name, qint64(d));
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        QByteArray bytes;
        QStringList texts;
        for (const QJsonValue &e : a) {
            if (e.isString()) texts << e.toString();
            // Only whole numbers 0 to 255 count as bytes. An array holding 256, -1 or 7.5 is
            // neither Binary nor MultiSz.
            if (e.isDouble() && e.toDouble() == std::floor(e.toDouble()) && e.toDouble() >= 0 &&
                e.toDouble() < 256)
                bytes.append(char(e.toInt()));
        }
        if (bytes.size() == a.size()) return binary(name, bytes);
        if (texts.size() == a.size()) return multiSz(name, texts);
    }
    const QJsonObject o = v.toObject();
    if (v.isObject() && o.size() == 1 && o.value(QStringLiteral("expand")).isString())
        return expandSz(name, o.value(QStringLiteral("expand")).toString());
    // Keeps the value's compact JSON text by wrapping it in an array and cutting the brackets:
    // true becomes "[true]", then "true". toJson parses that form back.
    return {name, RawValue::Unusual,
            QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).chopped(1).mid(1)};
}

// A missing or unreadable file, or one whose top level is not an object, gives an empty root.
// write then starts a fresh file, and read finds no section.
QJsonObject readRoot(const QString &fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// What blockWrites changed, to be put back.
QString blockedFolder;
// Set only when setrlimit succeeded, so unblockWrites restores the limit and the SIGXFSZ handler
// once, and only after a real change.
bool sizeLimited = false;
rlimit oldLimit{};
void (*oldHandler)(int) = nullptr;

} // namespace

RegFixture::RegFixture() : m_dir(std::make_unique<QTemporaryDir>()) {
    m_base = m_dir->path();
    // Files named by TRegFile land inside the temporary folder from here on. The destructor does
    // not restore the variable.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_base));
}

RegFixture::~RegFixture() {
    // Lifts any block still active so that m_dir's destructor, which runs after this body, can
    // remove the folder.
    unblockWrites();
}

bool RegFixture::isValid() const {
    return m_dir->isValid();
}

QString RegFixture::storeKey() const {
    return QStringLiteral("Software\\Korvel\\Veskaro");
}

QString RegFixture::legacyKey() const {
    return QStringLiteral("Software\\Brennix\\Drummlet");
}

QString RegFixture::storeLocation() const {
    return m_base + QStringLiteral("/Korvel/Veskaro.json");
}

bool RegFixture::storeExists() const {
    // Tests the folder the file would sit in, not the file itself.
    return QFileInfo(storeLocation()).dir().exists();
}

bool RegFixture::write(const QString &keyPath, const QString &section, const RawValues &values) {
    // Read-modify-write: other sections and values in the file survive, and a value of the same
    // name is replaced.
    const QString fileName = TRegFile::fileForKeyPath(keyPath);
    QJsonObject root = readRoot(fileName);
    QJsonObject object = root.value(section).toObject();
    for (const RawValue &v : values)
        object.insert(v.name, toJson(v));
    root.insert(section, object);
    // Creates the folder chain first. A failed open or a short write returns false.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile f(fileName);
    const QByteArray data = QJsonDocument(root).toJson();
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

bool RegFixture::writeTextBytes(const QString &, const QString &, const QString &, const QByteArray &) {
    return false; // JSON holds texts, not their bytes
}

RawValues RegFixture::read(const QString &keyPath, const QString &section) const {
    const QJsonObject object = readRoot(TRegFile::fileForKeyPath(keyPath)).value(section).toObject();
    RawValues values;
    for (auto it = object.begin(); it != object.end(); ++it)
        values << fromJson(it.key(), it.value());
    return values;
}

QString RegFixture::storeFile() const {
    return storeLocation();
}

bool RegFixture::blockWrites(const QString &how, QString &whyNot) {
    if (how == QLatin1String("read-only folder")) {
        // Root ignores permission bits, so the block is declined rather than set up to stop
        // nothing.
        if (geteuid() == 0) {
            whyNot = QStringLiteral("running as root: a read-only folder does not stop root's writes");
            return false;
        }
        blockedFolder = QFileInfo(storeFile()).absolutePath();
        // The owner keeps read and search but loses write, so no file can be created or replaced
        // in the folder.
        return QFile::setPermissions(blockedFolder, QFile::ReadOwner | QFile::ExeOwner);
    }
    if (how == QLatin1String("disk full")) {
        // A file size limit makes the write fail like a full disk, for root as well.
        if (getrlimit(RLIMIT_FSIZE, &oldLimit) != 0) return false;
        rlimit small = oldLimit;
        // Only the soft limit drops, to 4096 bytes. With SIGXFSZ ignored, a write past that size
        // fails with an error instead of killing the process.
        small.rlim_cur = 4096;
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        sizeLimited = setrlimit(RLIMIT_FSIZE, &small) == 0;
        // If the limit could not be set, the previous handler goes back at once.
        if (!sizeLimited) std::signal(SIGXFSZ, oldHandler);
        return sizeLimited;
    }
    whyNot = QStringLiteral("no such way to block writes: ") + how;
    return false;
}

void RegFixture::unblockWrites() {
    if (!blockedFolder.isEmpty())
        QFile::setPermissions(blockedFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    blockedFolder.clear();
    if (sizeLimited) {
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldHandler);
    }
    sizeLimited = false;
}
