// BIFF8 reader: an .xls file into the workbook model. Every count and size the file states is
// checked against the bytes that are really there and against ReadLimits before it is used,
// so a damaged or hostile file ends in an error result, never in a crash or a runaway
// allocation.
#include "biff.h"
#include "ole2container.h"
#include "xlsfile.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace xls {

// Bulk loading for the reader: cells go in as the file lists them and are sorted once when the
// sheet is first looked at, so a file in odd order costs a sort, never a quadratic insert.
class SheetLoader {
public:
    // Sets m_unsorted when the new cell's key is not above the last one's, so an equal key counts
    // too. Keys 5, 7 and then 6 leave the cells out of order, and a duplicate 7 does the same. The
    // sheet sorts them once later.
    static void append(Sheet &s, const Cell &c) {
        if (!s.m_cells.empty() && s.m_cells.back().key() >= c.key()) s.m_unsorted = true;
        s.m_cells.push_back(c);
    }
    // The sheet's texts change here, so the flag saying its text index is built is cleared before
    // the text is added. The result is the index TextArena::add returns.
    static std::uint32_t addText(Sheet &s, QStringView t) {
        s.m_textIndexBuilt = false;
        return s.m_texts.add(t);
    }
    // Takes the range as given: the MERGEDCELLS case has already checked its extent and the total
    // count against the limits.
    static void addMerge(Sheet &s, const Range &r) { s.m_merges.push_back(r); }
};

namespace {

using namespace biff;

// A view into the stream's bytes: data points inside the QByteArray and is valid only as long as
// the stream is. After Cursor::next, len is at most MaxRecordData.
struct Record {
    std::uint16_t id = 0;
    const unsigned char *data = nullptr;
    std::uint32_t len = 0;
    qsizetype pos = 0; // stream offset of the record header
};

// Walks the records of the stream from a given offset.
class Cursor {
public:
    // Keeps a raw pointer to s's bytes, so s must outlive the cursor. at is the offset of the
    // first record header to read.
    Cursor(const QByteArray &s, qsizetype at)
        : m_p(reinterpret_cast<const unsigned char *>(s.constData())), m_size(s.size()), m_pos(at) {}

    // The next record, or a Truncated/Malformed result.
    Result next(Record *r) {
        // A record header is four bytes, id then length. A stream with only three bytes left after
        // the last record ends as Truncated, not as a read past the end.
        if (m_pos + 4 > m_size)
            return Result::fail(Status::Truncated, QStringLiteral("the stream ends inside a record"));
        r->pos = m_pos;
        r->id = u16(m_p + m_pos);
        r->len = u16(m_p + m_pos + 2);
        // The length field is 16 bits, so up to 65535. Anything above 8224 is rejected as
        // Malformed before the body is checked against the stream.
        if (r->len > std::uint32_t(MaxRecordData))
            return Result::fail(Status::Malformed, QStringLiteral("record 0x%1 of %2 bytes at %3")
                                                       .arg(r->id, 4, 16, QLatin1Char('0'))
                                                       .arg(r->len)
                                                       .arg(m_pos));
        // The body must lie wholly in the stream. m_pos moves only after every check passes, so a
        // failed call leaves the cursor where it was.
        if (m_pos + 4 + r->len > m_size)
            return Result::fail(Status::Truncated, QStringLiteral("the stream ends inside a record"));
        r->data = m_p + m_pos + 4;
        m_pos += 4 + r->len;
        return {};
    }
    // Looks at the next record's id without consuming it. Continued uses this to take only the
    // CONTINUE records that directly follow.
    bool nextIs(std::uint16_t id) const { return m_pos + 4 <= m_size && u16(m_p + m_pos) == id; }
    qsizetype pos() const { return m_pos; }

private:
    const unsigned char *m_p;
    qsizetype m_size;
    qsizetype m_pos;
};

// A record with its CONTINUE records, read as one body. Plain bytes run on across the record
// boundaries; characters that run on start again with a one-byte compression flag.
class Continued {
public:
    // Consumes the first record and every CONTINUE right behind it from cur, so the caller's loop
    // goes on after them. The read position is reset to the start of the first body.
    Result gather(Cursor &cur, const Record &first) {
        m_segs.clear();
        m_segs.push_back({first.data, first.len});
        m_total = first.len;
        Record r;
        while (cur.nextIs(rec::Continue)) {
            if (Result res = cur.next(&r); !res) return res;
            m_segs.push_back({r.data, r.len});
            m_total += r.len;
        }
        m_seg = 0;
        m_off = 0;
        m_used = 0;
        return {};
    }

    // Flag bytes that chars() skips count as used, so this is the exact number of bytes still
    // unread.
    qsizetype remaining() const { return m_total - m_used; }

