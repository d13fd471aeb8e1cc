#include "ptyport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tester {

namespace {

QString sysError(const char *what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

PtyPort::~PtyPort() {
    close();
}

void PtyPort::close() {
    unpublish();
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    m_slave = m_master = -1;
    m_slavePath.clear();
}

QString PtyPort::open() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) return sysError("posix_openpt");
    if (::grantpt(m_master) != 0) return sysError("grantpt");
    if (::unlockpt(m_master) != 0) return sysError("unlockpt");
    const char *name = ::ptsname(m_master);
    if (!name) return sysError("ptsname");
    m_slavePath = name;
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // Non-blocking, so that a client that never reads cannot stall the emulator once the pty buffer fills.
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    // Holding the slave open keeps master reads from failing with EIO while no client has the port open.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) return sysError("open slave");
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0) return sysError("tcgetattr");
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // Raw before publishing: a client that opens the link at once must not see echo or CR/LF mapping.
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0) return sysError("tcsetattr");
    return {};
}

QString PtyPort::publish(const QString &linkPath) {
    const QFileInfo info(linkPath);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("cannot create folder %1").arg(info.absolutePath());
    const QByteArray link = QFile::encodeName(linkPath);
    struct stat st {};
    if (::lstat(link.constData(), &st) == 0 && !S_ISLNK(st.st_mode))
        return QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath);

    // Link under a private name, then rename over the final one: a stale link is replaced in one step.
    const QByteArray temp = link + ".tmp" + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    if (::symlink(m_slavePath.constData(), temp.constData()) != 0) return sysError("symlink");
    if (::rename(temp.constData(), link.constData()) != 0) {
        const QString err = sysError("rename");
        ::unlink(temp.constData());
        return err;
    }
    m_link = linkPath;
    return {};
}

void PtyPort::unpublish() {
    if (m_link.isEmpty()) return;
    const QByteArray link = QFile::encodeName(m_link);
    m_link.clear();
    char target[4096];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    // Another emulator may have taken the port name over since; its link is not ours to remove.
    if (n > 0 && QByteArray(target, int(n)) == m_slavePath) ::unlink(link.constData());
}

} // namespace tester
