#include "mainform.h"

#include "ui_mainform.h"

#include "cp932.h"
#include "downloadform.h"
#include "durablefile.h"
#include "fontfamilies.h"
#include "langtype.h"
#include "language.h"
#include "namelists.h"
#include "numtext.h"
#include "reconst.h"
#include "recoveryjournal.h"
#include "screenprint.h"
#include "settingvalues.h"
#include "sound.h"
#include "utils.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <utility>

namespace {

constexpr int MinWidth = 1024;
constexpr int MinHeight = 640;
constexpr int OpenAttempts = 3;
constexpr int OpenRetryMs = 1000;

// Qt's own translation of the language.
struct LanguageFiles {
    const char *qt;
};

LanguageFiles filesOf(int langType) {
    switch (languageOf(langType)) {
    case UiLanguage::Japanese:
        return {"qtbase_ja"};
    case UiLanguage::TraditionalChinese:
        return {"qtbase_zh_TW"};
    case UiLanguage::SimplifiedChinese:
        return {"qtbase_zh_CN"};
    case UiLanguage::English:
        break;
    }
    return {"qtbase_en"};
}

} // namespace

StartArguments ParseStartArguments(const QStringList &arguments, const QString &startFolder) {
    StartArguments start;
    QStringList files;
    bool optionsOver = false;
    for (const QString &argument : arguments.mid(1)) {
        if (!optionsOver && argument == QLatin1String("--")) {
            optionsOver = true;
        } else if (!optionsOver && (argument == QLatin1String("-h") || argument == QLatin1String("--help"))) {
            start.action = StartArguments::Action::Help;
            return start;
        } else if (!optionsOver && argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
            start.action = StartArguments::Action::Usage;
            start.error = QStringLiteral("unknown option %1").arg(argument);
            return start;
        } else {
            files << argument;
        }
    }
    if (files.size() > 1) {
        start.action = StartArguments::Action::Usage;
        start.error = QStringLiteral("one workbook at most, %1 given").arg(files.size());
    } else if (files.size() == 1) {
        start.file = QDir::cleanPath(QDir(startFolder).absoluteFilePath(files.first()));
    }
    return start;
}

QString StartUsage() {
    return QStringLiteral(
        "Usage: veskaro [FILE.xls]\n"
        "Starts the program; FILE.xls, an inspection workbook, is loaded once the window is up,\n"
        "as the load button would load it.\n");
}

TMainForm::TMainForm(QWidget *parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::TMainForm>()), m_portObject(std::make_unique<TRs232c>()),
      m_port(*m_portObject) {
    m_ui->setupUi(this);
    FormCreate();
}

