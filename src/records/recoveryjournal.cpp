#include "recoveryjournal.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "durablefile.h"

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr char Magic[] = "VESKARO-JOURNAL\t1";
// Header texts are names typed into a combo box; anything longer is not ours.
constexpr qsizetype MaxTextField = 4096;
// Years 1900 to 9999 in days since 1899-12-30; a sample time outside cannot be a reading.
constexpr double MinTime = 2.0;
constexpr double MaxTime = 2958466.0;
constexpr double MaxValue = 1e15;

// Makes the disk take a file's data without holding up the user interface: one worker thread and
// at most one waiting request. A request carries its own duplicate of the descriptor, so the
// journal may close or replace its own at any time.
class DiskSyncer {
public:
    DiskSyncer() {
        m_thread = std::thread([this] { run(); });
    }
    ~DiskSyncer() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            if (m_pending >= 0) durable::close(m_pending); // not started: the caller no longer needs it
            m_pending = -1;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    DiskSyncer(const DiskSyncer &) = delete;
    DiskSyncer &operator=(const DiskSyncer &) = delete;

    // Takes fd over; a request still waiting is superseded (the newer one covers its data).
    void request(int fd) {
        {
            std::lock_guard lock(m_mutex);
            if (m_pending >= 0) durable::close(m_pending);
            m_pending = fd;
        }
        m_wake.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_pending >= 0; });
            if (m_stop) return;
            const int fd = m_pending;
            m_pending = -1;
            lock.unlock();
            durable::sync(fd);
            durable::close(fd);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_pending = -1;
    bool m_stop = false;
    std::thread m_thread;
};

// The shortest text that reads back bit for bit (-0 included), whatever the locale.
QByteArray numberText(double v) {
    char buffer[40];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return QByteArray(buffer, r.ptr - buffer);
}

bool parseNumber(const QByteArray &field, double *v) {
    const char *end = field.constData() + field.size();
    const auto r = std::from_chars(field.constData(), end, *v);
    return r.ec == std::errc() && r.ptr == end;
}

QByteArray encodeText(const QString &text) {
    return text.toUtf8().toPercentEncoding();
}

bool decodeText(const QByteArray &field, QString *text) {
    if (field.size() > MaxTextField) return false;
    *text = QString::fromUtf8(QByteArray::fromPercentEncoding(field));
    return true;
}

bool parseHeader(const QList<QByteArray> &f, JournalHeader *h) {
    if (f.size() != 10) return false;
    JournalHeader r;
    bool ok[5] = {};
    r.language = f[1].toInt(&ok[0]);
    r.unit = f[2].toInt(&ok[1]);
    r.mode = f[3].toInt(&ok[2]);
    r.judgement = f[4].toInt(&ok[3]);
    const int shortTable = f[5].toInt(&ok[4]);
    for (bool b : ok)
        if (!b) return false;
    if (shortTable != 0 && shortTable != 1) return false;
    r.shortTable = shortTable == 1;
    if (f[6].size() > MaxTextField) return false;
    r.version = QByteArray::fromPercentEncoding(f[6]);
    if (!decodeText(f[7], &r.site) || !decodeText(f[8], &r.building) || !decodeText(f[9], &r.inspector))
        return false;
    *h = r;
    return true;
}

bool parseSample(const QList<QByteArray> &f, JournalSample *s) {
    if (f.size() != 4) return false;
    bool ok[3] = {};
    JournalSample r;
    r.phase = f[1].toInt(&ok[0]);
    ok[1] = parseNumber(f[2], &r.time);
    ok[2] = parseNumber(f[3], &r.value);
    if (!ok[0] || !ok[1] || !ok[2]) return false;
    if (r.phase < 1 || r.phase > 4) return false;
    if (!std::isfinite(r.time) || r.time < MinTime || r.time >= MaxTime) return false;
    if (!std::isfinite(r.value) || std::fabs(r.value) > MaxValue) return false;
    *s = r;
    return true;
}

} // namespace

