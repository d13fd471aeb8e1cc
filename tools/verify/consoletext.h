#pragma once

#include <QString>

#include <cstdio>

// Writes text and a line end to stream (stdout or stderr) whole, whatever characters it holds:
// a workbook's name may be Japanese or Chinese on any machine.
void writeLine(std::FILE *stream, const QString &text);
