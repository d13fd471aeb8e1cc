/*
 * Keeps every fixed message text in one constexpr table indexed by ResId, with a numeric id and a
 * name for each entry. Reconst::text translates an entry through Qt; the other functions read its
 * raw fields or find an entry by name or id. Compile-time checks tie the table to the enumeration,
 * so a lookup by ResId is a plain array index.
 */
#include "reconst.h"

#include <QCoreApplication>

namespace {

// One message: its enumerator, a numeric id and the source text and name from QT_TRANSLATE_NOOP3.
struct Entry {
    ResId res;
    int id;
    // Laid out as QT_TRANSLATE_NOOP3 gives them, so that lupdate finds every entry.
    struct {
        const char *source;
        const char *name;
    } text;
};

// The ids are those under which the original resource modules carried each text.
constexpr Entry Table[] = {
    {ResId::APPTITLE, 65520, QT_TRANSLATE_NOOP3("Reconst", "漏洩検査器 PLX-240", "_APPTITLE")},
    {ResId::TESTERTITLE, 65521, QT_TRANSLATE_NOOP3("Reconst", "漏洩検査器", "_TESTERTITLE")},
    {ResId::WriteFileError, 65522, QT_TRANSLATE_NOOP3("Reconst", "書き込みが出来ません", "_WriteFileError")},
    {ResId::ReadFileError, 65523, QT_TRANSLATE_NOOP3("Reconst", "読み込みが出来ません", "_ReadFileError")},
    {ResId::ReadLangError, 65524,
     QT_TRANSLATE_NOOP3("Reconst", "ファイル言語が一致しません", "_ReadLangError")},
    {ResId::CaptionSave, 65525, QT_TRANSLATE_NOOP3("Reconst", "保存", "_CaptionSave")},
    {ResId::CaptionLoad, 65526, QT_TRANSLATE_NOOP3("Reconst", "読込", "_CaptionLoad")},
    {ResId::CaptionSaveing, 65527, QT_TRANSLATE_NOOP3("Reconst", "保存中...", "_CaptionSaveing")},
    {ResId::CaptionLoading, 65528, QT_TRANSLATE_NOOP3("Reconst", "読込中...", "_CaptionLoading")},
    {ResId::CaptionChecking, 65529, QT_TRANSLATE_NOOP3("Reconst", "確認中...", "_CaptionChecking")},
    {ResId::CaptionCopying, 65530, QT_TRANSLATE_NOOP3("Reconst", "コピー中...", "_CaptionCopying")},
    {ResId::CaptionDataError, 65531, QT_TRANSLATE_NOOP3("Reconst", "データエラー", "_CaptionDataError")},
    {ResId::CaptionNotComplete, 65532,
     QT_TRANSLATE_NOOP3("Reconst", "最後まで取得されていません", "_CaptionNotComplete")},
    {ResId::CaptionPleaseStartFromTheBeginning, 65533,
     QT_TRANSLATE_NOOP3("Reconst", "最初から初めてください", "_CaptionPleaseStartFromTheBeginning")},
    {ResId::DoYouAppEndQuestion, 65534,
     QT_TRANSLATE_NOOP3("Reconst", "アプリケーションを終了しますか？", "_DoYouAppEndQuestion")},
    {ResId::DoYouTmStartQuestion, 65535,
     QT_TRANSLATE_NOOP3("Reconst", "開始しますか？", "_DoYouTmStartQuestion")},
    {ResId::DoYouTmEndQuestion, 65504,
     QT_TRANSLATE_NOOP3("Reconst", "終了しますか？", "_DoYouTmEndQuestion")},
    {ResId::DoYouTmWaitingQuestion, 65505,
     QT_TRANSLATE_NOOP3("Reconst", "受信待機中...", "_DoYouTmWaitingQuestion")},
    {ResId::ErrorMessage_Sub, 65506, QT_TRANSLATE_NOOP3("Reconst", "エラー", "_ErrorMessage_Sub")},
    {ResId::QuestionMessage_Sub, 65507, QT_TRANSLATE_NOOP3("Reconst", "確認", "_QuestionMessage_Sub")},
    // Asked at start-up when the recovery journal holds an inspection that was never saved.
    {ResId::DoYouRestoreQuestion, 65508,
     QT_TRANSLATE_NOOP3("Reconst", "保存されていない検査データがあります。復元しますか？",
                        "_DoYouRestoreQuestion")},
    // Shown once a reception when the recovery journal cannot be written (no data folder, a
    // read-only one, a full disk); reception goes on.
    {ResId::JournalWriteError, 65509,
     QT_TRANSLATE_NOOP3(
         "Reconst",
         "復元用の記録が書き込めません。受信は続けますが、異常終了した場合は検査データを復元できません。",
         "_JournalWriteError")},
};

// A ResId added to the enumeration without a table entry, or the reverse, fails the build here.
static_assert(std::size(Table) == Reconst::Count);

// Each entry must sit at the index of its own enumerator, because entry() indexes Table by that
// value.
constexpr bool tableInEnumOrder() {
    for (std::size_t i = 0; i < std::size(Table); ++i)
        if (Table[i].res != ResId(i)) return false;
    return true;
}
static_assert(tableInEnumOrder(), "Table must list the entries in ResId order");

// There is no range check: res must be one of the listed enumerators, which the static asserts
// guarantee map to their own entries.
const Entry &entry(ResId res) {
    return Table[std::size_t(res)];
}

} // namespace

namespace Reconst {

// The name goes in as the disambiguation, so a translation must match context, source and name;
// with no match Qt returns the source text unchanged.
QString text(ResId res) {
    const Entry &e = entry(res);
    return QCoreApplication::translate(Context, e.text.source, e.text.name);
}

const char *source(ResId res) {
    return entry(res).text.source;
}

const char *name(ResId res) {
    return entry(res).text.name;
}

int id(ResId res) {
    return entry(res).id;
}

// The match is exact and case-sensitive against names such as "_APPTITLE", leading underscore
// included; an unknown name gives nullopt.
std::optional<ResId> fromName(QStringView entryName) {
    for (const Entry &e : Table)
        if (entryName == QLatin1String(e.text.name)) return e.res;
    return std::nullopt;
}

// The ids are not in ResId order (65520 to 65535, then 65504 to 65509), so the table is scanned in
// full; an unknown id gives nullopt.
std::optional<ResId> fromId(int stringId) {
    for (const Entry &e : Table)
        if (e.id == stringId) return e.res;
    return std::nullopt;
}

// Returned as a fixed literal, neither listed in Table nor passed through translate, so it reads
// the same in every language.
QString specialFolderErrorText() {
    return QStringLiteral("GetSpecialFolder Malloc 異常");
}

// Also a fixed literal outside the table and translation.
QString specialFolderErrorCaption() {
    return QStringLiteral("エラー");
}

} // namespace Reconst
