// rs232c.h first: windows.h defines the CE_* line-error bits as macros of the same values.
#include "rs232c.h"

#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

// The device through the Windows serial interface itself (CreateFileW, SetCommState, ReadFile,
// WriteFile, ClearCommError). QSerialPort is not used here: under Wine it is never told that
// bytes arrived, while these calls work on every Windows and under Wine alike.
//
// Bytes are taken from the driver into a queue of our own (at most the receive queue's size) so
// that a reply can be looked at before it is read, as the Linux back end's buffer allows.
namespace {

constexpr int ReopenIntervalMs = 1000;
constexpr int NoProgressLimitMs = 5000;
constexpr int ArrivalPollMs = 10;

} // namespace

struct TRs232c::Device {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DCB dcb{};
    COMSTAT stat{};
    QByteArray received;
    QTimer *poll = nullptr; // notices arrivals: Windows signals them only to overlapped waits
};

void TRs232c::DeviceDeleter::operator()(Device *d) const {
    if (d->handle != INVALID_HANDLE_VALUE) CloseHandle(d->handle);
    if (d->poll) {
        d->poll->stop();
        QObject::disconnect(d->poll, nullptr, nullptr, nullptr);
        // The deleter may run inside the timer's own slot.
        d->poll->deleteLater();
    }
    delete d;
}

namespace {

// The line settings of the tester: binary, DTR and RTS held on, no handshaking of any kind.
void fillLineSettings(DCB &dcb, uint32_t baudRate, uint8_t byteSize, uint8_t parity) {
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = baudRate;
    dcb.fBinary = TRUE;
    dcb.fParity = parity != 0;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = 1;
    dcb.XoffLim = 1;
    dcb.ByteSize = byteSize;
    dcb.Parity = parity;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0;
    dcb.XoffChar = 1;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
}

} // namespace

bool TRs232c::openDevice(const QString &path, uint32_t baudRate, uint8_t byteSize, uint8_t parity) {
    if (path.isEmpty() || byteSize < 5 || byteSize > 8 || parity > 4) return false;
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()),
                                 GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::unique_ptr<Device, DeviceDeleter> device(new Device);
    device->handle = h;
    if (!SetupComm(h, ReceiveQueueSize, TransmitQueueSize)) return false;
    if (!GetCommState(h, &device->dcb)) return false;
    fillLineSettings(device->dcb, baudRate, byteSize, parity);
    if (!SetCommState(h, &device->dcb)) return false;
    const DWORD multiplier = TimeoutMultiplier(baudRate);
    COMMTIMEOUTS timeouts{0, multiplier, 100, multiplier, 100};
    SetCommTimeouts(h, &timeouts); // as the original: a driver that refuses keeps its own

    device->poll = new QTimer;
    device->poll->setInterval(ArrivalPollMs);
    QObject::connect(device->poll, &QTimer::timeout, [this] {
        bool news = false;
        {
            QWriteLocker locker(&Lock);
            if (!m_device || m_lost || m_inOperation != 0) return;
            const qsizetype before = m_device->received.size();
            ++m_inOperation;
            const bool alive = takeFromDriver();
            --m_inOperation;
            if (!alive) {
                deviceFailed();
                return;
            }
            news = m_device->received.size() > before;
        }
        if (news && m_dataArrived) m_dataArrived();
    });
    device->poll->start();
    m_device = std::move(device);
    m_pendingErrors = 0;
    return true;
}

// Moves what the driver holds into our queue; false when the device no longer answers.
bool TRs232c::takeFromDriver() {
    DWORD errors = 0;
    if (!ClearCommError(m_device->handle, &errors, &m_device->stat)) return false;
    m_pendingErrors |= errors;
    const qsizetype room = ReceiveQueueSize - m_device->received.size();
    const DWORD waiting = m_device->stat.cbInQue;
    if (waiting == 0 || room <= 0) return true;
    const DWORD want = DWORD(std::min<qsizetype>(room, qsizetype(waiting)));
    const qsizetype at = m_device->received.size();
    m_device->received.resize(at + want);
    DWORD got = 0;
    const bool ok = ReadFile(m_device->handle, m_device->received.data() + at, want, &got, nullptr);
    m_device->received.truncate(at + (ok ? qsizetype(got) : 0));
    return ok;
}

void TRs232c::closeDevice() {
    m_device.reset();
}

