// The recovery journal: what it writes, what a reader makes of damaged files, and how it gets
// its lines back onto the disk after a removed folder or a full disk.
#include "hostside.h"
#include "longpath.h"
#include "recoveryjournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const TDateTime T0 = 45000.5;

JournalHeader header(int judgement = 0) {
    JournalHeader h;
    h.language = 1041;
    h.unit = 1;
    h.mode = 12;
    h.judgement = judgement;
    h.shortTable = true;
    h.version = "V1.0\t%";
    h.site = QStringLiteral("東京\t現場 %41");
    h.building = QStringLiteral("A棟\n2");
    h.inspector = QString();
    return h;
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A journal of n samples, one a second, the judgement changing at the last.
QByteArray journalText(int n) {
    QByteArray text = TRecoveryJournal::firstLine() + TRecoveryJournal::headerLine(header());
    for (int i = 0; i < n; ++i) {
        if (i == n - 1) text += TRecoveryJournal::headerLine(header(2));
        text += TRecoveryJournal::sampleLine({1 + i * 4 / n, T0 + i * OneSecond, 100.0 + i / 3.0});
    }
    return text;
}

} // namespace

class TestJournal : public QObject {
    Q_OBJECT
private slots:
    // The data folder as named, or deep in Japanese-named folders past the 260 characters that
    // Windows once allowed.
    void appendWritesAtOnceAndReadsBackExactly_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("data folder") << QStringLiteral("/data");
        QTest::newRow("long Japanese path") << longJapaneseFolder(QStringLiteral("/data"));
    }
    void appendWritesAtOnceAndReadsBackExactly() {
        QFETCH(QString, folder);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + folder));
        const QString path = TRecoveryJournal::pathIn(dir.path() + folder);
        QCOMPARE(path, dir.path() + folder + QStringLiteral("/veskaro-recovery.journal"));
        TRecoveryJournal journal(path);
        QVERIFY(!QFile::exists(path)); // nothing before the first sample
        const double odd = 0.1 + 0.2;
        QVERIFY(journal.append(header(), {1, T0, odd}));
        QVERIFY(journal.append(header(), {2, T0 + OneSecond, -0.0}));
        QVERIFY(journal.append(header(5), {4, T0 + 2 * OneSecond, 1e-300}));
        QVERIFY(journal.written());
        // Without a sync: the lines are in the file already, as a killed program would leave them.
        JournalContents c;
        QCOMPARE(TRecoveryJournal::read(path, &c), TRecoveryJournal::ReadResult::Ok);
        QVERIFY(c.header == header(5));
        QCOMPARE(c.samples.size(), size_t(3));
        QCOMPARE(c.samples[0].value, odd);
        QVERIFY(std::signbit(c.samples[1].value));
        QCOMPARE(c.samples[2].value, 1e-300);
        QCOMPARE(c.samples[2].phase, 4);
        QCOMPARE(c.samples[1].time, T0 + OneSecond);
        // Two header lines: the judgement changed once.
        QCOMPARE(fileBytes(path).count("\nH\t"), 2);
        QVERIFY(journal.sync());
        journal.retire();
        QVERIFY(!QFile::exists(path));
    }

    void headerChangesAfterTheLastSample() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j"));
        TRecoveryJournal journal(path);
        QVERIFY(journal.noteHeader(header())); // nothing to keep before the first sample
        QVERIFY(!QFile::exists(path));
        QVERIFY(journal.append(header(), {1, T0, 1.0}));
        JournalHeader named = header();
        named.site = QStringLiteral("現場 B");
        QVERIFY(journal.noteHeader(named));
        QVERIFY(journal.noteHeader(named)); // unchanged: no second line
        QCOMPARE(fileBytes(path).count("\nH\t"), 2);
        JournalContents c;
        QCOMPARE(TRecoveryJournal::read(path, &c), TRecoveryJournal::ReadResult::Ok);
        QCOMPARE(c.header.site, QStringLiteral("現場 B"));
        QCOMPARE(c.samples.size(), size_t(1));
    }

    void readerSkipsWhatItCannotTrust_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("samples");
        const QByteArray good = journalText(10);
        using R = TRecoveryJournal::ReadResult;
        QTest::newRow("whole") << good << int(R::Ok) << 10;
        QTest::newRow("last line cut") << good.left(good.size() - 3) << int(R::Ok) << 9;
        QTest::newRow("only the first line") << TRecoveryJournal::firstLine() << int(R::Empty) << 0;
        QTest::newRow("first line cut") << TRecoveryJournal::firstLine().left(5) << int(R::Empty) << 0;
        QTest::newRow("empty file") << QByteArray() << int(R::Empty) << 0;
        QTest::newRow("not a journal") << QByteArray("{\"System\": {}}\n") << int(R::Unreadable) << 0;
        QTest::newRow("other version")
            << QByteArray("VESKARO-JOURNAL\t2\nS\t1\t45000\t1\n") << int(R::Unreadable) << 0;
        QByteArray bad = TRecoveryJournal::firstLine();
        for (const char *line :
             {"S\t0\t45000\t1", "S\t5\t45000\t1", "S\t1\tnan\t1", "S\t1\t45000\tinf", "S\t1\t1\t1",
              "S\t1\t9e99\t1", "S\t1\t45000\t1e300", "S\t1\t45000", "S\t1\t45000\t1\t1", "S\tx\t45000\t1",
              "X\t1\t45000\t1", "", "\t", "H\t1041\t0\t2\t1\t2\tv\ta\tb\tc", "H\t1041\t0\t2\t1"})
            bad += QByteArray(line) + '\n';
        bad += "S\t3\t45000.25\t-7.5\n";
        QTest::newRow("bad lines skipped") << bad << int(R::Ok) << 1;
        QTest::newRow("NUL bytes") << (TRecoveryJournal::firstLine() + QByteArray("S\t1\t45000\0\t1\n", 14))
                                   << int(R::Empty) << 0;
        QTest::newRow("too large") << QByteArray() << int(R::Unreadable) << -1;
    }
    void readerSkipsWhatItCannotTrust() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QFETCH(int, samples);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (samples < 0) {
            // Sparse: the size alone refuses it, nothing is read.
            QVERIFY(f.resize(TRecoveryJournal::MaxFileSize + 1));
        } else {
            f.write(bytes);
        }
        f.close();
        JournalContents c;
        QCOMPARE(int(TRecoveryJournal::read(path, &c)), result);
        QCOMPARE(int(c.samples.size()), std::max(samples, 0));
        if (QTest::currentDataTag() == QLatin1String("bad lines skipped")) {
            QCOMPARE(c.samples[0].phase, 3);
            QCOMPARE(c.samples[0].value, -7.5);
            QVERIFY(c.header == JournalHeader{}); // neither header line was whole
        }
    }

    void missingAndFolderAreNotJournals() {
        QTemporaryDir dir;
        JournalContents c;
        QCOMPARE(TRecoveryJournal::read(dir.filePath(QStringLiteral("none")), &c),
                 TRecoveryJournal::ReadResult::Missing);
        QCOMPARE(TRecoveryJournal::read(dir.path(), &c), TRecoveryJournal::ReadResult::Unreadable);
    }

    // A few samples, and half a day's: the journal keeps its text in chunks of a quarter megabyte,
    // and a rewrite or a cut-back must cross them.
    void removedFolderIsWrittenAgain_data() {
        QTest::addColumn<int>("lead");
        QTest::newRow("5 samples") << 5;
        QTest::newRow("40,000 samples") << 40000;
    }
    void removedFolderIsWrittenAgain() {
        QFETCH(int, lead);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/data");
        const QString path = TRecoveryJournal::pathIn(folder);
        TRecoveryJournal journal(path);
        for (int i = 0; i < lead; ++i)
            QVERIFY(journal.append(header(), {1, T0 + i * OneSecond, double(i)}));
        QVERIFY(journal.sync());
#ifdef Q_OS_WIN
        // An open file pins its folder on Windows: the folder cannot go while the journal is open.
        QVERIFY(!QDir(folder).removeRecursively());
        QVERIFY(QFile::exists(path));
        QSKIP("the journal's folder cannot be removed under it here");
#endif
        QVERIFY(QDir(folder).removeRecursively());
        // Appended into a file that no longer has a name; the next sync notices and starts over.
        QVERIFY(journal.append(header(), {2, T0 + lead * OneSecond, 0.5}));
        QVERIFY(!QFile::exists(path));
        QVERIFY(journal.sync());
        JournalContents c;
        QCOMPARE(TRecoveryJournal::read(path, &c), TRecoveryJournal::ReadResult::Ok);
        QCOMPARE(c.samples.size(), size_t(lead + 1));
        for (int i = 0; i < lead; ++i)
            QCOMPARE(c.samples[size_t(i)].value, double(i));
        QCOMPARE(c.samples[size_t(lead)].value, 0.5);
        QCOMPARE(fileBytes(path).count("VESKARO-JOURNAL"), 1);
    }

    void fullDiskKeepsWholeLinesAndCatchesUp_data() {
        QTest::addColumn<int>("lead");
        QTest::newRow("1 sample") << 1;
        QTest::newRow("40,000 samples") << 40000;
    }
    void fullDiskKeepsWholeLinesAndCatchesUp() {
        QFETCH(int, lead);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j"));
        TRecoveryJournal journal(path);
        for (int i = 0; i < lead; ++i)
            QVERIFY(journal.append(header(), {1, T0 + (i - lead + 1) * OneSecond, 1.0 - (lead - 1 - i)}));
        const qint64 before = QFileInfo(path).size();
        int accepted = 0;
        bool syncedWhileFull = true;
        {
            // A disk that takes nothing more than 40 bytes past what is there: the next lines are cut.
            FileSizeLimit limit(before + 40);
            if (!limit.active()) QSKIP("no file-size limit to stand in for a full disk here");
            for (int i = 1; i < 6; ++i)
                accepted += journal.append(header(), {1, T0 + i * OneSecond, 1.0 + i}) ? 1 : 0;
            syncedWhileFull = journal.sync();
        }
        QVERIFY(accepted < 5);
        QVERIFY(!syncedWhileFull);
        QVERIFY(!journal.written());
        // What is in the file meanwhile is whole lines only.
        const QByteArray partial = fileBytes(path);
        QVERIFY(partial.endsWith('\n'));
        JournalContents c;
        QVERIFY(TRecoveryJournal::parse(partial, &c));
        QVERIFY(int(c.samples.size()) == lead + accepted);
        // Space again: the next sync writes the rest.
        QVERIFY(journal.sync());
        QVERIFY(journal.written());
        QCOMPARE(TRecoveryJournal::read(path, &c), TRecoveryJournal::ReadResult::Ok);
        QCOMPARE(c.samples.size(), size_t(lead + 5));
        for (int i = 0; i < lead + 5; ++i)
            QCOMPARE(c.samples[size_t(i)].value, 1.0 + i - (lead - 1));
    }

    void unwritablePlaceKeepsEverythingInMemory() {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The data folder is a file: nothing can be created below it, not even as root.
        const QString path = TRecoveryJournal::pathIn(dir.filePath(QStringLiteral("file")));
        TRecoveryJournal journal(path);
        QVERIFY(!journal.append(header(), {1, T0, 1.0}));
        QVERIFY(!journal.sync());
        QVERIFY(!journal.written());
        QVERIFY(QFile::remove(blocker.fileName()));
        QVERIFY(journal.append(header(), {1, T0 + OneSecond, 2.0}));
        JournalContents c;
        QCOMPARE(TRecoveryJournal::read(path, &c), TRecoveryJournal::ReadResult::Ok);
        QCOMPARE(c.samples.size(), size_t(2));
    }

    void firstAppendReplacesAnOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(journalText(50));
        old.close();
        TRecoveryJournal journal(path);
        QVERIFY(journal.append(header(), {1, T0, 1.0}));
        JournalContents c;
        QCOMPARE(TRecoveryJournal::read(path, &c), TRecoveryJournal::ReadResult::Ok);
        QCOMPARE(c.samples.size(), size_t(1));
    }

    void destructionKeepsTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j"));
        {
            TRecoveryJournal journal(path);
            QVERIFY(journal.append(header(), {1, T0, 1.0}));
        }
        JournalContents c;
        QCOMPARE(TRecoveryJournal::read(path, &c), TRecoveryJournal::ReadResult::Ok);
    }
};

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