    // Refuses up front when n exceeds what is left, so the loop below never steps past the last
    // segment. A null out only advances, which is how skip() works. A used-up segment, empty ones
    // included, is stepped over by the first branch.
    bool bytes(unsigned char *out, size_t n) {
        if (qsizetype(n) > remaining()) return false;
        while (n > 0) {
            const Seg &s = m_segs[m_seg];
            if (m_off == s.len) {
                ++m_seg;
                m_off = 0;
                continue;
            }
            const size_t k = std::min<size_t>(n, s.len - m_off);
            if (out) {
                std::memcpy(out, s.p + m_off, k);
                out += k;
            }
            m_off += std::uint32_t(k);
            m_used += qsizetype(k);
            n -= k;
        }
        return true;
    }
    bool skip(size_t n) { return bytes(nullptr, n); }

    // A BIFF8 Unicode string: 16-bit length, flags, optional rich-text and phonetic sizes,
    // the characters, then those runs, which are skipped.
    bool string(QString *out) {
        // Goes through a one-entry arena so both overloads share one parser and one set of checks.
        TextArena one;
        if (!string(one)) return false;
        *out = one.at(0).toString();
        return true;
    }
    // The same, added to texts (nothing added when it fails).
    bool string(TextArena &texts) {
        // The three header bytes are the 16-bit character count and a flag byte: 0x08 adds a
        // 16-bit count of 4-byte rich-text runs, 0x04 adds a 32-bit size of a phonetic block, and
        // 0x01 marks two-byte characters.
        unsigned char h[3];
        if (!bytes(h, 3)) return false;
        const unsigned cch = u16(h);
        const unsigned flags = h[2];
        unsigned runs = 0;
        std::uint32_t ext = 0;
        unsigned char b[4];
        if (flags & 0x08) {
            if (!bytes(b, 2)) return false;
            runs = u16(b);
        }
        if (flags & 0x04) {
            if (!bytes(b, 4)) return false;
            ext = u32(b);
        }
        // Each character takes at least one byte, so a count above the bytes left can never be
        // met. Checking it before extend() bounds the allocation by the data present: a count of
        // 60000 with 100 bytes left fails before any memory is set aside.
        if (qsizetype(cch) > remaining()) return false; // at least one byte per character
        // extend() makes room for cch characters. drop() takes them back on failure, so the arena
        // keeps its former contents, and commit() keeps them on success.
        if (!chars(texts.extend(cch), cch, flags & 0x01)) {
            texts.drop(cch);
            return false;
        }
        texts.commit(cch);
        // Neither the rich-text runs nor the phonetic block are kept. Both are skipped, and the
        // result is false when they reach past the body.
        return skip(size_t(runs) * 4) && skip(ext);
    }

private:
    // cch characters into d.
    bool chars(char16_t *d, unsigned cch, bool wide) {
        // An empty string reads no characters, so no continuation flag byte is consumed either.
        if (cch == 0) return true;
        unsigned got = 0;
        while (got < cch) {
            if (m_seg >= m_segs.size()) return false;
            const Seg &s = m_segs[m_seg];
            if (m_off == s.len) {
                // Characters go on in the next record, behind their own compression flag.
                if (++m_seg >= m_segs.size() || m_segs[m_seg].len == 0) return false;
                wide = m_segs[m_seg].p[0] & 0x01;
                m_off = 1;
                m_used += 1;
                continue;
            }
            const unsigned size = wide ? 2 : 1;
            // Only whole characters are read from this segment. Five bytes left of two-byte text
            // give 2 characters. The single byte then left gives 0, which is the half-character
            // case.
            const unsigned n = std::min<unsigned>(cch - got, (s.len - m_off) / size);
            if (n == 0) return false; // half a character at a record's end
            const unsigned char *p = s.p + m_off;
            if (wide) {
                for (unsigned i = 0; i < n; ++i)
                    d[got + i] = char16_t(p[2 * i] | p[2 * i + 1] << 8);
            } else {
                for (unsigned i = 0; i < n; ++i)
                    d[got + i] = p[i];
            }
            got += n;
            m_off += n * size;
            m_used += qsizetype(n) * size;
        }
        return true;
    }

