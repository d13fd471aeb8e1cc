// The BIFF8 layer: round trips through our own reader, the same files read by independent
// readers (xlrd, LibreOffice), records of other writers, and damaged or hostile files.
#include "hostside.h"
#include "ole2container.h"
#include "xlsfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace xls;

// Registering these types lets QFETCH take Status and ReadLimits as data-table columns, as
// container_data, damagedRecords_data and limits_data require.
Q_DECLARE_METATYPE(xls::Status)
Q_DECLARE_METATYPE(xls::ReadLimits)

namespace {

// runXlrd starts the interpreter at this fixed path through hostRun, so the xlrd module must be
// importable by that interpreter.
const QString Python = u"/usr/bin/python3"_s;

// ---- Building workbooks

// A sheet shaped like a saved inspection: a bordered block from B2, a header of nine rows with
// merges, then one row per sample (sequence, phase, time text, value).
Workbook inspectionBook(int samples, const QString &name = u"漏洩検査器"_s) {
    Workbook book;
    Sheet &s = book.addSheet(name);
    // Row and column indexes start at zero, so first = 1 is row 2. For example, samples = 0 gives
    // last = 9, the last header row, and samples = 14400 gives last = 14409.
    const int first = 1, header = 9, last = first + header + samples - 1;
    CellFormat base;
    base.font = Font::points(u"MS UI Gothic"_s, 9, false, 128);
    base.vAlign = VAlign::Center;
    base.shrinkToFit = true;
    // Borders follow the cell's place in the block. Column 1 gets a thick left edge, a cell
    // reaching column 4 a thick right edge, row first a thick top, row last a thick bottom, and
    // the last header row a thin bottom under the header. Equal formats come back as the same id
    // from addFormat, so repeated calls add no new formats.
    const auto fmt = [&](int row, int col, int lastCol, HAlign h) {
        CellFormat f = base;
        f.hAlign = h;
        f.left = col == 1 ? Border::Thick : Border::Hair;
        f.right = lastCol == 4 ? Border::Thick : (col == 1 ? Border::Thin : Border::Hair);
        f.top = row == first ? Border::Thick : Border::Hair;
        f.bottom = row == last ? Border::Thick : (row == first + header - 1 ? Border::Thin : Border::Hair);
        return book.addFormat(f);
    };
    const QStringList labels = {u"検査日1"_s,  u"現場名"_s, u"棟名"_s, u"担当者"_s, u"動作モード26"_s,
                                u"検査結果"_s, u"備考"_s,   u"単位"_s, u"CODE"_s};
    for (int i = 0; i < header; ++i) {
        const int row = first + i;
        s.setText(row, 1, labels[i], fmt(row, 1, 1, HAlign::General));
        // Rows 4, 5 and 7 hold a number in column 2 and a text merged over columns 3 and 4. Every
        // other header row merges one text over columns 2 to 4.
        const bool split = i == 4 || i == 5 || i == 7; // value in C, text in D:E
        if (split) {
            // The header number is -1 for row 7 and the row's own index (4 or 5) otherwise, so a
            // negative integer is also written.
            s.setNumber(row, 2, i == 7 ? -1 : i, fmt(row, 2, 2, HAlign::General));
            s.setText(row, 3, i == 7 ? u"Kgf/cm2"_s : u"名前 %1"_s.arg(i), fmt(row, 3, 4, HAlign::General));
            s.setBlank(row, 4, fmt(row, 4, 4, HAlign::General));
            s.addMerge({row, 3, row, 4});
        } else {
            // The leading apostrophe is part of the stored text. Row 8 holds 40 characters of
            // plain ASCII.
            const QString text = i == 0   ? u"'2014/05/21 13:04:09"_s
                                 : i == 6 ? u"[ver1.2.3a]最後まで取得されていません"_s
                                 : i == 8 ? u"0123456789abcdef0123456789abcdef01234567"_s
                                          : u"現場 %1 Site"_s.arg(i);
            // The merged text is formatted as if it reached column 4, so it gets the thick right
            // border of the block.
            s.setText(row, 2, text, fmt(row, 2, 4, HAlign::General));
            s.setBlank(row, 3, fmt(row, 3, 4, HAlign::General));
            s.setBlank(row, 4, fmt(row, 4, 4, HAlign::General));
            s.addMerge({row, 2, row, 4});
        }
    }
    // Each sample row adds four cells, so room for all of them is reserved once, before 14400
    // samples would otherwise grow the sheet row by row.
    s.reserve(s.cellCount() + 4 * samples);
    for (int i = 0; i < samples; ++i) {
        const int row = first + header + i;
        // The count starts at 47049 seconds and rises by one per sample. For i = 0 the text reads
        // 13:04:09, and the last of 14400 samples gives 61448 seconds, 17:04:08. The % 24 only
        // matters past midnight.
        const int sec = 13 * 3600 + 4 * 60 + 9 + i;
        s.setNumber(row, 1, i + 1, fmt(row, 1, 1, HAlign::Right));
        // The phase climbs from 1 to 4 across the samples. With 14400 samples, i = 0 gives 1 and i
        // = 14399 gives 1 + 57596 / 14400 = 4. std::max keeps the divisor at least 1.
        s.setNumber(row, 2, 1 + (i * 4) / std::max(1, samples), fmt(row, 2, 2, HAlign::Center));
        s.setText(row, 3,
                  QString::asprintf("'2014/05/21 %02d:%02d:%02d", sec / 3600 % 24, sec / 60 % 60, sec % 60),
                  fmt(row, 3, 3, HAlign::Center));
        // Rounding to six decimals keeps the values to the ones a saved sample would hold. Sample
        // 0 is exactly 100.
        s.setNumber(row, 4, std::round((100 + 50 * std::sin(i / 100.0)) * 1e6) / 1e6,
                    fmt(row, 4, 4, HAlign::Right));
    }
    // These pixel widths of columns B to E are the same figures that columnWidthConversion_data
    // checks against their stored units.
    const int widths[] = {60, 37, 141, 75};
    for (int c = 0; c < 4; ++c)
        s.setColumnWidthPixels(c + 1, widths[c]);
    for (int r = first; r <= last; ++r)
        s.setRowHeightPixels(r, 18);
    return book;
}

// Texts that make the shared string table run over several CONTINUE records, with splits
// inside compressed and inside two-byte characters and headers right at record ends.
QStringList longStrings() {
    QStringList out;
    // Pushed first, this text makes the first string of the table cross a record boundary.
    out << QString(20000, u'x');         // compressed, over two records by itself
    out << QString(6000, QChar(0x6F0F)); // 漏: two bytes each, 12000 bytes
    out << u"é"_s.repeated(9000);        // Latin-1 above 127 stays compressed
    // There are 3000 distinct short texts, each a numbered pattern repeated one to seven times, so
    // string headers land at many different offsets inside the records.
    for (int i = 0; i < 3000; ++i)
        out << u"s%1 検"_s.arg(i).repeated(1 + i % 7);
    // An empty text closes the list, so the table also holds a zero-length string.
    out << QString();
    return out;
}

// Text i goes to row i of column 0, so longStrings' order can be checked back row by row.
Workbook stringsBook(const QStringList &texts) {
    Workbook book;
    Sheet &s = book.addSheet(u"Strings"_s);
    for (int i = 0; i < texts.size(); ++i)
        s.setText(i, 0, texts[i]);
    return book;
}

// Cells are matched by their index in each sheet's list, which relies on both sheets keeping cells
// sorted the same way. Formats are compared by content through each book, so renumbered format ids
// still match.
void compareBooks(const Workbook &a, const Workbook &b) {
    QCOMPARE(b.sheetCount(), a.sheetCount());
    QCOMPARE(b.activeSheet(), a.activeSheet());
    for (int si = 0; si < a.sheetCount(); ++si) {
        const Sheet &x = a.sheet(si), &y = b.sheet(si);
        QCOMPARE(y.name(), x.name());
        QCOMPARE(y.cellCount(), x.cellCount());
        QCOMPARE(y.showGridLines(), x.showGridLines());
        for (int i = 0; i < x.cellCount(); ++i) {
            const Cell &c = x.cells()[size_t(i)], &d = y.cells()[size_t(i)];
            QCOMPARE(d.row, c.row);
            QCOMPARE(d.col, c.col);
            QCOMPARE(int(d.type), int(c.type));
            // Comparing the bytes instead of the values tells -0.0 from 0.0 and requires every bit
            // of a double to survive.
            if (c.type == CellType::Number) QCOMPARE(std::memcmp(&d.number, &c.number, sizeof(double)), 0);
            if (c.type == CellType::Text) QCOMPARE(y.text(d), x.text(c));
            if (c.type == CellType::Boolean || c.type == CellType::Error) QCOMPARE(d.code, c.code);
            QVERIFY(b.format(d.format) == a.format(c.format));
        }
        QCOMPARE(y.merges(), x.merges());
        // Every column up to MaxColumns is checked, so a width that appears only after reading
        // also fails.
        for (int c = 0; c < MaxColumns; ++c)
            QCOMPARE(y.columnWidth(c), x.columnWidth(c));
        // Taking the larger of the two counts makes a row height present in only one book still be
        // compared.
        const int rows = std::max(x.customRowHeightCount(), y.customRowHeightCount());
        for (int r = 0; r < rows; ++r)
            QCOMPARE(y.rowHeight(r), x.rowHeight(r));
    }
}

QByteArray streamOf(const Workbook &book) {
    QByteArray stream;
    const Result r = encodeStream(book, &stream);
    // A failed encode yields an empty stream, so the caller's decode of it fails instead of this
    // helper stopping the test.
    return r ? stream : QByteArray();
}

// ---- Looking at records

struct Rec {
    qsizetype pos; // of the header
    quint16 id;
    quint16 len;
};

// The value is read little-endian. The quint8 casts stop a negative char from smearing its sign
// into the high byte. Both at and at + 1 must lie inside b.
quint16 le16(const QByteArray &b, qsizetype at) {
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

// Walks the stream header by header, jumping over each record's data. A record whose length runs
// past the end is still listed, and the jump then ends the loop.
QList<Rec> recordsOf(const QByteArray &stream) {
    QList<Rec> out;
    // The loop stops once fewer than four bytes are left, since no whole header fits.
    for (qsizetype p = 0; p + 4 <= stream.size();) {
        const Rec r{p, le16(stream, p), le16(stream, p + 2)};
        if (r.id == 0 && r.len == 0) break; // padding
        out << r;
        p += 4 + r.len;
    }
    return out;
}

// End of the last EOF record: every shorter stream lacks part of the workbook.
qsizetype usedLength(const QByteArray &stream) {
    const QList<Rec> recs = recordsOf(stream);
    // For a stream that ends exactly at its last EOF this equals the stream's size, which
    // damagedRecords checks before changing any bytes.
    return recs.isEmpty() ? 0 : recs.last().pos + 4 + recs.last().len;
}

// ---- Building raw BIFF8 streams, for records our writer never makes

QByteArray rec(quint16 id, const QByteArray &data) {
    // Both the id and the data length are written as little-endian 16-bit words in front of the
    // data.
    QByteArray r;
    r.append(char(id & 0xFF)).append(char(id >> 8));
    r.append(char(data.size() & 0xFF)).append(char(data.size() >> 8));
    return r + data;
}

// Each value takes width bytes, least significant first. For example, w16({0x0600}) gives the
// bytes 00 06.
QByteArray le(std::initializer_list<quint32> v, int width) {
    QByteArray out;
    for (quint32 x : v)
        for (int i = 0; i < width; ++i)
            out.append(char(x >> (8 * i)));
    return out;
}
QByteArray w16(std::initializer_list<quint32> v) {
    return le(v, 2);
}
QByteArray w32(std::initializer_list<quint32> v) {
    return le(v, 4);
}
// The double's own in-memory bytes are copied, so the record gets whatever representation the host
// uses.
QByteArray f64(double d) {
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &d, 8);
    return b;
}
// Version 0x0600 marks BIFF8. The type word is 0x0005 for the globals, 0x0010 for a worksheet and
// 0x0020 for the chart substream that foreignCellRecords_data embeds.
QByteArray bof(quint16 type) {
    return rec(0x0809, w16({0x0600, type, 0x0DBB, 0x07CC}) + w32({0, 6}));
}
QByteArray eof() {
    return rec(0x000A, {});
}
// Produces bare UTF-16 code units, two bytes each with the low byte first. Callers add the length
// and the option byte themselves.
QByteArray wide(const QString &s) {
    QByteArray b;
    for (QChar c : s)
        b += w16({c.unicode()});
    return b;
}
// A one-sheet workbook stream around the given globals records (SST, XF) and sheet records.
QByteArray rawBook(const QByteArray &globalRecords, const QByteArray &sheetRecords) {
    // The sheet name is a one-byte length of 5, an option byte of 0 for compressed characters,
    // then the five characters.
    const QByteArray name = QByteArray("\x05\x00", 2) + "Sheet";
    QByteArray globals = bof(0x0005);
    // This is where the BOUNDSHEET record's four-byte sheet position starts, just past its header.
    const qsizetype boundAt = globals.size() + 4;
    // The sheet position is written as zero for now, because it is known only once all globals
    // records are in place.
    globals += rec(0x0085, w32({0}) + QByteArray(2, '\0') + name);
    globals += globalRecords + eof();
    QByteArray stream = globals;
    // The sheet's BOF follows the globals directly, so its offset is the length of the globals.
    const quint32 off = quint32(stream.size());
    // The placeholder is patched in little-endian order, so the reader finds the worksheet
    // substream right after the globals EOF.
    for (int i = 0; i < 4; ++i)
        stream[boundAt + i] = char(off >> (8 * i));
    return stream + bof(0x0010) + sheetRecords + eof();
}
QByteArray cellHead(int row, int col, int xf = 0) {
    // These are the row, column and XF index that open every cell record built here.
    return w16({quint32(row), quint32(col), quint32(xf)});
}

// ---- Independent readers

// Dumps what xlrd sees of a workbook as JSON: sheets, cells, merges, widths, heights and the
// look of every cell.
const char XlrdScript[] = R"PY(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=sys.stderr)
out = {"sheets": []}
xfs = []
for xf in book.xf_list:
    f = book.font_list[xf.font_index]
    b, a = xf.border, xf.alignment
    xfs.append([f.name, f.height, f.bold, f.italic, a.hor_align, a.vert_align, a.shrink_to_fit,
                a.text_wrapped, b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style])
out["xfs"] = xfs
for s in book.sheets():
    cells = []
    for r in range(s.nrows):
        for c in range(s.row_len(r)):
            cell = s.cell(r, c)
            if cell.ctype != xlrd.XL_CELL_EMPTY:
                cells.append([r, c, cell.ctype, cell.value, cell.xf_index])
    out["sheets"].append({
        "name": s.name, "selected": s.sheet_selected, "grid": s.show_grid_lines,
        "merges": sorted(s.merged_cells), "cells": cells,
        "widths": {str(k): v.width for k, v in s.colinfo_map.items()},
        "heights": {str(k): v.height for k, v in s.rowinfo_map.items() if not v.has_default_height},
    })
json.dump(out, sys.stdout)
)PY";

