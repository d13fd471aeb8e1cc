/*
 * Keeps a per-user SQLite cache of register rows and runs the folder scan that fills it.
 * ScanRegisterFolders opens a RegisterIndex and loads every cached row into a hash. It then walks
 * the roots once for folders and *.xls files, and splits the files into those whose size,
 * modification time, status-change time and language match a cached row and those that must be
 * read. Reader threads take indices from a shared atomic counter and push finished rows onto a
 * mutex-guarded deque. The calling thread drains that deque, stores each batch in one transaction
 * and hands it to the sink. Only a complete, uncancelled scan deletes the rows of files no longer
 * found.
 */
#include "registerindex.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Raised whenever the table changes or what a row means changes; an index of another format is
// started afresh. The program version is kept too, so that a mended reader reads every file again.
constexpr int IndexFormat = 1;

// The table's columns, in the order bind and entryOf use by position. The first, path, becomes the
// primary key in createTables, so INSERT OR REPLACE overwrites a file's earlier row. A column
// added or moved here needs the same change in bind and entryOf.
const char *const Columns[] = {"path",           "size",         "modified",         "changed",
                               "lang",           "seal",         "reason",           "first",
                               "site",           "building",     "inspector",        "mode_name",
                               "judgement_name", "unit_name",    "samples",          "duration",
                               "maximum",        "minimum",      "judge_change",     "has_judge_change",
                               "maximum_text",   "minimum_text", "judge_change_text"};
constexpr int ColumnCount = int(std::size(Columns));

// Turns a null QString into an empty one, so the text columns hold an empty string rather than SQL
// NULL.
QVariant text(const QString &s) {
    return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
}

// Binds the entry's fields to the prepared insert by position, in the order of Columns. seal goes
// in as its enum number and hasJudgeChange as 0 or 1. root is not among the values, so it is never
// stored and comes back empty from entryOf.
void bind(QSqlQuery &q, const RegisterEntry &e) {
    const QVariant values[] = {e.path,
                               e.size,
                               e.modified,
                               e.changed,
                               e.langType,
                               int(e.seal),
                               text(e.reason),
                               e.firstSample,
                               text(e.site),
                               text(e.building),
                               text(e.inspector),
                               text(e.modeName),
                               text(e.judgementName),
                               text(e.unitName),
                               e.samples,
                               e.durationSeconds,
                               e.maximum,
                               e.minimum,
                               e.judgeChange,
                               int(e.hasJudgeChange),
                               text(e.maximumText),
                               text(e.minimumText),
                               text(e.judgeChangeText)};
    // Stops the build when a value is added or dropped without its column, which would shift every
    // later binding.
    static_assert(std::size(values) == std::size(Columns));
    for (int i = 0; i < ColumnCount; ++i)
        q.bindValue(i, values[i]);
}

// Reads back a row selected with columnList(), by column position. A stored seal outside
// 0..NotInspectionBook becomes NotInspectionBook, so a row never carries a value outside the enum.
RegisterEntry entryOf(const QSqlQuery &q) {
    RegisterEntry e;
    e.path = q.value(0).toString();
    e.size = q.value(1).toLongLong();
    e.modified = q.value(2).toLongLong();
    e.changed = q.value(3).toLongLong();
    e.langType = q.value(4).toInt();
    const int seal = q.value(5).toInt();
    e.seal = seal >= 0 && seal <= int(SealState::NotInspectionBook) ? SealState(seal)
                                                                    : SealState::NotInspectionBook;
    e.reason = q.value(6).toString();
    e.firstSample = q.value(7).toDouble();
    e.site = q.value(8).toString();
    e.building = q.value(9).toString();
    e.inspector = q.value(10).toString();
    e.modeName = q.value(11).toString();
    e.judgementName = q.value(12).toString();
    e.unitName = q.value(13).toString();
    e.samples = q.value(14).toLongLong();
    e.durationSeconds = q.value(15).toDouble();
    e.maximum = q.value(16).toDouble();
    e.minimum = q.value(17).toDouble();
    e.judgeChange = q.value(18).toDouble();
    e.hasJudgeChange = q.value(19).toInt() != 0;
    e.maximumText = q.value(20).toString();
    e.minimumText = q.value(21).toString();
    e.judgeChangeText = q.value(22).toString();
    return e;
}

// The columns' names, comma-separated, in their order.
QString columnList() {
    QStringList names;
    for (const char *c : Columns)
        names << QLatin1String(c);
    return names.join(QLatin1Char(','));
}

