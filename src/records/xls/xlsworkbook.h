#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// An in-memory Excel 97-2003 workbook: what the BIFF8 writer puts into a file and what the
// reader gives back. Rows and columns count from 0 (sheet cell A1 is row 0, column 0) and
// stay inside the BIFF8 grid of 65536 rows and 256 columns.
//
// Cell formats live in one table per workbook and cells refer to them by FormatId, so a
// sheet of many thousand rows carries a handful of formats, not one per cell. Format 0 is
// always the default look (Arial 10, general alignment, no borders).
namespace xls {

constexpr int MaxRows = 65536;
constexpr int MaxColumns = 256;

using FormatId = std::uint16_t;

// Border line styles, numbered as BIFF8 numbers them.
enum class Border : std::uint8_t {
    None = 0,
    Thin = 1,
    Medium = 2,
    Dashed = 3,
    Dotted = 4,
    Thick = 5,
    Double = 6,
    Hair = 7,
    MediumDashed = 8,
    DashDot = 9,
    MediumDashDot = 10,
    DashDotDot = 11,
    MediumDashDotDot = 12,
    SlantDashDot = 13,
};

enum class HAlign : std::uint8_t { General, Left, Center, Right, Fill, Justify, CenterAcross, Distributed };
enum class VAlign : std::uint8_t { Top, Center, Bottom, Justify, Distributed };

struct Font {
    QString name = QStringLiteral("Arial");
    int heightTwips = 200; // 1/20 point: 200 is 10 pt
    bool bold = false;
    bool italic = false;
    std::uint8_t charset = 0; // Windows character set: 0 ANSI, 128 Shift-JIS

    static Font points(const QString &name, double points, bool bold = false, std::uint8_t charset = 0);
    double points() const { return heightTwips / 20.0; }
    bool operator==(const Font &) const = default;
};

struct CellFormat {
    Font font;
    HAlign hAlign = HAlign::General;
    VAlign vAlign = VAlign::Bottom;
    bool wrap = false;
    bool shrinkToFit = false;
    Border left = Border::None;
    Border right = Border::None;
    Border top = Border::None;
    Border bottom = Border::None;
    std::uint16_t numberFormat = 0; // built-in number format, 0-49; 0 is General

    bool operator==(const CellFormat &) const = default;
};

size_t qHash(const Font &f, size_t seed = 0) noexcept;
size_t qHash(const CellFormat &f, size_t seed = 0) noexcept;

enum class CellType : std::uint8_t { Blank, Number, Text, Boolean, Error };

// BIFF8 error codes of an Error cell.
enum class ErrorCode : std::uint8_t {
    Null = 0x00,
    Div0 = 0x07,
    Value = 0x0F,
    Ref = 0x17,
    Name = 0x1D,
    Num = 0x24,
    NA = 0x2A,
};

struct Cell {
    std::uint16_t row = 0;
    std::uint8_t col = 0;
    CellType type = CellType::Blank;
    FormatId format = 0;
    std::uint8_t code = 0;  // Boolean: 0/1; Error: an ErrorCode
    std::uint32_t text = 0; // Text: index into the sheet's text table
    double number = 0;      // Number: always finite

    std::uint32_t key() const { return std::uint32_t(row) << 8 | col; }
};

// An inclusive block of cells.
struct Range {
    int firstRow = 0;
    int firstCol = 0;
    int lastRow = 0;
    int lastCol = 0;

