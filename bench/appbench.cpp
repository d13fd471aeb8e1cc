// Benchmarks through the main window itself, headless: AddDataItem and its memory, the live
// path against the tester emulator, save, load and replay, thinning, and start-up.
#include "appbench.h"

#include "systemsound.h"
#include "chartbench.h"
#include "harness.h"
#include "historyform.h"
#include "inspectionbook.h"
#include "mainform.h"
#include "ole2container.h"
#include "regfile.h"
#include "screenprint.h"
#include "scriptedinteraction.h"
#include "sound.h"
#include "ui_mainform.h"
#include "xlsfile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace bench {

namespace {

class SilentSound : public ISound {
public:
    void beep(int, int) override {}
};

// A fresh config folder with a data folder that exists and a serial port that leads nowhere,
// so the start-up neither opens the settings dialog nor waits on a real device.
class BenchConfig {
public:
    BenchConfig() {
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        QDir().mkpath(dataFolder());
        TRegFile store(QStringLiteral("Software\\Korvel\\Veskaro"));
        store.SetKeyInt(QStringLiteral("System"), QStringLiteral("LangType"), 1041);
        store.SetKeyStr(QStringLiteral("System"), QStringLiteral("DataFolder"), dataFolder());
        const QString ports = m_dir.path() + QStringLiteral("/Korvel/ports");
        QDir().mkpath(ports);
        QFile::link(QStringLiteral("/nonexistent/tty"), ports + QStringLiteral("/COM3"));
    }
    QString dataFolder() const { return m_dir.path() + QStringLiteral("/data/"); }
    void setPort(int n) {
        TRegFile store(QStringLiteral("Software\\Korvel\\Veskaro"));
        store.SetKeyInt(QStringLiteral("System"), QStringLiteral("COM-PORT"), n);
    }

private:
    QTemporaryDir m_dir;
};

// The main window, made as the program makes it, with scripted dialogs and no sound.
class Window {
public:
    Window() : m_guard(&dialogs) {
        setSound(std::make_unique<SilentSound>());
        form = std::make_unique<TMainForm>();
        // The posted start-up refresh runs; waiting in an event loop keeps the core free.
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ~Window() {
        form.reset();
        setSound(nullptr);
    }
    // The unit known (kPa), as after the register read-out of a reception.
    void kpa() {
        TesterStatus &s = form->status();
        s.UnitCode = 0;
        s.Mode = 2;
        s.Judgement = 1;
        s.DeviceVersion = "1.2.3a";
        form->ApplyUnitDisplay(false);
    }
    // A finished kPa inspection of n samples, as a save finds it.
    void inspection(int n) {
        kpa();
        fill(makeSamples(n));
    }
    void fill(const std::vector<Sample> &samples) {
        for (const Sample &s : samples)
            form->AddDataItem(s.phase, s.time, s.value);
        form->ui()->SiteNameCB->setEditText(QStringLiteral("Site"));
        form->ui()->RidgeNumCB->setEditText(QStringLiteral("B1"));
        form->ui()->PersonNameCB->setEditText(QStringLiteral("Inspector"));
        QCoreApplication::processEvents();
    }

    ScriptedInteraction dialogs;
    std::unique_ptr<TMainForm> form;

private:
    InteractionGuard m_guard;
};

long long statusField(const char *name) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(int(qstrlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

int runAddData(const QStringList &args) {
    const int n = args.value(0, QStringLiteral("1000000")).toInt();
    BenchConfig config;
    Window w;
    w.kpa();
    const std::vector<Sample> samples = makeSamples(n);
    QCoreApplication::processEvents();
    const long long peak0 = peakRssBytes();
    const long long rss0 = rssBytes();
    const auto t0 = Clock::now();
    for (const Sample &s : samples)
        w.form->AddDataItem(s.phase, s.time, s.value);
    const double totalMs = msSince(t0);
    // The queued repaint, once, outside the timed loop.
    QCoreApplication::processEvents();
    const long long peak1 = peakRssBytes();
    const long long rss1 = rssBytes();
    QJsonObject extra;
    extra[QStringLiteral("peak_rss_growth_bytes")] = double(peak1 - peak0);
    extra[QStringLiteral("rss_growth_bytes")] = double(rss1 - rss0);
    extra[QStringLiteral("store_bytes")] = double(w.form->view().DataList.bytesReserved());
    report(QStringLiteral("adddata"), QStringLiteral("veskaro"), QStringLiteral("per sample"), n,
           QStringLiteral("us"), {totalMs * 1000.0 / n}, extra);
    report(QStringLiteral("memory"), QStringLiteral("veskaro"), QStringLiteral("peak RSS growth per sample"),
           n, QStringLiteral("bytes"), {double(peak1 - peak0) / n}, extra);
    if (w.form->view().DataList.GetCount() != n) return 1;
    return 0;
}

int runThin(const QStringList &args) {
    const int n = args.value(0, QStringLiteral("1000000")).toInt();
    const int runs = args.value(1, QStringLiteral("11")).toInt();
    TDataList list;
    for (const Sample &s : makeSamples(n))
        list.Add(_data_item{s.phase, s.time, s.value});
    std::vector<double> ms;
    size_t kept = 0;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        const std::vector<bool> k = ThinSamples(list);
        ms.push_back(msSince(t0));
        kept = size_t(std::count(k.begin(), k.end(), true));
    }
    QJsonObject extra;
    extra[QStringLiteral("kept")] = double(kept);
    report(QStringLiteral("thin"), QStringLiteral("veskaro"), QStringLiteral("ThinSamples"), n,
           QStringLiteral("ms"), ms, extra);
    return 0;
}

// save <n> <runs> <out dir>: the save button with the pauses left out; writes grid.tsv (the
// cells the peer writes) and inspection.xls (the file the load benchmark reads).
// Runs what is pending (a queued replot, the paints it asks for) until nothing is.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

int runSave(const QStringList &args) {
    const int n = args.value(0, QStringLiteral("14400")).toInt();
    const int runs = args.value(1, QStringLiteral("7")).toInt();
    // Absolute before the window starts: the program moves its current folder.
    const QString out = QDir(args.value(2, QStringLiteral("."))).absolutePath();
    BenchConfig config;
    Window w;
    w.inspection(n);
    THistoryForm::setPausesEnabled(false);
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        const QString path = out + QStringLiteral("/save-%1.xls").arg(r);
        QFile::remove(path);
        w.dialogs.answerSaveFileName(path);
        // As an inspector's click finds it: the window painted, nothing pending.
        settle();
        const auto t0 = Clock::now();
        w.form->XlsSaveTBClick();
        ms.push_back(msSince(t0));
        if (!w.form->historyForm().SaveOk) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
    }
    report(QStringLiteral("save"), QStringLiteral("veskaro"), QStringLiteral("XlsSaveTBClick"), n,
           QStringLiteral("ms"), ms);
    QFile::remove(out + QStringLiteral("/inspection.xls"));
    QFile::copy(out + QStringLiteral("/save-0.xls"), out + QStringLiteral("/inspection.xls"));
    // The cells as saved, one row a line, tab-separated, for the peer to write the same.
    QFile tsv(out + QStringLiteral("/grid.tsv"));
    if (!tsv.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream ts(&tsv);
    ts.setEncoding(QStringConverter::Utf8);
    const THistoryGrid &grid = w.form->historyForm().grid();
    for (int r = 0; r < grid.rowCount(); ++r)
        ts << grid.cell(0, r) << '\t' << grid.cell(1, r) << '\t' << grid.cell(2, r) << '\t' << grid.cell(3, r)
           << '\n';
    return 0;
}

// load <xls> <runs>: the load button with the pauses left out, the replay included.
int runLoad(const QStringList &args) {
    const QString path = args.value(0);
    const int runs = args.value(1, QStringLiteral("7")).toInt();
    BenchConfig config;
    Window w;
    THistoryForm::setPausesEnabled(false);
    std::vector<double> ms, painted;
    int count = 0;
    for (int r = 0; r < runs; ++r) {
        w.dialogs.answerOpenFileName(path);
        // As an inspector's click finds it: the window painted, nothing pending.
        settle();
        const auto t0 = Clock::now();
        w.form->XlsLoadTBClick();
        ms.push_back(msSince(t0));
        // And on to the loaded inspection on screen: the chart drawn, the window painted.
        settle();
        painted.push_back(msSince(t0));
        if (!w.form->historyForm().LoadOk) {
            std::fprintf(stderr, "load failed\n");
            return 1;
        }
        count = w.form->view().DataList.GetCount();
    }
    report(QStringLiteral("load"), QStringLiteral("veskaro"), QStringLiteral("XlsLoadTBClick"), count,
           QStringLiteral("ms"), ms);
    report(QStringLiteral("load"), QStringLiteral("veskaro"), QStringLiteral("to the window painted"), count,
           QStringLiteral("ms"), painted);
    return 0;
}

// stages <n> <runs> <out dir>: the steps of a save and a load one by one, to show what
// dominates their cost (each step on the same inspection, in the order the buttons run them).
int runStages(const QStringList &args) {
    const int n = args.value(0, QStringLiteral("14400")).toInt();
    const int runs = args.value(1, QStringLiteral("7")).toInt();
    // Absolute before the window starts: the program moves its current folder.
    const QString out = QDir(args.value(2, QStringLiteral("."))).absolutePath();
    BenchConfig config;
    Window w;
    w.inspection(n);
    const TDataList &list = w.form->view().DataList;
    THistoryForm &history = w.form->historyForm();
    std::map<QString, std::vector<double>> ms;
    const QString path = out + QStringLiteral("/stages.xls");
    auto timed = [&](const char *name, const std::function<void()> &step) {
        const auto t0 = Clock::now();
        step();
        ms[QString::fromLatin1(name)].push_back(msSince(t0));
    };
    for (int r = 0; r < runs; ++r) {
        std::vector<bool> kept;
        timed("1 thinning", [&] { kept = ThinSamples(list); });
        timed("2 grid rows", [&] {
            history.ResetHistory(1041, false);
            for (int i = 0; i < list.GetCount(); ++i)
                if (kept[size_t(i)])
                    history.AddHistoryRow(list.at(i).phase, list.at(i).time, list.at(i).value);
        });
        QString code;
        timed("3 workbook code", [&] { code = WorkbookCode(history.grid()); });
        history.grid().setCell(1, THistoryGrid::CodeRow, code);
        xls::Workbook book;
        timed("4 sheet fill",
              [&] { FillSheet(history.grid(), book, book.addSheet(QStringLiteral("Sheet"))); });
        QByteArray stream, bytes;
        timed("5a BIFF8 stream", [&] { xls::encodeStream(book, &stream); });
        timed("5b compound document", [&] { xls::ole2::pack(stream, &bytes); });
        timed("5c BIFF8 file, whole", [&] { xls::writeFile(book, path); });
        QImage picture;
        timed("6 window capture", [&] { picture = CaptureWindow(w.form.get()); });
        timed("6b window painted anew", [&] { w.form->repaint(); });
        timed("7 JPEG encoding", [&] { BitmapToJpeg(picture); });
        xls::Workbook read;
        bool readOk = false;
        timed("8 BIFF8 read", [&] { readOk = xls::readFile(path, &read).ok() && read.sheetCount() > 0; });
        if (!readOk) {
            std::fprintf(stderr, "stages: %s does not read back\n", qPrintable(path));
            return 1;
        }
        THistoryGrid grid;
        timed("9 sheet import", [&] { ImportSheet(read, read.sheet(0), grid); });
        timed("10 code check", [&] { WorkbookCodeMatches(grid); });
    }
    for (const auto &[name, values] : ms)
        report(QStringLiteral("stages"), QStringLiteral("veskaro"), name, n, QStringLiteral("ms"), values);
    return 0;
}

// The live path needs the tester emulator, a Linux program; it is measured on Linux only.
#ifndef Q_OS_WIN
// ---- live path ---------------------------------------------------------------------------

// Reads the emulator's log on its own thread, so the moment a reply went out is taken when
// the emulator reports it, whatever the user-interface thread is doing.
class EmulatorLog {
public:
    // The reader ends with the emulator's output; it is left to finish on its own.
    ~EmulatorLog() {
        if (m_thread.joinable()) m_thread.detach();
    }
    void start(int fd) {
        m_thread = std::thread([this, fd] {
            QByteArray pending;
            char buf[4096];
            for (;;) {
                const ssize_t k = ::read(fd, buf, sizeof buf);
                if (k <= 0) break;
                const auto now = Clock::now();
                pending.append(buf, int(k));
                qsizetype eol;
                while ((eol = pending.indexOf('\n')) >= 0) {
                    const QByteArray line = pending.left(eol);
                    pending.remove(0, eol + 1);
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (line.startsWith("tx ")) m_sent.push_back({line.mid(3), now});
                    if (line.startsWith("ready")) m_ready = true;
                    if (line.startsWith("end")) m_ended = true;
                }
            }
            ::close(fd);
        });
    }
    bool ready() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ready;
    }
    bool ended() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ended;
    }
    // When the emulator sent this reply (the oldest unmatched one with this text).
    bool takeSent(const QByteArray &reply, Clock::time_point *when) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sent.begin(); it != m_sent.end(); ++it)
            if (it->first == reply) {
                *when = it->second;
                m_sent.erase(m_sent.begin(), it + 1);
                return true;
            }
        return false;
    }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::deque<std::pair<QByteArray, Clock::time_point>> m_sent;
    bool m_ready = false, m_ended = false;
};