// Builds "INSERT OR REPLACE INTO files (path,size,…) VALUES (?,?,…)" with one placeholder per
// column. Because path is the primary key, storing a file already in the table replaces its row
// instead of failing.
QString insertStatement() {
    QStringList marks;
    for (int i = 0; i < ColumnCount; ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT OR REPLACE INTO files (%1) VALUES (%2)")
        .arg(columnList(), marks.join(QLatin1Char(',')));
}

// The file's key as the index keeps it.
void stamp(RegisterEntry &e, const QFileInfo &info) {
    // All three values are compared with the cached row by ScanRegisterFolders. A reader stamps
    // its row from the QFileInfo taken when the folder was listed, so a file that changes while it
    // is read looks changed again on the next scan.
    e.size = info.size();
    e.modified = info.lastModified().toMSecsSinceEpoch();
    e.changed = info.metadataChangeTime().toMSecsSinceEpoch();
}

} // namespace

// Copies the listed fields from a fresh read. Duration, extremes and their texts are filled only
// for a workbook that read and has samples, and the judge change only when hasJudgeChange is set.
// Otherwise they keep their zero and empty defaults, and the list shows blanks. An altered
// workbook still gets its values. langType and the file stamp are left for the caller to set.
RegisterEntry EntryOf(const InspectionRecord &r) {
    RegisterEntry e;
    e.path = r.path;
    e.seal = r.seal;
    e.reason = r.reason;
    e.firstSample = r.firstSample;
    e.site = r.site;
    e.building = r.building;
    e.inspector = r.inspector;
    e.modeName = r.modeName;
    e.judgementName = r.judgementName;
    e.unitName = r.unitName;
    e.samples = qint64(r.samples.size());
    if (r.seal != SealState::NotInspectionBook && !r.samples.empty()) {
        e.durationSeconds = r.durationSeconds;
        e.maximum = r.maximum;
        e.minimum = r.minimum;
        e.maximumText = r.valueText(r.maximum);
        e.minimumText = r.valueText(r.minimum);
    }
    if (r.seal != SealState::NotInspectionBook && r.hasJudgeChange) {
        e.hasJudgeChange = true;
        e.judgeChange = r.judgeChange;
        e.judgeChangeText = r.valueText(r.judgeChange);
    }
    return e;
}

// RegisterWindow also takes this path's folder to keep it out of the folders it watches.
QString RegisterIndex::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Korvel/veskaro-register/register-index.sqlite");
}

// A default or failed index has no connection name and nothing to close. The handle from
// database() is a temporary that is gone before removeDatabase runs, so the connection is not
// found still in use.
RegisterIndex::~RegisterIndex() {
    if (m_connection.isEmpty()) return;
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

// Drops both tables and makes them afresh. columnList gets " TEXT PRIMARY KEY" spliced in before
// its first comma, giving "path TEXT PRIMARY KEY,size,…"; the other columns have no declared type.
// meta records the program version and user_version records the format, and open checks both next
// time. Each step runs only if the one before it succeeded.
bool RegisterIndex::createTables(QSqlDatabase &db) {
    QSqlQuery q(db);
    QString defs = columnList();
    defs.insert(defs.indexOf(QLatin1Char(',')), QStringLiteral(" TEXT PRIMARY KEY"));
    return q.exec(QStringLiteral("DROP TABLE IF EXISTS files")) &&
           q.exec(QStringLiteral("DROP TABLE IF EXISTS meta")) &&
           q.exec(QStringLiteral("CREATE TABLE files (%1)").arg(defs)) &&
           q.exec(QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)")) &&
           q.exec(QStringLiteral("INSERT INTO meta VALUES ('program', '%1')")
                      .arg(QLatin1String(VESKARO_VERSION))) &&
           q.exec(QStringLiteral("PRAGMA user_version = %1").arg(IndexFormat));
}

// Each call takes a new connection name from a process-wide counter, so two indexes open at once
// never share a Qt SQL connection. The fail lambda closes and removes that connection and sets
// reason. An opened file is used as it stands only when user_version equals IndexFormat and meta
// holds this program's version. If the version could be read but does not match, the tables are
// rebuilt in place.
bool RegisterIndex::open(const QString &path, QString *reason) {
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("veskaro-register-index-%1").arg(++serial);
    const auto fail = [&](const QString &why) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid()) db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (reason) *reason = why;
        return false;
    };
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(QStringLiteral("the SQLite driver of Qt SQL is not installed"));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("cannot make the folder %1").arg(QFileInfo(path).absolutePath()));

    // At most two tries. Between them, a file that did not yield a readable user_version is
    // deleted together with its WAL and shared-memory files.
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            // The handle lives only in this block, so removeDatabase below finds no copy of the
            // connection still held.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            // Two registers open at once take turns rather than fail.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                QSqlQuery q(db);
                // A new, empty file reads user_version 0, which differs from IndexFormat 1. A
                // fresh file therefore gets its tables through createTables.
                const bool read = q.exec(QStringLiteral("PRAGMA user_version")) && q.next();
                const int format = read ? q.value(0).toInt() : -1;
                QString program;
                if (read && format == IndexFormat &&
                    q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'program'")) && q.next())
                    program = q.value(0).toString();
                // Releases the SELECT before the same connection may drop and rebuild the tables.
                q.finish();
                bool ready = read && program == QLatin1String(VESKARO_VERSION);
                if (read && !ready) ready = createTables(db);
                if (ready) {
                    // Rows are only a copy of what the workbooks say: a lost last write costs a
                    // re-read, never a wrong row, so the index need not wait for the disk.
                    q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
                    q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
                    m_connection = name;
                    return true;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        // Not a database, or one this program cannot use: start afresh once.
        if (attempt == 0 && QFileInfo::exists(path)) {
            QFile::remove(path + QStringLiteral("-wal"));
            QFile::remove(path + QStringLiteral("-shm"));
            // A file that cannot be deleted would fail the same way on the second try, so the
            // tries end here.
            if (!QFile::remove(path)) break;
        }
    }
    return fail(QStringLiteral("cannot keep an index at %1").arg(path));
}

