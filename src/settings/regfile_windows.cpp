// The store as a registry key under HKEY_CURRENT_USER, texts through the wide API.
#include "regfile.h"

#include <QByteArray>

#include <cstring>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

const wchar_t *wide(const QString &s) {
    return reinterpret_cast<const wchar_t *>(s.utf16());
}

// Closes the key it holds when it goes.
class Key {
public:
    Key() = default;
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    ~Key() {
        if (m_key) RegCloseKey(m_key);
    }
    HKEY *out() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The type and data of a value. A first try with a small buffer also tells the size of a longer
// value; it is read again at that size (again, should it grow in between).
LSTATUS queryValue(HKEY key, const QString &name, DWORD &type, QByteArray &data) {
    data.resize(512);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD size = DWORD(data.size());
        const LSTATUS rc =
            RegQueryValueExW(key, wide(name), nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size);
        if (rc == ERROR_SUCCESS) {
            data.resize(size);
            return rc;
        }
        if (rc != ERROR_MORE_DATA) return rc;
        data.resize(qMax(qsizetype(size), data.size() * 2));
    }
    return ERROR_MORE_DATA;
}

// A REG_SZ as stored by anyone: up to the first NUL, or all of it when there is none; a trailing
// odd byte is no character.
QString textOf(const QByteArray &data) {
    const auto *units = reinterpret_cast<const char16_t *>(data.constData());
    const qsizetype count = data.size() / 2;
    qsizetype length = 0;
    while (length < count && units[length] != 0)
        ++length;
    return QString::fromUtf16(units, length);
}

} // namespace

struct TRegFile::Backend {
    QString fullName;
    HKEY key = nullptr;

    static Stored storedOf(DWORD type, const QByteArray &data) {
        Stored s;
        if (type == REG_SZ) {
            s.type = Stored::String;
            s.text = textOf(data);
        } else if (type == REG_DWORD && data.size() == sizeof(quint32)) {
            quint32 n = 0;
            std::memcpy(&n, data.constData(), sizeof n);
            s.type = Stored::Integer;
            s.number = int(n);
        } else {
            s.type = Stored::Other;
        }
        return s;
    }

    static Stored readValue(HKEY key, const QString &name, const QString &where) {
        DWORD type = REG_NONE;
        QByteArray data;
        const LSTATUS rc = queryValue(key, name, type, data);
        if (rc == ERROR_SUCCESS) return storedOf(type, data);
        if (rc != ERROR_FILE_NOT_FOUND)
            qWarning("Settings value %s\\%s cannot be read: error %ld", qUtf8Printable(where),
                     qUtf8Printable(name), long(rc));
        return {};
    }

    bool setValue(HKEY section, const QString &name, DWORD type, const void *data, qsizetype size) const {
        const LSTATUS rc =
            RegSetValueExW(section, wide(name), 0, type, static_cast<const BYTE *>(data), DWORD(size));
        if (rc == ERROR_SUCCESS) return true;
        qWarning("Settings value %s cannot be written: error %ld", qUtf8Printable(name), long(rc));
        return false;
    }
};

QString TRegFile::fileForKeyPath(const QString &keyPath) {
    return QStringLiteral("HKEY_CURRENT_USER\\") + keyPath;
}

TRegFile::TRegFile(const QString &keyPath) : m_backend(std::make_unique<Backend>()) {
    m_backend->fullName = fileForKeyPath(keyPath);
    const LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, wide(keyPath), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS, nullptr, &m_backend->key, nullptr);
    if (rc != ERROR_SUCCESS) {
        // Reads then give the defaults and writes report failure.
        m_backend->key = nullptr;
        qWarning("Settings key %s cannot be opened: error %ld", qUtf8Printable(m_backend->fullName),
                 long(rc));
    }
}

TRegFile::~TRegFile() {
    if (m_backend->key) RegCloseKey(m_backend->key);
}

QString TRegFile::fileName() const {
    return m_backend->fullName;
}

QString TRegFile::setAsidePath() const {
    return {}; // a registry key is never unparsable
}

TRegFile::Stored TRegFile::read(const QString &section, const QString &key) const {
    if (!m_backend->key) return {};
    Key sub;
    if (RegOpenKeyExW(m_backend->key, wide(section), 0, KEY_QUERY_VALUE, sub.out()) != ERROR_SUCCESS)
        return {};
    return Backend::readValue(sub.get(), key, m_backend->fullName + QLatin1Char('\\') + section);
}

bool TRegFile::write(const QString &section, const std::vector<Value> &values) {
    if (!m_backend->key) return false;
    Key sub;
    const LSTATUS rc = RegCreateKeyExW(m_backend->key, wide(section), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, sub.out(), nullptr);
    if (rc != ERROR_SUCCESS) {
        qWarning("Settings key %s\\%s cannot be opened for writing: error %ld",
                 qUtf8Printable(m_backend->fullName), qUtf8Printable(section), long(rc));
        return false;
    }
    for (const Value &v : values) {
        bool asText = !v.isInteger;
        // An integer written over a value that is already a string stays a string.
        DWORD type = REG_NONE;
        if (v.isInteger &&
            RegQueryValueExW(sub.get(), wide(v.key), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS)
            asText = type == REG_SZ;
        bool ok = false;
        if (asText) {
            const QString text = v.isInteger ? QString::number(v.number) : v.text;
            ok = m_backend->setValue(sub.get(), v.key, REG_SZ, text.utf16(), (text.size() + 1) * 2);
        } else {
            const quint32 n = quint32(v.number);
            ok = m_backend->setValue(sub.get(), v.key, REG_DWORD, &n, sizeof n);
        }
        if (!ok) return false;
    }
    return true;
}

std::vector<TRegFile::Named> TRegFile::readLegacySystem(const QString &legacyKeyPath) {
    const QString where = legacyKeyPath + QStringLiteral("\\System");
    Key legacy;
    // Only read: the earlier vendor's key stays as it is.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(where), 0, KEY_READ, legacy.out()) != ERROR_SUCCESS) return {};
    if (RegQueryValueExW(legacy.get(), L"APP_PATH", nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return {};
    std::vector<Named> out;
    std::vector<wchar_t> name(16384); // the longest value name the registry allows, and its NUL
    for (DWORD i = 0;; ++i) {
        DWORD length = DWORD(name.size());
        if (RegEnumValueW(legacy.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break; // ERROR_NO_MORE_ITEMS, or a failure that ends the copy
        const QString valueName = QString::fromWCharArray(name.data(), length);
        DWORD type = REG_NONE;
        QByteArray data;
        if (queryValue(legacy.get(), valueName, type, data) != ERROR_SUCCESS) break;
        out.push_back({valueName, Backend::storedOf(type, data)});
    }
    return out;
}
