/*
 * Reads and writes the OLE2 compound document around a workbook stream through Windows structured
 * storage, kept entirely in memory. pack builds the document on a MemoryBytes lock-bytes object
 * and copies its bytes out, and packToFile packs first and then writes those bytes to the
 * descriptor in binary mode. unpack checks the header, trims the input to whole sectors, and runs
 * loopIn over the raw FAT, mini FAT and directory before ole32 sees the file. It then lists the
 * top-level streams, picks "Workbook" or else "Book" by case-insensitive name, bounds its size and
 * reads it in chunks. The read-only MemoryBytes records any read past its end, and unpack reports
 * that as a damaged or truncated file.
 */
#include "ole2container.h"

#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <ole2.h>

namespace xls::ole2 {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T> struct Com {
    T *p = nullptr;
    Com() = default;
    Com(const Com &) = delete;
    Com &operator=(const Com &) = delete;
    ~Com() {
        if (p) p->Release();
    }
    T *operator->() const { return p; }
    // Hands the slot to a COM call that fills an out-parameter; any interface already held is not
    // released first, so use it only on an empty Com.
    T **out() { return &p; }
    // Releases before the Com leaves scope; packInto uses it to close the stream before committing
    // the storage.
    void reset() {
        if (p) p->Release();
        p = nullptr;
    }
};

const char Signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// Bytes moved per Write or Read call on a stream: 64 KiB.
constexpr ULONG Chunk = 1 << 16;

// Gives the system message when FormatMessageW has one, always followed by the code as eight
// zero-padded hex digits, so a value of 0x1F prints as "0x0000001F".
QString describe(HRESULT hr) {
    // Windows answers "the file already exists" for bytes that are not a compound document.
    if (hr == STG_E_FILEALREADYEXISTS || hr == STG_E_INVALIDHEADER) return QStringLiteral("invalid header");
    QString text;
    wchar_t *buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(hr), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    if (n && buffer) text = QString::fromWCharArray(buffer, int(n)).trimmed();
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageW allocate the buffer, so it is freed with
    // LocalFree even when no text came back.
    if (buffer) LocalFree(buffer);
    const QString code = QStringLiteral("0x%1").arg(quint32(hr), 8, 16, QLatin1Char('0'));
    return text.isEmpty() ? code : QStringLiteral("%1 (%2)").arg(text, code);
}

// Folds only A–Z to a–z, and the final test requires both strings to end together, so "WORKBOOK"
// matches "Workbook" but "Book" does not match "Bookmark".
bool sameName(const wchar_t *name, const wchar_t *wanted) {
    // The names that matter are ASCII; other characters compare as they are.
    auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; };
    for (; *name && *wanted; ++name, ++wanted)
        if (fold(*name) != fold(*wanted)) return false;
    return *name == *wanted;
}

constexpr quint32 NoSector = 0xFFFFFFFF; // also "no directory entry"

quint32 u32At(const QByteArray &file, qint64 at) {
    if (at < 0 || at + 4 > file.size()) return NoSector;
    return qFromLittleEndian<quint32>(file.constData() + at);
}

// Follows chains through next[]; loops() is true when one comes back to itself. Each entry is
// walked once over all calls, so a hostile table costs no more than its size.
class ChainCheck {
public:
    explicit ChainCheck(std::vector<quint32> next) : m_next(std::move(next)), m_state(m_next.size(), 0) {}
    // Marks each new sector 1 until the walk leaves the table or meets a marked sector; meeting a
    // 1 means the walk came back to itself. With next = {1, 0} and start 0, it marks 0 and 1, then
    // returns to 0, which is still 1, so it loops. The path is then marked 2, so a later walk that
    // reaches it stops at once with no loop.
    bool loops(quint32 start) {
        std::vector<quint32> path;
        quint32 s = start;
        for (; s < m_next.size() && m_state[s] == 0; s = m_next[s]) {
            m_state[s] = 1;
            path.push_back(s);
        }
        const bool loop = s < m_next.size() && m_state[s] == 1;
        for (quint32 p : path)
            m_state[p] = 2;
        return loop;
    }
    // Stops after as many sectors as the table holds, so even a looping chain ends; loopIn calls
    // it only for starts that loops() has already cleared.
    std::vector<quint32> chain(quint32 start) const {
        std::vector<quint32> out;
        for (quint32 s = start; s < m_next.size() && out.size() < m_next.size(); s = m_next[s])
            out.push_back(s);
        return out;
    }

private:
    std::vector<quint32> m_next;
    std::vector<quint8> m_state; // 0 not seen, 1 on the path being walked, 2 known to end
};