// Every cached row, keyed by path. An unopened index or a failed query gives an empty hash, and
// then the scan reads every file. The query is forward-only because each row is visited once.
QHash<QString, RegisterEntry> RegisterIndex::load() const {
    QHash<QString, RegisterEntry> rows;
    if (!isOpen()) return rows;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM files").arg(columnList()))) return rows;
    while (q.next()) {
        RegisterEntry e = entryOf(q);
        const QString path = e.path;
        rows.insert(path, std::move(e));
    }
    return rows;
}

// All rows go in one transaction through one prepared statement. The first failing row stops the
// loop and rolls back the whole batch, so a batch is kept whole or not at all. No rows counts as
// success when the index is open; without an index the result is false.
bool RegisterIndex::store(const std::vector<RegisterEntry> &entries) {
    if (!isOpen() || entries.empty()) return isOpen();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) return false;
    QSqlQuery q(db);
    bool ok = q.prepare(insertStatement());
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        bind(q, entries[i]);
        ok = q.exec();
    }
    q.finish();
    return ok ? db.commit() : (db.rollback(), false);
}

// Deletes by primary key in one transaction, with the same all-or-nothing rule and the same result
// on empty input as store.
bool RegisterIndex::remove(const QStringList &paths) {
    if (!isOpen() || paths.isEmpty()) return isOpen();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) return false;
    QSqlQuery q(db);
    bool ok = q.prepare(QStringLiteral("DELETE FROM files WHERE path = ?"));
    for (qsizetype i = 0; ok && i < paths.size(); ++i) {
        q.bindValue(0, paths[i]);
        ok = q.exec();
    }
    q.finish();
    return ok ? db.commit() : (db.rollback(), false);
}

