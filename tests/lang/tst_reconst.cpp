// The string table: names, ids and Japanese texts as tabled, and complete translations.
#include "langtype.h"
#include "reconst.h"

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>
#include <unicode/utrans.h>

using namespace Qt::StringLiterals;

namespace {

// Applies an ICU transliterator ("Hant-Hans", "Hans-Hant") to text.
QString transliterate(const char *id, const QString &text) {
    // Returns either the converted text or a fixed message. A caller that compares the result with
    // its input therefore also reports a transliterator that could not be opened or could not run.
    UErrorCode err = U_ZERO_ERROR;
    const QString idText = QString::fromLatin1(id);
    // The ICU id is passed as UTF-16 with an explicit length, so no terminating zero is needed.
    UTransliterator *t = utrans_openU(reinterpret_cast<const UChar *>(idText.utf16()), int32_t(idText.size()),
                                      UTRANS_FORWARD, nullptr, 0, nullptr, &err);
    if (U_FAILURE(err)) return u"transliterator %1 unavailable"_s.arg(idText);
    // Owns the transliterator from here on, so utrans_close runs on both later returns, including
    // when the conversion itself fails.
    std::unique_ptr<UTransliterator, decltype(&utrans_close)> guard(t, utrans_close);
    QString buf = text;
    // utrans_transUChars works in place and may lengthen the text, so the buffer gets headroom
    // beyond the text: a text of 5 units gives a capacity of 36.
    buf.resize(text.size() * 4 + 16);
    // len enters as the length of the real text and comes back as the converted length. limit ends
    // the span to convert, so the padding is never read as input.
    int32_t len = int32_t(text.size());
    int32_t limit = len;
    utrans_transUChars(t, reinterpret_cast<UChar *>(buf.data()), &len, int32_t(buf.size()), 0, &limit, &err);
    if (U_FAILURE(err)) return u"transliteration failed"_s;
    // Drops the unused headroom, leaving exactly the converted text.
    buf.truncate(len);
    return buf;
}

// One message of a Qt Linguist file. type holds the translation's type attribute, which is empty
// for a finished translation.
struct TsMessage {
    QString context, source, comment, translation, type;
};

// The messages of a Qt Linguist file, in file order.
QList<TsMessage> readTs(const QString &path, QString *error) {
    // Returns what was read so far, together with an error text. error is only written on failure,
    // so a caller must pass it in empty.
    QList<TsMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + u": cannot be read"_s;
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage m;
    while (!xml.atEnd()) {
        // Only start elements matter here; readElementText consumes each text element through its
        // end tag.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto name = xml.name();
        // A context's name applies to every message that follows it, until the next name.
        if (name == u"name"_s)
            context = xml.readElementText();
        else if (name == u"message"_s)
            m = TsMessage{context, {}, {}, {}, {}};
        else if (name == u"source"_s)
            m.source = xml.readElementText();
        else if (name == u"comment"_s)
            m.comment = xml.readElementText();
        else if (name == u"translation"_s) {
            // Linguist marks unfinished, obsolete and vanished translations through this
            // attribute. It is read before readElementText moves past the start tag.
            m.type = xml.attributes().value(u"type"_s).toString();
            m.translation = xml.readElementText();
            // A message is listed only when its translation element is reached, so a message
            // without one is never returned.
            messages << m;
        }
    }
    if (xml.hasError()) *error = path + u": "_s + xml.errorString();
    return messages;
}

QString translationsFolder() {
    // The .ts sources are looked up two folders above the test data folder named by the
    // environment.
    return qEnvironmentVariable("VESKARO_TEST_DATA_DIR") + u"/../../translations/"_s;
}

} // namespace

class TestReconst : public QObject {
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void lookupMisses();
    void translations_data();
    void translations();
    void translationFiles_data();
    void translationFiles();
    void languageOfLocale_data();
    void languageOfLocale();
};

