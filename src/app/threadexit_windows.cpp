// Linked into every Windows program (packaging/windows/windows.cmake), before main runs.
//
// Qt keeps each thread's stack for JIT-compiled regular expressions in a thread_local object
// with a destructor. MinGW-w64 10 runs such destructors after the thread's storage is freed, so
// every worker thread that had matched one (QDir's name filters among them) crashed as it
// ended. Interpreted matching needs no such stack and is fast enough for the patterns a
// program like this one matches.
#include <QByteArrayView>
#include <QtGlobal>

namespace {
const bool regexJitOff = [] {
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    return true;
}();
} // namespace
