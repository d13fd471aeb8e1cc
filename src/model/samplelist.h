#pragma once

#include "datetime.h"

#include <QByteArray>
#include <QMutexLocker>
#include <QRecursiveMutex>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

// One sample of an inspection.
struct _data_item {
    int phase = -1; // 1 start, 2 wait, 3 check, 4 judge
    TDateTime time = 0.0;
    double value = 0.0; // pressure in the inspection's unit
};

// Raised for an index outside the list; the text is what the window's error box shows.
class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// The samples of the current inspection, in arrival order.
//
// Each record's key is the "%06d" text of its arrival count, so ordering by key is ordering by
// arrival. The list therefore keeps the records as a sequence in arrival order and derives the
// keys (KeyOf) instead of storing a string per sample: the index of a record equals its count
// for any number of samples, not only for the first million that six digits can number.
//
// Records live by value in blocks of 1000 that never move: the capacity grows by one block when
// an addition finds the list full, a reference stays valid until Cleanup, and a long inspection
// costs no reallocation copies. Every operation but GetCount takes the re-entrant lock itself.
template <typename T> class TMyList {
public:
    static constexpr int BlockSize = 1000;

    TMyList() { Cleanup(); }
    TMyList(const TMyList &) = delete;
    TMyList &operator=(const TMyList &) = delete;

    // Key under which the n-th record (from 0) is filed.
    static QByteArray KeyOf(int n) { return QByteArray::number(n).rightJustified(6, '0'); }

    // Appends the record as the next one; returns its index (the count before the addition).
    int Add(const T &record) {
        QMutexLocker lock(&m_lock);
        const int n = m_count.load(std::memory_order_relaxed);
        if (n == Capacity()) m_blocks.push_back(std::make_unique<T[]>(BlockSize));
        m_blocks[size_t(n / BlockSize)][n % BlockSize] = record;
        m_count.store(n + 1, std::memory_order_release);
        return n;
    }

    // Without the lock: the count is published only once its record is in place, and a sample
    // asks for it several times.
    int GetCount() const { return m_count.load(std::memory_order_acquire); }

    // The record at index; EListError("TMyList::GetMyObject idx error") outside 0..count-1.
    const T &GetMyObject(int index) const {
        QMutexLocker lock(&m_lock);
        if (index < 0 || index >= m_count) throw EListError("TMyList::GetMyObject idx error");
        return m_blocks[size_t(index / BlockSize)][index % BlockSize];
    }

    // Unchecked access for loops already bounded by GetCount (the chart's drawing).
    const T &at(int index) const { return m_blocks[size_t(index / BlockSize)][index % BlockSize]; }

    // Frees every record; the capacity goes back to one block.
    void Cleanup() {
        QMutexLocker lock(&m_lock);
        m_blocks.resize(1);
        if (!m_blocks[0]) m_blocks[0] = std::make_unique<T[]>(BlockSize);
        m_count.store(0, std::memory_order_release);
        ++m_generation;
    }

    // Changes with every Cleanup, so a reader that keeps a summary of the records can tell
    // that the ones it summarised are gone, even when as many new ones have come since.
    quint64 Generation() const {
        QMutexLocker lock(&m_lock);
        return m_generation;
    }

    int Capacity() const { return int(m_blocks.size()) * BlockSize; }

    // Bytes held by the records (for the memory benchmark).
    size_t bytesReserved() const { return m_blocks.size() * BlockSize * sizeof(T); }

private:
    // Re-entrant and exclusive: every caller is quick, and an uncontended recursive mutex costs
    // a fraction of a recursive read-write lock, which a replay takes for every sample.
    mutable QRecursiveMutex m_lock;
    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::atomic<int> m_count{0};
    quint64 m_generation = 0;
};

using TDataList = TMyList<_data_item>;

// Elapsed time from `from` to `to` as "hh:mm:ss" (hours take more digits when needed), with a
// leading "-" when negative. Seconds are counted by a divisor just below one second, so a
// difference of exactly n seconds gives n.
QString FormatElapsed(TDateTime from, TDateTime to);

// Index of the last sample earlier than t; 0 when none is earlier, -1 for an empty list.
// Sample times ascend; a sample at exactly t counts as not earlier.
int FindDataIndex(const TDataList &list, TDateTime t);

// Pressure at time t on the line through samples i and j (j = i + 1): 0 when i is beyond the
// list, the value of i when j is, the value of j when both have the same time.
double InterpolateValue(const TDataList &list, int i, int j, TDateTime t);
