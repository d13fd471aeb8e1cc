#include "inspectionbook.h"

#include "cp932.h"
#include "language.h"
#include "numtext.h"
#include "utils.h"
#include "xlsfile.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

char16_t *THistoryGrid::grow(int col, int row, size_t n) {
    if (col < 0 || col >= Columns || row < 0 || row >= xls::MaxRows) return nullptr;
    const size_t offset = m_text.size();
    if (n > UINT32_MAX - offset) return nullptr;
    if (row >= rowCount()) setRowCount(row + 1);
    m_text.resize(offset + n);
    m_rows[size_t(row)][size_t(col)] = Span{std::uint32_t(offset), std::uint32_t(n)};
    return m_text.data() + offset;
}

void THistoryGrid::setCell(int col, int row, QStringView text) {
    if (text.isEmpty()) {
        if (col >= 0 && col < Columns && row >= 0 && row < rowCount())
            m_rows[size_t(row)][size_t(col)] = {};
        else if (col >= 0 && col < Columns && row >= 0 && row < xls::MaxRows)
            setRowCount(row + 1);
        return;
    }
    // The text may lie in the buffer itself (a cell copied to another): its offset survives
    // the buffer's move, its address does not.
    const char16_t *begin = m_text.data();
    const bool inside = text.utf16() >= begin && text.utf16() < begin + m_text.size();
    const size_t from = inside ? size_t(text.utf16() - begin) : 0;
    char16_t *to = grow(col, row, size_t(text.size()));
    if (!to) return;
    const char16_t *source = inside ? m_text.data() + from : text.utf16();
    std::copy(source, source + text.size(), to);
}

void THistoryGrid::setCellLatin1(int col, int row, const char *text, int length) {
    if (length <= 0) {
        setCell(col, row, {});
        return;
    }
    char16_t *to = grow(col, row, size_t(length));
    if (!to) return;
    for (int i = 0; i < length; ++i)
        to[i] = char16_t(uchar(text[i]));
}

void THistoryGrid::shareCell(int fromCol, int fromRow, int col, int row) {
    if (fromCol < 0 || fromCol >= Columns || fromRow < 0 || fromRow >= rowCount()) return;
    if (col < 0 || col >= Columns || row < 0 || row >= xls::MaxRows) return;
    if (row >= rowCount()) setRowCount(row + 1);
    m_rows[size_t(row)][size_t(col)] = m_rows[size_t(fromRow)][size_t(fromCol)];
}

void THistoryGrid::wipe() {
    m_rows.clear();
    m_text.clear();
    m_merged = false;
}

void THistoryGrid::clearCells() {
    std::fill(m_rows.begin(), m_rows.end(), std::array<Span, Columns>{});
    m_text.clear();
}

const std::vector<xls::Range> &THistoryGrid::mergeRanges() {
    static const std::vector<xls::Range> ranges = [] {
        std::vector<xls::Range> r;
        for (int row : {0, 1, 2, 3, 6, 8})
            r.push_back({row, 1, row, 3});
        for (int row : {4, 5, 7})
            r.push_back({row, 2, row, 3});
        return r;
    }();
    return ranges;
}

std::array<QString, 9> HeaderLabels(int langType, bool shortTable) {
    // The "?" characters belong to the labels as files of the earlier systems carry them.
    static const char *const table[4][10] = {
        {"検査日1", "現場名", "棟名", "担当者", "動作モード26", "動作モード10", "検査結果", "備考", "単位",
         "CODE"},
        {"檢?日3", "建物名称?入", "建物???入", "??人", "檢?模式26", "檢?模式10", "?果判定", "備考", "單位",
         "CODE"},
        {"??日4", "建物名稱輸入", "建物棟別輸入", "測試人", "??模式26", "??模式10", "結果判定", "?考", "?位",
         "CODE"},
        {"Date of inspection2", "Plant site", "Building name", "Tester", "Inspection Mode26",
         "Inspection Mode10", "Judgment", "Notes", "Units", "CODE"},
    };
    int lang = 3;
    switch (languageOf(langType)) {
    case UiLanguage::Japanese:
        lang = 0;
        break;
    case UiLanguage::TraditionalChinese:
        lang = 1;
        break;
    case UiLanguage::SimplifiedChinese:
        lang = 2;
        break;
    case UiLanguage::English:
        break;
    }
    const char *const *t = table[lang];
    return {QString::fromUtf8(t[0]),
            QString::fromUtf8(t[1]),
            QString::fromUtf8(t[2]),
            QString::fromUtf8(t[3]),
            QString::fromUtf8(shortTable ? t[5] : t[4]),
            QString::fromUtf8(t[6]),
            QString::fromUtf8(t[7]),
            QString::fromUtf8(t[8]),
            QString::fromUtf8(t[9])};
}

