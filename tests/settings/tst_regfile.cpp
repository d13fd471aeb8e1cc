// The settings store: read and write rules, migration, damaged files and failed writes, against
// the platform's back end (the registry, or the JSON file); regfixture_*.cpp sees the stored
// values past TRegFile.
#include "regfile.h"
#include "regfixture.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Section name shared by every row, including stored(); all seeded and checked values live under
// it.
const QString System = u"System"_s;
// Rows use it to check that a text of several kilobytes comes back whole through GetKeyStr,
// SetKeyStr and the raw-byte decoding, with nothing cut off.
const QString Long = u"長い値 "_s.repeated(1500); // 6000 characters, several KB

// Gives an empty array when the file cannot be opened, so a missing file and an empty one compare
// alike. corruptFileKeptAside therefore also checks that the file is gone.
QByteArray readAll(const QString &fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folder first, because a fresh fixture's store folder may not exist yet.
// Returns true only if the file opened and every byte was written.
bool writeAll(const QString &fileName, const QByteArray &data) {
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Raw UTF-16 code units in host byte order, two bytes per QChar, with no terminating NUL. For
// example, "abc" gives 6 bytes. Rows add NULs or stray bytes themselves.
QByteArray utf16(const QString &text) {
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

} // namespace

// Every row runs against its own RegFixture made in init(), so no stored value carries over from
// one row to the next.
class TestRegFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keyPathToLocation();
    void rules_data();
    void rules();
    void storedTextForms_data();
    void storedTextForms();
    void migration_data();
    void migration();
    void startupWritesFollowMigration();
    void otherJsonTypes_data();
    void otherJsonTypes();
    void corruptFileKeptAside_data();
    void corruptFileKeptAside();
    void unparsableLegacyFileIgnored();
    void failedWriteKeepsStore_data();
    void failedWriteKeepsStore();
    void unchangedValuesNotRewritten_data();
    void unchangedValuesNotRewritten();

private:
    // Replaced before each test function and each data row, and released in cleanup().
    std::unique_ptr<RegFixture> m_fx;
    // Reads the System section through the fixture rather than through TRegFile, so checks see
    // what the back end actually holds and not what the store object may keep in memory.
    RawValues stored() const { return m_fx->read(m_fx->storeKey(), System); }
};

void TestRegFile::init() {
    // A fresh place for the stores of every row.
    m_fx = std::make_unique<RegFixture>();
    // A fixture that could not be set up stops the row before any store is opened.
    QVERIFY(m_fx->isValid());
}

void TestRegFile::cleanup() {
    // Dropping the fixture here means the next init() starts from a new one.
    m_fx.reset();
}

// Constructing a TRegFile is enough to create the store. storeExists goes from false to true, its
// file name matches the static fileForKeyPath mapping, and with nothing set aside setAsidePath is
// empty.
void TestRegFile::keyPathToLocation() {
    QVERIFY(!m_fx->storeExists());
    TRegFile store(m_fx->storeKey());
    QVERIFY(m_fx->storeExists());
    QCOMPARE(store.fileName(), m_fx->storeLocation());
    QCOMPARE(TRegFile::fileForKeyPath(m_fx->storeKey()), m_fx->storeLocation());
    QCOMPARE(store.setAsidePath(), QString());
}

// Each row is one operation on one key. arg is the default for reads and the value for writes,
// converted with toInt for the integer operations. after is checked only for the Set operations,
// while read rows are checked against initial.
void TestRegFile::rules_data() {
    QTest::addColumn<RawValues>("initial"); // values of "System"; none: no section
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("arg"); // default or value written
    QTest::addColumn<QString>("result");
    QTest::addColumn<RawValues>("after"); // values of "System" after a write

    // Serves both as "write no section" in initial and as the unused after of read rows.
    const RawValues none;
    // Reads.
    QTest::newRow("int: text holding a number") << RawValues{sz("COM-PORT", "5")} << "GetKeyInt"
                                                << "COM-PORT"
                                                << "3"
                                                << "5" << none;
    QTest::newRow("int: integer") << RawValues{dword("COM-PORT", 4)} << "GetKeyInt"
                                  << "COM-PORT"
                                  << "3"
                                  << "4" << none;
    QTest::newRow("int: negative") << RawValues{dword("SiteNameCBItemIndex", -1)} << "GetKeyInt"
                                   << "SiteNameCBItemIndex"
                                   << "0"
                                   << "-1" << none;
    // 4294967294 as a signed 32-bit value is 4294967294 - 4294967296 = -2, so the read gives -2
    // rather than the default 5.
    QTest::newRow("int: DWORD above 2^31 is negative") << RawValues{dword("X", 4294967294)} << "GetKeyInt"
                                                       << "X"
                                                       << "5"
                                                       << "-2" << none;
    // A text counts as a number only when all of it parses, so "12abc" gives the default 9, not
    // 12.
    QTest::newRow("int: 12abc gives default") << RawValues{sz("X", "12abc")} << "GetKeyInt"
                                              << "X"
                                              << "9"
                                              << "9" << none;
    QTest::newRow("int: empty text gives default") << RawValues{sz("X", "")} << "GetKeyInt"
                                                   << "X"
                                                   << "9"
                                                   << "9" << none;
    QTest::newRow("int: missing value") << RawValues{dword("Y", 1)} << "GetKeyInt"
                                        << "X"
                                        << "-1"
                                        << "-1" << none;
    // initial is empty, so rules() writes nothing and the default 3 comes back from a missing
    // section.
    QTest::newRow("int: no section") << none << "GetKeyInt"
                                     << "COM-PORT"
                                     << "3"
                                     << "3" << none;
    // Binary, expandable and multi-text values are never read as integers, even when their content
    // would parse as 5. The next two rows cover the other types.
    QTest::newRow("int: binary") << RawValues{binary("X", "\x05\0\0\0"_ba)} << "GetKeyInt"
                                 << "X"
                                 << "9"
                                 << "9" << none;
    QTest::newRow("int: expandable text") << RawValues{expandSz("X", "5")} << "GetKeyInt"
                                          << "X"
                                          << "9"
                                          << "9" << none;
    QTest::newRow("int: multi text") << RawValues{multiSz("X", {"5"})} << "GetKeyInt"
                                     << "X"
                                     << "9"
                                     << "9" << none;
    QTest::newRow("str: text") << RawValues{sz("DataFolder", "/d/")} << "GetKeyStr"
                               << "DataFolder"
                               << "def"
                               << "/d/" << none;
    // An integer read as text is its signed decimal form: -7 gives "-7".
    QTest::newRow("str: integer as text") << RawValues{dword("X", -7)} << "GetKeyStr"
                                          << "X"
                                          << "def"
                                          << "-7" << none;
    QTest::newRow("str: missing") << RawValues{sz("Y", "y")} << "GetKeyStr"
                                  << "X"
                                  << "def"
                                  << "def" << none;
    // Only plain text and integers convert to text. This row and the next two get "def" for the
    // other types.
    QTest::newRow("str: binary") << RawValues{binary("X", "ab")} << "GetKeyStr"
                                 << "X"
                                 << "def"
                                 << "def" << none;
    QTest::newRow("str: expandable text") << RawValues{expandSz("X", "%TEMP%")} << "GetKeyStr"
                                          << "X"
                                          << "def"
                                          << "def" << none;
    QTest::newRow("str: multi text") << RawValues{multiSz("X", {"a", "b"})} << "GetKeyStr"
                                     << "X"
                                     << "def"
                                     << "def" << none;
    // The emoji lies outside CP932, so the read must return it unchanged and not as "a?b".
    // tst_utils shows that a CP932 round trip gives "a?b".
    QTest::newRow("str: outside CP932 whole") << RawValues{sz("X", u"a😀b"_s)} << "GetKeyStr"
                                              << "X"
                                              << "" << u"a😀b"_s << none;
    QTest::newRow("str: long") << RawValues{sz("X", Long)} << "GetKeyStr"
                               << "X"
                               << "" << Long << none;
    QTest::newRow("exists: text") << RawValues{sz("APP_PATH", "/p/")} << "GetKeyExists"
                                  << "APP_PATH"
                                  << ""
                                  << "true" << none;
    // Existence does not depend on type: even an empty binary value counts.
    QTest::newRow("exists: binary") << RawValues{binary("X", {})} << "GetKeyExists"
                                    << "X"
                                    << ""
                                    << "true" << none;
    QTest::newRow("exists: missing") << RawValues{dword("Y", 1)} << "GetKeyExists"
                                     << "X"
                                     << ""
                                     << "false" << none;
    QTest::newRow("exists: no section") << none << "GetKeyExists"
                                        << "X"
                                        << ""
                                        << "false" << none;
    // Writes.
    QTest::newRow("setint: on text stays text")
        << RawValues{sz("COM-PORT", "5"), dword("K", 1)} << "SetKeyInt"
        << "COM-PORT"
        << "7"
        << "7" << RawValues{sz("COM-PORT", "7"), dword("K", 1)};
    // With no existing value, SetKeyInt stores an integer. Over a plain text (the row above) it
    // keeps the text type and writes "7".
    QTest::newRow("setint: new is integer") << none << "SetKeyInt"
                                            << "COM-PORT"
                                            << "7"
                                            << "7" << RawValues{dword("COM-PORT", 7)};
    QTest::newRow("setint: on integer") << RawValues{dword("X", 1)} << "SetKeyInt"
                                        << "X"
                                        << "-2"
                                        << "-2" << RawValues{dword("X", -2)};
    // Over binary or expandable text, SetKeyInt replaces the value with an integer. Only a plain
    // text keeps its type.
    QTest::newRow("setint: on binary") << RawValues{binary("X", "a")} << "SetKeyInt"
                                       << "X"
                                       << "2"
                                       << "2" << RawValues{dword("X", 2)};
    QTest::newRow("setint: on expandable text") << RawValues{expandSz("X", "1")} << "SetKeyInt"
                                                << "X"
                                                << "2"
                                                << "2" << RawValues{dword("X", 2)};
    // SetKeyStr does not keep an integer type: the value becomes text and K is left as it was.
    QTest::newRow("setstr: on integer") << RawValues{dword("X", 1), sz("K", "k")} << "SetKeyStr"
                                        << "X"
                                        << "v"
                                        << "v" << RawValues{sz("X", "v"), sz("K", "k")};
    // An empty text is stored as an existing empty text value, not removed.
    QTest::newRow("setstr: empty") << none << "SetKeyStr"
                                   << "X"
                                   << ""
                                   << "" << RawValues{sz("X", "")};
    // Mended: texts once passed through CP932 and came back with "?" for what it lacks.
    QTest::newRow("setstr: outside CP932 whole")
        << none << "SetKeyStr"
        << "SiteNameCB0" << u"現場😀"_s << u"現場😀"_s << RawValues{sz("SiteNameCB0", u"現場😀"_s)};
    // The long text is written and read back whole, and the existing K is kept beside it.
    QTest::newRow("setstr: long") << RawValues{sz("K", "k")} << "SetKeyStr"
                                  << "X" << Long << Long << RawValues{sz("K", "k"), sz("X", Long)};
    // Several values in one call: a text, and an integer "N" = 3 over a text that stays one.
    QTest::newRow("setkeys: text and integer at once")
        << RawValues{sz("N", "1"), dword("K", 1)} << "SetKeys"
        << "X"
        << "v"
        << "v" << RawValues{sz("X", "v"), sz("N", "3"), dword("K", 1)};
}

// Compares the operation's result, then the whole System section against after for writes and
// against initial for reads.
void TestRegFile::rules() {
    QFETCH(RawValues, initial);
    QFETCH(QString, op);
    QFETCH(QString, key);
    QFETCH(QString, arg);
    QFETCH(QString, result);
    QFETCH(RawValues, after);

    // Seeding happens before the store is opened, so the store sees the seeded values. Rows with
    // an empty initial leave the section absent.
    if (!initial.isEmpty()) QVERIFY(m_fx->write(m_fx->storeKey(), System, initial));
    TRegFile store(m_fx->storeKey());
    QString got;
    // Each Set operation reads its value back through the same store with an unlikely default
    // (-999 or "-"). A write that silently did nothing shows up as that default.
    if (op == "GetKeyInt") {
        got = QString::number(store.GetKeyInt(System, key, arg.toInt()));
    } else if (op == "GetKeyStr") {
        got = store.GetKeyStr(System, key, arg);
    } else if (op == "GetKeyExists") {
        got = store.GetKeyExists(System, key) ? u"true"_s : u"false"_s;
    } else if (op == "SetKeyInt") {
        QVERIFY(store.SetKeyInt(System, key, arg.toInt()));
        got = QString::number(store.GetKeyInt(System, key, -999));
    } else if (op == "SetKeyStr") {
        QVERIFY(store.SetKeyStr(System, key, arg));
        got = store.GetKeyStr(System, key, u"-"_s);
    } else if (op == "SetKeys") {
        // N is seeded as the text "1", so writing integer 3 through SetKeys leaves it as the text
        // "3", matching the SetKeyInt rule.
        QVERIFY(store.SetKeys(System, {TRegFile::Value::str(key, arg), TRegFile::Value::integer(u"N"_s, 3)}));
        got = store.GetKeyStr(System, key, u"-"_s);
    }
    QCOMPARE(got, result);
    // A read changes nothing; a write leaves exactly these values and types.
    QCOMPARE(describe(stored()), describe(op.startsWith("Set") ? after : initial));
}

// Raw REG_SZ bytes as another writer might leave them. The text ends at the first NUL code unit,
// and a trailing odd byte is dropped.
void TestRegFile::storedTextForms_data() {
    QTest::addColumn<QByteArray>("bytes"); // of a REG_SZ
    QTest::addColumn<QString>("text");
    QTest::newRow("with its NUL") << utf16(u"現場"_s) + QByteArray(2, '\0') << u"現場"_s;
    QTest::newRow("without NUL") << utf16(u"現場"_s) << u"現場"_s;
    // "abc" plus "x" is 7 bytes. Three whole code units give "abc", and the lone byte is ignored.
    QTest::newRow("odd byte size") << utf16(u"abc"_s) + "x" << u"abc"_s;
    // Nine bytes: one NUL code unit ends "abc", and the odd byte after it is ignored.
    QTest::newRow("odd byte size after NUL") << utf16(u"abc"_s) + QByteArray(3, '\0') << u"abc"_s;
    QTest::newRow("ends at the first NUL")
        << utf16(u"ab"_s) + QByteArray(2, '\0') + utf16(u"cd"_s) << u"ab"_s;
    // No bytes at all read as an empty text, not as the default "def".
    QTest::newRow("no bytes") << QByteArray() << QString();
    QTest::newRow("long without NUL") << utf16(Long) << Long;
}

// Texts as other programs may have stored them.
void TestRegFile::storedTextForms() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // writeTextBytes fails on the JSON back end, which stores texts and not bytes, so the row is
    // skipped there.
    if (!m_fx->writeTextBytes(m_fx->storeKey(), System, u"X"_s, bytes))
        QSKIP("the JSON file holds texts, not their bytes");
    const TRegFile store(m_fx->storeKey());
    QCOMPARE(store.GetKeyStr(System, u"X"_s, u"def"_s), text);
}

