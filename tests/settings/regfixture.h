#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <memory>

class QTemporaryDir;

// A value as the store holds it, seen past TRegFile: name, registry type and data. The JSON file
// holds the types the program never writes as JSON values of other kinds: REG_BINARY an array of
// byte values, REG_MULTI_SZ an array of texts, REG_EXPAND_SZ an object {"expand": text}.
struct RawValue {
    enum Type {
        Sz,       // data: QString
        Dword,    // data: quint32
        Binary,   // data: QByteArray
        ExpandSz, // data: QString
        MultiSz,  // data: QStringList
        Unusual,  // data: QByteArray, what no other type describes (a REG_SZ without its one NUL,
                  // a JSON true, null, fraction...)
    };
    QString name;
    Type type = Sz;
    QVariant data;
    bool operator==(const RawValue &) const = default;
};
using RawValues = QList<RawValue>;

inline RawValue sz(const QString &name, const QString &text) {
    return {name, RawValue::Sz, text};
}
// The 32-bit image of number (-1 and 4294967295 are the same value).
inline RawValue dword(const QString &name, qint64 number) {
    return {name, RawValue::Dword, QVariant::fromValue(quint32(number))};
}
inline RawValue binary(const QString &name, const QByteArray &bytes) {
    return {name, RawValue::Binary, bytes};
}
inline RawValue expandSz(const QString &name, const QString &text) {
    return {name, RawValue::ExpandSz, text};
}
inline RawValue multiSz(const QString &name, const QStringList &texts) {
    return {name, RawValue::MultiSz, texts};
}

// One line per value, sorted by name: what the tests compare.
inline QString describe(RawValues values) {
    std::sort(values.begin(), values.end(),
              [](const RawValue &a, const RawValue &b) { return a.name < b.name; });
    static const char *const names[] = {"REG_SZ",        "REG_DWORD",    "REG_BINARY",
                                        "REG_EXPAND_SZ", "REG_MULTI_SZ", "unusual"};
    QString out;
    for (const RawValue &v : values) {
        QString data;
        if (v.type == RawValue::Dword)
            data = QString::number(v.data.value<quint32>());
        else if (v.type == RawValue::Binary || v.type == RawValue::Unusual)
            data = QString::fromLatin1(v.data.toByteArray().toHex(' '));
        else if (v.type == RawValue::MultiSz)
            data = v.data.toStringList().join(QLatin1Char('|'));
        else
            data = v.data.toString();
        out += v.name + QLatin1Char(' ') + QLatin1String(names[v.type]) + QLatin1Char(' ') + data +
               QLatin1Char('\n');
    }
    return out;
}

// A fresh, empty place for the stores of one test, removed afterwards, and the stores' contents
// written and read directly: a config folder of its own (XDG_CONFIG_HOME) for the JSON files, a
// throw-away key under HKEY_CURRENT_USER\Software\VeskaroTest for the registry.
class RegFixture {
public:
    RegFixture();
    ~RegFixture();
    RegFixture(const RegFixture &) = delete;
    RegFixture &operator=(const RegFixture &) = delete;

    bool isValid() const;
    QString storeKey() const;
    QString legacyKey() const;
    // Where the store of storeKey() lives, as TRegFile::fileName() names it.
    QString storeLocation() const;
    bool storeExists() const;

    // Adds the values to the section, creating key and section when missing.
    bool write(const QString &keyPath, const QString &section, const RawValues &values);
    // A REG_SZ holding exactly these bytes; false where texts have no byte image (the JSON file).
    bool writeTextBytes(const QString &keyPath, const QString &section, const QString &name,
                        const QByteArray &bytes);
    // All values of the section; empty when it does not exist.
    RawValues read(const QString &keyPath, const QString &section) const;

    // The JSON file of the store, or empty where the store is no file.
    QString storeFile() const;
    // Makes writes to the store fail in the way named ("read-only folder", "disk full") until
    // unblockWrites(); false with the reason when that cannot be done here.
    bool blockWrites(const QString &how, QString &whyNot);
    void unblockWrites();

private:
    QString m_base; // the config folder, or the throw-away key
    std::unique_ptr<QTemporaryDir> m_dir;
};
