#include "fuzzentries.h"

#include "commcycle.h"
#include "historyform.h"
#include "inspectionrecord.h"
#include "namelists.h"
#include "recoveryjournal.h"
#include "regfile.h"
#include "scriptedinteraction.h"
#include "settingvalues.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>

namespace {

// Work folder set by setUp; empty until then, and every path the workbook and settings entries use
// lies below it.
QString g_work;

// Stops the process with a trap, so the fuzzer records the current input as a crash and a
// regression run aborts on it.
void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Creates the parent folder (everything before the last '/') and writes all bytes over any old
// content; false on a failed open or a short write, and callers then skip the input.
bool writeFile(const QString &path, const uint8_t *data, std::size_t size) {
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

// What the event loop would do between two commands: objects whose deletion was posted go now,
// else every input would leave them behind.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The window side of the polling cycle, checking what the cycle hands over.
class FuzzHost : public ICommHost {
public:
    void UpdateToolbar() override {}
    bool StartButtonEnabled() const override { return false; }
    void ShowField(Field field, const QString &text) override {
        check(field >= RunModeAE && field <= CheckResultAE);
        shown += text.size();
    }
    // Returns the first sample index filed for the phase, or -1 while that phase has none; a phase
    // outside 1-4 traps.
    int PhaseStartIndex(int phase) const override {
        check(phase >= 1 && phase <= 4);
        return starts[phase - 1];
    }
    void AddDataItem(int phase, TDateTime time, double value) override {
        check(!stopped);
        check(phase >= 1 && phase <= 4);
        check(std::isfinite(time) && std::isfinite(value));
        // A phase is filed only once every phase before it has a sample.
        for (int p = 1; p < phase; ++p)
            check(starts[p - 1] >= 0);
        // The first sample of a phase fixes its start: samples in phases 1, 1, 2 give starts {0,
        // 2, -1, -1} and count 3.
        if (starts[phase - 1] < 0) starts[phase - 1] = count;
        ++count;
        // A phase 4 sample ends reception: any later AddDataItem traps, and commReplies stops
        // feeding replies.
        if (phase == 4) stopped = true;
    }
    void StopReceptionQuietly() override { stopped = true; }
    // Asking to start again from the beginning is only valid once reception has stopped.
    void ShowStartFromBeginningError() override { check(stopped); }
    void ApplyUnitDisplay(bool) override {}
    int LangType() const override { return lang; }

    // Start index per phase, -1 while the phase has no sample; count is the index the next sample
    // will get.
    int starts[4] = {-1, -1, -1, -1};
    int count = 0;
    bool stopped = false;
    // Returned by LangType; commReplies overwrites it from bits 4-5 of the setup byte.
    int lang = 1041;
    qsizetype shown = 0;
};

// Local time advancing a second per reading, so every status line lands in its own second.
class SteppingClock : public IClock {
public:
    // Advances by OneSecond before returning, so even the first reading lies one second past the
    // start value; the member is mutable because now() is const.
    TDateTime now() const override { return m_time += OneSecond; }

private:
    mutable TDateTime m_time = 41780.5;
};

// Indexed by two setup bits in commReplies and by size modulo 4 in workbookLoad; makeseeds uses
// the same order, so each seed loads in the language it was saved in.
const int Languages[4] = {1041, 1028, 2052, 2057};

} // namespace

namespace FuzzEntry {

// Creates the config and scratch folders under workFolder, points XDG_CONFIG_HOME at the config
// folder and turns off the history form's pauses.
void setUp(const QString &workFolder) {
    g_work = workFolder;
    QDir().mkpath(g_work + QStringLiteral("/config"));
    QDir().mkpath(g_work + QStringLiteral("/scratch"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_work + QStringLiteral("/config")));
    THistoryForm::setPausesEnabled(false);
}

int commReplies(const uint8_t *data, std::size_t size) {
    // An empty input has no setup byte, so there is nothing to run.
    if (size == 0) return 0;
    TRs232c port;
    TesterStatus status;
    FuzzHost host;
    TCommCycle cycle(port, status, host);
    cycle.Comm.stop();
    SteppingClock clock;
    cycle.setClock(&clock);

    // Example: setup 0x26 gives Languages[2], state 2 (polling), bit 2 set so kgf with scale 1000,
    // and bit 3 clear so the long mode table.
    const uint8_t setup = data[0];
    host.lang = Languages[(setup >> 4) & 3];
    const int state = setup & 3;
    // States 1 to 3 skip the r8 read-out: the next command reads row 7, with the unit and its
    // level scale already set.
    if (state >= 1) {
        status.RegisterRow = 7;
        status.UnitCode = (setup & 4) ? UnitKgf : UnitKpa;
        status.LevelScale = (setup & 4) ? 1000.0 : 100.0;
    }
    // States 2 and 3 start in status polling with row 0 and row 6 of the registers filled for
    // modes 1 to ModeCount-1.
    if (state >= 2) {
        status.StatusPolling = true;
        status.RegisterRow = 0;
        status.ShortModeTable = (setup & 8) != 0;
        for (int i = 1; i < ModeCount; ++i)
            status.Registers[6][i] = 0x2710;
    }
    // One phase 1 sample counts as filed already, so replies for later phases pass the ordering
    // check in AddDataItem.
    if (state == 3) {
        host.starts[0] = 0;
        host.count = 1;
    }

    const QByteArray input(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    for (const QByteArray &reply : input.split('\n')) {
        if (host.stopped) break; // reception has ended; no further tick sends a command
        QByteArray command;
        // The command is rebuilt before each reply from the state the previous reply left: row 7
        // gives "r7\r\n", and polling gives "d\r\n".
        if (!status.StatusPolling) {
            // As a tick does: a read-out that must start again begins with r8.
            if (status.RegisterRow < 0) {
                status.RegisterRow = 8;
                status.UnitCode = UnitUnknown;
                status.ClearRegisters();
            }
            command = "r" + QByteArray::number(status.RegisterRow) + "\r\n";
        } else {
            command = "d\r\n";
        }
        cycle.handleReply(command, reply);
        // After any reply, the row must be one of the four values the cycle uses, the unit one of
        // three codes and the version at most six characters.
        check(status.RegisterRow == -1 || status.RegisterRow == 0 || status.RegisterRow == 7 ||
              status.RegisterRow == 8);
        check(status.UnitCode == UnitUnknown || status.UnitCode == UnitKpa || status.UnitCode == UnitKgf);
        check(status.DeviceVersion.size() <= 6);
    }
    return 0;
}

int workbookLoad(const uint8_t *data, std::size_t size) {
    // Created on the first call and never deleted, so the grid and header state carry over from
    // one input to the next.
    static THistoryForm *form = new THistoryForm([] { return g_work + QStringLiteral("/scratch/"); });
    // Each input overwrites the same file in the scratch folder.
    const QString path = g_work + QStringLiteral("/scratch/input.xls");
    if (!writeFile(path, data, size)) return 0;
    ScriptedInteraction script;
    // The script answers the load's open-file request with the path instead of waiting for a user.
    InteractionGuard guard(&script);
    script.answerOpenFileName(path);
    // Example: a 4097-byte file has size % 4 == 1 and loads with Languages[1].
    form->HeaderLanguage = Languages[size % 4];
    form->LoadTBClick();
    const THistoryGrid &grid = form->grid();
    // The register's reader takes a file exactly when the load does, with the load's samples.
    const InspectionRecord record = ReadInspectionRecord(path, form->HeaderLanguage);
    // The load succeeds exactly when the reader reports a sound seal, and any other seal must
    // carry a reason.
    check(form->LoadOk == (record.seal == SealState::Sound));
    check(record.seal == SealState::Sound || !record.reason.isEmpty());
    if (form->LoadOk) {
        check(grid.rowCount() > THistoryGrid::HeaderRows);
        check(WorkbookCodeMatches(grid));
        check(record.samples.size() == form->TakeSampleRows().samples.size());
    } else {
        // A refused file leaves the empty layout and says why.
        check(grid.rowCount() == THistoryGrid::HeaderRows + 1);
        // The first request is the open-file answer; the second must be the error shown for the
        // refused file.
        check(script.requests().size() == 2 && script.requests()[1].kind == ScriptedInteraction::Kind::Error);
    }
    // Deletes the objects this load posted for deletion before the next input arrives.
    settle();
    return 0;
}

int settingsFile(const uint8_t *data, std::size_t size) {
    const QString config = g_work + QStringLiteral("/config");
    const QString key = QStringLiteral("Software\\Korvel\\Veskaro");
    const QString &system = SettingNames::System;
    // Both stores are removed, so each input starts from the file written below and nothing else.
    QDir(config + QStringLiteral("/Korvel")).removeRecursively();
    QDir(config + QStringLiteral("/Brennix")).removeRecursively();
    if (!writeFile(TRegFile::fileForKeyPath(key), data, size)) return 0;
    {
        // Fresh fields each time: a long-lived line edit keeps every text it was given for undo.
        QComboBox site, ridge, person;
        site.setObjectName(QStringLiteral("SiteNameCB"));
        ridge.setObjectName(QStringLiteral("RidgeNumCB"));
        person.setObjectName(QStringLiteral("PersonNameCB"));
        for (QComboBox *c : {&site, &ridge, &person})
            c->setEditable(true);
        TRegFile store(key);
        // These reads run the parsing of whatever the input held; their results are not checked.
        store.GetKeyExists(system, QStringLiteral("APP_PATH"));
        GetComPort(store);
        store.GetKeyStr(system, SettingNames::DataFolder, QStringLiteral("/data/"));
        store.GetKeyInt(system, SettingNames::LangType, 0);
        RestoreNameLists(store, {&site, &ridge, &person});
        // RestoreNameLists must keep each list to at most ten entries, however many the file
        // lists.
        check(site.count() <= 10 && ridge.count() <= 10 && person.count() <= 10);
        // What the program writes, it reads back, whatever the file held before.
        const QString name = QStringLiteral("現場 A");
        // A write that fails goes unchecked; a write that succeeds must read back the same
        // non-ASCII text.
        if (store.SetKeyStr(system, QStringLiteral("SiteNameCB0"), name))
            check(store.GetKeyStr(system, QStringLiteral("SiteNameCB0"), QString()) == name);
        if (store.SetKeyInt(system, SettingNames::ComPort, 7)) check(GetComPort(store) == 7);
    }
    // The store written above is removed again, so the migration copies into an empty store.
    QDir(config + QStringLiteral("/Korvel")).removeRecursively();
    if (!writeFile(TRegFile::fileForKeyPath(QStringLiteral("Software\\Brennix\\Drummlet")), data, size))
        return 0;
    TRegFile store(key);
    const int copied = MigrateLegacySettings(store);
    // Only from a section that names APP_PATH (of any type), and only strings and 32-bit integers.
    const QJsonObject legacy =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)))
            .object()
            .value(system)
            .toObject();
    int copyable = 0;
    for (const QJsonValue v : legacy) {
        // Example: 4294967295 and -2147483648 count as copyable, while 1.5, true, null, arrays and
        // objects do not; the 0.5 default only applies to non-numbers, which fail isDouble anyway.
        const double d = v.toDouble(0.5);
        if (v.isString() || (v.isDouble() && d == std::floor(d) && d >= -2147483648.0 && d <= 4294967295.0))
            ++copyable;
    }
    check(copied <= copyable);
    check(copied == 0 || legacy.contains(QStringLiteral("APP_PATH")));
    settle();
    return 0;
}

