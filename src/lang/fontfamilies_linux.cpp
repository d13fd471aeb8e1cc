/*
 * Every language gets a single Noto Sans CJK family for its Han forms; reports put DejaVu Sans
 * before it.
 */
#include "fontfamilies.h"

#include "language.h"

namespace {

QString cjkFamily(int langType) {
    switch (languageOf(langType)) {
    case UiLanguage::TraditionalChinese:
        return QStringLiteral("Noto Sans CJK TC");
    case UiLanguage::SimplifiedChinese:
        return QStringLiteral("Noto Sans CJK SC");
    case UiLanguage::Japanese:
    case UiLanguage::English:
        break;
    }
    // Japanese takes the JP family, and so do English and any LangType that languageOf maps to
    // English.
    return QStringLiteral("Noto Sans CJK JP");
}

} // namespace

QStringList uiFontFamilies(int langType) {
    return {cjkFamily(langType)};
}

QStringList reportFontFamilies(int langType) {
    return {QStringLiteral("DejaVu Sans"), cjkFamily(langType)};
}
