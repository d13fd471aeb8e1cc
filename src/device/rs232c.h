#pragma once

#include "ticks.h"

#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Windows-compatible line-error bits kept in ErrorFlags.
constexpr uint32_t CE_RXOVER = 0x0001;
constexpr uint32_t CE_OVERRUN = 0x0002;
constexpr uint32_t CE_RXPARITY = 0x0004;
constexpr uint32_t CE_FRAME = 0x0008;
constexpr uint32_t CE_BREAK = 0x0010;

// The one channel to the tester: an RS-232C port opened by number, used strictly command and
// reply. Every operation takes the (re-entrant) lock and never raises; results are booleans
// and counts. Reads never wait: they take only what is already queued.
//
// A device that vanishes while open (USB adapter pulled, emulator gone) is closed underneath at
// the first fatal error, but the port stays open to its users, as a handle to a vanished device
// does: reads and writes fail until the same device path can be opened again, which is tried at
// most once a second.
class TRs232c {
public:
    TRs232c();
    ~TRs232c();
    TRs232c(const TRs232c &) = delete;
    TRs232c &operator=(const TRs232c &) = delete;

    static constexpr int MaxWriteCount = 2047;
    static constexpr int ReadLimit = 8182; // requested counts from here on read nothing
    static constexpr int ReceiveQueueSize = 8192;
    static constexpr int TransmitQueueSize = 2048;

    // Closes any open device, then opens and configures COM<port>; true when open afterwards.
    bool Open(int port, uint32_t baudRate, uint8_t byteSize, uint8_t parity);
    void Close();
    bool IsOpen() const;
    // Sends every byte, paced at 11 bit times per byte, giving up after 5 s without progress.
    // A count above 2047 sends nothing and fails; a closed port "succeeds" without sending.
    bool Write(int count, const char *bytes);
    // Takes at most `count` queued bytes; `count` becomes the number read. True when no line
    // error is pending afterwards.
    bool Read(int &count, char *buffer);
    // Queued byte count; -1 when it cannot be read (device gone), -2 when a line error is pending.
    int InQueueCount();
    // Clears ErrorFlags and empties both queues.
    void Purge();
    void SetRts();

    // Records line errors found outside the serial driver's own reporting; they surface through
    // InQueueCount like those of the driver.
    void NoteLineErrors(uint32_t flags);

    // Runs from the event loop whenever bytes have arrived (never from inside a call of this
    // class's operations that the caller made); one callback, replaced by the next.
    void SetDataArrived(std::function<void()> callback);
    // True when the queued bytes hold a CR LF; takes nothing from the queue.
    bool QueuedLineComplete();

    // True while the port is open but its device is gone (reads and writes fail meanwhile).
    bool DeviceLost() const;
    // Number of successful opens so far; lets a waiting transaction notice a close and reopen.
    uint64_t OpenGeneration() const;

    int32_t Port = 1;
    uint32_t BaudRate = 9600;
    uint8_t Parity = 0;
    uint8_t ByteSize = 8;
    uint32_t ErrorFlags = 0;

    struct CommTimeouts {
        uint32_t ReadIntervalTimeout = 0;
        uint32_t ReadTotalTimeoutMultiplier = 0;
        uint32_t ReadTotalTimeoutConstant = 0;
        uint32_t WriteTotalTimeoutMultiplier = 0;
        uint32_t WriteTotalTimeoutConstant = 0;
    } Timeouts;

    TTickCountEx Ticks;

    // Read/write total multiplier in ms per byte for a baud rate: trunc(1000 / (baud div 10) + 2).
    static uint32_t TimeoutMultiplier(uint32_t baudRate);

private:
    bool openDevice(const QString &path, uint32_t baudRate, uint8_t byteSize, uint8_t parity);
    void closeDevice();
    void deviceFailed();
    bool deviceAlive();
    uint32_t takeLineErrors();
    // Takes count (> 0, at most what is queued) bytes off the device; the number taken, -1 on failure.
    int takeQueued(char *buffer, int count);
    // Moves the bytes the driver holds into the device's own queue, where the platform keeps
    // one; false when the device no longer answers.
    bool takeFromDriver();

    // The open device of this platform's serial interface (one back-end file per platform).
    struct Device;
    struct DeviceDeleter {
        void operator()(Device *d) const;
    };

    mutable QReadWriteLock Lock{QReadWriteLock::Recursive};
    std::unique_ptr<Device, DeviceDeleter> m_device;
    // The port as its users see it ("Handle"). Changed under Lock; atomic so that IsOpen, asked
    // for every sample (a replay asks 14,400 times), needs no lock.
    std::atomic<bool> m_open{false};
    bool m_lost = false; // open, but the device vanished
    QString m_path;      // device path of the open port, for reopening
    int64_t m_lastReopenMs = 0;
    uint64_t m_generation = 0;
    uint32_t m_pendingErrors = 0;
    std::function<void()> m_dataArrived;
    int m_inOperation = 0; // readyRead raised inside our own reads is not news for the caller
    struct Counters {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    } m_counters;
    bool m_haveCounters = false;
};