void TMainForm::FormCreate() {
    // Every number and date the program writes or reads as text uses "." and "," whatever the
    // user's locale.
    QLocale::setDefault(QLocale::c());
    m_mainPath = GetMainPath();
    QDir::setCurrent(m_mainPath);

    m_translationFolder = TranslationFolderFor(m_mainPath);

    m_store = std::make_unique<TRegFile>(SettingNames::StoreKey);
    if (!m_store->GetKeyExists(SettingNames::System, QStringLiteral("APP_PATH")))
        MigrateLegacySettings(*m_store);
    WriteStartupValues(*m_store);
    m_historyForm = std::make_unique<THistoryForm>([this] { return m_settingForm->GetDataFolder(); });
    m_historyForm->onMessage = [](const QString &text) {
        if (DownloadForm) DownloadForm->SetMessage(text);
    };
    m_historyForm->onProgress = [](int position, int maximum) {
        if (DownloadForm) DownloadForm->SetProgress(position, maximum);
    };
    m_settingForm = std::make_unique<TSettingForm>(*m_store);

    ViewWidgets w;
    w.Chart1 = m_ui->Chart1;
    w.XSBar = m_ui->XSBar;
    w.revYSBarE = m_ui->revYSBarE;
    w.PaintBox1 = m_ui->PaintBox1;
    w.StartTimeEdit = m_ui->StartTimeEdit;
    w.WaitTimeEdit = m_ui->WaitTimeEdit;
    w.CheckTimeEdit = m_ui->CheckTimeEdit;
    w.JudgTimeEdit = m_ui->JudgTimeEdit;
    w.PresTimeEdit = m_ui->PresTimeEdit;
    w.LineATimeEdit = m_ui->LineATimeEdit;
    w.LineBTimeEdit = m_ui->LineBTimeEdit;
    w.StartTmEdit = m_ui->StartTmEdit;
    w.WaitTmEdit = m_ui->WaitTmEdit;
    w.CheckTmEdit = m_ui->CheckTmEdit;
    w.JudgTmEdit = m_ui->JudgTmEdit;
    w.PresTmEdit = m_ui->PresTmEdit;
    w.LineATmEdit = m_ui->LineATmEdit;
    w.LineBTmEdit = m_ui->LineBTmEdit;
    w.DataMaxTmEdit = m_ui->DataMaxTmEdit;
    w.DataMinTmEdit = m_ui->DataMinTmEdit;
    w.TmConvertAE = m_ui->TmConvertAE;
    w.RealTimeXBigSB = m_ui->RealTimeXBigSB;
    w.RealTimeXSmallSB = m_ui->RealTimeXSmallSB;
    w.RealTimeFullDispSB = m_ui->RealTimeFullDispSB;
    w.RealTimeSB = m_ui->RealTimeSB;
    w.RealLevelYBigSB = m_ui->RealLevelYBigSB;
    w.RealLevelYSmallSB = m_ui->RealLevelYSmallSB;
    w.RealLevelSB = m_ui->RealLevelSB;
    w.LineASB = m_ui->LineASB;
    w.LineBSB = m_ui->LineBSB;
    w.LineABVisible = m_ui->LineABVisible;
    w.StartSB = m_ui->StartSB;
    w.WaitSB = m_ui->WaitSB;
    w.CheckSB = m_ui->CheckSB;
    w.JudgSB = m_ui->JudgSB;
    m_view = std::make_unique<TMeasurementView>(w, m_status.LevelScale);
    m_view->onJudgeReached = [this] { StopTBClick(false); };

    // The language menu: one radio group under LangTB; the items and their texts are the form's.
    auto *menu = new QMenu(m_ui->LangTB);
    menu->setObjectName(QStringLiteral("LangMenu"));
    m_langGroup = new QActionGroup(this);
    const std::pair<QAction *, int> langs[] = {{m_ui->LangUK, LangEnglish},
                                               {m_ui->LangCN, LangSimplifiedChinese},
                                               {m_ui->LangTW, LangTraditionalChinese},
                                               {m_ui->LangJP, LangJapanese}};
    for (const auto &[action, lang] : langs) {
        action->setData(lang);
        m_langGroup->addAction(action);
        menu->addAction(action);
        connect(action, &QAction::triggered, this, [this, lang = lang] { ChangeLanguage(lang); });
    }
    m_ui->LangTB->setMenu(menu);

    m_ui->RsPortCB->clear();
    for (int i = 1; i <= 99; ++i)
        m_ui->RsPortCB->addItem(QString::number(i));
    const int port = m_settingForm->GetComPort();
    m_ui->RsPortCB->setCurrentIndex(port >= 1 && port <= 99 ? port - 1 : -1);

    m_status.ClearStatus();
    // COM ERROR comes and goes (a probe, a silent tester): its room stays, so the name boxes
    // beside it never move under the inspector's pointer.
    QSizePolicy errorRoom = m_ui->Label1->sizePolicy();
    errorRoom.setRetainSizeWhenHidden(true);
    m_ui->Label1->setSizePolicy(errorRoom);

    connect(m_ui->StartTB, &QToolButton::clicked, this, &TMainForm::StartTBClick);
    connect(m_ui->StopTB, &QToolButton::clicked, this, [this] { StopTBClick(true); });
    connect(m_ui->RsPortCB, &QComboBox::activated, this, &TMainForm::RsPortCBChange);
    connect(m_ui->ConfigTB, &QToolButton::clicked, this, &TMainForm::ConfigTBClick);
    connect(m_ui->XlsSaveTB, &QToolButton::clicked, this, &TMainForm::XlsSaveTBClick);
    connect(m_ui->XlsLoadTB, &QToolButton::clicked, this, &TMainForm::XlsLoadTBClick);
    connect(m_ui->HardPrintTB, &QToolButton::clicked, this, &TMainForm::HardPrintTBClick);
    connect(m_ui->ListSaveSB, &QPushButton::clicked, this, &TMainForm::ListSaveSBClick);
    // The window sees the arrow keys before its controls do.
    qApp->installEventFilter(this);

    m_cycle = new TCommCycle(m_port, m_status, *this, this);
    // The journal reaches the disk once a second; its lines reach the system as they come.
    auto *journalTimer = new QTimer(this);
    journalTimer->setInterval(1000);
    connect(journalTimer, &QTimer::timeout, this, [this] {
        if (m_journal && !m_journal->sync()) journalUnwritable();
    });
    journalTimer->start();
    // Names typed after reception ended belong to the inspection the journal keeps.
    for (QComboBox *box : {m_ui->SiteNameCB, m_ui->RidgeNumCB, m_ui->PersonNameCB})
        connect(box, &QComboBox::currentTextChanged, this, [this] {
            if (m_journal) m_journal->noteHeader(journalHeader());
        });

    ChangeLanguage(m_store->GetKeyInt(SettingNames::System, SettingNames::LangType, 0));
}

TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    // The owned objects go in a fixed order: the settings dialog, the sample list, the serial
    // port (closing it), the settings store last.
    m_settingForm.reset();
    m_historyForm.reset();
    delete m_cycle;
    m_cycle = nullptr;
    m_view.reset();
    m_portObject.reset();
    m_store.reset();
}

void TMainForm::ChangeLanguage(int value) {
    ::LangType = ResolveLangType(value);
    for (QAction *a : m_langGroup->actions())
        a->setChecked(a->data().toInt() == ::LangType);

    // The language's translation replaces the one in force; without a file the texts in force
    // stay (Japanese is the source language, its file only restores the built-in texts).
    const LanguageFiles files = filesOf(::LangType);
    auto *t = new QTranslator(this);
    if (t->load(m_translationFolder + QStringLiteral("veskaro_") +
                QLatin1String(TranslationSuffix(::LangType)) + QStringLiteral(".qm"))) {
        if (m_translator) {
            QCoreApplication::removeTranslator(m_translator);
            delete m_translator;
        }
        m_translator = t;
        QCoreApplication::installTranslator(t);
    } else {
        delete t;
    }
    // Qt's own dialogs (print, file) follow the language too.
    auto *qt = new QTranslator(this);
    if (qt->load(QLatin1String(files.qt), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        if (m_qtTranslator) {
            QCoreApplication::removeTranslator(m_qtTranslator);
            delete m_qtTranslator;
        }
        m_qtTranslator = qt;
        QCoreApplication::installTranslator(qt);
    } else {
        delete qt;
    }
    // The family whose Han glyph forms fit the language.
    QFont font = QApplication::font();
    font.setFamilies(uiFontFamilies(::LangType));
    QApplication::setFont(font);

    m_store->SetKeyInt(SettingNames::System, SettingNames::LangType, ::LangType);
    setWindowState(Qt::WindowNoState);
    hide();
    // The mode, phase and judgement texts follow LangType at their next showing.
    centre();
    show();
}

void TMainForm::centre() {
    if (width() != MinWidth || height() != MinHeight) resize(MinWidth, MinHeight);
    if (const QScreen *screen = this->screen()) {
        const QRect s = screen->geometry();
        move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
    }
}

void TMainForm::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        const bool busy = !m_ui->StartTB->isEnabled();
        m_ui->retranslateUi(this);
        if (busy) UpdateToolbar();
    }
    QMainWindow::changeEvent(event);
}

void TMainForm::enforceMinimumSize() {
    if (width() < MinWidth) resize(MinWidth, height());
    if (height() < MinHeight) resize(width(), MinHeight);
}

void TMainForm::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    enforceMinimumSize();
    // The title, the port probe and the data-folder check run once the window is on screen.
    QMetaObject::invokeMethod(
        this, [this] { ApplicationEvents1Message(0); }, Qt::QueuedConnection);
}

void TMainForm::ApplicationEvents1Message(int param) {
    if (param == 0) {
        repaint();
        RefreshFromSettings();
        QMetaObject::invokeMethod(
            this, [this] { ApplicationEvents1Message(10); }, Qt::QueuedConnection);
        enforceMinimumSize();
        emit refreshed();
    } else if (param == 10) {
        if (!m_settingForm->DataFolderExists()) m_settingForm->exec();
        checkRecoveryJournal();
        loadStartFile();
    }
}