// Sees every event the program handles: after an event that filed a sample, and after the
// window's next paint that included the chart.
class LiveProbe : public QObject {
public:
    struct Record {
        Clock::time_point sent, read, filed, painted;
        bool hasFiled = false;
    };

    LiveProbe(TMainForm &form, EmulatorLog &log) : m_form(form), m_log(log) {
        form.ui()->Chart1->installEventFilter(this);
        QObject::connect(&form.cycle(), &TCommCycle::traffic, this,
                         [this](const QByteArray &command, const QByteArray &reply) {
                             if (!command.startsWith('d') || reply.isEmpty()) return;
                             Record r;
                             r.read = Clock::now();
                             if (!m_log.takeSent(reply, &r.sent)) return;
                             m_pending = r;
                             m_pendingCount = m_form.view().DataList.GetCount();
                             m_havePending = true;
                         });
    }

    // Called by the application after each event it handled.
    void afterEvent() {
        if (!m_havePending) return;
        if (!m_pending.hasFiled) {
            if (m_form.view().DataList.GetCount() > m_pendingCount) {
                m_pending.filed = Clock::now();
                m_pending.hasFiled = true;
                m_chartPainted = false;
            } else if (!m_form.cycle().CommBusy) {
                // The reply made no sample (idle phase or a mode change): nothing to follow.
                m_havePending = false;
            }
            return;
        }
        // The fields were set before the chart's replot was queued, and a window paints all its
        // changed widgets in one pass: the chart painted means the fields are shown too.
        if (m_chartPainted) {
            m_pending.painted = Clock::now();
            records.push_back(m_pending);
            m_havePending = false;
        }
    }

