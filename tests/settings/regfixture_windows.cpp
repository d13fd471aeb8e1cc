// The stores of the tests as keys under a throw-away key HKEY_CURRENT_USER\Software\VeskaroTest\<id>.
#include "regfixture.h"

#include <QTemporaryDir>
#include <QUuid>

#include <cstring>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// Points into the string's own UTF-16 buffer. A temporary such as wide(keyPath + section) stays
// valid only to the end of that full expression.
const wchar_t *wide(const QString &s) {
    return reinterpret_cast<const wchar_t *>(s.utf16());
}

QByteArray utf16z(const QString &text) {
    // The text's UTF-16 units plus one NUL unit: "ab" gives 6 bytes.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
}

QString textOf(const QByteArray &bytes) {
    // Reads size/2 units, so an odd trailing byte is dropped.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

// A REG_SZ the way the program writes it: the text and one NUL, nothing else.
bool isPlainText(const QByteArray &bytes) {
    // Exactly one NUL, and only as the last unit. "ab\0" passes; "ab", "a\0b\0" and an odd byte
    // count fail.
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
    const QString text = textOf(bytes);
    return text.indexOf(QChar(0)) == text.size() - 1;
}

// Any shape the program would not write comes back Unusual with its raw bytes. That includes a
// DWORD not 4 bytes long, a text without its single final NUL, a multi-string not ending in two
// NUL units, or any other type.
RawValue fromRegistry(const QString &name, DWORD type, const QByteArray &bytes) {
    switch (type) {
    case REG_SZ:
        if (isPlainText(bytes)) return sz(name, textOf(bytes.chopped(2)));
        break;
    case REG_DWORD:
        if (bytes.size() == 4) {
            quint32 n = 0;
            std::memcpy(&n, bytes.constData(), 4);
            return dword(name, n);
        }
        break;
    case REG_BINARY:
        return binary(name, bytes);
    case REG_EXPAND_SZ:
        if (isPlainText(bytes)) return expandSz(name, textOf(bytes.chopped(2)));
        break;
    case REG_MULTI_SZ:
        // "a\0b\0\0" loses its last 4 bytes to become "a\0b", which splits into a and b.
        if (bytes.size() >= 4 && bytes.endsWith(QByteArray(4, '\0')))
            return multiSz(name, textOf(bytes.chopped(4)).split(QChar(0)));
        break;
    }
    return {name, RawValue::Unusual, bytes};
}

// Binary and Unusual are both stored as REG_BINARY with their raw bytes, so an Unusual value
// written here reads back as Binary.
QByteArray toRegistry(const RawValue &v, DWORD &type) {
    switch (v.type) {
    case RawValue::Sz:
        type = REG_SZ;
        return utf16z(v.data.toString());
    case RawValue::Dword: {
        type = REG_DWORD;
        const quint32 n = v.data.value<quint32>();
        return QByteArray(reinterpret_cast<const char *>(&n), 4);
    }
    case RawValue::ExpandSz:
        type = REG_EXPAND_SZ;
        return utf16z(v.data.toString());
    case RawValue::MultiSz:
        type = REG_MULTI_SZ;
        // Texts a and b become "a\0b\0\0": joined by NUL units, terminated by utf16z, then ended
        // by one more NUL unit.
        return utf16z(v.data.toStringList().join(QChar(0))) + QByteArray(2, '\0');
    case RawValue::Binary:
    case RawValue::Unusual:
        break;
    }
    type = REG_BINARY;
    return v.data.toByteArray();
}

// The section's key, created when missing; closed by the caller.
HKEY createSection(const QString &keyPath, const QString &section) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(keyPath + QLatin1Char('\\') + section), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool setValue(HKEY key, const QString &name, DWORD type, const QByteArray &bytes) {
    // Written from a copy with two more non-NUL bytes after the data, so that the registry cannot
    // take a NUL that happens to follow the data as the text's missing terminator.
    const QByteArray padded = bytes + "xx";
    // The size passed leaves out the "xx", so the stored data is exactly bytes.
    return RegSetValueExW(key, wide(name), 0, type, reinterpret_cast<const BYTE *>(padded.constData()),
                          DWORD(bytes.size())) == ERROR_SUCCESS;
}

} // namespace

RegFixture::RegFixture() {
    // A fresh UUID per fixture keeps concurrent test runs in separate keys.
    m_base = QStringLiteral("Software\\VeskaroTest\\") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

RegFixture::~RegFixture() {
    // Removes this fixture's whole tree. Its parent is deleted only if empty, since RegDeleteKeyW
    // fails on a key with subkeys.
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(m_base));
    // Gone only when no other test run still has its key there.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VeskaroTest");
}

bool RegFixture::isValid() const {
    return !m_base.isEmpty();
}

QString RegFixture::storeKey() const {
    return m_base + QStringLiteral("\\Korvel\\Veskaro");
}

QString RegFixture::legacyKey() const {
    return m_base + QStringLiteral("\\Brennix\\Drummlet");
}

QString RegFixture::storeLocation() const {
    return QStringLiteral("HKEY_CURRENT_USER\\") + storeKey();
}

bool RegFixture::storeExists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(storeKey()), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool RegFixture::write(const QString &keyPath, const QString &section, const RawValues &values) {
    const HKEY key = createSection(keyPath, section);
    if (!key) return false;
    bool ok = true;
    for (const RawValue &v : values) {
        DWORD type = REG_NONE;
        const QByteArray bytes = toRegistry(v, type);
        ok = ok && setValue(key, v.name, type, bytes);
    }
    RegCloseKey(key);
    return ok;
}

bool RegFixture::writeTextBytes(const QString &keyPath, const QString &section, const QString &name,
                                const QByteArray &bytes) {
    const HKEY key = createSection(keyPath, section);
    if (!key) return false;
    const bool ok = setValue(key, name, REG_SZ, bytes);
    RegCloseKey(key);
    return ok;
}

RawValues RegFixture::read(const QString &keyPath, const QString &section) const {
    RawValues values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(keyPath + QLatin1Char('\\') + section), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return values;
    // 16384 characters fits the longest value name the registry allows, plus its NUL.
    wchar_t name[16384];
    for (DWORD i = 0;; ++i) {
        // Reset on each pass, because RegEnumValueW overwrites it with the length of the name it
        // returns.
        DWORD length = 16384;
        // Enumeration ends at the first failure, normally the one after the last value. A failed
        // query below also ends the list early.
        if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Each value's raw type and bytes, asked for by name.
        DWORD type = REG_NONE;
        DWORD size = 0;
        // The first query passes no buffer and only learns the size. The second fills the buffer,
        // and left(size) trims it if it reports fewer bytes.
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        QByteArray bytes(size, '\0');
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(bytes.data()), &size) !=
            ERROR_SUCCESS)
            break;
        values << fromRegistry(QString::fromWCharArray(name, length), type, bytes.left(size));
    }
    RegCloseKey(key);
    return values;
}

QString RegFixture::storeFile() const {
    // The registry store has no file, so callers get an empty name.
    return {};
}

bool RegFixture::blockWrites(const QString &, QString &whyNot) {
    // No way of blocking is offered here, so every request fails with this reason.
    whyNot = QStringLiteral("the registry store has no file or folder to block");
    return false;
}

void RegFixture::unblockWrites() {}
