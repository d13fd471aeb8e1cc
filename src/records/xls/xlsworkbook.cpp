/*
 * Implements the in-memory workbook model: a format table that turns equal CellFormats into one
 * FormatId, and sheets whose cells sit in one vector sorted by a row-then-column key. Setters go
 * through place(), which appends while cells arrive in key order and otherwise marks the vector
 * unsorted. Every reader (find, cells, cellCount, rowCount) calls normalize() first, which sorts
 * once and drops superseded duplicates. Text cells hold an index into the sheet's TextArena, and
 * intern() keeps equal texts to one entry through an open-addressing table. Free helpers convert
 * column widths and row heights between BIFF units and pixels.
 */
#include "xlsworkbook.h"

#include <algorithm>
#include <cmath>

namespace xls {

namespace {

bool inGrid(int row, int col) {
    return row >= 0 && row < MaxRows && col >= 0 && col < MaxColumns;
}

// Packs a position so that comparing keys orders by row and then by column, the same way
// Cell::key() does: row 2, column 3 gives 0x203, which sorts below row 3, column 0 at 0x300.
std::uint32_t keyOf(int row, int col) {
    return std::uint32_t(row) << 8 | std::uint32_t(col);
}

} // namespace

Font Font::points(const QString &name, double points, bool bold, std::uint8_t charset) {
    Font f;
    f.name = name;
    // Twips are twentieths of a point, rounded to the nearest: 10.5 pt gives 210 and 10.53 pt
    // gives 211.
    f.heightTwips = int(std::lround(points * 20));
    f.bold = bold;
    f.charset = charset;
    return f;
}

// Hashes exactly the fields that Font's defaulted operator== compares, so equal fonts always hash
// alike.
size_t qHash(const Font &f, size_t seed) noexcept {
    return qHashMulti(seed, f.name, f.heightTwips, f.bold, f.italic, f.charset);
}

// Covers every CellFormat field, which lets Workbook's QHash find an equal format for addFormat.
size_t qHash(const CellFormat &f, size_t seed) noexcept {
    return qHashMulti(seed, f.font, int(f.hAlign), int(f.vAlign), f.wrap, f.shrinkToFit, int(f.left),
                      int(f.right), int(f.top), int(f.bottom), f.numberFormat);
}

bool Range::isValid() const {
    return inGrid(firstRow, firstCol) && inGrid(lastRow, lastCol) && firstRow <= lastRow &&
           firstCol <= lastCol;
}

bool Range::contains(int row, int col) const {
    return row >= firstRow && row <= lastRow && col >= firstCol && col <= lastCol;
}

// Bounds are inclusive, so two ranges that share a single corner cell intersect, while
// side-by-side ranges such as column 0 and column 1 do not.
bool Range::intersects(const Range &o) const {
    return firstRow <= o.lastRow && o.firstRow <= lastRow && firstCol <= o.lastCol && o.firstCol <= lastCol;
}

// Excel rounds a pixel width to hundredths of a character (the digit width), then stores the
// characters plus 5 pixels of padding in 1/256 of the digit width.
int columnUnitsFromPixels(int pixels, int digitWidthPx) {
    if (pixels <= 0 || digitWidthPx <= 0) return 0;
    // Widths of 1 to 5 pixels lie within the padding and scale directly: 3 pixels at 7 px per
    // digit give (768 + 3) / 7 = 110 units.
    if (pixels <= 5) return std::min(0xFFFF, (pixels * 256 + digitWidthPx / 2) / digitWidthPx);
    // For 64 pixels at 7 px: chars100 = (59 * 200 + 7) / 14 = 843 hundredths of a character,
    // rounded to nearest; units = (843 * 7 + 500) * 256 / 700 = 2340, capped at 0xFFFF for the
    // 16-bit width field.
    const long long chars100 = ((pixels - 5) * 200LL + digitWidthPx) / (2LL * digitWidthPx);
    const long long units = (chars100 * digitWidthPx + 500) * 256 / (100LL * digitWidthPx);
    return int(std::min<long long>(units, 0xFFFF));
}

int pixelsFromColumnUnits(int units, int digitWidthPx) {
    if (units <= 0 || digitWidthPx <= 0) return 0;
    // Adds about half a pixel's worth of units before truncating, so the conversion round-trips:
    // 2340 units at 7 px give (2340 + 18) * 7 / 256 = 64 pixels.
    return int((units + 128LL / digitWidthPx) * digitWidthPx / 256);
}

// ---- Sheet

Sheet::Sheet(const QString &name) : m_name(name) {}

// A fresh cell for a setter that defines it whole.
Cell *Sheet::place(int row, int col) {
    // Returns a cell with only its row and column set, for the caller to fill; a position outside
    // the grid gives nullptr, which the setters turn into false.
    if (!inGrid(row, col)) return nullptr;
    const std::uint32_t key = keyOf(row, col);
    if (!m_unsorted && !m_cells.empty()) {
        const std::uint32_t last = m_cells.back().key();
        // Rewriting the last cell resets it where it stands; row and column are set again below
        // because Cell{} zeroes them.
        if (last == key) {
            m_cells.back() = Cell{};
        } else if (last < key) {
            m_cells.emplace_back(); // sheets are usually filled in order: appending stays sorted
        } else {
            // A cell that exists is replaced where it stands, keeping the order.
            const auto it = std::lower_bound(m_cells.begin(), m_cells.end(), key,
                                             [](const Cell &c, std::uint32_t k) { return c.key() < k; });
            // lower_bound cannot reach the end here, since the last key is greater than the one
            // sought.
            if (it->key() == key) {
                *it = Cell{};
                it->row = std::uint16_t(row);
                it->col = std::uint8_t(col);
                return &*it;
            }
            // A new key that belongs in the middle is appended rather than inserted, which avoids
            // shifting every later cell; the next read sorts it into place.
            m_unsorted = true;
            m_cells.emplace_back();
        }
    } else {
        // Once the vector is unsorted, every write appends, even one for an existing key, and
        // normalize() later keeps the newer entry.
        m_cells.emplace_back();
    }
    Cell &c = m_cells.back();
    c.row = std::uint16_t(row);
    c.col = std::uint8_t(col);
    return &c;
}

void Sheet::normalize() const {
    if (!m_unsorted) return;
    auto &v = m_cells;
    // A stable sort keeps equal keys in write order, so the last of each run is the latest write:
    // writes to key 5, then 3, then 5 again leave one cell for key 5 holding the second value.
    std::stable_sort(v.begin(), v.end(), [](const Cell &a, const Cell &b) { return a.key() < b.key(); });
    size_t out = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i + 1 < v.size() && v[i + 1].key() == v[i].key()) continue; // the later write wins
        v[out++] = v[i];
    }
    v.resize(out);
    m_unsorted = false;
}

