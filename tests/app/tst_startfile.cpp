// The workbook named on the command line: loaded after start-up as the load button loads it.
#include "appfixture.h"
#include "recoveryjournal.h"
#include "xlsfile.h"

#include <QDir>
#include <QProcess>

namespace {
// 2014-05-21 13:04:09
const TDateTime T0 = 41780.0 + (13 * 3600 + 4 * 60 + 9) / 86400.0;

// The restore question that journalQuestionComesFirst expects as the only dialog.
const QString RestoreQuestion = QStringLiteral("保存されていない検査データがあります。復元しますか？");

// An inspection of 40 samples through all four phases, saved by the program into path.
bool saveInspection(int language, const QString &path) {
    // Each save uses its own fixture, so the stored language applies to that save only. SaveOk
    // reports the result, so a failed save fails initTestCase.
    AppFixture fx;
    fx.deadPort(3);
    fx.storeInt(QStringLiteral("LangType"), language);
    TMainForm &f = fx.make();
    fillKpaInspection(f, T0, 40);
    // The save dialog's answer is scripted before the click that asks for it.
    fx.dialogs.answerSaveFileName(path);
    f.XlsSaveTBClick();
    return f.historyForm().SaveOk;
}

// What the window shows of an inspection: every sample, the site and the points of every curve.
struct Shown {
    // One (phase, value) pair per sample, in DataList order.
    QList<QPair<int, double>> samples;
    QString site;
    QList<int> curvePoints;
    QString judgement;
    // The defaulted operator== (C++20) lets QCOMPARE compare two whole views field by field.
    bool operator==(const Shown &) const = default;
};

Shown shown(TMainForm &f) {
    Shown s;
    const TDataList &data = f.view().DataList;
    for (int i = 0; i < data.GetCount(); ++i)
        s.samples.append({data.GetMyObject(i).phase, data.GetMyObject(i).value});
    s.site = f.ui()->SiteNameCB->currentText();
    // One count per graph is recorded, so a different number of graphs also makes two views
    // unequal.
    for (int g = 0; g < f.ui()->Chart1->graphCount(); ++g)
        s.curvePoints.append(f.ui()->Chart1->graph(g)->data()->size());
    s.judgement = f.ui()->CheckResultAE->text();
    return s;
}

// The main window made on the fixture's settings with path given as on the command line; false
// when the load did not come to an end.
bool startWith(AppFixture &fx, const QString &path, bool *loaded) {
    // The form is built directly instead of through fx.make, so LoadFileOnStart is called before
    // the window has run any event loop.
    fx.form = std::make_unique<TMainForm>();
    fx.form->LoadFileOnStart(path);
    // The spy is created after the call, which works only because startFileLoaded is emitted later
    // from the event loop, not inside LoadFileOnStart.
    QSignalSpy done(fx.form.get(), &TMainForm::startFileLoaded);
    // After 10 s without the signal the function returns false, and the caller's QVERIFY fails.
    if (!done.wait(10000)) return false;
    *loaded = done.first().first().toBool();
    return true;
}

QString program() {
    return qEnvironmentVariable("VESKARO_TEST_BIN_DIR") + QStringLiteral("/bin/veskaro");
}

} // namespace

class TestStartFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The temporary folder and all workbooks are made once and shared by every test in this
        // class.
        QVERIFY(m_files.isValid());
        QVERIFY(saveInspection(1041, m_files.filePath(QStringLiteral("ja.xls"))));
        QVERIFY(saveInspection(2057, m_files.filePath(QStringLiteral("en.xls"))));
        // One value changed after the save, nothing else: the code no longer matches.
        const QString altered = m_files.filePath(QStringLiteral("altered.xls"));
        QVERIFY(QFile::copy(m_files.filePath(QStringLiteral("ja.xls")), altered));
        xls::Workbook book;
        QVERIFY(xls::readFile(altered, &book).ok());
        xls::Sheet &s = book.sheet(0);
        // One cell is rewritten with its own format, so only its value differs from the saved
        // file; the "a value changed" row expects this file to be refused.
        s.setNumber(10, 4, 999.5, s.cell(10, 4)->format);
        QVERIFY(xls::writeFile(book, altered).ok());
    }

    void givenWorkbookLoadsAsTheButtonLoadsIt() {
        const QString path = m_files.filePath(QStringLiteral("ja.xls"));
        Shown byButton;
        {
            AppFixture fx;
            fx.deadPort(3);
            TMainForm &f = fx.make();
            fx.dialogs.answerOpenFileName(path);
            f.XlsLoadTBClick();
            QVERIFY(f.historyForm().LoadOk);
            byButton = shown(f);
        }
        QCOMPARE(byButton.samples.size(), 40);
        QCOMPARE(byButton.site, QStringLiteral("S"));

        AppFixture fx;
        fx.deadPort(3);
        bool loaded = false;
        QVERIFY(startWith(fx, path, &loaded));
        QVERIFY(loaded);
        // No dialog may be asked for, because the file came from the start path and not from the
        // load button.
        QVERIFY2(fx.dialogs.requests().isEmpty(), "no dialog: the file was given");
        QVERIFY(fx.form->isVisible());
        QCOMPARE(shown(*fx.form), byButton);
        QVERIFY(fx.form->ui()->RealTimeFullDispSB->isChecked());
        QCOMPARE(fx.form->historyForm().fileName, path);
    }

    void refusedWorkbookGivesTheLoadsMessage_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // en.xls was saved with language 2057, so loading it is expected to give the language
        // mismatch message instead of the general one.
        QTest::newRow("a value changed") << "altered.xls"
                                         << "読み込みが出来ません";
        QTest::newRow("another language") << "en.xls"
                                          << "ファイル言語が一致しません";
        QTest::newRow("no such file") << "missing.xls"
                                      << "読み込みが出来ません";
        QTest::newRow("a folder") << "."
                                  << "読み込みが出来ません";
    }
    void refusedWorkbookGivesTheLoadsMessage() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        AppFixture fx;
        fx.deadPort(3);
        // Comparing snapshots proves a refused load writes, renames or deletes nothing in the
        // folder.
        const auto before = snapshot(m_files.path());
        bool loaded = true;
        // cleanPath turns filePath(".") into the folder's own path, which feeds the "a folder"
        // row.
        QVERIFY(startWith(fx, QDir::cleanPath(m_files.filePath(file)), &loaded));
        QVERIFY(!loaded);
        const auto requests = fx.dialogs.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].kind, ScriptedInteraction::Kind::Error);
        QCOMPARE(requests[0].text, message);
        QCOMPARE(requests[0].caption, QStringLiteral("エラー"));
        TMainForm &f = *fx.form;
        QCOMPARE(f.view().DataList.GetCount(), 0);
        for (int g = 0; g < f.ui()->Chart1->graphCount(); ++g)
            QCOMPARE(f.ui()->Chart1->graph(g)->data()->size(), 0);
        // The load button stays enabled and fileBusy is false, so a refused start leaves the
        // window ready for another load.
        QVERIFY(f.ui()->XlsLoadTB->isEnabled());
        QVERIFY(!f.fileBusy());
        QCOMPARE(snapshot(m_files.path()), before);
    }

    // An unsaved inspection's journal is offered first, as it would be before any click on the
    // load button; the given workbook then takes its place in the window.
    void journalQuestionComesFirst_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("restored") << true;
        QTest::newRow("declined") << false;
    }
    void journalQuestionComesFirst() {
        QFETCH(bool, restore);
        AppFixture fx;
        fx.deadPort(3);
        {
            // The journal's scope ends before the window is made, so its seven records are written
            // when start-up reads them.
            TRecoveryJournal journal(TRecoveryJournal::pathIn(fx.dataFolder()));
            JournalHeader h;
            h.language = 1041;
            h.unit = 0;
            h.mode = 3;
            h.judgement = 2;
            h.site = QStringLiteral("Journal");
            for (int i = 0; i < 7; ++i)
                journal.append(h, {1, T0 + i / 86400.0, 1.0 + i});
        }
        // Both answers are scripted; either way the workbook wins, with 40 samples and site "S"
        // instead of the journal's 7 and "Journal".
        fx.dialogs.answerQuestion(restore);
        bool loaded = false;
        QVERIFY(startWith(fx, m_files.filePath(QStringLiteral("ja.xls")), &loaded));
        QVERIFY(loaded);
        const auto requests = fx.dialogs.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].kind, ScriptedInteraction::Kind::Question);
        QCOMPARE(requests[0].text, RestoreQuestion);
        QCOMPARE(fx.form->view().DataList.GetCount(), 40);
        QCOMPARE(fx.form->ui()->SiteNameCB->currentText(), QStringLiteral("S"));
    }

    // Given after the start-up checks are over (the window already in use), the load runs at once.
    void givenLaterLoadsAtOnce() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        // Waiting for recoveryChecked ensures the start-up checks are over before the path is
        // given.
        QSignalSpy checked(&f, &TMainForm::recoveryChecked);
        QVERIFY(checked.wait(10000));
        QSignalSpy done(&f, &TMainForm::startFileLoaded);
        f.LoadFileOnStart(m_files.filePath(QStringLiteral("ja.xls")));
        QVERIFY(done.wait(10000));
        QVERIFY(done.first().first().toBool());
        QCOMPARE(f.view().DataList.GetCount(), 40);
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("file");
        const int run = int(StartArguments::Action::Run), usage = int(StartArguments::Action::Usage),
                  help = int(StartArguments::Action::Help);
        // Relative paths resolve against the base "/start/here" passed below, so "../b/a.xls"
        // becomes "/start/b/a.xls".
        QTest::newRow("nothing") << QStringList{} << run << "";
        QTest::newRow("relative") << QStringList{"a.xls"} << run << "/start/here/a.xls";
        QTest::newRow("relative, up") << QStringList{"../b/a.xls"} << run << "/start/b/a.xls";
        // "/data" on Linux, "C:/data" on Windows (where "/data" is on whichever drive is current).
        const QString absolute = QDir::rootPath() + QStringLiteral("data/x y.xls");
        QTest::newRow("absolute") << QStringList{absolute} << run << absolute;
        QTest::newRow("absolute, native")
            << QStringList{QDir::toNativeSeparators(absolute)} << run << absolute;
        // "--" ends the options, so "-a.xls" is taken as a file name.
        QTest::newRow("after --") << QStringList{"--", "-a.xls"} << run << "/start/here/-a.xls";
        QTest::newRow("two files") << QStringList{"a.xls", "b.xls"} << usage << "";
        QTest::newRow("unknown option") << QStringList{"--load", "a.xls"} << usage << "";
        QTest::newRow("unknown short option") << QStringList{"-x"} << usage << "";
        QTest::newRow("help") << QStringList{"--help"} << help << "";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, file);
        // A program name is prepended to stand in the place of argv[0].
        const StartArguments start = ParseStartArguments(QStringList{QStringLiteral("veskaro")} + arguments,
                                                         QStringLiteral("/start/here"));
        QCOMPARE(int(start.action), action);
        QCOMPARE(start.file, file);
        // Only the Usage action carries error text.
        QCOMPARE(start.error.isEmpty(), action != int(StartArguments::Action::Usage));
    }

    // The program itself: a refused command line ends it before any window, with the usage on
    // stderr; Qt's own options are not taken for ours.
    void programRefusesABadCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Qt consumes "-platform offscreen", so two file names remain and the program exits with
        // 2.
        QTest::newRow("two files") << QStringList{"-platform", "offscreen", "a.xls", "b.xls"} << 2;
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2;
        QTest::newRow("help after Qt's option") << QStringList{"-platform", "offscreen", "--help"} << 0;
    }
    void programRefusesABadCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QTemporaryDir config;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // XDG_CONFIG_HOME points at a fresh folder, so the settings file checked below is the one
        // the child would write there.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        p.setProcessEnvironment(env);
        p.start(program(), arguments);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        // Help exits 0 with the usage on stdout, while refusals put it on stderr.
        const QByteArray usageOn = exitCode == 0 ? p.readAllStandardOutput() : p.readAllStandardError();
        QVERIFY2(usageOn.contains("Usage: veskaro [FILE.xls]"), usageOn.constData());
        // Ended before the main window: no settings were written.
        QVERIFY(!QFile::exists(config.filePath(QStringLiteral("Korvel/Veskaro.json"))));
    }

private:
    // The files are created in initTestCase and removed with the test object.
    QTemporaryDir m_files;
};

QTEST_MAIN(TestStartFile)
#include "tst_startfile.moc"
