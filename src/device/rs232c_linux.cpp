#include "rs232c.h"

#include <QScopeGuard>
#include <QSerialPort>
#include <QThread>

#include <linux/serial.h>
#include <sys/ioctl.h>

// The device through QSerialPort; line errors from the UART's own counters.
namespace {

constexpr int ReopenIntervalMs = 1000;
constexpr int NoProgressLimitMs = 5000;

bool toQt(uint8_t byteSize, QSerialPort::DataBits &bits) {
    if (byteSize < 5 || byteSize > 8) return false;
    bits = QSerialPort::DataBits(byteSize);
    return true;
}

// Parity codes as the tester's callers pass them: 0 none, 1 odd, 2 even, 3 mark, 4 space.
bool toQt(uint8_t parity, QSerialPort::Parity &p) {
    static const QSerialPort::Parity map[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                              QSerialPort::EvenParity, QSerialPort::MarkParity,
                                              QSerialPort::SpaceParity};
    if (parity > 4) return false;
    p = map[parity];
    return true;
}

} // namespace

struct TRs232c::Device : QSerialPort {};

void TRs232c::DeviceDeleter::operator()(Device *d) const {
    delete d;
}

bool TRs232c::openDevice(const QString &path, uint32_t baudRate, uint8_t byteSize, uint8_t parity) {
    QSerialPort::DataBits bits;
    QSerialPort::Parity qtParity;
    if (path.isEmpty() || !toQt(byteSize, bits) || !toQt(parity, qtParity)) return false;
    std::unique_ptr<Device, DeviceDeleter> device(new Device);
    device->setPortName(path);
    if (!device->open(QIODevice::ReadWrite)) return false;
    // The receive queue of the original line driver; Qt stops reading beyond it and the rest
    // waits in the kernel.
    device->setReadBufferSize(ReceiveQueueSize);
    const bool configured = device->setBaudRate(qint32(baudRate)) && device->setDataBits(bits) &&
                            device->setParity(qtParity) && device->setStopBits(QSerialPort::OneStop) &&
                            device->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        device->close();
        return false;
    }
    // DTR held on. A pseudo-terminal has no modem lines ("Inappropriate ioctl"): only there
    // is the refusal harmless.
    if (!device->setDataTerminalReady(true) && device->error() != QSerialPort::UnsupportedOperationError) {
        device->close();
        return false;
    }
    device->clearError();
    QObject::connect(device.get(), &QSerialPort::errorOccurred, device.get(),
                     [this](QSerialPort::SerialPortError error) {
                         switch (error) {
                         case QSerialPort::ResourceError:
                         case QSerialPort::ReadError:
                         case QSerialPort::WriteError:
                             deviceFailed();
                             break;
                         default:
                             break;
                         }
                     });
    QObject::connect(device.get(), &QSerialPort::readyRead, device.get(), [this] {
        if (m_dataArrived && m_inOperation == 0) m_dataArrived();
    });
    m_device = std::move(device);
    m_haveCounters = false;
    takeLineErrors(); // start the line-error counters from the device's present state
    m_pendingErrors = 0;
    return true;
}

void TRs232c::closeDevice() {
    if (!m_device) return;
    // Disconnect first: closing a failed device may report errors once more.
    QObject::disconnect(m_device.get(), nullptr, nullptr, nullptr);
    m_device->close();
    m_device.reset();
}

// A vanished device makes the driver report errors in a tight loop while it still looks open;
// close it once the current signal has returned and wait for the device to come back.
void TRs232c::deviceFailed() {
    if (m_lost || !m_device) return;
    m_lost = true;
    m_lastReopenMs = Ticks.GetTickCountMs();
    QSerialPort *failed = m_device.get();
    QObject::disconnect(failed, nullptr, nullptr, nullptr);
    QSerialPort *released = m_device.release();
    QMetaObject::invokeMethod(
        released,
        [released]() {
            released->close();
            released->deleteLater();
        },
        Qt::QueuedConnection);
}

