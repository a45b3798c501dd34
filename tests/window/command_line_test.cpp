// The real zarnik1 started from a terminal with options: --help and --version answer and exit
// without a display, and an option nobody knows is refused.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// Starts the built program as a separate process for each row of a table and compares its standard
// error, exit status and standard output with the row. The environment is built afresh, so the
// result depends on the row's arguments and Qt platform and not on the caller's desktop. Rows that
// expect an answer name xcb, so they pass only if the program answers before Qt starts.
class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void answersOrRefuses_data();
    void answersOrRefuses();
};

void CommandLineTest::answersOrRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The Qt platform the program is started on: xcb with no display fails as soon as Qt starts.
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString usage = QStringLiteral("Usage: zarnik1 [QT-OPTION]... [FILE.ifs]...\n");
    const QString version = QStringLiteral("zarnik1 " ZARNIK_VERSION "\n");
    QTest::newRow("help") << QStringList{"--help"} << "xcb" << 0 << usage << "";
    QTest::newRow("short help") << QStringList{"-h"} << "xcb" << 0 << usage << "";
    QTest::newRow("help after a file") << QStringList{"fern.ifs", "--help"} << "xcb" << 0 << usage << "";
    QTest::newRow("version") << QStringList{"--version"} << "xcb" << 0 << version << "";
    // The first option decides: --version is answered with status 0 and the unknown option behind
    // it is never reported.
    QTest::newRow("version before an unknown option")
        << QStringList{"--version", "--bogus"} << "xcb" << 0 << version << "";
    // Offscreen lets Qt start without a display, so a failing platform cannot hide the refusal.
    QTest::newRow("unknown long option") << QStringList{"--bogus"} << "offscreen" << 2 << ""
                                         << "zarnik1: unrecognized option '--bogus' (try 'zarnik1 --help')\n";
    QTest::newRow("unknown short option after a file") << QStringList{"fern.ifs", "-x"} << "offscreen" << 2 << ""
                                                       << "zarnik1: unrecognized option '-x' (try 'zarnik1 --help')\n";
    // The environment says xcb, which would fail, so the expected message appears only if
    // -platform offscreen took effect first.
    QTest::newRow("Qt's own option is not unknown, an unknown one after it is")
        << QStringList{"-platform", "offscreen", "--bogus"} << "xcb" << 2 << ""
        << "zarnik1: unrecognized option '--bogus' (try 'zarnik1 --help')\n";
}

void CommandLineTest::answersOrRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // Nothing of the caller's environment but the path and the sanitizers' settings: no display,
    // no Qt settings that could add messages.
    const QProcessEnvironment caller = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const char *name : {"PATH", "LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (caller.contains(QLatin1String(name)))
            environment.insert(QLatin1String(name), caller.value(QLatin1String(name)));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Declared before the process, so the folder outlives it.
    const QTemporaryDir home;
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZARNIK_WINDOW_PROGRAM), arguments);
    QVERIFY(program.waitForStarted());
    // A hung program is killed and then waited for, so that no running process is left when
    // QProcess is destroyed.
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("the program did not end");
    }
    const QString printed = QString::fromUtf8(program.readAllStandardOutput());
    // Standard error comes first, so a program that failed early shows its message and not just a
    // wrong status. The exit code means something only after a normal exit.
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), err);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    // The row holds just the first line of the help, so the output is compared as a prefix; other
    // output must match whole.
    if (status == 0 && out.startsWith(QLatin1String("Usage:"))) {
        QVERIFY2(printed.startsWith(out), qPrintable(printed));
        // Wrapped as a terminal shows it.
        for (const QString &line : printed.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 80, qPrintable(line));
    } else {
        QCOMPARE(printed, out);
    }
}

// The test process needs an event loop for QProcess but no display of its own.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