// Each row gives a locale, its expected Windows locale id and the language type the program picks.
// Only Japanese and the Chinese of Taiwan and mainland China keep their own id as language type.
// The Hong Kong, Macao and Singapore Chinese rows, en_US and fr_CA fall back to 2057, the id en_GB
// has.
void TestReconst::languageOfLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("localeId");
    QTest::addColumn<int>("langType");
    QTest::newRow("ja_JP") << "ja_JP" << 1041 << 1041;
    QTest::newRow("zh_TW") << "zh_TW" << 1028 << 1028;
    QTest::newRow("zh_Hant_TW") << "zh_Hant_TW" << 1028 << 1028;
    QTest::newRow("zh_CN") << "zh_CN" << 2052 << 2052;
    QTest::newRow("zh_Hans_CN") << "zh_Hans_CN" << 2052 << 2052;
    QTest::newRow("zh_HK is 3076: English") << "zh_HK" << 3076 << 2057;
    QTest::newRow("zh_MO: English") << "zh_MO" << 5124 << 2057;
    QTest::newRow("zh_SG: English") << "zh_SG" << 4100 << 2057;
    QTest::newRow("en_US") << "en_US" << 1033 << 2057;
    QTest::newRow("en_GB") << "en_GB" << 2057 << 2057;
    // fr_CA expects locale id 0 here and still gets the English language type.
    QTest::newRow("fr_CA, any other") << "fr_CA" << 0 << 2057;
}

void TestReconst::languageOfLocale() {
    QFETCH(QString, locale);
    QFETCH(int, localeId);
    QFETCH(int, langType);
    // Both functions take the same QLocale, so script-tagged names such as zh_Hant_TW must resolve
    // like their plain forms.
    QCOMPARE(WindowsLocaleId(QLocale(locale)), localeId);
    QCOMPARE(LangTypeOfLocale(QLocale(locale)), langType);
}

// Rows give a table entry's name, its numeric id and its Japanese source text. The ids run upward
// to 65535 and then continue from 65504.
void TestReconst::table_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("japanese");

    QTest::newRow("_APPTITLE") << u"_APPTITLE"_s << 65520 << u"漏洩検査器 PLX-240"_s;
    QTest::newRow("_TESTERTITLE") << u"_TESTERTITLE"_s << 65521 << u"漏洩検査器"_s;
    QTest::newRow("_WriteFileError") << u"_WriteFileError"_s << 65522 << u"書き込みが出来ません"_s;
    QTest::newRow("_ReadFileError") << u"_ReadFileError"_s << 65523 << u"読み込みが出来ません"_s;
    QTest::newRow("_ReadLangError") << u"_ReadLangError"_s << 65524 << u"ファイル言語が一致しません"_s;
    QTest::newRow("_CaptionSave") << u"_CaptionSave"_s << 65525 << u"保存"_s;
    QTest::newRow("_CaptionLoad") << u"_CaptionLoad"_s << 65526 << u"読込"_s;
    QTest::newRow("_CaptionSaveing") << u"_CaptionSaveing"_s << 65527 << u"保存中..."_s;
    QTest::newRow("_CaptionLoading") << u"_CaptionLoading"_s << 65528 << u"読込中..."_s;
    QTest::newRow("_CaptionChecking") << u"_CaptionChecking"_s << 65529 << u"確認中..."_s;
    QTest::newRow("_CaptionCopying") << u"_CaptionCopying"_s << 65530 << u"コピー中..."_s;
    QTest::newRow("_CaptionDataError") << u"_CaptionDataError"_s << 65531 << u"データエラー"_s;
    QTest::newRow("_CaptionNotComplete")
        << u"_CaptionNotComplete"_s << 65532 << u"最後まで取得されていません"_s;
    QTest::newRow("_CaptionPleaseStartFromTheBeginning")
        << u"_CaptionPleaseStartFromTheBeginning"_s << 65533 << u"最初から初めてください"_s;
    QTest::newRow("_DoYouAppEndQuestion")
        << u"_DoYouAppEndQuestion"_s << 65534 << u"アプリケーションを終了しますか\uFF1F"_s;
    QTest::newRow("_DoYouTmStartQuestion") << u"_DoYouTmStartQuestion"_s << 65535 << u"開始しますか\uFF1F"_s;
    QTest::newRow("_DoYouTmEndQuestion") << u"_DoYouTmEndQuestion"_s << 65504 << u"終了しますか\uFF1F"_s;
    QTest::newRow("_DoYouTmWaitingQuestion") << u"_DoYouTmWaitingQuestion"_s << 65505 << u"受信待機中..."_s;
    QTest::newRow("_ErrorMessage_Sub") << u"_ErrorMessage_Sub"_s << 65506 << u"エラー"_s;
    QTest::newRow("_QuestionMessage_Sub") << u"_QuestionMessage_Sub"_s << 65507 << u"確認"_s;
    QTest::newRow("_DoYouRestoreQuestion") << u"_DoYouRestoreQuestion"_s << 65508
                                           << u"保存されていない検査データがあります。復元しますか\uFF1F"_s;
}

