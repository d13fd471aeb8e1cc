#include "mainform.h"

#include "langtype.h"
#include "numtext.h"
#include "sound.h"

#include <QFormLayout>
#include <QMessageBox>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
QLineEdit *makeField(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    return edit;
}
} // namespace

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("漏洩検査器 PLX-240"));
    auto *bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    StartTB = new QToolButton(bar);
    StartTB->setObjectName(QStringLiteral("StartTB"));
    StartTB->setText(QStringLiteral("受信待機"));
    StopTB = new QToolButton(bar);
    StopTB->setObjectName(QStringLiteral("StopTB"));
    StopTB->setText(QStringLiteral(" 停 止 "));
    StopTB->setEnabled(false);
    RsPortCB = new QComboBox(bar);
    RsPortCB->setObjectName(QStringLiteral("RsPortCB"));
    for (int i = 1; i <= 99; ++i)
        RsPortCB->addItem(QString::number(i));
    RsPortCB->setCurrentIndex(2);
    Label1 = new QLabel(QStringLiteral("COM ERROR"), bar);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("QLabel { background: red; color: white; font-weight: bold; }"));
    Label1->setVisible(false);
    bar->addWidget(StartTB);
    bar->addWidget(StopTB);
    bar->addWidget(new QLabel(QStringLiteral(" COM-PORT "), bar));
    bar->addWidget(RsPortCB);
    bar->addWidget(Label1);

    auto *central = new QWidget(this);
    auto *form = new QFormLayout;
    RunModeAE = makeField(central, "RunModeAE");
    CheckModeAE = makeField(central, "CheckModeAE");
    TmConvertAE = makeField(central, "TmConvertAE");
    CheckResultAE = makeField(central, "CheckResultAE");
    form->addRow(QStringLiteral("動作モード"), RunModeAE);
    form->addRow(QStringLiteral("検査モード"), CheckModeAE);
    form->addRow(QStringLiteral("計測値"), TmConvertAE);
    form->addRow(QStringLiteral("検査結果"), CheckResultAE);
    SampleLog = new QPlainTextEdit(central);
    SampleLog->setObjectName(QStringLiteral("SampleLog"));
    SampleLog->setReadOnly(true);
    auto *layout = new QVBoxLayout(central);
    layout->addLayout(form);
    layout->addWidget(SampleLog);
    setCentralWidget(central);
    setMinimumSize(1024, 640);

    connect(StartTB, &QToolButton::clicked, this, &TMainForm::StartTBClick);
    connect(StopTB, &QToolButton::clicked, this, [this] { StopTBClick(true); });
    m_cycle = new TCommCycle(m_port, m_status, *this, this);
}

TMainForm::~TMainForm() { delete m_cycle; }

void TMainForm::StartTBClick()
{
    if (QMessageBox::question(this, QStringLiteral("確認"), QStringLiteral("開始しますか？"),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    m_samples.clear();
    SampleLog->clear();
    m_port.Close();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool ok = m_port.Open(RsPortCB->currentIndex() + 1, 9600, 8, 0);
        Label1->setVisible(!ok);
        if (ok)
            break;
        if (attempt < 2)
            QThread::msleep(1000);
    }
    m_port.Purge();
    for (int &i : m_phaseStart)
        i = -1;
    m_cycle->CommBusy = false;
    m_status.ClearStatus();
    RunModeAE->setText(QStringLiteral("受信待機中..."));
    CheckModeAE->clear();
    TmConvertAE->clear();
    CheckResultAE->clear();
    Beep(4000, 20);
    QThread::msleep(100);
    Beep(4000, 20);
}

void TMainForm::StopTBClick(bool fromButton)
{
    if (fromButton && QMessageBox::question(this, QStringLiteral("確認"), QStringLiteral("終了しますか？"),
                                            QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    m_port.Purge();
    m_port.Close();
    if (fromButton)
        Beep(2000, 200);
}

void TMainForm::UpdateToolbar()
{
    const bool open = m_port.IsOpen();
    StartTB->setEnabled(!open);
    StopTB->setEnabled(open);
    RsPortCB->setEnabled(!open);
}

bool TMainForm::StartButtonEnabled() const { return StartTB->isEnabled(); }

void TMainForm::ShowField(Field field, const QString &text)
{
    QLineEdit *edits[] = {RunModeAE, CheckModeAE, TmConvertAE, CheckResultAE};
    QString shown = text;
    if (field == ICommHost::TmConvertAE) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (ok)
            shown = FormatFixed(v, m_unit.precision, false) + m_unit.suffix;
    }
    edits[field]->setText(shown);
}

int TMainForm::PhaseStartIndex(int phase) const { return m_phaseStart[phase - 1]; }

void TMainForm::AddDataItem(int phase, TDateTime time, double value)
{
    m_samples.push_back({phase, time, value});
    if (m_phaseStart[phase - 1] < 0)
        m_phaseStart[phase - 1] = int(m_samples.size()) - 1;
    SampleLog->appendPlainText(QStringLiteral("%1  %2  %3")
                                   .arg(phase)
                                   .arg(fromDateTime(time).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")))
                                   .arg(FormatFixed(value, m_unit.precision, true) + m_unit.suffix));
    if (phase == 4)
        StopTBClick(false);
}

void TMainForm::ShowStartFromBeginningError()
{
    QMessageBox::critical(this, QStringLiteral("エラー"), QStringLiteral("最初から初めてください"));
}

void TMainForm::ApplyUnitDisplay(bool) { m_unit = unitDisplayFor(m_status.UnitCode); }

int TMainForm::LangType() const { return ::LangType; }
