#include "ole2container.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace xls::ole2 {

namespace {

void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// Drops a GObject reference when it goes out of scope.
template <typename T> struct Ref {
    T *p = nullptr;
    explicit Ref(T *q = nullptr) : p(q) {}
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    ~Ref() {
        if (p) g_object_unref(p);
    }
    T *get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

QString takeError(GError *err) {
    if (!err) return QString();
    const QString m = QString::fromUtf8(err->message);
    g_error_free(err);
    return m;
}

void dropMessage(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// libgsf describes every flaw of a damaged file on stderr; the reader reports the failure in its
// result instead, so those messages are dropped while a file is being opened.
class QuietGsf {
public:
    QuietGsf() {
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                           G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        for (int i = 0; i < 3; ++i)
            m_ids[i] = g_log_set_handler(Domains[i], levels, dropMessage, nullptr);
    }
    ~QuietGsf() {
        for (int i = 0; i < 3; ++i)
            g_log_remove_handler(Domains[i], m_ids[i]);
    }
    QuietGsf(const QuietGsf &) = delete;
    QuietGsf &operator=(const QuietGsf &) = delete;

private:
    static constexpr const char *Domains[3] = {"libgsf:msole", "libgsf", nullptr};
    guint m_ids[3];
};

const char Signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Writes a compound document holding the one stream into sink, which it closes.
bool packInto(GsfOutput *sink, const QByteArray &stream, const char *streamName) {
    Ref<GsfOutfile> ole(sink ? gsf_outfile_msole_new(sink) : nullptr);
    if (!ole) return false;
    bool ok = false;
    {
        Ref<GsfOutput> child(gsf_outfile_new_child(ole.get(), streamName, FALSE));
        if (child) {
            ok = gsf_output_write(child.get(), size_t(stream.size()),
                                  reinterpret_cast<const guint8 *>(stream.constData()));
            ok = gsf_output_close(child.get()) && ok;
        }
    }
    return gsf_output_close(GSF_OUTPUT(ole.get())) && ok;
}

} // namespace

Result packToFile(const QByteArray &stream, int fd, const char *streamName) {
    initGsf();
    // A stream of its own on a copy of the descriptor: closing it leaves fd open.
    const int copy = ::dup(fd);
    FILE *file = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
    if (!file) {
        if (copy >= 0) ::close(copy);
        return Result::fail(Status::WriteFailed,
                            QStringLiteral("cannot open the file for the compound document"));
    }
    bool ok = false;
    {
        Ref<GsfOutput> sink(gsf_output_stdio_new_FILE("workbook", file, FALSE));
        if (!sink) {
            ::fclose(file);
            return Result::fail(Status::WriteFailed, QStringLiteral("cannot create the compound document"));
        }
        ok = packInto(sink.get(), stream, streamName);
        // Closing the document closes the sink, which flushes and closes the stdio stream; a
        // write that failed on the way is the sink's error.
        if (!gsf_output_is_closed(sink.get())) ok = gsf_output_close(sink.get()) && ok;
        ok = ok && gsf_output_error(sink.get()) == nullptr;
    }
    if (!ok) return Result::fail(Status::WriteFailed, QStringLiteral("cannot write the compound document"));
    return {};
}

Result pack(const QByteArray &stream, QByteArray *file, const char *streamName) {
    initGsf();
    Ref<GsfOutput> sink(gsf_output_memory_new());
    const bool ok = packInto(sink.get(), stream, streamName);
    const gsf_off_t size = gsf_output_size(sink.get());
    const guint8 *bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
    if (!ok || !bytes || size <= 0)
        return Result::fail(Status::WriteFailed, QStringLiteral("cannot write the compound document"));
    // Closing the compound document closed the memory sink too; its bytes live until unref.
    *file = QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size));
    return {};
}

Result unpack(const QByteArray &file, qint64 maxStreamBytes, QByteArray *stream) {
    stream->clear();
    if (file.size() < 512 || !file.startsWith(QByteArray::fromRawData(Signature, 8)))
        return Result::fail(Status::NotOle2, QStringLiteral("not a compound document"));
    initGsf();
    const QuietGsf quiet;
    Ref<GsfInput> input(
        gsf_input_memory_new(reinterpret_cast<const guint8 *>(file.constData()), file.size(), FALSE));
    GError *err = nullptr;
    Ref<GsfInfile> ole(input ? gsf_infile_msole_new(input.get(), &err) : nullptr);
    if (!ole) {
        const QString why = takeError(err);
        return Result::fail(Status::NotOle2, QStringLiteral("damaged compound document: %1").arg(why));
    }
    takeError(err);

    int found = -1;
    const int n = gsf_infile_num_children(ole.get());
    for (const char *wanted : {"Workbook", "Book"}) {
        for (int i = 0; i < n && found < 0; ++i) {
            const char *name = gsf_infile_name_by_index(ole.get(), i);
            if (name && g_ascii_strcasecmp(name, wanted) == 0) found = i;
        }
        if (found >= 0) break;
    }
    if (found < 0) return Result::fail(Status::NoWorkbookStream, QStringLiteral("no Workbook stream"));
    Ref<GsfInput> child(gsf_infile_child_by_index(ole.get(), found));
    if (!child)
        return Result::fail(Status::NoWorkbookStream, QStringLiteral("the Workbook stream cannot be opened"));
    // A directory entry may claim any size; the sectors behind it cannot exceed the file.
    const gsf_off_t size = gsf_input_size(child.get());
    if (size < 0 || size > maxStreamBytes || size > file.size())
        return Result::fail(Status::TooLarge,
                            QStringLiteral("Workbook stream of %1 bytes").arg(qint64(size)));
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    gsf_off_t done = 0;
    while (done < size) {
        const size_t chunk = size_t(std::min<gsf_off_t>(size - done, 1 << 16));
        if (!gsf_input_read(child.get(), chunk, reinterpret_cast<guint8 *>(data.data() + done)))
            return Result::fail(Status::Truncated, QStringLiteral("the Workbook stream ends early"));
        done += gsf_off_t(chunk);
    }
    *stream = std::move(data);
    return {};
}

} // namespace xls::ole2
