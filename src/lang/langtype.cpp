#include "langtype.h"

#include "language.h"

#include <QLocale>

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
    const int id = WindowsLocaleId(locale);
    if (id == LangJapanese || id == LangTraditionalChinese || id == LangSimplifiedChinese) return id;
    return LangEnglish;
}