// Any output on stderr counts as failure, even when the exit code is 0, so a file that xlrd reads
// only with warnings fails the test. In either case why gets the interpreter's stderr.
bool runXlrd(const QString &file, QJsonObject *out, QString *why) {
    const HostRun p = hostRun(Python, {u"-c"_s, QString::fromLatin1(XlrdScript), hostPath(file)});
    if (p.exitCode != 0) {
        *why = QString::fromUtf8(p.err);
        return false;
    }
    if (!p.err.trimmed().isEmpty()) { // xlrd's warnings about a file it still read
        *why = QString::fromUtf8(p.err);
        return false;
    }
    *out = QJsonDocument::fromJson(p.out).object();
    return true;
}

// xlrd's cell types
constexpr int XlText = 1, XlNumber = 2, XlBoolean = 4, XlError = 5, XlBlank = 6;

// Blank maps to xlrd's blank type, and so does any value that no case names.
int xlrdType(CellType t) {
    switch (t) {
    case CellType::Text:
        return XlText;
    case CellType::Number:
        return XlNumber;
    case CellType::Boolean:
        return XlBoolean;
    case CellType::Error:
        return XlError;
    case CellType::Blank:
        break;
    }
    return XlBlank;
}

// Every cell, merge, width, height and cell look of the model as xlrd reports it.
void compareWithXlrd(const Workbook &book, const QJsonObject &x) {
    const QJsonArray sheets = x["sheets"].toArray();
    const QJsonArray xfs = x["xfs"].toArray();
    QCOMPARE(sheets.size(), book.sheetCount());
    for (int si = 0; si < book.sheetCount(); ++si) {
        const Sheet &s = book.sheet(si);
        const QJsonObject js = sheets[si].toObject();
        QCOMPARE(js["name"].toString(), s.name());
        // Only the active sheet may be reported as selected.
        QCOMPARE(js["selected"].toInt(), si == book.activeSheet() ? 1 : 0);
        QCOMPARE(js["grid"].toInt(), s.showGridLines() ? 1 : 0);
        const QJsonArray cells = js["cells"].toArray();
        QCOMPARE(cells.size(), s.cellCount());
        for (int i = 0; i < s.cellCount(); ++i) {
            const Cell &c = s.cells()[size_t(i)];
            const QJsonArray j = cells[i].toArray();
            QCOMPARE(j[0].toInt(), int(c.row));
            QCOMPARE(j[1].toInt(), int(c.col));
            QCOMPARE(j[2].toInt(), xlrdType(c.type));
            if (c.type == CellType::Number) QCOMPARE(j[3].toDouble(), c.number);
            if (c.type == CellType::Text) QCOMPARE(j[3].toString(), s.text(c).toString());
            if (c.type == CellType::Boolean || c.type == CellType::Error) QCOMPARE(j[3].toInt(), int(c.code));
            const CellFormat &f = book.format(c.format);
            // Italic, the fourth entry, is not compared.
            const QJsonArray xf = xfs[j[4].toInt()].toArray();
            QCOMPARE(xf[0].toString(), f.font.name);
            QCOMPARE(xf[1].toInt(), f.font.heightTwips);
            QCOMPARE(xf[2].toInt(), f.font.bold ? 1 : 0);
            QCOMPARE(xf[4].toInt(), int(f.hAlign));
            QCOMPARE(xf[5].toInt(), int(f.vAlign));
            QCOMPARE(xf[6].toInt(), f.shrinkToFit ? 1 : 0);
            QCOMPARE(xf[7].toInt(), f.wrap ? 1 : 0);
            QCOMPARE(xf[8].toInt(), int(f.left));
            QCOMPARE(xf[9].toInt(), int(f.right));
            QCOMPARE(xf[10].toInt(), int(f.top));
            QCOMPARE(xf[11].toInt(), int(f.bottom));
        }
        // xlrd lists merges as (first row, last row + 1, first column, last column + 1).
        QList<Range> merges;
        for (const auto &m : js["merges"].toArray()) {
            const QJsonArray a = m.toArray();
            // For example, xlrd's (1, 2, 2, 5) becomes Range{1, 2, 1, 4}: row 1, columns 2 to 4.
            merges << Range{a[0].toInt(), a[2].toInt(), a[1].toInt() - 1, a[3].toInt() - 1};
        }
        QList<Range> ours(s.merges().begin(), s.merges().end());
        // Sorting by first row, last row, first column and last column matches xlrd's sorted
        // tuples. Their ends are each one greater than ours, which keeps the same order.
        const auto order = [](const Range &p, const Range &q) {
            return std::tie(p.firstRow, p.lastRow, p.firstCol, p.lastCol) <
                   std::tie(q.firstRow, q.lastRow, q.firstCol, q.lastCol);
        };
        std::sort(ours.begin(), ours.end(), order);
        QCOMPARE(merges, ours);
        const QJsonObject widths = js["widths"].toObject();
        for (int c = 0; c < MaxColumns; ++c)
            if (s.columnWidth(c)) QCOMPARE(widths[QString::number(c)].toInt(), s.columnWidth(c));
        const QJsonObject heights = js["heights"].toObject();
        for (int r = 0; r < s.customRowHeightCount(); ++r)
            if (s.rowHeight(r)) QCOMPARE(heights[QString::number(r)].toInt(), s.rowHeight(r));
    }
}

