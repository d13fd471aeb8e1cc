#pragma once

// The program-wide language index: a Windows locale identifier (1041, 1028, 2052, 2057),
// 0 until the first language change has resolved it.
extern int LangType;

class QLocale;
class QString;
class QTranslator;

// The Windows locale identifier of a Japanese, Chinese or English locale (ja_JP 1041, zh_TW
// 1028, zh_CN 2052, zh_HK 3076, zh_SG 4100, zh_MO 5124, en_US 1033, en_GB 2057); 0 for any
// locale not named here.
int WindowsLocaleId(const QLocale &locale);

// The language index a locale stands for: its identifier when it is 1041 (Japanese), 1028
// (Taiwan) or 2052 (China); English, 2057, for every other locale, Hong Kong's 3076 included.
int LangTypeOfLocale(const QLocale &locale);

// The same for a locale identifier.
int LangTypeOfLocaleId(int id);

// The locale identifier the system gave the program at its start: the thread locale on Windows,
// the identifier of the system locale (LANG, LC_ALL) elsewhere; 0 when it has none.
int StartupLocaleId();

// The language a stored LangType stands for: the system locale's when none is stored (0), English
// for any identifier that has no texts of its own.
int ResolveLangType(int stored);

// The suffix of a language's translation files: "ja", "zh_TW", "zh_CN" or "en".
const char *TranslationSuffix(int langType);

// The folder of the program's .qm files for a program in programFolder (ending in "/"): that
// folder itself when it holds them (a build tree), else ../share/veskaro/translations/ when
// that one does (an installed program); programFolder when neither does.
QString TranslationFolderFor(const QString &programFolder);

// Loads the running program's translation file of langType (veskaro_<suffix>.qm from
// TranslationFolderFor the program's folder) into translator; false when there is none.
bool LoadProgramTranslation(QTranslator &translator, int langType);
