/*
 * Linux versions of the durable file calls on raw POSIX descriptors: opened close-on-exec, writes
 * repeated when a signal cuts them short, and fdatasync to force data to disk.
 */
#include "durablefile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace durable {

int openFresh(const QString &path) {
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int64_t write(int fd, const char *bytes, int64_t length) {
    for (;;) {
        const ssize_t n = ::write(fd, bytes, size_t(length));
        // A signal before any byte is written fails the call with EINTR, so the same write is
        // simply tried again.
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool truncateTo(int fd, int64_t length) {
    // ftruncate leaves the offset alone, so the seek puts the next write at the new end.
    return ::ftruncate(fd, length) == 0 && ::lseek(fd, length, SEEK_SET) == length;
}

int duplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool sync(int fd) {
    // The data, not the times: what a restore needs.
    return ::fdatasync(fd) == 0;
}

void close(int fd) {
    ::close(fd);
}

bool unlinked(int fd) {
    struct stat st {};
    // A link count of zero means that no directory entry names the file any more.
    return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

} // namespace durable
