// The settings store: read and write rules, migration, damaged files and failed writes.
#include "regfile.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString System = u"System"_s;
const QString KeyPath = u"Software\\Korvel\\Veskaro"_s;

QByteArray readAll(const QString &fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &fileName, const QByteArray &data) {
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QJsonObject systemSection(const QString &fileName) {
    return QJsonDocument::fromJson(readAll(fileName)).object().value(System).toObject();
}

QJsonObject object(const QByteArray &json) {
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestRegFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void keyPathToFile();
    void rules_data();
    void rules();
    void migration_data();
    void migration();
    void startupWritesFollowMigration();
    void corruptFileKeptAside_data();
    void corruptFileKeptAside();
    void failedWriteKeepsFile_data();
    void failedWriteKeepsFile();
    void unchangedValuesNotRewritten_data();
    void unchangedValuesNotRewritten();

private:
    std::unique_ptr<QTemporaryDir> m_config;
    QString storeFile() const { return m_config->filePath(u"Korvel/Veskaro.json"_s); }
    QString legacyFile() const { return m_config->filePath(u"Brennix/Drummlet.json"_s); }
};

void TestRegFile::init() {
    // A fresh config folder for every row.
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
}

void TestRegFile::keyPathToFile() {
    QCOMPARE(TRegFile::fileForKeyPath(KeyPath), storeFile());
    QCOMPARE(TRegFile::fileForKeyPath(u"Software\\Brennix\\Drummlet"_s), legacyFile());
    TRegFile store(KeyPath);
    QCOMPARE(store.fileName(), storeFile());
    QVERIFY(QFileInfo(storeFile()).dir().exists());
}

void TestRegFile::rules_data() {
    QTest::addColumn<QByteArray>("initial"); // the "System" object, or empty for no file
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("arg"); // default or value written
    QTest::addColumn<QString>("result");
    QTest::addColumn<QByteArray>("after"); // expected "System" object after a write

    // Reads.
    QTest::newRow("int: string holding a number") << QByteArray(R"({"COM-PORT":"5"})") << "GetKeyInt"
                                                  << "COM-PORT"
                                                  << "3"
                                                  << "5" << QByteArray();
    QTest::newRow("int: integer") << QByteArray(R"({"COM-PORT":4})") << "GetKeyInt"
                                  << "COM-PORT"
                                  << "3"
                                  << "4" << QByteArray();
    QTest::newRow("int: negative") << QByteArray(R"({"SiteNameCBItemIndex":-1})") << "GetKeyInt"
                                   << "SiteNameCBItemIndex"
                                   << "0"
                                   << "-1" << QByteArray();
    QTest::newRow("int: 12abc gives default") << QByteArray(R"({"X":"12abc"})") << "GetKeyInt"
                                              << "X"
                                              << "9"
                                              << "9" << QByteArray();
    QTest::newRow("int: empty text gives default") << QByteArray(R"({"X":""})") << "GetKeyInt"
                                                   << "X"
                                                   << "9"
                                                   << "9" << QByteArray();
    QTest::newRow("int: missing value") << QByteArray(R"({"Y":1})") << "GetKeyInt"
                                        << "X"
                                        << "-1"
                                        << "-1" << QByteArray();
    QTest::newRow("int: no file") << QByteArray() << "GetKeyInt"
                                  << "COM-PORT"
                                  << "3"
                                  << "3" << QByteArray();
    QTest::newRow("int: other type") << QByteArray(R"({"X":true})") << "GetKeyInt"
                                     << "X"
                                     << "5"
                                     << "5" << QByteArray();
    QTest::newRow("int: fraction is other type") << QByteArray(R"({"X":1.5})") << "GetKeyInt"
                                                 << "X"
                                                 << "5"
                                                 << "5" << QByteArray();
    QTest::newRow("int: DWORD image") << QByteArray(R"({"X":4294967295})") << "GetKeyInt"
                                      << "X"
                                      << "5"
                                      << "-1" << QByteArray();
    QTest::newRow("str: string") << QByteArray(R"({"DataFolder":"/d/"})") << "GetKeyStr"
                                 << "DataFolder"
                                 << "def"
                                 << "/d/" << QByteArray();
    QTest::newRow("str: integer as text") << QByteArray(R"({"X":7})") << "GetKeyStr"
                                          << "X"
                                          << "def"
                                          << "7" << QByteArray();
    QTest::newRow("str: missing") << QByteArray(R"({})") << "GetKeyStr"
                                  << "X"
                                  << "def"
                                  << "def" << QByteArray();
    QTest::newRow("str: other type") << QByteArray(R"({"X":[1]})") << "GetKeyStr"
                                     << "X"
                                     << "def"
                                     << "def" << QByteArray();
    QTest::newRow("str: outside CP932 read back replaced") << QByteArray(R"({"X":"a😀b"})") << "GetKeyStr"
                                                           << "X"
                                                           << ""
                                                           << "a?b" << QByteArray();
    QTest::newRow("exists: string") << QByteArray(R"({"APP_PATH":"/p/"})") << "GetKeyExists"
                                    << "APP_PATH"
                                    << ""
                                    << "true" << QByteArray();
    QTest::newRow("exists: other type") << QByteArray(R"({"X":null})") << "GetKeyExists"
                                        << "X"
                                        << ""
                                        << "true" << QByteArray();
    QTest::newRow("exists: missing") << QByteArray(R"({"Y":1})") << "GetKeyExists"
                                     << "X"
                                     << ""
                                     << "false" << QByteArray();
    // Writes.
    QTest::newRow("setint: on string stays string") << QByteArray(R"({"COM-PORT":"5","K":1})") << "SetKeyInt"
                                                    << "COM-PORT"
                                                    << "7"
                                                    << "7" << QByteArray(R"({"COM-PORT":"7","K":1})");
    QTest::newRow("setint: new is integer") << QByteArray() << "SetKeyInt"
                                            << "COM-PORT"
                                            << "7"
                                            << "7" << QByteArray(R"({"COM-PORT":7})");
    QTest::newRow("setint: on integer") << QByteArray(R"({"X":1})") << "SetKeyInt"
                                        << "X"
                                        << "-2"
                                        << "-2" << QByteArray(R"({"X":-2})");
    QTest::newRow("setint: on other type") << QByteArray(R"({"X":true})") << "SetKeyInt"
                                           << "X"
                                           << "2"
                                           << "2" << QByteArray(R"({"X":2})");
    QTest::newRow("setstr: on integer") << QByteArray(R"({"X":1,"K":"k"})") << "SetKeyStr"
                                        << "X"
                                        << "v"
                                        << "v" << QByteArray(R"({"X":"v","K":"k"})");
    QTest::newRow("setstr: outside CP932 replaced") << QByteArray() << "SetKeyStr"
                                                    << "SiteNameCB0"
                                                    << "現場😀"
                                                    << "現場?" << QByteArray(R"({"SiteNameCB0":"現場?"})");
    // Several values in one write: a text, and an integer "N" = 3 over a string that stays one.
    QTest::newRow("setkeys: text and integer at once") << QByteArray(R"({"N":"1","K":1})") << "SetKeys"
                                                       << "X"
                                                       << "v"
                                                       << "v" << QByteArray(R"({"X":"v","N":"3","K":1})");
}

void TestRegFile::rules() {
    QFETCH(QByteArray, initial);
    QFETCH(QString, op);
    QFETCH(QString, key);
    QFETCH(QString, arg);
    QFETCH(QString, result);
    QFETCH(QByteArray, after);

    if (!initial.isEmpty()) QVERIFY(writeAll(storeFile(), R"({"System":)" + initial + "}"));
    TRegFile store(KeyPath);
    QString got;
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
        QVERIFY(store.SetKeys(System, {TRegFile::Value::str(key, arg), TRegFile::Value::integer(u"N"_s, 3)}));
        got = store.GetKeyStr(System, key, u"-"_s);
    }
    QCOMPARE(got, result);
    if (!after.isEmpty())
        QCOMPARE(systemSection(storeFile()), object(after));
    else if (!initial.isEmpty())
        QCOMPARE(systemSection(storeFile()), object(initial)); // reads change nothing
}

