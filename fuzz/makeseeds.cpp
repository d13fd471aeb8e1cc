// Writes the seed corpora of the fuzz targets into <folder>/<entry>/: the replies of the tester
// emulator in each of its scenarios, workbooks saved by the history window in every language,
// settings files as the program writes them (and as an earlier vendor's might look) and
// recovery journals. Run from a normal build:
//   build/bin/veskaro-fuzz-seeds fuzz/corpus
#include "commcycle.h"
#include "historyform.h"
#include "namelists.h"
#include "recoveryjournal.h"
#include "regfile.h"
#include "scriptedinteraction.h"
#include "settingvalues.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Absolute corpus folder taken from the command line; put writes every seed below it.
QString g_out;

// Writes one seed to <g_out>/<entry>/<name>, creating the entry folder; a failed open or short
// write is only reported on stderr, and the remaining seeds are still written.
void put(const QString &entry, const QString &name, const QByteArray &bytes) {
    QDir().mkpath(g_out + QLatin1Char('/') + entry);
    QFile f(g_out + QLatin1Char('/') + entry + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
}

// Whole file, or an empty array when it cannot be opened; workbookSeeds treats empty as not saved.
QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window side of the cycle during a recorded scenario: stops like the program does.
class SeedHost : public ICommHost {
public:
    // Keeps a reference to the port, which must outlive the host.
    explicit SeedHost(TRs232c &port) : m_port(port) {}
    void UpdateToolbar() override {}
    // The start button counts as enabled once the port is closed, that is, after reception has
    // stopped.
    bool StartButtonEnabled() const override { return !m_port.IsOpen(); }
    void ShowField(Field, const QString &) override {}
    // No range check here: phase must be 1-4, or the array is read out of bounds.
    int PhaseStartIndex(int phase) const override { return starts[phase - 1]; }
    // Same start bookkeeping as FuzzHost; a phase 4 sample closes the port, which ends the wait
    // loop in recordScenario.
    void AddDataItem(int phase, TDateTime, double) override {
        if (starts[phase - 1] < 0) starts[phase - 1] = count;
        ++count;
        if (phase == 4) StopReceptionQuietly();
    }
    void StopReceptionQuietly() override { m_port.Close(); }
    void ShowStartFromBeginningError() override {}
    void ApplyUnitDisplay(bool) override {}
    int LangType() const override { return 1041; }

    int starts[4] = {-1, -1, -1, -1};
    int count = 0;

private:
    TRs232c &m_port;
};

// One scenario of the emulator, from the register read-out to the end of reception; the replies
// in order, and those of the status polls alone.
bool recordScenario(const QString &emulator, const QStringList &args, QByteArrayList *all,
                    QByteArrayList *polls) {
    // The same number goes to the emulator's --port and to port.Open, so the two sides meet.
    const int portNumber = 41;
    QProcess emu;
    emu.start(emulator, QStringList{QStringLiteral("--port"), QString::number(portNumber)} + args);
    // An emulator that does not start within five seconds gives no scenario.
    if (!emu.waitForStarted(5000)) return false;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Waits up to five seconds for output that starts with "ready"; on timeout the port is opened
    // anyway.
    while (!out.startsWith("ready") && t.elapsed() < 5000) {
        emu.waitForReadyRead(100);
        out += emu.readAllStandardOutput();
    }
    TRs232c port;
    TesterStatus status;
    SeedHost host(port);
    TCommCycle cycle(port, status, host);
    // Every non-empty reply is kept in order; replies to commands that start with 'd' also go to
    // polls.
    QObject::connect(&cycle, &TCommCycle::traffic, [&](const QByteArray &command, const QByteArray &reply) {
        if (reply.isEmpty()) return;
        all->append(reply);
        if (command.startsWith('d')) polls->append(reply);
    });
    const bool opened = port.Open(portNumber, 9600, 8, 0);
    t.restart();
    // Events run until the host closes the port after phase 4, or for at most twenty seconds.
    while (opened && port.IsOpen() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Cleanup runs whether or not reception finished; the result reports only whether the port
    // opened.
    port.Close();
    emu.terminate();
    emu.waitForFinished(3000);
    return opened;
}

void commSeeds(const QString &emulator) {
    const struct {
        const char *name;
        QStringList args;
    } runs[] = {
        {"normal-kpa", {"--scenario", "normal", "--unit", "kpa"}},
        {"normal-kgf-short", {"--scenario", "normal", "--unit", "kgf", "--table", "short"}},
        {"bad-unit", {"--scenario", "normal", "--unit", "bad"}},
        {"leak", {"--scenario", "leak"}},
        {"rise", {"--scenario", "rise", "--unit", "kgf"}},
        {"mode1", {"--scenario", "mode1"}},
        {"start-phase2", {"--scenario", "start-phase2"}},
        {"start-phase3", {"--scenario", "start-phase3"}},
        {"garbage", {"--scenario", "garbage"}},
        {"judgement9-mode30", {"--scenario", "normal", "--judgement", "9", "--mode", "30"}},
    };
    for (const auto &run : runs) {
        QByteArrayList all, polls;
        // Every scenario gets the same phase list and idle setting on top of its own arguments.
        const QStringList args = run.args + QStringList{"--phases", "2,2,3,1", "--idle", "1"};
        // A failed run, or one without replies, is reported and skipped, so the corpus lacks only
        // that seed.
        if (!recordScenario(emulator, args, &all, &polls) || all.isEmpty()) {
            std::fprintf(stderr, "scenario %s gave no replies\n", run.name);
            continue;
        }
        // From the read-out (state 0) and, for the status lines alone, from polling (state 2).
        put(QStringLiteral("commReplies"), QLatin1String(run.name), QByteArray(1, '\x00') + all.join('\n'));
        if (!polls.isEmpty())
            put(QStringLiteral("commReplies"), QLatin1String(run.name) + QStringLiteral("-polling"),
                QByteArray(1, '\x02') + polls.join('\n'));
    }
}

// Saves eight workbooks, one for each of the four languages with unit 0 and with unit 1, through
// the form's save with the dialog answered by the script.
void workbookSeeds(const QString &scratch) {
    const int languages[4] = {1041, 1028, 2052, 2057};
    // The folder callback captures scratch by reference; the string outlives the form.
    THistoryForm form([&] { return scratch; });
    for (int li = 0; li < 4; ++li) {
        for (int unit = 0; unit <= 1; ++unit) {
            ScriptedInteraction script;
            InteractionGuard guard(&script);
            form.ResetHistory(languages[li], false);
            // (13*3600+4*60+9)/86400 adds 13:04:09 as a fraction of a day.
            const TDateTime t0 = 41780.0 + (13 * 3600 + 4 * 60 + 9) / 86400.0;
            const int rows = unit == 0 ? 12 : 40;
            for (int i = 0; i < rows; ++i)
                form.AddHistoryRow(1 + i * 4 / rows, t0 + i * OneSecond, 100.0 - i * 0.125);
            form.HeaderSite = QStringLiteral("現場 Site");
            form.HeaderBuilding = QStringLiteral("棟 B");
            form.HeaderInspector = QStringLiteral("検査員");
            form.HeaderMode = 2;
            form.HeaderModeName = QStringLiteral("水圧");
            form.HeaderJudgement = 1 + unit;
            form.HeaderJudgementName = QStringLiteral("正常終了");
            form.HeaderNotes = QStringLiteral("[ver1.2.3a]");
            form.HeaderUnit = unit;
            form.HeaderShortTable = unit == 1;
            const QString path = scratch + QStringLiteral("book.xls");
            // Removing the old file keeps a failed save from leaving the previous book's bytes to
            // be read as this one.
            QFile::remove(path);
            script.answerSaveFileName(path);
            form.SaveTBClick();
            QByteArray bytes = fileBytes(path);
            if (!form.SaveOk || bytes.isEmpty()) {
                std::fprintf(stderr, "workbook %d/%d not saved\n", li, unit);
                continue;
            }
            // The fuzz target loads in the language of the size modulo 4: trailing bytes after
            // the compound document make each seed load in its own language.
            while (bytes.size() % 4 != li)
                bytes.append('\0');
            // Example: a 5001-byte book for language index 3 gets two zero bytes, giving 5003, and
            // 5003 % 4 == 3.
            put(QStringLiteral("workbookLoad"),
                QStringLiteral("lang%1-unit%2.xls").arg(languages[li]).arg(unit), bytes);
        }
    }
}

// Writes one store file the way the program does, then four hand-written JSON inputs.
void settingsSeeds(const QString &config) {
    const QString key = QStringLiteral("Software\\Korvel\\Veskaro");
    // Removes any earlier store, so the written seed holds only the values set here.
    QDir(config + QStringLiteral("/Korvel")).removeRecursively();
    {
        TRegFile store(key);
        WriteStartupValues(store);
        SetComPort(store, 5);
        store.SetKeyStr(SettingNames::System, SettingNames::DataFolder,
                        QStringLiteral("/home/u/Documents/Korvel Data/"));
        store.SetKeyInt(SettingNames::System, SettingNames::LangType, 1041);
        store.SetKeyStr(SettingNames::System, QStringLiteral("APP_PATH"), QStringLiteral("/usr/bin/"));
        QComboBox site, ridge, person;
        site.setObjectName(QStringLiteral("SiteNameCB"));
        ridge.setObjectName(QStringLiteral("RidgeNumCB"));
        person.setObjectName(QStringLiteral("PersonNameCB"));
        for (QComboBox *c : {&site, &ridge, &person})
            c->setEditable(true);
        site.setEditText(QStringLiteral("東京現場"));
        ridge.setEditText(QStringLiteral("A棟"));
        person.setEditText(QStringLiteral("山田"));
        SaveNameLists(store, {&site, &ridge, &person});
        put(QStringLiteral("settingsFile"), QStringLiteral("written.json"), fileBytes(store.fileName()));
    }
    // One value of each JSON type, including both integer bounds the fuzz target counts as
    // copyable, in a section that names APP_PATH.
    put(QStringLiteral("settingsFile"), QStringLiteral("legacy-types.json"),
        R"({"System": {"APP_PATH": "C:\\Drummlet\\", "DataFolder": "D:\\data\\", "COM-PORT": 4,
 "LangType": "2057", "Binary": [1, 2, 3], "Float": 1.5, "Flag": true, "Nothing": null,
 "Nested": {"a": 1}, "Dword": 4294967295, "Negative": -2147483648, "Text": "12abc",
 "SiteNameCB0": "現場", "SiteNameCBItemIndex": 0}, "Other": {}})");
    // A file cut off inside a key, a section that is not an object and a top-level array cover
    // inputs that do not parse into the expected shape.
    put(QStringLiteral("settingsFile"), QStringLiteral("cut.json"), R"({"System": {"COM-PORT": 3, "DataFol)");
    put(QStringLiteral("settingsFile"), QStringLiteral("section-not-object.json"), R"({"System": 3})");
    put(QStringLiteral("settingsFile"), QStringLiteral("array.json"), R"([{"System": {}}])");
}

