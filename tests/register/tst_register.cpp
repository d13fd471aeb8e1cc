// The register's reader on sound, altered, foreign, damaged and unrelated files, and the PDF
// report of a known inspection read back with poppler's own tools.
#include "hostside.h"
#include "inspectionrecord.h"
#include "language.h"
#include "registerfixture.h"
#include "reportpdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using registerfixture::Samples;
using registerfixture::T0;
using registerfixture::valueAt;

// The outcome of one started program: its exit code and the bytes it wrote to standard output and
// error. exitCode stays -1 unless the program finished and exited normally, so a hang or crash
// never matches the 0, 1 or 2 that the tests expect.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// A bare name is one of the Linux readers (pdftotext, pdfinfo): started as this machine has it,
// with the files' paths as it sees them.
Run run(const QString &program, const QStringList &args) {
    // A name without a slash goes to hostRun as /usr/bin/<name>, and each absolute argument is
    // passed through hostPath. Relative arguments such as "-layout", "-f" or "-" pass unchanged.
    // For example, run("pdfinfo", {pdf}) starts /usr/bin/pdfinfo with the host's form of the PDF's
    // path.
    if (!program.contains(QLatin1Char('/'))) {
        QStringList hostArgs;
        for (const QString &a : args)
            hostArgs << (QFileInfo(a).isAbsolute() ? hostPath(a) : a);
        const HostRun h = hostRun(QStringLiteral("/usr/bin/") + program, hostArgs);
        return {h.exitCode, h.out, h.err};
    }
    // A path with a slash, such as the one registerProgram builds, is started directly in this
    // process's environment, so it sees the XDG_CONFIG_HOME set in initTestCase.
    QProcess p;
    p.start(program, args);
    Run r;
    // Waits up to 120000 ms. On a timeout r goes back as it was built: exit code -1 and empty
    // output.
    if (!p.waitForFinished(120000)) return r;
    // A crash counts as -1 rather than the exit code Qt last held.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The register binary sits under the bin folder of the directory named by VESKARO_TEST_BIN_DIR.
QString registerProgram() {
    return qEnvironmentVariable("VESKARO_TEST_BIN_DIR") + QStringLiteral("/bin/veskaro-register");
}

} // namespace

// Lets QTest::addColumn<SealState> and QFETCH carry the seal enum through the states rows.
Q_DECLARE_METATYPE(SealState)

class TestRegister : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every fixture name resolves inside the temporary directory, which QTemporaryDir removes when
    // the test object is destroyed.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A workbook written by the history window's own save; its path, empty when the save failed.
    QString save(int language, const QString &name, const QString &site, const QString &judgementName) {
        return registerfixture::saveInspection(path(name), language, site, judgementName) ? path(name)
                                                                                          : QString();
    }