// Wine's ole32 follows sector chains and the directory tree without noticing a loop, so such a
// file would hang the reader; it is refused here first. Everything else is left to ole32.
QString loopIn(const QByteArray &file, int shift) {
    // Sectors are numbered from the one after the header, so sector s begins at (s + 1) *
    // sectorSize. With shift 9, a 2048-byte file holds sectors 0 to 2, each with 128 four-byte
    // entries.
    const qint64 sectorSize = qint64(1) << shift;
    const qint64 sectors = file.size() / sectorSize - 1;
    const qint64 perSector = sectorSize / 4;
    auto at = [&](quint32 sector) { return (qint64(sector) + 1) * sectorSize; };
    // The header counts of FAT, DIFAT and mini FAT sectors must each fit within the sectors the
    // file has, which bounds every loop below.
    const quint32 fatCount = u32At(file, 0x2C), difatCount = u32At(file, 0x48);
    const quint32 miniFatCount = u32At(file, 0x40);
    if (fatCount > sectors || difatCount > sectors || miniFatCount > sectors)
        return QStringLiteral("more sectors counted than the file holds");

    // The header lists up to 109 FAT sectors from 0x4C; the rest come from the DIFAT chain that
    // starts at 0x44.
    std::vector<quint32> fatSectors;
    for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(u32At(file, 0x4C + 4 * i));
    quint32 difat = u32At(file, 0x44);
    // Each DIFAT sector holds perSector - 1 FAT sector numbers and, in its last slot, the next
    // DIFAT sector; the count bound ends the walk even if that chain loops.
    for (quint32 k = 0; k < difatCount && fatSectors.size() < fatCount && difat < sectors; ++k) {
        for (qint64 i = 0; i < perSector - 1 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(u32At(file, at(difat) + 4 * i));
        difat = u32At(file, at(difat) + 4 * (perSector - 1));
    }
    // Only entries for sectors inside the file matter: a chain leaving the file ends the walk.
    std::vector<quint32> next(size_t(sectors), NoSector);
    for (size_t j = 0; j < fatSectors.size(); ++j)
        for (qint64 i = 0; i < perSector && qint64(j) * perSector + i < sectors; ++i)
            next[size_t(qint64(j) * perSector + i)] =
                fatSectors[j] < sectors ? u32At(file, at(fatSectors[j]) + 4 * i) : NoSector;
    ChainCheck fat(std::move(next));

    const quint32 dirStart = u32At(file, 0x30), miniFatStart = u32At(file, 0x3C);
    // Both chains must be free of loops before chain() lists them below.
    if (fat.loops(dirStart) || fat.loops(miniFatStart)) return QStringLiteral("a sector chain loops");
    std::vector<quint32> miniNext;
    // The mini FAT is the entries of every sector in its FAT chain, in order, indexed by mini
    // sector number.
    for (quint32 s : fat.chain(miniFatStart))
        for (qint64 i = 0; i < perSector; ++i)
            miniNext.push_back(u32At(file, at(s) + 4 * i));
    ChainCheck miniFat(std::move(miniNext));

    const std::vector<quint32> dir = fat.chain(dirStart);
    // Entries are 128 bytes, so a 512-byte sector holds 4, and entry id lies in the (id / 4)-th
    // directory sector at offset 128 * (id % 4).
    const qint64 perDirSector = sectorSize / 128;
    const quint32 entries = quint32(qint64(dir.size()) * perDirSector);
    auto entryAt = [&](quint32 id) { return at(dir[id / perDirSector]) + 128 * (id % perDirSector); };
    // The header's size at 0x38 is the cutoff; streams below it keep their data in mini sectors
    // reached through the mini FAT.
    const quint32 cutoff = u32At(file, 0x38);
    std::vector<bool> seen(entries);
    std::vector<quint32> todo{0};
    while (!todo.empty()) {
        const quint32 id = todo.back();
        todo.pop_back();
        if (id >= entries) continue;
        if (seen[id]) return QStringLiteral("the directory loops");
        seen[id] = true;
        const qint64 e = entryAt(id);
        const int type = quint8(file.at(e + 0x42));
        // The first entry is taken for the root, holding the small streams' sectors, whatever
        // type it claims; so does ole32.
        if (type == 2 || id == 0) {
            // A stream is small when it is not the root, its size at 0x78 is below the cutoff and,
            // for 4096-byte sectors, the high word at 0x7C is zero. Its chain from 0x74 is then
            // checked in the mini FAT, and otherwise in the FAT.
            const bool small =
                id != 0 && u32At(file, e + 0x78) < cutoff && (shift == 9 || u32At(file, e + 0x7C) == 0);
            if ((small ? miniFat : fat).loops(u32At(file, e + 0x74)))
                return QStringLiteral("a sector chain loops");
        }
        // Siblings of the root are not followed; only its child is.
        if (id != 0) {
            todo.push_back(u32At(file, e + 0x44));
            todo.push_back(u32At(file, e + 0x48));
        }
        // Only entries that are not streams push their child id.
        if (type != 2) todo.push_back(u32At(file, e + 0x4C));
    }
    return QString();
}

// The bytes beneath a compound document, in a QByteArray. Rather than an HGLOBAL: memory it
// grows into reads as zeros, whereas Wine's ole32 takes stale bytes left in a new directory
// sector for used entries and writes them into the file.
class MemoryBytes final : public ILockBytes {
public:
    // Starts with a copy of data; when writable is false, every write and resize is refused with
    // STG_E_ACCESSDENIED.
    explicit MemoryBytes(const QByteArray &data = QByteArray(), bool writable = true)
        : m_data(data), m_writable(writable) {}
    const QByteArray &data() const { return m_data; }
    bool readPastEnd() const { return m_readPastEnd; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_ILockBytes)) return E_NOINTERFACE;
        *out = static_cast<ILockBytes *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    // The count starts at 1 for the creator and the last Release deletes the object, so the
    // destructor is private and instances must come from new.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void *buffer, ULONG count, ULONG *read) override {
        // Past the end is a short read, as for any ILockBytes. Wine's ole32 fills such a sector in
        // without a word, so the reader asks afterwards whether one happened.
        const quint64 size = quint64(m_data.size());
        // Clamping makes a read that starts past the end copy nothing; with a size of 1024, offset
        // 1000 and count 512, it copies 24 bytes and records a read past the end.
        const quint64 at = std::min(offset.QuadPart, size);
        const ULONG n = ULONG(std::min<quint64>(count, size - at));
        if (n) std::memcpy(buffer, m_data.constData() + at, n);
        if (n < count) m_readPastEnd = true;
        if (read) *read = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER offset, const void *buffer, ULONG count,
                                      ULONG *written) override {
        if (written) *written = 0;
        if (!m_writable) return STG_E_ACCESSDENIED;
        // A write beyond the end first grows the array, so any gap between the old end and offset
        // reads as zeros.
        const quint64 end = offset.QuadPart + count;
        if (end > quint64(m_data.size()) && !grow(end)) return STG_E_MEDIUMFULL;
        if (count) std::memcpy(m_data.data() + offset.QuadPart, buffer, count);
        if (written) *written = count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
    // Shrinking truncates the array, and growing zero-fills as WriteAt does.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
        if (!m_writable) return STG_E_ACCESSDENIED;
        if (size.QuadPart <= quint64(m_data.size())) {
            m_data.truncate(qsizetype(size.QuadPart));
            return S_OK;
        }
        return grow(size.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG *st, DWORD) override {
        if (!st) return STG_E_INVALIDPOINTER;
        *st = STATSTG{};
        // Only the type and size are filled in; no name is given, whatever flag is passed.
        st->type = STGTY_LOCKBYTES;
        st->cbSize.QuadPart = quint64(m_data.size());
        return S_OK;
    }

private:
    ~MemoryBytes() = default;
    // Refuses sizes above half the largest qsizetype and otherwise zeroes every byte from the old
    // end, so no uninitialised memory reaches ole32.
    bool grow(quint64 size) {
        if (size > quint64(std::numeric_limits<qsizetype>::max() / 2)) return false;
        const qsizetype old = m_data.size();
        m_data.resize(qsizetype(size));
        std::memset(m_data.data() + old, 0, size_t(m_data.size() - old));
        return true;
    }

    QByteArray m_data;
    bool m_writable;
    bool m_readPastEnd = false;
    ULONG m_refs = 1;
};