void TMainForm::RefreshFromSettings() {
    const int port = m_settingForm->GetComPort();
    const QString title = Reconst::text(ResId::APPTITLE) + QStringLiteral(" Ver") +
                          VersionCheck(0, executablePath()) + QStringLiteral(" (COM:") +
                          QString::number(port) + QStringLiteral(")");
    // Only the main window's own caption: an application display name would be appended by the
    // platform to every other window's caption as well (message boxes, dialogs).
    setWindowTitle(title);
    m_ui->RsPortCB->setCurrentIndex(port >= 1 && port <= 99 ? port - 1 : -1);
    // The probe: can the selected port be opened right now? No selection tries port 0.
    m_port.Close();
    const bool ok = m_port.Open(m_ui->RsPortCB->currentIndex() + 1, 9600, 8, 0);
    m_port.Close();
    m_ui->Label1->setVisible(!ok);
    const bool shown = m_ui->LineABVisible->isChecked();
    m_ui->Chart1->Series3->setVisible(shown);
    m_ui->Chart1->Series2->setVisible(shown);
    RestoreNameLists(*m_store, {m_ui->SiteNameCB, m_ui->RidgeNumCB, m_ui->PersonNameCB});
}

void TMainForm::ConfigTBClick() {
    m_settingForm->exec();
    RefreshFromSettings();
}

void TMainForm::ListSaveSBClick() {
    SaveNameLists(*m_store, {m_ui->SiteNameCB, m_ui->RidgeNumCB, m_ui->PersonNameCB});
}

void TMainForm::RsPortCBChange(int index) {
    m_settingForm->SetComPort(index + 1);
    RefreshFromSettings();
}

