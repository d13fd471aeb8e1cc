#pragma once

#include "samplelist.h"
#include "xlsworkbook.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The inspection workbook as a grid of texts: 4 columns (label / value columns of the header,
// No., Mode, Time, Value of the samples), 9 header rows and the sample rows from row 9. Grid
// cell (c, r) is sheet cell (column c + 2, row r + 2) counted from 1, so the grid's top-left is
// sheet cell B2 and the first sample row is sheet row 11.
class THistoryGrid {
public:
    static constexpr int Columns = 4;
    static constexpr int HeaderRows = 9;
    static constexpr int CodeRow = 8;

    int rowCount() const { return int(m_rows.size()); }
    void setRowCount(int n) { m_rows.resize(size_t(std::max(0, n))); }
    // Cells[col, row]; empty outside the grid.
    QString cell(int col, int row) const { return cellView(col, row).toString(); }
    // The same without a copy; valid until the grid next changes.
    QStringView cellView(int col, int row) const {
        if (col < 0 || col >= Columns || row < 0 || row >= rowCount()) return {};
        const Span s = m_rows[size_t(row)][size_t(col)];
        return QStringView(m_text.data() + s.offset, qsizetype(s.length));
    }
    void setCell(int col, int row, QStringView text);
    // A cell of Latin-1 text (the sample cells), written without a QString in between.
    void setCellLatin1(int col, int row, const char *text, int length);
    // Cell (col, row) takes the text of cell (fromCol, fromRow) without a copy.
    void shareCell(int fromCol, int fromRow, int col, int row);
    // Every cell and merge gone, no rows.
    void wipe();
    void clearCells();

    bool hasMerges() const { return m_merged; }
    // The header merges: columns 1-3 in rows 0, 1, 2, 3, 6, 8; columns 2-3 in rows 4, 5, 7.
    void makeMerges() { m_merged = true; }
    static const std::vector<xls::Range> &mergeRanges(); // in grid coordinates

    // Units of text the cells hold, shared room counted once.
    size_t textUnits() const { return m_text.size(); }

    void reserve(int rows) {
        m_rows.reserve(size_t(rows));
        m_text.reserve(size_t(rows) * 40);
    }

private:
    // The cells' texts lie one after another in one buffer, so a long inspection costs no
    // allocation per cell. A changed cell gets new room at the end (a cell's room may be
    // shared with other cells of the same text); clearCells gives it all back.
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    // Room for n more units at the end of the buffer; nullptr when the buffer would pass the
    // reach of a span (no real inspection comes near it).
    char16_t *grow(int col, int row, size_t n);

    std::vector<std::array<Span, Columns>> m_rows;
    std::vector<char16_t> m_text;
    bool m_merged = false;
};

// The label column of the header (grid rows 0..8) in the language of langType; the date label
// ends in the language's digit, the run-mode label in "10" or "26" by the short-table flag.
std::array<QString, 9> HeaderLabels(int langType, bool shortTable);

// Indexes of the samples to keep: above 14400 samples every other candidate of a pass goes (or
// every step-th when there are few too many) over at most 10 passes; the first and last
// sample, the samples beside a phase change and the judge samples always stay.
// progress(p) is called at the start of each pass p = 0..9.
std::vector<bool> ThinSamples(const TDataList &list, const std::function<void(int pass)> &progress = {});
constexpr int ThinningLimit = 14400;

// The bytes the workbook code is computed over: every cell of every row but the code row, CP932,
// the sample values in their shortest general form. progress(row) after each cell. False
// when a sample value is not a number (the grid cannot have come from a save).
bool WorkbookCodeInput(const THistoryGrid &grid, QByteArray *bytes,
                       const std::function<void(int row)> &progress = {});
// The workbook code: SHA-1 of the input as 40 lower-case hex digits; empty when the input fails.
QString WorkbookCode(const THistoryGrid &grid, const std::function<void(int row)> &progress = {});

// The same input and code for the grid ImportSheet would make of sheet, without making it.
bool SheetCodeInput(const xls::Sheet &sheet, QByteArray *bytes);
QString SheetCode(const xls::Sheet &sheet);