    // One record body in the chain, pointing into the stream.
    struct Seg {
        const unsigned char *p;
        std::uint32_t len;
    };
    std::vector<Seg> m_segs;
    // m_seg and m_off locate the next unread byte. m_used counts every byte consumed so far,
    // continuation flag bytes included.
    size_t m_seg = 0;
    std::uint32_t m_off = 0;
    qsizetype m_total = 0;
    qsizetype m_used = 0;
};

// A string inside a single record: 16-bit (or 8-bit) length, flags, characters.
bool inlineString(const unsigned char *p, std::uint32_t len, bool shortLength, QString *out,
                  std::uint32_t *used) {
    // The 8-bit count form, used by FONT and BOUNDSHEET names, has a two-byte head: count and
    // flags. The 16-bit form has three. Example: a compressed five-character font name needs 2 + 5
    // = 7 bytes.
    const std::uint32_t head = shortLength ? 2 : 3;
    if (len < head) return false;
    const unsigned cch = shortLength ? p[0] : u16(p);
    const bool wide = p[head - 1] & 0x01;
    // cch is at most 65535, so need is at most 131073 and cannot overflow.
    const std::uint32_t need = head + cch * (wide ? 2 : 1);
    if (need > len) return false;
    if (wide) {
        out->resize(cch);
        // Two-byte characters are written straight into the resized string's buffer, low byte
        // first.
        char16_t *d = reinterpret_cast<char16_t *>(out->data());
        for (unsigned i = 0; i < cch; ++i)
            d[i] = char16_t(p[head + 2 * i] | p[head + 2 * i + 1] << 8);
    } else {
        *out = QString::fromLatin1(reinterpret_cast<const char *>(p + head), qsizetype(cch));
    }
    // Every caller in this reader passes nullptr, since each string here ends its record.
    if (used) *used = need;
    return true;
}

// font is the raw FONT index from the record; formats() turns it into a font. parent is the style
// XF's index. used holds the attribute-used bits from byte 9 shifted down by two, so 0x01 is
// number format, 0x02 font, 0x04 alignment and 0x08 border.
struct XfInfo {
    unsigned font = 0;
    CellFormat format; // font filled in once all fonts are known
    bool style = false;
    unsigned parent = 0;
    unsigned used = 0x3F; // attribute groups a cell XF sets itself: number, font, alignment, border
};

// offset is the stream offset of the sheet's BOF record. type 0 is a worksheet, and only those are
// read.
struct SheetEntry {
    std::uint32_t offset = 0;
    unsigned type = 0;
    QString name;
};

Result malformed(const QString &what) {
    return Result::fail(Status::Malformed, what);
}

Result tooLarge(const QString &what) {
    return Result::fail(Status::TooLarge, what);
}

// Reads once: globals, then formats, then each worksheet in BOUNDSHEET order. It holds references
// to the stream and the limits, which must outlive it. The workbook is moved out only on success.
class Reader {
public:
    Reader(const QByteArray &stream, const ReadLimits &limits) : m_stream(stream), m_limits(limits) {}

    // The order is required: formats() needs every FONT and XF from the globals, and the SST map
    // can only be sized once the SST is read.
    Result run(Workbook *book) {
        if (m_stream.size() > m_limits.maxStreamBytes)
            return tooLarge(QStringLiteral("Workbook stream of %1 bytes").arg(m_stream.size()));
        if (Result r = globals(); !r) return r;
        if (Result r = formats(); !r) return r;
        // NoText marks an SST entry not yet copied into the sheet being read.
        m_sstMap.assign(m_sst.size(), NoText);
        int active = 0;
        // Substreams never share bytes; refusing any overlap keeps the work to one pass over
        // the stream, however many sheets point at the same place.
        std::vector<std::pair<qsizetype, qsizetype>> spans;
        // The spans are half-open [from, to). With a sheet read at [100, 500), a sheet starting at
        // 300 is refused, and one starting at 500 is accepted.
        const auto overlaps = [&](qsizetype from, qsizetype to) {
            return std::any_of(spans.begin(), spans.end(),
                               [&](const auto &s) { return from < s.second && s.first < to; });
        };
        for (size_t i = 0; i < m_sheets.size(); ++i) {
            const SheetEntry &e = m_sheets[i];
            if (e.type != 0) continue; // chart and macro sheets have no cells to read
            // The start is tested before the sheet is read, so bytes already parsed are never
            // parsed again. The full extent is tested once its end is known.
            if (overlaps(e.offset, e.offset + 1)) return malformed(QStringLiteral("sheets overlap"));
            // m_activeTab counts every BOUNDSHEET entry, charts included, while the model holds
            // worksheets only. With a chart first and the active tab at index 2, the active sheet
            // is model sheet 1. An active chart leaves sheet 0.
            if (int(i) == m_activeTab) active = m_book.sheetCount();
            Sheet &sheet = m_book.addSheet(e.name);
            qsizetype end = 0;
            if (Result r = worksheet(e, sheet, &end); !r) return r;
            if (overlaps(e.offset, end)) return malformed(QStringLiteral("sheets overlap"));
            spans.emplace_back(e.offset, end);
        }
        m_book.setActiveSheet(active);
        *book = std::move(m_book);
        return {};
    }

private:
    static constexpr std::uint32_t NoText = std::numeric_limits<std::uint32_t>::max();
    // Cells name fonts and XFs by 16-bit indexes: more records could never be used.
    static constexpr size_t MaxTableEntries = 65536;

