#pragma once

#include "xlsfile.h"

#include <QByteArray>

// The OLE2 compound-document container around the BIFF8 stream: libgsf on Linux
// (ole2container_linux.cpp), Windows' structured storage on Windows (ole2container_windows.cpp).
// Kept apart so that no GLib or Windows header reaches the rest of the program.
namespace xls::ole2 {

// Builds a compound document holding one stream, named "Workbook" unless told otherwise.
Result pack(const QByteArray &stream, QByteArray *file, const char *streamName = "Workbook");

// The same document written into the open file descriptor fd (left open), from its current
// position.
Result packToFile(const QByteArray &stream, int fd, const char *streamName = "Workbook");

// Finds the workbook stream ("Workbook", else the older "Book"; names compare without regard
// to case) and copies it out, refusing one larger than maxStreamBytes or than the file itself.
Result unpack(const QByteArray &file, qint64 maxStreamBytes, QByteArray *stream);

} // namespace xls::ole2
