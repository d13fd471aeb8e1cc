#pragma once

// A small timing harness: wall-clock samples, their median, and one JSON object per result
// line on standard output, which bench/report.py turns into the tables of docs/performance.md.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// CPU time of the whole process in milliseconds: steadier than the wall clock on a shared
// machine, and equal to it when the process has a core to itself.
inline double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// One result: what was measured (bench, subject, case, n), its median and every run.
inline void report(const QString &benchName, const QString &subject, const QString &caseName, double n,
                   const QString &unit, const std::vector<double> &runs, QJsonObject extra = {}) {
    QJsonObject o = extra;
    o[QStringLiteral("bench")] = benchName;
    o[QStringLiteral("subject")] = subject;
    o[QStringLiteral("case")] = caseName;
    o[QStringLiteral("n")] = n;
    o[QStringLiteral("unit")] = unit;
    o[QStringLiteral("median")] = median(runs);
    o[QStringLiteral("min")] = runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end());
    QJsonArray all;
    for (double r : runs)
        all.append(r);
    o[QStringLiteral("runs")] = all;
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Peak resident set size of this process in bytes (VmHWM), 0 when unknown.
long long peakRssBytes();
// Current resident set size in bytes (VmRSS), 0 when unknown.
long long rssBytes();

} // namespace bench
