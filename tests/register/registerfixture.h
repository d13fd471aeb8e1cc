#pragma once

// The inspection the register tests save: 40 samples, 10 per phase, 1 s apart from 2014-05-21
// 13:04:09, rising while pressurised and then falling slowly, written by the history window's own
// save as the program saves an inspection.
#include "historyform.h"
#include "scriptedinteraction.h"

#include <QByteArray>
#include <QString>

namespace registerfixture {

inline const TDateTime T0 = 41780.0 + (13 * 3600 + 4 * 60 + 9) / 86400.0; // 2014-05-21 13:04:09
constexpr int Samples = 40;                                               // 10 per phase, 1 s apart

inline double valueAt(int i) {
    return i < 20 ? 10.0 * i : 200.0 - 0.25 * (i - 20);
}

// Saves what h holds at file through the history window's save button, its file dialog answered;
// true when the workbook was saved.
inline bool saveHistory(THistoryForm &h, const QString &file) {
    ScriptedInteraction script;
    InteractionGuard guard(&script);
    script.answerSaveFileName(file);
    h.SaveTBClick();
    return h.SaveOk;
}

// True when the workbook was saved at file.
inline bool saveInspection(const QString &file, int language, const QString &site,
                           const QString &judgementName) {
    THistoryForm h({});
    h.ResetHistory(language, false);
    for (int i = 0; i < Samples; ++i)
        h.AddHistoryRow(1 + i / 10, T0 + i / 86400.0, valueAt(i));
    h.HeaderSite = site;
    h.HeaderBuilding = QStringLiteral("B2");
    h.HeaderInspector = QStringLiteral("Ito");
    h.HeaderMode = 2;
    h.HeaderModeName = QStringLiteral("Air 15L");
    h.HeaderJudgement = 1;
    h.HeaderJudgementName = judgementName;
    h.HeaderNotes = QStringLiteral("[ver1.2.3a]");
    h.HeaderUnit = 0;
    return saveHistory(h, file);
}

// The bytes of a saved workbook with one letter of the text from changed to to (same length),
// behind the program's back: the string table holds it as 8-bit or as UTF-16 text. False when
// the text is not in the bytes.
inline bool alterText(QByteArray &bytes, const QString &from, const QString &to) {
    const QByteArray narrow = from.toLatin1();
    qsizetype at = bytes.indexOf(narrow);
    if (at >= 0) {
        bytes.replace(at, narrow.size(), to.toLatin1());
        return true;
    }
    const auto utf16 = [](const QString &s) {
        return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2); // little-endian here
    };
    at = bytes.indexOf(utf16(from));
    if (at < 0) return false;
    bytes.replace(at, from.size() * 2, utf16(to));
    return true;
}

} // namespace registerfixture