QString soffice() {
    // The executable is looked up on PATH, trying soffice before libreoffice. An empty result
    // makes the test skip.
    for (const QString &name : {u"soffice"_s, u"libreoffice"_s}) {
        const QString p = QStandardPaths::findExecutable(name);
        if (!p.isEmpty()) return p;
    }
    return QString();
}

} // namespace

// QtTest runs the slots in their declared order, and each _data slot feeds the test slot of the
// same name.
class TestXls : public QObject {
    Q_OBJECT

private slots:
    void modelCells();
    void modelMerges();
    void columnWidthConversion_data();
    void columnWidthConversion();

    void roundTrip_data();
    void roundTrip();
    void numbers_data();
    void numbers();
    void sstSplitsIntoContinue();
    void multipleSheets();
    void fileWriteIsAtomic();
    void invalidModels_data();
    void invalidModels();

    void xlrdReads_data();
    void xlrdReads();
    void libreOfficeReads();
    void readsLibreOfficeFile();
    void foreignCellRecords_data();
    void foreignCellRecords();
    void sstVariants();
    void cellsOutOfOrder();
    void cellXfTakesStyleAttributes();

    void container_data();
    void container();
    void damagedRecords_data();
    void damagedRecords();
    void overlappingSheets();
    void limits_data();
    void limits();
    void truncatedStreams();
    void truncatedFiles();
    void randomDamage();

private:
    // All tests share this directory and reuse file names such as round.xls, so a later data row
    // overwrites the file of an earlier one.
    QTemporaryDir m_dir;
};

// ---- The model

void TestXls::modelCells() {
    Workbook book;
    Sheet &s = book.addSheet(u"A"_s);
    // Setters report success as a bool. Refused writes must leave the sheet unchanged, as the
    // count of 3 below shows.
    QVERIFY(s.setText(3, 2, u"x"_s));
    QVERIFY(s.setNumber(0, 0, 1.5));
    // Column 255 is the last valid column, and row 65535 the last valid row.
    QVERIFY(s.setText(1, 255, u"x"_s));
    QVERIFY(!s.setNumber(65536, 0, 1));
    QVERIFY(!s.setText(0, 256, u"y"_s));
    QVERIFY(!s.setNumber(-1, 0, 1));
    // Neither NaN nor infinity is accepted as a number.
    QVERIFY(!s.setNumber(0, 1, std::nan("")));
    QVERIFY(!s.setNumber(0, 1, INFINITY));
    // Out-of-order writes stay sorted; writing again replaces.
    const QList<std::pair<int, int>> order = {{0, 0}, {1, 255}, {3, 2}};
    QCOMPARE(s.cellCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(int(s.cells()[size_t(i)].row), order[i].first);
        QCOMPARE(int(s.cells()[size_t(i)].col), order[i].second);
    }
    QVERIFY(s.setNumber(3, 2, 7));
    QCOMPARE(s.cellCount(), 3);
    QVERIFY(s.setText(0, 0, u"first"_s)); // an earlier cell, replaced where it stands
    QCOMPARE(s.cellCount(), 3);
    QCOMPARE(s.text(0, 0), u"first"_s);
    // Replacing (0, 0) by a text kept it in place, so (3, 2) is still the third cell.
    QCOMPARE(int(s.cells()[2].row), 3);
    QCOMPARE(int(s.type(3, 2)), int(CellType::Number));
    QCOMPARE(s.number(3, 2), 7.0);
    QCOMPARE(s.text(1, 255), u"x"_s);
    QVERIFY(s.setText(5, 5, u"x"_s)); // one text, stored once
    // Equal texts refer to one stored entry, so both cells hold the same text reference.
    QCOMPARE(s.cell(5, 5)->text, s.cell(1, 255)->text);
    QVERIFY(s.removeCell(5, 5));
    // Counts are extents, one past the largest index in use. After removing (5, 5) the rows 0, 1
    // and 3 remain, giving 4, and column 255 gives 256.
    QCOMPARE(s.rowCount(), 4);
    QCOMPARE(s.columnCount(), 256);
    QVERIFY(s.removeCell(1, 255));
    QVERIFY(!s.cell(1, 255));
    // Equal formats share one id; format 0 is the default look.
    CellFormat f;
    // An unchanged CellFormat equals the default format, so it gets id 0.
    QCOMPARE(book.addFormat(f), FormatId(0));
    f.bottom = Border::Thick;
    const FormatId id = book.addFormat(f);
    QCOMPARE(book.addFormat(f), id);
    QVERIFY(id != 0);
    // Clearing removes the cells but keeps the sheet's name.
    s.clear();
    QCOMPARE(s.cellCount(), 0);
    QCOMPARE(s.name(), u"A"_s);

    // Filled a column at a time, with a cell written twice: sorted, the later write kept.
    for (int col : {2, 1})
        for (int row = 0; row < 100; ++row)
            s.setNumber(row, col, row * 10 + col);
    // This replaces the number at (50, 1) with a text, so the count stays at 200.
    s.setText(50, 1, u"later"_s);
    QCOMPARE(s.cellCount(), 200);
    for (int i = 0; i < 200; ++i) {
        // Although column 2 was filled first, the order is by row and then column: index i holds
        // row i / 2 and column 1 + i % 2.
        QCOMPARE(int(s.cells()[size_t(i)].row), i / 2);
        QCOMPARE(int(s.cells()[size_t(i)].col), 1 + i % 2);
    }
    QCOMPARE(s.text(50, 1), u"later"_s);
    QVERIFY(s.setFormat(50, 2, id));
    // 50 * 10 + 2 = 502, so changing the format left the value alone.
    QCOMPARE(s.number(50, 2), 502.0); // a new format keeps the value

    // A cell given part of another cell's text, while the sheet's texts grow past their room.
    s.clear();
    QString base;
    for (int i = 0; i < 3000; ++i)
        base += QChar(u'a' + i % 26);
    QVERIFY(s.setText(0, 0, base));
    for (int r = 1; r < 2000; ++r)
        QVERIFY(s.setText(r, 0, s.text(*s.cell(0, 0)).mid(r, 1000)));
    for (int r : {1, 999, 1999})
        QCOMPARE(s.text(r, 0), base.mid(r, 1000));
}

