#pragma once

// The one rule by which every per-language table is chosen from the locale identifier
// LangType: 1041 Japanese, 1028 traditional Chinese, 2052 simplified Chinese, anything
// else English.
enum class UiLanguage { Japanese, TraditionalChinese, SimplifiedChinese, English };

constexpr int LangJapanese = 1041;
constexpr int LangTraditionalChinese = 1028;
constexpr int LangSimplifiedChinese = 2052;
constexpr int LangEnglish = 2057;

constexpr UiLanguage languageOf(int langType) {
    switch (langType) {
    case LangJapanese:
        return UiLanguage::Japanese;
    case LangTraditionalChinese:
        return UiLanguage::TraditionalChinese;
    case LangSimplifiedChinese:
        return UiLanguage::SimplifiedChinese;
    default:
        return UiLanguage::English;
    }
}