bool TRs232c::deviceAlive() {
    if (!m_open) return false;
    if (!m_lost) return true;
    const int64_t now = Ticks.GetTickCountMs();
    if (now - m_lastReopenMs < ReopenIntervalMs) return false;
    m_lastReopenMs = now;
    if (openDevice(m_path, BaudRate, ByteSize, Parity)) {
        m_lost = false;
        m_device->setRequestToSend(true);
        m_device->clear(QSerialPort::AllDirections);
        m_device->clearError();
        return true;
    }
    return false;
}

uint32_t TRs232c::takeLineErrors() {
    uint32_t flags = m_pendingErrors;
    m_pendingErrors = 0;
    // Real UARTs count framing, overrun, parity and break conditions; a growing counter is a
    // line error since the last look. Pseudo-terminals have no counters and report none.
    serial_icounter_struct ic{};
    if (m_device && ::ioctl(int(m_device->handle()), TIOCGICOUNT, &ic) == 0) {
        const Counters now{ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
        if (m_haveCounters) {
            if (now.frame != m_counters.frame) flags |= CE_FRAME;
            if (now.overrun != m_counters.overrun) flags |= CE_OVERRUN;
            if (now.parity != m_counters.parity) flags |= CE_RXPARITY;
            if (now.brk != m_counters.brk) flags |= CE_BREAK;
            if (now.bufOverrun != m_counters.bufOverrun) flags |= CE_RXOVER;
        }
        m_counters = now;
        m_haveCounters = true;
    }
    return flags;
}

void TRs232c::SetRts() {
    QWriteLocker locker(&Lock);
    if (m_open && m_device) {
        m_device->setRequestToSend(true); // refused by pseudo-terminals, harmlessly
        m_device->clearError();
    }
}

void TRs232c::Purge() {
    QWriteLocker locker(&Lock);
    ErrorFlags = 0;
    if (m_open && m_device) {
        m_device->clear(QSerialPort::Input);
        m_device->clear(QSerialPort::Output);
    }
}

bool TRs232c::QueuedLineComplete() {
    QWriteLocker locker(&Lock);
    if (!m_open || !m_device || m_lost) return false;
    const qint64 n = m_device->bytesAvailable();
    return n >= 2 && m_device->peek(qMin<qint64>(n, ReceiveQueueSize)).contains("\r\n");
}

int TRs232c::InQueueCount() {
    QWriteLocker locker(&Lock);
    ++m_inOperation;
    const auto leave = qScopeGuard([this] { --m_inOperation; });
    if (!m_open) return 0;
    if (!deviceAlive()) return -1;
    // Collect what the line delivered since the event loop last looked, without waiting.
    if (m_device->bytesAvailable() < ReceiveQueueSize) {
        m_device->waitForReadyRead(0);
        if (!m_device) return -1; // failed while reading
        if (m_device->error() == QSerialPort::TimeoutError) m_device->clearError();
    }
    if (const uint32_t errors = takeLineErrors()) {
        ErrorFlags = errors;
        return -2;
    }
    return int(m_device->bytesAvailable());
}

int TRs232c::takeQueued(char *buffer, int count) {
    return int(m_device->read(buffer, count));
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
    bool queued = false;
    while (Ticks.GetTickCountMs() - startMark < NoProgressLimitMs) {
        // A closed port or a vanished device cannot make progress: fail now rather than
        // holding the user interface for the whole limit.
        if (!m_open || !deviceAlive() || !m_device) break;
        const int64_t callMark = Ticks.GetTickCountMs();
        if (!queued) {
            if (m_device->write(bytes + written, count - written) != count - written) {
                QThread::msleep(10);
                continue;
            }
            queued = true;
        }
        const qint64 before = m_device->bytesToWrite();
        m_device->flush();
        if (!m_device) // failed while writing
            break;
        const int n = int(before - m_device->bytesToWrite());
        // The bytes must have had time to leave the line before we go on.
        while (n > 0 && callMark + n * msPerByte >= double(Ticks.GetTickCountMs()))
            QThread::msleep(10);
        if (n > 0) startMark = Ticks.GetTickCountMs();
        written += n;
        if (written >= count) {
            result = true;
            break;
        }
        if (n == 0) QThread::msleep(10);
    }
    return result;
}
