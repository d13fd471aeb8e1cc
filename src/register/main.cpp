// veskaro-register: the inspection register. Without options it opens the register window over
// the data folder; with --report it writes the PDF report of one workbook.

#include "inspectionrecord.h"
#include "langtype.h"
#include "language.h"
#include "memorypolicy.h"
#include "regfile.h"
#include "registerwindow.h"
#include "reportpdf.h"
#include "settingvalues.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

namespace {

// The stored language of the main program, as it resolves it at start-up.
int storedLanguage() {
    const TRegFile store(SettingNames::StoreKey);
    return ResolveLangType(store.GetKeyInt(SettingNames::System, SettingNames::LangType, 0));
}

int usage(const QString &why) {
    std::fprintf(stderr, "veskaro-register: %s (see --help)\n", why.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char *argv[]) {
    // A report needs fonts but no screen: without a display named, draw off screen. Only a bare
    // start (or one naming the language) opens the window, which does need one; anything else is
    // a report or a usage error, which must not fail for want of a display.
    bool windowless = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--lang")
            ++i;
        else if (!arg.startsWith("--lang="))
            windowless = true;
    }
    if (windowless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each workbook read takes and frees blocks of up to a few MB: kept in the heap, they are
    // not mapped and zeroed again for every file.
    KeepFreedMemory();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veskaro-register"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VESKARO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The Veskaro inspection register. Without options it opens the register window: every\n"
        "inspection workbook under the data folder and the folders added in the window.\n"
        "With --report it writes the PDF report of one inspection workbook:\n"
        "  veskaro-register --report FILE.xls -o OUT.pdf\n"
        "The report is in the language the main program shows (its stored language) unless --lang\n"
        "names one. A workbook that the program's load would refuse (altered, saved in another\n"
        "language, not an inspection workbook) gets no report.\n"
        "Exit status: 0 the report is written, 1 the workbook is refused or the report cannot be\n"
        "written, 2 a usage error."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption report(QStringLiteral("report"), QStringLiteral("The workbook to report."),
                                    QStringLiteral("FILE.xls"));
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The PDF file to write."), QStringLiteral("OUT.pdf"));
    const QCommandLineOption lang(QStringLiteral("lang"),
                                  QStringLiteral("Language: 1041 Japanese, 1028 traditional Chinese, "
                                                 "2052 simplified Chinese, 2057 English."),
                                  QStringLiteral("LANGTYPE"));
    parser.addOptions({report, output, lang});
    // Usage errors exit with 2, apart from a refused file; QCommandLineParser::process would use 1.
    const bool parsed = parser.parse(QCoreApplication::arguments());
    if (parsed && parser.isSet(help)) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parsed && parser.isSet(version)) {
        std::printf("veskaro-register %s\n", VESKARO_VERSION);
        return 0;
    }
    if (!parsed) return usage(parser.errorText());
    int langType = storedLanguage();
    if (parser.isSet(lang)) {
        bool ok = false;
        langType = parser.value(lang).toInt(&ok);
        if (!ok || (langType != LangJapanese && langType != LangTraditionalChinese &&
                    langType != LangSimplifiedChinese && langType != LangEnglish))
            return usage(QStringLiteral("--lang takes 1041, 1028, 2052 or 2057"));
    }
    if (!parser.isSet(report)) {
        if (!parser.positionalArguments().isEmpty())
            return usage(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
        if (parser.isSet(output)) return usage(QStringLiteral("-o needs --report FILE.xls"));
        RegisterWindow window(langType);
        window.show();
        return app.exec();
    }
    if (!parser.isSet(output)) return usage(QStringLiteral("--report needs -o OUT.pdf"));
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    const QString file = parser.value(report);
    InspectionRecord record = ReadInspectionRecord(file, langType);
    if (record.seal != SealState::Sound) {
        std::fprintf(stderr, "veskaro-register: %s: %s (%s)\n", file.toLocal8Bit().constData(),
                     SealStateName(record.seal).toLocal8Bit().constData(),
                     record.reason.toLocal8Bit().constData());
        return 1;
    }
    QString why;
    if (!WriteInspectionReport({record}, parser.value(output), langType, &why)) {
        std::fprintf(stderr, "veskaro-register: %s\n", why.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
