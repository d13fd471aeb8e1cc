#include "mainform.h"
#include "memorypolicy.h"
#include "systemsound.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <cstdio>
#include <exception>

namespace {

// An error that escapes an event handler is shown in a standard error box and the program
// goes on, as the inspector would expect from a desktop program.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            showError(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            showError(QString());
        }
        return false;
    }

private:
    static void showError(const QString &text) {
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), text);
    }
};

} // namespace

int main(int argc, char *argv[]) {
    KeepFreedMemory();
    TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Veskaro"));
    // Qt has taken its own options (-platform and the like) from the arguments by now. A relative
    // workbook is taken from where the program was started: the main window moves the current
    // folder to the program's own.
    const StartArguments start = ParseStartArguments(QApplication::arguments(), QDir::currentPath());
    if (start.action == StartArguments::Action::Help) {
        std::fputs(qPrintable(StartUsage()), stdout);
        return 0;
    }
    if (start.action == StartArguments::Action::Usage) {
        std::fprintf(stderr, "veskaro: %s\n%s", qPrintable(start.error), qPrintable(StartUsage()));
        return 2;
    }
    setSound(makeSystemSound());
    TMainForm form;
    if (!start.file.isEmpty()) form.LoadFileOnStart(start.file);
    return app.exec();
}