// The texts the program writes ("%.6f", counts, codes) are plain decimals, which from_chars
// reads to the same double far faster than QString; anything else goes the general way.
int ReadInteger(QStringView text, bool *ok) {
    const QStringView t = text.trimmed();
    // Plain digits, perhaps after a minus, few enough that no overflow can come: read directly.
    const qsizetype start = !t.isEmpty() && t[0] == u'-' ? 1 : 0;
    if (t.size() > start && t.size() - start <= 9) {
        int v = 0;
        qsizetype i = start;
        for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
            v = v * 10 + (t[i].unicode() - u'0');
        if (i == t.size()) {
            *ok = true;
            return start ? -v : v;
        }
    }
    return t.toInt(ok);
}

double ReadNumber(QStringView text, bool *ok) {
    const QStringView t = text.trimmed();
    const qsizetype n = t.size();
    char buf[64];
    bool plain = n > 0 && n < qsizetype(sizeof buf);
    int dots = 0, digits = 0;
    for (qsizetype i = 0; plain && i < n; ++i) {
        const char16_t c = t[i].unicode();
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.')
            plain = ++dots == 1;
        else
            plain = c == u'-' && i == 0;
        buf[i] = char(c);
    }
    if (plain && digits > 0) {
        double v = 0;
        const auto r = std::from_chars(buf, buf + n, v);
        if (r.ec == std::errc() && r.ptr == buf + n) {
            *ok = true;
            return v;
        }
    }
    return t.toDouble(ok);
}