// Builds one journal of sixteen samples; the unit, mode and version are set from the second sample
// on, and the judgement only on the last.
void journalSeeds(const QString &scratch) {
    const QString path = scratch + QStringLiteral("journal");
    TRecoveryJournal journal(path);
    JournalHeader h;
    h.language = 1041;
    h.site = QStringLiteral("現場\tタブ");
    h.building = QStringLiteral("A%棟");
    h.inspector = QStringLiteral("山田");
    const TDateTime t0 = 45000.5;
    for (int i = 0; i < 16; ++i) {
        if (i == 1) {
            h.unit = 0;
            h.mode = 2;
            h.version = "1.2.3a";
        }
        h.judgement = i == 15 ? 1 : 0;
        // The phase is 1 + i/4, so samples 0-3 are phase 1 and 12-15 are phase 4, each one second
        // after the one before.
        journal.append(h, {1 + i / 4, t0 + i * OneSecond, 100.0 + i * 0.001});
    }
    // The file is read only after sync, so the seed holds every appended sample.
    journal.sync();
    const QByteArray bytes = fileBytes(path);
    put(QStringLiteral("recoveryJournal"), QStringLiteral("inspection"), bytes);
    // The second seed is the same journal with its last seven bytes dropped.
    put(QStringLiteral("recoveryJournal"), QStringLiteral("cut"), bytes.left(bytes.size() - 7));
    // The journal is retired only after both seeds have been taken from its file.
    journal.retire();
}

} // namespace

// Needs exactly one argument, the corpus folder; the offscreen platform lets the widgets run
// without a display.
int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QTemporaryDir work;
    const QString config = work.path() + QStringLiteral("/config");
    // Same environment and pause setting as FuzzEntry::setUp, so seeds are made under the
    // conditions the fuzz targets run in.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    THistoryForm::setPausesEnabled(false);
    const QString scratch = work.path() + QStringLiteral("/scratch/");
    QDir().mkpath(scratch);
    // The comm seeds come last; they start the tester emulator from the program's own folder and
    // can take up to about half a minute per scenario.
    workbookSeeds(scratch);
    settingsSeeds(config);
    journalSeeds(scratch);
    commSeeds(QCoreApplication::applicationDirPath() + QStringLiteral("/veskaro-tester"));
    return 0;
}