void TestXls::modelMerges() {
    Sheet s;
    // Range fields run first row, first column, last row, last column, so this is row 1, columns 2
    // to 4.
    QVERIFY(s.addMerge({1, 2, 1, 4}));
    // Rows 1 and 2 over columns 4 and 5 share cell (1, 4) with the first merge.
    QVERIFY(!s.addMerge({1, 4, 2, 5}));   // overlaps
    QVERIFY(!s.addMerge({3, 3, 3, 3}));   // one cell
    QVERIFY(!s.addMerge({5, 2, 4, 2}));   // upside down
    QVERIFY(!s.addMerge({0, 0, 0, 256})); // beyond the grid
    // Rows 2 and 3 over columns 2 to 4 lie directly below the first merge without touching it.
    QVERIFY(s.addMerge({2, 2, 3, 4}));
    QCOMPARE(s.merges().size(), size_t(2));
}

void TestXls::columnWidthConversion_data() {
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("units");
    // Excel's own figures for Arial 10: 64 pixels are its standard 8.43 characters.
    QTest::newRow("standard") << 64 << 2340;
    QTest::newRow("B") << 60 << 2195;
    QTest::newRow("C") << 37 << 1352;
    QTest::newRow("D") << 141 << 5156;
    QTest::newRow("E") << 75 << 2742;
}

void TestXls::columnWidthConversion() {
    QFETCH(int, pixels);
    QFETCH(int, units);
    QCOMPARE(columnUnitsFromPixels(pixels), units);
    QCOMPARE(pixelsFromColumnUnits(units), pixels);
    // Every width from 6 to 999 pixels must come back unchanged after a trip through column units.
    for (int px = 6; px < 1000; ++px)
        QCOMPARE(pixelsFromColumnUnits(columnUnitsFromPixels(px)), px);
}

// ---- Writing and reading back

void TestXls::roundTrip_data() {
    QTest::addColumn<int>("samples");
    QTest::newRow("header only") << 0;
    QTest::newRow("one sample") << 1;
    QTest::newRow("full inspection") << 14400;
}

void TestXls::roundTrip() {
    QFETCH(int, samples);
    const Workbook book = inspectionBook(samples);
    const QString path = m_dir.filePath(u"round.xls"_s);
    // writeFile and readFile also pass through the compound-document container, not just the
    // record stream.
    const Result w = writeFile(book, path);
    QVERIFY2(w, qPrintable(w.message));
    Workbook back;
    const Result r = readFile(path, &back);
    QVERIFY2(r, qPrintable(r.message));
    compareBooks(book, back);
}

void TestXls::numbers_data() {
    QTest::addColumn<double>("value");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative zero") << -0.0;
    QTest::newRow("small integer") << 3.0;
    QTest::newRow("negative integer") << -14400.0;
    // This is 2^29 - 1, the largest integer RK's 30 signed bits hold. The next row, 2^29, needs
    // another form. The test checks only that the bits come back.
    QTest::newRow("largest RK integer") << 536870911.0;
    QTest::newRow("beyond RK integers") << 536870912.0;
    QTest::newRow("hundredths") << 12.34;
    QTest::newRow("six decimals") << 12.345678;
    QTest::newRow("half") << 0.5;
    QTest::newRow("tenth") << 0.1;
    QTest::newRow("huge") << 1e300;
    // The smallest positive denormal double.
    QTest::newRow("denormal") << 5e-324;
    QTest::newRow("negative fraction") << -0.000004;
}

void TestXls::numbers() {
    QFETCH(double, value);
    Workbook book;
    book.addSheet(u"N"_s).setNumber(0, 0, value);
    Workbook back;
    QVERIFY(decodeStream(streamOf(book), &back));
    const Cell *c = back.sheet(0).cell(0, 0);
    QVERIFY(c);
    QCOMPARE(int(c->type), int(CellType::Number));
    QCOMPARE(std::memcmp(&c->number, &value, sizeof value), 0); // the very bits, sign of zero included
}

void TestXls::sstSplitsIntoContinue() {
    const QStringList texts = longStrings();
    const Workbook book = stringsBook(texts);
    const QByteArray stream = streamOf(book);
    int continues = 0;
    for (const Rec &r : recordsOf(stream)) {
        // 8224 bytes is the most data a BIFF8 record may carry, so long texts have to move on into
        // CONTINUE records.
        QVERIFY(r.len <= 8224);
        continues += r.id == 0x003C;
    }
    QVERIFY(continues >= 5);
    Workbook back;
    const Result r = decodeStream(stream, &back);
    QVERIFY2(r, qPrintable(r.message));
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(back.sheet(0).text(i, 0), texts[i]);

    // EXTSST: every bucket points at the header of its first string, inside an SST or
    // CONTINUE record, with the offset from that record's start.
    const QList<Rec> recs = recordsOf(stream);
    const auto ext = std::find_if(recs.begin(), recs.end(), [](const Rec &x) { return x.id == 0x00FF; });
    QVERIFY(ext != recs.end());
    // EXTSST data starts with the number of strings per bucket. Eight-byte entries follow: a
    // 32-bit stream position, a 16-bit offset inside the record, and two unused bytes.
    const int perBucket = le16(stream, ext->pos + 4);
    const int buckets = (ext->len - 2) / 8;
    // The bucket count must be the ceiling of strings over bucket size. For example, the 3004
    // texts at 24 per bucket would give 126 buckets.
    QCOMPARE(buckets, (int(texts.size()) + perBucket - 1) / perBucket);
    QVERIFY(buckets <= 128 && perBucket >= 8);
    for (int k = 0; k < buckets; ++k) {
        const qsizetype at = ext->pos + 6 + 8 * k;
        const qsizetype ib = le16(stream, at) | qsizetype(le16(stream, at + 2)) << 16;
        const int inRecord = le16(stream, at + 4);
        const QString &first = texts[k * perBucket];
        // At the stored position lies the string's header, whose first word is its character
        // count.
        QCOMPARE(int(le16(stream, ib)), int(first.size()));
        // The in-record offset is counted from the record's header, so subtracting it must land
        // exactly on an SST or CONTINUE header.
        const qsizetype start = ib - inRecord;
        QVERIFY(std::any_of(recs.begin(), recs.end(), [&](const Rec &x) {
            return x.pos == start && (x.id == 0x00FC || x.id == 0x003C);
        }));
    }

    // The same book then goes to xlrd, which must decode the split table too.
    const QString path = m_dir.filePath(u"sst.xls"_s);
    QVERIFY(writeFile(book, path));
    QJsonObject x;
    QString why;
    QVERIFY2(runXlrd(path, &x, &why), qPrintable(why));
    compareWithXlrd(book, x);
}

