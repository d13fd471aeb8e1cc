// veskaro-tester: a leak tester on a pseudo-terminal, for the demo and the end-to-end tests.

#include "emulator.h"
#include "script.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veskaro-tester"));

    tester::Options opt;
    bool help = false;
    bool list = false;
    const QString err = tester::parseOptions(QCoreApplication::arguments(), &opt, &help, &list);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "veskaro-tester: %s (see --help)\n", qPrintable(err));
        return 2;
    }
    if (help) {
        std::fputs(qPrintable(tester::helpText()), stdout);
        return 0;
    }
    if (list) {
        for (const auto &s : tester::scenarios())
            std::printf("%s\t%s\n", s.name, s.description);
        return 0;
    }

    tester::TesterEmulator emulator(opt);
    if (const QString e = emulator.start(); !e.isEmpty()) {
        std::fprintf(stderr, "veskaro-tester: %s\n", qPrintable(e));
        return 1; // the port's destructor removes a link that was already published
    }
    return app.exec();
}
