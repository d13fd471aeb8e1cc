/*
 * Turns CLOCK_MONOTONIC nanosecond readings into ns, µs and ms counts. TTickCountEx fills its own
 * factors when it is constructed; the free functions share g_factors, which they fill on first
 * use. A failed clock read gives 0. A failed factor setup beeps and leaves the factors at zero, so
 * every count then reads 0.
 */
#include "ticks.h"

#include "sound.h"

#include <ctime>

namespace {

// The counter is CLOCK_MONOTONIC in nanoseconds, so its frequency is fixed at 1e9.
bool readCounter(int64_t &counter) {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    counter = int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return true;
}

bool readFrequency(int64_t &frequency) {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0) return false;
    // Only the success of clock_getres is checked: the resolution it reports is ignored and one
    // count stays one nanosecond.
    frequency = 1000000000LL;
    return true;
}

struct Factors {
    int64_t frequency = 0;
    long double ns = 0, us = 0, ms = 0;
};

void fillFactors(Factors &f) {
    if (readFrequency(f.frequency) && f.frequency > 0) {
        f.ns = 1e9L / f.frequency;
        f.us = 1e6L / f.frequency;
        f.ms = 1000.0L / f.frequency;
    } else {
        Beep(2000, 50);
        f = Factors{};
    }
}

Factors g_factors; // filled on first use

int64_t processWide(long double Factors::*factor) {
    int64_t counter = 0;
    if (!readCounter(counter)) return 0;
    auto value = int64_t(counter * (g_factors.*factor));
    // g_factors starts at zero, so the first call yields 0; it then fills them and converts again,
    // e.g. counter 2,500,000,000 × 1e-6 = 2500 ms.
    if (value == 0) {
        fillFactors(g_factors);
        value = int64_t(counter * (g_factors.*factor));
    }
    return value;
}

} // namespace

TTickCountEx::TTickCountEx() {
    Factors f;
    fillFactors(f);
    Frequency = f.frequency;
    NsPerCount = f.ns;
    UsPerCount = f.us;
    MsPerCount = f.ms;
}

int64_t TTickCountEx::scaled(long double factor) const {
    int64_t counter = 0;
    if (!readCounter(counter)) return 0;
    return int64_t(counter * factor);
}

int64_t TTickCountEx::GetTickCountNs() const {
    return scaled(NsPerCount);
}
int64_t TTickCountEx::GetTickCountUs() const {
    return scaled(UsPerCount);
}
int64_t TTickCountEx::GetTickCountMs() const {
    return scaled(MsPerCount);
}

int64_t GetTickCountUs() {
    return processWide(&Factors::us);
}
int64_t GetTickCountMs() {
    return processWide(&Factors::ms);
}
