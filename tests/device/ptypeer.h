#pragma once

// The far end of a pseudo-terminal published as COM<n>, for tests that talk to TRs232c
// directly: bytes written here arrive at the port, bytes the port sends can be read here.
#include "portpath.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class PtyPeer {
public:
    explicit PtyPeer(int port) : m_port(port) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
        // Holding the slave open keeps the master readable before the port is opened.
        m_slave = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        termios tio{};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        QDir().mkpath(portLinkFolder());
        QFile::remove(portLinkPath(port));
        m_ok = QFile::link(m_slavePath, portLinkPath(port));
    }
    ~PtyPeer() { vanish(); }

    bool ok() const { return m_ok; }

    void send(const QByteArray &bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (errno == EAGAIN)
                QThread::msleep(1);
            else
                return;
        }
    }

    // Everything the port sent within `ms` (stops early once `expected` bytes arrived).
    QByteArray receive(int ms, qsizetype expected = -1) {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && (expected < 0 || got.size() < expected)) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n > 0) got.append(buf, n);
            }
        }
        return got;
    }

    // The device disappears as when its adapter is pulled; the link is left dangling.
    void vanish() {
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
        m_slave = m_master = -1;
    }

    void unlink() { QFile::remove(portLinkPath(m_port)); }

private:
    int m_port;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    bool m_ok = false;
};
