// Short sessions of random actions on the real window, offscreen: choosing, typing into the list
// and the text box, stepping the spinner, Refresh (also inside a run), resizing down to 1 x 1,
// minimizing, and closing at any moment, even in the middle of a run. After every action the
// window must be in a sound state. A failing session prints its seed; replay it alone with
// ZARNIK_SESSION_SEED=<seed>. ZARNIK_SESSIONS sets how many sessions run (300 by default).

#include "combobox.h"
#include "form1.h"
#include "picturebox.h"
#include "updownwidget.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <random>

namespace {

constexpr int ActionsPerSession = 25;

// A number the program may be asked to draw, or text it must refuse.
QString typedCount(std::mt19937 &random)
{
    switch (random() % 4) {
    case 0:
        return QString::number(random() % 100001);
    case 1:
        return QString::number(random() % 20 * 100);
    case 2:
        return QStringLiteral("-7");
    default:
        return QStringLiteral("x1");
    }
}

} // namespace

class RandomSessionsTest : public QObject
{
    Q_OBJECT

private:
    // Checks what must hold after any action that left the window loaded.
    void checkSound(const Form1 &form, const char *action)
    {
        QVERIFY2(form.runDepth() == 0, action);
        QVERIFY2(form.MousePointer() == Form1::DefaultPointer, action);
        QVERIFY2(form.iterationCount() == form.UpDown1->Value(), action);
        QVERIFY2(form.Text1->text() == QString::number(form.UpDown1->Value()), action);
        QVERIFY2(form.renderState().mapIndex >= 0 && form.renderState().mapIndex <= 4, action);
        if (!form.isMinimized()) {
            QVERIFY2(form.Pict1->image().width() == form.Pict1->contentsRect().width(), action);
            QVERIFY2(form.Pict1->image().height() == form.Pict1->contentsRect().height(), action);
        }
    }

    // One session; returns when the window is closed or the actions run out.
    void session(unsigned seed)
    {
        std::mt19937 random(seed);
        auto form = std::make_unique<Form1>();
        form->setMessageBox([](const QString &) {});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        for (int i = 0; i < ActionsPerSession; ++i) {
            const char *action = "";
            switch (random() % 11) {
            case 0:
                action = "choose";
                form->Combo1->setFocus();
                form->Combo1->setCurrentIndex(int(random() % 8) - 1);
                QTest::keyClick(form->Combo1, Qt::Key_Tab);
                break;
            case 1:
                action = "type into the list";
                form->Combo1->setFocus();
                // An entry's text (QTest types ASCII only, so it is put in whole), or one of no entry.
                if (random() % 2) {
                    form->Combo1->lineEdit()->setText(QStringLiteral("Мопс"));
                } else {
                    form->Combo1->lineEdit()->selectAll();
                    QTest::keyClicks(form->Combo1, QStringLiteral(" x"));
                }
                QTest::keyClick(form->Combo1, Qt::Key_Tab);
                break;
            case 2:
                action = "type a count";
                form->Text1->setFocus();
                form->Text1->selectAll();
                QTest::keyClicks(form->Text1, typedCount(random));
                QTest::keyClick(form->Text1, Qt::Key_Return);
                break;
            case 3:
                action = "step";
                form->UpDown1->step(random() % 2 ? 1 : -int(random() % 3 + 1));
                break;
            case 4:
            case 5:
                action = "Refresh";
                form->Command2->click();
                break;
            case 6: {
                action = "Refresh during a run";
                const int nested = int(random() % 3) + 1;
                for (int n = 0; n < nested; ++n)
                    QTimer::singleShot(0, form.get(), [&form] { form->Command2->click(); });
                form->Command2->click();
                break;
            }
            case 7:
                action = "resize";
                form->resize(random() % 4 == 0 ? QSize(1, 1) : QSize(int(random() % 900) + 1, int(random() % 700) + 1));
                QTest::qWait(1);
                break;
            case 8:
                action = "minimize and restore";
                form->setWindowState(Qt::WindowMinimized);
                QTest::qWait(1);
                if (random() % 2)
                    form->Command2->click();
                form->setWindowState(Qt::WindowNoState);
                QTest::qWait(1);
                break;
            case 9:
                action = "close during a run";
                QTimer::singleShot(0, form.get(), [&form] { form->Command1->click(); });
                form->Command2->click();
                break;
            default:
                action = random() % 4 == 0 ? "close" : "Refresh";
                if (random() % 4 == 0)
                    form->Command1->click();
                else
                    form->Command2->click();
                break;
            }
            QApplication::processEvents();
            if (form->isUnloaded()) {
                QVERIFY2(form->runDepth() == 0, action);
                return;
            }
            checkSound(*form, action);
            if (QTest::currentTestFailed())
                return;
        }
    }

private slots:
    void randomSessions()
    {
        const bool replay = qEnvironmentVariableIsSet("ZARNIK_SESSION_SEED");
        const unsigned first = replay ? unsigned(qEnvironmentVariableIntValue("ZARNIK_SESSION_SEED")) : 1;
        const int count
            = replay ? 1
                     : (qEnvironmentVariableIsSet("ZARNIK_SESSIONS") ? qEnvironmentVariableIntValue("ZARNIK_SESSIONS")
                                                                     : 300);
        for (unsigned seed = first; seed < first + unsigned(count); ++seed) {
            session(seed);
            if (QTest::currentTestFailed()) {
                qWarning("session %u failed: replay it with ZARNIK_SESSION_SEED=%u", seed, seed);
                return;
            }
        }
    }
};

QTEST_MAIN(RandomSessionsTest)
#include "random_sessions_test.moc"
