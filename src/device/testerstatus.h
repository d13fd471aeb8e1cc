#pragma once

#include "datetime.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

constexpr int RegisterRows = 8;
constexpr int RegisterColumns = 27;
constexpr int ModeCount = 27; // mode numbers 0..26

// Unit codes the tester reports in its r8 reply.
constexpr int UnitKpa = 0;
constexpr int UnitKgf = 1;
constexpr int UnitUnknown = -1;

// The main window's picture of the tester: the last status line and its decoded fields, what the
// register read-out learnt, and the polling cycle's bookkeeping. Texts are 8-bit (the line is ASCII).
struct TesterStatus {
    TDateTime Time = 0.0;
    QByteArray Reply, ModeText, PhaseText, JudgementText, RawText, ZeroText;
    int32_t Mode = -1;
    int32_t PrevMode = -1;
    int32_t Phase = -1;
    int32_t Judgement = -1;
    double Raw = 0.0;
    double Zero = 0.0;
    bool ShortModeTable = false;
    int64_t RowMark = 0;
    bool StatusPolling = false;
    int32_t RegisterRow = -1;
    double Registers[RegisterRows][RegisterColumns];
    int32_t UnitCode = UnitUnknown;
    double Coefficient = 0.0;
    QByteArray DeviceVersion;
    double LevelScale = 1.0;

    TesterStatus() { ClearStatus(); }

    void ClearStatus();
    void ClearRegisters();

    // Decodes a 14-character status line; `now` becomes Time.
    void ParseStatus(const QByteArray &line, TDateTime now);

    // Pressure in the unit of UnitCode (kPa to 3 decimals, kgf/cm2 to 5); 0.0 before the
    // read-out is complete, for a mode above 26 or an unknown unit.
    double ConvertPressure();

    QString ModeName(int langType) const;
    QString PhaseName(int langType) const;
    QString JudgementName(int langType) const;
};

// Hexadecimal field as the tester sends it; `fallback` when any character is not a hex digit
// (or the field is empty).
int64_t hexField(const QByteArray &text, int64_t fallback);

// Mode names of the two tables (short: 11 entries used; long: 27) in a language; an empty
// text for an unused entry.
QString modeTableEntry(bool shortTable, int mode, int langType);

// What the tester's unit changes on the main window: value field suffix and precision,
// chart constants, axis titles and number formats.
struct UnitDisplay {
    QString suffix;      // " KPa", " Kgf", " err"
    double fullScale;    // FullScale of the chart
    double defaultSpan;  // DefaultSpan of the chart
    double levelScale;   // scroll-bar units per pressure unit
    QString axisTitle;   // "KPa" or "kgf/cm2"
    QString valueFormat; // "#,##0.000" or "#,##0.00000"
    QString axisFormat;  // "#,##0.00" or "#,##0.0000"
    int precision;       // decimals of the value fields
};

UnitDisplay unitDisplayFor(int unitCode);

// The format of pressure texts until the unit is known.
inline const char *InitialValueFormat = "#,##0.000##";