    // Walks the globals substream from offset 0 to its EOF. BOF type 0x0005 is the globals, and
    // records not listed are skipped. FONT, XF and BOUNDSHEET tables grow in file order.
    Result globals() {
        Cursor cur(m_stream, 0);
        Record r;
        if (Result res = cur.next(&r); !res) return res;
        if (Result res = checkBof(r, 0x0005); !res) return res;
        for (;;) {
            if (Result res = cur.next(&r); !res) return res;
            switch (r.id) {
            case rec::Eof:
                return {};
            case rec::FilePass:
                return Result::fail(Status::Unsupported, QStringLiteral("the workbook is encrypted"));
            case rec::Font:
                if (Result res = font(r); !res) return res;
                break;
            case rec::Xf:
                if (Result res = xf(r); !res) return res;
                break;
            case rec::BoundSheet:
                if (Result res = boundSheet(r); !res) return res;
                break;
            case rec::Window1:
                // The active tab index is at offset 10. A shorter WINDOW1 leaves the first sheet
                // active.
                if (r.len >= 12) m_activeTab = u16(r.data + 10);
                break;
            case rec::Sst:
                // Also consumes the CONTINUE records behind the SST, so the loop goes on after
                // them.
                if (Result res = sst(cur, r); !res) return res;
                break;
            case rec::Bof:
                return malformed(QStringLiteral("substream inside the workbook globals"));
            default:
                break;
            }
        }
    }

    // 0x0009, 0x0209 and 0x0409 are the BOF ids of the older formats named in the message. Only
    // version 0x0600 passes, and the substream type must match: 0x0005 for globals, 0x0010 for a
    // worksheet.
    static Result checkBof(const Record &r, unsigned type) {
        if (r.id == 0x0009 || r.id == 0x0209 || r.id == 0x0409)
            return Result::fail(Status::Unsupported, QStringLiteral("Excel 2.1-4.0 file"));
        if (r.id != rec::Bof || r.len < 4) return malformed(QStringLiteral("no BOF record"));
        const unsigned version = u16(r.data);
        if (version != 0x0600)
            return Result::fail(Status::Unsupported,
                                QStringLiteral("BIFF version 0x%1, not BIFF8").arg(version, 4, 16));
        if (u16(r.data + 2) != type)
            return malformed(QStringLiteral("substream of type 0x%1").arg(u16(r.data + 2), 0, 16));
        return {};
    }

    // FONT body: height in twips at 0, option bits at 2 with 0x0002 for italic, weight at 6 where
    // 600 and above counts as bold, charset at 12, and the name with an 8-bit count at 14.
    Result font(const Record &r) {
        if (m_fonts.size() >= MaxTableEntries) return tooLarge(QStringLiteral("too many FONT records"));
        if (r.len < 16) return malformed(QStringLiteral("short FONT record"));
        xls::Font f;
        f.heightTwips = u16(r.data);
        f.italic = u16(r.data + 2) & 0x0002;
        f.bold = u16(r.data + 6) >= 600;
        f.charset = r.data[12];
        if (!inlineString(r.data + 14, r.len - 14, true, &f.name, nullptr))
            return malformed(QStringLiteral("FONT name beyond its record"));
        m_fonts.push_back(std::move(f));
        return {};
    }

    // XF body: font at 0, number format at 2, type and parent word at 4 (bit 2 style, bits 4-15
    // parent), alignment byte at 6, a flag word at 8, and the four line styles packed four bits
    // each at 10.
    Result xf(const Record &r) {
        if (m_xfs.size() >= MaxTableEntries) return tooLarge(QStringLiteral("too many XF records"));
        if (r.len < 20) return malformed(QStringLiteral("short XF record"));
        XfInfo x;
        x.font = u16(r.data);
        x.style = u16(r.data + 4) & 0x0004;
        x.parent = u16(r.data + 4) >> 4;
        x.used = r.data[9] >> 2;
        CellFormat &f = x.format;
        // Only built-in number formats are kept: the model does not carry FORMAT strings, and a
        // custom index written back without its FORMAT record would break the file.
        f.numberFormat = u16(r.data + 2) < MaxBuiltinNumberFormat ? u16(r.data + 2) : 0;
        const unsigned align = r.data[6];
        f.hAlign = HAlign(align & 7);
        f.wrap = align & 0x08;
        const unsigned v = (align >> 4) & 7;
        // Vertical codes above Distributed fall back to Bottom, and line codes above 13 to None,
        // so every enum holds a known value.
        f.vAlign = v <= unsigned(VAlign::Distributed) ? VAlign(v) : VAlign::Bottom;
        f.shrinkToFit = u16(r.data + 8) & 0x0010;
        const std::uint32_t b = u32(r.data + 10);
        const auto line = [](std::uint32_t code) { return code <= 13 ? Border(code) : Border::None; };
        f.left = line(b & 0xF);
        f.right = line(b >> 4 & 0xF);
        f.top = line(b >> 8 & 0xF);
        f.bottom = line(b >> 12 & 0xF);
        m_xfs.push_back(std::move(x));
        return {};
    }

    // BOUNDSHEET body: substream offset at 0, sheet type at byte 5, and the name with an 8-bit
    // count from 6. An offset outside the stream is refused here, so worksheet() always starts
    // inside it.
    Result boundSheet(const Record &r) {
        if (int(m_sheets.size()) >= m_limits.maxSheets) return tooLarge(QStringLiteral("too many sheets"));
        if (r.len < 8) return malformed(QStringLiteral("short BOUNDSHEET record"));
        SheetEntry e;
        e.offset = u32(r.data);
        e.type = r.data[5];
        if (!inlineString(r.data + 6, r.len - 6, true, &e.name, nullptr))
            return malformed(QStringLiteral("sheet name beyond its record"));
        if (e.offset >= std::uint32_t(m_stream.size()))
            return malformed(QStringLiteral("sheet beyond the stream"));
        m_sheets.push_back(std::move(e));
        return {};
    }

