#pragma once

#include <cstdint>

// High-resolution counters for every time limit of the device link. They count from the
// monotonic clock, never from the wall clock, so a clock change cannot stretch a deadline.
class TTickCountEx {
public:
    TTickCountEx();

    int64_t GetTickCountNs() const;
    int64_t GetTickCountUs() const;
    int64_t GetTickCountMs() const;

    int64_t Frequency = 0; // counts per second; 0 when the counter is unusable
    long double NsPerCount = 0;
    long double UsPerCount = 0;
    long double MsPerCount = 0;

private:
    int64_t scaled(long double factor) const;
};

// Process-wide microsecond and millisecond counts (same origin as TTickCountEx).
int64_t GetTickCountUs();
int64_t GetTickCountMs();