bool packInto(const QByteArray &stream, const char *streamName, QByteArray *file) {
    // This Com holds the creating reference, so the lock bytes outlive the storage built on them
    // and can still be read after it is released.
    Com<MemoryBytes> bytes;
    bytes.p = new MemoryBytes;
    {
        Com<IStorage> storage;
        const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
        if (FAILED(StgCreateDocfileOnILockBytes(bytes.p, mode, 0, storage.out()))) return false;
        const std::wstring name = QString::fromUtf8(streamName).toStdWString();
        Com<IStream> child;
        if (FAILED(storage->CreateStream(name.c_str(), mode, 0, 0, child.out()))) return false;
        const char *data = stream.constData();
        qsizetype done = 0;
        while (done < stream.size()) {
            const ULONG want = ULONG(std::min<qsizetype>(stream.size() - done, Chunk));
            ULONG wrote = 0;
            // A short write counts as a failure and is not retried.
            if (FAILED(child->Write(data + done, want, &wrote)) || wrote != want) return false;
            done += wrote;
        }
        // The stream is released before Commit, so all its data is in the storage when it is
        // committed.
        child.reset();
        if (FAILED(storage->Commit(STGC_DEFAULT))) return false;
    }
    // The storage is released, so everything it holds is in the lock bytes.
    STATSTG st = {};
    if (FAILED(bytes->Stat(&st, STATFLAG_NONAME)) || st.cbSize.QuadPart == 0) return false;
    *file = bytes->data().left(qsizetype(st.cbSize.QuadPart));
    return true;
}

} // namespace

