// Utility routines, the CP932 conversion and the modal-interaction seam.
#include "cp932.h"
#include "hostside.h"
#include "interaction.h"
#include "scriptedinteraction.h"
#include "utils.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

// Covers Replace, CP932 conversion, SHA1, VersionCheck, the path helpers, and both the scripted
// and real message boxes.
class TestUtils : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void replace_data();
    void replace();
    void cp932_data();
    void cp932();
    void sha1_data();
    void sha1();
    void versionCheck_data();
    void versionCheck();
    void mainPath();
    void specialFolder_data();
    void specialFolder();
    void scriptedMessages();
    void realQuestionBox_data();
    void realQuestionBox();
    void realErrorBoxLiftsStayOnTop();

private:
    // Lives for the whole test case. It is the config home that initTestCase points
    // XDG_CONFIG_HOME at and specialFolder writes into.
    QTemporaryDir m_config;
};

void TestUtils::initTestCase() {
    QVERIFY(m_config.isValid());
    // Set before any test function runs, so the documents-folder lookups read this temporary
    // config.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

// Replace matches the pattern regardless of case and leaves text outside matches as it was. It
// scans left to right past each replacement, so "aaaa" with "aa"→"a" gives two matches and "aa".
void TestUtils::replace_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");

    // After a match, the scan resumes after the replaced part and never rescans output.
    QTest::newRow("replacement not searched again")
        << QByteArray("aaaa") << QByteArray("aa") << QByteArray("a") << QByteArray("aa");
    QTest::newRow("[ver removed") << QByteArray("[ver2.0.28") << QByteArray("[ver") << QByteArray()
                                  << QByteArray("2.0.28");
    QTest::newRow("[VER removed") << QByteArray("[VER2.0.28") << QByteArray("[ver") << QByteArray()
                                  << QByteArray("2.0.28");
    QTest::newRow("mixed case pattern")
        << QByteArray("[vEr2") << QByteArray("[VeR") << QByteArray() << QByteArray("2");
    // An empty pattern returns the text unchanged, with no endless matching.
    QTest::newRow("empty pattern") << QByteArray("abc") << QByteArray() << QByteArray("x")
                                   << QByteArray("abc");
    QTest::newRow("case kept outside")
        << QByteArray("AbC-abc-ABC") << QByteArray("b") << QByteArray("_") << QByteArray("A_C-a_c-A_C");
    // "xax" gives "xaax": the inserted "aa" is not searched again.
    QTest::newRow("replacement holds pattern")
        << QByteArray("xax") << QByteArray("a") << QByteArray("aa") << QByteArray("xaax");
    // ア is 83 41: its trail byte is "A" and must not match.
    QTest::newRow("trail byte never matches")
        << toCp932(u"アa"_s) << QByteArray("a") << QByteArray("-") << toCp932(u"ア-"_s);
    // Matches whole CP932 characters. The full-width Ａ between the two 現場 stays as it is.
    QTest::newRow("double-byte pattern")
        << toCp932(u"現場Ａ現場"_s) << toCp932(u"現場"_s) << QByteArray("S") << toCp932(u"SＡS"_s);
}

void TestUtils::replace() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    QCOMPARE(Replace(text, pattern, replacement), expected);
}

// Pairs of text and CP932 bytes. cp932() checks both directions.
void TestUtils::cp932_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // Windows' table: 髙 is FB FC (not Python's EE E0), ① is 87 40.
    QTest::newRow("mixed") << u"漏洩検査器 PLX-240 ﾃｽﾄ 髙 ①"_s
                           << QByteArray::fromHex("9852896B8C9F8DB88AED20504C582D32343020C3BDC420FBFC208740");
    // The emoji is a surrogate pair but becomes a single "?", not two.
    QTest::newRow("emoji is one ?") << u"a😀b"_s << QByteArray("a?b");
    // © has no CP932 code and becomes "?".
    QTest::newRow("Latin-1 unmappable") << u"©"_s << QByteArray("?");
    QTest::newRow("Windows-only mappings") << u"∥－"_s << QByteArray::fromHex("8161817C");
    QTest::newRow("empty") << QString() << QByteArray();
}

// Converts the text, then decodes and re-encodes the bytes. In the emoji row the "?" decodes and
// re-encodes as itself.
void TestUtils::cp932() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toCp932(text), bytes);
    // The round trip must be lossless for bytes that toCp932 itself produced.
    QCOMPARE(toCp932(fromCp932(bytes)), bytes);
}

void TestUtils::sha1_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("digest");

    // The well-known SHA-1 of empty input, as lowercase hex.
    QTest::newRow("empty") << QString() << QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // The digest is taken over the CP932 bytes of the text, not its UTF-8 form.
    QTest::newRow("CP932 bytes") << u"漏洩検査器 PLX-240 ﾃｽﾄ 髙 ①"_s
                                 << QByteArray("25041b5d20f456da06fe4f3b0d18eafb8d396060");
}

void TestUtils::sha1() {
    QFETCH(QString, text);
    QFETCH(QByteArray, digest);
    QCOMPARE(SHA1(toCp932(text)), digest);
}

void TestUtils::versionCheck_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("expected");

    const QString self = QCoreApplication::applicationFilePath();
    const QString four = QStringLiteral(VESKARO_VERSION);
    const QString three = four.section(QLatin1Char('.'), 0, 2);
    QTest::newRow("own, three parts") << self << 0 << three;
    QTest::newRow("own, four parts") << self << 1 << four;
    // Only form 0 shortens the version: -7 gives all four parts.
    QTest::newRow("own, any other form") << self << -7 << four;
    QTest::newRow("other file, three") << QStringLiteral("/bin/sh") << 0 << QStringLiteral("0.0.0.0");
    QTest::newRow("other file, four") << QStringLiteral("/bin/sh") << 1 << QStringLiteral("0.0.0.0");
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/x.exe") << 0 << QStringLiteral("0.0.0.0");
    QTest::newRow("empty path") << QString() << 1 << QStringLiteral("0.0.0.0");
}

