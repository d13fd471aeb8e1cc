#include "portpath.h"

#include <QFileInfo>
#include <QStandardPaths>

QString portLinkFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Korvel/ports");
}

QString portLinkPath(int port) {
    return portLinkFolder() + QStringLiteral("/COM") + QString::number(port);
}

QString serialPortDevicePath(int port) {
    if (port < 1) return {};
    const QFileInfo link(portLinkPath(port));
    // A dangling link still names the user's choice: opening it fails rather than silently
    // reaching another device.
    if (link.isSymLink() || link.exists()) return link.filePath();
    return QStringLiteral("/dev/ttyS") + QString::number(port - 1);
}
