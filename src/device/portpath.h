#pragma once

#include <QString>

// Serial port numbers (COM1..COM99) name devices. On Windows port n is \\.\COMn. On Linux they
// map to devices through links in the user's config folder: <config>/Korvel/ports/COM<n> -> the
// device; without such a link, port n is /dev/ttyS<n-1>. A USB adapter is linked by hand the
// same way; the tester emulator publishes its pseudo-terminal there. (Windows has no links:
// the two link functions give empty paths there.)
QString portLinkFolder();
QString portLinkPath(int port);
QString serialPortDevicePath(int port); // empty for port numbers below 1
