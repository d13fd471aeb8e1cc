// veskaro-register-screenshot: the README's pictures of the register and of a report. It saves a
// week of inspections with the program's own save into a fresh data folder (one of them altered
// afterwards, one a stray spreadsheet), opens the register over it in the language asked for,
// writes the window as a PNG, and writes the report of the leak inspection as a PDF.
//   veskaro-register-screenshot LANGTYPE WINDOW.png REPORT.pdf
#include "historyform.h"
#include "inspectionrecord.h"
#include "registerfixture.h"
#include "registerwindow.h"
#include "reportpdf.h"
#include "testerstatus.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

// One inspection of the week: day is added to the first date and to 7 for the file name, hour and
// minute give its start, and main takes the entry whose judgement is 2 as the leak to report.
struct Inspection {
    int day, hour, minute;
    const char *site, *building, *inspector;
    int mode, judgement;
    double pressure, drop; // kPa held, kPa lost over the inspection
};

// Pressurising for a minute, waiting two, inspecting ten, judging one; one sample a second.
bool save(const QString &file, int lang, const Inspection &in) {
    THistoryForm h({});
    h.ResetHistory(lang, false);
    // Whole days plus the fraction of a day, e.g. day 1 at 10:05 gives 46363 + 1 + 36300/86400 ≈
    // 46364.4201.
    const TDateTime t0 = 46363.0 + in.day + (in.hour * 3600 + in.minute * 60) / 86400.0; // 2026-12-07 on
    // 840 samples in all: s runs 0–59 in phase 1, 60–179 in phase 2, 180–779 in phase 3 and
    // 780–839 in phase 4.
    const int lengths[4] = {60, 120, 600, 60};
    int s = 0;
    for (int phase = 1; phase <= 4; ++phase)
        for (int i = 0; i < lengths[phase - 1]; ++i, ++s) {
            double v;
            // A linear rise that reaches the full pressure on the phase's last sample, e.g. 250 ×
            // 60/60 = 250 at i = 59.
            if (phase == 1)
                v = in.pressure * (i + 1) / lengths[0];
            else {
                // 1.5 at s = 60, so the held value starts at the full pressure, then decays; at s
                // = 180 it is about 1.5 × e^-3 ≈ 0.075.
                const double settle = 1.5 * std::exp(-(s - 60) / 40.0); // the air cooling after filling
                // Zero before phase 3, then linear from s = 180; e.g. drop 14 at s = 510 gives 14
                // × 330/660 = 7. The cap of 1.0 is not reached, since s = 839 gives 659/660.
                const double lost = phase < 3 ? 0 : in.drop * std::min(1.0, (s - 180) / 660.0);
                // The value sits 1.5 below the pressure once settled, less the loss, with a ripple
                // of ±0.02.
                v = in.pressure - 1.5 + settle - lost + 0.02 * std::sin(s * 0.7);
            }
            // Rounded to three decimals, e.g. 249.98765 becomes 249.988.
            h.AddHistoryRow(phase, t0 + s / 86400.0, std::round(v * 1000) / 1000);
        }
    // Used only to turn mode and judgement into their names in the chosen language.
    TesterStatus status;
    status.Mode = in.mode;
    status.Judgement = in.judgement;
    h.HeaderSite = QString::fromUtf8(in.site);
    h.HeaderBuilding = QString::fromUtf8(in.building);
    h.HeaderInspector = QString::fromUtf8(in.inspector);
    h.HeaderMode = in.mode;
    h.HeaderModeName = status.ModeName(lang);
    h.HeaderJudgement = in.judgement;
    h.HeaderJudgementName = status.JudgementName(lang);
    h.HeaderNotes = QStringLiteral("[ver2.1.0a]");
    h.HeaderUnit = 0;
    return registerfixture::saveHistory(h, file);
}

