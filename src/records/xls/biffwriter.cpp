// BIFF8 writer: the workbook model into a Workbook stream, and that into an .xls file.
#include "biff.h"
#include "ole2container.h"
#include "xlsfile.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace xls {

namespace {

using namespace biff;

constexpr int FirstCellXf = 15; // XF 0-14 are the style XFs Excel expects, 15 the default cell XF
constexpr int MaxSheets = 4000; // TABID holds two bytes per sheet in one record
constexpr int MaxTextLength = 32767;
constexpr int MinStreamSize = 4096; // smaller streams would land in the mini-stream, which Excel dislikes

class Out {
public:
    // expected: about the size the stream will have, so that it is allocated once.
    explicit Out(qsizetype expected = 0) { m_buf.resize(std::max<qsizetype>(1 << 16, expected)); }

    qsizetype pos() const { return m_size; }

    void u8(unsigned v) { *room(1) = static_cast<unsigned char>(v); }
    void u16(unsigned v) {
        unsigned char *p = room(2);
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
    }
    void u32(std::uint32_t v) {
        unsigned char *p = room(4);
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
    void f64(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        u32(std::uint32_t(bits));
        u32(std::uint32_t(bits >> 32));
    }
    void zeros(size_t n) { std::memset(room(n), 0, n); }
    // Characters of a BIFF8 string: one byte each when compressed, else UTF-16LE.
    void chars(const char16_t *s, size_t n, bool compressed) {
        unsigned char *p = room(n * (compressed ? 1 : 2));
        if (compressed) {
            for (size_t i = 0; i < n; ++i)
                p[i] = static_cast<unsigned char>(s[i]);
        } else {
            for (size_t i = 0; i < n; ++i) {
                p[2 * i] = static_cast<unsigned char>(s[i]);
                p[2 * i + 1] = static_cast<unsigned char>(s[i] >> 8);
            }
        }
    }

    void begin(std::uint16_t id) {
        m_recStart = pos();
        u16(id);
        u16(0);
    }
    void end() {
        const size_t len = size_t(m_size - m_recStart) - 4;
        Q_ASSERT(len <= size_t(MaxRecordData));
        m_buf[m_recStart + 2] = char(len);
        m_buf[m_recStart + 3] = char(len >> 8);
    }
    qsizetype recordStart() const { return m_recStart; }
    qsizetype recordLength() const { return pos() - m_recStart - 4; }

    void patch32(qsizetype at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_buf[at + i] = char(v >> (8 * i));
    }

    void empty(std::uint16_t id) {
        begin(id);
        end();
    }
    void rec16(std::uint16_t id, unsigned v) {
        begin(id);
        u16(v);
        end();
    }

    QByteArray take() {
        m_buf.truncate(m_size);
        return std::move(m_buf);
    }

private:
    // The next n bytes of the stream, to be written by the caller. The buffer doubles as it
    // fills, so a record costs no more than its bytes.
    unsigned char *room(size_t n) {
        if (m_size + qsizetype(n) > m_buf.size())
            m_buf.resize(std::max(m_buf.size() * 2, m_size + qsizetype(n)));
        unsigned char *p = reinterpret_cast<unsigned char *>(m_buf.data()) + m_size;
        m_size += qsizetype(n);
        return p;
    }

    QByteArray m_buf;
    qsizetype m_size = 0;
    qsizetype m_recStart = 0;
};

bool isCompressible(QStringView s) {
    for (QChar c : s)
        if (c.unicode() > 0xFF) return false;
    return true;
}

// A short string (one-byte length) as FONT and BOUNDSHEET hold it.
void shortString(Out &o, const QString &s) {
    const bool compressed = isCompressible(s);
    o.u8(unsigned(s.size()));
    o.u8(compressed ? 0 : 1);
    o.chars(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()), compressed);
}

bool validSheetName(const QString &name) {
    if (name.isEmpty() || name.size() > 31 || name.startsWith(u'\'') || name.endsWith(u'\'')) return false;
    for (QChar c : name)
        if (QStringView(u"[]:*?/\\").contains(c) || c.unicode() < 0x20) return false;
    return true;
}

// RK form of a number when it keeps the value exactly, else nothing.
bool toRk(double v, std::uint32_t *rk) {
    constexpr double Lim = 536870912.0; // 2^29: the 30-bit integer range
    if (v == std::trunc(v) && std::fabs(v) < Lim && !(v == 0 && std::signbit(v))) {
        *rk = std::uint32_t(std::int32_t(v)) << 2 | 2;
        return true;
    }
    const double h = v * 100;
    if (std::isfinite(h) && h == std::trunc(h) && std::fabs(h) < Lim) {
        const auto cand = std::uint32_t(std::int32_t(h)) << 2 | 3;
        const double back = decodeRk(cand);
        if (std::memcmp(&back, &v, sizeof v) == 0) { // bitwise: -0.0 must not become 0
            *rk = cand;
            return true;
        }
    }
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if ((bits & 0x3FFFFFFFFull) == 0) {
        *rk = std::uint32_t(bits >> 32);
        return true;
    }
    return false;
}

struct FontTable {
    std::vector<Font> fonts;       // written after the four copies of the default font
    std::vector<int> formatToFont; // FONT index per format id
};

FontTable buildFonts(const Workbook &book) {
    FontTable t;
    const Font normal;
    QHash<Font, int> index;
    t.formatToFont.reserve(size_t(book.formatCount()));
    for (int i = 0; i < book.formatCount(); ++i) {
        const Font &f = book.format(FormatId(i)).font;
        if (f == normal) {
            t.formatToFont.push_back(0);
            continue;
        }
        auto it = index.constFind(f);
        if (it == index.cend()) {
            t.fonts.push_back(f);
            // FONT index 4 does not exist in BIFF: the fifth record is number 5.
            it = index.insert(f, int(t.fonts.size()) + 4);
        }
        t.formatToFont.push_back(it.value());
    }
    return t;
}

void writeFont(Out &o, const Font &f) {
    o.begin(rec::Font);
    o.u16(unsigned(std::clamp(f.heightTwips, 20, 8190)));
    // Bit 0 is the old bold flag; some readers look at it instead of the weight.
    o.u16((f.bold ? 0x0001 : 0) | (f.italic ? 0x0002 : 0));
    o.u16(0x7FFF); // automatic colour
    o.u16(f.bold ? 700 : 400);
    o.u16(0);
    o.u8(0);
    o.u8(0);
    o.u8(f.charset);
    o.u8(0);
    shortString(o, f.name);
    o.end();
}

void writeStyleXf(Out &o, int font, bool normal) {
    o.begin(rec::Xf);
    o.u16(unsigned(font));
    o.u16(0);
    o.u16(0xFFF5);              // locked, style XF, no parent
    o.u8(0x20);                 // bottom aligned
    o.u8(0);                    // no rotation
    o.u16(normal ? 0 : 0xF400); // style XFs: set bits name the attribute groups they leave alone
    o.u32(0);
    o.u32(0);
    o.u16(0x20C0); // pattern colours: window text on window background
    o.end();
}

void writeCellXf(Out &o, const CellFormat &f, int font) {
    o.begin(rec::Xf);
    o.u16(unsigned(font));
    o.u16(f.numberFormat);
    o.u16(0x0001); // locked, cell XF, parent style XF 0
    o.u8((unsigned(f.hAlign) & 7) | (f.wrap ? 0x08 : 0) | (unsigned(f.vAlign) & 7) << 4);
    o.u8(0);
    o.u16((f.shrinkToFit ? 0x0010 : 0) | 0xFC00); // every attribute group is this XF's own
    const auto line = [](Border b) { return std::uint32_t(b) & 0xF; };
    const auto colour = [](Border b) { return b == Border::None ? 0u : 64u; }; // 64: automatic
    o.u32(line(f.left) | line(f.right) << 4 | line(f.top) << 8 | line(f.bottom) << 12 | colour(f.left) << 16 |
          colour(f.right) << 23);
    o.u32(colour(f.top) | colour(f.bottom) << 7);
    o.u16(0x20C0);
    o.end();
}

// The shared string table, split into CONTINUE records: a string's header is never split, and
// characters that go on in the next record are preceded by their compression flag again.
class SstWriter {
public:
    SstWriter(Out &o, int uniqueCount) : m_o(o), m_bucket(std::max(8, (uniqueCount + 127) / 128)) {}

