#pragma once

#include "hostside.h"

#include "mainform.h"
#include "regfile.h"
#include "scriptedinteraction.h"
#include "sound.h"
#include "ui_mainform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The bytes of a file, empty when it cannot be read.
inline QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below folder with its bytes, so that "nothing changed, nothing left behind" is one
// comparison.
inline QMap<QString, QByteArray> snapshot(const QString &folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, fileBytes(path));
    }
    return files;
}

// A kPa inspection of `samples` samples one second apart from `start`, through the four phases,
// as a reception leaves it (the unit set as the tester's register row sets it).
inline void fillKpaInspection(TMainForm &f, double start, int samples) {
    TesterStatus &s = f.status();
    s.UnitCode = 0;
    s.Mode = 2;
    s.Judgement = 1;
    s.DeviceVersion = "1.0";
    f.ApplyUnitDisplay(true);
    for (int i = 0; i < samples; ++i)
        f.AddDataItem(1 + i * 4 / samples, start + i / 86400.0, 100.0 + i * 0.5);
    f.ui()->SiteNameCB->setEditText(QStringLiteral("S"));
}

// The message shown once a reception when the recovery journal cannot be written.
inline const QString JournalWriteErrorText = QStringLiteral(
    "復元用の記録が書き込めません。受信は続けますが、異常終了した場合は検査データを復元できません。");

// Receive start answered with OK, and reception from the tester until it has ended by itself,
// with a second more for the journal's last sync; false when it does not end within 30 s.
inline bool receiveWholeInspection(TMainForm &f, ScriptedInteraction &dialogs) {
    dialogs.answerQuestion(true);
    f.StartTBClick();
    if (!QTest::qWaitFor([&f] { return f.view().JudgIndex >= 0 && f.ui()->StartTB->isEnabled(); }, 33000))
        return false;
    QTest::qWait(1500);
    return true;
}

// Beeps recorded instead of played.
class RecordingSound : public ISound {
public:
    explicit RecordingSound(QList<QPair<int, int>> &log) : m_log(log) {}
    void beep(int hz, int ms) override { m_log.append({hz, ms}); }

private:
    QList<QPair<int, int>> &m_log;
};

// A fresh config folder, scripted dialogs and recorded beeps for each test; the main window is
// made on demand after the test has written the settings it needs.
class AppFixture {
public:
    AppFixture() : m_guard(&dialogs) {
        freshSettings(m_config.path());
        setSound(std::make_unique<RecordingSound>(beeps));
        storeInt(QStringLiteral("LangType"), 1041); // the built-in texts
        // A data folder that exists, so that the settings dialog does not open by itself.
        QDir().mkpath(dataFolder());
        storeStr(QStringLiteral("DataFolder"), dataFolder());
    }

    QString dataFolder() const { return m_config.path() + QStringLiteral("/data/"); }

    void storeStr(const QString &name, const QString &value) {
        TRegFile store(QStringLiteral("Software\\Korvel\\Veskaro"));
        store.SetKeyStr(QStringLiteral("System"), name, value);
    }
    ~AppFixture() {
        form.reset();
        setSound(nullptr);
    }

    QString configPath() const { return m_config.path(); }

    void storeInt(const QString &name, int value) {
        TRegFile store(QStringLiteral("Software\\Korvel\\Veskaro"));
        store.SetKeyInt(QStringLiteral("System"), name, value);
    }

    // Port n leads nowhere: its link points at a device that does not exist.
    void deadPort(int n) {
        const QString dir = m_config.path() + QStringLiteral("/Korvel/ports");
        QDir().mkpath(dir);
        QFile::link(QStringLiteral("/nonexistent/tty"), dir + QStringLiteral("/COM%1").arg(n));
    }

    TMainForm &make() {
        form = std::make_unique<TMainForm>();
        QSignalSpy refreshed(form.get(), &TMainForm::refreshed);
        refreshed.wait(3000);
        return *form;
    }

    ScriptedInteraction dialogs;
    QList<QPair<int, int>> beeps;
    std::unique_ptr<TMainForm> form;

private:
    QTemporaryDir m_config;
    InteractionGuard m_guard;
};
