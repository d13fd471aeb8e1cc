// veskaro-bench: the performance benchmarks, one command per run (see scripts/bench.sh).
#include "appbench.h"
#include "chartbench.h"
#include "registerbench.h"
#include "soakbench.h"

#include "memorypolicy.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <cstring>

namespace {

// Delivers each event as QApplication does, then calls bench::afterEvent, so the benchmarks have a
// hook that runs after every event passing through notify.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        // The event is handled first and its result returned unchanged; afterEvent runs only once
        // the receiver is done with it.
        const bool handled = QApplication::notify(receiver, event);
        bench::afterEvent();
        return handled;
    }
};

} // namespace

int main(int argc, char *argv[]) {
    // As the program starts.
    KeepFreedMemory();
    // Matched on the raw argv before any application object exists, so this mode returns without
    // constructing BenchApplication.
    if (argc >= 2 && std::strcmp(argv[1], "startup-child") == 0) return bench::runStartupChildProcess();
    BenchApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Veskaro"));
    const QStringList all = app.arguments();
    if (all.size() < 2) {
        std::fprintf(
            stderr,
            "usage: veskaro-bench "
            "chart|plot|adddata|thin|save|load|live|startup|soak|register|register-read|report ...\n");
        return 2;
    }
    const QString command = all[1];
    const QStringList args = all.mid(2);
    if (command == QLatin1String("chart")) return bench::runChart(args);
    if (command == QLatin1String("plot")) return bench::runPlot(args);
    if (command == QLatin1String("soak")) return bench::runSoak(args);
    if (command == QLatin1String("register")) return bench::runRegister(args);
    if (command == QLatin1String("report")) return bench::runReport(args);
    if (command == QLatin1String("register-read")) return bench::runRegisterRead(args);
    // Any other command goes to runApp, where -1 means it knows no command by that name; that case
    // and the usage error both exit with 2.
    const int rc = bench::runApp(command, args);
    if (rc == -1) std::fprintf(stderr, "unknown command %s\n", qPrintable(command));
    return rc == -1 ? 2 : rc;
}