    void begin(std::uint32_t total, std::uint32_t unique) {
        m_o.begin(rec::Sst);
        m_o.u32(total);
        m_o.u32(unique);
    }

    void add(QStringView s) {
        const bool compressed = isCompressible(s);
        const int charSize = compressed ? 1 : 2;
        // Header plus at least one character must fit, else the string starts a new record.
        if (m_o.recordLength() + 3 + (s.isEmpty() ? 0 : charSize) > MaxRecordData) next();
        if (m_count++ % m_bucket == 0) {
            m_buckets.push_back({std::uint32_t(m_o.pos()), std::uint16_t(m_o.pos() - m_o.recordStart())});
        }
        m_o.u16(unsigned(s.size()));
        m_o.u8(compressed ? 0 : 1);
        const auto *p = reinterpret_cast<const char16_t *>(s.utf16());
        size_t left = size_t(s.size());
        while (left > 0) {
            size_t room = size_t(MaxRecordData - m_o.recordLength()) / size_t(charSize);
            if (room == 0) {
                next();
                m_o.u8(compressed ? 0 : 1);
                room = size_t(MaxRecordData - m_o.recordLength()) / size_t(charSize);
            }
            const size_t n = std::min(room, left);
            m_o.chars(p, n, compressed);
            p += n;
            left -= n;
        }
    }