    // The SST body starts with two 32-bit counts. Only the second, the number of unique strings,
    // decides how many are read.
    Result sst(Cursor &cur, const Record &r) {
        Continued body;
        if (Result res = body.gather(cur, r); !res) return res;
        unsigned char h[8];
        if (!body.bytes(h, 8)) return Result::fail(Status::Truncated, QStringLiteral("short SST record"));
        const std::uint32_t unique = u32(h + 4);
        if (unique > m_limits.maxStrings) return tooLarge(QStringLiteral("%1 shared strings").arg(unique));
        // Each string takes at least its three header bytes, whatever the count claims.
        if (qint64(unique) * 3 > body.remaining())
            return Result::fail(Status::Truncated,
                                QStringLiteral("the SST holds fewer strings than it counts"));
        m_sst.clear();
        // A character takes at least one byte of what is left.
        m_sst.reserve(unique, size_t(body.remaining()));
        for (std::uint32_t i = 0; i < unique; ++i) {
            if (!body.string(m_sst))
                return Result::fail(Status::Truncated,
                                    QStringLiteral("shared string %1 runs past the SST").arg(i));
        }
        return {};
    }

    // The first pass lets each cell XF with a style parent take the groups it does not set itself.
    // Style XFs are skipped there, so each parent keeps its own values and inheritance is one
    // level deep. The second pass resolves fonts and registers each XF with the workbook.
    Result formats() {
        const xls::Font normal;
        // A cell XF takes each attribute group it does not set itself from its style XF.
        for (XfInfo &x : m_xfs) {
            if (x.style || x.parent >= m_xfs.size() || !m_xfs[x.parent].style) continue;
            const XfInfo &p = m_xfs[x.parent];
            CellFormat &f = x.format;
            if (!(x.used & 0x01)) f.numberFormat = p.format.numberFormat;
            if (!(x.used & 0x02)) x.font = p.font;
            if (!(x.used & 0x04)) {
                f.hAlign = p.format.hAlign;
                f.vAlign = p.format.vAlign;
                f.wrap = p.format.wrap;
                f.shrinkToFit = p.format.shrinkToFit;
            }
            if (!(x.used & 0x08)) {
                f.left = p.format.left;
                f.right = p.format.right;
                f.top = p.format.top;
                f.bottom = p.format.bottom;
            }
        }
        m_xfToFormat.reserve(m_xfs.size());
        for (XfInfo &x : m_xfs) {
            // FONT index 4 is never written: the fifth FONT record is number 5.
            const qsizetype i = x.font < 4 ? qsizetype(x.font) : qsizetype(x.font) - 1;
            const bool known = x.font != 4 && i < qsizetype(m_fonts.size());
            x.format.font = known ? m_fonts[size_t(i)] : normal;
            // m_xfToFormat[i] is the workbook format of XF i, which formatOf() relies on.
            m_xfToFormat.push_back(m_book.addFormat(x.format));
        }
        // Checked once, after every XF is added.
        if (m_book.formatsOverflowed())
            return tooLarge(QStringLiteral("more than %1 cell formats").arg(Workbook::MaxFormats));
        return {};
    }

    // An XF index the globals never defined maps to format 0, not to an error.
    FormatId formatOf(unsigned xf) const { return xf < m_xfToFormat.size() ? m_xfToFormat[xf] : 0; }

    // The cell count rises before the test, so the cell after maxCells is the one refused. A
    // number that is NaN or infinite, as a raw double can be, becomes a #NUM! error cell.
    Result addCell(Sheet &sheet, unsigned row, unsigned col, unsigned xf, Cell c) {
        if (col >= unsigned(MaxColumns)) return malformed(QStringLiteral("cell in column %1").arg(col));
        if (++m_cells > m_limits.maxCells)
            return tooLarge(QStringLiteral("more than %1 cells").arg(m_limits.maxCells));
        c.row = std::uint16_t(row);
        c.col = std::uint8_t(col);
        c.format = formatOf(xf);
        if (c.type == CellType::Number && !std::isfinite(c.number)) {
            c.type = CellType::Error;
            c.code = std::uint8_t(ErrorCode::Num);
        }
        SheetLoader::append(sheet, c);
        return {};
    }

    // NUMBER and RK bodies both start with row, column and XF as 16-bit values.
    Result addNumber(Sheet &sheet, const unsigned char *p, double v) {
        Cell c;
        c.type = CellType::Number;
        c.number = v;
        return addCell(sheet, u16(p), u16(p + 2), u16(p + 4), c);
    }

    Result addText(Sheet &sheet, unsigned row, unsigned col, unsigned xf, const QString &t) {
        Cell c;
        c.type = CellType::Text;
        c.text = SheetLoader::addText(sheet, t);
        return addCell(sheet, row, col, xf, c);
    }

