#pragma once

// The emulator's end of the serial link: a pseudo-terminal whose slave side is published as the
// symlink <config>/Korvel/ports/COM<N>, which the program opens like any serial device.

#include <QByteArray>
#include <QString>

namespace tester {

class PtyPort {
public:
    PtyPort() = default;
    ~PtyPort();
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;

    // Opens the master (non-blocking) and keeps its own slave descriptor open in raw 9600 8N1 mode.
    // Returns an error text, empty on success.
    QString open();
    // Creates linkPath's folder and points linkPath at the slave, replacing an earlier symlink there.
    QString publish(const QString &linkPath);
    // Removes the link if it still points at this slave; safe to call more than once.
    void unpublish();
    // Removes the link and closes both ends: a client holding the slave sees a hang-up, as when a USB
    // adapter is pulled. open() may be called again afterwards for a new pseudo-terminal.
    void close();
    bool isOpen() const { return m_master >= 0; }

    int masterFd() const { return m_master; }
    QByteArray slavePath() const { return m_slavePath; }
    QString linkPath() const { return m_link; }

private:
    int m_master = -1;
    int m_slave = -1;
    QByteArray m_slavePath;
    QString m_link;
};

} // namespace tester