namespace {

// Sample times are local date-times. Turning one into text or back through QDateTime asks the
// C library for the local offset, which reads the zone file each time: most of the cost of a
// save or load. Within an hour whose first and last second need no daylight-saving
// correction, the text and the day count are plain arithmetic on the same numbers, so an
// hour is checked once through QDateTime and then done by arithmetic.
constexpr qint64 MsPerDay = 86400000;
const qint64 EpochJulianDay = QDate(1899, 12, 30).toJulianDay();

QString slowTimeText(TDateTime time) {
    return fromDateTime(time).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

bool slowParseTime(const QString &text, TDateTime *time) {
    const QDateTime dt = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    if (!dt.isValid()) return false;
    *time = toDateTime(dt);
    return true;
}

// "yyyy/mm/dd hh:nn:ss" into out (19 characters) for a year of four digits.
void plainTimeChars(int year, int month, int day, int secondOfDay, char *out) {
    auto two = [](char *p, int v) {
        p[0] = char('0' + v / 10);
        p[1] = char('0' + v % 10);
    };
    two(out, year / 100);
    two(out + 2, year % 100);
    out[4] = '/';
    two(out + 5, month);
    out[7] = '/';
    two(out + 8, day);
    out[10] = ' ';
    two(out + 11, secondOfDay / 3600);
    out[13] = ':';
    two(out + 14, secondOfDay / 60 % 60);
    out[16] = ':';
    two(out + 17, secondOfDay % 60);
}

QString plainTimeText(const QDate &date, int secondOfDay) {
    char buf[19];
    plainTimeChars(date.year(), date.month(), date.day(), secondOfDay, buf);
    return QString::fromLatin1(buf, 19);
}

TDateTime plainTime(qint64 julianDay, int secondOfDay) {
    return double(julianDay - EpochJulianDay) + qint64(secondOfDay) * 1000 / double(MsPerDay);
}

// Whether hour `hour` of the day with Julian day number `julianDay` maps to texts and back
// without correction.
bool plainHour(qint64 julianDay, int hour) {
    // Per thread, as a save fills the grid and the sheet on two threads at once. A table of
    // plain values rather than a container: MinGW's thread_local destructors run after the
    // thread's storage is freed, so an object with a destructor here corrupts the heap.
    struct Known {
        qint64 key;
        bool valid;
        bool plain;
    };
    thread_local std::array<Known, 1024> known{};
    const qint64 key = julianDay * 24 + hour;
    Known &slot = known[size_t(quint64(key) % known.size())];
    if (slot.valid && slot.key == key) return slot.plain;
    const QDate date = QDate::fromJulianDay(julianDay);
    bool plain = date.year() >= 1000 && date.year() <= 9999;
    for (int s : {hour * 3600, hour * 3600 + 3599}) {
        if (!plain) break;
        const TDateTime t = plainTime(date.toJulianDay(), s);
        TDateTime back = 0;
        plain = slowTimeText(t) == plainTimeText(date, s) && slowParseTime(plainTimeText(date, s), &back) &&
                back == t;
    }
    slot = {key, true, plain};
    return plain;
}

int digitsAt(QStringView t, qsizetype at, int count) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = t[at + i].unicode();
        if (c < u'0' || c > u'9') return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

} // namespace

std::vector<bool> ThinSamples(const TDataList &list, const std::function<void(int pass)> &progress) {
    const int n = list.GetCount();
    std::vector<bool> kept(size_t(n), true);
    int excess = n <= ThinningLimit ? 0 : n - ThinningLimit;
    int step = excess > 0 ? ThinningLimit / excess : 0;
    if (step == 1) step = 2;
    if (step < 0) step = 0;
    if (excess > 0 && step <= 0) step = 2;
    // Whether a sample may go depends only on the phases around it, never on earlier passes,
    // so the candidates are found once; each pass then walks the candidates still kept, in
    // order, instead of every sample of the list.
    std::vector<int> candidates;
    if (excess > 0) {
        candidates.reserve(size_t(n));
        for (int i = 1; i <= n - 2; ++i) {
            const int phase = list.at(i).phase;
            if (phase != 4 && list.at(i - 1).phase == phase && list.at(i + 1).phase == phase)
                candidates.push_back(i);
        }
    }
    int countdown = step;
    for (int pass = 0; pass < 10; ++pass) {
        if (progress) progress(pass);
        if (excess <= 0) break;
        size_t stay = 0;
        size_t c = 0;
        for (; c < candidates.size() && excess > 0; ++c) {
            const int i = candidates[c];
            if (--countdown <= 0) {
                countdown = step;
                --excess;
                kept[size_t(i)] = false;
            } else {
                candidates[stay++] = i;
            }
        }
        // The ones a finished pass did not reach stay candidates too.
        for (; c < candidates.size(); ++c)
            candidates[stay++] = candidates[c];
        candidates.resize(stay);
    }
    return kept;
}

namespace {

// The code input of grid cell (c, r) holding text (not empty, not in the code row).
bool appendCodeInput(int c, int r, QStringView text, QByteArray &bytes) {
    if (r >= THistoryGrid::HeaderRows && c == 3) {
        char buf[FloatCharsMax];
        int length = DecimalTextToChars(text, buf);
        if (length < 0) {
            bool ok = false;
            const double v = ReadNumber(text, &ok);
            if (!ok) return false;
            length = FloatToChars(v, buf);
        }
        bytes.append(buf, length);
    } else {
        appendCp932(text, bytes);
    }
    return true;
}

// The grid cell (*c, *r) a sheet cell goes into; false for a cell outside the grid.
bool gridCellOf(const xls::Cell &cell, int *c, int *r) {
    if (cell.row < 1 || cell.col < 1 || cell.col > THistoryGrid::Columns) return false;
    *c = cell.col - 1;
    *r = cell.row - 1;
    return true;
}

// The Latin-1 text a number or truth cell becomes in the grid, into buf (FloatCharsMax); -1 for
// a cell of another kind that leaves its grid cell alone. Text cells are the caller's.
int plainCellChars(const xls::Cell &cell, char *buf) {
    switch (cell.type) {
    case xls::CellType::Number:
        return FloatToChars(cell.number, buf);
    case xls::CellType::Boolean:
        std::memcpy(buf, cell.code ? "TRUE" : "FALSE", cell.code ? 4 : 5);
        return cell.code ? 4 : 5;
    default:
        return -1;
    }
}

} // namespace

bool WorkbookCodeInput(const THistoryGrid &grid, QByteArray *bytes,
                       const std::function<void(int row)> &progress) {
    bytes->clear();
    const int rows = grid.rowCount();
    // Room for the whole input at once: a sample row gives about 40 bytes.
    bytes->reserve(qsizetype(rows) * 48 + 1024);
    for (int r = 0; r < rows; ++r) {
        if (r == THistoryGrid::CodeRow) continue;
        for (int c = 0; c < THistoryGrid::Columns; ++c) {
            const QStringView text = grid.cellView(c, r);
            if (!text.isEmpty() && !appendCodeInput(c, r, text, *bytes)) return false;
        }
        // The progress throttles itself, but asking it per row is still a clock read per row.
        if (progress && (r % 64 == 0 || r == rows - 1)) progress(r);
    }
    return true;
}

bool SheetCodeInput(const xls::Sheet &sheet, QByteArray *bytes) {
    bytes->clear();
    bytes->reserve(qsizetype(sheet.rowCount()) * 48 + 1024);
    // The cells in the order the grid's rows and columns take them, each as ImportSheet puts it
    // into the grid; cells that leave a grid cell empty add nothing there either.
    for (const xls::Cell &cell : sheet.cells()) {
        int c = 0, r = 0;
        if (!gridCellOf(cell, &c, &r) || r == THistoryGrid::CodeRow) continue;
        char16_t wide[FloatCharsMax];
        QStringView text;
        if (cell.type == xls::CellType::Text) {
            text = sheet.text(cell);
        } else {
            char buf[FloatCharsMax];
            const int n = plainCellChars(cell, buf);
            if (n < 0) continue;
            for (int i = 0; i < n; ++i)
                wide[i] = char16_t(buf[i]);
            text = QStringView(wide, n);
        }
        if (!text.isEmpty() && !appendCodeInput(c, r, text, *bytes)) return false;
    }
    return true;
}

QString SheetCode(const xls::Sheet &sheet) {
    QByteArray bytes;
    if (!SheetCodeInput(sheet, &bytes)) return {};
    return QString::fromLatin1(SHA1(bytes));
}

QString WorkbookCode(const THistoryGrid &grid, const std::function<void(int row)> &progress) {
    QByteArray bytes;
    if (!WorkbookCodeInput(grid, &bytes, progress)) return {};
    return QString::fromLatin1(SHA1(bytes));
}

namespace {

// "'yyyy/mm/dd hh:nn:ss" into out (20 characters); false when the time needs QDateTime's
// own conversion (a daylight-saving hour, a year outside four digits).
bool sampleTimeChars(TDateTime time, char *out) {
    const qint64 ms = dateTimeMs(time);
    qint64 day = ms / MsPerDay, rest = ms % MsPerDay;
    if (rest < 0) {
        rest += MsPerDay;
        --day;
    }
    const int second = int(rest / 1000);
    if (!plainHour(EpochJulianDay + day, second / 3600)) return false;
    // Samples come in time order: most fall on the same day as the one before.
    thread_local qint64 lastDay = std::numeric_limits<qint64>::min();
    thread_local int year = 0, month = 0, dayOfMonth = 0;
    if (day != lastDay) {
        QDate::fromJulianDay(EpochJulianDay + day).getDate(&year, &month, &dayOfMonth);
        lastDay = day;
    }
    out[0] = '\'';
    plainTimeChars(year, month, dayOfMonth, second, out + 1);
    return true;
}

// "%.6f" of the value into out (at least 350 characters); its length.
int sampleValueChars(double value, char *out, size_t room) {
    if (std::isfinite(value)) {
        // The same digits as "%.6f", without the format parsing.
        const auto r = std::to_chars(out, out + room, value, std::chars_format::fixed, 6);
        if (r.ec == std::errc()) return int(r.ptr - out);
    }
    return std::max(0, std::min(int(room) - 1, std::snprintf(out, room, "%.6f", value)));
}

} // namespace

QString SampleTimeText(TDateTime time) {
    char buf[20];
    if (sampleTimeChars(time, buf)) return QString::fromLatin1(buf, 20);
    return QStringLiteral("'") + slowTimeText(time);
}

void FillSampleRow(THistoryGrid &grid, int row, int number, int phase, TDateTime time, double value) {
    char buf[400];
    char *end = std::to_chars(buf, buf + 16, number).ptr;
    grid.setCellLatin1(0, row, buf, int(end - buf));
    end = std::to_chars(buf, buf + 16, phase).ptr;
    grid.setCellLatin1(1, row, buf, int(end - buf));
    if (sampleTimeChars(time, buf))
        grid.setCellLatin1(2, row, buf, 20);
    else
        grid.setCell(2, row, SampleTimeText(time));
    grid.setCellLatin1(3, row, buf, sampleValueChars(value, buf, sizeof buf));
}

bool ParseSampleTime(QStringView text, TDateTime *time) {
    const QStringView t = text.trimmed();
    // The form the program writes, "yyyy/mm/dd hh:nn:ss", read directly.
    if (t.size() == 19 && t[4] == u'/' && t[7] == u'/' && t[10] == u' ' && t[13] == u':' && t[16] == u':') {
        const int y = digitsAt(t, 0, 4), mo = digitsAt(t, 5, 2), d = digitsAt(t, 8, 2);
        const int h = digitsAt(t, 11, 2), mi = digitsAt(t, 14, 2), s = digitsAt(t, 17, 2);
        // Rows come in time order: most fall on the same day as the one before.
        thread_local int lastY = -1, lastMo = -1, lastD = -1;
        thread_local qint64 lastJulian = 0;
        thread_local bool lastValid = false;
        if (y != lastY || mo != lastMo || d != lastD) {
            const QDate date(y, mo, d);
            lastY = y;
            lastMo = mo;
            lastD = d;
            lastValid = date.isValid();
            lastJulian = lastValid ? date.toJulianDay() : 0;
        }
        if (y >= 1000 && mo >= 0 && d >= 0 && mi >= 0 && s >= 0 && h >= 0 && h < 24 && mi < 60 && s < 60 &&
            lastValid && plainHour(lastJulian, h)) {
            *time = plainTime(lastJulian, h * 3600 + mi * 60 + s);
            return true;
        }
    }
    return slowParseTime(text.toString(), time);
}

SampleRows ReadSampleRows(const THistoryGrid &grid) {
    SampleRows out;
    const int rows = grid.rowCount();
    out.samples.reserve(size_t(std::max(0, rows - THistoryGrid::HeaderRows)));
    out.rows.reserve(out.samples.capacity());
    for (int r = THistoryGrid::HeaderRows; r < rows; ++r) {
        const QStringView phaseText = grid.cellView(1, r), timeText = grid.cellView(2, r),
                          valueText = grid.cellView(3, r);
        if (grid.cellView(0, r).isEmpty() && phaseText.isEmpty() && timeText.isEmpty() && valueText.isEmpty())
            continue;
        bool phaseOk = false, valueOk = false;
        _data_item s;
        s.phase = ReadInteger(phaseText, &phaseOk);
        s.value = ReadNumber(valueText, &valueOk);
        if (!phaseOk || !valueOk || !ParseSampleTime(timeText.mid(1), &s.time)) {
            out.badRow = r;
            break;
        }
        out.samples.push_back(s);
        out.rows.push_back(r);
    }
    return out;
}

QString SampleValueText(double value) {
    char buf[400];
    return QString::fromLatin1(buf, sampleValueChars(value, buf, sizeof buf));
}

QString ProposedFileName(const QString &dateCell, const QString &site, const QString &building,
                         const QString &inspector) {
    TDateTime t = 0;
    QString stamp = QStringLiteral("00000000_000000");
    if (ParseSampleTime(dateCell.mid(1), &t))
        stamp = fromDateTime(t).toString(QStringLiteral("yyyyMMdd_hhmmss"));
    // A name must never lead the file into another folder.
    auto safe = [](QString s) {
        s.replace(QLatin1Char('/'), QLatin1Char('_'));
        s.replace(QLatin1Char('\\'), QLatin1Char('_'));
        s.replace(QChar(0), QLatin1Char('_'));
        return s;
    };
    return QStringLiteral("0000_") + stamp + QLatin1Char('_') + safe(site) + QLatin1Char('_') +
           safe(building) + QLatin1Char('_') + safe(inspector) + QStringLiteral(".xls");
}

namespace {

bool parseNumber(QStringView text, double *v) {
    bool ok = false;
    *v = ReadNumber(text, &ok);
    return ok && !text.trimmed().isEmpty();
}

// Whether grid cell (c, r) is written as a number: the integers of the header (run mode,
// result, unit) and the No., Mode and Value columns of the samples.
bool numericCell(int c, int r) {
    if (r < THistoryGrid::HeaderRows) return c == 1 && (r == 4 || r == 5 || r == 7);
    return c != 2;
}

} // namespace

namespace {

// Writes cells of the inspection sheet for a grid of `rows` rows (the last one gets the thick
// bottom border): the looks, made once, and the type of each cell from its text.
class SheetFiller {
public:
    SheetFiller(int rows, bool merged, xls::Workbook &book, xls::Sheet &sheet)
        : m_lastRow(rows - 1), m_merged(merged), m_book(book), m_sheet(sheet),
          m_font(xls::Font::points(QStringLiteral("MS UI Gothic"), 9, false, 128)) {
        // Sample rows in the middle share one format per column.
        for (int c = 0; c < 4; ++c)
            m_middle[size_t(c)] =
                formatFor(c, THistoryGrid::HeaderRows + 1 < m_lastRow ? THistoryGrid::HeaderRows + 1
                                                                      : THistoryGrid::HeaderRows);
    }

