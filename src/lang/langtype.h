#pragma once

// The program-wide language index: a Windows locale identifier (1041, 1028, 2052, 2057),
// 0 until the first language change has resolved it.
extern int LangType;

class QLocale;

// The language index a locale stands for: Japanese 1041, traditional Chinese 1028 (also Hong
// Kong and Macau), simplified Chinese 2052; every other locale is English, 2057.
int LangTypeOfLocale(const QLocale &locale);