void TestUtils::versionCheck() {
    QFETCH(QString, path);
    QFETCH(int, form);
    QFETCH(QString, expected);
    QCOMPARE(VersionCheck(form, path), expected);
}

// The program's folder, always with a trailing '/'.
void TestUtils::mainPath() {
    QCOMPARE(GetMainPath(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

// The folder name passes through CP932, so Japanese is kept while a character outside CP932
// becomes "?". A '/' is appended.
void TestUtils::specialFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << u"Docs"_s << u"Docs/"_s;
    QTest::newRow("Japanese kept") << u"書類"_s << u"書類/"_s;
    // The emoji comes back as "?", so the result names a folder that differs from docs.
    QTest::newRow("outside CP932 replaced") << u"Docs😀"_s << u"Docs?/"_s;
}

void TestUtils::specialFolder() {
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString docs = home.path() + QLatin1Char('/') + folder;
    // Points the documents-folder setting in the temporary config at docs, which lies in a
    // throwaway home.
    setDocumentsFolder(m_config.path(), docs);

    QCOMPARE(GetSpecialFolder(SpecialFolder::Documents), home.path() + QLatin1Char('/') + expected);
    // An unknown folder id gives an empty string.
    QCOMPARE(GetSpecialFolder(-1), QString());
}

// The guard installs the script for this scope. Answers are used in order: the first question gets
// true, the second false. ErrorMessage takes no answer.
void TestUtils::scriptedMessages() {
    ScriptedInteraction script;
    InteractionGuard guard(&script);
    // Queued answers are used first in, first out.
    script.answerQuestion(true);
    script.answerQuestion(false);

    QVERIFY(QuestionMessageOk(u"開始しますか？"_s, u"確認"_s));
    QVERIFY(!QuestionMessageOk(u"終了しますか？"_s, u"確認"_s));
    // Recorded as a request but uses no queued answer, so scriptDone is true once both answers are
    // taken.
    ErrorMessage(u"書き込みが出来ません"_s, u"エラー"_s);
    QVERIFY(script.scriptDone());
    // No answer left: the question is refused and reported.
    QVERIFY(!QuestionMessageOk(u"x"_s, u"確認"_s));
    // The refused question is the only unexpected call, and it is still recorded as the fourth
    // request.
    QCOMPARE(script.unexpected().size(), 1);

    const auto &r = script.requests();
    // Three scripted calls plus the refused one.
    QCOMPARE(r.size(), 4);
    QCOMPARE(r[1].text, u"終了しますか？"_s);
    QCOMPARE(r[2].kind, ScriptedInteraction::Kind::Error);
    QCOMPARE(r[2].caption, u"エラー"_s);
}

// Closing the box without a button must count the same as Cancel.
void TestUtils::realQuestionBox_data() {
    QTest::addColumn<int>("action"); // 0 OK, 1 Cancel, 2 close the box
    QTest::addColumn<bool>("expected");
    QTest::newRow("OK") << 0 << true;
    QTest::newRow("Cancel") << 1 << false;
    QTest::newRow("closed") << 2 << false;
}

// The zero-delay timer fires once the box's modal loop is running. It records the box's title,
// text, icon and buttons, then clicks or closes it.
void TestUtils::realQuestionBox() {
    QFETCH(int, action);
    QFETCH(bool, expected);
    QtInteraction real;
    QStringList seen;
    // If the timer finds no modal box, it records that instead, and the QCOMPARE below fails with
    // that text.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            seen << QStringLiteral("no message box");
            return;
        }
        seen << box->windowTitle() << box->text();
        seen << QString::number(box->icon()) << QString::number(int(box->standardButtons()));
        if (action == 0)
            box->button(QMessageBox::Ok)->click();
        else if (action == 1)
            box->button(QMessageBox::Cancel)->click();
        else
            box->close();
    });
    // Blocks until the timer's handler answers or closes the box.
    QCOMPARE(real.question(u"開始しますか？"_s, u"確認"_s), expected);
    QCOMPARE(seen, QStringList({u"確認"_s, u"開始しますか？"_s, QString::number(QMessageBox::Question),
                                QString::number(int(QMessageBox::Ok | QMessageBox::Cancel))}));
}

// While the error box is open, a stays-on-top window loses that flag. Afterwards the flag is back
// and the window is still visible.
void TestUtils::realErrorBoxLiftsStayOnTop() {
    QWidget onTop;
    onTop.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    onTop.show();
    QtInteraction real;
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            seen << QStringLiteral("no message box");
            return;
        }
        seen << QString::number(box->icon()) << QString::number(int(box->standardButtons()));
        // Read while the box is open, which is when the flag must be off.
        seen << (onTop.windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? u"on top"_s : u"lifted"_s);
        box->button(QMessageBox::Ok)->click();
    });
    real.error(u"書き込みが出来ません"_s, u"エラー"_s);
    QCOMPARE(seen, QStringList({QString::number(QMessageBox::Critical), QString::number(int(QMessageBox::Ok)),
                                u"lifted"_s}));
    // Restored after the box closes.
    QVERIFY(onTop.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(onTop.isVisible());
}

// QTEST_MAIN rather than the guiless form, because these tests create widgets and message boxes.
QTEST_MAIN(TestUtils)
#include "tst_utils.moc"
