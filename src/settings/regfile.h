#pragma once

#include <QReadWriteLock>
#include <QString>

#include <memory>
#include <vector>

// The settings store: a registry-style key with sections of named values, each a string or a
// signed 32-bit integer. Two back ends, one per platform:
// - Windows: the registry key HKEY_CURRENT_USER\<key path>, each section a subkey of it, strings
//   REG_SZ and integers REG_DWORD. Values of other registry types exist but read as the caller's
//   default.
// - Linux: the key path "Software\A\B" is the JSON file <config>/A/B.json (config = the generic
//   config location, XDG_CONFIG_HOME), holding {"Section": {"Name": "text" | integer, ...}}. Any
//   other JSON type stands for a value type the program never writes: it exists, but reads as the
//   caller's default. Every write replaces the file atomically (a complete new file, or the old one
//   stays); a file that cannot be parsed is renamed "<file>.corrupt-<date>-<time>" and the defaults
//   apply.
//
// Texts, section and value names are kept whole (all of Unicode) by both. Nothing is cached: every
// read reads the store and every write reaches it at once.
//
// Safe for concurrent use within the process: reads share a re-entrant lock, writes and
// GetKeyExists hold it exclusively.
class TRegFile {
public:
    // Opens the store of keyPath (e.g. "Software\\Korvel\\Veskaro"), creating it when missing.
    explicit TRegFile(const QString &keyPath);
    ~TRegFile();
    TRegFile(const TRegFile &) = delete;
    TRegFile &operator=(const TRegFile &) = delete;

    // True when the section holds a value of that name, of any type.
    bool GetKeyExists(const QString &section, const QString &key) const;
    // The stored text; an integer value reads as its decimal text; otherwise def.
    QString GetKeyStr(const QString &section, const QString &key, const QString &def) const;
    // The stored integer, or a string value holding a decimal integer; otherwise def.
    int GetKeyInt(const QString &section, const QString &key, int def) const;
    // Writes a string value, replacing any earlier value of that name. False when the store could
    // not be written; the previous value is then unchanged.
    bool SetKeyStr(const QString &section, const QString &key, const QString &text);
    // Writes an integer value; an existing string value of that name gets the decimal text and stays
    // a string. False when the store could not be written; the previous value is then unchanged.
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
    // Several values of one section. The JSON file takes them in a single write: all of them, or
    // (false) none. The registry takes them one by one and stops (false) at the first that fails.
    bool SetKeys(const QString &section, const std::vector<Value> &values);

    // Where the store lives: the JSON file, or the registry key's full name
    // ("HKEY_CURRENT_USER\\Software\\Korvel\\Veskaro").
    QString fileName() const;
    // Where the last unparsable file was kept aside, or empty (always empty for the registry).
    QString setAsidePath() const;

    // Where the key path lives ("Software\\Korvel\\Veskaro" → <config>/Korvel/Veskaro.json, or
    // HKEY_CURRENT_USER\Software\Korvel\Veskaro).
    static QString fileForKeyPath(const QString &keyPath);

private:
    // A value as the back end holds it; Missing when the section or the value does not exist.
    struct Stored {
        enum Type { Missing, String, Integer, Other } type = Missing;
        QString text;
        int number = 0;
    };
    struct Named {
        QString name;
        Stored value;
    };
    // The platform back end (regfile_linux.cpp, regfile_windows.cpp).
    struct Backend;
    Stored read(const QString &section, const QString &key) const;
    bool write(const QString &section, const std::vector<Value> &values);
    // The values of section "System" of the legacy key, in the back end's order; empty unless it
    // holds "APP_PATH". Ends early, keeping what was read, when reading fails.
    static std::vector<Named> readLegacySystem(const QString &legacyKeyPath);
    friend int MigrateLegacySettings(TRegFile &store, const QString &legacyKeyPath);

    std::unique_ptr<Backend> m_backend;
    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
};

// Copies the values of the earlier vendor's store (section "System" of legacyKeyPath, only read)
// into store, each under its own name and with its type; values of other types are skipped. Runs
// only when store lacks "APP_PATH" and the legacy section holds "APP_PATH". Silent: any failure
// ends the copy, keeping what was copied. Returns the number of values copied.
int MigrateLegacySettings(TRegFile &store,
                          const QString &legacyKeyPath = QStringLiteral("Software\\Brennix\\Drummlet"));

// The start-up writes: APP_PATH (program folder), APP_NAME (executable file name), APP_VER (four-part
// version).
void WriteStartupValues(TRegFile &store);
