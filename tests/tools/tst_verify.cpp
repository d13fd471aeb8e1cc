// veskaro-verify on saved, edited and foreign files: its line and exit status for each, and, for
// the same file, whether the program's own load accepts it.
#include "historyform.h"
#include "scriptedinteraction.h"
#include "xlsfile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const TDateTime T0 = 41780.0 + (13 * 3600 + 4 * 60 + 9) / 86400.0; // 2014-05-21 13:04:09

using Edit = std::function<void(xls::Sheet &)>;

// Sheet cells counted from 0: B10 is (9, 1), C10 (9, 2), C3 (2, 2), E11 (10, 4).
constexpr int CodeRow = 9, FirstSampleRow = 10;
constexpr int Samples = 12;

struct Run {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

Run verify(const QStringList &args) {
    QProcess p;
    p.start(qEnvironmentVariable("VESKARO_TEST_BIN_DIR") + QStringLiteral("/bin/veskaro-verify"), args);
    Run r;
    if (!p.waitForFinished(60000)) return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // A console program ends its lines with CR LF on Windows.
    r.lines = QString::fromUtf8(p.readAllStandardOutput())
                  .remove(QLatin1Char('\r'))
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

Q_DECLARE_METATYPE(Edit)

class TestVerify : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_saved[2]; // saved in Japanese, in English

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A workbook written by the history window's own save, as the program saves an inspection.
    QString save(int language, const QString &name) {
        THistoryForm h({});
        h.ResetHistory(language, false);
        for (int i = 0; i < Samples; ++i)
            h.AddHistoryRow(1 + i * 4 / Samples, T0 + i / 86400.0, i == 0 ? 0.000004 : 98.5 + i * 0.125);
        h.HeaderSite = QStringLiteral("髙橋ビル");
        h.HeaderBuilding = QStringLiteral("B");
        h.HeaderInspector = QStringLiteral("C");
        h.HeaderMode = 2;
        h.HeaderModeName = QStringLiteral("空圧15L");
        h.HeaderNotes = QStringLiteral("[ver1.2.3a]");
        h.HeaderJudgementName = QStringLiteral("正常終了");
        ScriptedInteraction script;
        InteractionGuard guard(&script);
        script.answerSaveFileName(path(name));
        h.SaveTBClick();
        return h.SaveOk ? path(name) : QString();
    }

    // A copy of a saved workbook as a spreadsheet program would write it after the edit.
    QString edited(const QString &from, const QString &name, const Edit &edit) {
        xls::Workbook book;
        if (!xls::readFile(from, &book).ok()) return {};
        edit(book.sheet(0));
        return xls::writeFile(book, path(name)).ok() ? path(name) : QString();
    }

private slots:
    void initTestCase() {
        THistoryForm::setPausesEnabled(false);
        QVERIFY(m_dir.isValid());
        // The name the save dialog proposes, Japanese characters included.
        m_saved[0] = save(1041, QStringLiteral("0000_20140521_130409_髙橋ビル_B_C.xls"));
        m_saved[1] = save(2057, QStringLiteral("saved-en.xls"));
        QVERIFY(!m_saved[0].isEmpty() && !m_saved[1].isEmpty());
        QFile text(path(QStringLiteral("notes.xls")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Site;Building;Inspector\nA;B;C\n");
    }

    void verdicts_data() {
        QTest::addColumn<int>("base"); // 0, 1: saved in Japanese, English; 2 a path as it is
        QTest::addColumn<QString>("file");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("loadAccepts");
        const QString notWorkbook = QStringLiteral("not an inspection workbook (%1)");
        const QString altered = QStringLiteral("altered (the workbook code does not match the contents)");
        auto set = [](int row, int col, const QString &text) {
            return Edit([=](xls::Sheet &s) { s.setText(row, col, text, s.cell(row, col)->format); });
        };

        QTest::newRow("saved") << 0 << QString() << Edit() << "unaltered" << true;
        QTest::newRow("saved in English") << 1 << QString() << Edit() << "unaltered" << true;
        QTest::newRow("code in capitals") << 0 << "upper.xls" << Edit([](xls::Sheet &s) {
            s.setText(CodeRow, 2, s.text(CodeRow, 2).toUpper(), s.cell(CodeRow, 2)->format);
        }) << "unaltered" << true;
        QTest::newRow("one value changed") << 0 << "value.xls" << Edit([](xls::Sheet &s) {
            s.setNumber(FirstSampleRow + 3, 4, s.number(FirstSampleRow + 3, 4) + 0.001,
                        s.cell(FirstSampleRow + 3, 4)->format);
        }) << altered << false;
        QTest::newRow("site renamed")
            << 0 << "site.xls" << set(2, 2, QStringLiteral("高橋ビル")) << altered << false;
        QTest::newRow("English label changed")
            << 1 << "label.xls" << set(3, 1, QStringLiteral("Building")) << altered << false;
        QTest::newRow("last row removed") << 0 << "short.xls" << Edit([](xls::Sheet &s) {
            for (int c = 1; c <= 4; ++c)
                s.removeCell(FirstSampleRow + Samples - 1, c);
        }) << altered << false;
        // The load reads every cell as its text, so a number stored as the same text passes.
        QTest::newRow("value as a numeric text")
            << 0 << "numeric-text.xls" << set(FirstSampleRow + 1, 4, QStringLiteral("98.625")) << "unaltered"
            << true;
        QTest::newRow("value made a text")
            << 0 << "text-value.xls" << set(FirstSampleRow + 1, 4, QStringLiteral("98,625"))
            << "altered (a sample value is not a number)" << false;
        QTest::newRow("code short") << 0 << "short-code.xls" << set(CodeRow, 2, QStringLiteral("0123abcd"))
                                    << notWorkbook.arg(
                                           QStringLiteral("cell C10 does not hold a 40-digit code"))
                                    << false;
        // The load never looks at this label; the tool asks for it to tell foreign sheets apart.
        QTest::newRow("code label changed")
            << 0 << "label-code.xls" << set(CodeRow, 1, QStringLiteral("Code"))
            << notWorkbook.arg(QStringLiteral("cell B10 does not read CODE")) << true;
        QTest::newRow("foreign workbook")
            << 2 << qEnvironmentVariable("VESKARO_TEST_DATA_DIR") + QStringLiteral("/xls/foreign.xls")
            << Edit() << notWorkbook.arg(QStringLiteral("cell B10 does not read CODE")) << false;
        QTest::newRow("text file") << 2 << path(QStringLiteral("notes.xls")) << Edit()
                                   << notWorkbook.arg(QStringLiteral("not a compound document")) << false;
        // The reason in the system's own words for a file that is not there.
        QFile gone(path(QStringLiteral("gone.xls")));
        QVERIFY(!gone.open(QIODevice::ReadOnly));
        QTest::newRow("missing file") << 2 << path(QStringLiteral("gone.xls")) << Edit()
                                      << notWorkbook.arg(gone.errorString()) << false;
    }

    void verdicts() {
        QFETCH(int, base);
        QFETCH(QString, file);
        QFETCH(Edit, edit);
        QFETCH(QString, verdict);
        QFETCH(bool, loadAccepts);
        if (base < 2) file = edit ? edited(m_saved[base], file, edit) : m_saved[base];
        QVERIFY(!file.isEmpty());

        const Run run = verify({file});
        QCOMPARE(run.lines, QStringList{file + QStringLiteral(": ") + verdict});
        QCOMPARE(run.exitCode, verdict == QStringLiteral("unaltered") ? 0 : 1);

        // The program's load in the file's language, through the same dialog a person would use.
        THistoryForm h({});
        h.HeaderLanguage = base == 1 ? 2057 : 1041;
        ScriptedInteraction script;
        InteractionGuard guard(&script);
        script.answerOpenFileName(file);
        h.LoadTBClick();
        QCOMPARE(h.LoadOk, loadAccepts);
    }

    // One line per file in the order given; the status is 0 only when all are unaltered.
    void severalFiles() {
        const QString tampered = edited(m_saved[0], QStringLiteral("several.xls"), [](xls::Sheet &s) {
            s.setNumber(FirstSampleRow, 2, 2, s.cell(FirstSampleRow, 2)->format);
        });
        Run run = verify({m_saved[0], tampered, m_saved[1]});
        QCOMPARE(run.lines.size(), 3);
        QVERIFY(run.lines[0].endsWith(QStringLiteral(": unaltered")));
        QVERIFY(run.lines[1].startsWith(tampered + QStringLiteral(": altered")));
        QVERIFY(run.lines[2].startsWith(m_saved[1]));
        QCOMPARE(run.exitCode, 1);
        run = verify({m_saved[0], m_saved[1]});
        QCOMPARE(run.lines.size(), 2);
        QCOMPARE(run.exitCode, 0);
    }

    void usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output"); // a text that stdout must hold
        QTest::newRow("no file") << QStringList{} << 2 << QString();
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << 2 << QString();
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("Exit status");
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QStringLiteral("veskaro-verify " VESKARO_VERSION);
    }

    void usage() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        const Run run = verify(args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY(run.lines.join(QLatin1Char('\n')).contains(output));
        QCOMPARE(run.errors.isEmpty(), exitCode == 0);
    }
};

QTEST_MAIN(TestVerify)
#include "tst_verify.moc"