    // Reads one worksheet from its BOF to its own EOF and reports in *end the offset just past
    // that EOF. touched lists the SST entries copied into this sheet, so the map can be reset for
    // the next sheet.
    Result worksheet(const SheetEntry &e, Sheet &sheet, qsizetype *end) {
        Cursor cur(m_stream, qsizetype(e.offset));
        Record r;
        if (Result res = cur.next(&r); !res) return res;
        if (Result res = checkBof(r, 0x0010); !res) return res;
        std::vector<std::uint32_t> touched; // SST entries mapped into this sheet's texts
        const auto short_ = [&](const char *name) {
            return malformed(QStringLiteral("short %1 record").arg(QLatin1String(name)));
        };
        int depth = 0; // embedded chart substreams
        int colInfos = 0;
        bool pendingString = false;
        unsigned pendRow = 0, pendCol = 0, pendXf = 0;
        for (;;) {
            if (Result res = cur.next(&r); !res) return res;
            const unsigned char *p = r.data;
            // Inside embedded substreams only BOF and EOF count. Example: BOF (depth 1), its
            // records, EOF (depth 0), and the sheet's own records are read again.
            if (depth > 0) {
                if (r.id == rec::Bof) ++depth;
                if (r.id == rec::Eof) --depth;
                continue;
            }
            // Runs before the switch, so a formula followed straight by the sheet's EOF still gets
            // its empty cell.
            if (pendingString && r.id != rec::String) {
                pendingString = false; // a formula whose text never came: keep it empty
                if (Result res = addText(sheet, pendRow, pendCol, pendXf, QString()); !res) return res;
            }
            switch (r.id) {
            case rec::Eof:
                // Text indexes belong to this sheet's arena. Clearing the entries makes the next
                // sheet copy each shared string into its own arena.
                for (std::uint32_t i : touched)
                    m_sstMap[i] = NoText;
                *end = cur.pos();
                return {};
            case rec::Bof:
                ++depth;
                break;
            case rec::Dimensions: {
                if (r.len < 12) return short_("DIMENSIONS");
                // Rows are 32-bit and columns 16-bit. The second of each pair is one past the
                // last, so last values of MaxRows and MaxColumns are allowed.
                const std::uint32_t r0 = u32(p), r1 = u32(p + 4);
                const unsigned c0 = u16(p + 8), c1 = u16(p + 10);
                if (r0 > r1 || r1 > std::uint32_t(MaxRows) || c0 > c1 || c1 > unsigned(MaxColumns))
                    return malformed(QStringLiteral("DIMENSIONS rows %1-%2, columns %3-%4")
                                         .arg(r0)
                                         .arg(r1)
                                         .arg(c0)
                                         .arg(c1));
                // Room for the cells the sheet declares, as far as the stream could hold them
                // (a cell record is at least 10 bytes), so a large sheet is not copied as it grows.
                const qint64 declared = qint64(r1 - r0) * qint64(c1 - c0);
                // Example: 100 declared rows × 10 columns make 1000 cells, but with 5000 bytes
                // left only 500 can follow, so 500 are reserved.
                const qint64 possible = (qint64(m_stream.size()) - cur.pos()) / 10;
                sheet.reserve(int(std::min({declared, possible, qint64(m_limits.maxCells)})));
                break;
            }
            case rec::Row:
                if (r.len < 16) return short_("ROW");
                // ROW body: row at 0, height at 6 (bit 15 masked off), option flags at 12. Only a
                // row whose 0x40 flag is set gets its own height.
                if (u32(p + 12) & 0x40) sheet.setRowHeight(u16(p), u16(p + 6) & 0x7FFF);
                break;
            case rec::ColInfo: {
                if (r.len < 10) return short_("COLINFO");
                // One per column at most; more would only repeat the 256-column fill below.
                if (++colInfos > MaxColumns)
                    return malformed(QStringLiteral("more COLINFO records than columns"));
                const unsigned c0 = u16(p);
                // Excel itself writes 256 as the last column of "all the rest".
                const unsigned c1 = std::min(u16(p + 2), std::uint16_t(MaxColumns - 1));
                if (c0 > c1)
                    return malformed(QStringLiteral("COLINFO columns %1-%2").arg(c0).arg(u16(p + 2)));
                for (unsigned c = c0; c <= c1; ++c)
                    sheet.setColumnWidth(int(c), u16(p + 4));
                break;
            }
            case rec::DefColWidth:
                if (r.len >= 2) sheet.setDefaultColumnWidthChars(u16(p));
                break;
            case rec::DefaultRowHeight:
                if (r.len >= 4) sheet.setDefaultRowHeight(u16(p + 2));
                break;
            case rec::Window2:
                if (r.len < 2) return short_("WINDOW2");
                // Bit 0x0002 of the WINDOW2 options shows the grid lines.
                sheet.setShowGridLines(u16(p) & 0x0002);
                break;
            case rec::MergedCells: {
                if (r.len < 2) return short_("MERGEDCELLS");
                const unsigned n = u16(p);
                // Each range is eight bytes: first row, last row, first column, last column.
                // Example: a count of 3 needs 26 bytes.
                if (2 + 8 * std::uint32_t(n) > r.len)
                    return malformed(
                        QStringLiteral("MERGEDCELLS counts %1 ranges in %2 bytes").arg(n).arg(r.len));
                // The total runs over all sheets and is checked before this record's ranges are
                // added.
                m_merges += n;
                if (m_merges > m_limits.maxMerges) return tooLarge(QStringLiteral("too many merged ranges"));
                for (unsigned i = 0; i < n; ++i) {
                    const unsigned char *q = p + 2 + 8 * i;
                    const Range m{u16(q), u16(q + 4), u16(q + 2), u16(q + 6)};
                    if (!m.isValid()) return malformed(QStringLiteral("merged range beyond the grid"));
                    SheetLoader::addMerge(sheet, m);
                }
                break;
            }
            case rec::Number:
                if (r.len < 14) return short_("NUMBER");
                if (Result res = addNumber(sheet, p, f64(p + 6)); !res) return res;
                break;
            case rec::Rk:
                if (r.len < 10) return short_("RK");
                if (Result res = addNumber(sheet, p, decodeRk(u32(p + 6))); !res) return res;
                break;
            case rec::MulRk: {
                // MULRK: row, first column, then a 6-byte XF and RK pair per cell, and the last
                // column in the final two bytes. A 24-byte body holds 3 cells, so columns 5 to 7
                // match and 5 to 8 do not.
                if (r.len < 6 || (r.len - 6) % 6 != 0) return short_("MULRK");
                const unsigned n = (r.len - 6) / 6;
                const unsigned c0 = u16(p + 2), c1 = u16(p + r.len - 2);
                if (c1 < c0 || c1 - c0 + 1 != n)
                    return malformed(QStringLiteral("MULRK columns do not match"));
                for (unsigned i = 0; i < n; ++i) {
                    Cell c;
                    c.type = CellType::Number;
                    c.number = decodeRk(u32(p + 6 + 6 * i));
                    if (Result res = addCell(sheet, u16(p), c0 + i, u16(p + 4 + 6 * i), c); !res) return res;
                }
                break;
            }
            case rec::Blank:
                if (r.len < 6) return short_("BLANK");
                if (Result res = addCell(sheet, u16(p), u16(p + 2), u16(p + 4), Cell{}); !res) return res;
                break;
            case rec::MulBlank: {
                // MULBLANK has the same layout with a 2-byte XF per cell, so its body is 6 + 2n
                // bytes.
                if (r.len < 6 || (r.len - 6) % 2 != 0) return short_("MULBLANK");
                const unsigned n = (r.len - 6) / 2;
                const unsigned c0 = u16(p + 2), c1 = u16(p + r.len - 2);
                if (c1 < c0 || c1 - c0 + 1 != n)
                    return malformed(QStringLiteral("MULBLANK columns do not match"));
                for (unsigned i = 0; i < n; ++i)
                    if (Result res = addCell(sheet, u16(p), c0 + i, u16(p + 4 + 2 * i), Cell{}); !res)
                        return res;
                break;
            }
            case rec::LabelSst: {
                if (r.len < 10) return short_("LABELSST");
                const std::uint32_t i = u32(p + 6);
                if (i >= m_sst.size())
                    return malformed(QStringLiteral("shared string %1 of %2").arg(i).arg(m_sst.size()));
                // Each shared string is copied into a sheet's texts at most once. Later LABELSST
                // cells with the same index reuse that copy.
                if (m_sstMap[i] == NoText) {
                    m_sstMap[i] = SheetLoader::addText(sheet, m_sst.at(i));
                    touched.push_back(i);
                }
                Cell c;
                c.type = CellType::Text;
                c.text = m_sstMap[i];
                if (Result res = addCell(sheet, u16(p), u16(p + 2), u16(p + 4), c); !res) return res;
                break;
            }
            case rec::Label:
            // The text uses the 16-bit count form after row, column and XF. An RSTRING's runs
            // after it are ignored.
            case 0x00D6: { // RSTRING: a LABEL with formatting runs after it
                QString t;
                if (r.len < 6 || !inlineString(p + 6, r.len - 6, false, &t, nullptr)) return short_("LABEL");
                if (Result res = addText(sheet, u16(p), u16(p + 2), u16(p + 4), t); !res) return res;
                break;
            }
            case rec::BoolErr: {
                if (r.len < 8) return short_("BOOLERR");
                Cell c;
                // BOOLERR: value at byte 6, and byte 7 is 1 for an error code. A boolean is kept
                // as 0 or 1, whatever nonzero byte the file holds.
                c.type = p[7] ? CellType::Error : CellType::Boolean;
                c.code = p[7] ? p[6] : (p[6] ? 1 : 0);
                if (Result res = addCell(sheet, u16(p), u16(p + 2), u16(p + 4), c); !res) return res;
                break;
            }
            case rec::Formula: {
                if (r.len < 20) return short_("FORMULA");
                const unsigned row = u16(p), col = u16(p + 2), xf = u16(p + 4);
                const unsigned char *v = p + 6;
                Cell c;
                // The cached result is 8 bytes at offset 6. When its last two bytes are 0xFFFF,
                // byte 0 gives the kind: 0 text, 1 boolean, 2 error, 3 empty text. Otherwise the 8
                // bytes are the number.
                if (u16(v + 6) != 0xFFFF) {
                    c.type = CellType::Number;
                    c.number = f64(v);
                } else if (v[0] == 0) { // text, in the STRING record that follows
                    pendingString = true;
                    pendRow = row;
                    pendCol = col;
                    pendXf = xf;
                    // The column is checked now, so an out-of-range formula fails at its own
                    // record and not when its text arrives.
                    if (col >= unsigned(MaxColumns))
                        return malformed(QStringLiteral("cell in column %1").arg(col));
                    break;
                } else if (v[0] == 1) {
                    c.type = CellType::Boolean;
                    c.code = v[2] ? 1 : 0;
                } else if (v[0] == 2) {
                    c.type = CellType::Error;
                    c.code = v[2];
                } else if (v[0] == 3) {
                    if (Result res = addText(sheet, row, col, xf, QString()); !res) return res;
                    break;
                } else {
                    return malformed(QStringLiteral("FORMULA result of type %1").arg(v[0]));
                }
                if (Result res = addCell(sheet, row, col, xf, c); !res) return res;
                break;
            }
            case rec::String: {
                // Also covers a STRING after a formula whose result was not text.
                if (!pendingString) break; // a stray STRING has no cell to go to
                pendingString = false;
                Continued body;
                // A long formula text may run on in CONTINUE records, which are consumed with it.
                if (Result res = body.gather(cur, r); !res) return res;
                QString t;
                if (!body.string(&t)) return short_("STRING");
                if (Result res = addText(sheet, pendRow, pendCol, pendXf, t); !res) return res;
                break;
            }
            default:
                break;
            }
        }
    }

