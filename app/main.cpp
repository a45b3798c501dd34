#include "form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarnik1"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zarnik1.ico")));
    installRussianTranslations(app);

    Form1 form;
    form.show();
    return QApplication::exec();
}
