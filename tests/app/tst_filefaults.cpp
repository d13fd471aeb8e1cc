// Faults on files around the main window's save and load: the data folder removed or replaced
// while the program runs, a folder where the file should go, a read-only folder, a file system
// that takes no files, a full disk. Each time: a clear message, no partial file, the earlier file
// as it was, the window's inspection untouched.
#include "appfixture.h"
#include "langtype.h"

#include <QComboBox>
#include <QDirIterator>
#include <QTimer>

#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const TDateTime T0 = 45000.5;
const QString WriteError = QStringLiteral("書き込みが出来ません");
const QString ReadError = QStringLiteral("読み込みが出来ません");

// Permission bits mean nothing to root: for its lifetime this thread gives up the capabilities
// that override them (the process keeps them and gets them back), so a read-only folder is
// read-only to the test even when it runs as root.
class WithoutOverride {
public:
    WithoutOverride() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutOverride() {
        if (m_active) ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutOverride(const WithoutOverride &) = delete;
    WithoutOverride &operator=(const WithoutOverride &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

enum class Fault {
    FolderRemoved,
    FolderIsAFile,
    TargetIsAFolder,
    ReadOnlyFolder,
    NoFilesFileSystem,
    DiskFullAtOnce,
    DiskFullSmallWorkbook,
    DiskFullMidWorkbook,
    DiskFullAtThePicture,
};

} // namespace

class TestFileFaults : public QObject {
    Q_OBJECT
private slots:
    void save_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message"); // empty: saved
        QTest::newRow("data folder removed") << int(Fault::FolderRemoved) << QString();
        QTest::newRow("data folder replaced by a file") << int(Fault::FolderIsAFile) << WriteError;
        QTest::newRow("target is a folder") << int(Fault::TargetIsAFolder) << WriteError;
        QTest::newRow("read-only folder") << int(Fault::ReadOnlyFolder) << WriteError;
        QTest::newRow("file system that takes no files") << int(Fault::NoFilesFileSystem) << WriteError;
        QTest::newRow("disk full at once") << int(Fault::DiskFullAtOnce) << WriteError;
        // Smaller than a write buffer: the write only fails when the buffer is flushed.
        QTest::newRow("disk full, small workbook") << int(Fault::DiskFullSmallWorkbook) << WriteError;
        QTest::newRow("disk full within the workbook") << int(Fault::DiskFullMidWorkbook) << WriteError;
        QTest::newRow("disk full at the picture") << int(Fault::DiskFullAtThePicture) << WriteError;
    }
    void save() {
        QFETCH(int, fault);
        QFETCH(QString, message);
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillKpaInspection(f, T0, Fault(fault) == Fault::DiskFullSmallWorkbook ? 8 : 400);
        const QString folder = fx.dataFolder();
        // An earlier inspection saved where the new one goes.
        const QString earlier = folder + QStringLiteral("inspection.xls");
        fx.dialogs.answerSaveFileName(earlier);
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        const qint64 bookSize = QFileInfo(earlier).size();
        const qint64 pictureSize = QFileInfo(folder + QStringLiteral("inspection.jpeg")).size();
        QVERIFY(pictureSize > 2 * bookSize);
        f.AddDataItem(4, T0 + 1000 * OneSecond, 1.0);

        QString target = earlier;
        std::unique_ptr<WithoutOverride> noOverride;
        std::unique_ptr<FileSizeLimit> limit;
        switch (Fault(fault)) {
        case Fault::FolderRemoved:
            QVERIFY(QDir(folder).removeRecursively());
            break;
        case Fault::FolderIsAFile: {
            QVERIFY(QDir(folder).removeRecursively());
            QFile file(folder.chopped(1));
            QVERIFY(file.open(QIODevice::WriteOnly));
            break;
        }
        case Fault::TargetIsAFolder:
            target = folder + QStringLiteral("folder.xls");
            QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
            break;
        case Fault::ReadOnlyFolder:
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
            noOverride = std::make_unique<WithoutOverride>();
            break;
        case Fault::NoFilesFileSystem:
            // procfs: no regular file can be created there, whoever asks.
            target = QStringLiteral("/proc/veskaro-inspection.xls");
            break;
        case Fault::DiskFullAtOnce:
            limit = std::make_unique<FileSizeLimit>(0);
            break;
        case Fault::DiskFullSmallWorkbook:
            QVERIFY(bookSize < 16384);
            limit = std::make_unique<FileSizeLimit>(0);
            break;
        case Fault::DiskFullMidWorkbook:
            QVERIFY(bookSize > 16384);
            limit = std::make_unique<FileSizeLimit>(bookSize / 2);
            break;
        case Fault::DiskFullAtThePicture:
            limit = std::make_unique<FileSizeLimit>(bookSize + (pictureSize - bookSize) / 2);
            break;
        }
        const QMap<QString, QByteArray> before = snapshot(fx.configPath());
        const int samples = f.view().DataList.GetCount();
        fx.dialogs.answerSaveFileName(target);
        f.XlsSaveTBClick();
        limit.reset();
        noOverride.reset();
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QVERIFY(fx.dialogs.unexpected().isEmpty());
        QCOMPARE(f.view().DataList.GetCount(), samples);

        if (message.isEmpty()) {
            // The folder comes back with the file and its picture.
            QVERIFY(f.historyForm().SaveOk);
            QVERIFY(QFileInfo(folder).isDir());
            QVERIFY(fileBytes(target).startsWith("\xD0\xCF\x11\xE0"));
            QVERIFY(fileBytes(folder + QStringLiteral("inspection.jpeg")).startsWith("\xFF\xD8"));
            return;
        }
        const auto &shown = fx.dialogs.requests().last();
        QCOMPARE(shown.kind, ScriptedInteraction::Kind::Error);
        QCOMPARE(shown.caption, QStringLiteral("エラー"));
        const QMap<QString, QByteArray> after = snapshot(fx.configPath());
        if (Fault(fault) == Fault::DiskFullAtThePicture) {
            // The workbook is complete; the picture beside it is named, and not left half-written.
            QVERIFY(f.historyForm().SaveOk);
            QCOMPARE(shown.text, message + QStringLiteral("\n") + folder + QStringLiteral("inspection.jpeg"));
            QVERIFY(after.value(earlier) != before.value(earlier));
            QVERIFY(!fileBytes(earlier).isEmpty());
            QCOMPARE(after.value(folder + QStringLiteral("inspection.jpeg")),
                     before.value(folder + QStringLiteral("inspection.jpeg")));
            QCOMPARE(after.keys(), before.keys());
            return;
        }
        QVERIFY(!f.historyForm().SaveOk);
        QCOMPARE(shown.text, message);
        // Only the settings may have changed (the names are stored with every save), and not at all
        // when nothing can be written; every other file is as it was, and no new or partial file
        // appeared.
        const bool nothingWritten =
            Fault(fault) == Fault::DiskFullAtOnce || Fault(fault) == Fault::DiskFullSmallWorkbook;
        QCOMPARE(after.keys(), before.keys());
        for (auto it = before.begin(); it != before.end(); ++it)
            if (nothingWritten || !it.key().endsWith(QStringLiteral(".json")))
                QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        QVERIFY(!QFile::exists(QStringLiteral("/proc/veskaro-inspection.xls")));
    }

    void load_data() {
        QTest::addColumn<QString>("name"); // in the data folder
        QTest::addColumn<int>("fault");
        QTest::newRow("removed after it was chosen") << "gone.xls" << 0;
        QTest::newRow("a folder") << "folder.xls" << 1;
        QTest::newRow("unreadable") << "locked.xls" << 2;
        QTest::newRow("data folder removed") << "inspection.xls" << 3;
    }
    void load() {
        QFETCH(QString, name);
        QFETCH(int, fault);
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        fillKpaInspection(f, T0, 40);
        const QString path = fx.dataFolder() + name;
        fx.dialogs.answerSaveFileName(fx.dataFolder() + QStringLiteral("inspection.xls"));
        f.XlsSaveTBClick();
        QVERIFY(f.historyForm().SaveOk);
        f.AddDataItem(3, T0 + 500 * OneSecond, 7.0);
        std::unique_ptr<WithoutOverride> noOverride;
        if (fault == 1) QVERIFY(QDir().mkpath(path));
        if (fault == 2) {
            QVERIFY(QFile::copy(fx.dataFolder() + QStringLiteral("inspection.xls"), path));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
            noOverride = std::make_unique<WithoutOverride>();
        }
        if (fault == 3) QVERIFY(QDir(fx.dataFolder()).removeRecursively());
        fx.dialogs.answerOpenFileName(path);
        f.XlsLoadTBClick();
        noOverride.reset();
        QVERIFY(!f.historyForm().LoadOk);
        QCOMPARE(fx.dialogs.requests().last().kind, ScriptedInteraction::Kind::Error);
        QCOMPARE(fx.dialogs.requests().last().text, ReadError);
        // The window keeps its inspection, the extra sample included.
        QCOMPARE(f.view().DataList.GetCount(), 41);
        QCOMPARE(f.view().DataList.GetMyObject(40).value, 7.0);
    }

    // The inspector closes the window while a save or load is under way (its progress lets the
    // window's events run): the work finishes whole, and only then is the quit question asked
    // and the window closed.
    void closeWhileSavingOrLoading_data() {
        QTest::addColumn<bool>("load");
        QTest::newRow("save") << false;
        QTest::newRow("load") << true;
    }
    void closeWhileSavingOrLoading() {
        QFETCH(bool, load);
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        fillKpaInspection(f, T0, 20000);
        const QString path = fx.dataFolder() + QStringLiteral("closing.xls");
        if (load) {
            fx.dialogs.answerSaveFileName(path);
            f.XlsSaveTBClick();
            QVERIFY(f.historyForm().SaveOk);
        }
        const qsizetype before = fx.dialogs.requests().size();
        bool busyAtClose = false;
        QTimer::singleShot(30, &f, [&] {
            busyAtClose = f.fileBusy();
            f.close();
        });
        if (load)
            fx.dialogs.answerOpenFileName(path);
        else
            fx.dialogs.answerSaveFileName(path);
        fx.dialogs.answerQuestion(true); // the quit question, once the work is done
        if (load)
            f.XlsLoadTBClick();
        else
            f.XlsSaveTBClick();
        QVERIFY(busyAtClose);
        QVERIFY(load ? f.historyForm().LoadOk : f.historyForm().SaveOk);
        QVERIFY(f.isVisible());
        const int count = f.view().DataList.GetCount();
        const int rows = f.historyForm().grid().rowCount() - 9; // the workbook's sample rows
        QVERIFY(rows > 10000 && rows <= 14400);                 // 20,000 samples thinned as a save does
        QCOMPARE(fx.dialogs.requests().size(), before + 1);     // no question yet
        QTRY_VERIFY(!f.isVisible());
        QCOMPARE(fx.dialogs.requests().size(), before + 2);
        QCOMPARE(fx.dialogs.requests().last().text, QStringLiteral("アプリケーションを終了しますか？"));
        QVERIFY(fx.dialogs.unexpected().isEmpty());

        // The file is whole: a new window loads every row of it.
        fx.form.reset();
        TMainForm &g = fx.make();
        fx.dialogs.answerOpenFileName(path);
        g.XlsLoadTBClick();
        QVERIFY(g.historyForm().LoadOk);
        QCOMPARE(g.view().DataList.GetCount(), rows);
        if (load) QCOMPARE(count, rows);
    }
};

QTEST_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
