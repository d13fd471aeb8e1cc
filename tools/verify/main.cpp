// veskaro-verify: tells, for each workbook named, whether it is an unaltered inspection workbook.
// It reads and checks with the very functions the program's load uses, so its verdict and the
// program's agree.

#include "consoletext.h"
#include "inspectionbook.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Checks each named workbook and prints one verdict line per file. check reads the workbook into a
// grid, requires the CODE marker, and then sorts the seal result into one of three verdicts. line
// turns a finding into text. main parses the arguments and keeps usage errors (exit 2) apart from
// verdicts (exit 0 or 1).
enum class Verdict { Unaltered, Altered, NotInspectionWorkbook };

struct Finding {
    Verdict verdict;
    QString reason; // empty for an unaltered workbook
};

// The CODE marker is tested before the seal, so a readable file without it never reaches
// CheckWorkbookSeal. A NoCode seal counts as not a workbook, while NotANumber and Differs fall
// through to Altered.
Finding check(const QString &path) {
    THistoryGrid grid;
    QString reason;
    if (!ReadInspectionWorkbook(path, grid, &reason)) return {Verdict::NotInspectionWorkbook, reason};
    if (grid.cell(0, THistoryGrid::CodeRow) != QStringLiteral("CODE"))
        return {Verdict::NotInspectionWorkbook, QStringLiteral("cell B10 does not read CODE")};
    const SealCheck seal = CheckWorkbookSeal(grid);
    switch (seal.result) {
    case SealCheck::Result::Sound:
        return {Verdict::Unaltered, {}};
    case SealCheck::Result::NoCode:
        return {Verdict::NotInspectionWorkbook, seal.reason()};
    case SealCheck::Result::NotANumber:
    case SealCheck::Result::Differs:
        break;
    }
    return {Verdict::Altered, seal.reason()};
}

// Unaltered carries no reason; the other two verdicts append theirs in parentheses.
QString line(const QString &path, const Finding &f) {
    switch (f.verdict) {
    case Verdict::Unaltered:
        return path + QStringLiteral(": unaltered");
    case Verdict::Altered:
        return path + QStringLiteral(": altered (%1)").arg(f.reason);
    case Verdict::NotInspectionWorkbook:
        break;
    }
    return path + QStringLiteral(": not an inspection workbook (%1)").arg(f.reason);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veskaro-verify"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VESKARO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks Veskaro inspection workbooks (.xls): prints one line per file, \"unaltered\",\n"
        "\"altered (...)\" or \"not an inspection workbook (...)\".\n"
        "Exit status: 0 when every file is unaltered, 1 when any is not, 2 on a usage error."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("workbooks to check"),
                                 QStringLiteral("FILE.xls..."));
    // Usage errors exit with 2, apart from the verdicts; QCommandLineParser::process would use 1.
    const bool parsed = parser.parse(QCoreApplication::arguments());
    // Help and version are honoured only after a successful parse, so a bad option given alongside
    // --help still ends as a usage error below.
    if (parsed && parser.isSet(help)) {
        QString text = parser.helpText();
        if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        writeLine(stdout, text);
        return 0;
    }
    if (parsed && parser.isSet(version)) {
        std::printf("veskaro-verify %s\n", VESKARO_VERSION);
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (!parsed || files.isEmpty()) {
        // After a successful parse, the only usage error left is an empty file list; otherwise the
        // parser's own error text is reported.
        const QString why = parsed ? QStringLiteral("no file named") : parser.errorText();
        writeLine(stderr, QStringLiteral("veskaro-verify: %1 (see --help)").arg(why));
        return 2;
    }

    bool allUnaltered = true;
    for (const QString &path : files) {
        const Finding f = check(path);
        // Every file is checked and printed, even after one fails; the flag only sets the exit
        // status. For example, A unaltered and B altered gives two lines and exit 1.
        allUnaltered = allUnaltered && f.verdict == Verdict::Unaltered;
        writeLine(stdout, line(path, f));
    }
    return allUnaltered ? 0 : 1;
}