    bool isValid() const;
    bool contains(int row, int col) const;
    bool intersects(const Range &o) const;
    bool operator==(const Range &) const = default;
};

// Column widths in BIFF units (1/256 of the digit width of the Normal font, padding
// included) against pixels, as Excel converts them at 96 dpi. The writer's Normal font is
// Arial 10, whose digits are 7 pixels wide.
constexpr int DefaultDigitWidthPx = 7;
int columnUnitsFromPixels(int pixels, int digitWidthPx = DefaultDigitWidthPx);
int pixelsFromColumnUnits(int units, int digitWidthPx = DefaultDigitWidthPx);
// Row heights: one pixel at 96 dpi is 15 twips.
constexpr int twipsFromPixels(int pixels) {
    return pixels * 15;
}
constexpr int pixelsFromTwips(int twips) {
    return (twips + 7) / 15;
}

// Texts one after another in one buffer, each known by its index: a sheet of many thousand
// texts costs no allocation per text.
class TextArena {
public:
    std::uint32_t size() const { return std::uint32_t(m_spans.size()); }
    QStringView at(std::uint32_t i) const {
        const Span s = m_spans[i];
        return QStringView(m_data.data() + s.offset, qsizetype(s.length));
    }
    std::uint32_t add(QStringView text) {
        const size_t at = m_data.size(), n = size_t(text.size());
        const char16_t *from = text.utf16();
        // The text may be one of this arena's own, which growing the buffer would move.
        const std::less<const char16_t *> before;
        const bool own = n > 0 && !before(from, m_data.data()) && before(from, m_data.data() + at);
        const size_t ownOffset = own ? size_t(from - m_data.data()) : 0;
        m_data.resize(at + n);
        if (n > 0)
            std::memcpy(m_data.data() + at, own ? m_data.data() + ownOffset : from, n * sizeof(char16_t));
        return addSpan(at, text.size());
    }
    // Room for n units at the end, written by the caller and then added with commit(n), or
    // given back with drop(n).
    char16_t *extend(size_t n) {
        m_data.resize(m_data.size() + n);
        return m_data.data() + m_data.size() - n;
    }
    std::uint32_t commit(size_t n) { return addSpan(m_data.size() - n, qsizetype(n)); }
    void drop(size_t n) { m_data.resize(m_data.size() - n); }
    void reserve(size_t texts, size_t units) {
        m_spans.reserve(texts);
        m_data.reserve(units);
    }
    void clear() {
        m_data.clear();
        m_spans.clear();
    }

private:
    struct Span {
        size_t offset;
        std::uint32_t length;
    };
    std::uint32_t addSpan(size_t offset, qsizetype length) {
        m_spans.push_back({offset, std::uint32_t(length)});
        return std::uint32_t(m_spans.size() - 1);
    }
    std::vector<char16_t> m_data;
    std::vector<Span> m_spans;
};

class Sheet {
public:
    explicit Sheet(const QString &name = QString());

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // Cell setters replace whatever the cell held and return false, storing nothing, for a
    // position outside the grid (or a number that is not finite).
    bool setNumber(int row, int col, double value, FormatId format = 0);
    bool setText(int row, int col, QStringView text, FormatId format = 0);
    bool setBlank(int row, int col, FormatId format);
    bool setBoolean(int row, int col, bool value, FormatId format = 0);
    bool setError(int row, int col, ErrorCode code, FormatId format = 0);
    // Changes the format of a cell, making it a blank cell when it did not exist.
    bool setFormat(int row, int col, FormatId format);
    bool removeCell(int row, int col);

    // The cell at a position, or nullptr. Cell pointers and spans last until the next change.
    const Cell *cell(int row, int col) const;
    CellType type(int row, int col) const; // Blank also for a missing cell
    double number(int row, int col) const; // 0 unless a number cell
    QString text(int row, int col) const;  // empty unless a text cell
    // Valid until the sheet next changes.
    QStringView text(const Cell &c) const { return m_texts.at(c.text); }
    int textCount() const { return int(m_texts.size()); }

    // All cells, ordered by row and then column. Cells may be written in any order: writing
    // in order appends, anything else is sorted once when the cells are next looked at.
    std::span<const Cell> cells() const;
    int cellCount() const;
    // One past the last row and column that hold a cell (0 for an empty sheet).
    int rowCount() const;
    int columnCount() const;

    // Merged ranges. addMerge refuses a single cell, a range outside the grid and one that
    // overlaps a merge already there.
    bool addMerge(const Range &range);
    const std::vector<Range> &merges() const { return m_merges; }

