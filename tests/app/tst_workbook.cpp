// Saving and loading inspections through the main window, with scripted file dialogs.
#include "appfixture.h"
#include "hostside.h"
#include "langtype.h"
#include "longpath.h"
#include "reconst.h"
#include "xlsfile.h"

#include <QApplication>
#include <QBackingStore>
#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStyle>

#include <optional>

namespace {
// 2014-05-21 13:04:09
const TDateTime T0 = 41780.0 + (13 * 3600 + 4 * 60 + 9) / 86400.0;

// Fills the main window with an inspection that the save and load tests compare against. The
// status fields are set before ApplyUnitDisplay, so the display follows UnitCode 0. DeviceVersion
// reappears in the saved notes cell as "[ver1.2.3a]". The names A, B and C end up both in the
// suggested file name and in the header cells.
void fillInspection(TMainForm &f, int samples = 40, bool judge = true) {
    TesterStatus &s = f.status();
    s.UnitCode = 0;
    s.Mode = 2;
    s.Judgement = 1;
    s.DeviceVersion = "1.2.3a";
    f.ApplyUnitDisplay(true);
    for (int i = 0; i < samples; ++i) {
        // Phases by index. With 40 samples, i 0..9 is phase 1, 10..19 is phase 2, 20..36 is phase
        // 3 and 37..39 is phase 4. With judge false, no sample is phase 4 and everything from the
        // half on is phase 3.
        const int phase = i < samples / 4 ? 1 : i < samples / 2 ? 2 : (i < samples - 3 || !judge) ? 3 : 4;
        // One sample per second from T0. The values climb by 0.125, so i = 39 gives 104.875.
        // Sample 5 gets an extra 0.0000004, which is below the 6 decimals a save keeps, so it
        // loads back as 100.625.
        f.AddDataItem(phase, T0 + i / 86400.0, 100.0 + i * 0.125 + (i == 5 ? 0.0000004 : 0));
    }
    f.ui()->SiteNameCB->setEditText(QStringLiteral("A"));
    f.ui()->RidgeNumCB->setEditText(QStringLiteral("B"));
    f.ui()->PersonNameCB->setEditText(QStringLiteral("C"));
}

// Reads a saved workbook the way the program imports it. The grid is flattened row by row, four
// columns per row, so entry 4 * r + c is grid row r, column c; for example, 25 is row 6, column 1.
// A file xls::readFile cannot read gives a list holding one marker entry instead.
QStringList cellTexts(const QString &path) {
    xls::Workbook book;
    if (!xls::readFile(path, &book).ok()) return {QStringLiteral("<unreadable>")};
    THistoryGrid g;
    ImportSheet(book, book.sheet(0), g);
    QStringList out;
    for (int r = 0; r < g.rowCount(); ++r)
        for (int c = 0; c < 4; ++c)
            out << g.cell(c, r);
    return out;
}

// The interpreter that runs both the independent writer and the xlrd reader.
const QString Python = QStringLiteral("/usr/bin/python3");

// A sheet for the independent writer; rows and columns counted from 0 as xlrd counts them, so
// B2 is (1, 1) and the code cell C10 is (9, 2).
struct ForeignSheet {
    // Becomes the sheet's table name in the flat ODF file.
    QString name;
    // When set, the script appends cell (9, 2) holding a SHA-1 over rows from 1 up, columns 1 to
    // 4, with row 9 left out. Numbers are written in %.15g form and the text is converted to
    // windows-31j before hashing.
    bool withCode = false; // C10 gets the workbook code worked out over the other cells
    // Each entry is [row, column, "s" or "n", value], the order the script unpacks as r, c, t, v.
    QJsonArray cells;
    // Returns the sheet itself so that cells can be chained, as foreignInspection does.
    ForeignSheet &text(int row, int col, const QString &t) {
        cells.append(QJsonArray{row, col, QStringLiteral("s"), t});
        return *this;
    }
    ForeignSheet &number(int row, int col, double v) {
        cells.append(QJsonArray{row, col, QStringLiteral("n"), v});
        return *this;
    }
};

// Writes each book as <dir>/<name>.xls with LibreOffice, which converts a flat ODF spreadsheet
// made here; the code of a sheet that asks for one is worked out by Python over ICU's
// windows-31j bytes, independently of the program. Exit status 3: LibreOffice is not installed.
const char *const ForeignWriter = R"PY(
import hashlib, json, os, shutil, subprocess, sys
from xml.sax.saxutils import escape
spec = json.load(sys.stdin)
out = spec['dir']
office = shutil.which('soffice') or shutil.which('libreoffice')
if not office:
    sys.exit(3)
def shortest(v):
    t = '%.15g' % v
    if 'e' in t:
        m, e = t.split('e')
        t = m + 'E' + str(int(e))
    return t
def code(cells):
    at = {(r, c): (t, v) for r, c, t, v in cells}
    parts = []
    for r in range(1, max(r for r, c, t, v in cells) + 1):
        if r == 9:
            continue
        for c in range(1, 5):
            if (r, c) in at:
                t, v = at[(r, c)]
                parts.append(shortest(v) if t == 'n' else v)
    data = subprocess.run(['uconv', '-f', 'utf-8', '-t', 'windows-31j'], input=''.join(parts).encode('utf-8'),
                          capture_output=True, check=True).stdout
    return hashlib.sha1(data).hexdigest()
def cell(t, v):
    if t == 'n':
        return '<table:table-cell office:value-type="float" office:value="%r"/>' % v
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % escape(v)
names = []
for book in spec['books']:
    tables = []
    for sheet in book['sheets']:
        cells = [tuple(x) for x in sheet['cells']]
        if sheet['code']:
            cells.append((9, 2, 's', code(cells)))
        at = {(r, c): (t, v) for r, c, t, v in cells}
        rows = []
        for r in range(max(r for r, c, t, v in cells) + 1):
            last = max([c for (rr, c) in at if rr == r], default=-1)
            rows.append('<table:table-row>%s</table:table-row>' % ''.join(
                cell(*at[(r, c)]) if (r, c) in at else '<table:table-cell/>' for c in range(last + 1)))
        tables.append('<table:table table:name="%s">%s</table:table>' % (escape(sheet['name']), ''.join(rows)))
    name = os.path.join(out, book['name'] + '.fods')
    with open(name, 'w', encoding='utf-8') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>'
                '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" '
                'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
                '<office:body><office:spreadsheet>%s</office:spreadsheet></office:body></office:document>'
                % ''.join(tables))
    names.append(name)
