// The register window over a data folder holding a sound, an altered and an unrelated file:
// the rows and their seal states, the filters, the totals and the CSV export.
#include "hostside.h"
#include "language.h"
#include "longpath.h"
#include "regfile.h"
#include "registerfixture.h"
#include "registerwindow.h"
#include "scriptedinteraction.h"
#include "settingvalues.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

using registerfixture::Samples;

} // namespace

class TestRegisterWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_cache; // the cache folder the register keeps its index in
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString indexFile() const {
        return m_cache + QStringLiteral("/Korvel/veskaro-register/register-index.sqlite");
    }

    // A workbook written by the history window's own save, as the program saves an inspection.
    static bool save(const QString &file, const QString &site) {
        return registerfixture::saveInspection(file, LangEnglish, site, QStringLiteral("Normal end"));
    }

    static bool write(const QString &file, const QByteArray &data) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
    }

    // A window that has read its folders.
    std::unique_ptr<RegisterWindow> openWindow() {
        auto w = std::make_unique<RegisterWindow>(LangEnglish);
        QSignalSpy done(w.get(), &RegisterWindow::readingFinished);
        w->show();
        if (!done.wait(60000)) return nullptr;
        return w;
    }

    // The settings the main program would have stored: the language and the data folder.
    static bool storeSettings(const QString &dataFolder) {
        TRegFile store(SettingNames::StoreKey);
        return store.SetKeyInt(SettingNames::System, SettingNames::LangType, LangEnglish) &&
               store.SetKeyStr(SettingNames::System, SettingNames::DataFolder, dataFolder);
    }

    // The number of files the index at indexFile holds, read through a connection of its own;
    // -1 when it cannot be read. A statement given is run first.
    static int indexedFiles(const QString &indexFile, const QString &statement = {}) {
        int n = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            db.setDatabaseName(indexFile);
            QSqlQuery q(db);
            if (db.open() && (statement.isEmpty() || q.exec(statement)) &&
                q.exec(QStringLiteral("SELECT count(*) FROM files")) && q.next())
                n = q.value(0).toInt();
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return n;
    }

    static QTableView *view(RegisterWindow *w) {
        return w->findChild<QTableView *>(QStringLiteral("RegisterView"));
    }

    // The texts of one column as shown, top to bottom.
    static QStringList column(RegisterWindow *w, int c) {
        QStringList texts;
        const QAbstractItemModel *m = view(w)->model();
        for (int r = 0; r < m->rowCount(); ++r)
            texts << m->index(r, c).data().toString();
        return texts;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        freshSettings(path(QStringLiteral("config")));
        // The index in a cache folder of its own.
        m_cache = setCacheBase(path(QStringLiteral("appdata")));
        QVERIFY(QDir().mkpath(path(QStringLiteral("data/site/2014"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("more"))));
        // The data folder as the main program stored it.
        QVERIFY(storeSettings(path(QStringLiteral("data/"))));

        QVERIFY(save(path(QStringLiteral("data/sound.xls")), QStringLiteral("Harbour Works")));
        QFile f(path(QStringLiteral("data/sound.xls")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        // One letter of the site changed behind the program's back.
        QVERIFY(registerfixture::alterText(bytes, QStringLiteral("Harbour Works"),
                                           QStringLiteral("Harbour Worms")));
        QVERIFY(write(path(QStringLiteral("data/site/2014/altered.xls")), bytes));
        QVERIFY(write(path(QStringLiteral("data/notes.xls")), "Site,Building\nA,B\n"));
        QVERIFY(write(path(QStringLiteral("data/readme.txt")), "not a workbook name\n"));
        QVERIFY(save(path(QStringLiteral("more/other.xls")), QStringLiteral("Quay Nine")));
    }

    void rows_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("seal");
        QTest::newRow("sound") << "sound.xls"
                               << "Harbour Works"
                               << "sound";
        QTest::newRow("altered, in a sub-folder") << "site/2014/altered.xls"
                                                  << "Harbour Worms"
                                                  << "altered";
        QTest::newRow("unrelated") << "notes.xls"
                                   << ""
                                   << "not an inspection workbook: ";
    }
    void rows() {
        QFETCH(QString, file);
        QFETCH(QString, site);
        QFETCH(QString, seal);
        const auto w = openWindow();
        QVERIFY(w);
        const QStringList files = column(w.get(), RegisterWindow::FileColumn);
        QCOMPARE(files.size(), 3);
        const int row = int(files.indexOf(file));
        QVERIFY2(row >= 0, qPrintable(files.join(QLatin1Char(' '))));
        QCOMPARE(column(w.get(), RegisterWindow::SiteColumn)[row], site);
        QVERIFY2(column(w.get(), RegisterWindow::SealColumn)[row].startsWith(seal),
                 qPrintable(column(w.get(), RegisterWindow::SealColumn)[row]));
        if (seal == QLatin1String("sound")) {
            QCOMPARE(column(w.get(), RegisterWindow::DateColumn)[row], QStringLiteral("2014-05-21 13:04:09"));
            QCOMPARE(column(w.get(), RegisterWindow::SamplesColumn)[row], QString::number(Samples));
            QCOMPARE(column(w.get(), RegisterWindow::MaximumColumn)[row], QStringLiteral("200.000 KPa"));
            QCOMPARE(column(w.get(), RegisterWindow::JudgeChangeColumn)[row], QStringLiteral("-2.250 KPa"));
        }
    }

    // Sorting by the file column puts the names in order, either way.
    void sorting() {
        const auto w = openWindow();
        QVERIFY(w);
        view(w.get())->sortByColumn(RegisterWindow::FileColumn, Qt::AscendingOrder);
        QCOMPARE(column(w.get(), RegisterWindow::FileColumn),
                 QStringList({"notes.xls", "site/2014/altered.xls", "sound.xls"}));
        view(w.get())->sortByColumn(RegisterWindow::FileColumn, Qt::DescendingOrder);
        QCOMPARE(column(w.get(), RegisterWindow::FileColumn).first(), QStringLiteral("sound.xls"));
    }

    void filters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("judgement");
        QTest::addColumn<QString>("totals");
        const QDate none;
        QTest::newRow("everything") << "" << none << none << ""
                                    << "3 inspections shown, 1 sound, 1 altered; Normal end: 2";
        QTest::newRow("site text") << "worms" << none << none << ""
                                   << "1 inspections shown, 0 sound, 1 altered; Normal end: 1";
        QTest::newRow("file name") << "notes" << none << none << ""
                                   << "1 inspections shown, 0 sound, 0 altered";
        QTest::newRow("nothing matches") << "zzz" << none << none << ""
                                         << "0 inspections shown, 0 sound, 0 altered";
        QTest::newRow("from the day") << "" << QDate(2014, 5, 21) << none << ""
                                      << "2 inspections shown, 1 sound, 1 altered; Normal end: 2";
        QTest::newRow("from the day after") << "" << QDate(2014, 5, 22) << none << ""
                                            << "0 inspections shown, 0 sound, 0 altered";
        QTest::newRow("to the day before") << "" << none << QDate(2014, 5, 20) << ""
                                           << "0 inspections shown, 0 sound, 0 altered";
        QTest::newRow("judgement") << "" << none << none << "Normal end"
                                   << "2 inspections shown, 1 sound, 1 altered; Normal end: 2";
        QTest::newRow("judgement and text") << "works" << none << none << "Normal end"
                                            << "1 inspections shown, 1 sound, 0 altered; Normal end: 1";
    }
    void filters() {
        QFETCH(QString, text);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, judgement);
        QFETCH(QString, totals);
        const auto w = openWindow();
        QVERIFY(w);
        QTest::keyClicks(w->findChild<QLineEdit *>(QStringLiteral("FilterEdit")), text);
        if (from.isValid()) w->findChild<QDateEdit *>(QStringLiteral("FromDateEdit"))->setDate(from);
        if (to.isValid()) w->findChild<QDateEdit *>(QStringLiteral("ToDateEdit"))->setDate(to);
        auto *cb = w->findChild<QComboBox *>(QStringLiteral("JudgementCB"));
        if (!judgement.isEmpty()) {
            QVERIFY(cb->findText(judgement) > 0);
            cb->setCurrentIndex(cb->findText(judgement));
        }
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("TotalsLabel"))->text(), totals);
        QCOMPARE(view(w.get())->model()->rowCount(), totals.section(QLatin1Char(' '), 0, 0).toInt());
    }

    // The shown rows, with a BOM, a header and ISO dates.
    void exportCsv() {
        const auto w = openWindow();
        QVERIFY(w);
        QTest::keyClicks(w->findChild<QLineEdit *>(QStringLiteral("FilterEdit")), QStringLiteral("xls"));
        view(w.get())->sortByColumn(RegisterWindow::FileColumn, Qt::AscendingOrder);
        ScriptedInteraction script;
        InteractionGuard guard(&script);
        const QString csv = path(QStringLiteral("register.csv"));
        script.answerSaveFileName(csv);
        QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("ExportTB")), Qt::LeftButton);
        QVERIFY(script.scriptDone());
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines =
            QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].startsWith(QStringLiteral("File,Date of inspection,Site,")), qPrintable(lines[0]));
        QVERIFY(lines[1].startsWith(QStringLiteral("notes.xls,,,")));
        QVERIFY2(
            lines[3].startsWith(QStringLiteral("sound.xls,2014-05-21T13:04:09,Harbour Works,B2,Ito,Air 15L,"
                                               "Normal end,")),
            qPrintable(lines[3]));
        QVERIFY2(lines[3].endsWith(QStringLiteral(",sound (the code matches)")), qPrintable(lines[3]));
    }

    // A report of the selected rows: the sound ones get pages, a selection without one gets an
    // error box and no file.
    void report_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("written");
        QTest::newRow("sound") << QStringList{"sound.xls"} << true;
        QTest::newRow("sound and unrelated") << QStringList{"sound.xls", "notes.xls"} << true;
        QTest::newRow("altered only") << QStringList{"site/2014/altered.xls"} << false;
    }
    void report() {
        QFETCH(QStringList, selected);
        QFETCH(bool, written);
        const auto w = openWindow();
        QVERIFY(w);
        QTableView *v = view(w.get());
        const QStringList files = column(w.get(), RegisterWindow::FileColumn);
        for (const QString &f : selected) {
            QVERIFY(files.contains(f));
            v->selectionModel()->select(v->model()->index(int(files.indexOf(f)), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        const QString pdf = path(QStringLiteral("selected.pdf"));
        QFile::remove(pdf);
        ScriptedInteraction script;
        InteractionGuard guard(&script);
        if (written) script.answerSaveFileName(pdf);
        QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("ReportTB")), Qt::LeftButton);
        QVERIFY(script.scriptDone());
        QCOMPARE(QFile::exists(pdf), written);
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().kind,
                 written ? ScriptedInteraction::Kind::SaveFileName : ScriptedInteraction::Kind::Error);
        if (written) {
            QFile f(pdf);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.read(5) == "%PDF-");
        }
    }

    // Open (the button or a double-click) starts the main program once per selected workbook with
    // the workbook's full path; a program that cannot be started gives an error box naming it.
    void open_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("button, one row") << QStringList{"sound.xls"} << false;
        QTest::newRow("button, two rows") << QStringList{"notes.xls", "sound.xls"} << false;
        QTest::newRow("double-click") << QStringList{"site/2014/altered.xls"} << true;
    }
    void open() {
        QFETCH(QStringList, selected);
        QFETCH(bool, doubleClick);
        const auto w = openWindow();
        QVERIFY(w);
        // A stand-in for veskaro that writes down the workbook it was given.
        const QString started = path(QStringLiteral("started.txt"));
        QFile::remove(started);
        qputenv("VESKARO_STANDIN_LOG", QFile::encodeName(started));
        w->setMainProgram(qEnvironmentVariable("VESKARO_TEST_BIN_DIR") +
                          QStringLiteral("/bin/veskaro-standin"));
        QTableView *v = view(w.get());
        v->sortByColumn(RegisterWindow::FileColumn, Qt::AscendingOrder);
        const QStringList files = column(w.get(), RegisterWindow::FileColumn);
        for (const QString &f : selected)
            v->selectionModel()->select(v->model()->index(int(files.indexOf(f)), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ScriptedInteraction script;
        InteractionGuard guard(&script);
        if (doubleClick) {
            const QRect cell = v->visualRect(v->model()->index(int(files.indexOf(selected.first())), 0));
            // As the system delivers a double-click: the first click, then the double-click event.
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cell.center());
        } else {
            QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("OpenTB")), Qt::LeftButton);
        }
        QStringList expected;
        for (const QString &f : selected)
            expected << path(QStringLiteral("data/") + f);
        const auto startedWith = [&] {
            QFile f(started);
            if (!f.open(QIODevice::ReadOnly)) return QStringList();
            QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            lines.sort();
            return lines;
        };
        QTRY_COMPARE_WITH_TIMEOUT(startedWith(), expected, 10000);
        QVERIFY(script.requests().isEmpty());

        w->setMainProgram(path(QStringLiteral("no such program")));
        QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("OpenTB")), Qt::LeftButton);
        QCOMPARE(script.requests().size(), selected.size());
        QCOMPARE(script.requests().first().kind, ScriptedInteraction::Kind::Error);
        QVERIFY2(script.requests().first().text.contains(path(QStringLiteral("no such program"))),
                 qPrintable(script.requests().first().text));
    }

    // The window speaks the language it is opened in, with the report's terms for its columns.
    void language_data() {
        QTest::addColumn<int>("langType");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<QString>("siteTitle");
        QTest::newRow("Japanese") << LangJapanese << "再読込"
                                  << "現場名";
        QTest::newRow("English") << LangEnglish << "Read again"
                                 << "Site";
        QTest::newRow("traditional Chinese") << LangTraditionalChinese << "重新讀取"
                                             << "工地";
        QTest::newRow("simplified Chinese") << LangSimplifiedChinese << "重新读取"
                                            << "工地";
    }
    void language() {
        QFETCH(int, langType);
        QFETCH(QString, refresh);
        QFETCH(QString, siteTitle);
        RegisterWindow w(langType);
        QSignalSpy done(&w, &RegisterWindow::readingFinished);
        QVERIFY(done.wait(60000));
        QCOMPARE(w.findChild<QToolButton *>(QStringLiteral("RefreshTB"))->text(), refresh);
        QCOMPARE(view(&w)->model()->headerData(RegisterWindow::SiteColumn, Qt::Horizontal).toString(),
                 siteTitle);
    }

    // An added folder is read with the data folder and remembered for the next start.
    void addFolder() {
        auto w = openWindow();
        QVERIFY(w);
        ScriptedInteraction script;
        InteractionGuard guard(&script);
        script.answerFolder(path(QStringLiteral("more")));
        QSignalSpy done(w.get(), &RegisterWindow::readingFinished);
        QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("AddFolderTB")), Qt::LeftButton);
        QVERIFY(done.wait(60000));
        QVERIFY(column(w.get(), RegisterWindow::FileColumn).contains(QStringLiteral("other.xls")));
        QCOMPARE(view(w.get())->model()->rowCount(), 4);
        w.reset();
        w = openWindow();
        QVERIFY(w);
        QCOMPARE(view(w.get())->model()->rowCount(), 4);
        QVERIFY(w->folders().contains(path(QStringLiteral("more"))));

        // Taken out again: its rows leave, and the next start does not read it.
        auto *remove = w->findChild<QToolButton *>(QStringLiteral("RemoveFolderTB"));
        QVERIFY(remove->isEnabled());
        const QList<QAction *> actions = remove->menu()->actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first()->text(), QDir::toNativeSeparators(path(QStringLiteral("more"))));
        QSignalSpy again(w.get(), &RegisterWindow::readingFinished);
        actions.first()->trigger();
        QVERIFY(again.wait(60000));
        QVERIFY(!column(w.get(), RegisterWindow::FileColumn).contains(QStringLiteral("other.xls")));
        QCOMPARE(view(w.get())->model()->rowCount(), 3);
        QVERIFY(!remove->isEnabled());
        w.reset();
        w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->folders().size(), 1);
        QCOMPARE(view(w.get())->model()->rowCount(), 3);
    }

    // The rows of files that did not change come from the index: a row set apart in the index
    // shows as the index has it until its file changes, and then the file is read again.
    void indexKeepsUnchangedRows() {
        QVERIFY(openWindow());
        const QString indexFile = this->indexFile();
        QVERIFY(QFile::exists(indexFile));
        QCOMPARE(indexedFiles(indexFile), 3);
        QCOMPARE(
            indexedFiles(indexFile, QStringLiteral("UPDATE files SET site = 'Kept in the index' WHERE path "
                                                   "LIKE '%/sound.xls'")),
            3);
        {
            const auto w = openWindow();
            QVERIFY(w);
            QVERIFY(
                column(w.get(), RegisterWindow::SiteColumn).contains(QStringLiteral("Kept in the index")));
        }
        // The file saved again (same contents, a new modification time): read again.
        QFile f(path(QStringLiteral("data/sound.xls")));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        f.close();
        const auto w = openWindow();
        QVERIFY(w);
        const QStringList sites = column(w.get(), RegisterWindow::SiteColumn);
        QVERIFY(!sites.contains(QStringLiteral("Kept in the index")));
        QVERIFY(sites.contains(QStringLiteral("Harbour Works")));
    }

    // An index that is not a database (or another program's) is started afresh, and the rows are
    // read from the files.
    void damagedIndexIsRebuilt() {
        const QString indexFile = this->indexFile();
        QVERIFY(QDir().mkpath(QFileInfo(indexFile).absolutePath()));
        QFile::remove(indexFile + QStringLiteral("-wal"));
        QFile::remove(indexFile + QStringLiteral("-shm"));
        QVERIFY(write(indexFile, QByteArray(4096, 'x')));
        const auto w = openWindow();
        QVERIFY(w);
        QCOMPARE(column(w.get(), RegisterWindow::SealColumn).size(), 3);
        QVERIFY(column(w.get(), RegisterWindow::SiteColumn).contains(QStringLiteral("Harbour Works")));
        QCOMPARE(indexedFiles(indexFile), 3);
    }

    // A cache folder where no index can be kept (a file stands in its place): every workbook is
    // read, and the list is whole all the same.
    void noIndexCanBeKept() {
        const QString blocked = setCacheBase(path(QStringLiteral("blocked")));
        QVERIFY(QDir().mkpath(QFileInfo(blocked).absolutePath()));
        QVERIFY(write(blocked, "not a folder"));
        for (int opening = 0; opening < 2; ++opening) {
            const auto w = openWindow();
            QVERIFY(w);
            QCOMPARE(view(w.get())->model()->rowCount(), 3);
            QVERIFY(column(w.get(), RegisterWindow::SealColumn)
                        .contains(QStringLiteral("sound (the code matches)")));
        }
        setCacheBase(path(QStringLiteral("appdata")));
    }

    // While the register is open, a workbook the program saves into the data folder appears by
    // itself as sound, one replaced by an altered copy turns altered, and one deleted leaves.
    void followsTheFolder() {
        const auto w = openWindow();
        QVERIFY(w);
        QSignalSpy done(w.get(), &RegisterWindow::readingFinished);
        const QString live = path(QStringLiteral("data/site/live.xls"));
        QVERIFY(registerfixture::saveInspection(live, LangEnglish, QStringLiteral("Live Site"),
                                                QStringLiteral("Normal end")));
        const auto sealOf = [&](const QString &file) {
            const QStringList files = column(w.get(), RegisterWindow::FileColumn);
            const qsizetype row = files.indexOf(file);
            return row < 0 ? QString() : column(w.get(), RegisterWindow::SealColumn)[row];
        };
        QTRY_COMPARE_WITH_TIMEOUT(sealOf(QStringLiteral("site/live.xls")),
                                  QStringLiteral("sound (the code matches)"), 20000);
        QCOMPARE(view(w.get())->model()->rowCount(), 4);

        // Replaced as a save replaces a file: a whole new file renamed over the old one.
        QFile altered(path(QStringLiteral("data/site/2014/altered.xls")));
        QVERIFY(altered.open(QIODevice::ReadOnly));
        QSaveFile replaced(live);
        QVERIFY(replaced.open(QIODevice::WriteOnly));
        replaced.write(altered.readAll());
        QVERIFY(replaced.commit());
        QTRY_VERIFY_WITH_TIMEOUT(
            sealOf(QStringLiteral("site/live.xls")).startsWith(QStringLiteral("altered")), 20000);

        QVERIFY(QFile::remove(live));
        QTRY_COMPARE_WITH_TIMEOUT(view(w.get())->model()->rowCount(), 3, 20000);
        QVERIFY(sealOf(QStringLiteral("site/live.xls")).isEmpty());
    }

    // A long reading can be stopped: the rows read so far stay, and the next reading finishes the
    // list. A data folder that is not there is named under the table.
    void cancelAndMissingFolder() {
        const QString many = path(QStringLiteral("many"));
        QVERIFY(QDir().mkpath(many));
        constexpr int Copies = 1500;
        for (int i = 0; i < Copies; ++i)
            QVERIFY(QFile::copy(path(QStringLiteral("data/sound.xls")),
                                many + QStringLiteral("/copy%1.xls").arg(i, 4, 10, QLatin1Char('0'))));
        QVERIFY(storeSettings(many));
        {
            RegisterWindow w(LangEnglish);
            QSignalSpy done(&w, &RegisterWindow::readingFinished);
            auto *cancel = w.findChild<QToolButton *>(QStringLiteral("CancelTB"));
            QVERIFY(!cancel->isHidden());
            QTest::mouseClick(cancel, Qt::LeftButton);
            QVERIFY(done.wait(60000));
            QVERIFY(cancel->isHidden());
            QVERIFY(w.findChild<QToolButton *>(QStringLiteral("RefreshTB"))->isEnabled());
            QVERIFY(view(&w)->model()->rowCount() < Copies);
            QTest::mouseClick(w.findChild<QToolButton *>(QStringLiteral("RefreshTB")), Qt::LeftButton);
            QVERIFY(done.wait(60000));
            QCOMPARE(view(&w)->model()->rowCount(), Copies);
            QVERIFY(w.findChild<QLabel *>(QStringLiteral("TotalsLabel"))
                        ->text()
                        .startsWith(QStringLiteral("%1 inspections shown, %1 sound").arg(Copies)));
        }
        const QString gone = path(QStringLiteral("no such folder"));
        QVERIFY(storeSettings(gone));
        {
            const auto w = openWindow();
            QVERIFY(w);
            QCOMPARE(view(w.get())->model()->rowCount(), 0);
            QVERIFY2(w->findChild<QLabel *>(QStringLiteral("TotalsLabel"))
                         ->text()
                         .endsWith(QStringLiteral("Folder not found: ") + gone),
                     qPrintable(w->findChild<QLabel *>(QStringLiteral("TotalsLabel"))->text()));
        }
        QVERIFY(storeSettings(path(QStringLiteral("data/"))));
    }

    // A data folder deep in Japanese-named folders, past the 260 characters that Windows once
    // allowed: its workbook is listed and its seal checked.
    void longJapaneseFolder() {
        const QString deep = ::longJapaneseFolder(path(QStringLiteral("deep")));
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(save(deep + QStringLiteral("/漏洩検査_2014年5月21日.xls"), QStringLiteral("Harbour Works")));
        QVERIFY(storeSettings(deep));
        {
            const auto w = openWindow();
            QVERIFY(w);
            QCOMPARE(column(w.get(), RegisterWindow::FileColumn),
                     QStringList{QStringLiteral("漏洩検査_2014年5月21日.xls")});
            QCOMPARE(column(w.get(), RegisterWindow::SealColumn),
                     QStringList{QStringLiteral("sound (the code matches)")});
        }
        QVERIFY(storeSettings(path(QStringLiteral("data/"))));
    }

    // A folder that holds the register's own cache folder (a cache moved into a folder the
    // register reads): the index written by a reading does not start another one.
    void folderHoldingTheIndex() {
        const QString home = path(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QFile::copy(path(QStringLiteral("data/sound.xls")), home + QStringLiteral("/sound.xls")));
        QVERIFY(storeSettings(home));
        setCacheBase(home + QStringLiteral("/appdata"));
        {
            const auto w = openWindow();
            QVERIFY(w);
            QCOMPARE(view(w.get())->model()->rowCount(), 1);
            QSignalSpy done(w.get(), &RegisterWindow::readingFinished);
            QVERIFY(!done.wait(2000));
            // And the folder itself is still watched.
            QVERIFY(QFile::copy(home + QStringLiteral("/sound.xls"), home + QStringLiteral("/copy.xls")));
            QVERIFY(done.wait(20000));
            QCOMPARE(view(w.get())->model()->rowCount(), 2);
            QVERIFY(!done.wait(2000));
        }
        QVERIFY(storeSettings(path(QStringLiteral("data/"))));
        setCacheBase(path(QStringLiteral("appdata")));
    }
};

QTEST_MAIN(TestRegisterWindow)
#include "tst_registerwindow.moc"
