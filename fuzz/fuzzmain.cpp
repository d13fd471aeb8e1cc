// One libFuzzer program per entry function; VESKARO_FUZZ_ENTRY names it.
#include "fuzzentries.h"

#include <QApplication>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Warnings about each damaged input would cost more than the input itself.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static int argc = 1;
    static char name[] = "veskaro-fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv); // reachable for the whole run
    static QTemporaryDir work;
    (void)app;
    FuzzEntry::setUp(work.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzEntry::VESKARO_FUZZ_ENTRY(data, size);
}