void TestReconst::table() {
    QFETCH(QString, name);
    QFETCH(int, id);
    QFETCH(QString, japanese);

    // Checks each entry both ways: name to entry and back to the name, and id to the same entry.
    const auto res = Reconst::fromName(name);
    QVERIFY(res);
    QCOMPARE(QString::fromLatin1(Reconst::name(*res)), name);
    QCOMPARE(Reconst::id(*res), id);
    QCOMPARE(Reconst::fromId(id), res);
    // source gives UTF-8 bytes, while text gives the QString shown to the user.
    QCOMPARE(QString::fromUtf8(Reconst::source(*res)), japanese);
    QCOMPARE(Reconst::text(*res), japanese); // no translator installed
}

void TestReconst::lookupMisses() {
    // Names are matched exactly, so a name without its leading underscore misses. 65519 lies
    // between the two runs of ids and names no entry.
    QCOMPARE(Reconst::fromName(u"APPTITLE"_s), std::nullopt);
    QCOMPARE(Reconst::fromId(65519), std::nullopt);
    // These two texts come from outside the table and are compared as fixed Japanese strings while
    // no translator is installed.
    QCOMPARE(Reconst::specialFolderErrorText(), u"GetSpecialFolder Malloc 異常"_s);
    QCOMPARE(Reconst::specialFolderErrorCaption(), u"エラー"_s);
}

void TestReconst::translations_data() {
    QTest::addColumn<QString>("qm");
    // Characters of the other Chinese script must not appear: checked with ICU's script converters.
    QTest::addColumn<QString>("foreignScript");
    // English has no other script to rule out, so its empty column skips the script check. For
    // traditional Chinese the text is converted from simplified to traditional, and any change
    // means a simplified character was present; simplified Chinese is checked the other way round.
    QTest::newRow("English") << u"veskaro_en.qm"_s << QString();
    QTest::newRow("traditional Chinese") << u"veskaro_zh_TW.qm"_s << u"Hans-Hant"_s;
    QTest::newRow("simplified Chinese") << u"veskaro_zh_CN.qm"_s << u"Hant-Hans"_s;
}

