#include "form1.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *Usage = "Usage: zarnik1 [QT-OPTION]... [FILE.ifs]...\n"
                              "Draws fractals of iterated function systems by random iteration, in a window:\n"
                              "the seven of its list, and the entries of the IFS files named, added to it.\n"
                              "\n"
                              "  -h, --help     show this help and exit\n"
                              "      --version  show the version and exit\n"
                              "      --         take what follows as files, even a name that starts with -\n"
                              "\n"
                              "Qt's own options, such as -platform NAME, -display DISPLAY or -style STYLE, are\n"
                              "taken as every Qt program takes them.\n"
                              "\n"
                              "zarnik1-render(1) draws the same pictures without a window, into PNG files.\n"
                              "Exit status: 0 when the window is closed, 2 for bad usage.\n";

// --help and --version are answered before Qt starts, so that they need no display. Returns the
// exit status of an answer given, else -1.
int answerAtOnce(int argc, char *argv[])
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("zarnik1 " ZARNIK_VERSION);
            return 0;
        }
    }
    return -1;
}

} // namespace

// zarnik1 [FILE.ifs ...]: the window, with the entries of the IFS files added to its list.
int main(int argc, char *argv[])
{
    if (const int status = answerAtOnce(argc, argv); status >= 0)
        return status;

    QApplication app(argc, argv);
    // Qt has taken its own options out of the arguments; what is left names files, and an option
    // left is one nobody knows.
    QStringList files = QApplication::arguments().mid(1);
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (files[i] == QLatin1String("--")) {
            files.remove(i);
            break;
        }
        if (files[i].size() > 1 && files[i].startsWith(QLatin1Char('-'))) {
            std::fprintf(stderr, "zarnik1: unrecognized option '%s' (try 'zarnik1 --help')\n",
                         files[i].toLocal8Bit().constData());
            return 2;
        }
    }

    QApplication::setApplicationName(QStringLiteral("zarnik1"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zarnik1.ico")));
    installRussianTranslations(app);

    Form1 form;
    form.show();
    // After show, so that a message about a file that cannot be read stands over the window.
    form.openFiles(files);
    return QApplication::exec();
}
