// The form as a user drives it: the list and its messages, Refresh and its cursor, the focus and the
// keyboard, fonts, translations and what a screen reader finds.

#include "form1fixture.h"
#include "updownwidget.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QWheelEvent>

#include <functional>
#include <memory>

class Form1Test : public QObject, private Form1Fixture
{
    Q_OBJECT

private slots:
    void init() { open(); }
    void cleanup() { close(); }

    // What a screen reader finds: every control in the window's accessibility tree with its role,
    // its name (the text it shows, or a Russian one), a Russian description and its state.
    void accessibilityTree_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("focusable");

        QTest::newRow("Pict1") << "Pict1" << int(QAccessible::Graphic) << "Рисунок" << true;
        QTest::newRow("Combo1") << "Combo1" << int(QAccessible::ComboBox) << "Фрактал" << true;
        QTest::newRow("Combo1's text") << "Combo1 text" << int(QAccessible::EditableText) << "Фрактал" << true;
        QTest::newRow("Command2") << "Command2" << int(QAccessible::Button) << "Refresh" << true;
        QTest::newRow("UpDown1") << "UpDown1" << int(QAccessible::SpinBox) << "Число итераций" << true;
        QTest::newRow("UpDown1's up arrow") << "UpDown1 up" << int(QAccessible::Button) << "Больше" << false;
        QTest::newRow("UpDown1's down arrow") << "UpDown1 down" << int(QAccessible::Button) << "Меньше" << false;
        QTest::newRow("Text1") << "Text1" << int(QAccessible::EditableText) << "Число итераций" << true;
        QTest::newRow("Command1") << "Command1" << int(QAccessible::Button) << "Выход" << true;
        QTest::newRow("Label1") << "Label1" << int(QAccessible::StaticText) << "Число итераций:" << false;
    }

    void accessibilityTree()
    {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(bool, focusable);
        const QHash<QString, QWidget *> controls{
            {"Pict1", form->Pict1},
            {"Combo1", form->Combo1},
            {"Combo1 text", form->Combo1->lineEdit()},
            {"Command2", form->Command2},
            {"UpDown1", form->UpDown1},
            {"UpDown1 up", form->UpDown1->upArrow()},
            {"UpDown1 down", form->UpDown1->downArrow()},
            {"Text1", form->Text1},
            {"Command1", form->Command1},
            {"Label1", form->Label1},
        };
        QWidget *widget = controls.value(control);
        QVERIFY(widget);

        // Found by walking down from the window, as an assistive tool does.
        QAccessibleInterface *found = nullptr;
        std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            for (int i = 0; node && i < node->childCount() && !found; ++i) {
                QAccessibleInterface *child = node->child(i);
                if (child && child->object() == widget)
                    found = child;
                else if (child && child->role() != QAccessible::List)
                    walk(child);
            }
        };
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(form.get());
        QVERIFY(window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Form1"));
        walk(window);
        QVERIFY2(found, "not in the window's accessibility tree");

        QCOMPARE(found->role(), QAccessible::Role(role));
        QCOMPARE(found->text(QAccessible::Name), name);
        const QString description = found->text(QAccessible::Description);
        QVERIFY2(description.contains(QRegularExpression(QStringLiteral("^[А-Яа-яЁё]"))),
                 qPrintable("not a Russian description: " + description));
        const QAccessible::State state = found->state();
        QCOMPARE(bool(state.focusable), focusable);
        QVERIFY(!state.invisible);
        QVERIFY(!state.disabled);
    }

    // The spinner tells its value and bounds; the label names the text box.
    void accessibleSpinnerAndLabel()
    {
        QAccessibleInterface *spinner = QAccessible::queryAccessibleInterface(form->UpDown1);
        QAccessibleValueInterface *value = spinner->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 10000);
        QCOMPARE(value->minimumValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 100000);
        QCOMPARE(value->minimumStepSize().toInt(), 1000);
        QTest::mouseClick(form->UpDown1->upArrow(), Qt::LeftButton);
        QCOMPARE(value->currentValue().toInt(), 11000);
        QCOMPARE(spinner->text(QAccessible::Value), QStringLiteral("11000"));

        QAccessibleInterface *text = QAccessible::queryAccessibleInterface(form->Text1);
        const auto labels = text->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->object(), form->Label1);
    }

    void startState()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(form->Combo1->ListIndex(), -1);
        QCOMPARE(form->Combo1->currentText(), QString());
        QCOMPARE(form->Text1->text(), QStringLiteral("10000"));
        QCOMPARE(form->iterationCount(), 10000);
        QCOMPARE(form->MousePointer(), Form1::DefaultPointer);
        QTRY_VERIFY(form->Command1->hasFocus());
        QCOMPARE(form->Command1->text(), QStringLiteral("Выход"));
        QCOMPARE(form->Command2->text(), QStringLiteral("Refresh"));
        QCOMPARE(form->Label1->text(), QStringLiteral("Число итераций:"));
        QCOMPARE(greenPixels(form->Pict1->toImage()), 0);
        // 297 x 233 with its two-pixel border leaves the 293 x 229 pixels of the aspect rule.
        QCOMPARE(form->Pict1->image().width(), 293);
        QCOMPARE(form->Pict1->image().height(), 229);
    }

    // The list keeps the catalogue's order, character for character, with the Latin p.
    void listEntries()
    {
        QCOMPARE(form->Combo1->count(), 7);
        for (int i = 0; i < 7; ++i)
            QCOMPARE(form->Combo1->itemText(i), PresetEntries[i]);
        QCOMPARE(form->Combo1->itemText(1).count(QChar(u'р')), 0);
    }

    void designLayoutAfterTheFirstResize()
    {
        const QList<std::pair<QWidget *, QRect>> expected{
            {form->Pict1, QRect(0, 0, 297, 233)},     {form->Text1, QRect(88, 240, 54, 21)},
            {form->UpDown1, QRect(144, 240, 16, 24)}, {form->Command2, QRect(312, 176, 57, 25)},
            {form->Combo1, QRect(176, 240, 193, 21)}, {form->Command1, QRect(320, 208, 49, 25)},
            {form->Label1, QRect(0, 240, 89, 17)},
        };
        QCOMPARE(form->size(), QSize(384, 266));
        for (const auto &[control, geometry] : expected)
            QCOMPARE(control->geometry(), geometry);
    }

    void tabOrder()
    {
        QTRY_VERIFY(form->Command1->hasFocus());
        const QList<QWidget *> order{form->Combo1, form->Command2, form->UpDown1,
                                     form->Text1,  form->Pict1,    form->Command1};
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget() == next || next->isAncestorOf(QApplication::focusWidget()), true);
        }
    }

    void emptyChoiceShowsTheMessageAndDrawsNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("   ");
    }

    void emptyChoiceShowsTheMessageAndDrawsNothing()
    {
        QFETCH(QString, text);
        if (!text.isEmpty())
            typeIntoList(text);
        int pointerDuringMessage = -1;
        form->setMessageBox([&](const QString &message) {
            messages << message;
            pointerDuringMessage = form->MousePointer();
        });

        clickRefresh();

        QCOMPARE(messages, QStringList{QStringLiteral("Выберите тип фрактала")});
        QCOMPARE(pointerDuringMessage, Form1::DefaultPointer);
        QCOMPARE(form->renderState().pointIndex, 0);
        QCOMPARE(greenPixels(form->Pict1->toImage()), 0);
    }

    // A text that is no entry passes the check; with no preset applied yet the map set is empty
    // and every point lands at (0, flip base).
    void unknownTextRightAfterStartDrawsAtTheFlipBase()
    {
        typeIntoList(QStringLiteral("Papo"));
        clickRefresh();

        QVERIFY(messages.isEmpty());
        QCOMPARE(form->renderState().pointIndex, 10001);
        const QImage image = form->Pict1->toImage();
        QCOMPARE(greenPixels(image), 1);
        QCOMPARE(image.pixel(0, 206), qRgb(0, 128, 0)); // 229 x 0.9 = 206.1
    }

    void unknownTextAfterAPresetDrawsThatPresetAgain()
    {
        choose(1);
        clickRefresh();
        const QImage fern = form->Pict1->toImage();
        QVERIFY(greenPixels(fern) > 3000);

        typeIntoList(QStringLiteral("nothing like it"));
        QTest::keyClick(form->Combo1, Qt::Key_Tab);
        QCOMPARE(form->Combo1->ListIndex(), -1);
        clickRefresh();

        // The random sequence goes on, so the points differ, but the fern's outline stays.
        const QImage again = form->Pict1->toImage();
        QVERIFY(greenPixels(again) > 3000);
        QCOMPARE(again.pixel(0, 0), fern.pixel(0, 0));
        QCOMPARE(form->Pict1->ScaleHeight(), 12.0f);
    }

    void presetIsAppliedOnlyWhenTheListLosesTheFocus()
    {
        form->Combo1->setFocus();
        QTRY_VERIFY(form->Combo1->hasFocus());
        form->Combo1->setCurrentIndex(6);
        QVERIFY(form->mapSet().p1.isEmpty());
        QTest::keyClick(form->Combo1, Qt::Key_Tab);
        QCOMPARE(form->Pict1->ScaleHeight(), -12.0f);
        QCOMPARE(form->mapSet().d[1].toDouble(), 0.9);
    }

    void runShowsTheBusyCursorAndRestoresIt()
    {
        choose(0);
        QList<int> pointers;
        form->setMessageBox([](const QString &) {});
        // Watch the pointer from inside the run's pumps.
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] { pointers << form->MousePointer(); });
        probe.start(0);
        clickRefresh();
        probe.stop();

        QVERIFY(pointers.contains(Form1::BusyPointer));
        QCOMPARE(form->MousePointer(), Form1::DefaultPointer);
        QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
    }

    // A second "Refresh" inside the run's pump runs a whole nested run; the default cursor is back
    // when it ends, although the outer run goes on.
    void nestedRefreshRestoresTheCursorWhenItEnds()
    {
        choose(1);
        int pointerAfterNested = -1;
        bool nested = false;
        QTimer::singleShot(0, form.get(), [&] {
            nested = true;
            form->Command2_Click();
            pointerAfterNested = form->MousePointer();
        });
        clickRefresh();

        QVERIFY(nested);
        QCOMPARE(pointerAfterNested, Form1::DefaultPointer);
        // The nested run left the counter at 10001; the outer run counted on once and stopped.
        QCOMPARE(form->renderState().pointIndex, 10002);
    }

    // Each click inside a run's pump nests another run. Without a bound, a few thousand quick clicks
    // during long runs used up the stack and crashed the program; at the bound a click is ignored.
    void nestingStopsAtTheBound()
    {
        choose(1);
        while (form->iterationCount() < 100000)
            form->UpDown1->step(1);
        int deepest = 0;
        int clicks = 0;
        // Each click first queues the next, which the run it starts then delivers in its first pump.
        std::function<void()> clickAgain = [&] {
            deepest = std::max(deepest, form->runDepth());
            if (++clicks > Form1::MaxRunDepth + 50)
                return;
            QTimer::singleShot(0, form.get(), clickAgain);
            form->Command2->click();
        };
        QTimer::singleShot(0, form.get(), clickAgain);
        clickRefresh();

        QCOMPARE(deepest, Form1::MaxRunDepth);
        QCOMPARE(form->runDepth(), 0);
        QCOMPARE(form->MousePointer(), Form1::DefaultPointer);
        QVERIFY(greenPixels(form->Pict1->toImage()) > 3000);
    }

    // Closing the window ends the program's event loop even while another window of the program
    // is open, such as a drop-down list that did not close in time.
    void closingTheWindowEndsTheProgram()
    {
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        bool timedOut = false;
        QTimer::singleShot(0, form.get(), [&] { form->Command1_Click(); });
        QTimer::singleShot(10000, form.get(), [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
        QVERIFY(form->isUnloaded());
    }

    // Enter presses the focused button, as Space does; Escape does nothing in the main window.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }

    void enterPressesTheFocusedButton()
    {
        QFETCH(int, key);
        choose(1);
        QTest::keyClick(form->Command2, Qt::Key(key));
        QCOMPARE(form->renderState().pointIndex, 10001);

        QTest::keyClick(form->Command2, Qt::Key_Escape);
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(!form->isUnloaded());
        QCOMPARE(form->renderState().pointIndex, 10001);

        form->Command1->setFocus();
        QTRY_VERIFY(form->Command1->hasFocus());
        QTest::keyClick(form->Command1, Qt::Key(key));
        QVERIFY(form->isUnloaded());
    }

    // The spinner and the picture box show a focus outline when they have the focus; the picture
    // box draws it on its border, never into the drawing.
    void everyTabStopShowsTheFocus()
    {
        choose(1);
        clickRefresh();
        const QImage drawing = form->Pict1->toImage();
        for (QWidget *control : {static_cast<QWidget *>(form->UpDown1), static_cast<QWidget *>(form->Pict1)}) {
            form->Command1->setFocus();
            QTRY_VERIFY(form->Command1->hasFocus());
            const QImage without = control->grab().toImage();
            control->setFocus();
            QTRY_VERIFY(control->hasFocus());
            QTRY_VERIFY(control->grab().toImage() != without);
        }
        QCOMPARE(form->Pict1->toImage(), drawing);
        const QRect area = form->Pict1->contentsRect();
        QCOMPARE(form->Pict1->grab(area).toImage().convertToFormat(QImage::Format_RGB32), drawing);
    }

    // The buttons and the list ask for a font Linux lacks; they show the family the label's
    // "Arial" stands in for, so the window shows one family.
    void oneFontFamily()
    {
        const QString family = QFontInfo(form->Label1->font()).family();
        for (QWidget *control : {static_cast<QWidget *>(form->Command1), static_cast<QWidget *>(form->Command2),
                                 static_cast<QWidget *>(form->Combo1)})
            QCOMPARE(QFontInfo(control->font()).family(), family);
    }

    // The real message box: a title, a close button and OK without an icon; no minimize or maximize.
    void messageBoxHasNoMinimizeMaximizeOrIcon()
    {
        form.reset(new Form1); // with its own message box
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        Qt::WindowFlags flags;
        bool okHasIcon = true;
        QTimer::singleShot(0, form.get(), [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            flags = box->windowFlags();
            okHasIcon = !box->button(QMessageBox::Ok)->icon().isNull();
            box->accept();
        });
        clickRefresh();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!okHasIcon);
    }

    // Qt's own texts in Russian, when Qt's translations are on the machine.
    void qtsOwnTextsInRussian()
    {
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm")))
            QSKIP("Qt's Russian translations are not installed");
        QTranslator *translator = installRussianTranslations(*qApp);
        QVERIFY(translator);
        const QString undo = QCoreApplication::translate("QLineEdit", "&Undo");
        QApplication::removeTranslator(translator);
        delete translator;
        QVERIFY(undo != QStringLiteral("&Undo"));
        QVERIFY(undo.contains(QChar(u'О')) || undo.contains(QChar(u'о'))); // "&Отменить"
    }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