// legacy is written under legacySection of the legacy key. copied is the count
// MigrateLegacySettings must return.
void TestRegFile::migration_data() {
    QTest::addColumn<RawValues>("legacy"); // values of the legacy section; none: no legacy key
    QTest::addColumn<QString>("legacySection");
    QTest::addColumn<RawValues>("initial"); // values of the store's "System"
    QTest::addColumn<int>("copied");
    QTest::addColumn<RawValues>("after");

    const RawValues none;
    // Eight values of five types. Only the five plain-text and integer ones are copied, with their
    // types, which gives copied = 5. Binary, expandable and multi-text values are left behind.
    const RawValues full{
        sz("APP_PATH", "C:\\Old\\"),       sz("DataFolder", "D:\\Data\\"), dword("COM-PORT", 5),
        dword("LangType", 1041),           sz("SiteNameCB0", u"現場😀"_s),  binary("Bin", "\x01\x02"),
        expandSz("Home", "%USERPROFILE%"), multiSz("Multi", {"a", "b"})};
    QTest::newRow("texts and integers with their types")
        << full << System << none << 5
        << RawValues{sz("APP_PATH", "C:\\Old\\"), sz("DataFolder", "D:\\Data\\"), dword("COM-PORT", 5),
                     dword("LangType", 1041), sz("SiteNameCB0", u"現場😀"_s)};
    // With APP_PATH already in the store, nothing is copied (0) and the store's own value stays.
    QTest::newRow("store already has APP_PATH") << full << System << RawValues{sz("APP_PATH", "/opt/v/")} << 0
                                                << RawValues{sz("APP_PATH", "/opt/v/")};
    // A legacy section without APP_PATH copies nothing, even though it holds other values.
    QTest::newRow("legacy section lacks APP_PATH")
        << RawValues{dword("COM-PORT", 5), sz("DataFolder", "D:\\")} << System << none << 0 << none;
    // Values under a section other than System are not migrated.
    QTest::newRow("legacy lacks System") << full << u"Other"_s << none << 0 << none;
    QTest::newRow("no legacy key") << none << System << none << 0 << none;
}

