#pragma once

// The program-wide language index: a Windows locale identifier (1041, 1028, 2052, 2057),
// 0 until the first language change has resolved it.
extern int LangType;

class QLocale;

// The Windows locale identifier of a Japanese, Chinese or English locale (ja_JP 1041, zh_TW
// 1028, zh_CN 2052, zh_HK 3076, zh_SG 4100, zh_MO 5124, en_US 1033, en_GB 2057); 0 for any
// locale not named here.
int WindowsLocaleId(const QLocale &locale);

// The language index a locale stands for: its identifier when it is 1041 (Japanese), 1028
// (Taiwan) or 2052 (China); English, 2057, for every other locale, Hong Kong's 3076 included.
int LangTypeOfLocale(const QLocale &locale);