void TestRegFile::migration_data() {
    QTest::addColumn<QByteArray>("legacy");  // whole legacy file, or empty for none
    QTest::addColumn<QByteArray>("initial"); // "System" object of the store, or empty for no file
    QTest::addColumn<int>("copied");
    QTest::addColumn<QByteArray>("after"); // "System" object of the store after the migration

    const QByteArray full =
        R"({"System":{"APP_PATH":"C:\\Old\\","DataFolder":"D:\\Data\\","COM-PORT":5,"LangType":1041,
            "Bin":[1,2],"Multi":{"a":1},"Flag":true,"Real":2.5,"Nothing":null}})";
    QTest::newRow("strings and integers with their types")
        << full << QByteArray() << 4
        << QByteArray(R"({"APP_PATH":"C:\\Old\\","DataFolder":"D:\\Data\\","COM-PORT":5,"LangType":1041})");
    QTest::newRow("store already has APP_PATH")
        << full << QByteArray(R"({"APP_PATH":"/opt/v/"})") << 0 << QByteArray(R"({"APP_PATH":"/opt/v/"})");
    QTest::newRow("legacy section lacks APP_PATH")
        << QByteArray(R"({"System":{"COM-PORT":5,"DataFolder":"D:\\"}})") << QByteArray() << 0
        << QByteArray("{}");
    QTest::newRow("legacy lacks System")
        << QByteArray(R"({"Other":{"APP_PATH":"x"}})") << QByteArray() << 0 << QByteArray("{}");
    QTest::newRow("no legacy file") << QByteArray() << QByteArray() << 0 << QByteArray("{}");
    QTest::newRow("unparsable legacy file")
        << QByteArray("{\"System\": {") << QByteArray() << 0 << QByteArray("{}");
}