private slots:
    // Runs once before every slot and builds all the files that the data-driven rows name. A
    // failed step here stops the whole test case.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The program's settings as the main program stored them: simplified Chinese shown.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
        // XDG_CONFIG_HOME now points at path("config"), so the store must be created at
        // config/Korvel/Veskaro.json beneath it.
        QVERIFY(QDir().mkpath(path(QStringLiteral("config/Korvel"))));
        QFile store(path(QStringLiteral("config/Korvel/Veskaro.json")));
        QVERIFY(store.open(QIODevice::WriteOnly));
        // storedLanguage relies on this stored LangType, because it runs the register without
        // --lang.
        store.write(R"({"System": {"LangType": 2052}})");
        store.close();
        // Each of the four sound workbooks carries a site and a judgement name in its own
        // language. These are the strings that report_data looks for in the extracted PDF text.
        QVERIFY(!save(LangJapanese, QStringLiteral("sound-ja.xls"), QStringLiteral("髙橋ビル"),
                      QStringLiteral("正常終了"))
                     .isEmpty());
        QVERIFY(!save(LangEnglish, QStringLiteral("sound-en.xls"), QStringLiteral("Harbour Works"),
                      QStringLiteral("Normal end"))
                     .isEmpty());

        QVERIFY(!save(LangTraditionalChinese, QStringLiteral("sound-zh_TW.xls"), QStringLiteral("台北港工地"),
                      QStringLiteral("正常結束"))
                     .isEmpty());
        QVERIFY(!save(LangSimplifiedChinese, QStringLiteral("sound-zh_CN.xls"), QStringLiteral("上海港工地"),
                      QStringLiteral("正常结束"))
                     .isEmpty());

        // The English workbook's raw bytes are the base for the altered, truncated and huge
        // copies.
        QFile f(path(QStringLiteral("sound-en.xls")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();

        // One letter of the site changed in the file's bytes, behind the program's back.
        QByteArray altered = bytes;
        // The change is made to the stored bytes, so the file's recorded code no longer matches
        // its contents. The verify requires alterText to report success.
        QVERIFY(registerfixture::alterText(altered, QStringLiteral("Harbour Works"),
                                           QStringLiteral("Harbour Worms")));
        // Returns true only when the file opened and every byte was written. Short writes fail the
        // QVERIFY.
        const auto write = [this](const QString &name, const QByteArray &data) {
            QFile out(path(name));
            return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
        };
        QVERIFY(write(QStringLiteral("altered.xls"), altered));
        // Keeps the first third; for example, a 30000-byte workbook becomes 10000 bytes.
        QVERIFY(write(QStringLiteral("truncated.xls"), bytes.left(bytes.size() / 3)));
        // Plain CSV text under an .xls name, so the extension alone must not make it pass.
        QVERIFY(write(QStringLiteral("notes.xls"), "Site,Building\nA,B\n"));
        QVERIFY(write(QStringLiteral("empty.xls"), QByteArray()));
        // Past the reader's size limit (a sparse file: no room taken).
        QFile huge(path(QStringLiteral("huge.xls")));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.write(bytes.left(512)) == 512);
        // 256 << 20 is 268435456, so the file is 268435457 bytes. Only its first 512 bytes are
        // real workbook data.
        QVERIFY(huge.resize((qint64(256) << 20) + 1));
        huge.close();
    }

    // Each row gives the file, the language asked for, the expected seal and the language the
    // reader must report. That language is -1 whenever the file is not an inspection workbook.
    void states_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("langType");
        QTest::addColumn<SealState>("state");
        QTest::addColumn<int>("fileLanguage");
        QTest::newRow("sound Japanese") << "sound-ja.xls" << LangJapanese << SealState::Sound << LangJapanese;
        QTest::newRow("sound English") << "sound-en.xls" << LangEnglish << SealState::Sound << LangEnglish;
        QTest::newRow("sound traditional Chinese")
            << "sound-zh_TW.xls" << LangTraditionalChinese << SealState::Sound << LangTraditionalChinese;
        // A sound file read in a different language is OtherLanguage, yet fileLanguage still names
        // the language it was saved in.
        QTest::newRow("simplified Chinese asked in English")
            << "sound-zh_CN.xls" << LangEnglish << SealState::OtherLanguage << LangSimplifiedChinese;
        QTest::newRow("English asked in Japanese")
            << "sound-en.xls" << LangJapanese << SealState::OtherLanguage << LangEnglish;
        QTest::newRow("Japanese asked in Chinese")
            << "sound-ja.xls" << LangTraditionalChinese << SealState::OtherLanguage << LangJapanese;
        QTest::newRow("one letter changed")
            << "altered.xls" << LangEnglish << SealState::Altered << LangEnglish;
        QTest::newRow("truncated") << "truncated.xls" << LangEnglish << SealState::NotInspectionBook << -1;
        QTest::newRow("a text file") << "notes.xls" << LangEnglish << SealState::NotInspectionBook << -1;
        QTest::newRow("empty") << "empty.xls" << LangEnglish << SealState::NotInspectionBook << -1;
        QTest::newRow("huge") << "huge.xls" << LangEnglish << SealState::NotInspectionBook << -1;
        // missing.xls is never created, so states expects a size of 0.
        QTest::newRow("missing") << "missing.xls" << LangEnglish << SealState::NotInspectionBook << -1;
        // An absolute path from the data folder; states uses it as it stands instead of joining it
        // to the temporary directory.
        QTest::newRow("foreign workbook")
            << QString(qEnvironmentVariable("VESKARO_TEST_DATA_DIR") + "/xls/foreign.xls") << LangEnglish
            << SealState::NotInspectionBook << -1;
    }
    void states() {
        QFETCH(QString, file);
        QFETCH(int, langType);
        QFETCH(SealState, state);
        QFETCH(int, fileLanguage);
        // Relative names are fixtures in the temporary directory; absolute ones are kept.
        const QString p = QFileInfo(file).isAbsolute() ? file : path(file);
        const InspectionRecord r = ReadInspectionRecord(p, langType);
        // Compares the names, so a mismatch prints readable text.
        QCOMPARE(SealStateName(r.seal), SealStateName(state));
        QCOMPARE(r.fileLanguage, fileLanguage);
        // Every state other than Sound must carry a reason, including OtherLanguage and Altered.
        QCOMPARE(r.reason.isEmpty(), state == SealState::Sound);
        // The recorded size is the file's size even when it is refused, for example 268435457 for
        // huge.xls. A missing file gives 0.
        QCOMPARE(r.size, QFileInfo(p).exists() ? QFileInfo(p).size() : 0);
    }

    // What the main window's fields would show after loading the same file.
    void contents() {
        const InspectionRecord r = ReadInspectionRecord(path(QStringLiteral("sound-ja.xls")), LangJapanese);
        QCOMPARE(r.site, QStringLiteral("髙橋ビル"));
        QCOMPARE(r.building, QStringLiteral("B2"));
        QCOMPARE(r.inspector, QStringLiteral("Ito"));
        QCOMPARE(r.firstSampleText, QStringLiteral("2014/05/21 13:04:09"));
        QCOMPARE(r.mode, 2);
        QCOMPARE(r.modeName, QStringLiteral("Air 15L"));
        QCOMPARE(r.judgement, 1);
        QCOMPARE(r.judgementName, QStringLiteral("正常終了"));
        QCOMPARE(r.unit, 0);
        QCOMPARE(r.testerVersion, QStringLiteral("1.2.3a"));
        // The duration is Samples - 1 seconds, so samples are one second apart and the last index
        // is Samples - 1.
        QCOMPARE(int(r.samples.size()), Samples);
        QCOMPARE(r.durationSeconds, double(Samples - 1));
        QCOMPARE(r.maximum, 200.0);
        QCOMPARE(r.minimum, 0.0);
        const QStringList times = {"05/21 13:04:09", "00:00:10", "00:00:20", "00:00:30"};
        const QStringList values = {"0.000 KPa", "100.000 KPa", "200.000 KPa", "197.500 KPa"};
        for (int k = 0; k < 4; ++k) {
            // Phases start at sample indices 0, 10, 20 and 30. The first shows the date and time,
            // the others the elapsed time.
            QCOMPARE(r.phases[size_t(k)].index, 10 * k);
            QCOMPARE(r.phases[size_t(k)].timeText, times[k]);
            QCOMPARE(r.phases[size_t(k)].valueText, values[k]);
        }
        // Judge phase: 197.5 at 30 s down to 195.25 at 39 s.
        QVERIFY(r.hasJudgeChange);
        // 195.25 - 197.5 = -2.25 KPa over the 9 seconds from index 30 to 39.
        QCOMPARE(r.judgeChange, -2.25);
        // -2.25 / 9 s × 60 = -15 KPa per minute.
        QCOMPARE(r.judgeRatePerMinute, -15.0);
        QCOMPARE(r.code.size(), 40);
        // The stored code must equal the one recomputed from the contents; that equality is what
        // makes the file sound.
        QCOMPARE(r.code, r.computedCode);
    }

    // The texts are the site and judgement written in initTestCase plus the report's own wording
    // in that language. Every string must appear as extracted.
    void report_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("langType");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("Japanese") << "sound-ja.xls" << LangJapanese
                                  << QStringList{"髙橋ビル", "正常終了", "漏洩検査報告書", "一致"};
        QTest::newRow("English") << "sound-en.xls" << LangEnglish
                                 << QStringList{"Harbour Works", "Normal end", "Leak inspection report",
                                                "sound (the code matches)"};
        QTest::newRow("traditional Chinese")
            << "sound-zh_TW.xls" << LangTraditionalChinese
            << QStringList{"台北港工地", "正常結束", "洩漏檢測報告", "相符 (未被修改)", "見證人簽名"};
        QTest::newRow("simplified Chinese")
            << "sound-zh_CN.xls" << LangSimplifiedChinese
            << QStringList{"上海港工地", "正常结束", "泄漏检测报告", "相符 (未被修改)", "见证人签名"};
    }
    void report() {
        QFETCH(QString, file);
        QFETCH(int, langType);
        QFETCH(QStringList, texts);
        // Skips the row instead of failing where poppler's tools are absent.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString pdf = path(file + QStringLiteral(".pdf"));
        // Runs the register binary itself. On a nonzero exit its stderr becomes the failure
        // message.
        const Run w = run(registerProgram(), {QStringLiteral("--report"), path(file), QStringLiteral("-o"),
                                              pdf, QStringLiteral("--lang"), QString::number(langType)});
        QVERIFY2(w.exitCode == 0, w.err.constData());

        // Reading the record again in the same language supplies the code that the PDF must print.
        const InspectionRecord r = ReadInspectionRecord(path(file), langType);
        const Run text =
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QCOMPARE(text.exitCode, 0);
        // The text as extracted, without any normalisation: 日 must not come back as the radical ⽇.
        const QString shown = QString::fromUtf8(text.out);
        for (const QString &t : texts)
            QVERIFY2(shown.contains(t), qPrintable(t + QStringLiteral(" not in:\n") + shown));
        // Every fixture starts its phases 10 s apart from 2014-05-21 13:04:09.
        for (const char *time : {"05/21 13:04:09", "00:00:10", "00:00:20", "00:00:30"})
            QVERIFY2(shown.contains(QLatin1String(time)), time);
        QVERIFY2(shown.contains(r.code), qPrintable(r.code));

        const Run info = run(QStringLiteral("pdfinfo"), {pdf});
        QCOMPARE(info.exitCode, 0);
        // Matches pdfinfo's exact spacing. A single inspection must fill exactly one A4 page.
        QVERIFY2(info.out.contains("595 x 842 pts (A4)"), info.out.constData());
        QVERIFY2(info.out.contains("Pages:           1"), info.out.constData());
    }

    // Several inspections: one page each, in the order given.
    void severalInspections() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        // The order given is English then Japanese. Page 1 must show the English site and page 2
        // the Japanese one.
        const std::vector<InspectionRecord> records = {
            ReadInspectionRecord(path(QStringLiteral("sound-en.xls")), LangEnglish),
            ReadInspectionRecord(path(QStringLiteral("sound-ja.xls")), LangJapanese)};
        const QString pdf = path(QStringLiteral("two.pdf"));
        QString why;
        QVERIFY2(WriteInspectionReport(records, pdf, LangEnglish, &why), qPrintable(why));
        const Run info = run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.out.contains("Pages:           2"), info.out.constData());
        for (int page = 1; page <= 2; ++page) {
            // The same -f and -l values extract one page only, so a site found on the wrong page
            // fails.
            const Run text = run(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                  QString::number(page), pdf, QStringLiteral("-")});
            const QString shown = QString::fromUtf8(text.out);
            QVERIFY2(shown.contains(records[size_t(page - 1)].site), qPrintable(shown));
            QVERIFY2(shown.contains(QStringLiteral("Page %1 of 2").arg(page)), qPrintable(shown));
        }
        // An empty list writes nothing, returns false and must fill why.
        QVERIFY(!WriteInspectionReport({}, path(QStringLiteral("none.pdf")), LangEnglish, &why));
        QVERIFY(!why.isEmpty());
    }

    // Without --lang the report takes the language the main program shows.
    void storedLanguage() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString pdf = path(QStringLiteral("stored.pdf"));
        // Without --lang the report takes the LangType stored in initTestCase, so the simplified
        // Chinese title must appear.
        const Run w =
            run(registerProgram(), {QStringLiteral("--report"), path(QStringLiteral("sound-zh_CN.xls")),
                                    QStringLiteral("-o"), pdf});
        QVERIFY2(w.exitCode == 0, w.err.constData());
        const Run text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(QString::fromUtf8(text.out).contains(QStringLiteral("泄漏检测报告")));
        // The same stored language refuses the Japanese workbook with exit code 1, and the message
        // names the language it was saved in.
        const Run ja =
            run(registerProgram(), {QStringLiteral("--report"), path(QStringLiteral("sound-ja.xls")),
                                    QStringLiteral("-o"), pdf + QStringLiteral("2")});
        QCOMPARE(ja.exitCode, 1);
        QVERIFY2(ja.err.contains("another language (saved in Japanese)"), ja.err.constData());
    }

    // Exit code 1 means a file was refused; 2 means the command line was wrong. The message is a
    // substring expected in stderr.
    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Every row targets the same output file, and refusals checks that it is never created, so
        // no row may write it.
        const QString out = path(QStringLiteral("refused.pdf"));
        QTest::newRow("altered") << QStringList{"--report", path("altered.xls"), "-o", out, "--lang", "2057"}
                                 << 1 << "altered";
        QTest::newRow("other language")
            << QStringList{"--report", path("sound-en.xls"), "-o", out, "--lang", "1041"} << 1
            << "another language";
        QTest::newRow("truncated") << QStringList{"--report", path("truncated.xls"), "-o", out} << 1
                                   << "not an inspection workbook";
        QTest::newRow("no output") << QStringList{"--report", path("sound-en.xls")} << 2 << "-o";
        QTest::newRow("output without a report") << QStringList{"-o", out} << 2 << "--report";
        QTest::newRow("stray argument") << QStringList{path("sound-en.xls")} << 2 << "unexpected argument";
        QTest::newRow("bad language")
            << QStringList{"--report", path("sound-en.xls"), "-o", out, "--lang", "7"} << 2 << "--lang";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Each refusal must leave no PDF behind, including a refusal made after the input file has
        // been read.
        const Run r = run(registerProgram(), args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QVERIFY(!QFile::exists(path(QStringLiteral("refused.pdf"))));
    }
};

QTEST_MAIN(TestRegister)
#include "tst_register.moc"