void ScanRegisterFolders(const QStringList &roots, int langType, const QString &indexPath,
                         const std::atomic<bool> &cancel, const RegisterScanSink &sink) {
    RegisterIndex index;
    QString why;
    // A failed open does not stop the scan. The index stays closed, load gives nothing, and store
    // and remove do nothing, so every file is read and nothing is kept.
    if (!indexPath.isEmpty() && !index.open(indexPath, &why))
        qWarning("veskaro-register: %s; every workbook is read", qPrintable(why));
    QHash<QString, RegisterEntry> known = index.load();

    // The listing: each file once, under the first folder that holds it.
    struct Found {
        QString root;
        QFileInfo info;
    };
    std::vector<Found> files;
    QStringList folders;
    // Keyed by canonical path, so a file reached through a link or through two overlapping roots
    // is listed once, under the root walked first.
    QSet<QString> seen;
    for (const QString &root : roots) {
        // A root that is not a folder is skipped here; the window lists such roots under its
        // totals.
        if (!QFileInfo(root).isDir()) continue;
        folders << QDir::cleanPath(QDir(root).absolutePath());
        // One walk gives the folders (AllDirs: the name filter leaves them alone) and the workbooks.
        QDirIterator it(root, {QStringLiteral("*.xls")}, QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        // Cancel is checked on each entry, so a cancelled walk ends with a partial list.
        while (it.hasNext() && !cancel) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isDir()) {
                folders << QDir::cleanPath(info.absoluteFilePath());
                continue;
            }
            const QString canonical = info.canonicalFilePath();
            if (seen.contains(canonical)) continue;
            seen.insert(canonical);
            files.push_back({root, info});
        }
    }

    // Unchanged files come from the index, all at once; the rest are read.
    std::vector<RegisterEntry> ready;
    std::vector<size_t> toRead;
    QStringList paths;
    for (size_t i = 0; i < files.size(); ++i) {
        const Found &f = files[i];
        // Every listed file, cached or read. The final clean-up and the window both treat this
        // list as the set of files present.
        paths << f.info.filePath();
        RegisterEntry key;
        key.path = f.info.filePath();
        stamp(key, f.info);
        const auto hit = known.constFind(key.path);
        // A cached row counts only when all three stamps and the language match. The seal state
        // depends on the language asked for, so switching language reads every file again.
        if (hit != known.cend() && hit->size == key.size && hit->modified == key.modified &&
            hit->changed == key.changed && hit->langType == langType) {
            RegisterEntry e = *hit;
            // root is not kept in the index, so it comes from this listing.
            e.root = f.root;
            ready.push_back(std::move(e));
        } else {
            toRead.push_back(i);
        }
    }
    const int total = int(files.size());
    int done = int(ready.size());
    // Cached rows go out as one first batch. When nothing is to be read, even after an empty
    // listing, this call is still made so the sink learns done and total, for example 0 of 0.
    if (!ready.empty() || toRead.empty()) sink.rows(std::move(ready), done, total);

    // The reads, on every core; this thread keeps the index and hands the rows on in batches.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<RegisterEntry> results;
    // Each reader takes the next index into toRead with one atomic increment, so no file is read
    // twice and sharing the work needs no lock.
    std::atomic<size_t> next{0};
    int running = 0;
    // One thread per core, but never more threads than files to read; 3 files on 8 cores give 3
    // threads. With nothing to read, no thread starts, running stays 0 and the drain loop ends on
    // its first pass.
    const int threads =
        int(std::min<size_t>(toRead.size(), size_t(std::max(1, QThread::idealThreadCount()))));
    std::vector<std::thread> readers;
    running = threads;
    for (int t = 0; t < threads; ++t)
        readers.emplace_back([&] {
            for (;;) {
                const size_t n = next++;
                // Checked before each file, so on cancel a reader finishes the file in hand and
                // then stops.
                if (n >= toRead.size() || cancel) break;
                const Found &f = files[toRead[n]];
                RegisterEntry e = EntryOf(ReadInspectionRecord(f.info.filePath(), langType));
                e.root = f.root;
                // EntryOf leaves the language and stamp unset, so they are filled in here. The
                // stamp is the listing's, taken before the read.
                e.langType = langType;
                stamp(e, f.info);
                {
                    std::lock_guard lock(mutex);
                    results.push_back(std::move(e));
                }
                wake.notify_one();
            }
            {
                std::lock_guard lock(mutex);
                // running drops under the lock only after this thread's last row is in the deque.
                // When the drain loop sees 0 with an empty deque, no row can still arrive.
                --running;
            }
            wake.notify_one();
        });
    QElapsedTimer sinceSent;
    sinceSent.start();
    std::vector<RegisterEntry> batch;
    for (;;) {
        bool last;
        {
            std::unique_lock lock(mutex);
            // Wakes on a new row or on the last reader's exit, or after 100 ms regardless, so a
            // batch that stopped growing is still sent on time.
            wake.wait_for(lock, std::chrono::milliseconds(100),
                          [&] { return !results.empty() || running == 0; });
            while (!results.empty()) {
                batch.push_back(std::move(results.front()));
                results.pop_front();
            }
            last = running == 0 && results.empty();
        }
        // Rows go on every 100 ms or 64 files, so neither the window nor the index is asked
        // once per file.
        if (!batch.empty() && (last || batch.size() >= 64 || sinceSent.elapsed() >= 100)) {
            // Stored in the index on this thread, which is the thread that opened it, before the
            // batch is handed on.
            index.store(batch);
            done += int(batch.size());
            sink.rows(std::move(batch), done, total);
            // Resets the moved-from vector to a known empty state for the next round.
            batch = {};
            sinceSent.restart();
        }
        if (last) break;
    }
    // Every reader has already decremented running and is leaving its loop, so these joins return
    // almost at once.
    for (std::thread &t : readers)
        t.join();

    // done reaches total only when every listed file came from the index or was read; a cancel
    // partway leaves them apart.
    const bool complete = !cancel && done == total;
    if (complete) {
        // Files gone from the folders leave the index too.
        QStringList gone;
        // Rows loaded at the start whose path this listing did not find are deleted from the
        // index.
        const QSet<QString> present(paths.cbegin(), paths.cend());
        for (auto it = known.cbegin(); it != known.cend(); ++it)
            if (!present.contains(it.key())) gone << it.key();
        index.remove(gone);
    }
    // Called in every case, cancelled or not, with what was listed so far.
    sink.finished(paths, folders, complete);
}
