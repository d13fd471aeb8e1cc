/*
 * Times the register window and the reading of inspection workbooks. runRegister makes n workbooks
 * through the program's own save button and points a temporary settings file at them. It then
 * alternates cold openings, with the index files deleted, and warm ones that reuse the index just
 * built, and openRegister checks each of them. runRegisterRead reads every workbook in turn, and
 * runReport times one workbook's read and its PDF. Any failure returns 1 before any result is
 * reported.
 */
#include "registerbench.h"

#include "harness.h"

#include "historyform.h"
#include "inspectionrecord.h"
#include "language.h"
#include "registerindex.h"
#include "registerwindow.h"
#include "reportpdf.h"
#include "scriptedinteraction.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

namespace bench {

namespace {

// Workbooks as the program saves them, lengths spread evenly from 600 to 14,400 samples (ten
// minutes to four hours at one a second), four phases each.
bool makeWorkbooks(const QString &folder, int n) {
    QDir().mkpath(folder);
    // A folder already holding exactly n workbooks is reused; with any other count all n are
    // written again.
    if (QDir(folder).entryList({QStringLiteral("*.xls")}, QDir::Files).size() == n) return true;
    // t0 is day 45000 plus 9/24 of a day; workbook i starts i days later and its samples lie
    // 1/86400 of a day, one second, apart.
    const TDateTime t0 = 45000.0 + 9.0 / 24;
    THistoryForm::setPausesEnabled(false);
    for (int i = 0; i < n; ++i) {
        // Lengths run linearly from 600 to 14,400: n = 1000 and i = 500 give 600 + 500·13800/999 =
        // 7506, and n = 1 avoids the division by zero.
        const int samples = n == 1 ? 14400 : 600 + int(qint64(i) * (14400 - 600) / (n - 1));
        THistoryForm h({});
        h.ResetHistory(LangJapanese, false);
        for (int s = 0; s < samples; ++s) {
            // Four equal quarters: of 600 samples, s = 0–149 is phase 1, rising from 0 toward 200,
            // and the later phases start just under 200 and fall 0.001 a sample.
            const int phase = 1 + s * 4 / samples;
            h.AddHistoryRow(phase, t0 + i + s / 86400.0,
                            phase == 1 ? 2.0 * s * 4 / samples * 100 : 200 - s * 1e-3);
        }
        h.HeaderSite = QStringLiteral("現場 %1").arg(i % 37);
        h.HeaderBuilding = QStringLiteral("%1号棟").arg(i % 5 + 1);
        h.HeaderInspector = QStringLiteral("検査員 %1").arg(i % 7);
        h.HeaderMode = 2;
        h.HeaderModeName = QStringLiteral("空気 15L");
        h.HeaderJudgement = 1;
        h.HeaderJudgementName = QStringLiteral("正常終了");
        h.HeaderNotes = QStringLiteral("[ver1.2.3a]");
        h.HeaderUnit = 0;
        // The scripted answer stands in for the save dialog of this workbook, giving zero-padded
        // names such as inspection-0007.xls, and the guard keeps it in place for the rest of the
        // iteration.
        ScriptedInteraction script;
        InteractionGuard guard(&script);
        script.answerSaveFileName(folder +
                                  QStringLiteral("/inspection-%1.xls").arg(i, 4, 10, QLatin1Char('0')));
        h.SaveTBClick();
        if (!h.SaveOk) return false;
    }
    return true;
}

// Opens the register and waits for its table to be whole; the time in ms, -1 when it failed.
double openRegister(int expected) {
    const auto t0 = Clock::now();
    RegisterWindow w(LangJapanese);
    // The spy is attached before show() so that a finish signalled while showing is not missed.
    QSignalSpy done(&w, &RegisterWindow::readingFinished);
    w.show();
    // Waits up to ten minutes while running events; a timeout counts as a failure.
    if (!done.wait(600000)) return -1;
    const double ms = msSince(t0);
    const QAbstractItemModel *m = w.findChild<QTableView *>(QStringLiteral("RegisterView"))->model();
    if (m->rowCount() != expected) {
        std::fprintf(stderr, "register: %d rows, not %d\n", m->rowCount(), expected);
        return -1;
    }
    // Every row's seal column must carry SealState::Sound in Qt::UserRole, and one row that does
    // not fails the whole opening.
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, RegisterWindow::SealColumn).data(Qt::UserRole).toInt() != int(SealState::Sound)) {
            std::fprintf(stderr, "register: row %d is not sound\n", r);
            return -1;
        }
    return ms;
}

} // namespace