// Everything appended, the first line included, in chunks reserved once and never grown: a day of
// samples is a few megabytes, and one buffer grown by reallocation would leave its earlier, smaller
// copies behind in the heap (the process keeps freed blocks), costing more than the text itself.
// A line never spans two chunks, so every chunk starts at a line.
class JournalText {
public:
    static constexpr qsizetype ChunkBytes = qsizetype(256) << 10;

    bool isEmpty() const { return m_size == 0; }
    qsizetype size() const { return m_size; }
    void append(const QByteArray &line) {
        if (m_chunks.empty() || m_chunks.back().size() + line.size() > ChunkBytes) {
            m_starts.push_back(m_size);
            m_chunks.emplace_back();
            m_chunks.back().reserve(std::max(ChunkBytes, line.size()));
        }
        m_chunks.back() += line;
        m_size += line.size();
    }
    void clear() {
        m_chunks.clear();
        m_starts.clear();
        m_size = 0;
    }
    // The bytes from offset to the end of the chunk that holds it.
    std::pair<const char *, qsizetype> from(qsizetype offset) const {
        const std::size_t c = chunkOf(offset);
        const qsizetype at = offset - m_starts[c];
        return {m_chunks[c].constData() + at, m_chunks[c].size() - at};
    }
    // The offset just after the last line break before offset (0 when there is none).
    qsizetype lineStartBefore(qsizetype offset) const {
        if (offset <= 0) return 0;
        const std::size_t c = chunkOf(offset - 1);
        const qsizetype at = m_chunks[c].lastIndexOf('\n', offset - 1 - m_starts[c]);
        return at >= 0 ? m_starts[c] + at + 1 : m_starts[c];
    }

private:
    std::size_t chunkOf(qsizetype offset) const {
        const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
        return std::size_t(next - m_starts.begin()) - 1;
    }
    std::vector<QByteArray> m_chunks;
    std::vector<qsizetype> m_starts; // offset of each chunk's first byte
    qsizetype m_size = 0;
};

struct TRecoveryJournal::Private {
    QString path;
    int fd = -1;
    JournalText text;
    qsizetype inFile = 0; // leading bytes of text that are in the file
    bool dirty = false;   // written since the disk was last asked to keep it
    bool hasHeader = false;
    JournalHeader last;
    std::unique_ptr<DiskSyncer> syncer;

    void closeFile() {
        if (fd >= 0) durable::close(fd);
        fd = -1;
        inFile = 0;
    }

    bool openFresh() {
        closeFile();
        QDir().mkpath(QFileInfo(path).absolutePath());
        fd = durable::openFresh(path);
        return fd >= 0;
    }

    // The file was unlinked under us (its folder removed): writing on would reach nothing.
    bool fileGone() const { return durable::unlinked(fd); }

    bool writeTail() {
        while (inFile < text.size()) {
            const auto [bytes, length] = text.from(inFile);
            const int64_t n = durable::write(fd, bytes, length);
            if (n <= 0) break;
            inFile += n;
        }
        if (inFile == text.size()) {
            dirty = true;
            return true;
        }
        // A short write (full disk) leaves half a line; cut back to the last whole one so that the
        // next write does not run into it.
        const qsizetype whole = text.lineStartBefore(inFile);
        if (durable::truncateTo(fd, whole))
            inFile = whole;
        else
            closeFile(); // written afresh at the next sync
        return false;
    }
};

QString TRecoveryJournal::pathIn(const QString &folder) {
    QString f = folder;
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f + QLatin1String(FileName);
}

TRecoveryJournal::TRecoveryJournal(const QString &path) : d(std::make_unique<Private>()) {
    d->path = path;
}

TRecoveryJournal::~TRecoveryJournal() {
    d->syncer.reset();
    if (d->fd >= 0 && d->dirty) durable::sync(d->fd);
    d->closeFile();
}

QString TRecoveryJournal::path() const {
    return d->path;
}

QByteArray TRecoveryJournal::firstLine() {
    return QByteArray(Magic) + '\n';
}