void TestRegFile::migration() {
    QFETCH(RawValues, legacy);
    QFETCH(QString, legacySection);
    QFETCH(RawValues, initial);
    QFETCH(int, copied);
    QFETCH(RawValues, after);

    // Writing only non-empty seeds means the "no legacy key" row really has no legacy key.
    if (!legacy.isEmpty()) QVERIFY(m_fx->write(m_fx->legacyKey(), legacySection, legacy));
    if (!initial.isEmpty()) QVERIFY(m_fx->write(m_fx->storeKey(), System, initial));
    TRegFile store(m_fx->storeKey());
    QCOMPARE(MigrateLegacySettings(store, m_fx->legacyKey()), copied);
    QCOMPARE(describe(stored()), describe(after));
    // The earlier vendor's values are only read.
    QCOMPARE(describe(m_fx->read(m_fx->legacyKey(), legacySection)), describe(legacy));
}

// Migration copies three values. Then WriteStartupValues overwrites APP_PATH and APP_NAME with
// this program's own folder (with a trailing '/') and file name, and adds APP_VER, while the
// migrated COM-PORT 5 stays.
void TestRegFile::startupWritesFollowMigration() {
    QVERIFY(m_fx->write(m_fx->legacyKey(), System,
                        {sz("APP_PATH", "C:\\Old\\"), sz("APP_NAME", "old.exe"), dword("COM-PORT", 5)}));
    TRegFile store(m_fx->storeKey());
    QCOMPARE(MigrateLegacySettings(store, m_fx->legacyKey()), 3);
    // Runs after migration, so its values replace the copied APP_PATH and APP_NAME.
    WriteStartupValues(store);
    QCOMPARE(describe(stored()),
             describe({sz("APP_PATH", QCoreApplication::applicationDirPath() + '/'),
                       sz("APP_NAME", QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                       sz("APP_VER", QStringLiteral(VESKARO_VERSION)), dword("COM-PORT", 5)}));
    // A second run copies nothing.
    QVERIFY(m_fx->write(m_fx->legacyKey(), System, {sz("APP_PATH", "C:\\Old\\"), dword("COM-PORT", 9)}));
    // The store now holds APP_PATH, so the second migration copies 0, and COM-PORT keeps 5 instead
    // of taking the legacy 9.
    QCOMPARE(MigrateLegacySettings(store, m_fx->legacyKey()), 0);
    QCOMPARE(store.GetKeyInt(System, u"COM-PORT"_s, 3), 5);
}

// JSON types TRegFile does not write. 4294967296 is 2^32, one past the largest 32-bit unsigned
// value.
void TestRegFile::otherJsonTypes_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("true") << "true"_ba;
    QTest::newRow("null") << "null"_ba;
    QTest::newRow("fraction") << "1.5"_ba;
    // Whole, but too large for a DWORD, so it is not read as an integer.
    QTest::newRow("beyond 32 bits") << "4294967296"_ba;
    QTest::newRow("object") << R"({"a":1})"_ba;
}

