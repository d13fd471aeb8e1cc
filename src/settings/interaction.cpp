/*
 * Runs every modal dialog of the program through a swappable Interaction, with Qt dialogs as the
 * default. current() returns the pointer held in an atomic, or a function-local QtInteraction when
 * none is set. setCurrent swaps in a new one and returns the old one, so InteractionGuard can
 * restore it. Each QtInteraction dialog is parented to the active window. The error box first
 * takes stay-on-top off the visible top-level windows and puts it back once the box closes.
 */
#include "interaction.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

#include <atomic>

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

namespace {

// Null means no override is installed. The atomic exchange hands back the previous pointer in a
// single step.
std::atomic<Interaction *> g_current{nullptr};

QWidget *dialogParent() {
    // When no window of the program is active this is null, and the dialog then opens without a
    // parent.
    return QApplication::activeWindow();
}

// An error box must not hide behind the program's stay-on-top windows: they lose that state
// while the box is up and get it back afterwards.
class StayOnTopPause {
public:
    StayOnTopPause() {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            if (w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
                // Held as QPointer: a window destroyed while the box is up turns null and is
                // skipped on restore.
                m_windows.append(w);
                setStaysOnTop(w, false);
            }
        }
    }
    ~StayOnTopPause() {
        for (const QPointer<QWidget> &w : std::as_const(m_windows))
            if (w) setStaysOnTop(w, true);
    }
    StayOnTopPause(const StayOnTopPause &) = delete;
    StayOnTopPause &operator=(const StayOnTopPause &) = delete;

private:
    static void setStaysOnTop(QWidget *w, bool on) {
        // Changing window flags hides the window; show it again in place.
        w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        w->show();
    }
    QList<QPointer<QWidget>> m_windows;
};

} // namespace

Interaction &Interaction::current() {
    // Built on the first call and kept to program end. It answers whenever no override is
    // installed.
    static QtInteraction real;
    Interaction *i = g_current.load();
    return i ? *i : real;
}

Interaction *Interaction::setCurrent(Interaction *interaction) {
    // Handing back the previous one lets guards nest and unwind in reverse order.
    return g_current.exchange(interaction);
}

bool QtInteraction::question(const QString &text, const QString &caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    dialogParent());
    box.setDefaultButton(QMessageBox::Ok);
    // Escape and closing the box both count as Cancel, so only an explicit OK returns true.
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void QtInteraction::error(const QString &text, const QString &caption) {
    // Declared before the box, so the box is destroyed first and the windows regain stay-on-top
    // only after it is gone.
    StayOnTopPause pause;
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, dialogParent());
    box.exec();
}

// With no overwrite prompt, a chosen file that already exists is returned as it is, and the caller
// decides what to do with it.
QString QtInteraction::saveFileName(const QString &caption, const QString &dir, const QString &filter) {
    // Qt's own dialogs everywhere, so the program looks and can be driven the same on every desktop.
    return QFileDialog::getSaveFileName(dialogParent(), caption, dir, filter, nullptr,
                                        QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
}

QString QtInteraction::openFileName(const QString &caption, const QString &dir, const QString &filter) {
    return QFileDialog::getOpenFileName(dialogParent(), caption, dir, filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString QtInteraction::folder(const QString &caption, const QString &dir) {
    return QFileDialog::getExistingDirectory(dialogParent(), caption, dir,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

bool QtInteraction::print(QPrinter &printer) {
    QPrintDialog dialog(&printer, dialogParent());
    return dialog.exec() == QDialog::Accepted;
}
