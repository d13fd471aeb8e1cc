// A stand-in for a program that a window starts (the main program opened from the register):
// appends each argument it gets, one per line, to the file that VESKARO_STANDIN_LOG names.
#include <QCoreApplication>
#include <QFile>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QFile log(qEnvironmentVariable("VESKARO_STANDIN_LOG"));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) return 1;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (const QString &arg : args)
        log.write(arg.toUtf8() + '\n');
    return 0;
}
