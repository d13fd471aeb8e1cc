// TRs232c over a real pseudo-terminal: limits, error flags, pacing and a vanishing device.
#include "ptypeer.h"
#include "rs232c.h"

#include <QTemporaryDir>
#include <QtTest>

class TestRs232c : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void timeoutMultiplier_data();
    void timeoutMultiplier();
    void openMissingPortKeepsSettings();
    void reopenClosesFirst();
    void writeLimits();
    void writeOnClosedPort();
    void writePacing();
    void readLimits_data();
    void readLimits();
    void readEmptyQueue();
    void lineErrorUntilPurge();
    void purgeDiscardsQueue();
    void vanishedDeviceComesBack();

private:
    QTemporaryDir m_config;
};

void TestRs232c::initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestRs232c::timeoutMultiplier_data() {
    QTest::addColumn<uint>("baud");
    QTest::addColumn<uint>("multiplier");
    QTest::newRow("9600") << 9600u << 3u;
    QTest::newRow("4800") << 4800u << 4u;
    QTest::newRow("1200") << 1200u << 10u;
    QTest::newRow("115200") << 115200u << 2u;
}

void TestRs232c::timeoutMultiplier() {
    QFETCH(uint, baud);
    QTEST(uint(TRs232c::TimeoutMultiplier(baud)), "multiplier");
}

void TestRs232c::openMissingPortKeepsSettings() {
    PtyPeer peer(11);
    QVERIFY(peer.ok());
    TRs232c port;
    QVERIFY(port.Open(11, 4800, 8, 0));
    QCOMPARE(port.Timeouts.ReadTotalTimeoutMultiplier, 4u);
    QCOMPARE(port.Timeouts.WriteTotalTimeoutConstant, 100u);
    port.Close();
    // No link and no /dev/ttyS<n> of that number: the open fails and the old values stay.
    QVERIFY(!port.Open(98, 9600, 8, 0));
    QVERIFY(!port.IsOpen());
    QCOMPARE(port.Port, 11);
    QCOMPARE(port.BaudRate, 4800u);
    QVERIFY(!port.Open(0, 9600, 8, 0));
    QCOMPARE(port.Port, 11);
}

void TestRs232c::reopenClosesFirst() {
    PtyPeer peer(12);
    TRs232c port;
    QVERIFY(port.Open(12, 9600, 8, 0));
    const auto generation = port.OpenGeneration();
    // The device is opened exclusively: a second open would fail unless the first was closed.
    QVERIFY(port.Open(12, 9600, 8, 0));
    QVERIFY(port.IsOpen());
    QCOMPARE(port.OpenGeneration(), generation + 1);
    TRs232c other;
    QVERIFY(!other.Open(12, 9600, 8, 0));
}

void TestRs232c::writeLimits() {
    PtyPeer peer(13);
    TRs232c port;
    QVERIFY(port.Open(13, 115200, 8, 0));
    const QByteArray big(2048, 'x');
    QVERIFY(!port.Write(2048, big.constData()));
    QCOMPARE(peer.receive(200), QByteArray());
    QVERIFY(port.Write(2047, big.constData()));
    QCOMPARE(peer.receive(2000, 2047).size(), 2047);
}

void TestRs232c::writeOnClosedPort() {
    TRs232c port;
    QVERIFY(port.Write(4, "d\r\n"));
}

void TestRs232c::writePacing() {
    PtyPeer peer(14);
    TRs232c port;
    QVERIFY(port.Open(14, 9600, 8, 0));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(port.Write(4, "r8\r\n"));
    // Four bytes of 11 bit times at 9600 baud take 4.6 ms on the line.
    QVERIFY2(timer.nsecsElapsed() >= 4583000, qPrintable(QString::number(timer.nsecsElapsed())));
    QCOMPARE(peer.receive(500, 4), QByteArray("r8\r\n"));
}

