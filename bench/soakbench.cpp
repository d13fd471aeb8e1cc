// The long inspection soak: a whole day of status lines (86,400 by default) received through the
// program's own main window from the tester emulator over a pseudo-terminal, in minutes instead of
// a day. The program's clock and the emulator's run scaled alike (one second of the inspection in
// <ms per second> real milliseconds) and the polling cycle's waits are shortened to match; the
// link itself (the port, its write pacing, the reply deadlines) is the program's.
//
// Measured: samples received against the status lines sent, gaps in their times, memory beyond
// start-up (VmRSS before the receive start, VmHWM after), the longest time the user-interface
// thread did not run a 5 ms timer, the journal read back, the save (thinned) read by python3-xlrd
// and the load compared with the thinned rows. One JSON result per line on standard output,
// progress on standard error; exit status 1 when anything was lost or differs.
#include "soakbench.h"

#include "harness.h"
#include "historyform.h"
#include "inspectionbook.h"
#include "mainform.h"
#include "numtext.h"
#include "recoveryjournal.h"
#include "regfile.h"
#include "scriptedinteraction.h"
#include "sound.h"
#include "ui_mainform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace bench {

namespace {

class QuietSound : public ISound {
public:
    void beep(int, int) override {}
};

// Local time running msPerSecond real milliseconds to the second from a fixed start.
class ScaledClock : public IClock {
public:
    ScaledClock(const QDateTime &start, double msPerSecond) : m_start(toDateTime(start)), m_ms(msPerSecond) {
        m_real.start();
    }
    TDateTime now() const override {
        return m_start + double(m_real.nsecsElapsed()) / 1e6 / m_ms * OneSecond;
    }

private:
    TDateTime m_start;
    double m_ms;
    QElapsedTimer m_real;
};

// How long the event loop of this thread was kept from a timer that wants to run every 5 ms.
class StallProbe {
public:
    StallProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(int(PeriodUs / 1000));
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed() / 1000;
            if (m_last >= 0) {
                const qint64 late = now - m_last - PeriodUs;
                longestUs = std::max(longestUs, late);
                if (late > 50000) ++over50;
                ++ticks;
            }
            m_last = now;
        });
    }
    void start() {
        longestUs = over50 = ticks = 0;
        m_last = -1;
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return double(longestUs) / 1000.0; }

    static constexpr qint64 PeriodUs = 5000;
    qint64 longestUs = 0, over50 = 0, ticks = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
};

// The emulator's status lines that went out intact, payload after the "d".
QList<QByteArray> sentStatusLines(const QString &logPath) {
    QFile f(logPath);
    QList<QByteArray> lines;
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("tx d")) lines.append(l.mid(4).trimmed());
    return lines;
}

int phaseOf(const QByteArray &payload) {
    return payload.mid(2, 1).toInt(nullptr, 16);
}

// kPa of a status line with the emulator's coefficient 0x2710, to the three decimals shown.
double expectedKpa(const QByteArray &payload) {
    const double raw = double(payload.mid(4, 6).toLongLong(nullptr, 16));
    const double zero = double(payload.mid(10, 4).toLongLong(nullptr, 16));
    return RoundDigits(3, 10000 * std::max(0.0, raw - 256 * zero) / 256 * 1e-4);
}

// Sample rows of the saved workbook as python3-xlrd counts them; -1 when it cannot read it.
int xlrdSampleRows(const QString &path) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, xlrd\n"
                            "print(xlrd.open_workbook(sys.argv[1]).sheet_by_index(0).nrows - 10)\n"),
             path});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) return -1;
    return p.readAllStandardOutput().trimmed().toInt();
}

