#pragma once

#include "xlsworkbook.h"

#include <QByteArray>
#include <QString>

// Reading and writing Excel 97-2003 (.xls) files: a BIFF8 "Workbook" stream inside an OLE2
// compound document. Nothing here throws; every operation reports by its result.
namespace xls {

enum class Status {
    Ok,
    InvalidWorkbook, // the model cannot be written (no sheet, bad sheet name, too many formats, ...)
    WriteFailed,     // the file could not be written; an existing file is left as it was
    OpenFailed,      // the file could not be opened or read
    NotOle2,         // not a compound document (or a damaged one)
    NoWorkbookStream,
    Unsupported, // not BIFF8 (an older Excel version), or an encrypted workbook
    Truncated,   // a record or a substream ends before its data
    Malformed,   // a record holds values the format does not allow
    TooLarge,    // a size or count beyond the reader's limits
};

struct Result {
    Status status = Status::Ok;
    QString message; // English, for logs and tests; empty when Ok

    bool ok() const { return status == Status::Ok; }
    explicit operator bool() const { return ok(); }
    static Result fail(Status s, const QString &m) { return {s, m}; }
};

// Bounds the reader keeps to whatever a file claims; a file beyond them is refused.
struct ReadLimits {
    qint64 maxFileBytes = 256LL << 20;
    qint64 maxStreamBytes = 128LL << 20;
    int maxSheets = 256;
    qint64 maxCells = 4LL << 20;   // all sheets together, blank cells included
    qint64 maxStrings = 4LL << 20; // shared strings
    qint64 maxMerges = 1LL << 20;  // all sheets together
};

// Writes the workbook to a file atomically (a temporary file renamed over the target), so a
// failed write never leaves a half-written workbook behind.
Result writeFile(const Workbook &book, const QString &path);
// The complete .xls file (compound document) in memory.
Result writeBytes(const Workbook &book, QByteArray *file);
// Only the BIFF8 Workbook stream, without the compound-document container.
Result encodeStream(const Workbook &book, QByteArray *stream);

// Reads a whole .xls file. On failure *book is left empty (no sheets).
Result readFile(const QString &path, Workbook *book, const ReadLimits &limits = {});
Result readBytes(const QByteArray &file, Workbook *book, const ReadLimits &limits = {});
// Reads a bare BIFF8 Workbook stream.
Result decodeStream(const QByteArray &stream, Workbook *book, const ReadLimits &limits = {});

} // namespace xls