void TestRegFile::migration() {
    QFETCH(QByteArray, legacy);
    QFETCH(QByteArray, initial);
    QFETCH(int, copied);
    QFETCH(QByteArray, after);

    if (!legacy.isEmpty()) QVERIFY(writeAll(legacyFile(), legacy));
    if (!initial.isEmpty()) QVERIFY(writeAll(storeFile(), R"({"System":)" + initial + "}"));
    TRegFile store(KeyPath);
    QCOMPARE(MigrateLegacySettings(store), copied);
    QCOMPARE(systemSection(storeFile()), object(after));
    // The earlier vendor's file is only read.
    QCOMPARE(readAll(legacyFile()), legacy);
}

void TestRegFile::startupWritesFollowMigration() {
    QVERIFY(
        writeAll(legacyFile(), R"({"System":{"APP_PATH":"C:\\Old\\","APP_NAME":"old.exe","COM-PORT":5}})"));
    TRegFile store(KeyPath);
    MigrateLegacySettings(store);
    WriteStartupValues(store);
    QCOMPARE(store.GetKeyStr(System, u"APP_PATH"_s, {}), QCoreApplication::applicationDirPath() + '/');
    QCOMPARE(store.GetKeyStr(System, u"APP_NAME"_s, {}),
             QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QCOMPARE(store.GetKeyStr(System, u"APP_VER"_s, {}), QStringLiteral(VESKARO_VERSION));
    QCOMPARE(store.GetKeyInt(System, u"COM-PORT"_s, 3), 5);
    // A second run copies nothing.
    QVERIFY(writeAll(legacyFile(), R"({"System":{"APP_PATH":"C:\\Old\\","COM-PORT":9}})"));
    QCOMPARE(MigrateLegacySettings(store), 0);
    QCOMPARE(store.GetKeyInt(System, u"COM-PORT"_s, 3), 5);
}

void TestRegFile::corruptFileKeptAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("cut short") << QByteArray(R"({"System":{"COM-PORT":)");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("section not an object") << QByteArray(R"({"System":5})");
}