const Cell *Sheet::find(int row, int col) const {
    if (!inGrid(row, col)) return nullptr;
    // Sorting first is what makes the binary search below valid.
    normalize();
    const std::uint32_t key = keyOf(row, col);
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), key,
                               [](const Cell &c, std::uint32_t k) { return c.key() < k; });
    return it != m_cells.end() && it->key() == key ? &*it : nullptr;
}

std::span<const Cell> Sheet::cells() const {
    normalize();
    return m_cells;
}

int Sheet::cellCount() const {
    normalize();
    return int(m_cells.size());
}

// Returns the index of an equal text already stored, or adds the text and returns its new index.
std::uint32_t Sheet::intern(QStringView text) {
    const auto hash = std::uint32_t(qHash(text));
    // Kept at most half full, a power of two in size. A slot keeps its text's hash, so a probe
    // looks at the text itself only when the hashes agree, and growing hashes nothing again.
    auto insertSlot = [this](std::uint32_t index, std::uint32_t h) {
        const size_t mask = m_textIndex.size() - 1;
        size_t i = h & mask;
        while (m_textIndex[i].index1 != 0)
            i = (i + 1) & mask;
        m_textIndex[i] = {index + 1, h};
    };
    // Rebuilds when no table exists yet or when one more text would push it past half full. The
    // new size is the smallest power of two from 64 that reaches four times the texts plus one: at
    // 32 texts, 66 > 64, so the table grows to 256.
    if (!m_textIndexBuilt || (m_texts.size() + 1) * 2 > m_textIndex.size()) {
        size_t size = 64;
        while (size < (m_texts.size() + 1) * 4)
            size *= 2;
        std::vector<TextSlot> old;
        // A built table is re-slotted from its stored hashes; texts added without the index, as
        // the reader adds them, must each be hashed here.
        if (m_textIndexBuilt) old.swap(m_textIndex);
        m_textIndex.assign(size, TextSlot{});
        if (m_textIndexBuilt) {
            for (const TextSlot &slot : old)
                if (slot.index1 != 0) insertSlot(slot.index1 - 1, slot.hash);
        } else {
            for (std::uint32_t i = 0; i < m_texts.size(); ++i)
                insertSlot(i, std::uint32_t(qHash(m_texts.at(i))));
        }
        m_textIndexBuilt = true;
    }
    const size_t mask = m_textIndex.size() - 1;
    // Linear probing stops at the first empty slot, which the half-full bound guarantees exists.
    for (size_t i = hash & mask; m_textIndex[i].index1 != 0; i = (i + 1) & mask) {
        const TextSlot &slot = m_textIndex[i];
        if (slot.hash == hash && m_texts.at(slot.index1 - 1) == text) return slot.index1 - 1;
    }
    const std::uint32_t index = m_texts.add(text);
    insertSlot(index, hash);
    return index;
}