    // Grid rows [firstRow, endRow) of grid.
    void rows(const THistoryGrid &grid, int firstRow, int endRow) {
        for (int r = firstRow; r < endRow; ++r)
            for (int c = 0; c < THistoryGrid::Columns; ++c)
                put(c, r, grid.cellView(c, r));
    }

    // Grid cell (c, r) holding text.
    void put(int c, int r, QStringView text) {
        const bool plain = r > THistoryGrid::HeaderRows && r < m_lastRow;
        const xls::FormatId fmt = plain ? m_middle[size_t(c)] : formatFor(c, r);
        const int sr = r + 1, sc = c + 1;
        double v = 0;
        // Cells under a merge stay empty; they carry the look so that the borders show.
        if (text.isEmpty() || (r < THistoryGrid::HeaderRows && m_merged && underMerge(c, r)))
            m_sheet.setBlank(sr, sc, fmt);
        else if (numericCell(c, r) && parseNumber(text, &v))
            m_sheet.setNumber(sr, sc, v, fmt);
        else
            m_sheet.setText(sr, sc, text, fmt);
    }
    // A sample cell whose text reads as number.
    void putNumber(int c, int r, double number) {
        const bool plain = r > THistoryGrid::HeaderRows && r < m_lastRow;
        m_sheet.setNumber(r + 1, c + 1, number, plain ? m_middle[size_t(c)] : formatFor(c, r));
    }
    void putLatin1(int c, int r, const char *text, int length) {
        char16_t wide[400];
        length = std::min(length, int(std::size(wide)));
        for (int i = 0; i < length; ++i)
            wide[i] = char16_t(static_cast<unsigned char>(text[i]));
        put(c, r, QStringView(wide, length));
    }

private:
    // A handful of looks: the borders depend on the edge a cell touches.
    xls::FormatId formatFor(int c, int r) {
        xls::CellFormat f;
        f.font = m_font;
        f.vAlign = xls::VAlign::Center;
        f.shrinkToFit = true;
        f.left = c == 0 ? xls::Border::Thick : xls::Border::Hair;
        f.right = c == 3 ? xls::Border::Thick : c == 0 ? xls::Border::Thin : xls::Border::Hair;
        f.top = r == 0 ? xls::Border::Thick : xls::Border::Hair;
        f.bottom = r == m_lastRow               ? xls::Border::Thick
                   : r == THistoryGrid::CodeRow ? xls::Border::Thin
                                                : xls::Border::Hair;
        if (r >= THistoryGrid::HeaderRows) {
            static const xls::HAlign align[4] = {xls::HAlign::Right, xls::HAlign::Center, xls::HAlign::Center,
                                                 xls::HAlign::Right};
            f.hAlign = align[c];
        }
        return m_book.addFormat(f);
    }
    static bool underMerge(int c, int r) {
        for (const xls::Range &m : THistoryGrid::mergeRanges())
            if (m.contains(r, c) && !(m.firstRow == r && m.firstCol == c)) return true;
        return false;
    }