env = dict(os.environ, HOME=out)
p = subprocess.run([office, '-env:UserInstallation=file://' + out + '/profile', '--headless', '--convert-to',
                    'xls:MS Excel 97', '--outdir', out] + names, env=env, capture_output=True, timeout=240)
missing = [n for n in names if not os.path.exists(n[:-5] + '.xls')]
if missing:
    sys.exit('not converted: %s\n%s' % (missing, p.stderr.decode(errors='replace')))
)PY";

// Empty when written; otherwise why not ("skip: ..." when LibreOffice or Python is missing).
QString writeForeignBooks(const QString &dir, const QList<QPair<QString, QList<ForeignSheet>>> &books) {
    // Every "skip: " result is turned into a QSKIP by the tests, with the six-character prefix cut
    // off.
    if (!QFile::exists(hostProgram(Python))) return QStringLiteral("skip: no /usr/bin/python3");
    // The JSON mirrors what the script reads: spec['books'], each with a name and sheets, and each
    // sheet with name, code and cells.
    QJsonArray list;
    for (const auto &[name, sheets] : books) {
        QJsonArray js;
        for (const ForeignSheet &s : sheets)
            js.append(QJsonObject{{"name", s.name}, {"code", s.withCode}, {"cells", s.cells}});
        list.append(QJsonObject{{"name", name}, {"sheets", js}});
    }
    // The script comes in through -c and the spec through stdin. The 300000 ms limit leaves room
    // for the script's own 240 s limit on the office conversion.
    const HostRun p =
        hostRun(Python, {QStringLiteral("-c"), QString::fromUtf8(ForeignWriter)},
                QJsonDocument(QJsonObject{{"dir", hostPath(dir)}, {"books", list}}).toJson(), 300000);
    // 3 is the script's own exit code for "no soffice or libreoffice on the path".
    if (p.exitCode == 3) return QStringLiteral("skip: LibreOffice (soffice) is not installed");
    // Any other failure, such as a file left unconverted, ends the script with exit code 1 and its
    // message on stderr, which is passed on here.
    if (p.exitCode != 0)
        return p.err.isEmpty() ? QStringLiteral("the writer did not finish") : QString::fromUtf8(p.err);
    return {};
}

// What xlrd finds in a file: the sheet names, and the text cells of the first sheet by
// "row,column" (counted from 0).
struct XlrdView {
    // Sheet names in workbook order.
    QStringList sheets;
    // Keys are "row,column" counted from 0. For example, "1,2" is C2 and "7,2" is C8. Only cells
    // xlrd types as text are included.
    QJsonObject texts;
    // stderr of a failed run. When it is set, sheets and texts stay empty.
    QString error;
};
// Reads a file with an independent reader, so that what the program writes can be checked by
// something other than its own import.
XlrdView xlrdView(const QString &path) {
    XlrdView v;
    const HostRun p = hostRun(Python,
                              {QStringLiteral("-c"), QStringLiteral(R"PY(
import json, sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
s = b.sheet_by_index(0)
print(json.dumps({'sheets': b.sheet_names(), 'texts': {'%d,%d' % (r, c): s.cell(r, c).value
    for r in range(s.nrows) for c in range(s.ncols) if s.cell(r, c).ctype == xlrd.XL_CELL_TEXT}}))
)PY"),
                               hostPath(path)},
                              {}, 60000);
    // A missing xlrd module or a file xlrd cannot open both end here.
    if (p.exitCode != 0) {
        v.error = QString::fromUtf8(p.err);
        return v;
    }
    // The reader prints a single JSON object on stdout.
    const QJsonObject js = QJsonDocument::fromJson(p.out).object();
    for (const QJsonValue &name : js[QStringLiteral("sheets")].toArray())
        v.sheets << name.toString();
    v.texts = js[QStringLiteral("texts")].toObject();
    return v;
}

