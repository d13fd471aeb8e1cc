#include "fontfamilies.h"

#include "language.h"

// Windows' own UI fonts of each script (Yu Gothic from Windows 8.1, Meiryo before it), then the
// older fonts every version has; under Wine, Noto CJK from the Linux side.
QStringList uiFontFamilies(int langType) {
    switch (languageOf(langType)) {
    case UiLanguage::TraditionalChinese:
        return {QStringLiteral("Microsoft JhengHei UI"), QStringLiteral("Microsoft JhengHei"),
                QStringLiteral("PMingLiU"), QStringLiteral("Noto Sans CJK TC")};
    case UiLanguage::SimplifiedChinese:
        return {QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
                QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")};
    case UiLanguage::English:
        return {QStringLiteral("Segoe UI"), QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI"),
                QStringLiteral("MS UI Gothic"), QStringLiteral("Noto Sans CJK JP")};
    case UiLanguage::Japanese:
        break;
    }
    return {QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI"), QStringLiteral("Meiryo"),
            QStringLiteral("MS UI Gothic"), QStringLiteral("Noto Sans CJK JP")};
}

QStringList reportFontFamilies(int langType) {
    QStringList families = uiFontFamilies(langType);
    // Arial's digits extract as text from the PDF whatever the CJK font does.
    families.removeAll(QStringLiteral("Segoe UI"));
    families.prepend(QStringLiteral("Arial"));
    return families;
}