// A vanished device (USB adapter pulled) fails every call; close it and wait for it to return.
void TRs232c::deviceFailed() {
    if (m_lost || !m_device) return;
    m_lost = true;
    m_lastReopenMs = Ticks.GetTickCountMs();
    m_device.reset();
}

bool TRs232c::deviceAlive() {
    if (!m_open) return false;
    if (!m_lost) return true;
    const int64_t now = Ticks.GetTickCountMs();
    if (now - m_lastReopenMs < ReopenIntervalMs) return false;
    m_lastReopenMs = now;
    if (openDevice(m_path, BaudRate, ByteSize, Parity)) {
        m_lost = false;
        EscapeCommFunction(m_device->handle, SETRTS);
        PurgeComm(m_device->handle, PURGE_RXCLEAR);
        PurgeComm(m_device->handle, PURGE_TXCLEAR);
        return true;
    }
    return false;
}

uint32_t TRs232c::takeLineErrors() {
    const uint32_t flags = m_pendingErrors;
    m_pendingErrors = 0;
    return flags;
}

void TRs232c::SetRts() {
    QWriteLocker locker(&Lock);
    if (m_open && m_device) EscapeCommFunction(m_device->handle, SETRTS);
}

void TRs232c::Purge() {
    QWriteLocker locker(&Lock);
    ErrorFlags = 0;
    if (m_open && m_device) {
        m_device->received.clear();
        // Two calls, receive first, as the line driver has always been purged.
        PurgeComm(m_device->handle, PURGE_RXCLEAR);
        PurgeComm(m_device->handle, PURGE_TXCLEAR);
    }
}

bool TRs232c::QueuedLineComplete() {
    QWriteLocker locker(&Lock);
    if (!m_open || !m_device || m_lost) return false;
    if (!takeFromDriver()) {
        deviceFailed();
        return false;
    }
    return m_device->received.contains("\r\n");
}

int TRs232c::InQueueCount() {
    QWriteLocker locker(&Lock);
    ++m_inOperation;
    const auto leave = qScopeGuard([this] { --m_inOperation; });
    if (!m_open) return 0;
    if (!deviceAlive()) return -1;
    if (!takeFromDriver()) {
        deviceFailed();
        return -1;
    }
    if (const uint32_t errors = takeLineErrors()) {
        ErrorFlags = errors;
        return -2;
    }
    return int(m_device->received.size());
}

int TRs232c::takeQueued(char *buffer, int count) {
    memcpy(buffer, m_device->received.constData(), size_t(count));
    m_device->received.remove(0, count);
    return count;
}

bool TRs232c::Write(int count, const char *bytes) {
    if (count > MaxWriteCount) return false;
    if (!IsOpen()) return true;
    int64_t startMark = Ticks.GetTickCountMs();
    QWriteLocker locker(&Lock);
    if (count <= 0) return true;
    const double msPerByte = 1000.0 / BaudRate * 11; // start, 8 data, stop and a gap
    int written = 0;
    bool result = false;
    while (Ticks.GetTickCountMs() - startMark < NoProgressLimitMs) {
        // A closed port or a vanished device cannot make progress: fail now rather than
        // holding the user interface for the whole limit.
        if (!m_open || !deviceAlive() || !m_device) break;
        const int64_t callMark = Ticks.GetTickCountMs();
        DWORD n = 0;
        if (!WriteFile(m_device->handle, bytes + written, DWORD(count - written), &n, nullptr)) {
            written += int(n);
            if (n > 0) startMark = Ticks.GetTickCountMs();
            if (GetLastError() == ERROR_INVALID_HANDLE || GetLastError() == ERROR_BAD_COMMAND ||
                GetLastError() == ERROR_DEVICE_NOT_CONNECTED || GetLastError() == ERROR_OPERATION_ABORTED)
                deviceFailed();
            QThread::msleep(10);
            continue;
        }
        // The bytes must have had time to leave the line before we go on.
        while (n > 0 && callMark + n * msPerByte >= double(Ticks.GetTickCountMs()))
            QThread::msleep(10);
        if (n > 0) startMark = Ticks.GetTickCountMs();
        written += int(n);
        if (!FlushFileBuffers(m_device->handle)) break;
        if (written >= count) {
            result = true;
            break;
        }
    }
    return result;
}
