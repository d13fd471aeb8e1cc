// The inspection workbook without windows: thinning, the workbook code, labels, file names,
// and the sheet as independent readers see it.
#include "cp932.h"
#include "hostside.h"
#include "inspectionbook.h"
#include "numtext.h"
#include "xlsfile.h"

#include <QDateTime>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {
// 2014-05-21 13:04:09 (46,000 days and some after 1899-12-30).
const TDateTime T0 = 41780.0 + (13 * 3600 + 4 * 60 + 9) / 86400.0;

// Appends n samples one second apart from T0, with values rising by 0.001 each and the phase
// chosen per index. The braces fill phase, time and value in that order.
void fill(TDataList &list, int n, const std::function<int(int)> &phaseOf) {
    for (int i = 0; i < n; ++i)
        list.Add({phaseOf(i), T0 + i / 86400.0, 100.0 + i * 0.001});
}

// Indices of the dropped samples, in ascending order. An empty list means nothing was thinned.
QList<int> dropped(const std::vector<bool> &kept) {
    QList<int> d;
    for (size_t i = 0; i < kept.size(); ++i)
        if (!kept[i]) d.append(int(i));
    return d;
}

// A grid as a save fills it: header rows, the code row, and samples.
THistoryGrid sampleGrid(int samples, const QString &site = QStringLiteral("A")) {
    // Rows 0 to 8 are header rows, and samples follow from THistoryGrid::HeaderRows. Row 8 is the
    // code row; its label and code cell are written last.
    THistoryGrid g;
    g.setRowCount(THistoryGrid::HeaderRows + samples);
    g.makeMerges();
    // Japanese long labels. The loop writes all nine into column 0, the ninth being CODE.
    const auto labels = HeaderLabels(1041, false);
    for (int r = 0; r < 9; ++r)
        g.setCell(0, r, labels[size_t(r)]);
    // Column titles go into the code row, which the code skips. The first two are overwritten by
    // CODE and by the code below.
    const char *titles[] = {"No.", "Mode", "Time", "Value"};
    for (int c = 0; c < 4; ++c)
        g.setCell(c, 8, QString::fromLatin1(titles[c]));
    for (int i = 0; i < samples; ++i) {
        const int r = THistoryGrid::HeaderRows + i;
        g.setCell(0, r, QString::number(i + 1));
        // The first half of the samples gets mode 1 and the rest mode 3: with 4 samples, rows 9
        // and 10 hold 1 and rows 11 and 12 hold 3.
        g.setCell(1, r, QString::number(i < samples / 2 ? 1 : 3));
        g.setCell(2, r, SampleTimeText(T0 + i / 86400.0));
        // Small kgf/cm2 values: 5E-5 is below the plain form, 0.0001 the smallest in it.
        const double value = i == 0 ? 0.000004 : i == 2 ? 0.00005 : i == 3 ? 0.0001 : 12.345 + i;
        // SampleValueText prints six decimals, so sample 1 holds 13.345000 here, and codeInput
        // expects it to enter the code as 13.345.
        g.setCell(3, r, SampleValueText(value));
    }
    // The date cell copies the first sample's time text, leading apostrophe included.
    g.setCell(1, 0, g.cell(2, 9));
    g.setCell(1, 1, site);
    g.setCell(1, 2, QStringLiteral("B"));
    g.setCell(1, 3, QStringLiteral("C"));
    // Rows 4, 5 and 7 keep a number in column 1 and a text beside it in column 2.
    g.setCell(1, 4, QStringLiteral("2"));
    g.setCell(2, 4, QStringLiteral("空圧15L"));
    g.setCell(1, 5, QStringLiteral("0"));
    g.setCell(2, 5, QStringLiteral("正常終了"));
    g.setCell(1, 6, QStringLiteral("[ver1.2.3a]"));
    g.setCell(1, 7, QStringLiteral("0"));
    g.setCell(2, 7, QStringLiteral("KPa"));
    g.setCell(0, 8, QStringLiteral("CODE"));
    // The code is computed last, after every other cell is set, because it covers the grid except
    // its own cell.
    g.setCell(1, 8, WorkbookCode(g));
    return g;
}