// JSON values the program never writes exist, read as the default and give way to a write.
void TestRegFile::otherJsonTypes() {
    QFETCH(QByteArray, json);
    // Only the JSON back end has a file to hand-write.
    if (m_fx->storeFile().isEmpty()) QSKIP("the registry store has no JSON file");
    // Builds {"System":{"X":<json>}} around each row's value.
    QVERIFY(writeAll(m_fx->storeFile(), R"({"System":{"X":)" + json + "}}"));
    TRegFile store(m_fx->storeKey());
    // The value counts as existing, yet both typed reads fall back to their defaults.
    QVERIFY(store.GetKeyExists(System, u"X"_s));
    QCOMPARE(store.GetKeyInt(System, u"X"_s, 5), 5);
    QCOMPARE(store.GetKeyStr(System, u"X"_s, u"def"_s), u"def"_s);
    // The write replaces the odd value with a plain integer 2.
    QVERIFY(store.SetKeyInt(System, u"X"_s, 2));
    QCOMPARE(describe(stored()), describe({dword("X", 2)}));
}

// Contents that cannot serve as a store: truncated JSON, an empty file, a top-level array, and a
// section that is not an object.
void TestRegFile::corruptFileKeptAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("cut short") << QByteArray(R"({"System":{"COM-PORT":)");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("section not an object") << QByteArray(R"({"System":5})");
}

