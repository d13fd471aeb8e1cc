#pragma once

#include "commcycle.h"
#include "rs232c.h"
#include "testerstatus.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QToolButton>

#include <vector>

// One sample of the inspection: phase 1..4, local time, pressure in the tester's unit.
struct _data_item {
    int phase;
    TDateTime time;
    double value;
};

// The main window: owns the serial port, the tester's status record and the polling cycle, and
// shows the live mode, phase, measured value and judgement.
class TMainForm : public QMainWindow, public ICommHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    void StartTBClick();
    // With `asked` false the stop is the quiet one of the automatic stops.
    void StopTBClick(bool fromButton);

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

    const std::vector<_data_item> &samples() const { return m_samples; }

private:
    TRs232c m_port;
    TesterStatus m_status;
    TCommCycle *m_cycle = nullptr;
    std::vector<_data_item> m_samples;
    int m_phaseStart[4] = {-1, -1, -1, -1};

    QToolButton *StartTB = nullptr;
    QToolButton *StopTB = nullptr;
    QComboBox *RsPortCB = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *RunModeAE = nullptr;
    QLineEdit *CheckModeAE = nullptr;
    QLineEdit *TmConvertAE = nullptr;
    QLineEdit *CheckResultAE = nullptr;
    QPlainTextEdit *SampleLog = nullptr;
    UnitDisplay m_unit = unitDisplayFor(UnitUnknown);
};