    std::vector<Record> records;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (e->type() == QEvent::Paint && m_havePending && m_pending.hasFiled &&
            watched == m_form.ui()->Chart1)
            m_chartPainted = true;
        return false;
    }

private:
    TMainForm &m_form;
    EmulatorLog &m_log;
    Record m_pending;
    int m_pendingCount = 0;
    bool m_havePending = false, m_chartPainted = false;
};

LiveProbe *g_probe = nullptr;

int runLive(const QStringList &args) {
    const int port = args.value(0, QStringLiteral("41")).toInt();
    const QString phases = args.value(1, QStringLiteral("4,4,30,3"));
    const QString emulator = args.value(2);
    BenchConfig config;
    config.setPort(port);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return 1;
    EmulatorLog log;
    log.start(pipeFds[0]);
    QProcess emu;
    emu.setProgram(emulator);
    emu.setArguments({QStringLiteral("--port"), QString::number(port), QStringLiteral("--phases"), phases});
    emu.setStandardOutputFile(QStringLiteral("/dev/fd/%1").arg(pipeFds[1]));
    emu.start();
    ::close(pipeFds[1]);
    if (!emu.waitForStarted(5000)) return 1;
    const auto w0 = Clock::now();
    while (!log.ready() && msSince(w0) < 5000)
        QThread::msleep(10);
    if (!log.ready()) {
        std::fprintf(stderr, "live: the emulator did not come up\n");
        return 1;
    }

    int rc = 0;
    {
        Window w;
        LiveProbe probe(*w.form, log);
        g_probe = &probe;
        w.dialogs.answerQuestion(true);
        w.form->StartTBClick();
        const auto t0 = Clock::now();
        // Until the judge stopped the reception (the emulator then ends by itself).
        while (msSince(t0) < 180000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            if (w.form->view().JudgIndex >= 0 && !w.form->port().IsOpen()) break;
        }
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        g_probe = nullptr;
        std::vector<double> total, wait, own;
        for (const LiveProbe::Record &r : probe.records) {
            total.push_back(msBetween(r.sent, r.painted));
            wait.push_back(msBetween(r.sent, r.read));
            own.push_back(msBetween(r.read, r.painted));
        }
        const int samples = w.form->view().DataList.GetCount();
        report(QStringLiteral("live"), QStringLiteral("veskaro"), QStringLiteral("reply CR LF to painted"),
               samples, QStringLiteral("ms"), total);
        report(QStringLiteral("live"), QStringLiteral("veskaro"), QStringLiteral("reply CR LF to read"),
               samples, QStringLiteral("ms"), wait);
        report(QStringLiteral("live"), QStringLiteral("veskaro"), QStringLiteral("read to painted"), samples,
               QStringLiteral("ms"), own);
        if (probe.records.size() < 5) rc = 1;
    }
    emu.terminate();
    emu.waitForFinished(3000);
    return rc;
}
#endif