bool Sheet::setNumber(int row, int col, double value, FormatId format) {
    if (!std::isfinite(value)) return false;
    Cell *c = place(row, col);
    if (!c) return false;
    c->type = CellType::Number;
    c->number = value;
    c->format = format;
    return true;
}

bool Sheet::setText(int row, int col, QStringView text, FormatId format) {
    if (!inGrid(row, col)) return false;
    // The grid is checked before interning, so a refused position adds no text and place() below
    // cannot return nullptr.
    const std::uint32_t index = intern(text);
    Cell *c = place(row, col);
    c->type = CellType::Text;
    c->text = index;
    c->format = format;
    return true;
}

bool Sheet::setBlank(int row, int col, FormatId format) {
    Cell *c = place(row, col);
    if (!c) return false;
    c->type = CellType::Blank;
    c->format = format;
    return true;
}

bool Sheet::setBoolean(int row, int col, bool value, FormatId format) {
    Cell *c = place(row, col);
    if (!c) return false;
    c->type = CellType::Boolean;
    c->code = value ? 1 : 0;
    c->format = format;
    return true;
}

bool Sheet::setError(int row, int col, ErrorCode code, FormatId format) {
    Cell *c = place(row, col);
    if (!c) return false;
    c->type = CellType::Error;
    c->code = std::uint8_t(code);
    c->format = format;
    return true;
}

bool Sheet::setFormat(int row, int col, FormatId format) {
    if (const Cell *c = find(row, col)) {
        // An existing cell keeps its type and value and only its format changes; the cell lives in
        // this non-const sheet, so writing through the pointer from the const lookup is allowed.
        const_cast<Cell *>(c)->format = format;
        return true;
    }
    return setBlank(row, col, format);
}

bool Sheet::removeCell(int row, int col) {
    const Cell *c = find(row, col);
    if (!c) return false;
    // find() has already sorted and removed duplicates, so erasing this one entry removes the cell
    // completely.
    m_cells.erase(m_cells.begin() + (c - m_cells.data()));
    return true;
}

const Cell *Sheet::cell(int row, int col) const {
    return find(row, col);
}

CellType Sheet::type(int row, int col) const {
    const Cell *c = cell(row, col);
    return c ? c->type : CellType::Blank;
}

double Sheet::number(int row, int col) const {
    const Cell *c = cell(row, col);
    return c && c->type == CellType::Number ? c->number : 0.0;
}

QString Sheet::text(int row, int col) const {
    const Cell *c = cell(row, col);
    return c && c->type == CellType::Text ? m_texts.at(c->text).toString() : QString();
}

int Sheet::rowCount() const {
    normalize();
    // With the cells sorted, the last one holds the highest row.
    return m_cells.empty() ? 0 : m_cells.back().row + 1;
}

int Sheet::columnCount() const {
    int n = 0;
    // Scans every entry, duplicates included, since key order puts the widest column anywhere in
    // the vector; no sort is needed for a maximum.
    for (const Cell &c : m_cells)
        n = std::max(n, c.col + 1);
    return n;
}