void TestXls::multipleSheets() {
    Workbook book = inspectionBook(20);
    Sheet &b = book.addSheet(u"Second"_s);
    b.setText(0, 0, u"only here"_s);
    b.setText(1, 0, u"現場名"_s); // also a label of the first sheet: one shared string for both
    b.setBoolean(2, 0, true);
    b.setError(3, 0, ErrorCode::Div0);
    b.setShowGridLines(false);
    book.addSheet(u"Third"_s).setNumber(5, 5, 5);
    // Sheet 1 becomes active, so both compareBooks and xlrd's selected flag check it.
    book.setActiveSheet(1);
    // The shared string table counts every text cell, and each distinct text once.
    QSet<QString> distinct;
    int textCells = 0;
    for (int i = 0; i < book.sheetCount(); ++i)
        for (const Cell &c : book.sheet(i).cells())
            if (c.type == CellType::Text) {
                distinct.insert(book.sheet(i).text(c).toString());
                ++textCells;
            }
    const QByteArray stream = streamOf(book);
    const QList<Rec> recs = recordsOf(stream);
    const auto sst = std::find_if(recs.begin(), recs.end(), [](const Rec &x) { return x.id == 0x00FC; });
    QVERIFY(sst != recs.end());
    // SST data begins with the total count of text cells in 4 bytes, followed by the count of
    // distinct strings. Only the low 16 bits are read, which holds these small counts.
    QCOMPARE(int(le16(stream, sst->pos + 4)), textCells);
    QCOMPARE(int(le16(stream, sst->pos + 8)), int(distinct.size()));

    QByteArray file;
    // writeBytes and readBytes do the container work in memory, with no file involved.
    QVERIFY(writeBytes(book, &file));
    Workbook back;
    QVERIFY(readBytes(file, &back));
    compareBooks(book, back);

    const QString path = m_dir.filePath(u"sheets.xls"_s);
    QVERIFY(writeFile(book, path));
    QJsonObject x;
    QString why;
    QVERIFY2(runXlrd(path, &x, &why), qPrintable(why));
    compareWithXlrd(book, x);
}

void TestXls::fileWriteIsAtomic() {
    const Workbook book = inspectionBook(3);
    QTemporaryDir dir;
    const QString target = dir.filePath(u"book.xls"_s);
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old contents") > 0);
    old.close();
    QVERIFY(writeFile(book, target));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"book.xls"_s}); // no temporary left
    Workbook back;
    QVERIFY(readFile(target, &back));

    // Failures are reported, never taken for success.
    QCOMPARE(writeFile(book, dir.filePath(u"missing/book.xls"_s)).status, Status::WriteFailed);
    QVERIFY(QDir(dir.path()).mkdir(u"folder.xls"_s));
    // The target is an existing directory, which must survive the failed write.
    QCOMPARE(writeFile(book, dir.filePath(u"folder.xls"_s)).status, Status::WriteFailed);
    QVERIFY(QFileInfo(dir.filePath(u"folder.xls"_s)).isDir());
    // An invalid model leaves an existing file as it was.
    Workbook none;
    // A book without sheets is refused before anything touches the existing file, which still
    // reads as the earlier book.
    QCOMPARE(writeFile(none, target).status, Status::InvalidWorkbook);
    QVERIFY(readFile(target, &back));
    QCOMPARE(back.sheet(0).name(), book.sheet(0).name());
}

void TestXls::invalidModels_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("textLength");
    QTest::newRow("no sheet") << QStringList{} << 1;
    QTest::newRow("empty name") << QStringList{u""_s} << 1;
    // Names of 32 characters are refused, since 31 is the limit.
    QTest::newRow("name of 32") << QStringList{QString(32, u'a')} << 1;
    QTest::newRow("slash") << QStringList{u"a/b"_s} << 1;
    QTest::newRow("bracket") << QStringList{u"a[1]"_s} << 1;
    QTest::newRow("apostrophe") << QStringList{u"'a"_s} << 1;
    // Names clash when they differ only in case.
    QTest::newRow("same name, other case") << QStringList{u"Data"_s, u"DATA"_s} << 1;
    // 32768 characters is one more than a text may hold.
    QTest::newRow("text too long") << QStringList{u"Data"_s} << 32768;
    QTest::newRow("number format that is not built in") << QStringList{u"Data"_s} << -164;
    QTest::newRow("font without a name") << QStringList{u"Data"_s} << -1;
}

void TestXls::invalidModels() {
    QFETCH(QStringList, names);
    QFETCH(int, textLength);
    Workbook book;
    // A negative length stands for a broken format: -1 a nameless font, else that number format.
    CellFormat f;
    if (textLength == -1) f.font.name.clear();
    // For example, -164 sets number format 164.
    if (textLength < -1) f.numberFormat = std::uint16_t(-textLength);
    const FormatId id = book.addFormat(f);
    for (const QString &n : names)
        book.addSheet(n).setText(0, 0, QString(std::max(textLength, 1), u'a'), id);
    QByteArray file;
    QCOMPARE(writeBytes(book, &file).status, Status::InvalidWorkbook);
    // A refused book must leave no partial bytes in the output.
    QVERIFY(file.isEmpty());
}

// ---- Independent readers

void TestXls::xlrdReads_data() {
    QTest::addColumn<int>("samples");
    QTest::newRow("tiny: padded stream") << 0;
    QTest::newRow("full inspection") << 14400;
}

void TestXls::xlrdReads() {
    QFETCH(int, samples);
    const Workbook book = inspectionBook(samples);
    const QString path = m_dir.filePath(u"xlrd.xls"_s);
    QVERIFY(writeFile(book, path));
    QJsonObject x;
    QString why;
    QVERIFY2(runXlrd(path, &x, &why), qPrintable(why));
    compareWithXlrd(book, x);
}

