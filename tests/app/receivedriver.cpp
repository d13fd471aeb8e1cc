// A stand-in for the inspector at the program's own main window, for tests and measurements that
// need a whole program to kill or to watch: scripted dialogs answer the receive-start question
// with OK, and every sample is reported on stdout as the window accepts it.
//
//   veskaro-receive-driver [--stall] [--seconds N] [--screenshot FILE.png] [--save FILE.xls]
//
// The settings (port, data folder) come from XDG_CONFIG_HOME as in the program. Output lines:
//   names <site>\t<building>\t<inspector>        the texts typed into the three name fields
//   sample <index> <phase> <time> <value>          each accepted sample, doubles with 17 digits
//   stopped <count>                                reception has ended (the driver then exits)
//   stall <longest ms> <stalls over 50 ms> <ticks> with --stall, once a second and at the end:
//                                                  the longest time the event loop did not run
//                                                  a 5 ms timer beyond its period
// With --seconds the driver ends after N seconds of reception even when reception goes on (a
// tester that never finishes). With --screenshot the window is written as a PNG picture once
// reception has ended (the README's pictures). With --save the inspection is saved through the
// save button once reception has ended, the save dialog answered with FILE.xls; a line
//   saved <path>                                   then tells that the workbook is there.
#include "mainform.h"
#include "scriptedinteraction.h"
#include "sound.h"
#include "ui_mainform.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

class SilentSound : public ISound {
public:
    void beep(int, int) override {}
};

} // namespace

int main(int argc, char *argv[]) {
#ifdef SIGXFSZ
    // A file-size limit stands in for a full disk: writes then fail as they would there, instead
    // of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool stall = args.contains(QStringLiteral("--stall"));
    const qsizetype secondsAt = args.indexOf(QStringLiteral("--seconds"));
    const int seconds = secondsAt > 0 && secondsAt + 1 < args.size() ? args[secondsAt + 1].toInt() : 0;
    const qsizetype shotAt = args.indexOf(QStringLiteral("--screenshot"));
    const QString screenshot = shotAt > 0 && shotAt + 1 < args.size() ? args[shotAt + 1] : QString();
    const qsizetype saveAt = args.indexOf(QStringLiteral("--save"));
    const QString saveTo = saveAt > 0 && saveAt + 1 < args.size() ? args[saveAt + 1] : QString();
    setSound(std::make_unique<SilentSound>());
    ScriptedInteraction dialogs;
    InteractionGuard guard(&dialogs);
    TMainForm form;

    // The event loop's longest absence, seen by a timer that wants to run every 5 ms.
    constexpr qint64 PeriodUs = 5000;
    QElapsedTimer clock;
    qint64 lastUs = -1, longestUs = 0, over50 = 0, ticks = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(int(PeriodUs / 1000));
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;
        if (lastUs >= 0) {
            const qint64 late = now - lastUs - PeriodUs;
            longestUs = std::max(longestUs, late);
            if (late > 50000) ++over50;
            ++ticks;
        }
        lastUs = now;
    });
    auto reportStall = [&] {
        std::printf("stall %.1f %lld %lld\n", double(longestUs) / 1000.0, over50, ticks);
        std::fflush(stdout);
    };
    QTimer stallReport;
    stallReport.setInterval(1000);
    QObject::connect(&stallReport, &QTimer::timeout, reportStall);

    int reported = 0;
    bool started = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const TDataList &list = form.view().DataList;
        for (; reported < list.GetCount(); ++reported) {
            const _data_item &s = list.GetMyObject(reported);
            std::printf("sample %d %d %.17g %.17g\n", reported, s.phase, s.time, s.value);
        }
        std::fflush(stdout);
        if (started && !form.port().IsOpen() && form.ui()->StartTB->isEnabled()) {
            if (!screenshot.isEmpty()) {
                // As the inspector looks at a finished inspection: all of it in time and pressure.
                form.ui()->RealTimeFullDispSB->click();
                const TMeasurementView &v = form.view();
                for (int i = 0; i < 60 && v.LevelMax - v.LevelMin < 2.2 * (v.DataMax - v.DataMin); ++i)
                    form.ui()->RealLevelYSmallSB->click();
                form.ui()->Chart1->replot();
                QCoreApplication::processEvents();
                if (!form.grab().save(screenshot))
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(screenshot));
            }
            if (!saveTo.isEmpty()) {
                dialogs.answerSaveFileName(saveTo);
                form.XlsSaveTBClick();
                if (QFileInfo::exists(saveTo)) std::printf("saved %s\n", qPrintable(saveTo));
            }
            std::printf("stopped %d\n", reported);
            if (stall) reportStall();
            std::fflush(stdout);
            app.exit(0); // not quit(): that would close the window and ask first
        }
    });

    QObject::connect(&form, &TMainForm::recoveryChecked, &form, [&] {
        form.ui()->SiteNameCB->setEditText(QStringLiteral("現場 7"));
        form.ui()->RidgeNumCB->setEditText(QStringLiteral("A棟"));
        form.ui()->PersonNameCB->setEditText(QStringLiteral("山田"));
        std::printf("names 現場 7\tA棟\t山田\n");
        dialogs.answerQuestion(true);
        QObject::connect(&form, &TMainForm::receiveStartFinished, &form, [&](bool opened) {
            started = opened;
            if (!opened) {
                std::printf("stopped 0\n");
                std::fflush(stdout);
                app.exit(1);
            }
        });
        form.StartTBClick();
        watch.start();
        if (seconds > 0)
            QTimer::singleShot(seconds * 1000, &app, [&] {
                std::printf("stopped %d\n", reported);
                if (stall) reportStall();
                std::fflush(stdout);
                app.exit(0); // not quit(): that would close the window and ask first
            });
        if (stall) {
            clock.start();
            probe.start();
            stallReport.start();
        }
    });
    return app.exec();
}