    const QByteArray &m_stream;
    const ReadLimits &m_limits;
    Workbook m_book;
    std::vector<xls::Font> m_fonts;
    std::vector<XfInfo> m_xfs;
    std::vector<FormatId> m_xfToFormat;
    std::vector<SheetEntry> m_sheets;
    TextArena m_sst;
    // Reset to NoText at each sheet's EOF, so a value is valid only while that sheet is read.
    std::vector<std::uint32_t> m_sstMap; // SST index -> text index in the sheet being read
    int m_activeTab = 0;
    qint64 m_cells = 0;
    qint64 m_merges = 0;
};

} // namespace

// The book is emptied first, so after a failure the caller holds an empty workbook and never a
// partial one.
Result decodeStream(const QByteArray &stream, Workbook *book, const ReadLimits &limits) {
    *book = Workbook();
    Reader reader(stream, limits);
    return reader.run(book);
}

// The file size is checked before unpacking. The workbook stream pulled out of the OLE2 container
// is bounded by maxStreamBytes.
Result readBytes(const QByteArray &file, Workbook *book, const ReadLimits &limits) {
    *book = Workbook();
    if (file.size() > limits.maxFileBytes)
        return tooLarge(QStringLiteral("file of %1 bytes").arg(file.size()));
    QByteArray stream;
    if (Result r = ole2::unpack(file, limits.maxStreamBytes, &stream); !r) return r;
    return decodeStream(stream, book, limits);
}