void TestRs232c::readLimits_data() {
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("negative") << -5 << 0;
    QTest::newRow("8182") << 8182 << 0;
    QTest::newRow("9000") << 9000 << 0;
    QTest::newRow("8181") << 8181 << 10;
    QTest::newRow("fewer than waiting") << 4 << 4;
}

void TestRs232c::readLimits() {
    QFETCH(int, requested);
    PtyPeer peer(15);
    TRs232c port;
    QVERIFY(port.Open(15, 9600, 8, 0));
    peer.send("0123456789");
    QTRY_COMPARE(port.InQueueCount(), 10);
    QByteArray buffer(9000, '\0');
    int count = requested;
    QVERIFY(port.Read(count, buffer.data()));
    QTEST(count, "expected");
}

void TestRs232c::readEmptyQueue() {
    PtyPeer peer(16);
    TRs232c port;
    QVERIFY(port.Open(16, 9600, 8, 0));
    char buffer[16];
    int count = 16;
    QVERIFY(port.Read(count, buffer));
    QCOMPARE(count, 0);
    port.Close();
    count = 16;
    QVERIFY(port.Read(count, buffer));
    QCOMPARE(count, 0);
    QCOMPARE(port.InQueueCount(), 0);
}

void TestRs232c::lineErrorUntilPurge() {
    PtyPeer peer(17);
    TRs232c port;
    QVERIFY(port.Open(17, 9600, 8, 0));
    peer.send("abc");
    QTRY_COMPARE(port.InQueueCount(), 3);
    // A framing error as a real UART reports it (a pseudo-terminal cannot produce one).
    port.NoteLineErrors(CE_FRAME);
    char buffer[16];
    int count = 16;
    QVERIFY(!port.Read(count, buffer));
    QCOMPARE(count, 0);
    QCOMPARE(port.ErrorFlags, CE_FRAME | 1u);
    count = 16;
    QVERIFY(!port.Read(count, buffer)); // sticky until purged
    QCOMPARE(count, 0);
    port.Purge();
    QCOMPARE(port.ErrorFlags, 0u);
    count = 16;
    QVERIFY(port.Read(count, buffer));
    QCOMPARE(count, 0); // the purge discarded the waiting bytes
    peer.send("xy");
    QTRY_COMPARE(port.InQueueCount(), 2);
    count = 16;
    QVERIFY(port.Read(count, buffer));
    QCOMPARE(QByteArray(buffer, count), QByteArray("xy"));
}

void TestRs232c::purgeDiscardsQueue() {
    PtyPeer peer(18);
    TRs232c port;
    QVERIFY(port.Open(18, 9600, 8, 0));
    peer.send("stale reply\r\n");
    QTRY_COMPARE(port.InQueueCount(), 13);
    port.Purge();
    QCOMPARE(port.InQueueCount(), 0);
}

void TestRs232c::vanishedDeviceComesBack() {
    auto peer = std::make_unique<PtyPeer>(19);
    TRs232c port;
    QVERIFY(port.Open(19, 9600, 8, 0));
    peer->vanish();
    // The port stays open to its users, but reads report failure instead of hanging.
    QTRY_VERIFY(port.InQueueCount() < 0);
    QVERIFY(port.IsOpen());
    QVERIFY(port.DeviceLost());
    char buffer[16];
    int count = 16;
    QVERIFY(!port.Read(count, buffer));
    QCOMPARE(count, 0);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!port.Write(3, "d\r\n"));
    QVERIFY(timer.elapsed() < 1000); // no five-second wait on a dead device
    // The device returns under the same name: within about a second the port works again.
    peer = std::make_unique<PtyPeer>(19);
    QTRY_VERIFY_WITH_TIMEOUT(port.InQueueCount() == 0, 3000);
    QVERIFY(!port.DeviceLost());
    port.Purge();
    QVERIFY(port.Write(3, "d\r\n"));
    QCOMPARE(peer->receive(500, 3), QByteArray("d\r\n"));
}

QTEST_GUILESS_MAIN(TestRs232c)
#include "tst_rs232c.moc"