void progress(const char *format, auto... values) {
    std::fprintf(stderr, format, values...);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

int runSoak(const QStringList &args) {
    const int samples = args.value(0, QStringLiteral("86400")).toInt();
    const double msPerSecond = args.value(1, QStringLiteral("20")).toDouble();
    const QString emulator = args.value(2);
    const int port = args.value(3, QStringLiteral("43")).toInt();
    if (samples < 10 || msPerSecond <= 0 || emulator.isEmpty()) {
        std::fprintf(stderr, "usage: veskaro-bench soak <samples> <ms per second> <veskaro-tester> [port]\n");
        return 2;
    }
    // Phases 1 and 2 a 144th of the inspection each (10 minutes of a day), the check phase the
    // rest; the first judge line ends reception and is the last sample.
    const int p12 = std::max(1, samples / 144);
    const int p3 = samples - 1 - 2 * p12;

    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    const QString data = dir.path() + QStringLiteral("/data/");
    QDir().mkpath(data);
    {
        TRegFile store(QStringLiteral("Software\\Korvel\\Veskaro"));
        store.SetKeyInt(QStringLiteral("System"), QStringLiteral("LangType"), 1041);
        store.SetKeyStr(QStringLiteral("System"), QStringLiteral("DataFolder"), data);
        store.SetKeyInt(QStringLiteral("System"), QStringLiteral("COM-PORT"), port);
    }

    const QString logPath = dir.path() + QStringLiteral("/emulator.log");
    QProcess emu;
    emu.setProgram(emulator);
    emu.setArguments({QStringLiteral("--port"), QString::number(port), QStringLiteral("--scenario"),
                      QStringLiteral("leak"), QStringLiteral("--phases"),
                      QStringLiteral("%1,%1,%2,60").arg(p12).arg(p3), QStringLiteral("--time-scale"),
                      QString::number(1000.0 / msPerSecond, 'g', 17)});
    emu.setStandardOutputFile(logPath);
    emu.start();
    if (!emu.waitForStarted(5000)) return 1;
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 5000) {
        QFile f(logPath);
        if (f.open(QIODevice::ReadOnly) && f.readAll().startsWith("ready")) break;
        QThread::msleep(10);
    }

    int failures = 0;
    auto check = [&failures](bool ok, const char *what) {
        if (!ok) {
            ++failures;
            progress("soak: FAILED: %s", what);
        }
    };

    setSound(std::make_unique<QuietSound>());
    ScriptedInteraction dialogs;
    InteractionGuard guard(&dialogs);
    {
        TMainForm form;
        // The posted start-up refresh (title, port probe) runs first.
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();

        const QDateTime start(QDate(2024, 6, 12), QTime(6, 0, 0));
        ScaledClock clock(start, msPerSecond);
        form.cycle().setClock(&clock);
        form.cycle().setPace({1, 0, 5});
        TMeasurementView &view = form.view();
        const TDataList &list = view.DataList;

        const long long rss0 = rssBytes(), hwm0 = peakRssBytes();
        StallProbe probe;
        QTimer report;
        report.setInterval(1000);
        QElapsedTimer run;
        long long maxRss = rss0;
        int lastHour = 0;
        QObject::connect(&report, &QTimer::timeout, [&] {
            maxRss = std::max(maxRss, rssBytes());
            const int n = list.GetCount();
            if (n / 3600 > lastHour) {
                lastHour = n / 3600;
                progress("soak: %6d samples  %6.1f s  RSS %.1f MB  peak %.1f MB  longest stall %.1f ms", n,
                         run.elapsed() / 1000.0, rssBytes() / 1e6, peakRssBytes() / 1e6, probe.longestMs());
            }
        });

        dialogs.answerQuestion(true);
        form.StartTBClick();
        run.start();
        probe.start();
        report.start();
        const qint64 limitMs = qint64(samples * msPerSecond * 3) + 120000;
        while (run.elapsed() < limitMs && !(view.JudgIndex >= 0 && !form.port().IsOpen()))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        const double receiveS = run.elapsed() / 1000.0;
        report.stop();
        probe.stop();
        const long long rss1 = rssBytes(), hwm1 = peakRssBytes();
        maxRss = std::max(maxRss, rss1);
        const qint64 longestUs = probe.longestUs, over50 = probe.over50, ticks = probe.ticks;
        const int n = list.GetCount();
        check(view.JudgIndex >= 0, "reception did not reach the judge phase in time");

        // The emulator plays its judge phase out and ends; its log is then complete.
        emu.waitForFinished(30000);
        QList<QByteArray> sent = sentStatusLines(logPath);
        sent.removeIf([](const QByteArray &l) { return phaseOf(l) < 1; });
        check(int(sent.size()) == n, "samples differ in number from the status lines sent");
        int valueMismatches = 0, gaps = 0, notIncreasing = 0;
        qint64 longestGapS = 0;
        for (int i = 0; i < n; ++i) {
            const _data_item &s = list.GetMyObject(i);
            if (i < sent.size() && (s.phase != phaseOf(sent[i]) || s.value != expectedKpa(sent[i])))
                ++valueMismatches;
            if (i > 0) {
                const qint64 d = dateTimeMs(s.time) / 1000 - dateTimeMs(list.GetMyObject(i - 1).time) / 1000;
                if (d <= 0) ++notIncreasing;
                if (d > 1) ++gaps;
                longestGapS = std::max(longestGapS, d);
            }
        }
        check(valueMismatches == 0, "a sample differs from its status line");
        check(notIncreasing == 0, "two samples in one second");
        const double spanH =
            n > 0 ? double(dateTimeMs(list.GetMyObject(n - 1).time) - dateTimeMs(list.GetMyObject(0).time)) /
                        3.6e6
                  : 0;
        progress("soak: received %d samples (%lld status lines sent in phases) in %.1f s; span %.3f h; "
                 "%d gaps (longest %lld s)",
                 n, (long long)sent.size(), receiveS, spanH, gaps, (long long)longestGapS);

        // The journal holds every sample, bit for bit.
        JournalContents journal;
        const auto readResult = TRecoveryJournal::read(TRecoveryJournal::pathIn(data), &journal);
        int journalMismatches = 0;
        for (int i = 0; i < n && i < int(journal.samples.size()); ++i) {
            const _data_item &s = list.GetMyObject(i);
            const JournalSample &j = journal.samples[size_t(i)];
            if (j.phase != s.phase || j.time != s.time || j.value != s.value) ++journalMismatches;
        }
        check(readResult == TRecoveryJournal::ReadResult::Ok && int(journal.samples.size()) == n &&
                  journalMismatches == 0,
              "the journal does not hold every sample");

        // Save (thinned) and load back, as the inspector's buttons do.
        const std::vector<bool> kept = ThinSamples(list);
        std::vector<_data_item> thinned;
        for (int i = 0; i < n; ++i)
            if (kept[size_t(i)]) thinned.push_back(list.GetMyObject(i));
        const QString path = data + QStringLiteral("soak.xls");
        dialogs.answerSaveFileName(path);
        probe.start();
        QElapsedTimer t;
        t.start();
        form.XlsSaveTBClick();
        const double saveMs = double(t.nsecsElapsed()) / 1e6;
        const double saveStallMs = probe.longestMs();
        check(form.historyForm().SaveOk, "the save failed");
        const int rows = xlrdSampleRows(path);
        check(rows == int(thinned.size()), "the workbook's rows differ from the thinned samples");
        check(n <= 14400 || rows == 14400, "a long inspection was not thinned to 14,400 rows");

        dialogs.answerOpenFileName(path);
        probe.start();
        t.start();
        form.XlsLoadTBClick();
        const double loadMs = double(t.nsecsElapsed()) / 1e6;
        const double loadStallMs = probe.longestMs();
        probe.stop();
        check(form.historyForm().LoadOk, "the load failed");
        int loadMismatches = 0;
        if (size_t(list.GetCount()) != thinned.size()) ++loadMismatches;
        for (int i = 0; i < list.GetCount() && size_t(i) < thinned.size(); ++i) {
            const _data_item &s = list.GetMyObject(i), &w = thinned[size_t(i)];
            if (s.phase != w.phase || dateTimeMs(s.time) / 1000 != dateTimeMs(w.time) / 1000 ||
                s.value != QString::number(w.value, 'f', 6).toDouble())
                ++loadMismatches;
        }
        check(loadMismatches == 0, "the loaded rows differ from the thinned samples");
        check(dialogs.unexpected().isEmpty(), "a dialog the soak did not expect");
        const long long hwm2 = peakRssBytes();

        QJsonObject extra;
        extra[QStringLiteral("status_lines_sent")] = double(sent.size());
        extra[QStringLiteral("ms_per_second")] = msPerSecond;
        extra[QStringLiteral("receive_s")] = receiveS;
        extra[QStringLiteral("span_hours")] = spanH;
        extra[QStringLiteral("gaps")] = gaps;
        extra[QStringLiteral("longest_gap_s")] = double(longestGapS);
        extra[QStringLiteral("value_mismatches")] = valueMismatches;
        extra[QStringLiteral("rss_start_bytes")] = double(rss0);
        extra[QStringLiteral("hwm_start_bytes")] = double(hwm0);
        extra[QStringLiteral("rss_end_bytes")] = double(rss1);
        extra[QStringLiteral("hwm_end_bytes")] = double(hwm1);
        extra[QStringLiteral("rss_max_sampled_bytes")] = double(maxRss);
        extra[QStringLiteral("hwm_after_save_load_bytes")] = double(hwm2);
        extra[QStringLiteral("stalls_over_50ms")] = double(over50);
        extra[QStringLiteral("probe_ticks")] = double(ticks);
        extra[QStringLiteral("journal_samples")] = double(journal.samples.size());
        extra[QStringLiteral("journal_mismatches")] = journalMismatches;
        extra[QStringLiteral("saved_rows")] = rows;
        extra[QStringLiteral("thinned_rows")] = double(thinned.size());
        extra[QStringLiteral("loaded_rows")] = list.GetCount();
        extra[QStringLiteral("load_mismatches")] = loadMismatches;
        extra[QStringLiteral("save_ms")] = saveMs;
        extra[QStringLiteral("load_ms")] = loadMs;
        extra[QStringLiteral("save_longest_stall_ms")] = saveStallMs;
        extra[QStringLiteral("load_longest_stall_ms")] = loadStallMs;
        extra[QStringLiteral("failures")] = failures;
        const QString caseName = QStringLiteral("%1 samples").arg(n);
        // Peak during reception over the resident size before the receive start.
        const double perSample = n > 0 ? double(hwm1 - rss0) / n : 0;
        bench::report(QStringLiteral("soak"), QStringLiteral("veskaro"),
                      caseName + QStringLiteral(", bytes per sample"), n, QStringLiteral("bytes"),
                      {perSample}, extra);
        bench::report(QStringLiteral("soak"), QStringLiteral("veskaro"),
                      caseName + QStringLiteral(", longest user-interface stall"), n, QStringLiteral("ms"),
                      {double(longestUs) / 1000.0});
        progress("soak: memory RSS %.1f MB before the start, peak %.1f MB after reception (%.1f B/sample), "
                 "peak %.1f MB after save and load",
                 rss0 / 1e6, hwm1 / 1e6, perSample, hwm2 / 1e6);
        progress("soak: longest stall %.1f ms receiving (%lld over 50 ms, %lld probe ticks), %.1f ms saving, "
                 "%.1f ms loading",
                 longestUs / 1000.0, (long long)over50, (long long)ticks, saveStallMs, loadStallMs);
        progress("soak: journal %zu samples (%d differ); saved %d rows of %zu kept (%.0f ms); loaded %d rows "
                 "(%d differ, %.0f ms)",
                 journal.samples.size(), journalMismatches, rows, thinned.size(), saveMs, list.GetCount(),
                 loadMismatches, loadMs);
    }
    setSound(nullptr);
    if (emu.state() != QProcess::NotRunning) {
        emu.terminate();
        emu.waitForFinished(3000);
    }
    progress("soak: %s", failures == 0 ? "nothing lost" : "FAILED");
    return failures == 0 ? 0 : 1;
}

} // namespace bench