Result readFile(const QString &path, Workbook *book, const ReadLimits &limits) {
    *book = Workbook();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Result::fail(Status::OpenFailed, QStringLiteral("%1: %2").arg(path, f.errorString()));
    if (f.size() > limits.maxFileBytes) return tooLarge(QStringLiteral("file of %1 bytes").arg(f.size()));
    // Read what is there, in chunks: read(limit) would set aside a buffer of the whole limit
    // (256 MiB) for every file, however small.
    QByteArray bytes;
    // Room for the stated size plus one byte. The loop reads past the limit by at most one chunk,
    // so a file that grew after the size check still ends as TooLarge.
    bytes.reserve(qsizetype(std::min<qint64>(f.size(), limits.maxFileBytes) + 1));
    char chunk[65536];
    qint64 n = 0;
    while (bytes.size() <= limits.maxFileBytes && (n = f.read(chunk, sizeof chunk)) > 0)
        bytes.append(chunk, qsizetype(n));
    // A negative read result or a device error ends as OpenFailed, with the path and Qt's error
    // text.
    if (n < 0 || f.error() != QFileDevice::NoError)
        return Result::fail(Status::OpenFailed, QStringLiteral("%1: %2").arg(path, f.errorString()));
    if (bytes.size() > limits.maxFileBytes)
        return tooLarge(QStringLiteral("file of more than %1 bytes").arg(limits.maxFileBytes));
    return readBytes(bytes, book, limits);
}

} // namespace xls