void TestRegFile::corruptFileKeptAside() {
    QFETCH(QByteArray, content);
    QVERIFY(writeAll(storeFile(), content));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot be parsed; kept as .*corrupt-"_s));
    TRegFile store(KeyPath);

    const QStringList aside =
        QFileInfo(storeFile()).dir().entryList({u"Veskaro.json.corrupt-*"_s}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(store.setAsidePath(), QFileInfo(storeFile()).dir().filePath(aside.first()));
    QCOMPARE(readAll(store.setAsidePath()), content);
    QVERIFY(!QFileInfo::exists(storeFile()));
    QCOMPARE(store.GetKeyInt(System, u"COM-PORT"_s, 3), 3);
    QVERIFY(store.SetKeyInt(System, u"COM-PORT"_s, 4));
    QCOMPARE(systemSection(storeFile()), object(R"({"COM-PORT":4})"));
}

void TestRegFile::failedWriteKeepsFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only folder") << u"read-only"_s;
    QTest::newRow("disk full") << u"file size limit"_s;
}

void TestRegFile::failedWriteKeepsFile() {
    QFETCH(QString, how);
    TRegFile store(KeyPath);
    QVERIFY(store.SetKeyStr(System, u"DataFolder"_s, u"/data/"_s));
    QVERIFY(store.SetKeyInt(System, u"COM-PORT"_s, 5));
    const QByteArray before = readAll(storeFile());
    const QString folder = QFileInfo(storeFile()).absolutePath();
    const QByteArray big(20000, 'x');

    bool written = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Veskaro.json cannot be written"_s));
    if (how == "read-only") {
        if (geteuid() == 0) QSKIP("running as root: a read-only folder does not stop root's writes");
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        written = store.SetKeyStr(System, u"SiteNameCB0"_s, QString::fromLatin1(big));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        // A file size limit makes the write fail like a full disk, for root as well.
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = 4096;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        written = store.SetKeyStr(System, u"SiteNameCB0"_s, QString::fromLatin1(big));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    QVERIFY(!written);
    QCOMPARE(readAll(storeFile()), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"Veskaro.json"_s});
    QCOMPARE(store.GetKeyStr(System, u"DataFolder"_s, {}), u"/data/"_s);
    QCOMPARE(store.GetKeyStr(System, u"SiteNameCB0"_s, u"none"_s), u"none"_s);
}

void TestRegFile::unchangedValuesNotRewritten_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("same values") << u"v"_s << 3 << false;
    QTest::newRow("text changed") << u"w"_s << 3 << true;
    QTest::newRow("integer changed") << u"v"_s << 4 << true;
}

// A store of values it already holds leaves the file alone (written compactly by hand here,
// so a rewrite would show as the program's indented form).
void TestRegFile::unchangedValuesNotRewritten() {
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(bool, rewritten);
    const QByteArray compact = R"({"System":{"X":"v","N":3}})";
    QVERIFY(writeAll(storeFile(), compact));
    TRegFile store(KeyPath);
    QVERIFY(store.SetKeys(System,
                          {TRegFile::Value::str(u"X"_s, text), TRegFile::Value::integer(u"N"_s, number)}));
    QCOMPARE(readAll(storeFile()) != compact, rewritten);
    QCOMPARE(store.GetKeyStr(System, u"X"_s, u"-"_s), text);
    QCOMPARE(store.GetKeyInt(System, u"N"_s, -1), number);
}

QTEST_GUILESS_MAIN(TestRegFile)
#include "tst_regfile.moc"