void TestRegFile::corruptFileKeptAside() {
    QFETCH(QByteArray, content);
    const QString file = m_fx->storeFile();
    if (file.isEmpty()) QSKIP("the registry store has no file to damage");
    QVERIFY(writeAll(file, content));
    // Must be registered before the constructor runs. The row also fails if this warning is not
    // emitted.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot be parsed; kept as .*corrupt-"_s));
    TRegFile store(m_fx->storeKey());

    // The damaged file is moved aside under a Veskaro.json.corrupt-* name. There is exactly one
    // such file, its bytes are unchanged, and the original path is gone. The store then starts
    // empty (default 3), and a write creates a new file holding only COM-PORT 4.
    const QStringList aside = QFileInfo(file).dir().entryList({u"Veskaro.json.corrupt-*"_s}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(store.setAsidePath(), QFileInfo(file).dir().filePath(aside.first()));
    QCOMPARE(readAll(store.setAsidePath()), content);
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(store.GetKeyInt(System, u"COM-PORT"_s, 3), 3);
    QVERIFY(store.SetKeyInt(System, u"COM-PORT"_s, 4));
    QCOMPARE(describe(stored()), describe({dword("COM-PORT", 4)}));
}

// A truncated legacy file gives a migration of 0 and an empty store. Unlike a damaged store file,
// it is left in place byte for byte and is not moved aside.
void TestRegFile::unparsableLegacyFileIgnored() {
    if (m_fx->storeFile().isEmpty()) QSKIP("a registry key cannot be unparsable");
    const QString legacyFile = TRegFile::fileForKeyPath(m_fx->legacyKey());
    QVERIFY(writeAll(legacyFile, R"({"System": {"APP_PATH":"C:\\Old\\",)"));
    TRegFile store(m_fx->storeKey());
    QCOMPARE(MigrateLegacySettings(store, m_fx->legacyKey()), 0);
    QCOMPARE(describe(stored()), QString());
    // Proves the legacy file is neither rewritten nor renamed.
    QCOMPARE(readAll(legacyFile), R"({"System": {"APP_PATH":"C:\\Old\\",)"_ba);
}

// Ways of making the store's folder refuse writes. blockWrites may not support a way on this
// platform, in which case the row is skipped with its reason.
void TestRegFile::failedWriteKeepsStore_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only folder") << u"read-only folder"_s;
    QTest::newRow("disk full") << u"disk full"_s;
}

