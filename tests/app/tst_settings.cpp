// The settings dialog, the name lists, the window title and the language switch, headless.
#include "appfixture.h"
#include "langtype.h"
#include "namelists.h"
#include "reconst.h"
#include "ui_settingform.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

namespace {

// Runs `act` on the dialog once it is up, from inside its modal loop.
void whenModal(std::function<void(QWidget *)> act) {
    // The timer polls every 20 ms until a modal widget exists, because the caller's next call
    // blocks inside the dialog's modal loop. It lives on the heap and is freed with deleteLater
    // once it finds the dialog, so it outlives this function.
    auto *timer = new QTimer;
    timer->setInterval(20);
    // act is captured by value and so stays alive after whenModal returns. Any locals that act
    // captures by reference must still exist when the dialog finally opens.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // The timer stops before act runs, so act runs once even if it spins the event loop,
            // for example by clicking a button that closes the dialog.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

QString stored(const QString &name) {
    TRegFile store(QStringLiteral("Software\\Korvel\\Veskaro"));
    return store.GetKeyStr(QStringLiteral("System"), name, QStringLiteral("<none>"));
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void firstRunOpensTheDialog() {
        AppFixture fx;
        fx.deadPort(3);
        // No stored folder: the default is the documents folder + "Korvel Data/".
        const QString docs = fx.configPath() + QStringLiteral("/Docs");
        QDir().mkpath(docs);
        setDocumentsFolder(fx.configPath(), docs);
        // No folder stored, so that the default applies.
        freshSettings(fx.configPath());
        // 1041 is the language of the Japanese row in languages_data. It is stored before the
        // window is made, so start-up reads it.
        fx.storeInt("LangType", 1041);
        QString shownPort, shownFolder;
        // The callback must be armed before fx.make(), because making the window opens the dialog
        // modally and make returns only after Button1 closes it.
        whenModal([&](QWidget *dialog) {
            shownPort = dialog->findChild<QLineEdit *>("Edit1")->text();
            shownFolder = dialog->findChild<QLineEdit *>("Edit2")->text();
            dialog->findChild<QAbstractButton *>("Button1")->click();
        });
        TMainForm &f = fx.make();
        // An empty shownFolder here would mean the callback never saw the dialog.
        QTRY_VERIFY(!shownFolder.isEmpty());
        QCOMPARE(shownPort, QStringLiteral("3"));
        // The shown path ends with a separator, while the directory check below is made on the
        // same path without one.
        QCOMPARE(shownFolder, docs + QStringLiteral("/Korvel Data/"));
        QVERIFY(QFileInfo(docs + QStringLiteral("/Korvel Data")).isDir());
        QVERIFY(f.settingForm().DataFolderExists());
        // Destroying the first window makes the next make a fresh start. It reads the same store,
        // which now holds the folder accepted in the dialog.
        fx.form.reset();
        // The next start finds the folder and shows no dialog.
        TMainForm &g = fx.make();
        // No callback is armed here, so the test only waits for a short time and then checks that
        // no modal widget appeared.
        QTest::qWait(100);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(g.isVisible());
    }

    void dialogCases() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        TSettingForm &s = f.settingForm();
        Ui::TSettingForm *ui = s.ui();
        // Accept a path without a trailing separator: stored with it, created, shown stored.
        const QString target = fx.configPath() + QStringLiteral("/new/deeper/Data");
        // The dialog is shown modelessly here, so the test drives its controls directly instead of
        // through whenModal.
        s.show();
        ui->Edit2->setText(target);
        QTest::keyClicks(ui->Edit1, QString()); // focus
        ui->Edit1->clear();
        // keyClicks types like a user and emits textEdited for each key; setText alone would not
        // emit it, which is why the steps below emit it by hand.
        QTest::keyClicks(ui->Edit1, QStringLiteral("7"));
        ui->Button1->click();
        // The typed path ".../new/deeper/Data" is stored as ".../new/deeper/Data/", and the three
        // nested folders, which did not exist before, are created.
        QCOMPARE(stored("DataFolder"), target + QStringLiteral("/"));
        QCOMPARE(stored("COM-PORT"), QStringLiteral("7"));
        QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(ui->Edit2->text(), target + QStringLiteral("/"));
        // Text that is not a whole number 1..99 leaves the last valid position: typing 120 key by
        // key passes through 12, and 120 itself changes nothing.
        s.show();
        ui->Edit1->setText(QStringLiteral("120"));
        // "120" arrives as one edit outside 1..99, so no valid position is ever seen and the
        // stored 7 stays.
        emit ui->Edit1->textEdited(QStringLiteral("120"));
        ui->Button1->click();
        QCOMPARE(stored("COM-PORT"), QStringLiteral("7"));
        s.show();
        ui->Edit1->clear();
        // Typed key by key, "1" and "12" are valid on the way, so 12 is the last valid value and
        // is stored when Button1 is clicked.
        QTest::keyClicks(ui->Edit1, QStringLiteral("120"));
        ui->Button1->click();
        QCOMPARE(stored("COM-PORT"), QStringLiteral("12"));
        // Cancel after editing both fields stores nothing and restores the controls.
        s.show();
        ui->Edit1->setText(QStringLiteral("9"));
        emit ui->Edit1->textEdited(QStringLiteral("9"));
        ui->Edit2->setText(QStringLiteral("/elsewhere"));
        // Button2 is the cancel path: both fields were edited, yet neither the store nor the
        // controls may keep the edits.
        ui->Button2->click();
        QCOMPARE(stored("COM-PORT"), QStringLiteral("12"));
        QCOMPARE(stored("DataFolder"), target + QStringLiteral("/"));
        QCOMPARE(ui->Edit1->text(), QStringLiteral("12"));
        QCOMPARE(ui->Edit2->text(), target + QStringLiteral("/"));
        // A folder chosen in the picker, then cancel: nothing stored.
        s.show();
        // The picker's reply is scripted before SpeedButton1 opens it. The reply configPath comes
        // back with a trailing "/" added.
        fx.dialogs.answerFolder(fx.configPath());
        ui->SpeedButton1->click();
        QCOMPARE(ui->Edit2->text(), fx.configPath() + QStringLiteral("/"));
        QCOMPARE(fx.dialogs.requests().last().dir, target + QStringLiteral("/")); // starts at Edit2's folder
        ui->Button2->click();
        QCOMPARE(stored("DataFolder"), target + QStringLiteral("/"));
    }

    void configButtonRefreshesTheWindow() {
        AppFixture fx;
        fx.deadPort(3);
        // Port 12 is prepared as well, because the dialog switches the window to it.
        fx.deadPort(12);
        TMainForm &f = fx.make();
        whenModal([](QWidget *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>("Edit1");
            edit->setText(QStringLiteral("12"));
            emit edit->textEdited(QStringLiteral("12"));
            dialog->findChild<QAbstractButton *>("Button1")->click();
        });
        // The click returns only after the callback has pressed Button1, so the title and the
        // combo can be checked at once.
        f.ui()->ConfigTB->click();
        QVERIFY(f.windowTitle().endsWith(QStringLiteral("(COM:12)")));
        // The combo index is the port minus one: port 12 gives index 11, as port 3 gives index 2
        // in title_data.
        QCOMPARE(f.ui()->RsPortCB->currentIndex(), 11);
    }

    // Ports 0 and 120 have no combo entry, so nothing is selected (-1), yet the title still shows
    // the stored number as it is.
    void title_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("selected");
        QTest::newRow("port 3") << 3 << " (COM:3)" << 2;
        QTest::newRow("port 0") << 0 << " (COM:0)" << -1;
        QTest::newRow("port 120") << 120 << " (COM:120)" << -1;
    }
    void title() {
        QFETCH(int, port);
        QFETCH(QString, ending);
        QFETCH(int, selected);
        AppFixture fx;
        fx.deadPort(3);
        fx.storeInt("COM-PORT", port);
        TMainForm &f = fx.make();
        const QString expected = QStringLiteral("漏洩検査器 PLX-240 Ver") +
                                 QStringLiteral(VESKARO_VERSION).section('.', 0, 2) + ending;
        QCOMPARE(f.windowTitle(), expected);
        // The title is the main window's own; as the application's display name the platform
        // would append it to every message box's and dialog's caption.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        QCOMPARE(f.ui()->RsPortCB->currentIndex(), selected);
        QVERIFY(f.ui()->Label1->isVisible());
    }

