/*
 * A settings dialog edits the serial port number and the data folder kept in the TRegFile passed
 * in. Because the getters and setters go straight to that store, the rest of the program can use
 * them without showing the dialog. The store is held by reference, so it must outlive the dialog.
 * LoadControls copies the stored values into the controls, and StoreControls writes them back.
 * Edit1 and UpDown1 mirror each other: valid typing moves the spin box, and every spin change
 * rewrites Edit1.
 */
#include "settingform.h"

#include "ui_settingform.h"

#include "interaction.h"
#include "settingvalues.h"
#include "utils.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

TSettingForm::TSettingForm(TRegFile &store, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TSettingForm>()), m_store(store) {
    m_ui->setupUi(this);
    // The arrows only: the number is typed into Edit1, which sets the position when valid.
    if (auto *inner = m_ui->UpDown1->findChild<QLineEdit *>()) inner->setVisible(false);
    // Only the arrow buttons of the spin box remain visible, so it is narrowed to their width.
    m_ui->UpDown1->setFixedWidth(22);
    m_ui->UpDown1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setFixedSize(542, 217);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    connect(m_ui->Button1, &QPushButton::clicked, this, &TSettingForm::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TSettingForm::Button2Click);
    connect(m_ui->SpeedButton1, &QToolButton::clicked, this, &TSettingForm::SpeedButton1Click);
    // textEdited fires only on user typing, so the setText calls made by the spin box and
    // LoadControls never loop back into Edit1Change.
    connect(m_ui->Edit1, &QLineEdit::textEdited, this, &TSettingForm::Edit1Change);
    connect(m_ui->UpDown1, &QSpinBox::valueChanged, this,
            [this](int v) { m_ui->Edit1->setText(QString::number(v)); });
    LoadControls();
}

TSettingForm::~TSettingForm() = default;

int TSettingForm::GetComPort() const {
    return ::GetComPort(m_store);
}

void TSettingForm::SetComPort(int port) {
    ::SetComPort(m_store, port);
}

QString TSettingForm::defaultDataFolder() {
    QString docs = GetSpecialFolder(SpecialFolder::Documents);
    if (docs.isEmpty()) docs = QStringLiteral("/"); // no documents folder: directly under the root
    if (!docs.endsWith(QLatin1Char('/'))) docs += QLatin1Char('/');
    // The result always ends in "/", for example "/home/u/Documents/" plus the folder name.
    return docs + QStringLiteral("Korvel Data/");
}

QString TSettingForm::GetDataFolder() const {
    return m_store.GetKeyStr(SettingNames::System, SettingNames::DataFolder, defaultDataFolder());
}

void TSettingForm::SetDataFolder(const QString &path) {
    QString p = path;
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    m_store.SetKeyStr(SettingNames::System, SettingNames::DataFolder, p);
}

bool TSettingForm::DataFolderExists() const {
    // This is false both when nothing exists at the path and when the path names a plain file.
    return QFileInfo(GetDataFolder()).isDir();
}

void TSettingForm::LoadControls() {
    const int port = GetComPort();
    m_ui->UpDown1->setValue(port);
    // Edit1 shows the position the arrows hold (a stored number outside 1..99 is clamped there).
    m_ui->Edit1->setText(QString::number(m_ui->UpDown1->value()));
    m_ui->Edit2->setText(GetDataFolder());
}

void TSettingForm::StoreControls() {
    SetComPort(m_ui->UpDown1->value());
    SetDataFolder(m_ui->Edit2->text());
    if (!DataFolderExists()) QDir().mkpath(GetDataFolder());
    // Reloading shows what was actually stored: the folder with its trailing "/".
    LoadControls();
}

void TSettingForm::showEvent(QShowEvent *event) {
    // Reloading on every show discards values typed before the window was last closed without OK.
    LoadControls();
    // The dialog is centred on the primary screen's usable area; with no screen it stays where it
    // is.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TSettingForm::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        // The window's texts come again from the language in force; the values stay.
        const QString port = m_ui->Edit1->text(), folder = m_ui->Edit2->text();
        m_ui->retranslateUi(this);
        m_ui->Edit1->setText(port);
        m_ui->Edit2->setText(folder);
    }
    QDialog::changeEvent(event);
}

void TSettingForm::Button1Click() {
    // The values are stored before accept so they are in the store by the time exec returns.
    StoreControls();
    accept();
}

void TSettingForm::Button2Click() {
    LoadControls();
    reject();
}

void TSettingForm::Edit1Change(const QString &text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // Only canonical numbers from 1 to 99 move the spin box. " 12 " is accepted, while "07" gives
    // 7, which differs from "7", and is ignored, as is "100". Rejected text stays in Edit1, but OK
    // stores the spin box value, not the text.
    if (ok && v >= 1 && v <= 99 && text.trimmed() == QString::number(v)) m_ui->UpDown1->setValue(v);
}

void TSettingForm::SpeedButton1Click() {
    const QString current = m_ui->Edit2->text();
    // The folder picker starts at the root when the edit does not name an existing folder.
    const QString start = QFileInfo(current).isDir() ? current : QStringLiteral("/");
    QString chosen = Interaction::current().folder(QString(), start);
    // An empty result means the picker was cancelled, so the edit is left as it was.
    if (chosen.isEmpty()) return;
    if (!chosen.endsWith(QLatin1Char('/'))) chosen += QLatin1Char('/');
    m_ui->Edit2->setText(chosen);
}
