#pragma once

#include <QString>

#include <cstdint>

// The few file calls the recovery journal (and the window's picture) makes on a descriptor of its own, so
// that a sample reaches the disk without the user interface waiting for it. A descriptor is the C library's
// (POSIX on Linux, the C runtime's on Windows); -1 is none.
namespace durable {

// Creates or empties the file for writing; -1 when it cannot be opened.
int openFresh(const QString &path);
// Writes what it can; the count written, or -1 on an error. A short count is a full disk.
int64_t write(int fd, const char *bytes, int64_t length);
// Cuts the file to length and moves the position there; false when either fails.
bool truncateTo(int fd, int64_t length);
// A second descriptor of the same open file, for a sync on another thread; -1 when none.
int duplicate(int fd);
// Asks the disk to keep the file's data (blocks until it has); false when it cannot.
bool sync(int fd);
void close(int fd);
// True when the file was removed while open (its folder deleted): writing on reaches nothing.
bool unlinked(int fd);

} // namespace durable
