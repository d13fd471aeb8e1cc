#pragma once

#include <QStringList>

namespace bench {

// soak <samples> <ms per second> <emulator> [port]: a long inspection received through the main
// window from the tester emulator with both clocks scaled, then journal, save and load checked.
int runSoak(const QStringList &args);

} // namespace bench