int runRegister(const QStringList &args) {
    // Defaults are 1000 workbooks in register-files and 5 runs; a non-numeric argument reads as 0.
    const int n = args.value(0, QStringLiteral("1000")).toInt();
    const QString folder = QDir(args.value(1, QStringLiteral("register-files"))).absolutePath();
    const int runs = args.value(2, QStringLiteral("5")).toInt();
    if (!makeWorkbooks(folder, n)) {
        std::fprintf(stderr, "register: cannot make the workbooks\n");
        return 1;
    }
    // The settings and the cache of this run only.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    QDir().mkpath(home.filePath(QStringLiteral("config/Korvel")));
    // The settings file sets Japanese and makes the generated folder the data folder.
    QFile config(home.filePath(QStringLiteral("config/Korvel/Veskaro.json")));
    if (!config.open(QIODevice::WriteOnly)) return 1;
    config.write(QJsonDocument(QJsonObject{{QStringLiteral("System"),
                                            QJsonObject{{QStringLiteral("LangType"), LangJapanese},
                                                        {QStringLiteral("DataFolder"), folder}}}})
                     .toJson());
    config.close();
    const QString index = RegisterIndex::defaultPath();

    std::vector<double> cold, warm;
    for (int r = 0; r < runs; ++r) {
        // Each cold opening first deletes the index and its -wal and -shm side files.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(index + suffix);
        const double c = openRegister(n);
        if (c < 0) return 1;
        cold.push_back(c);
        // Warm: the next opening, with the index the previous one kept.
        const double w = openRegister(n);
        if (w < 0) return 1;
        warm.push_back(w);
    }
    // The total size of the workbooks goes into both results, together with the thread count.
    qint64 bytes = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*.xls")}, QDir::Files))
        bytes += f.size();
    const QJsonObject extra{{QStringLiteral("threads"), QThread::idealThreadCount()},
                            {QStringLiteral("bytes"), double(bytes)}};
    report(QStringLiteral("register"), QStringLiteral("veskaro"), QStringLiteral("cold index"), n,
           QStringLiteral("ms"), cold, extra);
    report(QStringLiteral("register"), QStringLiteral("veskaro"), QStringLiteral("warm index"), n,
           QStringLiteral("ms"), warm, extra);
    return 0;
}

int runRegisterRead(const QStringList &args) {
    // The folder is neither created nor filled here; it must already hold workbooks, such as those
    // register makes.
    const QString folder = args.value(0, QStringLiteral("register-files"));
    const int runs = args.value(1, QStringLiteral("3")).toInt();
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name);
    std::vector<double> ms;
    qint64 samples = 0;
    for (int r = 0; r < runs; ++r) {
        // Reset each run so the reported samples are one pass's total, not a sum over runs.
        samples = 0;
        const auto t0 = Clock::now();
        for (const QFileInfo &f : files) {
            const InspectionRecord record = ReadInspectionRecord(f.filePath(), LangJapanese);
            if (record.seal != SealState::Sound) return 1;
            samples += qint64(record.samples.size());
        }
        ms.push_back(msSince(t0));
    }
    report(QStringLiteral("register"), QStringLiteral("veskaro"),
           QStringLiteral("one thread, every file read"), double(files.size()), QStringLiteral("ms"), ms,
           {{QStringLiteral("samples"), double(samples)}});
    return 0;
}

int runReport(const QStringList &args) {
    const QString xls = args.value(0);
    const int runs = args.value(1, QStringLiteral("7")).toInt();
    QTemporaryDir out;
    std::vector<double> read, write;
    qint64 samples = 0;
    for (int r = 0; r < runs; ++r) {
        // The span from t0 to t1 covers only the read; the seal check comes after t1, so it falls
        // into the write time measured from t1.
        const auto t0 = Clock::now();
        InspectionRecord record = ReadInspectionRecord(xls, LangJapanese);
        const auto t1 = Clock::now();
        if (record.seal != SealState::Sound) {
            std::fprintf(stderr, "report: %s is not sound\n", qPrintable(xls));
            return 1;
        }
        samples = qint64(record.samples.size());
        QString why;
        if (!WriteInspectionReport({record}, out.filePath(QStringLiteral("report.pdf")), LangJapanese,
                                   &why)) {
            std::fprintf(stderr, "report: %s\n", qPrintable(why));
            return 1;
        }
        read.push_back(msBetween(t0, t1));
        write.push_back(msSince(t1));
    }
    report(QStringLiteral("report"), QStringLiteral("veskaro"), QStringLiteral("read and check"),
           double(samples), QStringLiteral("ms"), read);
    report(QStringLiteral("report"), QStringLiteral("veskaro"), QStringLiteral("PDF written"),
           double(samples), QStringLiteral("ms"), write);
    return 0;
}

} // namespace bench