void TestXls::libreOfficeReads() {
    const QString office = soffice();
    if (office.isEmpty()) QSKIP("LibreOffice (soffice) is not installed");
    Workbook book = inspectionBook(300);
    Sheet &s = book.sheet(0);
    const QStringList texts = longStrings();
    // Rows 400 to 439 of column 6 get the first 40 long texts, well below the inspection block.
    for (int i = 0; i < 40; ++i)
        s.setText(400 + i, 6, texts[i]); // SST over CONTINUE records
    const QString path = m_dir.filePath(u"lo.xls"_s);
    QVERIFY(writeFile(book, path));

    // A fresh HOME and a fresh user installation keep the conversion away from any existing
    // profile.
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    p.setProcessEnvironment(env);
    p.start(office, {u"-env:UserInstallation=file://"_s + home.path() + u"/profile"_s, u"--headless"_s,
                     u"--convert-to"_s, u"csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,false"_s,
                     u"--outdir"_s, home.path(), path});
    // Converting the book headless may take a while, so up to 240 seconds are allowed.
    QVERIFY(p.waitForFinished(240000));
    QFile csv(home.filePath(u"lo.csv"_s));
    // If no CSV appears, LibreOffice's stderr goes into the failure message.
    QVERIFY2(csv.open(QIODevice::ReadOnly), p.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n');
    QVERIFY(lines.size() >= s.rowCount());
    for (int r = 0; r < s.rowCount(); ++r) {
        // Texts of these sheets hold neither commas, quotes nor line breaks.
        const QStringList fields = lines[r].split(u',');
        for (int c = 0; c < s.columnCount(); ++c) {
            const QString got = c < fields.size() ? fields[c] : QString();
            switch (s.type(r, c)) {
            case CellType::Text:
                // Texts are expected inside double quotes exactly as stored, apostrophes included.
                QCOMPARE(got, u"\""_s + s.text(r, c) + u"\""_s);
                break;
            case CellType::Number:
                // CSV carries numbers as decimal text, so they are compared within 1e-9 rather
                // than bit for bit.
                QVERIFY2(std::fabs(got.toDouble() - s.number(r, c)) < 1e-9, qPrintable(got));
                break;
            default:
                // Blank and absent cells must both give an empty field.
                QCOMPARE(got, QString());
            }
        }
    }
}

// A workbook LibreOffice wrote from tests/data/xls/foreign.fods (MULRK, MULBLANK, formulas,
// two sheets): our reader must see what xlrd sees.
void TestXls::readsLibreOfficeFile() {
    const QString path = qEnvironmentVariable("VESKARO_TEST_DATA_DIR") + u"/xls/foreign.xls"_s;
    Workbook book;
    const Result r = readFile(path, &book);
    QVERIFY2(r, qPrintable(r.message));
    QCOMPARE(book.sheetCount(), 2);
    // A number cell has no text, so text() returns an empty string for it.
    QCOMPARE(book.sheet(0).text(1, 1), QString()); // a number cell has no text
    QCOMPARE(book.sheet(0).number(1, 1), -2.25);
    QCOMPARE(book.sheet(0).text(2, 1), u"日本語テキスト"_s);
    QCOMPARE(int(book.sheet(0).type(3, 2)), int(CellType::Error)); // =1/0
    QJsonObject x;
    QString why;
    QVERIFY2(runXlrd(path, &x, &why), qPrintable(why));
    compareWithXlrd(book, x);
}

void TestXls::foreignCellRecords_data() {
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");
    const auto label = [](quint16 id, const QByteArray &tail = {}) {
        // The data holds a character count of 3, an option byte of 0 for one-byte characters, then
        // "abc" and an optional tail.
        return rec(id, cellHead(0, 0) + w16({3}) + QByteArray(1, '\0') + "abc" + tail);
    };
    const QByteArray formulaTail = w16({0}) + w32({0}) + w16({0}); // flags, chain, empty expression
    const auto formula = [&](const QByteArray &result) {
        return rec(0x0006, cellHead(0, 0) + result + formulaTail);
    };
    // A non-numeric formula result holds its kind in byte 0 (0 text, 1 boolean, 2 error, 3 empty
    // text, by the rows below) and its value in byte 2. The closing 0xFFFF marks it as not a
    // double.
    const auto special = [](int kind, int value) {
        return QByteArray(1, char(kind)) + QByteArray(1, '\0') + QByteArray(1, char(value)) +
               QByteArray(3, '\0') + w16({0xFFFF});
    };
    const int T = int(CellType::Text), N = int(CellType::Number), B = int(CellType::Boolean),
              E = int(CellType::Error), K = int(CellType::Blank);

    QTest::newRow("LABEL") << label(0x0204) << T << 0.0 << u"abc"_s;
    // Option byte 1 says the two characters follow as two-byte units.
    QTest::newRow("LABEL, two-byte") << rec(0x0204,
                                            cellHead(0, 0) + w16({2}) + QByteArray(1, '\1') + wide(u"日本"_s))
                                     << T << 0.0 << u"日本"_s;
    // One formatting run (character 0, font 1) follows the text. The text must still read as
    // "abc".
    QTest::newRow("RSTRING") << label(0x00D6, w16({1}) + w16({0, 1})) << T << 0.0 << u"abc"_s;
    // In an RK, bit 1 marks a 30-bit integer held in the upper bits, and bit 0 a value divided by
    // 100. Here -7 is shifted up with bit 1 set.
    QTest::newRow("RK integer") << rec(0x027E, cellHead(0, 0) + w32({quint32(-7) << 2 | 2})) << N << -7.0
                                << QString();
    // Both bits set: the integer 1234 divided by 100 gives 12.34.
    QTest::newRow("RK hundredths") << rec(0x027E, cellHead(0, 0) + w32({1234u << 2 | 3})) << N << 12.34
                                   << QString();
    // With no flag bits set, the word is the high half of a double; 0x3FF80000 followed by zero
    // bits is 1.5.
    QTest::newRow("RK double") << rec(0x027E, cellHead(0, 0) + w32({0x3FF80000})) << N << 1.5 << QString();
    // A NaN read from a NUMBER record becomes an error cell, and foreignCellRecords expects the
    // Num code for it.
    QTest::newRow("NUMBER NaN") << rec(0x0203, cellHead(0, 0) + f64(std::nan(""))) << E << 0.0 << QString();
    // Row 0 and first column 0, then two pairs of XF index and RK: the integer 1, and the double
    // 2.0 from its high bits. The final word is the last column, 1.
    QTest::newRow("MULRK") << rec(0x00BD, w16({0, 0}) + w16({0}) + w32({1u << 2 | 2}) + w16({0}) +
                                              w32({0x40000000}) + w16({1}))
                           << N << 1.0 << QString();
    // Row 0, first column 0, three XF indexes and last column 2: blanks at columns 0 to 2.
    QTest::newRow("MULBLANK") << rec(0x00BE, w16({0, 0, 0, 0, 0, 2})) << K << 0.0 << QString();
    QTest::newRow("BOOLERR true") << rec(0x0205, cellHead(0, 0) + QByteArray("\1\0", 2)) << B << 1.0
                                  << QString();
    // Flag byte 1 makes the value 0x2A an error code rather than a boolean.
    QTest::newRow("BOOLERR #N/A") << rec(0x0205, cellHead(0, 0) + QByteArray("\x2A\1", 2)) << E << 42.0
                                  << QString();
    QTest::newRow("FORMULA number") << formula(f64(2.5)) << N << 2.5 << QString();
    QTest::newRow("FORMULA boolean") << formula(special(1, 1)) << B << 1.0 << QString();
    QTest::newRow("FORMULA error") << formula(special(2, 0x07)) << E << 7.0 << QString();
    QTest::newRow("FORMULA empty text") << formula(special(3, 0)) << T << 0.0 << QString();
    // A text result arrives in a STRING record right after its FORMULA.
    QTest::newRow("FORMULA text") << formula(special(0, 0)) +
                                         rec(0x0207, w16({4}) + QByteArray(1, '\0') + "text")
                                  << T << 0.0 << u"text"_s;
    // The CONTINUE starts with option byte 1, so the rest of the text switches to two-byte
    // characters partway through.
    QTest::newRow("FORMULA text over CONTINUE")
        << formula(special(0, 0)) + rec(0x0207, w16({4}) + QByteArray(1, '\0') + "ab") +
               rec(0x003C, QByteArray(1, '\1') + wide(u"日本"_s))
        << T << 0.0 << u"ab日本"_s;
    // Without a STRING record the formula's text result stays empty.
    QTest::newRow("FORMULA text that never came") << formula(special(0, 0)) << T << 0.0 << QString();
    // The number inside the chart's own BOF/EOF block must be skipped. The reader keeps reading
    // the sheet afterwards, so the later 4.0 is the cell's value.
    QTest::newRow("chart inside the sheet")
        << bof(0x0020) + rec(0x0203, cellHead(0, 0) + f64(9)) + eof() + rec(0x0203, cellHead(0, 0) + f64(4))
        << N << 4.0 << QString();
    QTest::newRow("listed twice: the later wins")
        << rec(0x0203, cellHead(0, 0) + f64(1)) + rec(0x0203, cellHead(0, 0) + f64(2)) << N << 2.0
        << QString();
}

void TestXls::foreignCellRecords() {
    QFETCH(QByteArray, records);
    QFETCH(int, type);
    QFETCH(double, number);
    QFETCH(QString, text);
    Workbook book;
    const Result r = decodeStream(rawBook({}, records), &book);
    QVERIFY2(r, qPrintable(r.message));
    const Sheet &s = book.sheet(0);
    const Cell *c = s.cell(0, 0);
    QVERIFY(c);
    QCOMPARE(int(c->type), type);
    if (type == int(CellType::Number)) QCOMPARE(c->number, number);
    if (type == int(CellType::Boolean) || type == int(CellType::Error))
        QCOMPARE(int(c->code),
                 type == int(CellType::Error) && number == 0 ? int(ErrorCode::Num) : int(number));
    if (type == int(CellType::Text)) QCOMPARE(s.text(*c), text);
    // A MULRK row starts with the id bytes of 0x00BD, and its second value lands in column 1.
    if (records.startsWith(rec(0x00BD, {}).left(2))) QCOMPARE(s.number(0, 1), 2.0); // MULRK's second
}

// Shared strings with formatting runs and phonetic blocks, split over CONTINUE records in the
// middle of characters, of runs and of a phonetic block.
void TestXls::sstVariants() {
    // Four strings in all, four of them distinct.
    QByteArray body = w32({4, 4});
    // Option 0x08 marks formatting runs: a run count of 1, the text, then one four-byte run.
    body += w16({3}) + QByteArray(1, '\x08') + w16({1}) + "abc" + w32({0});          // rich: one run
    // Option 0x04 marks a phonetic block: its 6-byte size, the text, then the 6 block bytes.
    body += w16({2}) + QByteArray(1, '\x04') + w32({6}) + "de" + QByteArray(6, 'P'); // phonetic block
    // Option 0x09 means two-byte characters with runs. Only 2 of the 4 characters fit before the
    // record ends.
    body += w16({4}) + QByteArray(1, '\x09') + w16({2}) + wide(u"日本"_s); // wide + rich, split below
    // The remaining characters resume with a fresh option byte of 0, so "xy" arrives compressed,
    // followed by three bytes of the first run.
    QByteArray cont1 = QByteArray(1, '\0') + "xy" + w32({0}).left(3);      // goes on compressed
    // Run bytes carry no option byte, so the last byte of the first run and the whole second run
    // follow raw.
    QByteArray cont2 = w32({0}).right(1) + w32({0});                       // the runs go on raw
    // The fourth string begins right at the start of a record.
    QByteArray cont3 = w16({1}) + QByteArray(1, '\0') + "z";
    const QByteArray sst = rec(0x00FC, body) + rec(0x003C, cont1) + rec(0x003C, cont2) + rec(0x003C, cont3);
    QByteArray cells;
    for (int i = 0; i < 4; ++i)
        cells += rec(0x00FD, cellHead(i, 0) + w32({quint32(i)}));
    Workbook book;
    const Result r = decodeStream(rawBook(sst, cells), &book);
    QVERIFY2(r, qPrintable(r.message));
    const QStringList want = {u"abc"_s, u"de"_s, u"日本xy"_s, u"z"_s};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(book.sheet(0).text(i, 0), want[i]);
}

// A cell XF that leaves an attribute group to its style XF shows the style's attributes, as
// Excel, LibreOffice and xlrd show them.
void TestXls::cellXfTakesStyleAttributes() {
    // Builds an XF record with font and format 0, a flags word, an alignment byte, and the
    // attribute-used bits in bits 10 and up of the following word, then the border words. In
    // BIFF8, flag bit 2 marks a style XF, and bits 4 to 15 hold a cell XF's parent index, which is
    // 0 here.
    const auto xf = [](quint32 flags, quint32 align, quint32 used, quint32 borders) {
        return rec(0x00E0, w16({0, 0, flags}) + QByteArray(1, char(align)) + QByteArray(1, '\0') +
                               w16({used << 10}) + w32({borders, 0}) + w16({0x20C0}));
    };
    // The border word 0x5 puts line style 5, thick, on the left edge. The alignment byte 0x23 sets
    // horizontal alignment 3, right.
    const QByteArray globals =
        xf(0xFFF5, 0x20, 0, 0x5)            // style: thick left border
        + xf(0x0001, 0x23, 0x3F & ~0x08, 0) // cell: right aligned, borders from the style
        + xf(0x0001, 0x23, 0x3F, 0);        // cell: its own (no) borders
    Workbook book;
    const Result r = decodeStream(
        rawBook(globals, rec(0x0203, cellHead(0, 0, 1) + f64(1)) + rec(0x0203, cellHead(0, 1, 2) + f64(2))),
        &book);
    QVERIFY2(r, qPrintable(r.message));
    const CellFormat &inherits = book.format(book.sheet(0).cell(0, 0)->format);
    QCOMPARE(int(inherits.left), int(Border::Thick));
    QCOMPARE(int(inherits.hAlign), int(HAlign::Right));
    const CellFormat &own = book.format(book.sheet(0).cell(0, 1)->format);
    QCOMPARE(int(own.left), int(Border::None));
    QCOMPARE(int(own.hAlign), int(HAlign::Right));
}

// A file that lists its cells backwards reads as the same sheet.
void TestXls::cellsOutOfOrder() {
    const Workbook book = inspectionBook(50);
    QByteArray stream = streamOf(book);
    const QList<Rec> recs = recordsOf(stream);
    // The cell block of the sheet: from its first ROW to WINDOW2.
    qsizetype from = -1, to = -1;
    for (const Rec &r : recs) {
        // 0x0208 is ROW and 0x023E is WINDOW2. The cell block runs from the first ROW record up to
        // WINDOW2.
        if (r.id == 0x0208 && from < 0) from = r.pos;
        if (r.id == 0x023E) to = r.pos;
    }
    QVERIFY(from > 0 && to > from);
    QList<QByteArray> block;
    for (const Rec &r : recs)
        if (r.pos >= from && r.pos < to) block.prepend(stream.mid(r.pos, 4 + r.len));
    stream.replace(from, to - from, block.join());
    Workbook back;
    const Result r = decodeStream(stream, &back);
    QVERIFY2(r, qPrintable(r.message));
    compareBooks(book, back);
}

// ---- Damaged and hostile input

void TestXls::container_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Status>("status");
    QByteArray workbook, book, other;
    const QByteArray stream = streamOf(inspectionBook(2));
    QVERIFY(ole2::pack(stream, &workbook));
    QVERIFY(ole2::pack(stream, &book, "Book"));
    QVERIFY(ole2::pack(stream, &other, "Other"));
    QTest::newRow("Workbook stream") << workbook << Status::Ok;
    QTest::newRow("Book stream") << book << Status::Ok;
    QTest::newRow("no workbook stream") << other << Status::NoWorkbookStream;
    QTest::newRow("zero length") << QByteArray() << Status::NotOle2;
    QTest::newRow("text file") << QByteArray("Date,Value\n2014/05/21,12.5\n").repeated(40) << Status::NotOle2;
    QTest::newRow("zip archive") << QByteArray("PK\x03\x04", 4) + QByteArray(2000, 'z') << Status::NotOle2;
    QTest::newRow("bare BIFF stream") << stream << Status::NotOle2;
    // Only the eight-byte signature survives, and the rest is garbage.
    QTest::newRow("signature, then garbage")
        << workbook.left(8) + QByteArray(4096, '\x5A') << Status::NotOle2;
}