    void finish() {
        m_o.end();
        m_o.begin(rec::ExtSst);
        m_o.u16(unsigned(m_bucket));
        for (const Bucket &b : m_buckets) {
            m_o.u32(b.streamPos);
            m_o.u16(b.recordOffset);
            m_o.u16(0);
        }
        m_o.end();
    }

private:
    void next() {
        m_o.end();
        m_o.begin(rec::Continue);
    }

    struct Bucket {
        std::uint32_t streamPos;
        std::uint16_t recordOffset;
    };
    Out &m_o;
    int m_bucket;
    int m_count = 0;
    std::vector<Bucket> m_buckets;
};

struct Strings {
    std::vector<QStringView> unique; // views into the sheets, which outlive the write
    std::uint32_t total = 0;
    std::vector<std::vector<std::uint32_t>> local; // per sheet: text index -> SST index
};

Strings collectStrings(const Workbook &book) {
    constexpr auto None = std::numeric_limits<std::uint32_t>::max();
    Strings st;
    QHash<QStringView, std::uint32_t> seen; // only needed once a second sheet can repeat texts
    st.local.resize(size_t(book.sheetCount()));
    for (int si = 0; si < book.sheetCount(); ++si) {
        const Sheet &sh = book.sheet(si);
        auto &map = st.local[size_t(si)];
        for (const Cell &c : sh.cells()) {
            if (c.type != CellType::Text) continue;
            ++st.total;
            if (map.size() <= c.text) map.resize(size_t(c.text) + 1, None);
            if (map[c.text] != None) continue;
            const QStringView s = sh.text(c);
            if (si > 0) {
                if (seen.isEmpty())
                    for (std::uint32_t i = 0; i < st.unique.size(); ++i)
                        seen.insert(st.unique[i], i);
                const auto it = seen.constFind(s);
                if (it != seen.cend()) {
                    map[c.text] = it.value();
                    continue;
                }
                seen.insert(s, std::uint32_t(st.unique.size()));
            }
            map[c.text] = std::uint32_t(st.unique.size());
            st.unique.push_back(s);
        }
    }
    return st;
}

Result validate(const Workbook &book) {
    if (book.sheetCount() == 0) return Result::fail(Status::InvalidWorkbook, QStringLiteral("no sheet"));
    if (book.sheetCount() > MaxSheets)
        return Result::fail(Status::InvalidWorkbook, QStringLiteral("too many sheets"));
    if (book.formatsOverflowed())
        return Result::fail(Status::InvalidWorkbook, QStringLiteral("too many cell formats"));
    for (int i = 0; i < book.sheetCount(); ++i) {
        const Sheet &sh = book.sheet(i);
        if (!validSheetName(sh.name()))
            return Result::fail(Status::InvalidWorkbook,
                                QStringLiteral("invalid sheet name \"%1\"").arg(sh.name()));
        if (book.indexOf(sh.name()) != i)
            return Result::fail(Status::InvalidWorkbook,
                                QStringLiteral("duplicate sheet name \"%1\"").arg(sh.name()));
        for (const Cell &c : sh.cells())
            if (c.type == CellType::Text && sh.text(c).size() > MaxTextLength)
                return Result::fail(Status::InvalidWorkbook,
                                    QStringLiteral("text longer than %1 characters").arg(MaxTextLength));
    }
    for (int i = 0; i < book.formatCount(); ++i) {
        const CellFormat &f = book.format(FormatId(i));
        if (f.font.name.isEmpty() || f.font.name.size() > 255)
            return Result::fail(Status::InvalidWorkbook,
                                QStringLiteral("font name of %1 characters").arg(f.font.name.size()));
        if (f.numberFormat >= MaxBuiltinNumberFormat)
            return Result::fail(Status::InvalidWorkbook,
                                QStringLiteral("number format %1 is not built in").arg(f.numberFormat));
    }
    return {};
}

void writeBof(Out &o, unsigned type) {
    o.begin(rec::Bof);
    o.u16(0x0600); // BIFF8
    o.u16(type);
    o.u16(0x0DBB); // build and year of Excel 97, which every reader knows
    o.u16(0x07CC);
    o.u32(0);
    o.u32(0x06); // lowest version that reads every record: BIFF8
    o.end();
}

void writeSheet(Out &o, const Workbook &book, int si, const std::vector<std::uint32_t> &sst) {
    const Sheet &sh = book.sheet(si);
    const auto cells = sh.cells();
    const auto xfOf = [&](FormatId f) { return unsigned(FirstCellXf + (f < book.formatCount() ? f : 0)); };

    writeBof(o, 0x0010);
    o.rec16(rec::CalcMode, 1);
    o.rec16(rec::CalcCount, 100);
    o.rec16(rec::RefMode, 1);
    o.rec16(rec::Iteration, 0);
    o.begin(rec::Delta);
    o.f64(0.001);
    o.end();
    o.rec16(rec::SaveRecalc, 1);
    o.rec16(rec::GridSet, 1);
    o.begin(rec::Guts);
    o.zeros(8);
    o.end();
    o.begin(rec::DefaultRowHeight);
    o.u16(sh.defaultRowHeight() != 255 ? 1 : 0); // 1: differs from the font's own height
    o.u16(unsigned(sh.defaultRowHeight()));
    o.end();
    o.rec16(rec::WsBool, 0x04C1);
    o.rec16(rec::DefColWidth, unsigned(sh.defaultColumnWidthChars()));

    for (int c = 0; c < MaxColumns;) {
        const int w = sh.columnWidth(c);
        int last = c;
        while (last + 1 < MaxColumns && sh.columnWidth(last + 1) == w)
            ++last;
        if (w > 0) {
            o.begin(rec::ColInfo);
            o.u16(unsigned(c));
            o.u16(unsigned(last));
            o.u16(unsigned(w));
            o.u16(FirstCellXf);
            o.u16(0);
            o.u16(0);
            o.end();
        }
        c = last + 1;
    }

    o.begin(rec::Dimensions);
    int firstCol = MaxColumns, lastCol = -1;
    for (const Cell &c : cells) {
        firstCol = std::min(firstCol, int(c.col));
        lastCol = std::max(lastCol, int(c.col));
    }
    o.u32(cells.empty() ? 0 : cells.front().row);
    o.u32(cells.empty() ? 0 : std::uint32_t(cells.back().row) + 1);
    o.u16(cells.empty() ? 0 : unsigned(firstCol));
    o.u16(cells.empty() ? 0 : unsigned(lastCol + 1));
    o.u16(0);
    o.end();

    // Rows with cells or with a height of their own, each ROW followed by its cells.
    const int heights = sh.customRowHeightCount();
    size_t i = 0;
    int hr = 0;
    for (;;) {
        while (hr < heights && sh.rowHeight(hr) == 0)
            ++hr;
        const int cellRow = i < cells.size() ? cells[i].row : MaxRows;
        const int row = std::min(cellRow, hr < heights ? hr : MaxRows);
        if (row >= MaxRows) break;
        size_t j = i;
        while (j < cells.size() && cells[j].row == row)
            ++j;
        const int height = sh.rowHeight(row);
        o.begin(rec::Row);
        o.u16(unsigned(row));
        o.u16(j > i ? cells[i].col : 0);
        o.u16(j > i ? unsigned(cells[j - 1].col) + 1 : 0);
        o.u16(unsigned(height ? height : sh.defaultRowHeight()));
        o.u16(0);
        o.u16(0);
        // Bit 8 is always set; XF 15; bit 6 marks a height of its own, which readers
        // would otherwise recompute from the font.
        o.u32(0x000F0100u | (height ? 0x40u : 0u));
        o.end();
        for (; i < j; ++i) {
            const Cell &c = cells[i];
            std::uint32_t rk;
            switch (c.type) {
            case CellType::Number:
                if (toRk(c.number, &rk)) {
                    o.begin(rec::Rk);
                    o.u16(c.row);
                    o.u16(c.col);
                    o.u16(xfOf(c.format));
                    o.u32(rk);
                } else {
                    o.begin(rec::Number);
                    o.u16(c.row);
                    o.u16(c.col);
                    o.u16(xfOf(c.format));
                    o.f64(c.number);
                }
                break;
            case CellType::Text:
                o.begin(rec::LabelSst);
                o.u16(c.row);
                o.u16(c.col);
                o.u16(xfOf(c.format));
                o.u32(sst[c.text]);
                break;
            case CellType::Boolean:
            case CellType::Error:
                o.begin(rec::BoolErr);
                o.u16(c.row);
                o.u16(c.col);
                o.u16(xfOf(c.format));
                o.u8(c.code);
                o.u8(c.type == CellType::Error ? 1 : 0);
                break;
            case CellType::Blank:
                o.begin(rec::Blank);
                o.u16(c.row);
                o.u16(c.col);
                o.u16(xfOf(c.format));
                break;
            }
            o.end();
        }
        if (hr == row) ++hr;
    }

    const bool selected = si == std::clamp(book.activeSheet(), 0, book.sheetCount() - 1);
    o.begin(rec::Window2);
    // Formulas hidden, headers, zeros, automatic grid colour, outline symbols; then the
    // grid and the selected-and-shown flags.
    o.u16(0x00B4 | (sh.showGridLines() ? 0x0002 : 0) | (selected ? 0x0600 : 0));
    o.u16(0);
    o.u16(0);
    o.u32(64);
    o.u16(0);
    o.u16(0);
    o.u32(0);
    o.end();

    const auto &merges = sh.merges();
    constexpr size_t PerRecord = 1026; // what fits in one record
    for (size_t k = 0; k < merges.size(); k += PerRecord) {
        const size_t n = std::min(PerRecord, merges.size() - k);
        o.begin(rec::MergedCells);
        o.u16(unsigned(n));
        for (size_t m = k; m < k + n; ++m) {
            o.u16(unsigned(merges[m].firstRow));
            o.u16(unsigned(merges[m].lastRow));
            o.u16(unsigned(merges[m].firstCol));
            o.u16(unsigned(merges[m].lastCol));
        }
        o.end();
    }
    o.empty(rec::Eof);
}

} // namespace