// A short write counts as failure, as does a file that cannot be opened.
bool write(const QString &file, const QByteArray &bytes) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: veskaro-register-screenshot LANGTYPE WINDOW.png REPORT.pdf\n");
        return 2;
    }
    // Text that is not a number gives 0; only 1041 picks the Japanese texts below.
    const int lang = QByteArray(argv[1]).toInt();
    const bool japanese = lang == 1041;
    QTemporaryDir home;
    // Config and cache lookups are moved into the temporary folder, where the settings file below
    // is written.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    const QString data = home.filePath(QStringLiteral("data"));
    QDir().mkpath(home.filePath(QStringLiteral("config/Korvel")));
    QDir().mkpath(data + QStringLiteral("/2026-12"));
    // The settings name the language and the data folder; a failed write is not checked here.
    write(home.filePath(QStringLiteral("config/Korvel/Veskaro.json")),
          QJsonDocument(
              QJsonObject{{QStringLiteral("System"), QJsonObject{{QStringLiteral("LangType"), lang},
                                                                 {QStringLiteral("DataFolder"), data}}}})
              .toJson());

    const Inspection week[] = {
        {0, 9, 12, japanese ? "港北第二住宅" : "Kohoku Homes 2", "A", japanese ? "伊藤" : "Ito", 2, 1, 250,
         0.1},
        {0, 13, 40, japanese ? "港北第二住宅" : "Kohoku Homes 2", "B", japanese ? "伊藤" : "Ito", 2, 1, 250,
         0.2},
        {1, 10, 5, japanese ? "港北第二住宅" : "Kohoku Homes 2", "C", japanese ? "伊藤" : "Ito", 2, 2, 250,
         14.0},
        {1, 15, 30, japanese ? "港北第二住宅" : "Kohoku Homes 2", "C", japanese ? "伊藤" : "Ito", 2, 1, 250,
         0.1},
        {2, 9, 0, japanese ? "緑台小学校" : "Midoridai School", japanese ? "体育館" : "Gym",
         japanese ? "佐藤" : "Sato", 5, 1, 500, 0.3},
        {2, 11, 20, japanese ? "緑台小学校" : "Midoridai School", japanese ? "本館" : "Main",
         japanese ? "佐藤" : "Sato", 5, 3, 500, 2.5},
        {3, 14, 10, japanese ? "緑台小学校" : "Midoridai School", japanese ? "本館" : "Main",
         japanese ? "佐藤" : "Sato", 5, 1, 500, 0.2},
        {4, 8, 45, japanese ? "駅前ビル" : "Station Tower", "12F", japanese ? "伊藤" : "Ito", 2, 1, 250, 0.1},
    };
    QString leak;
    for (const Inspection &in : week) {
        // Named building_HHMM_DD, e.g. {1, 10, 5, …, "C"} gives C_1005_8.xls; the last entry
        // becomes 12F_0845_11.xls, reopened below.
        const QString file = data + QStringLiteral("/2026-12/%1_%2%3_%4.xls")
                                        .arg(QString::fromUtf8(in.building))
                                        .arg(in.hour, 2, 10, QLatin1Char('0'))
                                        .arg(in.minute, 2, 10, QLatin1Char('0'))
                                        .arg(7 + in.day);
        if (!save(file, lang, in)) {
            std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
            return 1;
        }
        // With several leak entries the last would win; this week has one.
        if (in.judgement == 2) leak = file;
    }
    // One workbook changed after saving, and a spreadsheet that is no inspection.
    QFile last(data + QStringLiteral("/2026-12/12F_0845_11.xls"));
    // Same-length replacement, so writing back from offset 0 overwrites the file exactly without
    // changing its size.
    if (!last.open(QIODevice::ReadWrite)) return 1;
    QByteArray bytes = last.readAll();
    // The building cell "12F" made "13F".
    if (!registerfixture::alterText(bytes, QStringLiteral("12F"), QStringLiteral("13F"))) return 1;
    last.seek(0);
    last.write(bytes);
    last.close();
    // Plain text under an .xls name, at the data root rather than the month folder.
    write(data + QStringLiteral("/order list.xls"), "Item,Count\nValve,4\n");

    RegisterWindow w(lang);
    // The spy exists before show(), so a readingFinished emitted during reading is not missed.
    QSignalSpy done(&w, &RegisterWindow::readingFinished);
    w.resize(1440, 420);
    w.show();
    if (!done.wait(60000)) return 1;
    w.findChild<QTableView *>(QStringLiteral("RegisterView"))->selectRow(2);
    // Lets the selection be painted before the window is grabbed.
    QApplication::processEvents();
    if (!w.grab().save(QString::fromLocal8Bit(argv[2]))) return 1;

    QString why;
    const InspectionRecord record = ReadInspectionRecord(leak, lang);
    // When the seal is not Sound, the report is never attempted, why stays empty and only the
    // record's reason is printed.
    if (record.seal != SealState::Sound ||
        !WriteInspectionReport({record}, QString::fromLocal8Bit(argv[3]), lang, &why)) {
        std::fprintf(stderr, "no report: %s\n", qPrintable(why + record.reason));
        return 1;
    }
    return 0;
}