// The time text of a sample row: "'" + "yyyy/mm/dd hh:nn:ss".
QString SampleTimeText(TDateTime time);
// Reads "yyyy/mm/dd hh:nn:ss" (without the apostrophe); false when it is not such a time.
bool ParseSampleTime(QStringView text, TDateTime *time);
// An integer as QString::toInt reads the trimmed text; *ok false when it is none.
int ReadInteger(QStringView text, bool *ok);
// A number as QString::toDouble reads the trimmed text; *ok false when it is none.
double ReadNumber(QStringView text, bool *ok);
// The value text of a sample row: "%.6f".
QString SampleValueText(double value);
// Sample row `row` of the grid: No., Mode, SampleTimeText and SampleValueText.
void FillSampleRow(THistoryGrid &grid, int row, int number, int phase, TDateTime time, double value);

// The sample rows of a grid as a replay reads them: from grid row 9 on, rows without any cell
// skipped, phase an integer, time the text after its first character, value a number.
struct SampleRows {
    std::vector<_data_item> samples;
    std::vector<int> rows; // the grid row of each sample
    int badRow = -1;       // the first row that does not read (the samples stop before it), or -1
};
SampleRows ReadSampleRows(const THistoryGrid &grid);

// "0000_yyyymmdd_hhnnss_site_building_inspector.xls" for the date-time text of C2 (with its
// apostrophe); characters that would lead into another folder are replaced by "_".
QString ProposedFileName(const QString &dateCell, const QString &site, const QString &building,
                         const QString &inspector);

// Writes the grid into sheet as the inspection sheet: cells with their types, merges, borders,
// alignment, widths, heights and font.
void FillSheet(const THistoryGrid &grid, xls::Workbook &book, xls::Sheet &sheet);
// What FillSheet makes of the grid that header's rows 0..8 and FillSampleRow of each sample,
// numbered from 1, would form, without forming it: a sheet can be filled while the grid is.
void FillSheetFromSamples(const THistoryGrid &header, std::span<const _data_item> samples,
                          xls::Workbook &book, xls::Sheet &sheet);
// Writes the header rows (0..8) of `header` again into a sheet that FillSheet filled from a grid
// of `rows` rows, each cell replaced where it stands: the sheet then is what FillSheet makes of
// that grid with this header.
void FillSheetHeader(const THistoryGrid &header, int rows, xls::Workbook &book, xls::Sheet &sheet);

// Takes the cells of sheet from B2 on into the grid (texts; numbers in their shortest form);
// the grid gets as many rows as the sheet fills, at least the header and one sample row.
void ImportSheet(const xls::Workbook &book, const xls::Sheet &sheet, THistoryGrid &grid);

// Reads the first sheet of an .xls file into grid (ImportSheet); false with an English reason
// (without the path: the caller names the file) when the file cannot be read as a workbook or
// holds no sheet.
bool ReadInspectionWorkbook(const QString &path, THistoryGrid &grid, QString *reason = nullptr);

// Whether the load refuses a workbook whose date label (grid cell (0, 0)) is dateLabel when the
// program shows the language of langType: the label must end in that language's digit (a
// Japanese label in none of the others).
bool WorkbookLanguageRefused(QStringView dateLabel, int langType);
// The language (LangType) a workbook's date label belongs to: the first of Japanese,
// traditional Chinese, simplified Chinese and English whose load would take it.
int WorkbookLanguage(QStringView dateLabel);

// The seal of a workbook read into a grid: the code cell must hold 40 hex digits, and the code
// worked out over the contents must equal it, letter case and surrounding blanks aside, as the
// load compares them.
struct SealCheck {
    enum class Result { Sound, NoCode, NotANumber, Differs };
    Result result = Result::NoCode;
    QString computed; // the code over the contents; empty for NoCode and NotANumber
    // Why the seal does not hold, in English; empty when it is sound.
    QString reason() const;
};
SealCheck CheckWorkbookSeal(const THistoryGrid &grid);

// Whether the code in the code row matches the one recomputed over the grid, letter case aside.
bool WorkbookCodeMatches(const THistoryGrid &grid, const std::function<void(int row)> &progress = {});