// ---- start-up ----------------------------------------------------------------------------

int runStartupChild() {
    // Prints the monotonic time at which the main window's first paint reached the screen.
    class App : public QApplication {
    public:
        using QApplication::QApplication;
        QWidget *window = nullptr;
        bool done = false;
        bool notify(QObject *receiver, QEvent *event) override {
            const bool handled = QApplication::notify(receiver, event);
            if (!done && window && window->isVisible() && receiver == window->windowHandle() &&
                (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest)) {
                done = true;
                std::printf("shown %lld\n", (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                Clock::now().time_since_epoch())
                                                .count());
                std::fflush(stdout);
                // Measured: nothing after this matters, and a dialog the start-up may still
                // open must not keep the child alive.
                ::_exit(0);
            }
            return handled;
        }
    };
    int argc = 1;
    char name[] = "veskaro";
    char *argv[] = {name, nullptr};
    App app(argc, argv);
    app.setApplicationName(QStringLiteral("Veskaro"));
    setSound(makeSystemSound());
    TMainForm form;
    app.window = &form;
    const int rc = app.exec();
    setSound(nullptr);
    return rc;
}

int runStartup(const QStringList &args) {
    const int runs = args.value(0, QStringLiteral("11")).toInt();
    BenchConfig config;
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("startup-child")});
        const auto t0 = Clock::now();
        child.start();
        if (!child.waitForFinished(20000)) return 1;
        const QByteArray out = child.readAllStandardOutput();
        const qsizetype at = out.indexOf("shown ");
        if (at < 0) return 1;
        const long long ns = out.mid(at + 6).trimmed().split('\n').value(0).toLongLong();
        const Clock::time_point shown{std::chrono::nanoseconds(ns)};
        if (r > 0) ms.push_back(msBetween(t0, shown)); // the first run warms the file cache
    }
    report(QStringLiteral("startup"), QStringLiteral("veskaro"),
           QStringLiteral("process start to window shown"), 1, QStringLiteral("ms"), ms);
    return 0;
}

} // namespace

void afterEvent() {
#ifndef Q_OS_WIN
    if (g_probe) g_probe->afterEvent();
#endif
}

int runApp(const QString &command, const QStringList &args) {
    if (command == QLatin1String("adddata")) return runAddData(args);
    if (command == QLatin1String("thin")) return runThin(args);
    if (command == QLatin1String("save")) return runSave(args);
    if (command == QLatin1String("load")) return runLoad(args);
    if (command == QLatin1String("stages")) return runStages(args);
#ifndef Q_OS_WIN
    if (command == QLatin1String("live")) return runLive(args);
#endif
    if (command == QLatin1String("startup")) return runStartup(args);
    return -1;
}

int runStartupChildProcess() {
    return runStartupChild();
}

long long peakRssBytes() {
    return statusField("VmHWM:");
}

long long rssBytes() {
    return statusField("VmRSS:");
}

} // namespace bench