void TestReconst::translations() {
    QFETCH(QString, qm);
    QFETCH(QString, foreignScript);
    const QString binDir = qEnvironmentVariable("VESKARO_TEST_BIN_DIR");
    QVERIFY2(!binDir.isEmpty(), "VESKARO_TEST_BIN_DIR is not set");
    QTranslator translator;
    // The .qm files are loaded from the build's bin folder, and a failure names the full path that
    // was tried.
    QVERIFY2(translator.load(binDir + u"/bin/"_s + qm), qPrintable(binDir + u"/bin/"_s + qm));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QStringList faults;
    for (ResId res : Reconst::All) {
        // Reconst::text goes through the installed translator. A text counts as untranslated when
        // it is empty, or when translate, asked with the Reconst context and the entry's name as
        // disambiguation, finds no message and returns an empty string.
        const QString t = Reconst::text(res);
        const QString label = QString::fromLatin1(Reconst::name(res)) + u": "_s + t;
        // Some words are the same in Chinese as in Japanese (確認, 保存): what counts is that the
        // file has the message.
        if (t.isEmpty() ||
            translator.translate("Reconst", Reconst::source(res), Reconst::name(res)).isEmpty())
            faults << label + u" (untranslated)"_s;
        // The conversion runs a second time only to show the converted text in the fault.
        if (!foreignScript.isEmpty() && transliterate(qPrintable(foreignScript), t) != t)
            faults << label + u" (other script: "_s + transliterate(qPrintable(foreignScript), t) + u")"_s;
    }
    // The translator is removed before the verdict, so the check below sees the untranslated table
    // again.
    QCoreApplication::removeTranslator(&translator);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
    // Removing the translator brings the Japanese texts back at once.
    QCOMPARE(Reconst::text(ResId::ErrorMessage_Sub), u"エラー"_s);
}

void TestReconst::translationFiles_data() {
    QTest::addColumn<QString>("ts");
    QTest::addColumn<QString>("foreignScript");
    QTest::newRow("English") << u"veskaro_en.ts"_s << QString();
    QTest::newRow("traditional Chinese") << u"veskaro_zh_TW.ts"_s << u"Hans-Hant"_s;
    QTest::newRow("simplified Chinese") << u"veskaro_zh_CN.ts"_s << u"Hant-Hans"_s;
}

// Every text of every window, not only the string table: each message of the source language's
// file has a finished translation in the language's file, written in the language's own script.
void TestReconst::translationFiles() {
    QFETCH(QString, ts);
    QFETCH(QString, foreignScript);
    QString error;
    // veskaro_ja.ts is the reference: each of its messages must appear in the language's file with
    // the same context, source and comment.
    const QList<TsMessage> source = readTs(translationsFolder() + u"veskaro_ja.ts"_s, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<TsMessage> translated = readTs(translationsFolder() + ts, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!source.isEmpty());
    // The language menu names each language in its own words in every language.
    const QStringList languageNames = {u"English"_s, u"中国(简)"_s, u"中國(繁)"_s, u"日本語"_s};
    QStringList faults;
    for (const TsMessage &s : source) {
        const QString label =
            s.context + u" "_s + s.source + (s.comment.isEmpty() ? QString() : u" ("_s + s.comment + u")"_s);
        // A linear search for each message. Context, source and comment identify a message
        // together, so two messages with one source in one context are told apart by their
        // comment.
        const auto found = std::find_if(translated.begin(), translated.end(), [&](const TsMessage &t) {
            return t.context == s.context && t.source == s.source && t.comment == s.comment;
        });
        if (found == translated.end()) {
            faults << label + u": missing"_s;
            continue;
        }
        // A type attribute of any kind, or an empty translation, counts as not finished.
        if (!found->type.isEmpty() || found->translation.isEmpty()) faults << label + u": not finished"_s;
        if (languageNames.contains(s.source)) continue;
        if (!foreignScript.isEmpty() &&
            transliterate(qPrintable(foreignScript), found->translation) != found->translation)
            faults << label + u": other script in "_s + found->translation;
    }
    // Leftovers of texts the windows no longer have.
    for (const TsMessage &t : translated)
        if (t.type == u"obsolete"_s || t.type == u"vanished"_s)
            faults << t.context + u" "_s + t.source + u": "_s + t.type;
    // Faults from both passes are reported together, joined into one message. The second pass
    // walks the language's file alone, so it also reports leftovers that have no Japanese
    // counterpart.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
}

QTEST_GUILESS_MAIN(TestReconst)
#include "tst_reconst.moc"