void TMainForm::closeEvent(QCloseEvent *event) {
    // A save or load lets events run while it works; closing under it would wipe the grid it
    // is writing or reading. The close is taken up again, question and all, once it has ended.
    if (m_fileBusy) {
        m_closeDeferred = true;
        event->ignore();
        return;
    }
    if (!QuestionMessageOk(Reconst::text(ResId::DoYouAppEndQuestion),
                           Reconst::text(ResId::QuestionMessage_Sub))) {
        event->ignore();
        return;
    }
    m_historyForm->ResetHistory(::LangType, true);
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    if (m_view) m_view->FormResize();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event) {
    // A paint of this window while it is held: done once the hold ends.
    if (m_holdPaint && watched == this && event->type() == QEvent::UpdateRequest) {
        m_paintHeld = true;
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // Only keys aimed at this window; dialogs and message boxes keep theirs.
        if (widget->window() == this && QApplication::activeModalWidget() == nullptr) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if ((key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) &&
                m_view->FormKeyDown(key))
                return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- reception ---------------------------------------------------------------------------

void TMainForm::StartTBClick() {
    if (m_startAttempt > 0) return;
    if (!QuestionMessageOk(Reconst::text(ResId::DoYouTmStartQuestion),
                           Reconst::text(ResId::QuestionMessage_Sub)))
        return;
    // The history grid still holds the last saved or loaded inspection: a new one starts empty.
    m_historyForm->ResetHistory(::LangType, false);
    retireJournal();
    m_journalWarned = false;
    m_view->DataList.Cleanup();
    m_port.Close();
    m_startAttempt = 1;
    UpdateToolbar();
    openAttempt();
}

void TMainForm::openAttempt() {
    const bool ok = m_port.Open(m_ui->RsPortCB->currentIndex() + 1, 9600, 8, 0);
    m_ui->Label1->setVisible(!ok);
    if (ok || m_startAttempt >= OpenAttempts) {
        finishStart(ok);
        return;
    }
    ++m_startAttempt;
    // Waiting through the event loop keeps the window painting and answering meanwhile.
    QTimer::singleShot(OpenRetryMs, this, &TMainForm::openAttempt);
}

void TMainForm::finishStart(bool opened) {
    m_startAttempt = 0;
    m_port.Purge();
    m_view->ClearInspection();
    m_cycle->CommBusy = false;
    m_status.ClearStatus();
    m_ui->RunModeAE->setValueText(Reconst::text(ResId::DoYouTmWaitingQuestion));
    m_ui->CheckModeAE->setValueText(QString());
    m_ui->TmConvertAE->setValueText(QString());
    m_ui->CheckResultAE->setValueText(QString());
    UpdateToolbar();
    Beep(4000, 20);
    QTimer::singleShot(100, this, [] { Beep(4000, 20); });
    emit receiveStartFinished(opened);
}

void TMainForm::StopTBClick(bool fromButton) {
    if (fromButton && !QuestionMessageOk(Reconst::text(ResId::DoYouTmEndQuestion),
                                         Reconst::text(ResId::QuestionMessage_Sub)))
        return;
    m_port.Purge();
    m_port.Close();
    m_view->ClearMarker();
    if (fromButton) Beep(2000, 200);
}

void TMainForm::UpdateToolbar() {
    const bool open = m_port.IsOpen();
    const bool idle = !open && m_startAttempt == 0 && !m_fileBusy;
    m_ui->StartTB->setEnabled(idle);
    m_ui->StopTB->setEnabled(open);
    for (QWidget *w : {static_cast<QWidget *>(m_ui->RsPortCB), static_cast<QWidget *>(m_ui->LangTB),
                       static_cast<QWidget *>(m_ui->ConfigTB), static_cast<QWidget *>(m_ui->XlsSaveTB),
                       static_cast<QWidget *>(m_ui->XlsLoadTB), static_cast<QWidget *>(m_ui->HardPrintTB),
                       static_cast<QWidget *>(m_ui->MenuPanel)})
        w->setEnabled(idle);
}

bool TMainForm::StartButtonEnabled() const {
    return m_ui->StartTB->isEnabled();
}

void TMainForm::ShowField(Field field, const QString &text) {
    TAdvEdit *edits[] = {m_ui->RunModeAE, m_ui->CheckModeAE, m_ui->TmConvertAE, m_ui->CheckResultAE};
    edits[field]->setValueText(text);
}

int TMainForm::PhaseStartIndex(int phase) const {
    return m_view->phaseIndex(phase);
}

void TMainForm::AddDataItem(int phase, TDateTime time, double value) {
    // Only a running reception journals; a replay runs with the port closed.
    if (m_port.IsOpen()) journalSample(phase, time, value);
    m_view->AddDataItem(phase, time, value);
}

void TMainForm::ShowStartFromBeginningError() {
    ErrorMessage(Reconst::text(ResId::CaptionPleaseStartFromTheBeginning),
                 Reconst::text(ResId::ErrorMessage_Sub));
}

void TMainForm::ApplyUnitDisplay(bool keepViews) {
    const UnitDisplay unit = unitDisplayFor(m_status.UnitCode);
    // The pressure scroll bar's units follow the unit here, not only at the register read-out:
    // a load or a restore sets the unit without one.
    m_status.LevelScale = unit.levelScale;
    m_view->ApplyUnit(unit, keepViews);
}

int TMainForm::LangType() const {
    return ::LangType;
}

void TMainForm::ShowLinkLost(bool lost) {
    m_ui->Label1->setVisible(lost);
}

// ---- records -----------------------------------------------------------------------------

namespace {

// Marks a save or load as running for its whole length: the toolbar is locked and the other
// commands refuse to start while its progress lets events run; a close asked for meanwhile is
// taken up once it has ended.
class FileBusy {
public:
    FileBusy(bool &flag, bool &closeDeferred, TMainForm *form)
        : m_flag(flag), m_closeDeferred(closeDeferred), m_form(form) {
        m_flag = true;
        m_form->UpdateToolbar();
    }
    ~FileBusy() {
        m_flag = false;
        m_form->UpdateToolbar();
        if (m_closeDeferred) {
            m_closeDeferred = false;
            QMetaObject::invokeMethod(m_form, &QWidget::close, Qt::QueuedConnection);
        }
    }
    FileBusy(const FileBusy &) = delete;
    FileBusy &operator=(const FileBusy &) = delete;

private:
    bool &m_flag;
    bool &m_closeDeferred;
    TMainForm *m_form;
};

} // namespace

void TMainForm::XlsSaveTBClick() {
    if (m_fileBusy || m_startAttempt > 0 || m_port.IsOpen()) return;
    const TDataList &list = m_view->DataList;
    if (list.GetCount() == 0) {
        ErrorMessage(Reconst::text(ResId::WriteFileError), Reconst::text(ResId::ErrorMessage_Sub));
        return;
    }
    FileBusy busy(m_fileBusy, m_closeDeferred, this);
    THistoryForm &history = *m_historyForm;
    QString file;
    {
        DownloadFormScope progress(Reconst::text(ResId::CaptionSave));
        progress->SetMessage(Reconst::text(ResId::CaptionChecking));
        progress->SetProgress(0, 100);
        history.ResetHistory(::LangType, false);
        const std::vector<bool> kept = ThinSamples(list, [&](int pass) { progress->SetProgress(pass, 10); });
        THistoryForm::pause(100);
        const int k = int(std::count(kept.begin(), kept.end(), true));
        progress->SetMessage(Reconst::text(ResId::CaptionCopying));
        progress->SetProgress(0, k);
        std::vector<_data_item> rows;
        rows.reserve(size_t(k));
        for (int i = 0; i < list.GetCount(); ++i)
            if (kept[size_t(i)]) rows.push_back(list.GetMyObject(i));
        // The sheet is filled from these on a worker while the grid takes them here.
        history.PrepareSheet(rows);
        history.grid().reserve(THistoryGrid::HeaderRows + k);
        int j = 0;
        for (const _data_item &item : rows) {
            progress->SetProgress(++j, k);
            history.AddHistoryRow(item.phase, item.time, item.value);
        }
        THistoryForm::pause(100);
        history.HeaderSite = m_ui->SiteNameCB->currentText();
        history.HeaderBuilding = m_ui->RidgeNumCB->currentText();
        history.HeaderInspector = m_ui->PersonNameCB->currentText();
        history.HeaderMode = m_status.Mode;
        history.HeaderModeName = m_status.ModeName(::LangType);
        history.HeaderJudgement = m_status.Judgement;
        const bool complete = m_view->JudgIndex >= 0;
        history.HeaderJudgementName =
            complete ? m_status.JudgementName(::LangType) : Reconst::text(ResId::CaptionDataError);
        history.HeaderNotes = QStringLiteral("[ver") + QString::fromLatin1(m_status.DeviceVersion) +
                              QStringLiteral("]") +
                              (complete ? QString() : Reconst::text(ResId::CaptionNotComplete));
        history.HeaderUnit = m_status.UnitCode;
        history.HeaderShortTable = m_status.ShortModeTable;
        ListSaveSBClick();
        progress->SetMessage(Reconst::text(ResId::CaptionSaveing));
        history.StartSave();
        file = history.fileName;
    }
    // The progress window is gone before the picture is taken (CaptureWindow repaints the window
    // itself where the picture comes from the screen). The picture is taken and encoded while
    // the workbook is being written, and written itself only once the workbook is.
    QCoreApplication::processEvents();
    const QFileInfo info(file);
    const QString jpegPath =
        info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".jpeg");
    QSaveFile out;
    bool jpegReady = false;
    if (history.Saving()) {
        const QByteArray jpeg = BitmapToJpeg(CaptureWindow(this));
        // Written and flushed to the disk meanwhile as well; it takes the place of an earlier
        // picture only once the workbook is saved. Unbuffered, so that a full disk fails the
        // write instead of leaving commit() an empty file. The folder is made here too: the
        // workbook's worker, which makes a missing one, may not have got that far yet.
        out.setFileName(jpegPath);
        jpegReady = !jpeg.isEmpty() && QDir().mkpath(info.absolutePath()) &&
                    out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                    out.write(jpeg) == jpeg.size() && durable::sync(out.handle());
    }
    history.FinishSave();
    if (!history.SaveOk) {
        if (out.isOpen()) out.cancelWriting();
        return;
    }
    retireJournal();
    if (!jpegReady || !out.commit())
        ErrorMessage(Reconst::text(ResId::WriteFileError) + QStringLiteral("\n") + jpegPath,
                     Reconst::text(ResId::ErrorMessage_Sub));
}

void TMainForm::XlsLoadTBClick() {
    loadWorkbook(QString());
}

void TMainForm::LoadFileOnStart(const QString &path) {
    m_startFile = path;
    if (m_recoveryChecked) QMetaObject::invokeMethod(this, &TMainForm::loadStartFile, Qt::QueuedConnection);
}

void TMainForm::loadStartFile() {
    if (m_startFile.isEmpty()) return;
    const QString path = std::exchange(m_startFile, QString());
    emit startFileLoaded(loadWorkbook(path));
}

bool TMainForm::loadWorkbook(const QString &path) {
    if (m_fileBusy || m_startAttempt > 0 || m_port.IsOpen()) return false;
    FileBusy busy(m_fileBusy, m_closeDeferred, this);
    DownloadFormScope progress(Reconst::text(ResId::CaptionLoad));
    progress->SetMessage(Reconst::text(ResId::CaptionChecking));
    progress->SetProgress(0, 100);
    THistoryForm &history = *m_historyForm;
    history.HeaderLanguage = ::LangType;
    if (path.isEmpty())
        history.LoadTBClick();
    else
        history.LoadFile(path);
    if (!history.LoadOk) return false;
    // The inspection the journal guards is no longer in the window; its journal stays on disk
    // until the next receive start, so a received inspection that was never saved is still offered
    // at the next start-up.
    m_journal.reset();
    replayHistory(*progress.form());
    return true;
}

void TMainForm::replayHistory(TDownloadForm &progress) {
    THistoryForm &history = *m_historyForm;
    TMeasurementView &v = *m_view;
    const SampleRows sampleRows = history.TakeSampleRows();
    // The window is painted once, with the inspection complete: the cleared view in between
    // would be drawn and painted only to be painted over. Its paints and the chart's replots
    // wait (what changed is still marked) while the progress window keeps painting.
    m_holdPaint = true;
    m_ui->Chart1->holdReplots(true);
    const auto releasePaint = [this] {
        m_ui->Chart1->holdReplots(false);
        m_holdPaint = false;
        if (m_paintHeld) {
            m_paintHeld = false;
            QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        }
    };
    const auto paintAtEnd = qScopeGuard(releasePaint);
    m_ui->RealTimeFullDispSB->setChecked(true);
    v.RealTimeFullDispSBClick();
    v.ClearInspection();
    m_ui->SiteNameCB->setEditText(history.HeaderSite);
    m_ui->RidgeNumCB->setEditText(history.HeaderBuilding);
    m_ui->PersonNameCB->setEditText(history.HeaderInspector);
    const THistoryGrid &grid = history.grid();
    const double factor =
        grid.cell(2, 7).compare(QStringLiteral("MPA"), Qt::CaseInsensitive) == 0 ? 1000.0 : 1.0;

    m_status.ClearStatus();
    m_status.Mode = history.HeaderMode;
    m_status.Judgement = history.HeaderJudgement;
    m_status.UnitCode = history.HeaderUnit;
    m_status.ShortModeTable = history.HeaderShortTable;
    const qsizetype bracket = history.HeaderNotes.indexOf(QLatin1Char(']'));
    m_status.DeviceVersion =
        bracket >= 0 ? Replace(toCp932(history.HeaderNotes.left(bracket)), "[ver", "") : QByteArray("------");
    ApplyUnitDisplay(true);

    progress.SetProgress(100, 100);
    progress.repaint();
    THistoryForm::pause(100);
    progress.SetMessage(Reconst::text(ResId::CaptionLoading));
    const int rows = grid.rowCount();
    progress.SetProgress(0, rows);
    double lastValue = 0;
    bool any = false;
    // The view is brought up to date once at the end instead of after every row.
    v.setBulk(true);
    const auto bulkEnds = qScopeGuard([&v] { v.setBulk(false); });
    for (size_t i = 0; i < sampleRows.samples.size(); ++i) {
        const _data_item &s = sampleRows.samples[i];
        const double value = s.value * factor;
        AddDataItem(s.phase, s.time, value);
        lastValue = value;
        any = true;
        // The progress shows at most once a second; asking it every row is a clock read per row.
        const int r = sampleRows.rows[i];
        if (i % 64 == 0 || r == rows - 1) progress.SetProgress(r, rows);
    }
    if (sampleRows.badRow >= 0) {
        // Only a file that still passes its code can get here; the rows before stay loaded.
        releasePaint();
        ErrorMessage(Reconst::text(ResId::ReadFileError) + QStringLiteral(" (%1)").arg(sampleRows.badRow + 2),
                     Reconst::text(ResId::ErrorMessage_Sub));
    }
    v.setBulk(false);
    progress.repaint();
    THistoryForm::pause(100);
    const int count = v.DataList.GetCount();
    if (count > 0) {
        v.CursorATime = v.DataList.GetMyObject(0).time;
        v.CursorBTime = v.DataList.GetMyObject(count - 1).time;
        v.RangeStart = v.CursorATime - 1.0 / SecondsPerDay;
        v.RangeEnd = v.CursorBTime + 1.0 / SecondsPerDay;
    }
    m_ui->RunModeAE->setValueText(m_status.ModeName(::LangType));
    m_ui->CheckModeAE->setValueText(QString());
    m_ui->TmConvertAE->setValueText(any ? FloatToStr(lastValue) : QStringLiteral("0"));
    m_ui->CheckResultAE->setValueText(m_status.JudgementName(::LangType));
    ApplyUnitDisplay(false);
}

// ---- recovery journal -------------------------------------------------------------------

JournalHeader TMainForm::journalHeader() const {
    JournalHeader h;
    h.language = ::LangType;
    h.unit = m_status.UnitCode;
    h.mode = m_status.Mode;
    h.judgement = m_status.Judgement;
    h.shortTable = m_status.ShortModeTable;
    h.version = m_status.DeviceVersion;
    h.site = m_ui->SiteNameCB->currentText();
    h.building = m_ui->RidgeNumCB->currentText();
    h.inspector = m_ui->PersonNameCB->currentText();
    return h;
}

void TMainForm::journalSample(int phase, TDateTime time, double value) {
    if (!m_journal)
        m_journal =
            std::make_unique<TRecoveryJournal>(TRecoveryJournal::pathIn(m_settingForm->GetDataFolder()));
    // A journal that cannot be written now is written whole at the next sync; reception goes on.
    if (!m_journal->append(journalHeader(), {phase, time, value})) journalUnwritable();
}

void TMainForm::journalUnwritable() {
    // Once a reception: the inspector learns that a crash would lose the inspection, and the
    // message comes after the tick that found it, so the polling cycle runs on meanwhile.
    if (m_journalWarned) return;
    m_journalWarned = true;
    QTimer::singleShot(0, this, [] {
        ErrorMessage(Reconst::text(ResId::JournalWriteError), Reconst::text(ResId::ErrorMessage_Sub));
    });
}

void TMainForm::retireJournal() {
    if (m_journal) m_journal->retire();
    m_journal.reset();
}

void TMainForm::checkRecoveryJournal() {
    if (m_recoveryChecked) return;
    m_recoveryChecked = true;
    const QString path = TRecoveryJournal::pathIn(m_settingForm->GetDataFolder());
    JournalContents contents;
    bool restored = false;
    switch (TRecoveryJournal::read(path, &contents)) {
    case TRecoveryJournal::ReadResult::Missing:
    case TRecoveryJournal::ReadResult::Unreadable:
        // Not a journal of ours to judge; the next receive start replaces it.
        break;
    case TRecoveryJournal::ReadResult::Empty:
        QFile::remove(path);
        break;
    case TRecoveryJournal::ReadResult::Ok:
        if (QuestionMessageOk(Reconst::text(ResId::DoYouRestoreQuestion),
                              Reconst::text(ResId::QuestionMessage_Sub)))
            restored = restoreJournal(contents, path);
        else
            QFile::remove(path);
        break;
    }
    emit recoveryChecked(restored);
}

bool TMainForm::restoreJournal(const JournalContents &contents, const QString &path) {
    if (m_fileBusy || m_startAttempt > 0 || m_port.IsOpen()) return false;
    FileBusy busy(m_fileBusy, m_closeDeferred, this);
    DownloadFormScope progress(Reconst::text(ResId::CaptionLoad));
    progress->SetMessage(Reconst::text(ResId::CaptionChecking));
    progress->SetProgress(0, 100);
    // The journal becomes the grid and header a save would have made, and the load's own replay
    // takes it from there: a restored inspection is exactly what saving and loading it would give.
    THistoryForm &history = *m_historyForm;
    history.ResetHistory(::LangType, false);
    for (const JournalSample &s : contents.samples)
        history.AddHistoryRow(s.phase, s.time, s.value);
    const JournalHeader &h = contents.header;
    history.HeaderSite = h.site;
    history.HeaderBuilding = h.building;
    history.HeaderInspector = h.inspector;
    history.HeaderMode = h.mode;
    history.HeaderJudgement = h.judgement;
    history.HeaderUnit = h.unit;
    history.HeaderShortTable = h.shortTable;
    history.HeaderNotes = QStringLiteral("[ver") + QString::fromLatin1(h.version) + QStringLiteral("]");
    replayHistory(*progress.form());
    // It stays the journal of this inspection until it is saved or a new reception starts.
    m_journal = std::make_unique<TRecoveryJournal>(path);
    return true;
}

void TMainForm::HardPrintTBClick() {
    if (m_fileBusy || m_startAttempt > 0 || m_port.IsOpen()) return;
    HardPrint(this);
}
