#include "alsasound.h"
#include "mainform.h"
#include "memorypolicy.h"
#include "sound.h"

#include <QApplication>
#include <QMessageBox>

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
    setSound(std::make_unique<AlsaSound>());
    TMainForm form;
    return app.exec();
}
