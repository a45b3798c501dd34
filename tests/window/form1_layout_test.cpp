// The spinner's count of points, and the window's layout as it is resized, minimized or closed.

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

// Drives a real form window through key presses, wheel events and resizes, then reads back the
// point count, the spinner's Change signals, the control geometry and the drawn pixels. Each test
// starts from the fixture's fresh form, whose count is 10000, and many expected numbers are worked
// out from that start. The count tests change the value by one route and check that the spinner,
// the text box and the next run agree. The layout tests scale the 384 x 266 design size, and the
// last test closes the window from inside a running draw.
class Form1SpinnerAndLayoutTest : public QObject, private Form1Fixture
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees a count, preset or size left by another.
    void init() { open(); }
    void cleanup() { close(); }

    void spinnerSetsTheCountOfTheNextRun()
    {
        choose(3);
        QTest::keyClick(form->UpDown1, Qt::Key_Down);
        QTest::keyClick(form->UpDown1, Qt::Key_Down);
        // Each Down key takes off one step of 1000: 10000, 9000, 8000.
        QCOMPARE(form->iterationCount(), 8000);
        QCOMPARE(form->Text1->text(), QStringLiteral("8000"));
        form->Text1->setText(QStringLiteral("123")); // nothing reads the text box
        clickRefresh();
        // A finished run leaves its counter one past the count, so 8001 shows that the run used
        // the spinner's 8000 and not the 123 put in by setText.
        QCOMPARE(form->renderState().pointIndex, 8001);
    }

    // The text box and the spinner are one control: a whole number within the bounds, typed and
    // confirmed by Enter or by leaving the box, becomes the count; anything else gives way to the
    // count again. Before, a typed count was silently ignored.
    void typedCountBecomesTheSpinnersValue_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<int>("expected");
        QTest::newRow("500, Enter") << QStringLiteral("500") << true << 500;
        QTest::newRow("500, Tab") << QStringLiteral("500") << false << 500;
        QTest::newRow("the upper bound") << QStringLiteral("100000") << true << 100000;
        QTest::newRow("the lower bound") << QStringLiteral("0") << false << 0;
        QTest::newRow("spaces around") << QStringLiteral("  2000 ") << true << 2000;
        // Out of range is refused, not clamped: 100001 gives back the starting 10000, not the
        // bound 100000.
        QTest::newRow("above the bound") << QStringLiteral("100001") << true << 10000;
        QTest::newRow("negative") << QStringLiteral("-5") << false << 10000;
        QTest::newRow("letters") << QStringLiteral("abc") << true << 10000;
        QTest::newRow("empty") << QString() << false << 10000;
        QTest::newRow("space inside") << QStringLiteral("12 34") << true << 10000;
        // Read as a floating-point number this would be 1000 and within the bounds, so the row
        // pins down that only plain digits count.
        QTest::newRow("exponent") << QStringLiteral("1e3") << true << 10000;
        // Twenty digits exceed even a 64-bit integer, so the conversion has to fail and not wrap
        // to some value within the bounds.
        QTest::newRow("huge") << QStringLiteral("99999999999999999999") << true << 10000;
    }

    void typedCountBecomesTheSpinnersValue()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byEnter);
        QFETCH(int, expected);
        QSignalSpy changes(form->UpDown1, &UpDown::Change);
        form->Text1->setFocus();
        // Focus arrives through the event loop. The Tab rows confirm by leaving the box, which
        // means nothing unless the box had the focus first.
        QTRY_VERIFY(form->Text1->hasFocus());
        form->Text1->selectAll();
        // Deletes the selected old text explicitly, because the "empty" row types no characters
        // that would replace it.
        QTest::keyClick(form->Text1, Qt::Key_Backspace);
        QTest::keyClicks(form->Text1, typed);
        QTest::keyClick(form->Text1, byEnter ? Qt::Key_Return : Qt::Key_Tab);

        QCOMPARE(form->UpDown1->Value(), expected);
        QCOMPARE(form->iterationCount(), expected);
        QCOMPARE(form->Text1->text(), QString::number(expected));
        // Change reports a new value, not a confirmation: a refused text leaves 10000 in place and
        // must emit nothing.
        QCOMPARE(changes.count(), expected == 10000 ? 0 : 1);
    }

    void typedCountIsDrawnByTheNextRefresh()
    {
        choose(1);
        form->Text1->setFocus();
        QTRY_VERIFY(form->Text1->hasFocus());
        form->Text1->selectAll();
        QTest::keyClicks(form->Text1, QStringLiteral("500"));
        // Neither Enter nor Tab was pressed, so the pending 500 must be taken over before the run
        // reads the count.
        clickRefresh();
        QCOMPARE(form->renderState().pointIndex, 501);
    }

    // PgUp and PgDn step the spinner, Home and End take it to its bounds, the wheel steps it a notch
    // at a time: one Change for every step.
    void spinnerKeysAndWheel()
    {
        form->UpDown1->setFocus();
        QTRY_VERIFY(form->UpDown1->hasFocus());
        QSignalSpy changes(form->UpDown1, &UpDown::Change);
        QTest::keyClick(form->UpDown1, Qt::Key_PageUp);
        QCOMPARE(form->iterationCount(), 11000);
        QTest::keyClick(form->UpDown1, Qt::Key_PageDown);
        QTest::keyClick(form->UpDown1, Qt::Key_PageDown);
        QCOMPARE(form->iterationCount(), 9000);
        QTest::keyClick(form->UpDown1, Qt::Key_End);
        QCOMPARE(form->iterationCount(), 100000);
        // A second End at 100000 changes nothing and must stay silent. The five changes are one
        // PageUp, two PageDown, the first End and Home.
        QTest::keyClick(form->UpDown1, Qt::Key_End);
        QTest::keyClick(form->UpDown1, Qt::Key_Home);
        QCOMPARE(form->iterationCount(), 0);
        QCOMPARE(changes.count(), 5);

        const QPoint middle = form->UpDown1->rect().center();
        // One wheel notch is 120 units of angle delta, so 240 means two steps: the count goes from
        // 0 to 2000 and the changes from 5 to 7.
        QWheelEvent up(middle, form->UpDown1->mapToGlobal(middle), QPoint(), QPoint(0, 240), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->UpDown1, &up);
        QCOMPARE(form->iterationCount(), 2000);
        QCOMPARE(form->Text1->text(), QStringLiteral("2000"));
        QCOMPARE(changes.count(), 7);
    }

    void spinnerStopsAtItsBounds_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("expected");
        // 200 steps overshoot both bounds, as 90 steps reach the top from 10000 and 10 reach the
        // bottom.
        QTest::newRow("top") << 200 << 100000;
        QTest::newRow("bottom") << -200 << 0;
    }

    void spinnerStopsAtItsBounds()
    {
        QFETCH(int, steps);
        QFETCH(int, expected);
        QSignalSpy changes(form->UpDown1, &UpDown::Change);
        for (int i = 0; i < std::abs(steps); ++i)
            form->UpDown1->step(steps > 0 ? 1 : -1);
        QCOMPARE(form->iterationCount(), expected);
        // Only steps that move the value count: (100000 - 10000) / 1000 = 90 at the top, 10 at the
        // bottom.
        QCOMPARE(changes.count(), std::abs(expected - 10000) / 1000);
    }

    void zeroPointsClearsAndDrawsNothing()
    {
        choose(1);
        // Draws a picture first, so that finding no green pixels later proves the empty run
        // cleared it.
        clickRefresh();
        for (int i = 0; i < 10; ++i)
            form->UpDown1->step(-1);
        QCOMPARE(form->iterationCount(), 0);
        clickRefresh();
        QCOMPARE(greenPixels(form->Pict1->toImage()), 0);
        QCOMPARE(form->MousePointer(), Form1::DefaultPointer);
    }

    void resizeKeepsTheProportions_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("command1");
        QTest::addColumn<QPoint>("command2");
        QTest::addColumn<int>("bottomRowTop");
        // Positions scale from the design values: Command1 at (320, 208) doubles to (640, 416),
        // and the bottom row goes from 240 to 480.
        QTest::newRow("doubled") << QSize(768, 532) << QPoint(640, 416) << QPoint(624, 352) << 480;
        QTest::newRow("wider") << QSize(768, 266) << QPoint(640, 208) << QPoint(624, 176) << 240;
        QTest::newRow("taller") << QSize(384, 532) << QPoint(320, 416) << QPoint(312, 352) << 480;
        QTest::newRow("smaller") << QSize(192, 133) << QPoint(160, 104) << QPoint(156, 88) << 120;
    }

    void resizeKeepsTheProportions()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, command1);
        QFETCH(QPoint, command2);
        QFETCH(int, bottomRowTop);

        form->resize(size);
        QTRY_COMPARE(form->size(), size);

        QCOMPARE(form->Command1->pos(), command1);
        QCOMPARE(form->Command2->pos(), command2);
        for (QWidget *control : {static_cast<QWidget *>(form->Text1), static_cast<QWidget *>(form->Label1),
                                 static_cast<QWidget *>(form->UpDown1), static_cast<QWidget *>(form->Combo1)})
            QCOMPARE(control->y(), bottomRowTop);
        // The bottom row follows the height only; these two keep their design x at any width.
        QCOMPARE(form->Text1->x(), 88);
        QCOMPARE(form->Combo1->x(), 176);
        QCOMPARE(form->Pict1->pos(), QPoint(0, 0));
        // The picture box follows the outer size, frame included, in proportion.
        const QSize frame = form->frameGeometry().size() - form->size();
        // With a frame 16 pixels wide, doubling the client width gives 784 / 400 = 1.96, so the
        // box becomes about 582 wide and not 594.
        const QSizeF outerScale(double(size.width() + frame.width()) / (384 + frame.width()),
                                double(size.height() + frame.height()) / (266 + frame.height()));
        // Allows for rounding to whole pixels, plus a little for floating-point error.
        QVERIFY(std::abs(form->Pict1->width() - 297 * outerScale.width()) <= 0.5001);
        QVERIFY(std::abs(form->Pict1->height() - 233 * outerScale.height()) <= 0.5001);
        QCOMPARE(form->Command1->size(), QSize(49, 25));
    }

    void minimizeThenRestoreBringsEverythingBack()
    {
        const QRect before = form->Command1->geometry();
        form->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(form->isMinimized());
        // Scaling from (0, 0) would stay at (0, 0), so the restored geometry cannot be derived
        // from the minimized one.
        QCOMPARE(form->Command1->pos(), QPoint(0, 0));
        form->setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(!form->isMinimized());
        QCOMPARE(form->Command1->geometry(), before);
    }

    // The drawing survives the window being made smaller and larger again: what the smaller box
    // hid shows again, where it was.
    void drawingSurvivesShrinkingAndGrowing()
    {
        choose(1);
        clickRefresh();
        const QImage before = form->Pict1->toImage();
        QVERIFY(greenPixels(before) > 3000);

        form->resize(200, 150);
        QTRY_COMPARE(form->size(), QSize(200, 150));
        // Confirms that the image itself shrank, to roughly 297 x 200 / 384 = 155 pixels;
        // otherwise the final comparison would prove little.
        QVERIFY(form->Pict1->image().width() < 200);
        form->resize(384, 266);
        QTRY_COMPARE(form->size(), QSize(384, 266));

        QCOMPARE(form->Pict1->toImage(), before);
    }

    // A resize applies the chosen preset again and leaves the picture alone.
    void resizeReappliesThePresetWithoutClearing()
    {
        choose(0);
        clickRefresh();
        const int drawn = greenPixels(form->Pict1->toImage());
        QVERIFY(drawn > 2000);
        form->Combo1->setFocus();
        QTRY_VERIFY(form->Combo1->hasFocus());
        // Presets are normally applied when the list loses the focus, so here the resize is what
        // has to apply this one.
        form->Combo1->setCurrentIndex(1); // chosen while the list still has the focus

        form->resize(500, 300);
        QTRY_COMPARE(form->size(), QSize(500, 300));

        QCOMPARE(form->Pict1->ScaleHeight(), 12.0f);
        QCOMPARE(form->Pict1->ScaleWidth(), 10.0f);
        // The new size is larger both ways, so no pixel is cut off and an equal count means
        // nothing was cleared or redrawn.
        QCOMPARE(greenPixels(form->Pict1->toImage()), drawn);
    }

    // Closing while a run is in its pump, directly or from a nested run, ends every run at once
    // and draws nothing more.
    void closingDuringARunStopsIt_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("byButton");
        QTest::newRow("button, depth 1") << 1 << true;
        QTest::newRow("close event, depth 1") << 1 << false;
        QTest::newRow("button, depth 2") << 2 << true;
        QTest::newRow("close event, depth 2") << 2 << false;
    }

    void closingDuringARunStopsIt()
    {
        QFETCH(int, depth);
        QFETCH(bool, byButton);
        choose(1);
        int level = 1;
        // A std::function, because the lambda has to hand itself to the timer. Capturing by
        // reference works since the runs end before this function returns.
        std::function<void()> inPump = [&] {
            if (level < depth) {
                ++level;
                // Queued before the nested run starts, as Command2_Click returns only when that
                // run is over. At depth 2 the first call starts the nested run, whose pump
                // delivers the second call, and that one closes the window.
                QTimer::singleShot(0, form.get(), inPump);
                form->Command2_Click();
                return;
            }
            if (byButton)
                QTest::mouseClick(form->Command1, Qt::LeftButton);
            else
                form->close();
        };
        QTimer::singleShot(0, form.get(), inPump);
        clickRefresh();

        // Reached only after every nested run has returned. The runs share one point counter, so
        // the 1000 checked below also shows that the outer run did not count on.
        QVERIFY(form->isUnloaded());
        QVERIFY(!form->isVisible());
        // Stopped in the first pump of the innermost run, and the closed window's cursor was not
        // touched again.
        QCOMPARE(form->renderState().pointIndex, 1000);
        QCOMPARE(form->MousePointer(), Form1::BusyPointer);
    }
};

QTEST_MAIN(Form1SpinnerAndLayoutTest)
#include "form1_layout_test.moc"
