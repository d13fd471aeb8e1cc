#pragma once

#include <QStringList>

namespace bench {

// register <n> <folder> <runs>: the register window over n workbooks (made in folder when it has
// none), its index cold and warm. report <xls> <runs>: the PDF report of one workbook in process.
int runRegister(const QStringList &args);
int runReport(const QStringList &args);
// register-read <folder> <runs>: every workbook of folder read on one thread, one after another.
int runRegisterRead(const QStringList &args);

} // namespace bench