    void nameLists() {
        AppFixture fx;
        fx.deadPort(3);
        TRegFile store(QStringLiteral("Software\\Korvel\\Veskaro"));
        store.SetKeyStr("System", "SiteNameCB0", "Tokyo");
        store.SetKeyStr("System", "SiteNameCB1", "Osaka");
        store.SetKeyStr("System", "SiteNameCB3", "Nagoya"); // entry 2 missing
        store.SetKeyInt("System", "SiteNameCBItemIndex", 1);
        store.SetKeyStr("System", "RidgeNumCB0", "A");
        store.SetKeyInt("System", "RidgeNumCBItemIndex", 5); // beyond the list
        store.SetKeyInt("System", "PersonNameCBItemIndex", -1);
        TMainForm &f = fx.make();
        QComboBox *site = f.ui()->SiteNameCB, *ridge = f.ui()->RidgeNumCB, *person = f.ui()->PersonNameCB;
        // Keys 0, 1 and 3 are read across the missing key 2, which gives three items; the entry
        // from key 3 lands at index 2.
        QCOMPARE(site->count(), 3);
        QCOMPARE(site->itemText(2), QStringLiteral("Nagoya"));
        QCOMPARE(site->currentText(), QStringLiteral("Osaka"));
        QCOMPARE(ridge->count(), 1);
        // A stored index of 5 past a one-item list yields no selection at all, not a clamped one.
        QCOMPARE(ridge->currentIndex(), -1);
        QVERIFY(ridge->currentText().isEmpty());

        // Save: trimmed, case-insensitive match, appended and selected.
        person->setEditText(QStringLiteral("  Sato \t"));
        // "tokyo" matches the existing "Tokyo" without regard to case, so no item is added to the
        // site list.
        site->setEditText(QStringLiteral("tokyo"));
        ridge->setEditText(QStringLiteral("B"));
        f.ListSaveSBClick();
        QCOMPARE(person->count(), 1);
        QCOMPARE(person->itemText(0), QStringLiteral("Sato"));
        QCOMPARE(person->currentIndex(), 0);
        QCOMPARE(site->count(), 3); // "Tokyo" exists in another case
        // "B" is new, so it is appended at index 1 and selected, and that index is what gets
        // stored.
        QCOMPARE(ridge->currentIndex(), 1);
        QCOMPARE(stored("PersonNameCB0"), QStringLiteral("Sato"));
        QCOMPARE(stored("RidgeNumCBItemIndex"), QStringLiteral("1"));
        // The gap is closed on save: the entry read from key 3 is written back under key 2.
        QCOMPARE(stored("SiteNameCB2"), QStringLiteral("Nagoya"));

        // Twelve entries are saved; ten come back.
        for (int i = 0; i < 11; ++i)
            person->addItem(QStringLiteral("P%1").arg(i));
        // The person list now holds "Sato" plus 11 added items, twelve in all. Every one is saved,
        // so key 11 holds "P10".
        f.ListSaveSBClick();
        QCOMPARE(stored("PersonNameCB11"), QStringLiteral("P10"));
        // A refresh after a port change keeps typed text where no stored selection applies.
        person->setCurrentIndex(-1);
        store.SetKeyInt("System", "PersonNameCBItemIndex", -1);
        person->setEditText(QStringLiteral("typed"));
        // Calling the port-change handler directly reloads the lists from the store, and the
        // person list comes back with 10 of the 12 saved entries.
        f.RsPortCBChange(3);
        QCOMPARE(person->count(), 10);
        // With a stored index of -1 the reload does not replace the edit text, so the typed text
        // survives.
        QCOMPARE(person->currentText(), QStringLiteral("typed"));
        QCOMPARE(site->currentText(), QStringLiteral("Osaka"));
    }

