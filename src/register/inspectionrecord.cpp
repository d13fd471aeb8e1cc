/*
 * Builds an InspectionRecord from one inspection workbook. ReadInspectionRecord loads the file
 * into a THistoryGrid and checks its seal; a read failure or a missing code returns early with
 * only path, size and reason set. Otherwise readContents fills the header fields, samples,
 * extremes and first sample of each phase, and the seal state is settled by the language check
 * first and the code check second. SealStateName and FormatDuration give display text for these
 * results.
 */
#include "inspectionrecord.h"

#include "inspectionbook.h"
#include "language.h"
#include "numtext.h"
#include "testerstatus.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

QString SealStateName(SealState state) {
    switch (state) {
    case SealState::Sound:
        return QStringLiteral("sound");
    case SealState::Altered:
        return QStringLiteral("altered");
    case SealState::OtherLanguage:
        return QStringLiteral("another language");
    case SealState::NotInspectionBook:
        break;
    }
    return QStringLiteral("not an inspection workbook");
}

QString FormatDuration(double seconds) {
    // Negative durations show as zero and hours are not wrapped at 24: 3725.4 s gives 01:02:05 and
    // 100000 s gives 27:46:40.
    const qint64 s = std::llround(std::max(0.0, seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString InspectionRecord::valueText(double value) const {
    const UnitDisplay u = unitDisplayFor(unit);
    return FormatFloat(u.valueFormat, value) + u.suffix;
}

namespace {

int intOr(QStringView text, int fallback) {
    bool ok = false;
    const int v = ReadInteger(text, &ok);
    // Fields read through this keep the fallback, -1 below, when the cell holds no integer.
    return ok ? v : fallback;
}

QString languageName(int langType) {
    switch (languageOf(langType)) {
    case UiLanguage::Japanese:
        return QStringLiteral("Japanese");
    case UiLanguage::TraditionalChinese:
        return QStringLiteral("traditional Chinese");
    case UiLanguage::SimplifiedChinese:
        return QStringLiteral("simplified Chinese");
    case UiLanguage::English:
        break;
    }
    return QStringLiteral("English");
}

// The time between two samples in seconds, to the millisecond: sample times are whole
// seconds, and a day fraction would give 38.9999996 for 39.
double seconds(TDateTime from, TDateTime to) {
    return std::round((to - from) * 86400.0 * 1000.0) / 1000.0;
}

// The header values, samples and phase fields, as the load's replay puts them on the window.
void readContents(const THistoryGrid &grid, InspectionRecord &r) {
    r.firstSampleText = grid.cell(1, 0);
    // A leading apostrophe is stripped before parsing, and an unparseable time leaves the sample
    // time 0.
    if (r.firstSampleText.startsWith(QLatin1Char('\''))) r.firstSampleText.remove(0, 1);
    if (!ParseSampleTime(r.firstSampleText, &r.firstSample)) r.firstSample = 0;
    r.site = grid.cell(1, 1);
    r.building = grid.cell(1, 2);
    r.inspector = grid.cell(1, 3);
    r.mode = intOr(grid.cellView(1, 4), -1);
    r.modeName = grid.cell(2, 4);
    r.shortModeTable = grid.cellView(0, 4).contains(QStringLiteral("10"));
    r.judgement = intOr(grid.cellView(1, 5), -1);
    r.judgementName = grid.cell(2, 5);
    r.notes = grid.cell(1, 6);
    r.unit = intOr(grid.cellView(1, 7), -1);
    r.unitName = grid.cell(2, 7);
    // Notes starting "[ver1.2] ..." give testerVersion "1.2": the text before the first ']' with
    // "[ver" removed in any case; without a ']' the version reads "------".
    const qsizetype bracket = r.notes.indexOf(QLatin1Char(']'));
    r.testerVersion =
        bracket >= 0 ? r.notes.left(bracket).replace(QStringLiteral("[ver"), QString(), Qt::CaseInsensitive)
                     : QStringLiteral("------");
    r.code = grid.cell(1, THistoryGrid::CodeRow).trimmed();

    // A file written in MPa holds its values a thousandth of the kPa the window shows.
    const double factor = r.unitName.compare(QStringLiteral("MPA"), Qt::CaseInsensitive) == 0 ? 1000.0 : 1.0;
    SampleRows rows = ReadSampleRows(grid);
    r.samples = std::move(rows.samples);
    r.badRow = rows.badRow;
    for (_data_item &s : r.samples)
        s.value *= factor;
    // With no samples, the extremes, phases and duration keep their defaults.
    if (r.samples.empty()) return;

    r.maximum = r.minimum = r.samples.front().value;
    int judgeLast = -1;
    for (size_t i = 0; i < r.samples.size(); ++i) {
        const _data_item &s = r.samples[i];
        r.maximum = std::max(r.maximum, s.value);
        r.minimum = std::min(r.minimum, s.value);
        // Only phases 1 to 4 fill phases[]; each keeps its first sample, while judgeLast follows
        // the last phase-4 sample.
        if (s.phase < 1 || s.phase > 4) continue;
        if (s.phase == 4) judgeLast = int(i);
        PhaseStart &p = r.phases[size_t(s.phase - 1)];
        if (p.index != -1) continue;
        p.index = int(i);
        p.time = s.time;
        p.value = s.value;
        const PhaseStart &start = r.phases[0];
        // Phase 1 shows its date and time; later phases show time elapsed since phase 1 began, or
        // ERROR when no phase-1 sample came before them.
        if (s.phase == 1)
            p.timeText = fromDateTime(s.time).toString(QStringLiteral("MM/dd hh:mm:ss"));
        else if (start.index == -1)
            p.timeText = QStringLiteral("ERROR");
        else
            p.timeText = FormatElapsed(start.time, s.time);
        p.valueText = r.valueText(s.value);
    }
    r.durationSeconds = std::max(0.0, seconds(r.samples.front().time, r.samples.back().time));

    const PhaseStart &judge = r.phases[3];
    // A rate needs a later phase-4 sample more than half a second after the first: a change of 2.0
    // over 30 s gives 4.0 per minute.
    if (judge.index != -1 && judgeLast > judge.index) {
        const _data_item &last = r.samples[size_t(judgeLast)];
        const double span = seconds(judge.time, last.time);
        if (span > 0.5) {
            r.hasJudgeChange = true;
            r.judgeChange = last.value - judge.value;
            r.judgeRatePerMinute = r.judgeChange * 60.0 / span;
        }
    }
}

} // namespace

InspectionRecord ReadInspectionRecord(const QString &path, int langType) {
    InspectionRecord r;
    r.path = path;
    const QFileInfo info(path);
    // A missing file reports size 0.
    r.size = info.exists() ? info.size() : 0;

    THistoryGrid grid;
    QString why;
    if (!ReadInspectionWorkbook(path, grid, &why)) {
        r.reason = why.isEmpty() ? QStringLiteral("the file cannot be read as a workbook") : why;
        return r;
    }
    // B10's "CODE" is not checked: the code leaves that row out and the load does not look at it.
    const SealCheck seal = CheckWorkbookSeal(grid);
    // Without a code the record carries only path, size and reason.
    if (seal.result == SealCheck::Result::NoCode) {
        r.reason = seal.reason();
        return r;
    }
    r.fileLanguage = WorkbookLanguage(grid.cellView(0, 0));
    // Contents are read before the language and code checks, so a refused or altered file still
    // shows its data.
    readContents(grid, r);
    r.computedCode = seal.computed;

    // The load's order: the language first, then the code.
    if (WorkbookLanguageRefused(grid.cellView(0, 0), langType)) {
        r.seal = SealState::OtherLanguage;
        r.reason = QStringLiteral("saved in %1").arg(languageName(r.fileLanguage));
    } else if (seal.result != SealCheck::Result::Sound) {
        r.seal = SealState::Altered;
        r.reason = seal.reason();
    } else {
        r.seal = SealState::Sound;
    }
    return r;
}
