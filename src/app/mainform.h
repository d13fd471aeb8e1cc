#pragma once

#include "commcycle.h"
#include "historyform.h"
#include "measurementview.h"
#include "regfile.h"
#include "rs232c.h"
#include "settingform.h"
#include "testerstatus.h"

#include <QMainWindow>

#include <memory>

namespace Ui {
class TMainForm;
}
class QActionGroup;
class QTranslator;
class TDownloadForm;
class TRecoveryJournal;
struct JournalContents;
struct JournalHeader;

// The program's command line after Qt has taken its own options: at most one inspection
// workbook to load once the window is up, a relative one taken from startFolder.
struct StartArguments {
    enum class Action { Run, Help, Usage };
    Action action = Action::Run;
    QString file;  // absolute and clean; empty when no workbook was given
    QString error; // why the line was refused (Action::Usage)
};
StartArguments ParseStartArguments(const QStringList &arguments, const QString &startFolder);
// How the program is called, for --help and for a refused command line.
QString StartUsage();

// The main window. It lives for the whole run and owns the serial port, the tester's status
// record, the polling cycle, the measurement view and the settings store; it frames every
// inspection with the receive start and stop and locks the other controls while receiving.
class TMainForm : public QMainWindow, public ICommHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // Receive start: question, up to three open attempts 1 s apart (the window stays
    // responsive meanwhile), the inspection cleared, two start beeps. receiveStartFinished is
    // emitted once the attempts are over, whatever their outcome.
    void StartTBClick();
    // Receive stop; fromButton false is the quiet stop of the automatic stops (no question,
    // no beep).
    void StopTBClick(bool fromButton);
    void RsPortCBChange(int index);
    // Title, port selection, the port probe that shows or hides "COM ERROR", cursor series and
    // the three name lists.
    void RefreshFromSettings();
    // Language 1041, 1028, 2052 or 2057 (0: from the system locale, anything else: English):
    // its translation put in force when there is one, stored, every window's texts re-applied,
    // the window 1024 x 640 centred and shown, the refresh posted again.
    void ChangeLanguage(int value);
    void ConfigTBClick();
    // Save: thinning, the history grid, header values, the list save, the workbook, then a JPEG
    // of the window beside it.
    void XlsSaveTBClick();
    // Load: the history window's checks, then the inspection replayed sample by sample.
    void XlsLoadTBClick();
    // The load of a workbook named on the command line: once the window is up and the start-up
    // checks (the data folder, an unsaved inspection's journal) are over, the load runs as from
    // XlsLoadTBClick with the file already chosen, messages and refusals included; at once when
    // those checks are already over. startFileLoaded tells the outcome.
    void LoadFileOnStart(const QString &path);
    // The recovery journal of the unsaved inspection in the window (received or restored), or
    // null: each sample of a running reception goes there; a save or a new receive start retires it.
    TRecoveryJournal *journal() { return m_journal.get(); }
    void HardPrintTBClick();
    // True while a save or load runs (their progress lets events run; other commands wait).
    bool fileBusy() const { return m_fileBusy; }
    // Adds the typed names to their lists and stores the lists.
    void ListSaveSBClick();
    // Where the translation files are looked for: TranslationFolderFor(program folder) unless a
    // test moves it.
    void setTranslationFolder(const QString &folder) { m_translationFolder = folder; }

    // ICommHost
    void UpdateToolbar() override;
    bool StartButtonEnabled() const override;
    void ShowField(Field field, const QString &text) override;
    int PhaseStartIndex(int phase) const override;
    void AddDataItem(int phase, TDateTime time, double value) override;
    void StopReceptionQuietly() override { StopTBClick(false); }
    void ShowStartFromBeginningError() override;
    void ApplyUnitDisplay(bool keepViews) override;
    int LangType() const override;
    // "COM ERROR" while the tester does not answer during reception, gone when it answers again.
    void ShowLinkLost(bool lost) override;

    TMeasurementView &view() { return *m_view; }
    TesterStatus &status() { return m_status; }
    TRs232c &port() { return m_port; }
    TCommCycle &cycle() { return *m_cycle; }
    TRegFile &store() { return *m_store; }
    TSettingForm &settingForm() { return *m_settingForm; }
    THistoryForm &historyForm() { return *m_historyForm; }
    Ui::TMainForm *ui() { return m_ui.get(); }
    bool starting() const { return m_startAttempt > 0; }

signals:
    void receiveStartFinished(bool opened);
    // The posted start-up refresh has run (the title, the probe).
    void refreshed();
    // The start-up look for an unsaved inspection's journal is over; restored when one was replayed.
    void recoveryChecked(bool restored);
    // The workbook given to LoadFileOnStart was loaded (true) or refused.
    void startFileLoaded(bool loaded);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormCreate();
    void ApplicationEvents1Message(int param);
    void openAttempt();
    void finishStart(bool opened);
    void centre();
    void enforceMinimumSize();
    // The load's replay of the history window's grid and header into the inspection.
    void replayHistory(TDownloadForm &progress);
    // The load with its dialog (path empty) or with the file given; true when it was loaded.
    bool loadWorkbook(const QString &path);
    void loadStartFile();
    void journalSample(int phase, TDateTime time, double value);
    // Says once a reception that the journal cannot be written.
    void journalUnwritable();
    JournalHeader journalHeader() const;
    void retireJournal();
    void checkRecoveryJournal();
    bool restoreJournal(const JournalContents &contents, const QString &path);

    std::unique_ptr<Ui::TMainForm> m_ui;
    QString m_mainPath;
    std::unique_ptr<TRegFile> m_store;
    std::unique_ptr<TRs232c> m_portObject;
    TRs232c &m_port;
    TesterStatus m_status;
    std::unique_ptr<TMeasurementView> m_view;
    TCommCycle *m_cycle = nullptr;
    QActionGroup *m_langGroup = nullptr;
    QTranslator *m_translator = nullptr;
    QTranslator *m_qtTranslator = nullptr;
    QString m_translationFolder;
    std::unique_ptr<THistoryForm> m_historyForm;
    std::unique_ptr<TSettingForm> m_settingForm;
    bool m_fileBusy = false;
    bool m_closeDeferred = false; // the window was closed while a save or load ran
    bool m_journalWarned = false; // this reception's journal was found unwritable and said so
    // While a load replays: the window's paints are held (m_paintHeld: one was asked for).
    bool m_holdPaint = false;
    bool m_paintHeld = false;
    std::unique_ptr<TRecoveryJournal> m_journal;
    bool m_recoveryChecked = false;
    QString m_startFile;    // the command line's workbook until the start-up checks are over
    int m_startAttempt = 0; // 1..3 while the receive start is trying to open the port
};
