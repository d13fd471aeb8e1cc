/*
 * Open, Close and Read all take the write lock, which they share with the platform back end. Open
 * closes any device first and resolves the port number to a path. Only on success does it set the
 * timeouts, remember the path for reopening, bump the generation and purge. Read asks InQueueCount
 * first, which may reopen a lost device or report line errors.
 */
#include "rs232c.h"

#include "portpath.h"

// The platform-neutral half of the port: opening by number, the state its users see and the
// time-out rule. The device itself is in rs232c_<platform>.cpp.

TRs232c::TRs232c() = default;

TRs232c::~TRs232c() {
    closeDevice();
}

// 9600 baud gives 960 bytes a second: 1000 / 960 + 2 = 3.04, truncated to 3 ms per byte; below 10
// baud it is 0 rather than a division by zero.
uint32_t TRs232c::TimeoutMultiplier(uint32_t baudRate) {
    const uint32_t perTen = baudRate / 10;
    if (perTen == 0) return 0;
    return uint32_t(1000.0 / perTen + 2);
}

// Flags gather here until the next takeLineErrors collects them.
void TRs232c::NoteLineErrors(uint32_t flags) {
    QWriteLocker locker(&Lock);
    m_pendingErrors |= flags;
}

bool TRs232c::Open(int port, uint32_t baudRate, uint8_t byteSize, uint8_t parity) {
    bool opened = false;
    {
        QWriteLocker locker(&Lock);
        closeDevice();
        // Cleared before the attempt, so a failed open leaves the port closed even if it was open
        // before.
        m_open = false;
        m_lost = false;
        const QString path = serialPortDevicePath(port);
        if (openDevice(path, baudRate, byteSize, parity)) {
            const uint32_t multiplier = TimeoutMultiplier(baudRate);
            Timeouts = {0, multiplier, 100, multiplier, 100};
            m_open = true;
            m_path = path;
            ++m_generation;
            Port = port;
            BaudRate = baudRate;
            Parity = parity;
            ByteSize = byteSize;
            Purge();
            opened = true;
        }
    }
    // On a failed open m_open is false and this does nothing.
    SetRts();
    return opened;
}

void TRs232c::Close() {
    QWriteLocker locker(&Lock);
    closeDevice();
    m_open = false;
    m_lost = false;
}

bool TRs232c::IsOpen() const {
    return m_open;
}

bool TRs232c::DeviceLost() const {
    QReadLocker locker(&Lock);
    return m_open && m_lost;
}

uint64_t TRs232c::OpenGeneration() const {
    QReadLocker locker(&Lock);
    return m_generation;
}

void TRs232c::SetDataArrived(std::function<void()> callback) {
    m_dataArrived = std::move(callback);
}

bool TRs232c::Read(int &count, char *buffer) {
    QWriteLocker locker(&Lock);
    // ErrorFlags is left unchanged, so the result still reports any earlier error.
    if (!m_open || count <= 0 || count >= ReadLimit) {
        count = 0;
    } else if (ErrorFlags != 0) {
        count = 0; // an unpurged line error keeps the queue untrusted
    } else {
        const int waiting = InQueueCount();
        // A negative count (-1 or -2) sets bit 1, so reads keep failing until Purge clears
        // ErrorFlags.
        if (waiting < 0) {
            ErrorFlags |= 1;
            count = 0;
        } else if (waiting == 0) {
            count = 0;
        } else {
            const int n = takeQueued(buffer, qMin(count, waiting));
            if (n < 0) {
                ErrorFlags = 1;
                count = 0;
            } else {
                count = n;
            }
        }
    }
    return ErrorFlags == 0;
}