    void languages_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("resolved");
        QTest::addColumn<QString>("checkedItem");
        QTest::addColumn<QString>("startText");
        QTest::addColumn<QString>("startQuestion");
        // The row for 1033 resolves to 2057, and that resolved code is also written back to the
        // store, as the check below shows.
        QTest::newRow("1033 is English") << 1033 << 2057 << "LangUK"
                                         << "Receive"
                                         << "Start receiving?";
        QTest::newRow("traditional Chinese") << 1028 << 1028 << "LangTW"
                                             << "等待接收"
                                             << "要開始接收嗎？";
        QTest::newRow("simplified Chinese") << 2052 << 2052 << "LangCN"
                                            << "等待接收"
                                            << "要开始接收吗？";
        QTest::newRow("Japanese") << 1041 << 1041 << "LangJP"
                                  << "受信待機"
                                  << "開始しますか？";
    }
    void languages() {
        QFETCH(int, stored);
        QFETCH(int, resolved);
        QFETCH(QString, checkedItem);
        QFETCH(QString, startText);
        QFETCH(QString, startQuestion);
        AppFixture fx;
        fx.deadPort(3);
        fx.storeInt("LangType", stored);
        TMainForm &f = fx.make();
        QCOMPARE(LangType, resolved);
        QCOMPARE(TRegFile(QStringLiteral("Software\\Korvel\\Veskaro")).GetKeyInt("System", "LangType", 0),
                 resolved);
        QVERIFY(f.findChild<QAction *>(checkedItem)->isChecked());
        QCOMPARE(f.ui()->StartTB->text(), startText);
        // The window size is checked in every language row, so it must not depend on the texts.
        QCOMPARE(f.size(), QSize(1024, 640));
        QVERIFY(f.windowTitle().startsWith(Reconst::text(ResId::APPTITLE) + QStringLiteral(" Ver")));
        // Declining the question means clicking Start only asks. The question's text is then
        // compared in the stored language.
        fx.dialogs.answerQuestion(false);
        f.StartTBClick();
        QCOMPARE(fx.dialogs.requests().last().text, startQuestion);
        // LangType is a global that outlives this test function, so it must be reset here.
        f.ChangeLanguage(1041); // leave the built-in texts for the next test
    }

    void switchingFromTheMenu() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        // Parsing a status first gives PhaseName a phase to name in each language.
        f.status().ParseStatus("0A21000800001F", 0);
        // The spy exists before the trigger because the refresh arrives later through the event
        // loop, hence the wait.
        QSignalSpy refreshed(&f, &TMainForm::refreshed);
        f.ui()->LangUK->trigger();
        QVERIFY(refreshed.wait(2000));
        QCOMPARE(LangType, 2057);
        QCOMPARE(f.ui()->ConfigTB->text(), QStringLiteral(" Settings "));
        // The accept button says what it does, not the window's name.
        QCOMPARE(f.settingForm().ui()->Button1->text(), QStringLiteral("OK"));
        QCOMPARE(f.settingForm().windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(f.settingForm().ui()->Button2->text(), QStringLiteral("Cancel"));
        QVERIFY(f.windowTitle().startsWith(QStringLiteral("Leak Tester PLX-240 Ver")));
        // PhaseName takes the language code, so the status texts can follow LangType even when the
        // window texts do not.
        QCOMPARE(f.status().PhaseName(LangType), QStringLiteral("Waiting"));
        f.ui()->LangJP->trigger();
        QVERIFY(refreshed.wait(2000));
        QCOMPARE(f.ui()->ConfigTB->text(), QStringLiteral(" 設 定 "));
        QVERIFY(f.ui()->LangJP->isChecked());
        QVERIFY(!f.ui()->LangUK->isChecked());
    }

    void missingTranslationKeepsTheTextsInForce() {
        AppFixture fx;
        fx.deadPort(3);
        TMainForm &f = fx.make();
        f.ui()->LangUK->trigger();
        // QTRY_COMPARE retries because the language switch applies asynchronously.
        QTRY_COMPARE(f.ui()->StartTB->text(), QStringLiteral("Receive"));
        // Only the English file where the program looks: Japanese keeps the English texts,
        // while the status texts follow the new language.
        QTemporaryDir only;
        QVERIFY(
            QFile::copy(qEnvironmentVariable("VESKARO_TEST_BIN_DIR") + QStringLiteral("/bin/veskaro_en.qm"),
                        only.path() + QStringLiteral("/veskaro_en.qm")));
        // The folder is passed with a trailing "/", in the same form as the restore at the end.
        f.setTranslationFolder(only.path() + QStringLiteral("/"));
        f.status().ParseStatus("0A21000800001F", 0);
        f.ui()->LangJP->trigger();
        // LangType changes at once even though no Japanese translation file can be found.
        QCOMPARE(LangType, 1041);
        // The short wait lets any deferred refresh run before checking that the English texts
        // remain.
        QTest::qWait(50);
        QCOMPARE(f.ui()->StartTB->text(), QStringLiteral("Receive"));
        QCOMPARE(f.status().PhaseName(LangType), QStringLiteral("待機中"));
        // The real folder is restored and Japanese is applied again, so later tests start from the
        // built-in texts.
        f.setTranslationFolder(qEnvironmentVariable("VESKARO_TEST_BIN_DIR") + QStringLiteral("/bin/"));
        f.ChangeLanguage(1041);
        QTRY_COMPARE(f.ui()->StartTB->text(), QStringLiteral("受信待機"));
    }
};

// QTEST_MAIN creates the application object that the widgets and modal dialogs need.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
