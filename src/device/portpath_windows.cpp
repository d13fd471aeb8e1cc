#include "portpath.h"

// Windows names its serial ports itself: port n is the device \\.\COMn (the form that also
// reaches COM10 and above). There are no links to follow.
QString portLinkFolder() {
    return {};
}

QString portLinkPath(int) {
    return {};
}

QString serialPortDevicePath(int port) {
    if (port < 1) return {};
    return QStringLiteral("\\\\.\\COM") + QString::number(port);
}
