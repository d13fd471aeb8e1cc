// `cmake --install` into a scratch prefix: the programs, translations, launcher and icon in their
// places, the launcher naming what is installed, and the program finding its translations there
// as well as beside itself in the build tree.
#include "langtype.h"
#include "mainform.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Installs once in initTestCase into a scratch prefix that is deleted with the object. Every later
// slot inspects that tree.
class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir m_prefix;
    // Ends with a slash, which the translation rows compare as part of the string.
    QString m_buildBin;

    // installed("bin/veskaro") gives "<prefix>/bin/veskaro".
    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

private slots:
    // A failure here skips every test, since nothing was installed.
    void initTestCase() {
        QVERIFY(m_prefix.isValid());
        const QString build = qEnvironmentVariable("VESKARO_TEST_BIN_DIR");
        m_buildBin = build + QStringLiteral("/bin/");
        QProcess cmake;
        // Merged channels, so readAll below returns cmake's whole output as the failure message.
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(qEnvironmentVariable("VESKARO_CMAKE"),
                    {QStringLiteral("--install"), build, QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY(cmake.waitForFinished(120000));
        QVERIFY2(cmake.exitCode() == 0, cmake.readAll().constData());
    }

    // Fifteen rows: four programs, four translations, the launcher, four icons and two guide
    // files.
    void files_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("executable");
        for (const char *program : {"veskaro", "veskaro-tester", "veskaro-verify", "veskaro-register"})
            QTest::newRow(program) << QStringLiteral("bin/") + QLatin1String(program) << true;
        for (const char *lang : {"ja", "en", "zh_TW", "zh_CN"})
            QTest::newRow(lang)
                << QStringLiteral("share/veskaro/translations/veskaro_%1.qm").arg(QLatin1String(lang))
                << false;
        QTest::newRow("launcher") << "share/applications/veskaro.desktop" << false;
        QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/veskaro.svg" << false;
        for (const char *size : {"48x48", "128x128", "256x256"})
            QTest::newRow(size)
                << QStringLiteral("share/icons/hicolor/%1/apps/veskaro.png").arg(QLatin1String(size))
                << false;
        QTest::newRow("guide") << "share/doc/veskaro/README.md" << false;
        QTest::newRow("guide's screenshot") << "share/doc/veskaro/docs/main-window.png" << false;
    }

    void files() {
        QFETCH(QString, file);
        QFETCH(bool, executable);
        const QFileInfo info(installed(file));
        QVERIFY2(info.isFile(), qPrintable(file));
        // Compared both ways, so a data file with the executable bit fails too.
        QCOMPARE(info.isExecutable(), executable);
    }

    // The launcher starts an installed program and names an installed icon.
    void launcher() {
        // The .desktop file is read as INI, and its keys sit in the "Desktop Entry" group.
        QSettings desktop(installed(QStringLiteral("share/applications/veskaro.desktop")),
                          QSettings::IniFormat);
        desktop.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(desktop.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
        // Exec is joined to bin/ as it stands. It must be a bare program name with no arguments:
        // "veskaro" becomes bin/veskaro.
        QVERIFY(
            QFileInfo(installed(QStringLiteral("bin/") + desktop.value(QStringLiteral("Exec")).toString()))
                .isExecutable());
        QCOMPARE(desktop.value(QStringLiteral("Icon")).toString(), QStringLiteral("veskaro"));
        QCOMPARE(desktop.value(QStringLiteral("Terminal")).toString(), QStringLiteral("false"));
    }

    // Shows that the installed copy starts from its new place, not just that the file exists.
    void installedProgramRuns() {
        QProcess p;
        p.start(installed(QStringLiteral("bin/veskaro-verify")), {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        // Exact output: the name, a space, the build's VESKARO_VERSION and one newline.
        QCOMPARE(p.readAllStandardOutput(), QByteArray("veskaro-verify " VESKARO_VERSION "\n"));
    }

    // Runs after initTestCase, so m_buildBin is already set.
    void translationFolder_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("expected");
        // A build-tree program finds its .qm files in its own folder.
        QTest::newRow("build tree: beside the program") << m_buildBin << m_buildBin;
        // An installed program in bin/ looks in the sibling share/veskaro/translations/.
        QTest::newRow("installed: share/veskaro/translations")
            << installed(QStringLiteral("bin/")) << installed(QStringLiteral("share/veskaro/translations/"));
        // A folder with neither layout gets itself back.
        QTest::newRow("none anywhere: the program's folder")
            << installed(QStringLiteral("share/applications/"))
            << installed(QStringLiteral("share/applications/"));
    }

    void translationFolder() {
        QFETCH(QString, programFolder);
        QFETCH(QString, expected);
        // The trailing slash is part of each expected string.
        QCOMPARE(TranslationFolderFor(programFolder), expected);
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