// A Japanese inspection sheet as another program might have written it: 8 samples whose values
// are 0.125, 0.25, ... 1 and the header cells the cases vary.
struct HeaderCase {
    // The data row name, and the key foreignHeader_data uses.
    const char *name;
    QString modeLabel; // B6
    int mode;          // C6
    QString notes;     // C8; empty: no cell
    int unitCode;      // C9
    QString unitText;  // D9
    // What the user sees after the load:
    double factor;      // the values as stored times this
    QString lastValue;  // TmConvertAE
    QString modeName;   // RunModeAE
    // "------" for notes that have no closing "]" or no notes cell at all. A re-save writes "[ver"
    // + this + "]".
    QByteArray version; // the tester version, written into a re-save's notes
};
// Built once. Each index is used both as the data row and as the file name case<index>.xls that
// initTestCase writes.
const QList<HeaderCase> &headerCases() {
    static const QList<HeaderCase> cases = {
        {"unit MPA", "動作モード26", 2, "[ver1.2.3a]", 0, "MPA", 1000, "1000", "空圧15L時間帯08-11",
         "1.2.3a"},
        {"unit mpa", "動作モード26", 2, "[ver1.2.3a]", 0, "mpa", 1000, "1000", "空圧15L時間帯08-11",
         "1.2.3a"},
        {"unit MPa", "動作モード26", 2, "[ver1.2.3a]", 0, "MPa", 1000, "1000", "空圧15L時間帯08-11",
         "1.2.3a"},
        {"unit KPa", "動作モード26", 2, "[ver1.2.3a]", 0, "KPa", 1, "1", "空圧15L時間帯08-11", "1.2.3a"},
        {"unit Kgf/cm2", "動作モード26", 2, "[ver1.2.3a]", 1, "Kgf/cm2", 1, "1", "空圧15L時間帯08-11",
         "1.2.3a"},
        {"notes [VER...] in capitals", "動作モード26", 2, "[VER1.2.3a]", 0, "KPa", 1, "1",
         "空圧15L時間帯08-11", "1.2.3a"},
        {"notes [Ver...] and the incomplete text", "動作モード26", 2, "[Ver2.0.28]最後まで取得されていません",
         0, "KPa", 1, "1", "空圧15L時間帯08-11", "2.0.28"},
        {"notes without ]", "動作モード26", 2, "[ver1.2.3a", 0, "KPa", 1, "1", "空圧15L時間帯08-11",
         "------"},
        {"no notes", "動作モード26", 2, "", 0, "KPa", 1, "1", "空圧15L時間帯08-11", "------"},
        {"mode label ending in 10", "動作モード10", 10, "[ver1.2.3a]", 0, "KPa", 1, "1", "圧力表示",
         "1.2.3a"},
        {"mode label ending in 26, the same mode", "動作モード26", 10, "[ver1.2.3a]", 0, "KPa", 1, "1",
         "空圧50L時間帯08-11", "1.2.3a"},
        {"mode label ending in 10, a mode beyond the short table", "動作モード10", 12, "[ver1.2.3a]", 0,
         "KPa", 1, "1", "Unknown", "1.2.3a"},
        {"English mode label ending in 10", "Inspection Mode10", 10, "[ver1.2.3a]", 0, "KPa", 1, "1",
         "圧力表示", "1.2.3a"},
    };
    return cases;
}
// Eight samples, so that phases 1 to 4 each get two rows.
constexpr int ForeignSamples = 8;
// i = 0 gives 0.125 and i = 7 gives 1.0. Every value is a multiple of 0.125 and exact in binary,
// so the loaded values can be compared exactly, even times 1000.
double foreignValue(int i) {
    return 0.125 * (i + 1);
}

// The sheet takes the program's own sheet name and asks for a code, so a load reaches the header
// checks instead of refusing the file.
ForeignSheet foreignInspection(const HeaderCase &c) {
    ForeignSheet s{QStringLiteral("漏洩検査器"), true, {}};
    const QStringList labels = {"検査日1",  "現場名", "棟名", "担当者", c.modeLabel,
                                "検査結果", "備考",   "単位", "CODE"};
    // Labels go down column 1 from row 1, B2 to B10. The mode label comes fifth, in B6, and "CODE"
    // goes in B10, next to the code cell C10.
    for (int r = 0; r < labels.size(); ++r)
        s.text(1 + r, 1, labels[r]);
    // The "(old name)" text in D6 is the one the loaded mode name has to replace, as
    // foreignHeader's modeName shows.
    s.text(1, 2, SampleTimeText(T0))
        .text(2, 2, QStringLiteral("現場"))
        .text(3, 2, QStringLiteral("棟"))
        .text(4, 2, QStringLiteral("担当"))
        .number(5, 2, c.mode)
        .text(5, 3, QStringLiteral("(old name)"))
        .number(6, 2, 1)
        .text(6, 3, QStringLiteral("正常終了"))
        .number(8, 2, c.unitCode)
        .text(8, 3, c.unitText);
    // The "no notes" case leaves C8 out altogether, not as an empty text.
    if (!c.notes.isEmpty()) s.text(7, 2, c.notes);
    // Samples begin at row 10, below the code row. The phase 1 + i * 4 / 8 uses integer division:
    // i = 0 and 1 give 1, 2 and 3 give 2, 4 and 5 give 3, 6 and 7 give 4.
    for (int i = 0; i < ForeignSamples; ++i)
        s.number(10 + i, 1, i + 1)
            .number(10 + i, 2, 1 + i * 4 / ForeignSamples)
            .text(10 + i, 3, SampleTimeText(T0 + i / 86400.0))
            .number(10 + i, 4, foreignValue(i));
    return s;
}
} // namespace

