// The window with IFS files: opened from the command line's list of files and by dropping them,
// their entries in the list; and the picture leaving the window, copied and saved.

#include "form1fixture.h"
#include "updownwidget.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const Fern = "Barnsley fern {\n"
                         "  0     0     0     0.16 0 0    0.01\n"
                         "  0.85  0.04 -0.04  0.85 0 1.6  0.85\n"
                         "  0.2  -0.26  0.23  0.22 0 1.6  0.07\n"
                         " -0.15  0.28  0.26  0.24 0 0.44 0.07\n"
                         "}\n";

using Files = QList<QPair<QString, QByteArray>>;

// The fern's maps as `name`.
QByteArray fernCalled(const char *name)
{
    return QByteArray(Fern).replace("Barnsley fern", name);
}

} // namespace

// QObject must be the first base for moc. The form, the collected messages and helpers such as
// choose() and clickRefresh() come from the fixture.
class FilesTest : public QObject, private Form1Fixture
{
    Q_OBJECT

private:
    // Made anew for each row, so rows can reuse names like a.ifs without meeting each other's
    // files.
    std::unique_ptr<QTemporaryDir> dir;
    // What the save dialog was offered, and what it answers.
    QString proposed;
    // Empty stands for a cancelled dialog.
    QString answer;

    // Returns the full path. The file is closed on return, so its contents are on disk before the
    // window opens it, and writing the same name again replaces it. A failure ends the whole
    // program, because QVERIFY cannot return from a function that has a result.
    QString write(const QString &name, const QByteArray &contents)
    {
        QFile file(dir->filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    // The texts after the seven presets, in list order.
    QStringList addedTexts() const
    {
        QStringList texts;
        for (int i = 7; i < form->Combo1->count(); ++i)
            texts << form->Combo1->itemText(i);
        return texts;
    }

    // Sends a drag carrying `urls` over the window, then drops it; returns whether it was taken.
    bool drop(QWidget *target, const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        // The first URL also travels as plain text, so a line edit that handled the drop itself
        // would insert it. The test of drop targets looks for that.
        data.setText(urls.isEmpty() ? QString() : urls.first().toString());
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // A widget that refuses the drag gets no drop from Qt, so none is sent here either.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

private slots:
    // The dialog can be replaced only after open() has made the form. Both strings are cleared so
    // that no row sees a name left by the one before.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        proposed.clear();
        answer.clear();
        open();
        form->setSaveDialog([this](const QString &offered) {
            proposed = offered;
            return answer;
        });
    }

    // The window goes first, while the folder its files came from still exists.
    void cleanup()
    {
        close();
        dir.reset();
    }

    // The entries files add to the list, and the one message box for those that cannot be used.
    void openFiles_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QStringList>("listed");
        // One pattern a line of the message box, in order; none: no message box.
        QTest::addColumn<QStringList>("problems");

        // Thirteen numbers in a map, where a flat one has six or seven.
        const QByteArray threeD = "Cube (3D) {\n 1 0 0 0 1 0 0 0 1 0 0 0 1\n}\n";
        QTest::newRow("good file") << Files{{"a.ifs", Fern}} << QStringList{"Barnsley fern"} << QStringList{};
        QTest::newRow("entries in file order")
            << Files{{"a.ifs", fernCalled("One") + fernCalled("Two") + fernCalled("Three")}}
            << QStringList{"One", "Two", "Three"} << QStringList{};
        QTest::newRow("files in order") << Files{{"b.ifs", fernCalled("B")}, {"a.ifs", fernCalled("A")}}
                                        << QStringList{"B", "A"} << QStringList{};
        QTest::newRow("3-D entry not listed")
            << Files{{"a.ifs", threeD + Fern}} << QStringList{"Barnsley fern"} << QStringList{};
        // The file is read without a syntax error but gives nothing to list, so it has a message
        // of its own. With a flat entry beside the 3-D one, as in the row before, there is no
        // message.
        QTest::newRow("only 3-D entries")
            << Files{{"cube.ifs", threeD}} << QStringList{} << QStringList{"^В файле «.*cube\\.ifs» нет фракталов"};
        // Only the names that clash get their file's name added; Other stays as it is.
        QTest::newRow("same name in two files")
            << Files{{"a.ifs", fernCalled("Fern")}, {"b.ifs", fernCalled("Fern") + fernCalled("Other")}}
            << QStringList{"Fern (a.ifs)", "Fern (b.ifs)", "Other"} << QStringList{};
        // A preset's name counts as taken, but only the added entry changes its text.
        QTest::newRow("a preset's name") << Files{{"a.ifs", fernCalled("Мопс")}} << QStringList{"Мопс (a.ifs)"}
                                         << QStringList{};
        // The file's name cannot tell these two apart, so the full path and the entry's place in
        // the file are added. %1 stands for the folder, which does not exist yet when the rows are
        // built.
        QTest::newRow("same name twice in one file")
            << Files{{"a.ifs", fernCalled("Fern") + fernCalled("Fern")}}
            << QStringList{"Fern (%1/a.ifs, 1)", "Fern (%1/a.ifs, 2)"} << QStringList{};
        // The second opening of the same path adds nothing, so the name needs no addition.
        QTest::newRow("same file twice") << Files{{"a.ifs", Fern}, {"a.ifs", Fern}} << QStringList{"Barnsley fern"}
                                         << QStringList{};
        QTest::newRow("bad syntax") << Files{{"bad.ifs", "Bad {\n 1 2 3\n}\n"}} << QStringList{}
                                    << QStringList{
                                           "^Файл «.*bad\\.ifs» не открыт: .*bad\\.ifs:2: a map needs 6 or 7 numbers"};
        QTest::newRow("missing file") << Files{{"missing.ifs", QByteArray()}} << QStringList{}
                                      << QStringList{
                                             "^Файл «.*missing\\.ifs» не открыт: .*missing\\.ifs: No such file"};
        QTest::newRow("FIFO, which would wait for a writer")
            << Files{{"fifo.ifs", QByteArray()}} << QStringList{}
            << QStringList{"^Файл «.*fifo\\.ifs» не открыт: .*fifo\\.ifs: not a regular file"};
        // The length is given because a QByteArray made from the bare literal would end at the
        // zero byte, leaving just "A {".
        QTest::newRow("binary file") << Files{{"zero.ifs", QByteArray("A {\0\n}\n", 7)}} << QStringList{}
                                     << QStringList{
                                            "^Файл «.*zero\\.ifs» не открыт: .*zero\\.ifs: not a text IFS file"};
        QTest::newRow("an entry with a negative probability")
            << Files{{"a.ifs", fernCalled("Good") + "Bad {\n 0.5 0 0 0.5 0 0 -1\n 0.5 0 0 0.5 1 0 2\n}\n"}}
            << QStringList{"Good"} << QStringList{"^Фрактал «Bad» из файла «.*a\\.ifs» не открыт: .*a\\.ifs:8: "};
        QTest::newRow("an entry whose points run off")
            << Files{{"a.ifs", fernCalled("Good") + "Spread {\n 2 0 0 2 0 0\n 2 0 0 2 1 0\n}\n"}} << QStringList{"Good"}
            << QStringList{"^Фрактал «Spread» из файла «.*a\\.ifs» не открыт: .*a\\.ifs:7: entry 'Spread' cannot be "
                           "drawn: none of its maps contracts"};
        // One bad file does not stop those after it, and the problems share one box in the order
        // of the files.
        QTest::newRow("good, bad and missing together")
            << Files{{"bad.ifs", "Bad {\n"}, {"a.ifs", Fern}, {"missing.ifs", QByteArray()}}
            << QStringList{"Barnsley fern"}
            << QStringList{"^Файл «.*bad\\.ifs» не открыт: .*bad\\.ifs:", "^Файл «.*missing\\.ifs» не открыт: "};
    }

    // Builds the files of the row, opens them all in one call and checks the list, the returned
    // position, the choice and the message box.
    void openFiles()
    {
        QFETCH(Files, files);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, problems);
        QStringList paths;
        for (const auto &[name, contents] : files) {
            // Nothing ever writes to this FIFO, so a window that simply opened it for reading
            // would wait for ever.
            if (name == "fifo.ifs")
                QVERIFY(mkfifo(qPrintable(dir->filePath(name)), 0600) == 0);
            // The missing file must stay missing, and writing to the FIFO would block the test
            // itself because nobody reads it.
            paths << (name == "missing.ifs" || name == "fifo.ifs" ? dir->filePath(name) : write(name, contents));
        }
        // QString::arg() warns about a text without a placeholder, so only those with %1 are
        // filled in.
        for (QString &text : listed)
            if (text.contains(QStringLiteral("%1")))
                text = text.arg(dir->path());

        // The result is the position of the first new entry, or -1 if none was added.
        const int first = form->openFiles(paths);
        QCOMPARE(addedTexts(), listed);
        QCOMPARE(first, listed.isEmpty() ? -1 : 7);
        // The seven stay first, and nothing is chosen.
        QCOMPARE(form->Combo1->itemText(1), QStringLiteral("Лист папо") + u'p' + QStringLiteral("тника"));
        QCOMPARE(form->Combo1->ListIndex(), -1);
        if (problems.isEmpty()) {
            QCOMPARE(messages, QStringList{});
            return;
        }
        // The counts are checked before the loop, which reads both lists by the same index.
        QCOMPARE(messages.size(), 1);
        const QStringList lines = messages.front().split(u'\n');
        QCOMPARE(lines.size(), problems.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].contains(QRegularExpression(problems[i])), qPrintable(lines[i]));
    }

    // A file dropped later whose entry shares a name with a listed one renames both, keeping the
    // chosen entry chosen.
    void laterFileRenamesTheChosenEntry()
    {
        // A single Fern needs no addition to its name. The second file makes the text at position
        // 7 change from "Fern" to "Fern (a.ifs)" after it has been chosen.
        QCOMPARE(form->openFiles({write("a.ifs", fernCalled("Fern"))}), 7);
        choose(7);
        QVERIFY(drop(form->Pict1, {QUrl::fromLocalFile(write("b.ifs", fernCalled("Fern")))}));
        QCOMPARE(addedTexts(), (QStringList{"Fern (a.ifs)", "Fern (b.ifs)"}));
        // The drop chose the new one; the renamed first one is found by its new text.
        QCOMPARE(form->Combo1->ListIndex(), 8);
        // Going back to the renamed entry shows that its new text still leads to position 7.
        choose(7);
        QCOMPARE(form->Combo1->ListIndex(), 7);
    }

    void dropAddsAndChoosesTheFirstNewEntry_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("on the drawing area") << "Pict1";
        QTest::newRow("on the text box") << "Text1";
        QTest::newRow("on the list's text") << "Combo1 text";
        QTest::newRow("on a button") << "Command2";
    }

    void dropAddsAndChoosesTheFirstNewEntry()
    {
        QFETCH(QString, target);
        // The event is sent straight to the child widget. The list's text is a line edit inside
        // the combo box, so it has to pass the drop on just as Text1 does.
        const QHash<QString, QWidget *> targets{{"Pict1", form->Pict1},
                                                {"Text1", form->Text1},
                                                {"Combo1 text", form->Combo1->lineEdit()},
                                                {"Command2", form->Command2}};
        // With Old at position 7 the first new entry is at 8, so a drop that merely chose the
        // first added entry would fail.
        form->openFiles({write("old.ifs", fernCalled("Old"))});
        const QString text = form->Text1->text();
        // One usable file is enough for the drop to be taken: the text file is passed over without
        // a message, and the ending .IFS counts in capitals too.
        const QList<QUrl> urls{QUrl::fromLocalFile(write("notes.txt", "text")),
                               QUrl::fromLocalFile(write("new.IFS", fernCalled("New") + fernCalled("Newer")))};
        QVERIFY(drop(targets.value(target), urls));
        QCOMPARE(addedTexts(), (QStringList{"Old", "New", "Newer"}));
        QCOMPARE(form->Combo1->currentText(), QStringLiteral("New"));
        // A line edit took no text from the drop.
        QCOMPARE(form->Text1->text(), text);
        // Chosen and in force: Refresh draws it, without the list having had the focus.
        clickRefresh();
        // The space after New keeps the name Newer from matching.
        QVERIFY(form->pictureDescription().find(" --name New ") != std::string::npos);
        QCOMPARE(messages, QStringList{});
    }

    void dropOfOtherFilesIsRefused()
    {
        // Neither drop offers a local IFS file: the first has another ending, the second has the
        // right ending but is not on this machine.
        QVERIFY(!drop(form->Pict1, {QUrl::fromLocalFile(write("notes.txt", "text"))}));
        QVERIFY(!drop(form->Pict1, {QUrl(QStringLiteral("https://example.org/a.ifs"))}));
        QCOMPARE(addedTexts(), QStringList{});
    }

    void dropOfABadFileShowsTheMessage()
    {
        // The drop is accepted although the contents are bad, because the URL alone settles that.
        // The file is read afterwards, and its failure goes to the message box and leaves nothing
        // chosen.
        QVERIFY(drop(form->Pict1, {QUrl::fromLocalFile(write("bad.ifs", "Bad {\n"))}));
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.front().startsWith(QStringLiteral("Файл «")));
        QCOMPARE(form->Combo1->ListIndex(), -1);
    }

    // The context menu holds the two actions with their shortcuts, named and described for screen
    // readers like the other controls.
    void contextMenu()
    {
        // With this policy Qt builds the context menu from the widget's own actions, so checking
        // those covers the menu.
        QCOMPARE(form->Pict1->contextMenuPolicy(), Qt::ActionsContextMenu);
        const QList<QAction *> actions = form->Pict1->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(actions[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));

        // A menu that is never shown is enough here: its accessible interface has one child for
        // each action, in the same order.
        QMenu menu;
        menu.addActions(actions);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&menu);
        QVERIFY(accessible);
        QCOMPARE(accessible->childCount(), 2);
        const QStringList names{"Копировать рисунок", "Сохранить рисунок…"};
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface *item = accessible->child(i);
            QCOMPARE(item->text(QAccessible::Name), names[i]);
            QCOMPARE(item->role(), QAccessible::MenuItem);
            const QString description = item->text(QAccessible::Description);
            // Besides being present, the description must begin with a Russian letter. Ё and ё are
            // named separately because they lie outside the ranges А-Я and а-я.
            QVERIFY2(description.contains(QRegularExpression(QStringLiteral("^[А-Яа-яЁё]"))), qPrintable(description));
        }
    }

    // Ctrl+C copies the picture wherever the focus is, the line edits' own copy included.
    void copyByShortcut_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("drawing area") << "Pict1";
        QTest::newRow("text box with a selection") << "Text1";
        QTest::newRow("list's text") << "Combo1";
        QTest::newRow("Refresh") << "Command2";
    }

    void copyByShortcut()
    {
        QFETCH(QString, focus);
        const QHash<QString, QWidget *> targets{
            {"Pict1", form->Pict1}, {"Text1", form->Text1}, {"Combo1", form->Combo1}, {"Command2", form->Command2}};
        // A picture has to be drawn first, so that there is something to compare.
        choose(1);
        clickRefresh();
        // Without this, the picture copied by an earlier row could pass for this one's.
        QGuiApplication::clipboard()->clear();
        QWidget *target = targets.value(focus);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // With text selected, a line edit's own Ctrl+C would put that text on the clipboard, and
        // no image would be found there.
        form->Text1->selectAll();
        // The key goes to the widget that really has the focus, which for the list may be the line
        // edit inside it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), form->picture().size());
        // QImage compares formats as well as pixels, and the clipboard may return another format.
        QCOMPARE(copied.convertToFormat(QImage::Format_RGB32), form->picture());
        QVERIFY(copied.pixel(0, 0) != 0 || copied.pixel(1, 1) != 0);
    }

    // In the middle of a run the picture is taken as it stands: the points drawn so far.
    void copyInTheMiddleOfARun()
    {
        choose(1);
        QImage atThatMoment;
        // Queued before the click, because clickRefresh() comes back only when the run is over.
        // The copy and the picture kept for comparison are taken in one callback, with no points
        // drawn between them.
        QTimer::singleShot(0, form.get(), [&] {
            form->copyAction()->trigger();
            atThatMoment = form->picture();
        });
        clickRefresh();
        const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(copied, atThatMoment);
        // A difference from the finished picture proves that the copy was made before the run
        // ended.
        QVERIFY(copied != form->picture());
    }

    // What a saved file says of its picture, and its pixels.
    void save_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("proposedName");
        // A pattern for the Description.
        QTest::addColumn<QString>("description");

        // Used where no single command line would draw the picture again.
        const QString several = QStringLiteral("^Drawn in zarnik1 by several runs");
        QTest::newRow("nothing drawn") << "none"
                                       << "zarnik1.png"
                                       << "^Drawn in zarnik1: the drawing area as it was";
        // The numbers must be exact here: a new window's first run starts from this seed.
        QTest::newRow("one run of a preset")
            << "fern"
            << "fern.png"
            << "^zarnik1-render --preset fern --points 10000 --size 293x229 --shade plain --colour green "
               "--supersample 1 .* --depth 8 --chains 1 --seed 2685821657736338717\nЛист папо.тника: 4 maps";
        // The lookahead refuses the first run's seed. The points stay at 10000, not 20000, because
        // the picture is that of the second run alone.
        QTest::newRow("second run starts later in the sequence")
            << "fern twice"
            << "fern.png"
            << "^zarnik1-render --preset fern --points 10000 .* --seed (?!2685821657736338717)\\d+\n";
        // The name has a space, so it is quoted in the command line, while the proposed file name
        // takes it as it is.
        QTest::newRow("one run of an entry")
            << "entry"
            << "Barnsley fern.png"
            << "^zarnik1-render --ifs .*/a\\.ifs --name 'Barnsley fern' --points 10000 --size 293x229 --shade plain "
               "--colour green --supersample 1 .* --depth 8 --chains 1 --seed 2685821657736338717\nBarnsley fern: 4 maps";
        // Two entries are called F/1, so the name cannot pick one and the entry's number is given.
        // The slash would separate folders in a file name and becomes an underscore.
        QTest::newRow("entry sharing its name in its file") << "shared name"
                                                            << "F_1.png"
                                                            << "^zarnik1-render --ifs .*/a\\.ifs --entry 2 --points";
        // A second run started inside the first leaves points of both in the picture.
        QTest::newRow("nested run") << "nested"
                                    << "fern.png" << several;
        QTest::newRow("fractal changed during the run") << "changed"
                                                        << "fern.png" << several;
        QTest::newRow("resized after the run") << "resized"
                                               << "fern.png" << several;
        // At its old size again, the picture is once more what one run draws, so the command line
        // comes back.
        QTest::newRow("resized and back") << "resized and back"
                                          << "fern.png"
                                          << "^zarnik1-render --preset fern";
        // The file holds a run cut short, which the command line of a full run would not
        // reproduce.
        QTest::newRow("saved during the run") << "during"
                                              << "fern.png" << several;
    }

    // Plays the session the row names, saves with Ctrl+S, then reads the file back to compare the
    // proposed name, the pixels and the texts in the PNG.
    void save()
    {
        QFETCH(QString, session);
        QFETCH(QString, proposedName);
        QFETCH(QString, description);

        if (session == "entry") {
            form->openFiles({write("a.ifs", Fern)});
            choose(7);
            clickRefresh();
        } else if (session == "shared name") {
            form->openFiles({write("a.ifs", fernCalled("F/1") + fernCalled("F/1"))});
            // The second of the two entries of one name, which the description must call --entry
            // 2.
            choose(8);
            clickRefresh();
        } else if (session != "none") {
            choose(1);
            if (session == "nested" || session == "changed") {
                // Queued before the click below, so that it fires while that run is still drawing.
                QTimer::singleShot(0, form.get(), [&] {
                    if (session == "nested")
                        form->Command2_Click();
                    else
                        form->resize(form->size() + QSize(40, 0));
                });
            }
            clickRefresh();
            if (session == "fern twice")
                clickRefresh();
            const QSize size = form->size();
            if (session.startsWith("resized")) {
                form->resize(size + QSize(30, 30));
                // A window system may carry out a resize later, so the test waits until the size
                // has changed.
                QTRY_COMPARE(form->size(), size + QSize(30, 30));
            }
            if (session == "resized and back") {
                form->resize(size);
                QTRY_COMPARE(form->size(), size);
            }
        }
        // Set before the shortcut is sent, since the dialog returns it at once.
        answer = dir->filePath("saved.png");
        QImage expected;
        // One whole run is already done by now; this save falls inside a second one. The expected
        // picture is taken in the same callback, before the run can go on.
        if (session == "during") {
            QTimer::singleShot(0, form.get(), [&] {
                QTest::keyClick(form->Command2, Qt::Key_S, Qt::ControlModifier);
                expected = form->picture();
            });
            clickRefresh();
        } else {
            // The focus is put in a line edit to show that the shortcut works from there too.
            form->Text1->setFocus();
            QTRY_VERIFY(form->Text1->hasFocus());
            QTest::keyClick(form->Text1, Qt::Key_S, Qt::ControlModifier);
            expected = form->picture();
        }
        QCOMPARE(messages, QStringList{});
        // Just the last part of the path is compared, as the row says nothing of the folder.
        QCOMPARE(QFileInfo(proposed).fileName(), proposedName);

        // The format is named, so a file written as something other than PNG does not load.
        QImage saved(answer, "PNG");
        QVERIFY(!saved.isNull());
        // PNG may be read back in another format, so it is converted before the comparison.
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), expected);
        QVERIFY2(saved.text(QStringLiteral("Description")).contains(QRegularExpression(description)),
                 qPrintable(saved.text(QStringLiteral("Description"))));
        QCOMPARE(saved.text(QStringLiteral("Software")), QStringLiteral("zarnik1 " ZARNIK_VERSION));
    }

    // A name that cannot be written leaves nothing behind and says why in the message box; a
    // cancelled dialog writes nothing and says nothing.
    void saveFails_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("missing folder") << "missing/saved.png";
        QTest::newRow("folder that is a file") << "file.txt/saved.png";
        QTest::newRow("folder without write permission") << "locked/saved.png";
        QTest::newRow("cancelled") << "";
    }

    void saveFails()
    {
        QFETCH(QString, where);
        // An ordinary file, so that file.txt/saved.png asks for a folder where none can be.
        write("file.txt", "text");
        QVERIFY(QDir(dir->path()).mkdir("locked"));
        const QString locked = dir->filePath("locked");
        // The folder can be entered and listed, but no file can be made in it.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The superuser writes any folder: a read-only file system stands in for it there.
        if (where.startsWith("locked") && access(qPrintable(locked), W_OK) == 0)
            where = QStringLiteral("/proc/saved.png");
        else if (!where.isEmpty())
            where = dir->filePath(where);
        choose(1);
        clickRefresh();
        // An empty path here is the cancelled dialog; the other rows give a full path that cannot
        // be written.
        answer = where;
        form->saveAction()->trigger();
        // Write permission is given back before any check can end the test, so that the temporary
        // folder can be removed.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (where.isEmpty()) {
            QCOMPARE(messages, QStringList{});
            return;
        }
        QVERIFY(!QFileInfo::exists(where));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.front().startsWith(QStringLiteral("Рисунок не сохранён: ")), qPrintable(messages.front()));
        // The message must name the folder, so that the user can see which place failed.
        QVERIFY2(messages.front().contains(QFileInfo(where).path()), qPrintable(messages.front()));
        QCOMPARE(messages.front().count(u'\n'), 0);
    }
};

// The window's widgets need a full QApplication, which this macro creates.
QTEST_MAIN(FilesTest)
#include "files_test.moc"