void TestXls::container() {
    QFETCH(QByteArray, file);
    QFETCH(Status, status);
    Workbook book;
    const Result r = readBytes(file, &book);
    QCOMPARE(r.status, status);
    // A refused input must leave the book without sheets.
    QCOMPARE(book.sheetCount(), status == Status::Ok ? 1 : 0);
    if (!r) QVERIFY(!r.message.isEmpty());
}

void TestXls::damagedRecords_data() {
    QTest::addColumn<int>("recordId");
    QTest::addColumn<int>("offset"); // into the record's data; -4 the id, -2 the length
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Status>("status");
    // SST data holds the total count at offset 0 and the distinct count at offset 4. The first
    // string's character count is at offset 8.
    QTest::newRow("SST counts 4 billion strings") << 0x00FC << 4 << w32({0xFFFFFFFF}) << Status::TooLarge;
    QTest::newRow("SST counts more strings than it holds")
        << 0x00FC << 4 << w32({100000}) << Status::Truncated;
    QTest::newRow("shared string longer than the SST") << 0x00FC << 8 << w16({0xFFFF}) << Status::Truncated;
    // DIMENSIONS holds the first row at offset 0 and the row past the last at offset 4, then first
    // and past-last columns at offsets 8 and 10.
    QTest::newRow("DIMENSIONS of 2^31 rows") << 0x0200 << 4 << w32({0x7FFFFFFF}) << Status::Malformed;
    QTest::newRow("DIMENSIONS of 65537 rows") << 0x0200 << 4 << w32({65537}) << Status::Malformed;
    QTest::newRow("DIMENSIONS of 32767 columns") << 0x0200 << 10 << w16({0x7FFF}) << Status::Malformed;
    // MERGEDCELLS starts with its range count. Each range follows as four words: first row, last
    // row, first column, last column, so offset 2 is the first range's first row and offset 8 its
    // last column.
    QTest::newRow("MERGEDCELLS counts 65535 ranges") << 0x00E5 << 0 << w16({0xFFFF}) << Status::Malformed;
    QTest::newRow("merged range beyond the last column") << 0x00E5 << 8 << w16({300}) << Status::Malformed;
    QTest::newRow("merged range upside down") << 0x00E5 << 2 << w16({60000}) << Status::Malformed;
    // LABELSST holds the shared-string index at offset 6 and the column at offset 2.
    QTest::newRow("LABELSST beyond the SST") << 0x00FD << 6 << w32({0x7FFFFFFF}) << Status::Malformed;
    QTest::newRow("cell in column 300") << 0x00FD << 2 << w16({300}) << Status::Malformed;
    QTest::newRow("record longer than BIFF8 allows") << 0x023E << -2 << w16({0xFFFF}) << Status::Malformed;
    QTest::newRow("record running past the stream") << 0x023E << -2 << w16({8000}) << Status::Truncated;
    // The first BOUNDSHEET's stream position is at offset 0.
    QTest::newRow("sheet beyond the stream") << 0x0085 << 0 << w32({0x7FFFFFF0}) << Status::Malformed;
    QTest::newRow("sheet pointing at the globals") << 0x0085 << 0 << w32({0}) << Status::Malformed;
    QTest::newRow("BIFF5 workbook") << 0x0809 << 0 << w16({0x0500}) << Status::Unsupported;
    // The id of the first 0x00E1 record is rewritten to 0x002F, the record that marks an encrypted
    // workbook.
    QTest::newRow("encrypted workbook") << 0x00E1 << -4 << w16({0x002F}) << Status::Unsupported;
    // Offset 14 of a FONT record is the name's length byte. Setting it to 255 makes the name run
    // past the record.
    QTest::newRow("font name past its record") << 0x0031 << 14 << QByteArray(1, '\xFF') << Status::Malformed;
    // Rewriting the length word to 10 makes the XF record too short.
    QTest::newRow("XF record cut short") << 0x00E0 << -2 << w16({10}) << Status::Malformed;
}

