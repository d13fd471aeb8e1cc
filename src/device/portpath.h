#pragma once

#include <QString>

// Serial port numbers (COM1..COM99) map to devices through links in the user's config folder:
// <config>/Korvel/ports/COM<n> -> the device. Without such a link, port n is /dev/ttyS<n-1>.
// A USB adapter is linked by hand the same way; the tester emulator publishes its
// pseudo-terminal there.
QString portLinkFolder();
QString portLinkPath(int port);
QString serialPortDevicePath(int port); // empty for port numbers below 1
