#pragma once

#include "inspectionrecord.h"

#include <QString>
#include <QStringList>

// The PDF report of inspections: A4 portrait, one page per inspection, every text as text in a
// Latin-first family with the language's Noto CJK family behind it (so digits stay extractable),
// the pressure curve drawn as vector paths from every sample. langType picks the texts.
// Needs a QGuiApplication (the fonts). False with an English reason when the file cannot be
// written.
bool WriteInspectionReport(const std::vector<InspectionRecord> &records, const QString &pdfPath, int langType,
                           QString *reason = nullptr);

// The report's own texts, by name, in the language of langType (Japanese when that language's
// translation file is not found).
enum class ReportText {
    Title,
    Date,
    Site,
    Building,
    Inspector,
    TesterVersion,
    Unit,
    Mode,
    Judgement,
    Phase,
    StartTime,
    Pressure,
    PhaseStart,
    PhaseWait,
    PhaseCheck,
    PhaseJudge,
    Maximum,
    Minimum,
    JudgeChange,
    RatePerMinute,
    Samples,
    Duration,
    ElapsedAxis,
    File,
    Code,
    CodeCheck,
    Sound,
    Altered,
    OtherLanguage,
    NotInspectionBook,
    InspectorSignature,
    WitnessSignature,
    Page,
};
QString reportText(ReportText text, int langType);
// A seal state in the report's words ("一致 (改変なし)" and its translations).
QString reportSealText(SealState state, int langType);
// The CJK family that sits behind the Latin-first family of a language's report.
QString reportCjkFamily(int langType);
