#pragma once

#include <QStringList>

namespace bench {

// adddata, thin, save, load, live, startup (see scripts/bench.sh); -1 for another command.
int runApp(const QString &command, const QStringList &args);
// The child process of the start-up benchmark: the program's own start, reporting when shown.
int runStartupChildProcess();
// Called by the benchmark's application after every event it handled.
void afterEvent();

} // namespace bench