class TestWorkbook : public QObject {
    Q_OBJECT
private slots:
    // The workbooks of another program, written once for the whole run (LibreOffice takes
    // seconds to start).
    void initTestCase() {
        // The foreign workbooks and the office profile live in this folder for the whole run.
        QVERIFY(m_foreign.isValid());
        QList<QPair<QString, QList<ForeignSheet>>> books;
        // A sheet the program does not write, placed ahead of one with the inspection sheet's
        // name. saveReplacesTheChosenFile checks that a save leaves neither of them behind.
        ForeignSheet notes{QStringLiteral("Notes"), false, {}};
        notes.text(0, 0, QStringLiteral("my notes")).number(1, 1, 42.5).text(2, 1, QStringLiteral("検査日1"));
        // The cell at row 60 lies far beyond anything a save writes. A save that kept part of the
        // old sheet would leave it in place.
        ForeignSheet stale{QStringLiteral("漏洩検査器"), false, {}};
        stale.text(1, 1, QStringLiteral("検査日1")).text(60, 1, QStringLiteral("stale"));
        books.append({QStringLiteral("two-sheets"), {notes, stale}});
        for (int i = 0; i < headerCases().size(); ++i)
            books.append({QStringLiteral("case%1").arg(i), {foreignInspection(headerCases()[i])}});
        // An empty result means every book was converted. Tests that need the books skip on "skip:
        // " and fail on any other text.
        m_foreignWhy = writeForeignBooks(m_foreign.path(), books);
    }
    // A workbook deep in folders with Japanese names, its path longer than the 260 characters
    // that Windows once allowed: saved with its picture, and loaded back whole.
    void longJapanesePath() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f);
        // longJapaneseFolder nests folders until the path is long enough. The check below makes
        // sure it really passes 260 characters.
        const QString folder =
            longJapaneseFolder(fx.dataFolder() + QStringLiteral("site")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("漏洩検査_2014年5月21日.xls");
        QVERIFY(path.size() > 260);
        // The scripted dialog answers the next save request with this path.
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        // Any dialog the script was not told to expect is listed here.
        QVERIFY2(fx.dialogs.unexpected().isEmpty(), qPrintable(fx.dialogs.unexpected().join(';')));
        QVERIFY(f.historyForm().SaveOk);
        // Row 0, column 1 holds the first sample time, written as text with a leading apostrophe.
        QCOMPARE(cellTexts(path)[1], QStringLiteral("'2014/05/21 13:04:09"));
        // The chart picture goes next to the workbook, under the same base name. FF D8 is the JPEG
        // start-of-image marker.
        QVERIFY(fileBytes(folder + QStringLiteral("漏洩検査_2014年5月21日.jpeg")).startsWith("\xFF\xD8"));

        // The last sample is remembered so the load can be compared against it after
        // ClearInspection.
        const int count = f.view().DataList.GetCount();
        const _data_item last = f.view().DataList.GetMyObject(count - 1);
        f.view().ClearInspection();
        fx.dialogs.answerOpenFileName(path);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        QCOMPARE(f.view().DataList.GetCount(), count);
        QCOMPARE(f.view().DataList.GetMyObject(count - 1).value, last.value);
        QCOMPARE(SampleTimeText(f.view().DataList.GetMyObject(count - 1).time), SampleTimeText(last.time));
    }

    // With no samples, a save asks for no file name. The only request is the write error, with its
    // caption.
    void emptyInspectionCannotBeSaved() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        f.XlsSaveTBClick();
        QCOMPARE(fx.dialogs.requests().size(), 1);
        QCOMPARE(fx.dialogs.requests()[0].kind, ScriptedInteraction::Kind::Error);
        QCOMPARE(fx.dialogs.requests()[0].text, QStringLiteral("書き込みが出来ません"));
        QCOMPARE(fx.dialogs.requests()[0].caption, QStringLiteral("エラー"));
    }

    void saveLoadSaveRoundTrip() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f);
        const QString first = fx.dataFolder() + QStringLiteral("x.xls");
        fx.dialogs.answerSaveFileName(first);
        f.XlsSaveTBClick();
        QVERIFY2(fx.dialogs.unexpected().isEmpty(), qPrintable(fx.dialogs.unexpected().join(';')));
        const auto &save = fx.dialogs.requests().last();
        QCOMPARE(save.kind, ScriptedInteraction::Kind::SaveFileName);
        // The dialog is offered a name built from the first sample's time and the three names A, B
        // and C, inside the data folder.
        QCOMPARE(save.dir, fx.dataFolder() + QStringLiteral("0000_20140521_130409_A_B_C.xls"));
        QVERIFY(f.historyForm().SaveOk);
        QVERIFY(QFile::exists(first));
        const QByteArray jpeg = fileBytes(fx.dataFolder() + QStringLiteral("x.jpeg"));
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        // The names were added to their lists.
        QCOMPARE(f.ui()->SiteNameCB->count(), 1);

        // Indexes follow cellTexts' layout: 4 * 6 + 1 is the notes cell in row 6, and 4 * 5 + 2 is
        // the judgement text in row 5.
        const QStringList saved = cellTexts(first);
        QCOMPARE(saved[0], QStringLiteral("検査日1"));
        QCOMPARE(saved[1], QStringLiteral("'2014/05/21 13:04:09"));
        QCOMPARE(saved[4 * 6 + 1], QStringLiteral("[ver1.2.3a]"));
        QCOMPARE(saved[4 * 5 + 2], QStringLiteral("正常終了"));

        // Load it back into a cleared window.
        const int count = f.view().DataList.GetCount();
        f.view().ClearInspection();
        fx.dialogs.answerOpenFileName(first);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        TMeasurementView &v = f.view();
        QCOMPARE(v.DataList.GetCount(), count);
        QCOMPARE(v.DataList.GetMyObject(5).value, 100.625); // 6 decimals kept
        QCOMPARE(v.DataList.GetMyObject(0).phase, 1);
        // After a load, the cursors sit on the first and last sample. The range opens one second
        // (1 / 86400 day) wider on each side, checked to within 1e-9 day.
        QCOMPARE(v.CursorATime, v.DataList.GetMyObject(0).time);
        QCOMPARE(v.CursorBTime, v.DataList.GetMyObject(count - 1).time);
        QVERIFY(qAbs(v.RangeStart - (v.CursorATime - 1 / 86400.0)) < 1e-9);
        QVERIFY(qAbs(v.RangeEnd - (v.CursorBTime + 1 / 86400.0)) < 1e-9);
        QVERIFY(f.ui()->RealTimeFullDispSB->isChecked());
        QCOMPARE(f.status().DeviceVersion, QByteArray("1.2.3a"));
        // The value field shows the last sample, 100 + 39 * 0.125.
        QCOMPARE(f.ui()->TmConvertAE->valueText(), QStringLiteral("104.875"));
        QCOMPARE(f.ui()->CheckResultAE->text(), QStringLiteral("正常終了"));
        QCOMPARE(f.ui()->SiteNameCB->currentText(), QStringLiteral("A"));
        // JudgIndex is the first phase-4 sample, index 37 of 40.
        QCOMPARE(v.JudgIndex, count - 3);

        // Saved again: the same cells and the same code.
        const QString second = fx.dataFolder() + QStringLiteral("y.xls");
        fx.dialogs.answerSaveFileName(second);
        f.XlsSaveTBClick();
        // A second save of the loaded inspection must give the same cells, including the code
        // cell.
        QCOMPARE(cellTexts(second), saved);
    }

    // A load paints the window once, at its end: what the window shows then is the loaded
    // inspection, every part of it.
    void loadedInspectionIsPainted() {
        // Painted with Fusion, which draws on any device alike. The Windows style draws its
        // theme parts (edit frames, the scroll bar) straight onto the window's device context,
        // apart from a grab's, and under Wine the two differ; the test is about the contents.
        const QString style = QApplication::style()->name();
        // The style in use is restored by the guard, whether the test passes or fails.
        QApplication::setStyle(QStringLiteral("Fusion"));
        const auto restore = qScopeGuard([&] { QApplication::setStyle(style); });
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // 400 samples make a chart with enough points for a missed repaint to show.
        fillInspection(f, 400);
        const QString path = fx.dataFolder() + QStringLiteral("p.xls");
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        f.view().ClearInspection();
        QTest::qWait(20);
        fx.dialogs.answerOpenFileName(path);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        // What the window shows (its backing store) becomes what it renders now, once the
        // updates the load asked for are painted.
        const auto *shown = dynamic_cast<const QImage *>(f.backingStore()->paintDevice());
        QVERIFY(shown);
        // What is already on the backing store is compared with a fresh render of the whole
        // window. The two agree only once every update the load requested has been painted.
        const auto showsTheLoad = [&] {
            const QImage painted =
                shown->copy(QRect(QPoint(0, 0), f.size())).convertToFormat(QImage::Format_RGB32);
            return painted == f.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        // Retried for up to 5 s so that queued paint events can run.
        QTRY_VERIFY_WITH_TIMEOUT(showsTheLoad(), 5000);
    }

    void incompleteInspectionNotes() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        // 20 samples with judge false: no phase-4 sample is written, so the save marks the
        // inspection as incomplete.
        fillInspection(f, 20, false);
        // An unknown unit code, to see what a save writes for it.
        f.status().UnitCode = -1;
        const QString path = fx.dataFolder() + QStringLiteral("z.xls");
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        const QStringList cells = cellTexts(path);
        // The incomplete-inspection text follows the version mark in the notes cell.
        QCOMPARE(cells[4 * 6 + 1], QStringLiteral("[ver1.2.3a]最後まで取得されていません"));
        QCOMPARE(cells[4 * 5 + 2], QStringLiteral("データエラー"));
        // Row 7 holds the unit: the raw code in column 1 and the unit text in column 2.
        QCOMPARE(cells[4 * 7 + 1], QStringLiteral("-1"));
        QCOMPARE(cells[4 * 7 + 2], QStringLiteral("Kgf/cm2"));
    }

    void cancelledDialogs() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f);
        // An empty answer stands for a cancelled dialog.
        fx.dialogs.answerSaveFileName(QString());
        f.XlsSaveTBClick();
        QVERIFY(!f.historyForm().SaveOk);
        // A cancelled save writes nothing into the data folder, not even the picture.
        QVERIFY(QDir(fx.dataFolder()).entryList(QDir::Files).isEmpty());
        fx.dialogs.answerOpenFileName(QString());
        f.XlsLoadTBClick();
        // A cancelled load keeps the 40 samples already in the window.
        QCOMPARE(f.view().DataList.GetCount(), 40);
        // The file operation has ended and the load button is enabled again, so the next click
        // works.
        QVERIFY(!f.fileBusy());
        QVERIFY(f.ui()->XlsLoadTB->isEnabled());
    }

    void refusals_data() {
        // The language (a LangType value) the file is saved under.
        QTest::addColumn<int>("savedIn");
        QTest::addColumn<int>("loadedIn");
        // "" leaves the file as saved. "value" and "upper" edit cells through the xls library,
        // "text" overwrites the file with plain text, and "truncate" cuts it in half.
        QTest::addColumn<QString>("damage");
        // "" means the load must succeed. "@lang" stands for ReadLangError as it reads in the
        // loading language.
        QTest::addColumn<QString>("message");
        QTest::newRow("Japanese file under English") << 1041 << 2057 << ""
                                                     << "@lang";
        QTest::newRow("Japanese file under traditional Chinese") << 1041 << 1028 << ""
                                                                 << "沒找到語言文件";
        QTest::newRow("Japanese file under simplified Chinese") << 1041 << 2052 << ""
                                                                << "@lang";
        QTest::newRow("English file under Japanese") << 2057 << 1041 << ""
                                                     << "ファイル言語が一致しません";
        QTest::newRow("a value changed") << 1041 << 1041 << "value"
                                         << "読み込みが出来ません";
        QTest::newRow("upper-case code is accepted") << 1041 << 1041 << "upper"
                                                     << "";
        QTest::newRow("not a workbook") << 1041 << 1041 << "text"
                                        << "読み込みが出来ません";
        QTest::newRow("truncated") << 1041 << 1041 << "truncate"
                                   << "読み込みが出来ません";
        QTest::newRow("English file under English") << 2057 << 2057 << ""
                                                    << "";
    }
    // Each row saves 40 samples in one language, may damage the file, then loads it in another
    // language. The test checks both the outcome and the dialogs shown.
    void refusals() {
        QFETCH(int, savedIn);
        QFETCH(int, loadedIn);
        QFETCH(QString, damage);
        QFETCH(QString, message);
        AppFixture fx;
        fx.deadPort(3);
        // Stored before make(), so the window starts, and saves, in savedIn.
        fx.storeInt("LangType", savedIn);
        TMainForm &f = fx.make();
        fillInspection(f);
        const QString path = fx.dataFolder() + QStringLiteral("w.xls");
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        // The workbook is rewritten through the same library the program uses, so only the chosen
        // cell differs.
        if (damage == QLatin1String("value") || damage == QLatin1String("upper")) {
            xls::Workbook book;
            QVERIFY(xls::readFile(path, &book).ok());
            xls::Sheet &s = book.sheet(0);
            if (damage == QLatin1String("value"))
                s.setNumber(10, 4, 999.5, s.cell(10, 4)->format);
            else
                s.setText(9, 2, s.text(9, 2).toUpper(), s.cell(9, 2)->format);
            QVERIFY(xls::writeFile(book, path).ok());
        } else if (damage == QLatin1String("text")) {
            QFile file(path);
            // Opening WriteOnly truncates the file before the plain text goes in.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("No., Mode, Time, Value\n1, 1, 2014/05/21, 1.0\n");
        } else if (damage == QLatin1String("truncate")) {
            QFile file(path);
            QVERIFY(file.resize(file.size() / 2));
        }
        f.ChangeLanguage(loadedIn);
        // A window that must stay as it was: one extra sample marks it.
        f.AddDataItem(4, T0 + 100 / 86400.0, 1.0);
        const int before = f.view().DataList.GetCount();
        const int asked = fx.dialogs.requests().size();
        fx.dialogs.answerOpenFileName(path);
        f.XlsLoadTBClick();
        // Only the requests made by this load: [0] is the open dialog and [1] is the error, if
        // any.
        const auto requests = fx.dialogs.requests().mid(asked);
        if (message.isEmpty()) {
            QVERIFY(f.historyForm().LoadOk);
            QCOMPARE(f.view().DataList.GetCount(), 40);
        } else {
            QVERIFY(!f.historyForm().LoadOk);
            QCOMPARE(requests.size(), 2);
            QCOMPARE(requests[1].kind, ScriptedInteraction::Kind::Error);
            // The language message comes in the language the file was refused under.
            QCOMPARE(requests[1].text,
                     message == QLatin1String("@lang") ? Reconst::text(ResId::ReadLangError) : message);
            QCOMPARE(requests[1].caption, Reconst::text(ResId::ErrorMessage_Sub));
            QCOMPARE(f.view().DataList.GetCount(), before);
            // After a refusal, the history grid goes back to its 10-row empty layout.
            QCOMPARE(f.historyForm().grid().rowCount(), 10); // the empty layout again
        }
        f.ChangeLanguage(1041);
    }

    void badSampleRow_data() {
        // The column is counted in the history grid. The sheet column is one more.
        QTest::addColumn<int>("column"); // grid column spoiled in the sample row
        QTest::addColumn<QString>("text");
        QTest::newRow("time") << 2 << "'21.05.2014";
        QTest::newRow("phase") << 1 << "two";
        // (A value that is no number has no code: such a file is refused before any replay.)
    }

    // A sample row that does not read, in a file whose code was made to match: the replay stops
    // there with the row's number, the rows before it loaded.
    void badSampleRow() {
        QFETCH(int, column);
        QFETCH(QString, text);
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f);
        const QString path = fx.dataFolder() + QStringLiteral("bad.xls");
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        xls::Workbook book;
        QVERIFY(xls::readFile(path, &book).ok());
        xls::Sheet &sheet = book.sheet(0);
        // Grid row HeaderRows + 5 is the sixth sample. The sheet stores it one row lower, at
        // gridRow + 1.
        const int gridRow = THistoryGrid::HeaderRows + 5; // the sixth sample
        sheet.setText(gridRow + 1, column + 1, text, sheet.cell(gridRow + 1, column + 1)->format);
        THistoryGrid grid;
        // The spoiled sheet is imported and its code recomputed with WorkbookCode, so the load
        // passes the code check and reaches the sample replay.
        ImportSheet(book, sheet, grid);
        sheet.setText(THistoryGrid::CodeRow + 1, 2, WorkbookCode(grid),
                      sheet.cell(THistoryGrid::CodeRow + 1, 2)->format);
        QVERIFY(xls::writeFile(book, path).ok());

        const int asked = fx.dialogs.requests().size();
        fx.dialogs.answerOpenFileName(path);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        const auto requests = fx.dialogs.requests().mid(asked);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].kind, ScriptedInteraction::Kind::Error);
        // The error names the spoiled row as a 1-based sheet row, which is gridRow + 2.
        QCOMPARE(requests[1].text, QStringLiteral("読み込みが出来ません (%1)").arg(gridRow + 2));
        // The five samples before the bad row stay. The fifth, i = 4, is 100 + 4 * 0.125.
        QCOMPARE(f.view().DataList.GetCount(), 5);
        QCOMPARE(f.view().DataList.GetMyObject(4).value, 100.5);
    }

    // A save that cannot be completed says so and leaves the earlier file as it was.
    void failedWriteKeepsTheEarlierFile_data() {
        QTest::addColumn<bool>("heldOpen");
        QTest::newRow("full disk") << false;
        QTest::newRow("file open in a spreadsheet program") << true;
    }
    void failedWriteKeepsTheEarlierFile() {
        QFETCH(bool, heldOpen);
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        // 2000 samples make the workbook far larger than the 8 KiB limit used below.
        fillInspection(f, 2000);
        const QString path = fx.dataFolder() + QStringLiteral("keep.xls");
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        // The file as the first save left it. The failed save must leave it byte for byte the
        // same.
        const QByteArray before = fileBytes(path);
        // One more sample, so the second save would write different contents.
        f.AddDataItem(3, T0 + 5000 / 86400.0, 7.0);
        {
            // Both helpers are scoped to the block, so the hold or the limit is released before
            // the file is read back.
            std::optional<FileHeldOpen> excel;
            std::optional<FileSizeLimit> limit;
            if (heldOpen) {
                excel.emplace(path);
                // FileHeldOpen reports through held() whether it could actually block writers on
                // this system.
                if (!excel->held()) QSKIP("no share modes to hold a file against writers here");
            } else {
                // A disk that takes no more than 8 KiB per file: the new workbook cannot be completed.
                limit.emplace(8192);
                if (!limit->active()) QSKIP("no file-size limit to stand in for a full disk here");
            }
            fx.dialogs.answerSaveFileName(path);
            f.XlsSaveTBClick();
        }
        // The failed save shows the write error and leaves the file, and the folder, as they were.
        QVERIFY(!f.historyForm().SaveOk);
        QCOMPARE(fx.dialogs.requests().last().text, QStringLiteral("書き込みが出来ません"));
        QCOMPARE(fileBytes(path), before);
        // Exactly one .xls file remains, so no second .xls is left next to the original.
        QVERIFY(QDir(fx.dataFolder()).entryList({QStringLiteral("*.xls")}, QDir::Files).size() == 1);
    }

    // The chosen file is replaced whole, whatever it held: the file then holds the inspection
    // sheet alone and loads back as the inspection that was saved.
    void saveReplacesTheChosenFile_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("workbook of two sheets by another program") << "two-sheets";
        QTest::newRow("a text file") << "text";
    }
    void saveReplacesTheChosenFile() {
        QFETCH(QString, target);
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillInspection(f);
        const QString path = fx.dataFolder() + QStringLiteral("target.xls");
        if (target == QLatin1String("text")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Plain text in a file with the .xls name, which the save has to replace.
            file.write("my own notes");
        } else {
            if (m_foreignWhy.startsWith(QLatin1String("skip: "))) QSKIP(qPrintable(m_foreignWhy.mid(6)));
            QVERIFY2(m_foreignWhy.isEmpty(), qPrintable(m_foreignWhy));
            QVERIFY(QFile::copy(m_foreign.filePath(target + QStringLiteral(".xls")), path));
            // Confirms with xlrd that the copied book really holds both sheets before the save.
            QCOMPARE(xlrdView(path).sheets,
                     (QStringList{QStringLiteral("Notes"), QStringLiteral("漏洩検査器")}));
        }
        // Samples are compared through their displayed texts, so a round trip counts as equal
        // exactly when the window would show the same thing.
        struct Row {
            int phase;
            QString time, value;
            bool operator==(const Row &) const = default;
        };
        const auto rows = [&f] {
            QList<Row> out;
            const TDataList &list = f.view().DataList;
            for (int i = 0; i < list.GetCount(); ++i) {
                const _data_item &s = list.GetMyObject(i);
                out.append({s.phase, SampleTimeText(s.time), SampleValueText(s.value)});
            }
            return out;
        };
        // Taken before the save, since the load below replaces the list.
        const QList<Row> saved = rows();
        fx.dialogs.answerSaveFileName(path);
        f.XlsSaveTBClick();
        QVERIFY2(fx.dialogs.unexpected().isEmpty(), qPrintable(fx.dialogs.unexpected().join(';')));
        QCOMPARE(fx.dialogs.requests().last().kind, ScriptedInteraction::Kind::SaveFileName);
        QVERIFY(f.historyForm().SaveOk);
        const XlrdView onDisk = xlrdView(path);
        QVERIFY2(onDisk.error.isEmpty(), qPrintable(onDisk.error));
        // The save keeps only the inspection sheet. The Notes sheet and the stale row 60 are both
        // gone.
        QCOMPARE(onDisk.sheets, QStringList{QStringLiteral("漏洩検査器")});
        // "1,2" is C2, the first sample time as text.
        QCOMPARE(onDisk.texts[QStringLiteral("1,2")].toString(), QStringLiteral("'2014/05/21 13:04:09"));

        f.view().ClearInspection();
        // The names are cleared so that the checks below can only pass if the load restores them.
        for (QComboBox *names : {f.ui()->SiteNameCB, f.ui()->RidgeNumCB, f.ui()->PersonNameCB})
            names->setEditText(QString());
        fx.dialogs.answerOpenFileName(path);
        f.XlsLoadTBClick();
        QVERIFY(f.historyForm().LoadOk);
        QVERIFY(rows() == saved);
        QCOMPARE(f.ui()->SiteNameCB->currentText(), QStringLiteral("A"));
        QCOMPARE(f.ui()->RidgeNumCB->currentText(), QStringLiteral("B"));
        QCOMPARE(f.ui()->PersonNameCB->currentText(), QStringLiteral("C"));
        QCOMPARE(f.ui()->RunModeAE->text(), QStringLiteral("空圧15L時間帯08-11"));
        QCOMPARE(f.ui()->CheckResultAE->text(), QStringLiteral("正常終了"));
        QCOMPARE(f.status().DeviceVersion, QByteArray("1.2.3a"));
    }

    // Header cells as another program wrote them: the unit text in any letter case, the notes'
    // version mark in any letter case or without its "]", the run-mode label's "10".
    void foreignHeader_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < headerCases().size(); ++i)
            QTest::newRow(headerCases()[i].name) << i;
    }
    void foreignHeader() {
        QFETCH(int, index);
        const HeaderCase &c = headerCases()[index];
        if (m_foreignWhy.startsWith(QLatin1String("skip: "))) QSKIP(qPrintable(m_foreignWhy.mid(6)));
        QVERIFY2(m_foreignWhy.isEmpty(), qPrintable(m_foreignWhy));
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        // The foreign book written by initTestCase for this case.
        fx.dialogs.answerOpenFileName(m_foreign.filePath(QStringLiteral("case%1.xls").arg(index)));
        f.XlsLoadTBClick();
        QVERIFY2(fx.dialogs.unexpected().isEmpty(), qPrintable(fx.dialogs.unexpected().join(';')));
        QCOMPARE(fx.dialogs.requests().last().kind, ScriptedInteraction::Kind::OpenFileName);
        QVERIFY(f.historyForm().LoadOk);
        const TDataList &list = f.view().DataList;
        QCOMPARE(list.GetCount(), ForeignSamples);
        for (int i = 0; i < ForeignSamples; ++i)
            QCOMPARE(list.GetMyObject(i).value, foreignValue(i) * c.factor);
        QCOMPARE(f.ui()->TmConvertAE->valueText(), c.lastValue);
        QCOMPARE(f.ui()->RunModeAE->text(), c.modeName);
        QCOMPARE(f.ui()->SiteNameCB->currentText(), QStringLiteral("現場"));

        // Saved again: the version and the mode table go back into the sheet.
        const QString again = fx.dataFolder() + QStringLiteral("again.xls");
        fx.dialogs.answerSaveFileName(again);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        const XlrdView saved = xlrdView(again);
        QVERIFY2(saved.error.isEmpty(), qPrintable(saved.error));
        // "7,2" is C8. A re-save writes the version read from the notes, or "------" when the
        // notes had none a load could read.
        QCOMPARE(saved.texts[QStringLiteral("7,2")].toString(),
                 QStringLiteral("[ver") + QString::fromLatin1(c.version) + QStringLiteral("]"));
        // "5,1" is B6. Any label ending in "10", English ones included, is written back as the
        // Japanese label ending in 10; every other label is written back as the one ending in 26.
        QCOMPARE(saved.texts[QStringLiteral("5,1")].toString(), c.modeLabel.endsWith(QLatin1String("10"))
                                                                    ? QStringLiteral("動作モード10")
                                                                    : QStringLiteral("動作モード26"));
    }

private:
    // Holds the foreign workbooks and the office profile. It is removed when the test object is
    // destroyed.
    QTemporaryDir m_foreign;
    // The result of writeForeignBooks, set once in initTestCase and read by each test that uses
    // those books.
    QString m_foreignWhy;
};

QTEST_MAIN(TestWorkbook)
#include "tst_workbook.moc"
