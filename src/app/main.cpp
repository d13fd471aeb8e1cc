#include "mainform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Veskaro"));
    TMainForm form;
    form.show();
    return app.exec();
}