Result pack(const QByteArray &stream, QByteArray *file, const char *streamName) {
    if (!packInto(stream, streamName, file))
        return Result::fail(Status::WriteFailed, QStringLiteral("cannot write the compound document"));
    return {};
}

Result packToFile(const QByteArray &stream, int fd, const char *streamName) {
    QByteArray file;
    // The document is built in memory first, so nothing reaches fd unless packing succeeded.
    if (Result r = pack(stream, &file, streamName); !r) return r;
    // A descriptor in text mode would turn every 0x0A into two bytes.
    const int mode = _setmode(fd, _O_BINARY);
    if (mode == -1)
        return Result::fail(Status::WriteFailed,
                            QStringLiteral("cannot open the file for the compound document"));
    qsizetype done = 0;
    int error = 0;
    while (done < file.size()) {
        // Writes at most 1 MiB per call; a call that writes nothing without an error is taken as a
        // full disk and reported as ENOSPC.
        const unsigned want = unsigned(std::min<qsizetype>(file.size() - done, 1 << 20));
        const int wrote = _write(fd, file.constData() + done, want);
        if (wrote <= 0) {
            error = wrote < 0 ? errno : ENOSPC;
            break;
        }
        done += wrote;
    }
    _setmode(fd, mode);
    if (error)
        return Result::fail(Status::WriteFailed, QStringLiteral("cannot write the compound document: %1")
                                                     .arg(QString::fromLocal8Bit(std::strerror(error))));
    return {};
}