// independentReaders skips itself when this program does not exist.
QString python() {
    return QStringLiteral("/usr/bin/python3");
}
} // namespace

class TestBook : public QObject {
    Q_OBJECT
private slots:
    void thinning_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("kind"); // 0 one phase, 1 all judge, 2 phase change in the middle
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("firstDropped");
        QTest::newRow("14400 unthinned") << 14400 << 0 << 14400 << QList<int>{};
        QTest::newRow("14401: second pass drops sample 1") << 14401 << 0 << 14400 << QList<int>{1};
        QTest::newRow("14402: samples 7200 and 14400") << 14402 << 0 << 14400 << QList<int>{7200, 14400};
        QTest::newRow("20000: every second") << 20000 << 0 << 14400 << QList<int>{2, 4, 6};
        // The second pass goes on with the odd samples left by the first.
        QTest::newRow("40000: two passes") << 40000 << 0 << 14400 << QList<int>{2, 3, 4, 6, 7};
        QTest::newRow("20000 judge samples stay") << 20000 << 1 << 20000 << QList<int>{};
    }
    void thinning() {
        QFETCH(int, n);
        QFETCH(int, kind);
        QFETCH(int, rows);
        QFETCH(QList<int>, firstDropped);
        TDataList list;
        // Kinds 0 and 2 give phase 2 to every sample and kind 1 gives phase 4. The lambda ignores
        // the index.
        fill(list, n, [&](int) { return kind == 1 ? 4 : 2; });
        QList<int> passes;
        // The callback records each thinning pass number as the pass starts.
        const auto kept = ThinSamples(list, [&](int p) { passes.append(p); });
        // In each row with more than 14400 phase-2 samples, 14400 are kept. Phase-4 samples are
        // all kept, so 20000 of them stay 20000.
        QCOMPARE(int(std::count(kept.begin(), kept.end(), true)), rows);
        const QList<int> d = dropped(kept);
        // Only the head of the dropped list is compared, as long as the expected list. An empty
        // expectation compares nothing and rests on the count alone.
        QCOMPARE(d.mid(0, firstDropped.size()), firstDropped);
        // In every row the first and last samples survive, whatever was thinned between them.
        QVERIFY(kept.front() && kept.back());
        QVERIFY(!passes.isEmpty() && passes.first() == 0);
    }

    void thinningKeepsPhaseEdgesAndJudge() {
        TDataList list;
        // Four phase blocks: 10000 of phase 1, 10000 of phase 3, 5000 of phase 2 and 5000 of phase
        // 4. That is 30000 in all, so thinning must drop samples.
        fill(list, 30000, [](int i) { return i < 10000 ? 1 : i < 20000 ? 3 : i < 25000 ? 2 : 4; });
        const auto kept = ThinSamples(list);
        // The first and last sample of each block must survive, so each phase change keeps both of
        // its sides.
        for (int i : {0, 9999, 10000, 19999, 20000, 24999, 25000, 29999})
            QVERIFY2(kept[size_t(i)], qPrintable(QString::number(i)));
        // Phase 4 is the phase the thinning data keeps whole, so none of its samples may be
        // dropped here either.
        for (int i = 25000; i < 30000; ++i)
            QVERIFY(kept[size_t(i)]);
    }

    void labels_data() {
        QTest::addColumn<int>("lang");
        QTest::addColumn<bool>("shortTable");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("mode");
        // Each row fixes the date label (index 0) and the mode label (index 4) for one language id
        // and table length. 1033 gets the same labels as 2057.
        QTest::newRow("Japanese, short") << 1041 << true << "検査日1"
                                         << "動作モード10";
        QTest::newRow("English, long") << 2057 << false << "Date of inspection2"
                                       << "Inspection Mode26";
        QTest::newRow("traditional Chinese") << 1028 << false << "檢?日3"
                                             << "檢?模式26";
        QTest::newRow("simplified Chinese") << 2052 << true << "??日4"
                                            << "??模式10";
        QTest::newRow("any other is English") << 1033 << false << "Date of inspection2"
                                              << "Inspection Mode26";
    }
    void labels() {
        QFETCH(int, lang);
        QFETCH(bool, shortTable);
        QFETCH(QString, date);
        QFETCH(QString, mode);
        // Index 8 is CODE in every language.
        const auto l = HeaderLabels(lang, shortTable);
        QCOMPARE(l[0], date);
        QCOMPARE(l[4], mode);
        QCOMPARE(l[8], QStringLiteral("CODE"));
    }

    void proposedName_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("name");
        // Path separators in the site become underscores while dots stay, so "../x/y" becomes
        // ".._x_y".
        QTest::newRow("plain") << "A"
                               << "0000_20140521_130409_A_B_C.xls";
        QTest::newRow("separators cannot leave the folder") << "../x/y"
                                                            << "0000_20140521_130409_.._x_y_B_C.xls";
    }
    void proposedName() {
        QFETCH(QString, site);
        QFETCH(QString, name);
        // The time text passed in still has its leading apostrophe; the expected name carries only
        // the date and time digits.
        QCOMPARE(ProposedFileName(SampleTimeText(T0), site, QStringLiteral("B"), QStringLiteral("C")), name);
    }

    void numberReaders_data() {
        QTest::addColumn<QString>("text");
        // Rows cover signs, spaces, leading zeros, the int limits and one past them, fractions,
        // exponents, a comma decimal, inf and nan, empty and blank texts, and a non-ASCII digit.
        for (const char *t :
             {"0",          "12",          "-7",        " 42 ", "+5",        "007", "123456789", "-123456789",
              "1234567890", "99999999999", "1.5",       "-",    "",          " ",   "1e3",       "12a",
              "٣",          "-0",          "0.000004",  "4E-6", "-0.095919", "inf", "nan",       "1,5",
              "2147483647", "-2147483648", "2147483648"})
            QTest::newRow(t) << QString::fromUtf8(t);
    }

    // The readers of the replay give what QString's own conversions give, ok flag included.
    void numberReaders() {
        QFETCH(QString, text);
        bool ok = false, qtOk = false;
        const int i = ReadInteger(text, &ok);
        // Both readers are compared with QString's conversions of the trimmed text, so surrounding
        // spaces must be ignored in the same way.
        const int qtI = text.trimmed().toInt(&qtOk);
        QCOMPARE(ok, qtOk);
        // Values are compared only when the text was accepted.
        if (ok) QCOMPARE(i, qtI);
        const double d = ReadNumber(text, &ok);
        const double qtD = text.trimmed().toDouble(&qtOk);
        QCOMPARE(ok, qtOk);
        // NaN never equals itself, so an accepted "nan" is checked by its ok flag alone.
        if (ok && !std::isnan(qtD)) QCOMPARE(d, qtD);
    }

    // Time texts read in a row, as a replay reads them: a day read before does not colour the next.
    void sampleTimesInARow() {
        const struct {
            const char *text;
            bool ok;
        } rows[] = {
            {"2014/05/21 13:04:09", true},  {"2014/05/21 23:59:59", true},  {"2014/02/30 00:00:00", false},
            {"2014/02/30 00:00:01", false}, {"2014/05/21 00:00:01", true},  {"2014/05/22 00:00:00", true},
            {"2014/05/22 24:00:00", false}, {"2014/05/22 12:60:00", false}, {"2016/02/29 01:02:03", true}};
        // Rows include days that do not exist, hour 24, minute 60 and a leap day. Each accepted
        // text must print back unchanged behind an apostrophe.
        for (const auto &row : rows) {
            // t starts at zero for each row; after a failed parse it is not compared.
            TDateTime t = 0;
            const QString text = QString::fromLatin1(row.text);
            QCOMPARE(ParseSampleTime(text, &t), row.ok);
            if (row.ok) QCOMPARE(SampleTimeText(t), QLatin1Char('\'') + text);
        }
    }

    void sampleTexts() {
        // Time texts start with an apostrophe and values print with six decimals: 12.3456789
        // becomes 12.345679.
        QCOMPARE(SampleTimeText(T0), QStringLiteral("'2014/05/21 13:04:09"));
        QCOMPARE(SampleValueText(12.3456789), QStringLiteral("12.345679"));
        TDateTime t = 0;
        QVERIFY(ParseSampleTime(QStringLiteral("2014/05/21 13:04:09"), &t));
        QCOMPARE(SampleTimeText(t), SampleTimeText(T0));
        // A day-first text with dots is rejected.
        QVERIFY(!ParseSampleTime(QStringLiteral("21.05.2014"), &t));
    }

    void codeInput() {
        // Values enter in their shortest form, texts as CP932, the code row not at all.
        THistoryGrid g = sampleGrid(4);
        QByteArray bytes;
        // WorkbookCodeInput yields the bytes the code is computed from.
        QVERIFY(WorkbookCodeInput(g, &bytes));
        QVERIFY(bytes.contains("4E-6"));
        QVERIFY(bytes.contains("5E-5"));
        QVERIFY(bytes.contains("0.0001"));
        QVERIFY(!bytes.contains("0.00005"));
        QVERIFY(!bytes.contains("1E-4"));
        QVERIFY(bytes.contains("13.345"));
        QVERIFY(!bytes.contains("13.345000"));
        QVERIFY(!bytes.contains("No.Mode"));
        // Cells are read row by row, left to right, with no separators: the label and date of row
        // 0, then the label and site of row 1. Empty cells add nothing.
        QVERIFY(bytes.startsWith(toCp932(QStringLiteral("検査日1'2014/05/21 13:04:09現場名A棟名B"))));
        // 40 characters, the length of a SHA-1 hex digest like the one independentReaders
        // recomputes.
        QCOMPARE(WorkbookCode(g).size(), 40);
        // Any change changes the code; the code cell itself does not count.
        const QString code = WorkbookCode(g);
        // The date, the site, a sample value and the first sample's time each get "1" appended.
        for (auto [c, r] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{3, 10}, std::pair{2, 9}}) {
            THistoryGrid h = g;
            h.setCell(c, r, h.cell(c, r) + QStringLiteral("1"));
            QVERIFY(WorkbookCode(h) != code);
        }
        THistoryGrid h = g;
        // Overwriting the code cell leaves the code unchanged, while dropping the last sample row
        // changes it.
        h.setCell(1, 8, QStringLiteral("anything"));
        QCOMPARE(WorkbookCode(h), code);
        h.setRowCount(h.rowCount() - 1);
        QVERIFY(WorkbookCode(h) != code);
        h = g;
        // A value cell that is no number yields an empty code.
        h.setCell(3, 10, QStringLiteral("x"));
        QVERIFY(WorkbookCode(h).isEmpty());
    }

    // The sheet read by xlrd, and the code recomputed by Python over ICU's windows-31j bytes.
    void independentReaders() {
        // Besides python3, the script needs xlrd and uconv; without them it exits with a nonzero
        // code and the exit check fails.
        if (!QFile::exists(hostProgram(python()))) QSKIP("no /usr/bin/python3");
        QTemporaryDir dir;
        // Five samples and a kanji site name, so the code depends on how non-ASCII text is encoded
        // in windows-31j.
        THistoryGrid g = sampleGrid(5, QStringLiteral("髙橋"));
        xls::Workbook book;
        xls::Sheet &sheet = book.addSheet(QStringLiteral("漏洩検査器"));
        FillSheet(g, book, sheet);
        const QString path = dir.path() + QStringLiteral("/x.xls");
        QVERIFY(xls::writeFile(book, path).ok());
        // Sheet rows and columns are one higher than the grid's, so sheet row 9 is the code row
        // and row 10 the first sample. Values from row 10 in column 4 are printed with %.15g and
        // the exponent rewritten, turning 4e-06 into 4E-6 as the code input writes it. The script
        // prints one result per line.
        const QString script = QStringLiteral(R"PY(
import sys, xlrd, hashlib, subprocess
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
print(s.name)
print(sorted(s.merged_cells))
def text(r, c):
    cell = s.cell(r, c)
    if cell.ctype == xlrd.XL_CELL_NUMBER:
        v = cell.value
        return repr(int(v)) if v == int(v) else repr(v)
    return cell.value
print(s.cell(10, 1).ctype, s.cell(10, 3).ctype, s.cell(10, 4).ctype, s.cell(5, 2).ctype)
print(s.cell(10, 3).value)
print(s.cell(10, 4).value)
parts = []
for r in range(1, s.nrows):
    if r == 9:
        continue
    for c in range(1, 5):
        if r >= 10 and c == 4:
            v = s.cell(r, c).value
            t = ('%.15g' % v)
            if 'e' in t:
                m, e = t.split('e')
                t = m + 'E' + str(int(e))
            parts.append(t)
        else:
            parts.append(text(r, c))
data = subprocess.run(['uconv', '-f', 'utf-8', '-t', 'windows-31j'], input=''.join(parts).encode('utf-8'),
                      capture_output=True, check=True).stdout
print(hashlib.sha1(data).hexdigest())
print(s.cell(9, 2).value)
xf = b.xf_list[s.cell_xf_index(1, 1)]
print(xf.border.left_line_style, b.xf_list[s.cell_xf_index(5, 4)].border.right_line_style, b.xf_list[s.cell_xf_index(9, 1)].border.bottom_line_style)
print(s.colinfo_map[1].width, s.colinfo_map[4].width)
)PY");
        const HostRun p = hostRun(python(), {QStringLiteral("-c"), script, hostPath(path)}, {}, 30000);
        const QStringList out = QString::fromUtf8(p.out).split(QLatin1Char('\n'));
        QVERIFY2(p.exitCode == 0, p.err.constData());
        QCOMPARE(out[0], QStringLiteral("漏洩検査器"));
        // xlrd lists merges as (first row, row after last, first column, column after last). (1,
        // 2, 2, 5) merges columns 2 to 4 of sheet row 1. Rows 5, 6 and 8 merge only columns 3 and
        // 4, beside their number.
        QCOMPARE(out[1],
                 QStringLiteral("[(1, 2, 2, 5), (2, 3, 2, 5), (3, 4, 2, 5), (4, 5, 2, 5), (5, 6, 3, 5), "
                                "(6, 7, 3, 5), (7, 8, 2, 5), (8, 9, 3, 5), (9, 10, 2, 5)]"));
        QCOMPARE(out[2], QStringLiteral("2 1 2 2")); // number, text, number; run mode a number
        // The time stays text with its apostrophe. The first value is a number, which Python
        // prints as 4e-06.
        QCOMPARE(out[3], QStringLiteral("'2014/05/21 13:04:09"));
        QCOMPARE(out[4], QStringLiteral("4e-06"));
        QCOMPARE(out[5], g.cell(1, 8)); // the code, recomputed independently
        QCOMPARE(out[6], g.cell(1, 8));
        QCOMPARE(out[7], QStringLiteral("5 5 1")); // thick outer edges, thin under the code row
    }

    void gridCellTexts() {
        THistoryGrid g;
        g.setCell(0, 0, QStringLiteral("first"));
        // setCellLatin1 takes a byte count. Byte 0xB0 is read as Latin-1 and becomes U+00B0.
        g.setCellLatin1(1, 0,
                        "\xB0"
                        "C",
                        2);
        QCOMPARE(g.cell(1, 0), QString(QChar(0xB0)) + QLatin1Char('C'));
        // A cell copied from the grid's own text while the buffer grows under it.
        for (int r = 1; r < 2000; ++r)
            g.setCell(0, r, g.cellView(0, r - 1));
        // Writing row 1999 grows the grid to 2000 rows.
        QCOMPARE(g.cell(0, 1999), QStringLiteral("first"));
        QCOMPARE(g.rowCount(), 2000);
        // A shared text stays with the other cell when one of them changes.
        g.shareCell(0, 0, 3, 5);
        g.setCell(0, 0, QStringLiteral("changed"));
        QCOMPARE(g.cell(3, 5), QStringLiteral("first"));
        QCOMPARE(g.cell(0, 0), QStringLiteral("changed"));
        g.setCell(3, 5, QString());
        QVERIFY(g.cell(3, 5).isEmpty());
        // Reads outside the grid, in column 4, row 5000 or column -1, return empty texts.
        QVERIFY(g.cell(4, 0).isEmpty() && g.cell(0, 5000).isEmpty() && g.cell(-1, 0).isEmpty());
        // clearCells empties every cell but keeps the row count, and textUnits falls to zero, so
        // no text storage stays behind.
        g.clearCells();
        QCOMPARE(g.rowCount(), 2000);
        QVERIFY(g.cell(0, 1999).isEmpty());
        QCOMPARE(g.textUnits(), size_t(0));
    }

    // A sheet repeating one long text costs the grid that text once.
    void importSharesRepeatedTexts() {
        xls::Workbook book;
        xls::Sheet &sheet = book.addSheet(QStringLiteral("s"));
        const QString longText(30000, QLatin1Char('x'));
        // 20000 rows of four cells, each holding the same 30000-character text: 2.4 billion units
        // if each cell were stored on its own.
        for (int r = 1; r <= 20000; ++r)
            for (int c = 1; c <= 4; ++c)
                sheet.setText(r, c, longText);
        // A number one row below the texts reads back as "12.5".
        sheet.setNumber(20001, 4, 12.5);
        THistoryGrid grid;
        ImportSheet(book, sheet, grid);
        // Import shifts rows and columns down by one: sheet row 20001 becomes grid row 20000, and
        // sheet column 4 becomes grid column 3.
        QCOMPARE(grid.rowCount(), 20001);
        QCOMPARE(grid.cell(3, 19999), longText);
        QCOMPARE(grid.cell(3, 20000), QStringLiteral("12.5"));
        // Fewer units than two copies of the text means it is held once across all 80000 cells.
        QVERIFY(grid.textUnits() < size_t(longText.size()) * 2);
    }

    // A sheet filled before the header was set, its header written again, is the sheet filled
    // from the finished grid, to the byte.
    void headerWrittenAgain() {
        THistoryGrid before;
        // Merges are made before filling, so both grids carry the same merges.
        before.makeMerges();
        for (int c = 0; c < 4; ++c)
            before.setCell(c, THistoryGrid::CodeRow, QStringLiteral("title %1").arg(c));
        for (int r = 0; r < 30; ++r)
            FillSampleRow(before, THistoryGrid::HeaderRows + r, r + 1, 1 + r / 10, 41780.5 + r / 86400.0,
                          100 + r);
        THistoryGrid after = before;
        const auto labels = HeaderLabels(1041, false);
        for (int r = 0; r < THistoryGrid::HeaderRows; ++r)
            after.setCell(0, r, labels[size_t(r)]);
        after.setCell(1, 1, QStringLiteral("現場"));
        after.setCell(1, 4, QStringLiteral("2"));
        after.setCell(2, 4, QStringLiteral("mode"));
        after.setCell(1, THistoryGrid::CodeRow, QStringLiteral("0123456789abcdef0123456789abcdef01234567"));

        xls::Workbook whole, refilled;
        FillSheet(after, whole, whole.addSheet(QStringLiteral("s")));
        FillSheet(before, refilled, refilled.addSheet(QStringLiteral("s")));
        // FillSheetHeader rewrites the header rows of the sheet filled from before, using after's
        // cells. The result must equal the sheet filled from after in one go.
        FillSheetHeader(after, after.rowCount(), refilled, refilled.sheet(0));
        QByteArray a, b;
        QVERIFY(xls::encodeStream(whole, &a));
        QVERIFY(xls::encodeStream(refilled, &b));
        // Equal encoded streams mean values, cell types and formats all match.
        QVERIFY(a == b);
    }

    void sheetFromSamples_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("start");
        // Rows cover no samples, one sample, special values (negative zero, huge, tiny, NaN,
        // infinity), samples crossing midnight, and a year past four digits.
        QTest::newRow("no samples") << QList<double>{} << T0;
        QTest::newRow("one sample") << QList<double>{12.3456789} << T0;
        QTest::newRow("odd values") << QList<double>{-0.0,         1e300,     -1e-7, 0.0000005,
                                                     std::nan(""), 1.0 / 0.0, 42}
                                    << T0;
        QTest::newRow("across midnight") << QList<double>{1, 2, 3, 4} << 41781.0 - 2 / 86400.0;
        // A year outside four digits takes the slow text path.
        QTest::newRow("year 10000") << QList<double>{1, 2} << 2958466.0;
    }

    // The sheet filled straight from the samples is the one filled from the grid they make, to the
    // byte, header rows included.
    void sheetFromSamples() {
        QFETCH(QList<double>, values);
        QFETCH(double, start);
        THistoryGrid header = sampleGrid(0);
        THistoryGrid grid = header;
        // The grid keeps at least one sample row even with no samples, so an empty sample list
        // must fill the sheet like one blank sample row.
        grid.setRowCount(THistoryGrid::HeaderRows + std::max<qsizetype>(1, values.size()));
        std::vector<_data_item> samples;
        for (qsizetype i = 0; i < values.size(); ++i) {
            // Phases cycle 1 to 4 and times step one second from start. Each sample goes both into
            // the grid and into the list.
            const _data_item s{int(1 + i % 4), start + double(i) / 86400.0, values[i]};
            samples.push_back(s);
            FillSampleRow(grid, THistoryGrid::HeaderRows + int(i), int(i) + 1, s.phase, s.time, s.value);
        }
        xls::Workbook fromGrid, fromSamples;
        FillSheet(grid, fromGrid, fromGrid.addSheet(QStringLiteral("s")));
        // The header comes from the sample-free grid and the rows straight from the list.
        FillSheetFromSamples(header, samples, fromSamples, fromSamples.addSheet(QStringLiteral("s")));
        QByteArray a, b;
        QVERIFY(xls::encodeStream(fromGrid, &a));
        QVERIFY(xls::encodeStream(fromSamples, &b));
        QVERIFY(a == b);
    }

    void sheetCodeMatchesGridCode_data() {
        QTest::addColumn<int>("edit");
        QTest::newRow("as saved") << 0;
        QTest::newRow("cells outside the grid") << 1;
        QTest::newRow("odd cell types") << 2;
        QTest::newRow("numbers and texts swapped") << 3;
        QTest::newRow("value that is no number") << 4;
        QTest::newRow("written out of order") << 5;
        QTest::newRow("code row changed") << 6;
    }

    // The code worked out from a sheet is the one worked out from the grid the sheet is imported
    // into, whatever the sheet holds.
    void sheetCodeMatchesGridCode() {
        QFETCH(int, edit);
        xls::Workbook book;
        xls::Sheet &sheet = book.addSheet(QStringLiteral("s"));
        FillSheet(sampleGrid(40), book, sheet);
        // The edits go straight into the sheet, after FillSheet and before import.
        switch (edit) {
        case 1:
            // Row 0 and column 0 lie outside what import maps to grid cells, and column 5 lies
            // right of the four used columns.
            sheet.setText(0, 1, QStringLiteral("above"));
            sheet.setText(5, 0, QStringLiteral("left"));
            sheet.setNumber(12, 5, 3.5);
            break;
        case 2:
            // Booleans, an error code, an empty text and a blank cell, in both sample and header
            // positions.
            sheet.setBoolean(12, 3, true);
            sheet.setBoolean(3, 2, false);
            sheet.setError(13, 4, xls::ErrorCode::Div0);
            sheet.setText(14, 2, QString());
            sheet.setBlank(15, 4, 0);
            break;
        case 3:
            // A number where a time text stands, text where a value stands, a sum with a binary
            // rounding error, a huge number and full-width characters.
            sheet.setNumber(12, 3, 41780.5);
            sheet.setText(13, 4, QStringLiteral(" 12.50 "));
            sheet.setNumber(14, 4, 0.1 + 0.2);
            sheet.setNumber(2, 2, 1e20);
            sheet.setText(6, 2, QStringLiteral("ＡＢＣ髙"));
            break;
        case 4:
            // A value text that reads as no number; both codes must then be empty.
            sheet.setText(16, 4, QStringLiteral("abc"));
            break;
        case 5:
            // Rows 60 down to 51 are written in descending order, below the last of the 40
            // samples, which ends at sheet row 49.
            for (int r = 60; r > 50; --r)
                sheet.setNumber(r, 4, r * 0.5);
            break;
        case 6:
            // A text in place of the code and a number under its merge.
            sheet.setText(9, 2, QStringLiteral("0123"));
            sheet.setNumber(9, 3, 5);
            break;
        }
        THistoryGrid grid;
        ImportSheet(book, sheet, grid);
        // The two computations must agree after every edit above.
        QCOMPARE(SheetCode(sheet), WorkbookCode(grid));
        if (edit == 4) QVERIFY(SheetCode(sheet).isEmpty());
    }

    void importRoundTrip() {
        THistoryGrid g = sampleGrid(50);
        xls::Workbook book;
        xls::Sheet &sheet = book.addSheet(QStringLiteral("S"));
        FillSheet(g, book, sheet);
        QByteArray bytes;
        // The workbook is written to and read back from memory, with no file involved.
        QVERIFY(xls::writeBytes(book, &bytes).ok());
        xls::Workbook back;
        QVERIFY(xls::readBytes(bytes, &back).ok());
        THistoryGrid h;
        ImportSheet(back, back.sheet(0), h);
        QCOMPARE(h.rowCount(), g.rowCount());
        // The first sample sits at grid row 9. Values come back in shortest form, such as 13.345,
        // not as the six-decimal texts sampleGrid wrote.
        QCOMPARE(h.cell(3, 9), QStringLiteral("4E-6"));
        QCOMPARE(h.cell(3, 10), QStringLiteral("13.345"));
        QCOMPARE(h.cell(3, 11), QStringLiteral("5E-5"));
        QCOMPARE(h.cell(3, 12), QStringLiteral("0.0001"));
        QCOMPARE(h.cell(2, 10), g.cell(2, 10));
        QCOMPARE(h.cell(1, 4), QStringLiteral("2"));
        // sampleGrid wrote Time into (2, 8), but that cell lies under the code's merge, so it is
        // not saved and imports empty.
        QVERIFY(h.cell(2, 8).isEmpty()); // under the code's merge
        // The code over the imported grid matches the stored one, since the code reads values in
        // their shortest form, as the import gives them.
        QCOMPARE(WorkbookCode(h), g.cell(1, 8));
    }
};

QTEST_GUILESS_MAIN(TestBook)
#include "tst_book.moc"
