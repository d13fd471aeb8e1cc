#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The string table: named message texts, Japanese built in. Each text is looked up at the moment
// it is shown, through Qt's translation mechanism (context "Reconst", the Japanese text as source,
// the entry name such as "_APPTITLE" as disambiguation), so it follows the translator in force.
// The names drop the leading underscore of the entry names, which C++ reserves.
enum class ResId {
    APPTITLE,
    TESTERTITLE,
    WriteFileError,
    ReadFileError,
    ReadLangError,
    CaptionSave,
    CaptionLoad,
    CaptionSaveing,
    CaptionLoading,
    CaptionChecking,
    CaptionCopying,
    CaptionDataError,
    CaptionNotComplete,
    CaptionPleaseStartFromTheBeginning,
    DoYouAppEndQuestion,
    DoYouTmStartQuestion,
    DoYouTmEndQuestion,
    DoYouTmWaitingQuestion,
    ErrorMessage_Sub,
    QuestionMessage_Sub,
    DoYouRestoreQuestion,
    JournalWriteError,
};

namespace Reconst {

// Translation context of every entry.
inline constexpr const char *Context = "Reconst";

inline constexpr std::size_t Count = std::size_t(ResId::JournalWriteError) + 1;

// Every entry, in table order.
inline constexpr std::array<ResId, Count> All = [] {
    std::array<ResId, Count> all{};
    for (std::size_t i = 0; i < Count; ++i)
        all[i] = ResId(i);
    return all;
}();

// The text in the language in force (the Japanese text when no translator supplies one).
QString text(ResId res);
// The built-in Japanese text, UTF-8.
const char *source(ResId res);
// The entry name, e.g. "_APPTITLE".
const char *name(ResId res);
// The numeric string id, e.g. 65520 for _APPTITLE.
int id(ResId res);
// The entry of that name ("_APPTITLE"), if any.
std::optional<ResId> fromName(QStringView entryName);
// The entry of that string id, if any.
std::optional<ResId> fromId(int stringId);

// Texts of GetSpecialFolder's own failure box; they do not change with the language.
QString specialFolderErrorText();    // "GetSpecialFolder Malloc 異常"
QString specialFolderErrorCaption(); // "エラー"

} // namespace Reconst