Result encodeStream(const Workbook &book, QByteArray *stream) {
    if (Result r = validate(book); !r) return r;
    const FontTable fonts = buildFonts(book);
    const Strings strings = collectStrings(book);
    const int sheets = book.sheetCount();

    // A cell record is at most 18 bytes, a row's own record 20; a string at most two bytes a
    // character and its header.
    qsizetype expected = 1 << 14;
    for (int i = 0; i < sheets; ++i)
        expected += qsizetype(book.sheet(i).cellCount()) * 18 + qsizetype(book.sheet(i).rowCount()) * 20;
    for (const QStringView s : strings.unique)
        expected += s.size() * 2 + 8;
    Out o(expected);
    writeBof(o, 0x0005);
    o.rec16(rec::InterfaceHdr, 1200);
    o.begin(rec::Mms);
    o.u16(0);
    o.end();
    o.empty(rec::InterfaceEnd);
    o.begin(rec::WriteAccess);
    const QString user = QStringLiteral("Veskaro");
    o.u16(unsigned(user.size()));
    o.u8(0);
    o.chars(reinterpret_cast<const char16_t *>(user.utf16()), size_t(user.size()), true);
    while (o.recordLength() < 112)
        o.u8(' ');
    o.end();
    o.rec16(rec::CodePage, 1200); // UTF-16
    o.rec16(rec::Dsf, 0);
    o.begin(rec::TabId);
    for (int i = 0; i < sheets; ++i)
        o.u16(unsigned(i + 1));
    o.end();
    o.rec16(rec::WindowProtect, 0);
    o.rec16(rec::Protect, 0);
    o.rec16(rec::Password, 0);
    o.rec16(rec::Prot4Rev, 0);
    o.rec16(rec::Prot4RevPass, 0);
    o.rec16(rec::Backup, 0);
    o.rec16(rec::HideObj, 0);

    const int active = std::clamp(book.activeSheet(), 0, sheets - 1);
    o.begin(rec::Window1);
    o.u16(0x0168);
    o.u16(0x001E);
    o.u16(0x3A5C);
    o.u16(0x2454);
    o.u16(0x0038); // scroll bars and sheet tabs shown
    o.u16(unsigned(active));
    o.u16(0);
    o.u16(1);
    o.u16(600);
    o.end();
    o.rec16(rec::DateMode, 0); // 1900 dates
    o.rec16(rec::Precision, 1);
    o.rec16(rec::RefreshAll, 0);
    o.rec16(rec::BookBool, 0);

    const Font normal;
    for (int i = 0; i < 4; ++i)
        writeFont(o, normal);
    for (const Font &f : fonts.fonts)
        writeFont(o, f);
    for (int i = 0; i < FirstCellXf; ++i)
        writeStyleXf(o, i == 0 ? 0 : (i <= 2 ? 1 : (i <= 4 ? 2 : 0)), i == 0);
    for (int i = 0; i < book.formatCount(); ++i)
        writeCellXf(o, book.format(FormatId(i)), fonts.formatToFont[size_t(i)]);
    o.begin(rec::Style);
    o.u16(0x8000); // built-in style on XF 0
    o.u8(0);       // "Normal"
    o.u8(0xFF);
    o.end();
    o.rec16(rec::UsesElfs, 0);

    std::vector<qsizetype> sheetOffsetAt;
    for (int i = 0; i < sheets; ++i) {
        o.begin(rec::BoundSheet);
        sheetOffsetAt.push_back(o.pos());
        o.u32(0); // patched once the sheet's place is known
        o.u8(0);  // visible
        o.u8(0);  // worksheet
        shortString(o, book.sheet(i).name());
        o.end();
    }

    SstWriter sst(o, int(strings.unique.size()));
    sst.begin(strings.total, std::uint32_t(strings.unique.size()));
    for (const QStringView s : strings.unique)
        sst.add(s);
    sst.finish();
    o.empty(rec::Eof);

    for (int i = 0; i < sheets; ++i) {
        o.patch32(sheetOffsetAt[size_t(i)], std::uint32_t(o.pos()));
        writeSheet(o, book, i, strings.local[size_t(i)]);
    }
    if (o.pos() < MinStreamSize) o.zeros(size_t(MinStreamSize - o.pos()));
    *stream = o.take();
    return {};
}

Result writeBytes(const Workbook &book, QByteArray *file) {
    QByteArray stream;
    if (Result r = encodeStream(book, &stream); !r) return r;
    return ole2::pack(stream, file);
}

Result writeFile(const Workbook &book, const QString &path) {
    QByteArray stream;
    if (Result r = encodeStream(book, &stream); !r) return r;
    QSaveFile f(path);
    // The document goes straight into the file on a descriptor of its own; QSaveFile flushes it
    // to the disk and puts it in place on commit, or drops it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Result::fail(Status::WriteFailed, QStringLiteral("%1: %2").arg(path, f.errorString()));
    if (Result r = ole2::packToFile(stream, f.handle()); !r) {
        f.cancelWriting();
        return Result::fail(Status::WriteFailed, QStringLiteral("%1: %2").arg(path, r.message));
    }
    if (!f.commit())
        return Result::fail(Status::WriteFailed, QStringLiteral("%1: %2").arg(path, f.errorString()));
    return {};
}

} // namespace xls
