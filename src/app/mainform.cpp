#include "mainform.h"

#include "ui_mainform.h"

#include "langtype.h"
#include "language.h"
#include "numtext.h"
#include "reconst.h"
#include "settingvalues.h"
#include "sound.h"
#include "utils.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

namespace {

constexpr int MinWidth = 1024;
constexpr int MinHeight = 640;
constexpr int OpenAttempts = 3;
constexpr int OpenRetryMs = 1000;

const char *qmSuffix(int langType) {
    switch (languageOf(langType)) {
    case UiLanguage::Japanese:
        return nullptr;
    case UiLanguage::TraditionalChinese:
        return "zh_TW";
    case UiLanguage::SimplifiedChinese:
        return "zh_CN";
    case UiLanguage::English:
        break;
    }
    return "en";
}

} // namespace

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

    m_store = std::make_unique<TRegFile>(QStringLiteral("Software\\Korvel\\Veskaro"));
    if (!m_store->GetKeyExists(SettingNames::System, QStringLiteral("APP_PATH")))
        MigrateLegacySettings(*m_store);
    WriteStartupValues(*m_store);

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

    // The language menu: one radio group under LangTB.
    auto *menu = new QMenu(m_ui->LangTB);
    menu->setObjectName(QStringLiteral("LangMenu"));
    m_langGroup = new QActionGroup(this);
    const struct {
        const char *name;
        const char *text;
        int lang;
    } langs[] = {{"LangUK", "English", LangEnglish},
                 {"LangCN", "中国(简)", LangSimplifiedChinese},
                 {"LangTW", "中國(繁)", LangTraditionalChinese},
                 {"LangJP", "日本語", LangJapanese}};
    for (const auto &l : langs) {
        QAction *a = menu->addAction(QString::fromUtf8(l.text));
        a->setObjectName(QString::fromLatin1(l.name));
        a->setCheckable(true);
        a->setData(l.lang);
        m_langGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, lang = l.lang] { applyLanguage(lang); });
    }
    m_ui->LangTB->setMenu(menu);

    m_ui->RsPortCB->clear();
    for (int i = 1; i <= 99; ++i)
        m_ui->RsPortCB->addItem(QString::number(i));
    const int port = GetComPort(*m_store);
    m_ui->RsPortCB->setCurrentIndex(port >= 1 && port <= 99 ? port - 1 : -1);

    m_status.ClearStatus();

    connect(m_ui->StartTB, &QToolButton::clicked, this, &TMainForm::StartTBClick);
    connect(m_ui->StopTB, &QToolButton::clicked, this, [this] { StopTBClick(true); });
    connect(m_ui->RsPortCB, &QComboBox::activated, this, &TMainForm::RsPortCBChange);
    // The window sees the arrow keys before its controls do.
    qApp->installEventFilter(this);

    m_cycle = new TCommCycle(m_port, m_status, *this, this);

    ::LangType = m_store->GetKeyInt(SettingNames::System, SettingNames::LangType, 0);
    applyLanguage(::LangType);
}

TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    // The owned objects go in a fixed order: the sample list, the serial port (closing it),
    // the settings store last.
    delete m_cycle;
    m_cycle = nullptr;
    m_view.reset();
    m_portObject.reset();
    m_store.reset();
}

void TMainForm::applyLanguage(int langType) {
    if (langType == 0) {
        const QLocale sys = QLocale::system();
        if (sys.language() == QLocale::Japanese)
            langType = LangJapanese;
        else if (sys.language() == QLocale::Chinese)
            langType =
                (sys.script() == QLocale::TraditionalChineseScript || sys.territory() == QLocale::Taiwan)
                    ? LangTraditionalChinese
                    : LangSimplifiedChinese;
        else
            langType = LangEnglish;
    }
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
        m_translator = nullptr;
    }
    if (const char *suffix = qmSuffix(langType)) {
        auto *t = new QTranslator(this);
        if (t->load(m_mainPath + QStringLiteral("veskaro_") + QLatin1String(suffix) +
                    QStringLiteral(".qm"))) {
            QCoreApplication::installTranslator(t);
            m_translator = t;
        } else {
            delete t;
        }
    }
    ::LangType = langType;
    m_store->SetKeyInt(SettingNames::System, SettingNames::LangType, langType);
    for (QAction *a : m_langGroup->actions())
        a->setChecked(a->data().toInt() == langType);
    // The mode, phase and judgement texts follow the language at their next showing.
    resize(MinWidth, MinHeight);
    if (const QScreen *screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    if (isVisible())
        QMetaObject::invokeMethod(
            this, [this] { ApplicationEvents1Message(0); }, Qt::QueuedConnection);
    show();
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
    }
}

void TMainForm::RefreshFromSettings() {
    const int port = GetComPort(*m_store);
    const QString title = Reconst::text(ResId::APPTITLE) + QStringLiteral(" Ver") +
                          VersionCheck(0, executablePath()) + QStringLiteral(" (COM:") +
                          QString::number(port) + QStringLiteral(")");
    setWindowTitle(title);
    QApplication::setApplicationDisplayName(QString());
    qApp->setProperty("applicationTitle", title);
    m_ui->RsPortCB->setCurrentIndex(port >= 1 && port <= 99 ? port - 1 : -1);
    // The probe: can the port be opened right now?
    if (!m_port.IsOpen()) {
        const bool ok = m_port.Open(port, 9600, 8, 0);
        m_port.Close();
        m_ui->Label1->setVisible(!ok);
    }
    const bool shown = m_ui->LineABVisible->isChecked();
    m_ui->Chart1->Series3->setVisible(shown);
    m_ui->Chart1->Series2->setVisible(shown);
}

void TMainForm::RsPortCBChange(int index) {
    SetComPort(*m_store, index + 1);
    RefreshFromSettings();
}

void TMainForm::closeEvent(QCloseEvent *event) {
    if (!QuestionMessageOk(Reconst::text(ResId::DoYouAppEndQuestion),
                           Reconst::text(ResId::QuestionMessage_Sub))) {
        event->ignore();
        return;
    }
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    if (m_view) m_view->FormResize();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event) {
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
    const bool idle = !open && m_startAttempt == 0;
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
    m_view->AddDataItem(phase, time, value);
}

void TMainForm::ShowStartFromBeginningError() {
    ErrorMessage(Reconst::text(ResId::CaptionPleaseStartFromTheBeginning),
                 Reconst::text(ResId::ErrorMessage_Sub));
}

void TMainForm::ApplyUnitDisplay(bool keepViews) {
    m_view->ApplyUnit(unitDisplayFor(m_status.UnitCode), keepViews);
}

int TMainForm::LangType() const {
    return ::LangType;
}
