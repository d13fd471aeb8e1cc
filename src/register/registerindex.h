#pragma once

#include "inspectionrecord.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

// One row of the register: what the list shows of a workbook, without its samples. This is what
// the index keeps, so a re-opened register needs no workbook read for a file that did not change.
struct RegisterEntry {
    QString root; // the folder the file was found under (not kept in the index)
    QString path;
    // The file as it was when read: a change of any of these means it must be read again. The
    // status-change time is in the key because a tool can set the modification time back, but not
    // that one.
    qint64 size = 0, modified = 0, changed = 0; // bytes; ms since the epoch
    int langType = 0;                           // the language the seal state was decided in

    SealState seal = SealState::NotInspectionBook;
    QString reason;
    TDateTime firstSample = 0;
    QString site, building, inspector, modeName, judgementName, unitName;
    qint64 samples = 0;
    double durationSeconds = 0, maximum = 0, minimum = 0, judgeChange = 0;
    bool hasJudgeChange = false;
    QString maximumText, minimumText, judgeChangeText; // in the unit's format, with its suffix

    bool operator==(const RegisterEntry &) const = default;
};

// The row of a workbook just read.
RegisterEntry EntryOf(const InspectionRecord &record);

// The register's index: an SQLite file of RegisterEntry rows keyed by path. Every function works
// on the thread that opened it (a Qt SQL connection belongs to its thread).
class RegisterIndex {
public:
    // Where the register keeps its index: the user's cache folder.
    static QString defaultPath();

    RegisterIndex() = default;
    ~RegisterIndex();
    RegisterIndex(const RegisterIndex &) = delete;
    RegisterIndex &operator=(const RegisterIndex &) = delete;

    // Opens (or makes) the index at path. An index of another format or program version, or a
    // damaged file, is started afresh: it only ever holds what the workbooks can give again.
    // false with the reason when no index can be kept there; the register then reads every file.
    bool open(const QString &path, QString *reason = nullptr);
    bool isOpen() const { return !m_connection.isEmpty(); }

    QHash<QString, RegisterEntry> load() const;
    // Each in one transaction.
    bool store(const std::vector<RegisterEntry> &entries);
    bool remove(const QStringList &paths);

private:
    bool createTables(QSqlDatabase &db);
    QString m_connection;
};

// What a scan of the register's folders reports, on the scanning thread.
struct RegisterScanSink {
    // Rows as they are known: first every unchanged file from the index at once, then the files
    // read, in batches. done counts the files known so far out of total.
    std::function<void(std::vector<RegisterEntry> rows, int done, int total)> rows;
    // The end: every workbook path found and every folder listed (complete false when the scan
    // was cancelled: then paths is not the whole list).
    std::function<void(QStringList paths, QStringList folders, bool complete)> finished;
};

// Lists every *.xls under the folders (sub-folders included, each file once), takes the rows of
// unchanged files from the index at indexPath and reads the others with ReadInspectionRecord on
// as many threads as the machine has cores, keeping their rows in the index. An empty indexPath,
// or one that cannot be opened, reads every file.
void ScanRegisterFolders(const QStringList &roots, int langType, const QString &indexPath,
                         const std::atomic<bool> &cancel, const RegisterScanSink &sink);