bool Sheet::addMerge(const Range &range) {
    if (!range.isValid() || (range.firstRow == range.lastRow && range.firstCol == range.lastCol))
        return false;
    for (const Range &m : m_merges)
        if (m.intersects(range)) return false;
    m_merges.push_back(range);
    return true;
}

void Sheet::setColumnWidth(int col, int units) {
    if (col < 0 || col >= MaxColumns) return;
    // Clamped to 0 through 0xFFFF so that the 16-bit store never wraps.
    m_colWidths[size_t(col)] = std::uint16_t(std::clamp(units, 0, 0xFFFF));
}

int Sheet::columnWidth(int col) const {
    return col >= 0 && col < MaxColumns ? m_colWidths[size_t(col)] : 0;
}

int Sheet::columnWidthPixels(int col) const {
    const int units = columnWidth(col);
    // A zero width falls back to the default characters at 7 px each plus 5 px of padding: the
    // default of 8 characters gives 61 px.
    return units ? pixelsFromColumnUnits(units) : m_defaultColWidth * DefaultDigitWidthPx + 5;
}

void Sheet::setRowHeight(int row, int twips) {
    if (row < 0 || row >= MaxRows) return;
    twips = std::clamp(twips, 0, 8192); // Excel's largest row: 409.6 pt
    // The height vector grows only as far as the highest row given a nonzero height; a 0 beyond
    // its end changes nothing, because missing rows already read as 0.
    if (size_t(row) >= m_rowHeights.size()) {
        if (twips == 0) return;
        m_rowHeights.resize(size_t(row) + 1, 0);
    }
    m_rowHeights[size_t(row)] = std::uint16_t(twips);
}

int Sheet::rowHeight(int row) const {
    return row >= 0 && size_t(row) < m_rowHeights.size() ? m_rowHeights[size_t(row)] : 0;
}

void Sheet::setDefaultRowHeight(int twips) {
    m_defaultRowHeight = std::clamp(twips, 2, 8192);
}

void Sheet::setDefaultColumnWidthChars(int chars) {
    m_defaultColWidth = std::clamp(chars, 0, 255);
}

void Sheet::clear() {
    m_cells.clear();
    m_unsorted = false;
    m_merges.clear();
    m_texts.clear();
    m_textIndex.clear();
    // Marking the index built over an empty table makes the next intern() allocate a fresh 64-slot
    // table without hashing any texts.
    m_textIndexBuilt = true;
    m_colWidths.fill(0);
    m_rowHeights.clear();
}

// ---- Workbook

Workbook::Workbook() {
    // The default CellFormat is in the table and the index from the start, so adding a default
    // format returns 0 and format() always has an entry to fall back on.
    m_formats.emplace_back();
    m_formatIndex.insert(m_formats.front(), 0);
}

FormatId Workbook::addFormat(const CellFormat &format) {
    const auto it = m_formatIndex.constFind(format);
    if (it != m_formatIndex.cend()) return it.value();
    // Past the limit the id 0 is returned, the cell takes the default look, and the flag records
    // the loss.
    if (int(m_formats.size()) >= MaxFormats) {
        m_formatsOverflowed = true;
        return 0;
    }
    const auto id = FormatId(m_formats.size());
    m_formats.push_back(format);
    m_formatIndex.insert(format, id);
    return id;
}

const CellFormat &Workbook::format(FormatId id) const {
    return id < m_formats.size() ? m_formats[id] : m_formats.front();
}

Sheet &Workbook::addSheet(const QString &name) {
    m_sheets.push_back(std::make_unique<Sheet>(name));
    return *m_sheets.back();
}

int Workbook::indexOf(const QString &name) const {
    // A linear scan, so a duplicate name under different case finds the first such sheet.
    for (size_t i = 0; i < m_sheets.size(); ++i)
        if (m_sheets[i]->name().compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

void Workbook::removeSheet(int index) {
    if (index < 0 || index >= sheetCount()) return;
    m_sheets.erase(m_sheets.begin() + index);
    // Keeps the active index in range: removing the active last sheet selects the new last one,
    // and removing every sheet leaves 0.
    if (m_activeSheet >= sheetCount()) m_activeSheet = std::max(0, sheetCount() - 1);
}

} // namespace xls
