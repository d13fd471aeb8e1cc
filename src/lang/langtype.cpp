/*
 * Maps locales and stored settings onto the four language indices and finds the Qt translation
 * file for one of them. WindowsLocaleId turns a locale into a Windows identifier, and
 * LangTypeOfLocaleId narrows that to 1041, 1028, 2052 or 2057. ResolveLangType does the same for a
 * saved value and resolves 0 through StartupLocaleId. TranslationSuffix and TranslationFolderFor
 * build the path that LoadProgramTranslation hands to QTranslator.
 */
#include "langtype.h"

#include "language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

// Zero means not yet resolved; ResolveLangType treats a stored 0 as a request for the startup
// locale.
int LangType = 0;

int WindowsLocaleId(const QLocale &locale) {
    // Windows names a Chinese locale by its territory; script variants share its identifier.
    if (locale.language() == QLocale::Japanese) return locale.territory() == QLocale::Japan ? 0x0411 : 0;
    if (locale.language() == QLocale::Chinese) {
        switch (locale.territory()) {
        case QLocale::Taiwan:
            return 0x0404;
        case QLocale::China:
            return 0x0804;
        case QLocale::HongKong:
            return 0x0C04;
        case QLocale::Singapore:
            return 0x1004;
        case QLocale::Macau:
            return 0x1404;
        default:
            return 0;
        }
    }
    if (locale.language() == QLocale::English) {
        switch (locale.territory()) {
        case QLocale::UnitedStates:
            return 0x0409;
        case QLocale::UnitedKingdom:
            return 0x0809;
        default:
            return 0;
        }
    }
    return 0;
}

int LangTypeOfLocale(const QLocale &locale) {
    // Only the three identifiers of the built-in and Chinese texts are taken as they are; Hong
    // Kong, Macau, Singapore and every other locale read the English texts.
    return LangTypeOfLocaleId(WindowsLocaleId(locale));
}

// For example, Hong Kong's 3076 and an unknown 0 both become 2057.
int LangTypeOfLocaleId(int id) {
    if (id == LangJapanese || id == LangTraditionalChinese || id == LangSimplifiedChinese) return id;
    return LangEnglish;
}

// For example, a stored 1033 (en_US) resolves to 2057, while a stored 0 follows the system, e.g. a
// zh_TW start gives 1028.
int ResolveLangType(int stored) {
    if (stored == 0) return LangTypeOfLocaleId(StartupLocaleId());
    if (stored == LangJapanese || stored == LangTraditionalChinese || stored == LangSimplifiedChinese)
        return stored;
    return LangEnglish;
}

const char *TranslationSuffix(int langType) {
    switch (languageOf(langType)) {
    case UiLanguage::Japanese:
        return "ja";
    case UiLanguage::TraditionalChinese:
        return "zh_TW";
    case UiLanguage::SimplifiedChinese:
        return "zh_CN";
    case UiLanguage::English:
        break;
    }
    return "en";
}

// programFolder must end in '/': for "/usr/bin/" the second candidate cleans to
// "/usr/share/veskaro/translations/". The program folder is checked first, so a build tree wins
// over an installed copy.
QString TranslationFolderFor(const QString &programFolder) {
    const QString installed =
        QDir::cleanPath(programFolder + QStringLiteral("../share/veskaro/translations")) + QLatin1Char('/');
    for (const QString &folder : {programFolder, installed})
        if (!QDir(folder).entryList({QStringLiteral("veskaro_*.qm")}, QDir::Files).isEmpty()) return folder;
    return programFolder;
}

bool LoadProgramTranslation(QTranslator &translator, int langType) {
    // The '/' is appended because TranslationFolderFor needs its argument to end in one.
    const QString folder = TranslationFolderFor(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    return translator.load(folder + QStringLiteral("veskaro_") + QLatin1String(TranslationSuffix(langType)) +
                           QStringLiteral(".qm"));
}
