#pragma once

#include "samplelist.h"

#include <QString>

#include <array>
#include <vector>

// What one inspection workbook holds and whether it is sound, read without a window by the very
// functions the main window's load uses (ReadInspectionWorkbook, the language rule, the
// workbook code), so the register and the load never disagree about a file.

enum class SealState {
    Sound,            // the workbook code matches the contents
    Altered,          // it does not (or a sample value is not a number)
    OtherLanguage,    // saved in another language than the one asked for; the load refuses it
    NotInspectionBook // not readable as an inspection workbook; `reason` says why
};

// The English name of a state: "sound", "altered", "another language", "not an inspection workbook".
QString SealStateName(SealState state);

// A duration in whole seconds as "hh:mm:ss" (hours beyond 99 in full).
QString FormatDuration(double seconds);

// The first sample of one phase as the main window's bottom fields show it.
struct PhaseStart {
    int index = -1; // into InspectionRecord::samples; -1 when the phase never came
    TDateTime time = 0;
    double value = 0;
    QString timeText;  // start: "MM/dd hh:mm:ss"; others: time since the start, or "ERROR"
    QString valueText; // in the unit's format, with its suffix
};

struct InspectionRecord {
    QString path;
    qint64 size = 0;
    SealState seal = SealState::NotInspectionBook;
    QString reason;        // why a file is not sound (English); empty when it is
    int fileLanguage = -1; // LangType the file was saved in; -1 when it is no workbook

    QString firstSampleText; // the date-time cell, without its apostrophe
    TDateTime firstSample = 0;
    QString site, building, inspector, notes;
    int mode = -1;
    QString modeName;
    int judgement = -1;
    QString judgementName;
    int unit = -1;         // 0 kPa, 1 kgf/cm²
    QString unitName;      // the unit cell's text ("KPa", "Kgf/cm2", "MPA")
    QString testerVersion; // from "[ver…]" of the notes; "------" when there is none
    bool shortModeTable = false;

    std::vector<_data_item> samples;  // values times the load's factor (1000 for a file in MPa)
    int badRow = -1;                  // first sample row that does not read (the samples end before)
    double durationSeconds = 0;       // first to last sample
    double maximum = 0, minimum = 0;  // over every sample
    std::array<PhaseStart, 4> phases; // start, wait, check, judge
    // The change over the judge phase (its last sample less its first) and that per minute;
    // hasJudgeChange false when the judge phase has fewer than two samples in time.
    bool hasJudgeChange = false;
    double judgeChange = 0, judgeRatePerMinute = 0;

    QString code;         // the code cell as the file holds it
    QString computedCode; // the code worked out over the contents; empty when it cannot be

    // A pressure in the unit's format with its suffix, as the main window's value fields show it.
    QString valueText(double value) const;
};

// Reads one workbook. Never throws; a damaged, truncated or foreign file comes back with its
// state and reason. langType is the language the load would be in (the stored LangType).
InspectionRecord ReadInspectionRecord(const QString &path, int langType);