int recoveryJournal(const uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    JournalContents contents;
    // Input the parser rejects is skipped; only accepted contents must meet the bounds.
    if (!TRecoveryJournal::parse(bytes, &contents)) return 0;
    check(contents.samples.size() <= TRecoveryJournal::MaxSamples);
    for (const JournalSample &s : contents.samples)
        check(s.phase >= 1 && s.phase <= 4 && std::isfinite(s.time) && std::isfinite(s.value));
    // What was read is written back the same way and reads back unchanged.
    QByteArray again = TRecoveryJournal::firstLine() + TRecoveryJournal::headerLine(contents.header);
    for (const JournalSample &s : contents.samples)
        again += TRecoveryJournal::sampleLine(s);
    JournalContents back;
    check(TRecoveryJournal::parse(again, &back));
    check(back.header == contents.header && back.samples.size() == contents.samples.size());
    for (std::size_t i = 0; i < back.samples.size(); ++i) {
        const JournalSample &a = contents.samples[i], &b = back.samples[i];
        // Times and values are compared bit for bit, so 0.0 and -0.0 count as different, which ==
        // would miss.
        check(a.phase == b.phase && std::memcmp(&a.time, &b.time, sizeof(double)) == 0 &&
              std::memcmp(&a.value, &b.value, sizeof(double)) == 0);
    }
    return 0;
}

} // namespace FuzzEntry
