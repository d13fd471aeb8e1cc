// A file system that really fills up: a tmpfs mounted with a size cap for the length of a case, so
// that writes fail with ENOSPC as on a full disk or USB stick. Mounting needs root (the tests run as
// root in CI); elsewhere the cases skip.
#include "../device/commharness.h"
#include "appfixture.h"

#include <QComboBox>
#include <QDirIterator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const TDateTime T0 = 45000.5;

// A tmpfs of `bytes` mounted on a fresh folder for the object's lifetime and unmounted however
// the case ends (a failed check returns from the test function, and the object goes with it).
// ok() is false, with why(), when this process may not mount.
class CappedTmpfs {
public:
    explicit CappedTmpfs(qint64 bytes) {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("mounting a size-capped tmpfs needs root");
            return;
        }
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no folder to mount on: %1").arg(m_dir.errorString());
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("veskaro-test", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            m_why =
                QStringLiteral("mount -t tmpfs failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~CappedTmpfs() {
        if (!m_mounted) return;
        const QByteArray path = QFile::encodeName(m_dir.path());
        // A descriptor still open keeps the mount busy; it is then detached and goes once closed.
        if (::umount2(path.constData(), 0) != 0) ::umount2(path.constData(), MNT_DETACH);
    }
    CappedTmpfs(const CappedTmpfs &) = delete;
    CappedTmpfs &operator=(const CappedTmpfs &) = delete;

    bool ok() const { return m_mounted; }
    QString why() const { return m_why; }
    // The mount point, with a trailing slash.
    QString path() const { return m_dir.path() + QLatin1Char('/'); }

    qint64 freeBytes() const {
        struct statvfs st {};
        if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &st) != 0) return -1;
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }

    // Writes a filler file until the file system refuses more, then gives back `room` bytes
    // (whole pages): what anything written afterwards finds free. False when it could not.
    bool fill(qint64 room) {
        const QByteArray name = QFile::encodeName(fillerPath());
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        const QByteArray chunk(4096, 'f');
        qint64 written = 0;
        for (;;) {
            const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
            if (n > 0) {
                written += n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        const bool full = errno == ENOSPC;
        const qint64 keep = std::max<qint64>(0, (written - room) / 4096 * 4096);
        const bool ok = full && ::ftruncate(fd, off_t(keep)) == 0;
        ::close(fd);
        return ok && freeBytes() >= room;
    }
    void empty() { QFile::remove(fillerPath()); }
    QString fillerPath() const { return path() + QStringLiteral("filler"); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT
private slots:
    // An earlier inspection and its picture on the small file system, which then fills up: the
    // next save over them cannot complete. It says so, leaves both earlier files as they were
    // and no temporary file behind; once there is room again the same save goes through.
    void save_data() {
        QTest::addColumn<int>("room"); // bytes left free, in hundredths of the earlier workbook
        QTest::newRow("no room at all") << 0;
        QTest::newRow("room for half a workbook") << 50;
    }
    void save() {
        QFETCH(int, room);
        CappedTmpfs disk(8 << 20);
        if (!disk.ok()) QSKIP(qPrintable(disk.why()));
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillKpaInspection(f, T0, 400);
        const QString earlier = disk.path() + QStringLiteral("inspection.xls");
        const QString picture = disk.path() + QStringLiteral("inspection.jpeg");
        fx.dialogs.answerSaveFileName(earlier);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        const qint64 bookSize = QFileInfo(earlier).size();
        QVERIFY(bookSize > 16384);
        QVERIFY(fileBytes(picture).startsWith("\xFF\xD8"));

        QVERIFY(disk.fill(bookSize * room / 100));
        QVERIFY(disk.freeBytes() < bookSize);
        f.AddDataItem(4, T0 + 1000 * OneSecond, 1.0);
        const int samples = f.view().DataList.GetCount();
        const QMap<QString, QByteArray> before = snapshot(disk.path());
        const int asked = fx.dialogs.requests().size();
        fx.dialogs.answerSaveFileName(earlier);
        f.XlsSaveTBClick();
        QVERIFY(fx.dialogs.unexpected().isEmpty());
        const auto requests = fx.dialogs.requests().mid(asked);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].kind, ScriptedInteraction::Kind::Error);
        QCOMPARE(requests[1].text, QStringLiteral("書き込みが出来ません"));
        QCOMPARE(requests[1].caption, QStringLiteral("エラー"));
        QVERIFY(!f.historyForm().SaveOk);
        const QMap<QString, QByteArray> after = snapshot(disk.path());
        QCOMPARE(after.keys(), before.keys());
        QVERIFY(after.value(earlier) == before.value(earlier));
        QVERIFY(after.value(picture) == before.value(picture));
        QCOMPARE(f.view().DataList.GetCount(), samples);

        // The failure was the lack of room: with the filler gone the same save goes through.
        disk.empty();
        fx.dialogs.answerSaveFileName(earlier);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        QVERIFY(fileBytes(earlier) != before.value(earlier));
        QVERIFY(fileBytes(earlier).startsWith("\xD0\xCF\x11\xE0"));
        QVERIFY(fileBytes(picture).startsWith("\xFF\xD8"));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // The data folder's disk is full while an inspection is received: the recovery journal cannot
    // be written, which is said once; reception runs to its end with every sample, and once there
    // is room the inspection saves.
    void journalOnAFullDisk() {
        CappedTmpfs disk(1 << 20);
        if (!disk.ok()) QSKIP(qPrintable(disk.why()));
        AppFixture fx;
        const int port = 16;
        fx.storeInt(QStringLiteral("COM-PORT"), port);
        fx.storeStr(QStringLiteral("DataFolder"), disk.path());
        Emulator emu;
        QVERIFY(emu.start(port, {"--scenario", "normal", "--phases", "2,2,3,2"}));
        TMainForm &f = fx.make();
        QVERIFY(disk.fill(0));

        QVERIFY(receiveWholeInspection(f, fx.dialogs));
        int said = 0;
        for (const auto &r : fx.dialogs.requests())
            said += r.kind == ScriptedInteraction::Kind::Error && r.text == JournalWriteErrorText;
        QCOMPARE(said, 1);
        QCOMPARE(f.view().DataList.GetCount(), emu.phaseLinesSent());

        disk.empty();
        const QString book = disk.path() + QStringLiteral("received.xls");
        fx.dialogs.answerSaveFileName(book);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        QVERIFY(fx.dialogs.unexpected().isEmpty());
    }
};

QTEST_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