// Stores two values first, so there is a non-empty state that the failed write must not disturb.
void TestRegFile::failedWriteKeepsStore() {
    QFETCH(QString, how);
    TRegFile store(m_fx->storeKey());
    QVERIFY(store.SetKeyStr(System, u"DataFolder"_s, u"/data/"_s));
    QVERIFY(store.SetKeyInt(System, u"COM-PORT"_s, 5));
    // Captured through the fixture, not the store, so the check below compares persisted values.
    const QString before = describe(stored());

    QString whyNot;
    // whyNot receives the reason when this platform cannot block writes in the requested way.
    if (!m_fx->blockWrites(how, whyNot)) QSKIP(qPrintable(whyNot));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Veskaro.json cannot be written"_s));
    const bool written = store.SetKeyStr(System, u"SiteNameCB0"_s, QString(20000, u'x'));
    // Unblocked before any check, because a failing QVERIFY returns at once and would otherwise
    // leave writes blocked.
    m_fx->unblockWrites();

    // The failed write reports false. The persisted values match before, the folder (hidden files
    // included) holds only Veskaro.json, and the store's own read also lacks the value.
    QVERIFY(!written);
    QCOMPARE(describe(stored()), before);
    // No half-written file left beside it.
    QCOMPARE(QFileInfo(m_fx->storeFile()).dir().entryList(QDir::Files | QDir::Hidden),
             QStringList{u"Veskaro.json"_s});
    // The store does not keep the rejected value in memory either: the read gives the default
    // "none".
    QCOMPARE(store.GetKeyStr(System, u"SiteNameCB0"_s, u"none"_s), u"none"_s);
}

