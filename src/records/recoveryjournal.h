#pragma once

#include "datetime.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// The facts a save writes into the workbook header besides the samples; the journal keeps them so
// that a restored inspection can be rebuilt without the window it came from.
struct JournalHeader {
    int language = 0; // LangType at the time of the sample
    int unit = -1;    // UnitCode
    int mode = -1;
    int judgement = -1;
    bool shortTable = false;
    QByteArray version; // DeviceVersion, as the tester sent it
    QString site, building, inspector;
    bool operator==(const JournalHeader &) const = default;
};

struct JournalSample {
    int phase = 0; // 1..4
    TDateTime time = 0;
    double value = 0;
};

struct JournalContents {
    JournalHeader header; // the last header line read
    std::vector<JournalSample> samples;
};

// The recovery journal of the inspection being received: an append-only text file in the data
// folder that outlives a killed program or a lost power supply, so that the inspection can be
// restored and saved at the next start.
//
// Format: UTF-8 lines, tab-separated fields, texts percent-encoded (so no field holds a tab or a
// line break), numbers as the shortest text that reads back bit for bit:
//   VESKARO-JOURNAL  1
//   H  language  unit  mode  judgement  short(0/1)  version  site  building  inspector
//   S  phase  time  value
// A header line goes before the first sample and again whenever a fact has changed; the last one
// counts. Readers skip a line that does not parse and the last line when its line break is
// missing (the write that a crash cut short), so every complete sample line survives.
//
// Each line is handed to the operating system as it is appended (a killed program loses nothing);
// once a second sync() makes the disk take it (fdatasync on a helper thread, so that a slow disk
// never stalls the user interface). The whole text is also kept in memory: when the file has gone
// (its folder removed) or a write failed (a full disk), the next sync writes the journal afresh.
class TRecoveryJournal {
public:
    static constexpr const char *FileName = "veskaro-recovery.journal";
    // Bounds of what a reader accepts: about 19 days of samples at one a second.
    static constexpr qint64 MaxFileSize = qint64(64) << 20;
    static constexpr std::size_t MaxSamples = 1000000;

    // The journal path in a folder (a data folder, ending in a separator or not).
    static QString pathIn(const QString &folder);

    // Nothing touches the file before the first append; the first append replaces whatever an
    // earlier run left there.
    explicit TRecoveryJournal(const QString &path);
    // Closes the file and keeps it (it still guards the inspection it holds).
    ~TRecoveryJournal();
    TRecoveryJournal(const TRecoveryJournal &) = delete;
    TRecoveryJournal &operator=(const TRecoveryJournal &) = delete;

    QString path() const;
    // Appends one sample, after a header line when the facts differ from the last ones written.
    // False when the line could not be written now (it is kept and written at the next sync).
    bool append(const JournalHeader &header, const JournalSample &sample);
    // Writes a header line when the facts differ from the last ones written (names typed after
    // reception ended). Nothing before the first sample. False when it could not be written now.
    bool noteHeader(const JournalHeader &header);
    // Writes what is still missing (the whole journal when its file has gone) and asks the disk to
    // keep it. Cheap when nothing changed. False while the journal cannot be written.
    bool sync();
    // True when everything appended is in the file.
    bool written() const;
    // The inspection was saved or replaced: the file is closed and deleted.
    void retire();

    enum class ReadResult { Missing, Unreadable, Empty, Ok };
    // Reads a journal file: Missing without one, Unreadable when it cannot be read or is not a
    // journal (wrong first line, larger than MaxFileSize), Empty when it holds no sample.
    static ReadResult read(const QString &path, JournalContents *out);
    // The contents of journal bytes; false when the first line is not the journal's.
    static bool parse(const QByteArray &bytes, JournalContents *out);
    // The lines append() writes, for tests.
    static QByteArray headerLine(const JournalHeader &header);
    static QByteArray sampleLine(const JournalSample &sample);
    static QByteArray firstLine();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