    // Column width in BIFF units; 0 means the sheet's default width.
    void setColumnWidth(int col, int units);
    void setColumnWidthPixels(int col, int pixels) { setColumnWidth(col, columnUnitsFromPixels(pixels)); }
    int columnWidth(int col) const;
    int columnWidthPixels(int col) const;

    // Row height in twips; 0 means the default height.
    void setRowHeight(int row, int twips);
    void setRowHeightPixels(int row, int pixels) { setRowHeight(row, twipsFromPixels(pixels)); }
    int rowHeight(int row) const;
    int rowHeightPixels(int row) const { return pixelsFromTwips(rowHeight(row)); }
    // Rows [0, customRowHeightCount()) may carry a height; the rest have the default.
    int customRowHeightCount() const { return int(m_rowHeights.size()); }

    int defaultRowHeight() const { return m_defaultRowHeight; }
    void setDefaultRowHeight(int twips);
    int defaultColumnWidthChars() const { return m_defaultColWidth; }
    void setDefaultColumnWidthChars(int chars);

    bool showGridLines() const { return m_showGrid; }
    void setShowGridLines(bool show) { m_showGrid = show; }

    // Empties the sheet (cells, merges, widths, heights) but keeps its name and view settings.
    void clear();
    // Reserves room for a number of cells, so that writing a large sheet in order does not
    // reallocate.
    void reserve(int cells) { m_cells.reserve(size_t(cells)); }

private:
    friend class SheetLoader;

    Cell *place(int row, int col);
    const Cell *find(int row, int col) const;
    void normalize() const;
    std::uint32_t intern(QStringView text);

    QString m_name;
    // Sorted by key() unless m_unsorted; a key may then appear twice, the later entry winning.
    mutable std::vector<Cell> m_cells;
    mutable bool m_unsorted = false;
    std::vector<Range> m_merges;
    // Texts of this sheet; cells refer to them by index. The lookup is built on first need,
    // so a sheet filled by the reader does not hash every string it will never change.
    TextArena m_texts;
    // Open addressing over m_texts, looked up with a view, so a text already there costs no
    // copy.
    struct TextSlot {
        std::uint32_t index1 = 0; // text index + 1; 0 for an empty slot
        std::uint32_t hash = 0;
    };
    std::vector<TextSlot> m_textIndex;
    bool m_textIndexBuilt = true;
    std::array<std::uint16_t, MaxColumns> m_colWidths{};
    std::vector<std::uint16_t> m_rowHeights; // twips by row; 0 default
    int m_defaultRowHeight = 255;            // twips: Arial 10's row
    int m_defaultColWidth = 8;               // characters
    bool m_showGrid = true;
};

class Workbook {
public:
    Workbook();

    // The format table. addFormat returns the id of an equal format when there is one. Beyond
    // MaxFormats it returns 0 and marks the table as overflowed, which the writer refuses.
    static constexpr int MaxFormats = 4000;
    FormatId addFormat(const CellFormat &format);
    bool formatsOverflowed() const { return m_formatsOverflowed; }
    const CellFormat &format(FormatId id) const;
    int formatCount() const { return int(m_formats.size()); }

    // Sheets keep their addresses while others are added or removed.
    Sheet &addSheet(const QString &name);
    int sheetCount() const { return int(m_sheets.size()); }
    Sheet &sheet(int index) { return *m_sheets[size_t(index)]; }
    const Sheet &sheet(int index) const { return *m_sheets[size_t(index)]; }
    // Index of the sheet with this name, ignoring case as Excel does; -1 when none.
    int indexOf(const QString &name) const;
    void removeSheet(int index);

    // The sheet that is selected and shown when the file is opened.
    int activeSheet() const { return m_activeSheet; }
    void setActiveSheet(int index) { m_activeSheet = index; }

private:
    std::vector<CellFormat> m_formats;
    QHash<CellFormat, FormatId> m_formatIndex;
    bool m_formatsOverflowed = false;
    std::vector<std::unique_ptr<Sheet>> m_sheets;
    int m_activeSheet = 0;
};

} // namespace xls