Result unpack(const QByteArray &file, qint64 maxStreamBytes, QByteArray *stream) {
    stream->clear();
    if (file.size() < 512 || !file.startsWith(QByteArray::fromRawData(Signature, 8)))
        return Result::fail(Status::NotOle2, QStringLiteral("not a compound document"));
    auto damaged = [](const QString &why) {
        return Result::fail(Status::NotOle2, QStringLiteral("damaged compound document: %1").arg(why));
    };
    // The sector shift at 0x1E must be 9, for 512-byte sectors, or 12, for 4096-byte sectors.
    const int shift = qFromLittleEndian<quint16>(file.constData() + 0x1E);
    if (shift != 9 && shift != 12) return damaged(QStringLiteral("sectors of 2^%1 bytes").arg(shift));
    // Only whole sectors are handed on: a sector cut short is missing, not shorter.
    const QByteArray whole = QByteArray::fromRawData(file.constData(), file.size() >> shift << shift);
    if (whole.size() < (qsizetype(2) << shift)) return damaged(QStringLiteral("no sector after the header"));
    if (const QString why = loopIn(whole, shift); !why.isEmpty()) return damaged(why);

    Com<MemoryBytes> bytes;
    // Read-only lock bytes: ole32 cannot change them, and any read beyond the trimmed size is
    // recorded.
    bytes.p = new MemoryBytes(whole, false);
    Com<IStorage> storage;
    HRESULT hr = StgOpenStorageOnILockBytes(bytes.p, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                            storage.out());
    if (FAILED(hr)) return damaged(describe(hr));

    struct Entry {
        std::wstring name;
        quint64 size;
    };
    std::vector<Entry> streams;
    {
        Com<IEnumSTATSTG> entries;
        // Only elements directly under the root are listed, and only streams with a name are kept.
        hr = storage->EnumElements(0, nullptr, 0, entries.out());
        if (FAILED(hr)) return damaged(describe(hr));
        for (;;) {
            STATSTG st = {};
            ULONG fetched = 0;
            hr = entries->Next(1, &st, &fetched);
            if (FAILED(hr)) return damaged(describe(hr));
            if (hr != S_OK || fetched != 1) break;
            if (st.type == STGTY_STREAM && st.pwcsName) streams.push_back({st.pwcsName, st.cbSize.QuadPart});
            // Each name from Next belongs to the caller and is freed here, after push_back has
            // copied it into a wstring.
            CoTaskMemFree(st.pwcsName);
        }
    }
    const Entry *found = nullptr;
    // Every stream is tried against "Workbook" before any is tried against "Book", so a document
    // holding both yields Workbook; among equal names, the first listed wins.
    for (const wchar_t *wanted : {L"Workbook", L"Book"}) {
        for (const Entry &e : streams)
            if (!found && sameName(e.name.c_str(), wanted)) found = &e;
        if (found) break;
    }
    // Opening and listing may have read past the trimmed end, which marks the file as damaged even
    // when a workbook stream was found.
    if (bytes->readPastEnd()) return damaged(QStringLiteral("the file ends early"));
    if (!found) return Result::fail(Status::NoWorkbookStream, QStringLiteral("no Workbook stream"));
    // A directory entry may claim any size; the sectors behind it cannot exceed the file.
    const quint64 size = found->size;
    // A negative limit refuses every stream, and the size is checked before a buffer of that size
    // is allocated.
    if (maxStreamBytes < 0 || size > quint64(maxStreamBytes) || size > quint64(file.size()))
        return Result::fail(Status::TooLarge, QStringLiteral("Workbook stream of %1 bytes").arg(size));
    Com<IStream> child;
    if (FAILED(storage->OpenStream(found->name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                   child.out())))
        return Result::fail(Status::NoWorkbookStream, QStringLiteral("the Workbook stream cannot be opened"));
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < data.size()) {
        const ULONG want = ULONG(std::min<qsizetype>(data.size() - done, Chunk));
        ULONG got = 0;
        // A read that returns no bytes means the stream ended before its stated size.
        if (FAILED(child->Read(data.data() + done, want, &got)) || got == 0)
            return Result::fail(Status::Truncated, QStringLiteral("the Workbook stream ends early"));
        done += got;
    }
    // ole32 may have filled a sector from beyond the file's end without failing the read, so a
    // recorded short read marks the stream as truncated.
    if (bytes->readPastEnd())
        return Result::fail(Status::Truncated, QStringLiteral("the Workbook stream ends early"));
    *stream = std::move(data);
    return {};
}

} // namespace xls::ole2
