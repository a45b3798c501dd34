#include "form1.h"

#include <QApplication>

// zarnik1 [FILE.ifs ...]: the window, with the entries of the IFS files added to its list.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarnik1"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zarnik1.ico")));
    installRussianTranslations(app);

    Form1 form;
    form.show();
    // After show, so that a message about a file that cannot be read stands over the window. Qt
    // has taken its own options out of the arguments; what is left names files.
    form.openFiles(QApplication::arguments().mid(1));
    return QApplication::exec();
}
