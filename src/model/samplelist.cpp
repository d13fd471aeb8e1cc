/*
 * Helpers over a sample list: elapsed time as text, the sample just before a time, and the value
 * between two samples on the line through them.
 */
#include "samplelist.h"

#include <QString>

#include <cstdint>
#include <cstdio>

QString FormatElapsed(TDateTime from, TDateTime to) {
    // The divisor written with seven digits is slightly below 1/86400, so whole seconds never
    // come out one short.
    int64_t s = int64_t((to - from) / 0.00001157407);
    QString text;
    if (s < 0) {
        text = QStringLiteral("-");
        s = -s;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (long long)(s / 3600), (long long)(s % 3600 / 60),
                  (long long)(s % 60));
    return text + QLatin1String(buf);
}

// Halves the window while it spans more than 20 samples, keeping lo at a sample not later than t,
// then scans the rest; for times 1, 2, 3 and t = 2.5 the scan stops at index 2 and returns 1.
int FindDataIndex(const TDataList &list, TDateTime t) {
    const int count = list.GetCount();
    if (count == 0) return -1;
    int lo = 0, hi = count;
    while (hi - lo > 20) {
        const int half = (hi - lo) / 2;
        if (!(list.at(lo + half).time > t))
            lo += half;
        else
            hi = lo + half;
    }
    // The first sample not earlier than t ends the scan, and the one before it is the answer.
    for (int i = lo; i < hi; ++i)
        if (!(list.at(i).time < t)) return i == 0 ? 0 : i - 1;
    return hi - 1;
}

double InterpolateValue(const TDataList &list, int i, int j, TDateTime t) {
    const int count = list.GetCount();
    if (i < 0 || i >= count) return 0.0;
    const _data_item &a = list.at(i);
    if (j < 0 || j >= count) return a.value;
    const _data_item &b = list.at(j);
    const double dt = b.time - a.time;
    // For example, samples (0, 10) and (2, 20) with t = 1 give r = 0.5 and a value of 15.
    const double r = dt == 0 ? 1.0 : (t - a.time) / dt;
    return a.value - (a.value - b.value) * r;
}