QByteArray TRecoveryJournal::headerLine(const JournalHeader &h) {
    QByteArray line = "H";
    for (int n : {h.language, h.unit, h.mode, h.judgement, h.shortTable ? 1 : 0})
        line += '\t' + QByteArray::number(n);
    line += '\t' + h.version.toPercentEncoding();
    for (const QString *t : {&h.site, &h.building, &h.inspector})
        line += '\t' + encodeText(*t);
    return line + '\n';
}

QByteArray TRecoveryJournal::sampleLine(const JournalSample &s) {
    return "S\t" + QByteArray::number(s.phase) + '\t' + numberText(s.time) + '\t' + numberText(s.value) +
           '\n';
}

bool TRecoveryJournal::append(const JournalHeader &header, const JournalSample &sample) {
    if (d->text.isEmpty()) d->text.append(firstLine());
    if (!d->hasHeader || !(header == d->last)) {
        d->text.append(headerLine(header));
        d->last = header;
        d->hasHeader = true;
    }
    d->text.append(sampleLine(sample));
    if (d->fd < 0 && !d->openFresh()) return false;
    return d->writeTail();
}

bool TRecoveryJournal::noteHeader(const JournalHeader &header) {
    if (d->text.isEmpty() || (d->hasHeader && header == d->last)) return true;
    d->text.append(headerLine(header));
    d->last = header;
    d->hasHeader = true;
    if (d->fd < 0 && !d->openFresh()) return false;
    return d->writeTail();
}

bool TRecoveryJournal::sync() {
    if (d->text.isEmpty()) return true;
    if (d->fd >= 0 && d->fileGone()) d->closeFile();
    if (d->fd < 0 && !d->openFresh()) return false;
    if (!d->writeTail()) return false;
    if (d->dirty) {
        const int copy = durable::duplicate(d->fd);
        if (copy >= 0) {
            if (!d->syncer) d->syncer = std::make_unique<DiskSyncer>();
            d->syncer->request(copy);
        }
        d->dirty = false;
    }
    return true;
}

bool TRecoveryJournal::written() const {
    return d->text.isEmpty() || (d->fd >= 0 && d->inFile == d->text.size());
}

void TRecoveryJournal::retire() {
    d->syncer.reset();
    d->closeFile();
    QFile::remove(d->path);
    d->text.clear();
    d->dirty = d->hasHeader = false;
    d->last = {};
}

bool TRecoveryJournal::parse(const QByteArray &bytes, JournalContents *out) {
    *out = {};
    qsizetype pos = 0;
    bool first = true;
    while (pos < bytes.size() && out->samples.size() < MaxSamples) {
        const qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0) break; // the line a crash cut short
        const QByteArray line = bytes.mid(pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != Magic) return false;
            first = false;
            continue;
        }
        // Zeros are what a power loss leaves where data had not reached the disk; the number
        // parsers would stop at the first one and take half a field.
        if (line.contains('\0')) continue;
        const QList<QByteArray> fields = line.split('\t');
        if (fields[0] == "H") {
            parseHeader(fields, &out->header);
        } else if (fields[0] == "S") {
            JournalSample s;
            if (parseSample(fields, &s)) out->samples.push_back(s);
        }
    }
    // A file cut short before its first line was complete holds nothing yet.
    return !first || QByteArray(Magic).startsWith(bytes);
}

TRecoveryJournal::ReadResult TRecoveryJournal::read(const QString &path, JournalContents *out) {
    *out = {};
    const QFileInfo info(path);
    if (!info.exists()) return ReadResult::Missing;
    QFile f(path);
    if (!info.isFile() || info.size() > MaxFileSize || !f.open(QIODevice::ReadOnly))
        return ReadResult::Unreadable;
    // A regular file of known size: readAll allocates what is there, not the limit.
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError || bytes.size() > MaxFileSize) return ReadResult::Unreadable;
    if (!parse(bytes, out)) return ReadResult::Unreadable;
    return out->samples.empty() ? ReadResult::Empty : ReadResult::Ok;
}