void TestXls::damagedRecords() {
    QFETCH(int, recordId);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(Status, status);
    QByteArray stream = streamOf(inspectionBook(300)); // no padding: the stream ends at its last EOF
    QCOMPARE(usedLength(stream), stream.size());
    const QList<Rec> recs = recordsOf(stream);
    const auto it = std::find_if(recs.begin(), recs.end(), [&](const Rec &r) { return r.id == recordId; });
    QVERIFY(it != recs.end());
    // The offset counts from the first data byte, so -4 and -2 reach back into the header.
    stream.replace(it->pos + 4 + offset, bytes.size(), bytes);
    Workbook book;
    const Result r = decodeStream(stream, &book);
    QCOMPARE(r.status, status);
    // Failing reads must keep nothing, not even the sheets read before the fault.
    QCOMPARE(book.sheetCount(), 0);
}

void TestXls::overlappingSheets() {
    // Many sheets that all point at one substream would make the reader parse it over and over.
    Workbook book;
    for (int i = 0; i < 3; ++i)
        book.addSheet(u"S%1"_s.arg(i)).setNumber(0, 0, i);
    QByteArray stream = streamOf(book);
    QList<qsizetype> at;
    for (const Rec &r : recordsOf(stream))
        if (r.id == 0x0085) at << r.pos + 4;
    QCOMPARE(at.size(), 3);
    // The second and third BOUNDSHEET records now point at the first sheet's substream.
    stream.replace(at[1], 4, stream.mid(at[0], 4));
    stream.replace(at[2], 4, stream.mid(at[0], 4));
    Workbook back;
    QCOMPARE(decodeStream(stream, &back).status, Status::Malformed);
}

void TestXls::limits_data() {
    QTest::addColumn<ReadLimits>("limits");
    ReadLimits l;
    // Each row after this one lowers a single limit below what the two-sheet book needs. The first
    // sheet has 76 cells and 9 merges, for example, so limits of 10 cells or 3 merges are
    // exceeded.
    QTest::newRow("defaults") << l;
    l.maxCells = 10;
    QTest::newRow("cells") << l;
    l = {};
    l.maxSheets = 1;
    QTest::newRow("sheets") << l;
    l = {};
    l.maxStreamBytes = 1000;
    QTest::newRow("stream") << l;
    l = {};
    l.maxStrings = 5;
    QTest::newRow("strings") << l;
    l = {};
    l.maxMerges = 3;
    QTest::newRow("merges") << l;
    l = {};
    l.maxFileBytes = 4096;
    QTest::newRow("file") << l;
}

void TestXls::limits() {
    QFETCH(ReadLimits, limits);
    Workbook book = inspectionBook(10);
    // The extra empty sheet makes the book exceed a limit of one sheet.
    book.addSheet(u"Two"_s);
    QByteArray file;
    QVERIFY(writeBytes(book, &file));
    Workbook back;
    const Result r = readBytes(file, &back, limits);
    // Only the defaults row may read the book; every lowered limit must give TooLarge.
    QCOMPARE(r.status, QTest::currentDataTag() == "defaults"_L1 ? Status::Ok : Status::TooLarge);
}

void TestXls::truncatedStreams() {
    // A stream cut anywhere before its last EOF is refused, including inside CONTINUE records.
    Workbook book = stringsBook(longStrings().mid(0, 4));
    // The merge adds a MERGEDCELLS record, so cuts also land inside it.
    book.sheet(0).addMerge({10, 0, 11, 1});
    const QByteArray stream = streamOf(book);
    const qsizetype used = usedLength(stream);
    QVERIFY(used > 40000);
    Workbook back;
    // Cuts fall at every byte within 200 bytes of either end and at every seventh byte in between.
    for (qsizetype n = 0; n < used; n += (n < 200 || used - n < 200) ? 1 : 7) {
        const Result r = decodeStream(stream.left(n), &back);
        QVERIFY2(!r, qPrintable(u"accepted when cut at %1"_s.arg(n)));
        QVERIFY(r.status == Status::Truncated || r.status == Status::Malformed);
    }
    // The stream up to its last EOF must still read, which rules out refusing for some other
    // reason.
    QVERIFY(decodeStream(stream.left(used), &back));
}

void TestXls::truncatedFiles() {
    QByteArray file;
    QVERIFY(writeBytes(inspectionBook(200), &file));
    Workbook back;
    // The file is cut every 97 bytes from zero up.
    for (qsizetype n = 0; n < file.size(); n += 97)
        QVERIFY(!readBytes(file.left(n), &back));
    // Cuts are also made at each 512-byte boundary and one byte before it. The whole file is only
    // read afterwards.
    for (qsizetype n = 512; n < file.size(); n += 512) {
        QVERIFY(!readBytes(file.left(n - 1), &back));
        QVERIFY(!readBytes(file.left(n), &back));
    }
    QVERIFY(readBytes(file, &back));
}

void TestXls::randomDamage() {
    // A fixed seed makes every run produce the same damaged inputs.
    QRandomGenerator rng(20140521);
    Workbook back;
    // Random bytes, with and without the compound-document signature in front.
    for (int i = 0; i < 200; ++i) {
        // The junk is between 1 and 19999 bytes long.
        QByteArray junk(int(rng.bounded(1, 20000)), Qt::Uninitialized);
        for (char &c : junk)
            c = char(rng.bounded(256));
        // Odd rounds start with the compound-document signature, so the container parser sees a
        // plausible header.
        if (i % 2) junk.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
        // Pure random bytes must never be accepted, neither as a file nor as a bare stream.
        QVERIFY(!readBytes(junk, &back));
        QVERIFY(!decodeStream(junk, &back));
    }
    // Valid streams and files with a few bytes changed: any result, but never a crash, and what
    // is accepted can be written again.
    Workbook book = stringsBook(longStrings().mid(0, 40));
    Sheet &s = book.sheet(0);
    for (int r = 0; r < 40; ++r)
        s.setNumber(r, 1, r * 0.25);
    s.addMerge({0, 2, 1, 3});
    const QByteArray stream = streamOf(book);
    QByteArray file;
    QVERIFY(writeBytes(book, &file));
    for (int i = 0; i < 3000; ++i) {
        // One round in four damages the whole file, and the rest damage the bare stream.
        const bool whole = i % 4 == 0;
        QByteArray bad = whole ? file : stream;
        // Between one and eight bytes are overwritten with random values.
        const int flips = int(rng.bounded(1, 9));
        for (int k = 0; k < flips; ++k)
            bad[rng.bounded(bad.size())] = char(rng.bounded(256));
        const Result r = whole ? readBytes(bad, &back) : decodeStream(bad, &back);
        if (r) {
            QByteArray again;
            const Result w = encodeStream(back, &again);
            // A book the reader accepted and the writer could encode again must decode once more.
            if (w) QVERIFY(decodeStream(again, &back));
        }
    }
}

// A GUI-less main suffices, and the moc include is needed because TestXls, a Q_OBJECT class, is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestXls)
#include "tst_xls.moc"
