// The process keeps large blocks it freed, so a second save or load does not fault its pages in
// again.
#include "memorypolicy.h"

#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>

namespace {

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Buffers of the sizes a load of a long inspection holds at once, touched and freed.
void oneRound() {
    std::vector<char *> held;
    for (int i = 0; i < 12; ++i) {
        held.push_back(static_cast<char *>(std::malloc(1500000)));
        QVERIFY(held.back());
        std::memset(held.back(), 1, 1500000);
    }
    for (char *p : held)
        std::free(p);
}

} // namespace

class TestMemoryPolicy : public QObject {
    Q_OBJECT
private slots:
    void freedBlocksAreReused() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer brings its own allocator");
#endif
        KeepFreedMemory();
        oneRound();
        const long before = minorFaults();
        oneRound();
        // 18 MB touched again: without the policy most of its 4,400 pages fault in anew.
        QVERIFY2(minorFaults() - before < 100, qPrintable(QString::number(minorFaults() - before)));
    }
};

QTEST_GUILESS_MAIN(TestMemoryPolicy)
#include "tst_memorypolicy.moc"
