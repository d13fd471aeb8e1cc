// Every seed and every input that once broke a fuzz target, fed to the same entry functions the
// libFuzzer programs call; an input that breaks an entry again crashes this test.
#include "fuzzentries.h"
#include "historyform.h"
#include "scriptedinteraction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Each name is both a folder under corpus/ and regressions/ and a branch in savedInputs. A name
// listed here with no matching branch leaves result at -1, so every row for it fails.
const QStringList Entries = {QStringLiteral("commReplies"), QStringLiteral("workbookLoad"),
                             QStringLiteral("settingsFile"), QStringLiteral("recoveryJournal")};

QString fuzzDir() {
    // VESKARO_FUZZ_DIR is a macro the build must define. The folder it names holds corpus/<entry>
    // and regressions/<entry>.
    return QStringLiteral(VESKARO_FUZZ_DIR);
}

// Lists the plain files of fuzzDir()/kind/entry, sorted by name so the data rows keep a stable
// order. A missing folder yields an empty list.
QStringList filesOf(const QString &kind, const QString &entry) {
    const QDir dir(fuzzDir() + QLatin1Char('/') + kind + QLatin1Char('/') + entry);
    QStringList files;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    // An unreadable file gives empty bytes. These are still fed to the entry as a zero-length
    // input, not skipped.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestFuzzInputs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_work.isValid());
        // The entries get the temporary folder before any of them runs. The folder lasts as long
        // as the test object.
        FuzzEntry::setUp(m_work.path());
    }

    void everyTargetHasSeeds() {
        for (const QString &entry : Entries)
            QVERIFY2(!filesOf(QStringLiteral("corpus"), entry).isEmpty(), qPrintable(entry));
    }

    // One row per saved file, named kind/entry/file, so a failing row names the input to replay.
    void savedInputs_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("path");
        for (const QString &kind : {QStringLiteral("corpus"), QStringLiteral("regressions")})
            for (const QString &entry : Entries)
                for (const QString &path : filesOf(kind, entry))
                    QTest::newRow(qPrintable(kind + QLatin1Char('/') + entry + QLatin1Char('/') +
                                             QFileInfo(path).fileName()))
                        << entry << path;
    }
    void savedInputs() {
        QFETCH(QString, entry);
        QFETCH(QString, path);
        const QByteArray bytes = fileBytes(path);
        const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
        const auto size = std::size_t(bytes.size());
        // Stays -1 for a name no branch handles, so the comparison below fails.
        int result = -1;
        if (entry == QLatin1String("commReplies"))
            result = FuzzEntry::commReplies(data, size);
        else if (entry == QLatin1String("workbookLoad"))
            result = FuzzEntry::workbookLoad(data, size);
        else if (entry == QLatin1String("settingsFile"))
            result = FuzzEntry::settingsFile(data, size);
        else if (entry == QLatin1String("recoveryJournal"))
            result = FuzzEntry::recoveryJournal(data, size);
        QCOMPARE(result, 0);
    }

    // The workbook seeds pass the whole load in the language the target picks for them, so the
    // fuzzer starts from files that reach the code check and beyond.
    void workbookSeedsPassTheLoad() {
        const QStringList seeds = filesOf(QStringLiteral("corpus"), QStringLiteral("workbookLoad"));
        QVERIFY(seeds.size() >= 4);
        const int languages[4] = {1041, 1028, 2052, 2057};
        THistoryForm form([] { return QString(); });
        for (const QString &path : seeds) {
            ScriptedInteraction script;
            // The guard makes the script answer dialogs for this pass only, so the open-file
            // request from LoadTBClick gets this seed's path.
            InteractionGuard guard(&script);
            script.answerOpenFileName(path);
            // The language comes from the file size modulo 4. A 1030-byte seed gives 1030 % 4 = 2,
            // so language 2052.
            form.HeaderLanguage = languages[QFileInfo(path).size() % 4];
            form.LoadTBClick();
            QVERIFY2(form.LoadOk, qPrintable(path));
        }
    }

private:
    QTemporaryDir m_work;
};

QTEST_MAIN(TestFuzzInputs)
#include "tst_fuzzinputs.moc"