    int m_lastRow;
    bool m_merged;
    xls::Workbook &m_book;
    xls::Sheet &m_sheet;
    xls::Font m_font;
    std::array<xls::FormatId, 4> m_middle{};
};

// The merges, widths, heights and grid lines of an inspection sheet of `rows` rows.
void finishSheet(int rows, bool merged, xls::Sheet &sheet) {
    if (merged)
        for (const xls::Range &m : THistoryGrid::mergeRanges())
            sheet.addMerge({m.firstRow + 1, m.firstCol + 1, m.lastRow + 1, m.lastCol + 1});
    static const int widths[4] = {60, 37, 141, 75};
    for (int c = 0; c < 4; ++c)
        sheet.setColumnWidthPixels(c + 1, widths[c]);
    for (int r = 0; r < rows; ++r)
        sheet.setRowHeightPixels(r + 1, 18);
    sheet.setShowGridLines(true);
}

} // namespace

void FillSheet(const THistoryGrid &grid, xls::Workbook &book, xls::Sheet &sheet) {
    const int rows = grid.rowCount();
    SheetFiller(rows, grid.hasMerges(), book, sheet).rows(grid, 0, rows);
    finishSheet(rows, grid.hasMerges(), sheet);
}

void FillSheetFromSamples(const THistoryGrid &header, std::span<const _data_item> samples,
                          xls::Workbook &book, xls::Sheet &sheet) {
    if (samples.empty()) {
        THistoryGrid grid;
        for (int r = 0; r < THistoryGrid::HeaderRows; ++r)
            for (int c = 0; c < THistoryGrid::Columns; ++c)
                grid.setCell(c, r, header.cellView(c, r));
        if (header.hasMerges()) grid.makeMerges();
        grid.setRowCount(THistoryGrid::HeaderRows + 1);
        FillSheet(grid, book, sheet);
        return;
    }
    const int rows = THistoryGrid::HeaderRows + int(samples.size());
    sheet.reserve(rows * THistoryGrid::Columns);
    SheetFiller fill(rows, header.hasMerges(), book, sheet);
    fill.rows(header, 0, THistoryGrid::HeaderRows);
    char buf[400];
    for (size_t i = 0; i < samples.size(); ++i) {
        const _data_item &s = samples[i];
        const int r = THistoryGrid::HeaderRows + int(i);
        // The texts FillSampleRow puts into the grid, typed as FillSheet types them.
        // (An integer's text reads back as itself, and so does a plain decimal's through from_chars.)
        fill.putNumber(0, r, int(i) + 1);
        fill.putNumber(1, r, s.phase);
        if (sampleTimeChars(s.time, buf))
            fill.putLatin1(2, r, buf, 20);
        else
            fill.put(2, r, SampleTimeText(s.time));
        const int n = sampleValueChars(s.value, buf, sizeof buf);
        double v = 0;
        const auto parsed =
            std::isfinite(s.value) && n < 64 ? std::from_chars(buf, buf + n, v) : std::from_chars_result{};
        if (parsed.ec == std::errc() && parsed.ptr == buf + n)
            fill.putNumber(3, r, v);
        else
            fill.putLatin1(3, r, buf, n);
    }
    finishSheet(rows, header.hasMerges(), sheet);
}

void FillSheetHeader(const THistoryGrid &header, int rows, xls::Workbook &book, xls::Sheet &sheet) {
    SheetFiller(rows, header.hasMerges(), book, sheet)
        .rows(header, 0, std::min(THistoryGrid::HeaderRows, rows));
}

void ImportSheet(const xls::Workbook &, const xls::Sheet &sheet, THistoryGrid &grid) {
    int last = THistoryGrid::HeaderRows; // at least one sample row, as after a reset
    // The first grid cell that took each text of the sheet: later cells of the same text share
    // its room, so a file repeating one long text does not multiply it.
    std::vector<std::pair<int, int>> firstCell(size_t(sheet.textCount()), {-1, -1});
    // Room for the sheet's rows at once, rather than growing the grid as its cells come.
    grid.reserve(std::min(sheet.rowCount(), xls::MaxRows));
    for (const xls::Cell &cell : sheet.cells()) {
        int c = 0, r = 0;
        if (!gridCellOf(cell, &c, &r)) continue;
        if (cell.type == xls::CellType::Text) {
            const QStringView text = sheet.text(cell);
            if (text.isEmpty()) continue;
            auto &first = firstCell[cell.text];
            if (first.first >= 0) {
                grid.shareCell(first.first, first.second, c, r);
            } else {
                grid.setCell(c, r, text);
                first = {c, r};
            }
        } else {
            char buf[FloatCharsMax];
            const int n = plainCellChars(cell, buf);
            if (n < 0) continue;
            grid.setCellLatin1(c, r, buf, n);
        }
        last = std::max(last, r);
    }
    if (grid.rowCount() < last + 1) grid.setRowCount(last + 1);
}

bool ReadInspectionWorkbook(const QString &path, THistoryGrid &grid, QString *reason) {
    xls::Workbook book;
    const xls::Result result = xls::readFile(path, &book);
    if (!result.ok() || book.sheetCount() == 0) {
        if (reason) {
            *reason = result.ok() ? QStringLiteral("the workbook has no sheet") : result.message;
            const QString prefix = path + QStringLiteral(": ");
            if (reason->startsWith(prefix)) reason->remove(0, prefix.size());
        }
        return false;
    }
    ImportSheet(book, book.sheet(0), grid);
    return true;
}

QString SealCheck::reason() const {
    switch (result) {
    case Result::Sound:
        break;
    case Result::NoCode:
        return QStringLiteral("cell C10 does not hold a 40-digit code");
    case Result::NotANumber:
        return QStringLiteral("a sample value is not a number");
    case Result::Differs:
        return QStringLiteral("the workbook code does not match the contents");
    }
    return {};
}

SealCheck CheckWorkbookSeal(const THistoryGrid &grid) {
    SealCheck check;
    const QString stored = grid.cell(1, THistoryGrid::CodeRow).trimmed();
    // A plain test rather than a regular expression: this runs on worker threads, and on Windows
    // Qt's per-thread JIT stack of a regular expression crashes the thread's exit (MinGW's
    // thread_local destructors outlive the thread's storage).
    const auto hexDigit = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    };
    if (stored.size() != 40 || !std::all_of(stored.cbegin(), stored.cend(), hexDigit)) return check;
    check.computed = WorkbookCode(grid);
    check.result = check.computed.isEmpty()                                   ? SealCheck::Result::NotANumber
                   : check.computed.compare(stored, Qt::CaseInsensitive) == 0 ? SealCheck::Result::Sound
                                                                              : SealCheck::Result::Differs;
    return check;
}

bool WorkbookCodeMatches(const THistoryGrid &grid, const std::function<void(int row)> &progress) {
    const QString code = WorkbookCode(grid, progress);
    return !code.isEmpty() &&
           code.compare(grid.cell(1, THistoryGrid::CodeRow).trimmed(), Qt::CaseInsensitive) == 0;
}

bool WorkbookLanguageRefused(QStringView dateLabel, int langType) {
    const auto has = [dateLabel](char digit) { return dateLabel.contains(QLatin1Char(digit)); };
    switch (languageOf(langType)) {
    case UiLanguage::Japanese:
        return has('2') || has('3') || has('4');
    case UiLanguage::TraditionalChinese:
        return !has('3');
    case UiLanguage::SimplifiedChinese:
        return !has('4');
    case UiLanguage::English:
        break;
    }
    return !has('2');
}

int WorkbookLanguage(QStringView dateLabel) {
    for (int lang : {LangJapanese, LangTraditionalChinese, LangSimplifiedChinese})
        if (!WorkbookLanguageRefused(dateLabel, lang)) return lang;
    return LangEnglish;
}
