// Operates a running Veskaro from inside its process, as an inspector would from outside: through
// the windows' Qt object names, the standard message boxes and Qt's own file dialog. Loaded as a
// Qt generic plugin (QT_QPA_GENERIC_PLUGINS=veskaro-window-driver, its folder on QT_PLUGIN_PATH)
// into the installed program, it is never part of the installation.
//
// VESKARO_DRIVE_SAVE names the workbook to save, VESKARO_DRIVE_PORT the COM port to pick. The
// driver picks the port, types the three names, starts reception (OK to the question), waits for
// reception to end by itself at the judgement, saves through the save button and the file dialog,
// and quits through the window's close (OK to the question). It reports on stderr, one line
// each: "driver: received", "driver: saved PATH", and "driver: failed WHY" when something does
// not come within its time.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

QWidget *mainWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("TMainForm") && w->isVisible()) return w;
    return nullptr;
}

template <typename T> T *named(const char *name) {
    QWidget *w = mainWindow();
    return w ? w->findChild<T *>(QLatin1String(name)) : nullptr;
}

void report(const QString &line) {
    std::fprintf(stderr, "driver: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

class Driver : public QObject {
public:
    Driver() {
        m_save = qEnvironmentVariable("VESKARO_DRIVE_SAVE");
        m_clock.start();
        connect(&m_tick, &QTimer::timeout, this, [this] { step(); });
        m_tick.start(100);
    }

private:
    enum class Stage { Window, Question, Receiving, SaveDialog, Saving, Quit, Done };

    bool okTo(QMessageBox::StandardButton answer) {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->button(answer)) return false;
        box->button(answer)->click();
        return true;
    }

    void fail(const QString &why) {
        report(QStringLiteral("failed ") + why);
        m_stage = Stage::Done;
        QApplication::exit(3);
    }

    void step() {
        if (m_stage == Stage::Done) return;
        if (m_clock.elapsed() > 180000) {
            QWidget *modal = QApplication::activeModalWidget();
            return fail(QStringLiteral("no end within 180 s, at stage %1, modal %2 %3")
                            .arg(int(m_stage))
                            .arg(modal ? QString::fromLatin1(modal->metaObject()->className())
                                       : QStringLiteral("none"),
                                 modal ? modal->windowTitle() : QString()));
        }
        switch (m_stage) {
        case Stage::Window: {
            // The window checks the data folder and the journal once it is up: the inspector starts
            // when the window has been quiet for a second.
            auto *start = named<QToolButton>("StartTB");
            if (!start || !start->isEnabled() || QApplication::activeModalWidget()) {
                m_quietSince = -1;
                return;
            }
            if (m_quietSince < 0) m_quietSince = m_clock.elapsed();
            if (m_clock.elapsed() - m_quietSince < 1000) return;
            // The port as the inspector picks it in COM-PORT (the choice is stored).
            if (const int port = qEnvironmentVariableIntValue("VESKARO_DRIVE_PORT"); port > 0) {
                auto *ports = named<QComboBox>("RsPortCB");
                ports->setCurrentIndex(port - 1);
                emit ports->activated(port - 1);
            }
            named<QComboBox>("SiteNameCB")->setEditText(QStringLiteral("現場 W"));
            named<QComboBox>("RidgeNumCB")->setEditText(QStringLiteral("B棟"));
            named<QComboBox>("PersonNameCB")->setEditText(QStringLiteral("佐藤"));
            m_stage = Stage::Question;
            // The question is modal: it is answered from the next ticks.
            QTimer::singleShot(0, start, &QToolButton::click);
            return;
        }
        case Stage::Question:
            if (okTo(QMessageBox::Ok)) m_stage = Stage::Receiving;
            return;
        case Stage::Receiving: {
            auto *start = named<QToolButton>("StartTB");
            if (QWidget *modal = QApplication::activeModalWidget()) {
                // The progress window of the start is modal for a moment; a message box is a fault.
                if (auto *box = qobject_cast<QMessageBox *>(modal))
                    return fail(QStringLiteral("message during reception: ") + box->text());
                return;
            }
            if (!start || !start->isEnabled()) return;
            report(QStringLiteral("received"));
            m_stage = Stage::SaveDialog;
            QTimer::singleShot(0, named<QToolButton>("XlsSaveTB"), &QToolButton::click);
            return;
        }
        case Stage::SaveDialog: {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) return;
            // As typed by hand: the folder, then the name in the dialog's name field.
            dialog->setDirectory(QFileInfo(m_save).absolutePath());
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(QFileInfo(m_save).fileName());
            else
                dialog->selectFile(m_save);
            m_stage = Stage::Saving;
            static_cast<QDialog *>(dialog)->accept(); // public there, protected in QFileDialog
            report(QStringLiteral("save dialog answered ") + dialog->selectedFiles().join(QLatin1Char(',')));
            return;
        }
        case Stage::Saving:
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                return fail(QStringLiteral("message after saving: ") + box->text());
            if (!QFileInfo::exists(m_save) || !named<QToolButton>("XlsSaveTB")->isEnabled()) return;
            report(QStringLiteral("saved ") + m_save);
            m_stage = Stage::Quit;
            QTimer::singleShot(0, mainWindow(), &QWidget::close);
            return;
        case Stage::Quit:
            if (okTo(QMessageBox::Ok)) m_stage = Stage::Done;
            return;
        case Stage::Done:
            return;
        }
    }

    Stage m_stage = Stage::Window;
    qint64 m_quietSince = -1;
    QString m_save;
    QElapsedTimer m_clock;
    QTimer m_tick;
};

} // namespace

class WindowDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowdriver.json")
public:
    QObject *create(const QString &, const QString &) override { return new Driver; }
};

#include "windowdriver.moc"
