#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QReadWriteLock>
#include <QString>

#include <vector>

// The settings store: a registry-style key with sections of named values, each a string or a
// signed 32-bit integer. On this platform the key path "Software\A\B" is the JSON file
// <config>/A/B.json (config = the generic config location, XDG_CONFIG_HOME), holding
// {"Section": {"Name": "text" | integer, ...}}. Any other JSON type stands for a value type
// the program never writes: it exists, but reads as the caller's default.
//
// Texts, section and value names pass through CP932 on their way in and out, so a character
// outside that code page comes back as "?", as it did with the narrow-string registry API.
//
// Nothing is cached: every read reads the file and every write reaches it at once, atomically
// (a complete new file replaces the old one, or the old one stays). A file that cannot be parsed
// is renamed "<file>.corrupt-<date>-<time>" and the defaults apply.
//
// Safe for concurrent use within the process: reads share a re-entrant lock, writes and
// GetKeyExists hold it exclusively.
class TRegFile {
public:
    // Opens the store of keyPath (e.g. "Software\\Korvel\\Veskaro"), creating its folder when missing.
    explicit TRegFile(const QString &keyPath);
    TRegFile(const TRegFile &) = delete;
    TRegFile &operator=(const TRegFile &) = delete;

    // True when the section holds a value of that name, of any type.
    bool GetKeyExists(const QString &section, const QString &key) const;
    // The stored text; an integer value reads as its decimal text; otherwise def.
    QString GetKeyStr(const QString &section, const QString &key, const QString &def) const;
    // The stored integer, or a string value holding a decimal integer; otherwise def.
    int GetKeyInt(const QString &section, const QString &key, int def) const;
    // Writes a string value, replacing any earlier value of that name. False when the file could
    // not be written; the previous file is then unchanged.
    bool SetKeyStr(const QString &section, const QString &key, const QString &text);
    // Writes an integer value; an existing string value of that name gets the decimal text and stays
    // a string. False when the file could not be written; the previous file is then unchanged.
    bool SetKeyInt(const QString &section, const QString &key, int value);

    // A value to write with SetKeys: a string, or an integer by the rule of SetKeyInt.
    struct Value {
        QString key;
        QString text;
        int number = 0;
        bool isInteger = false;
        static Value str(const QString &key, const QString &text) { return {key, text, 0, false}; }
        static Value integer(const QString &key, int number) { return {key, QString(), number, true}; }
    };
    // Several values of one section in a single write of the file: all of them, or (false)
    // none.
    bool SetKeys(const QString &section, const std::vector<Value> &values);

    // The file behind the store.
    QString fileName() const { return m_fileName; }
    // Where the last unparsable file was kept aside, or empty.
    QString setAsidePath() const;

    // The file that holds the key path ("Software\\Korvel\\Veskaro" → <config>/Korvel/Veskaro.json).
    static QString fileForKeyPath(const QString &keyPath);

private:
    enum class Load { Ok, Missing, Unreadable, Corrupt };
    Load load(QJsonObject &root) const;
    bool loadForWrite(QJsonObject &root);
    bool store(const QJsonObject &root);
    bool setAside() const;

    QString m_fileName;
    mutable QMutex m_asideMutex; // readers may meet a corrupt file at the same time
    mutable QString m_setAsidePath;
    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
};

// Copies the values of the earlier vendor's store (section "System" of legacyKeyPath) into store,
// each under its own name and with its type; values of other types are skipped. Runs only when
// store lacks "APP_PATH" and the legacy section holds "APP_PATH". Silent: any failure ends the
// copy, keeping what was copied. Returns the number of values copied.
int MigrateLegacySettings(TRegFile &store,
                          const QString &legacyKeyPath = QStringLiteral("Software\\Brennix\\Drummlet"));

// The start-up writes: APP_PATH (program folder), APP_NAME (executable file name), APP_VER (four-part
// version).
void WriteStartupValues(TRegFile &store);
