#include "langtype.h"

#include "language.h"

#include <QLocale>

int LangType = 0;

int LangTypeOfLocale(const QLocale &locale) {
    if (locale.language() == QLocale::Japanese) return LangJapanese;
    if (locale.language() == QLocale::Chinese) {
        const bool traditional =
            locale.script() == QLocale::TraditionalChineseScript || locale.territory() == QLocale::Taiwan ||
            locale.territory() == QLocale::HongKong || locale.territory() == QLocale::Macau;
        return traditional ? LangTraditionalChinese : LangSimplifiedChinese;
    }
    return LangEnglish;
}