// rewritten is true whenever either value differs from what the file holds.
void TestRegFile::unchangedValuesNotRewritten_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("same values") << u"v"_s << 3 << false;
    QTest::newRow("text changed") << u"w"_s << 3 << true;
    QTest::newRow("integer changed") << u"v"_s << 4 << true;
}

// A store of values the file already holds leaves it alone (written compactly by hand here,
// so a rewrite would show as the program's indented form).
void TestRegFile::unchangedValuesNotRewritten() {
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(bool, rewritten);
    const QString file = m_fx->storeFile();
    if (file.isEmpty()) QSKIP("the registry has no file to rewrite");
    // No spaces or line breaks, so any rewrite changes these bytes.
    const QByteArray compact = R"({"System":{"X":"v","N":3}})";
    QVERIFY(writeAll(file, compact));
    TRegFile store(m_fx->storeKey());
    QVERIFY(store.SetKeys(System,
                          {TRegFile::Value::str(u"X"_s, text), TRegFile::Value::integer(u"N"_s, number)}));
    // True exactly when the file's bytes changed, compared with the row's expected rewrite.
    QCOMPARE(readAll(file) != compact, rewritten);
    QCOMPARE(describe(stored()), describe({sz("X", text), dword("N", number)}));
}

QTEST_GUILESS_MAIN(TestRegFile)
#include "tst_regfile.moc"
