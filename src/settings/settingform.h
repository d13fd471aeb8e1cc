#pragma once

#include "regfile.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TSettingForm;
}

// The settings dialog for the serial port number and the data folder, and the operations that
// read and write these two settings for the rest of the program (also while the dialog is hidden).
class TSettingForm : public QDialog {
    Q_OBJECT
public:
    explicit TSettingForm(TRegFile &store, QWidget *parent = nullptr);
    ~TSettingForm() override;

    int GetComPort() const;
    void SetComPort(int port);
    // The stored data folder, else the documents folder + "Korvel Data/", worked out anew.
    QString GetDataFolder() const;
    // Stores the folder with a trailing separator (an empty text names the root).
    void SetDataFolder(const QString &path);
    bool DataFolderExists() const;
    void LoadControls();
    // Stores both controls and creates the data folder with its parents when missing; a folder
    // that cannot be created is not reported (the dialog comes back at the next start).
    void StoreControls();

    // The default data folder: documents folder + "Korvel Data/".
    static QString defaultDataFolder();

    Ui::TSettingForm *ui() { return m_ui.get(); }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void Button1Click();
    void Button2Click();
    void SpeedButton1Click();
    void Edit1Change(const QString &text);

    std::unique_ptr<Ui::TSettingForm> m_ui;
    TRegFile &m_store;
};
