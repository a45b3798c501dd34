// zarnik1-render draws a preset exactly as the window does: the same pixels as Form1's picture
// after start, one choice in the list and one Refresh, for every preset, two sizes of the drawing
// area and two point counts.

#include "combobox.h"
#include "form1.h"
#include "picturebox.h"
#include "render.h"
#include "updownwidget.h"

#include <QPushButton>
#include <QTest>

#include <memory>

class WindowIdentityTest : public QObject
{
    Q_OBJECT

private slots:
    void sameAsTheWindow_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<int>("points");
        for (int preset = 0; preset < 7; ++preset)
            for (const QSize &size : {QSize(384, 266), QSize(700, 520)})
                for (int points : {10000, 100000})
                    QTest::addRow("preset %d, window %dx%d, %d points", preset, size.width(), size.height(), points)
                        << preset << size << points;
    }

    void sameAsTheWindow()
    {
        QFETCH(int, preset);
        QFETCH(QSize, windowSize);
        QFETCH(int, points);

        // The window, fresh from start.
        auto form = std::make_unique<Form1>();
        form->setMessageBox([](const QString &) {});
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->resize(windowSize);
        QTRY_COMPARE(form->size(), windowSize);
        while (form->iterationCount() < points)
            form->UpDown1->step(1);
        QCOMPARE(form->iterationCount(), points);
        form->Combo1->setFocus();
        QTRY_VERIFY(form->Combo1->hasFocus());
        form->Combo1->setCurrentIndex(preset);
        QTest::keyClick(form->Combo1, Qt::Key_Tab);
        QTRY_VERIFY(form->Command2->hasFocus());
        QTest::mouseClick(form->Command2, Qt::LeftButton);
        const ImageSurface &shown = form->Pict1->image();

        // The same picture without a window, with every other option at its default.
        RenderOptions options;
        options.preset = preset;
        options.points = std::uint64_t(points);
        options.width = shown.width();
        options.height = shown.height();
        QVERIFY(drawsAsWindow(options));
        std::vector<std::string> warnings;
        const std::unique_ptr<Picture> picture = drawPicture(options, loadSubject(options, warnings));
        QCOMPARE(picture->width(), shown.width());
        QCOMPARE(picture->height(), shown.height());

        std::vector<std::uint8_t> rgb(std::size_t(shown.width()) * 3);
        int green = 0;
        for (int y = 0; y < shown.height(); ++y) {
            picture->row(y, rgb.data());
            for (int x = 0; x < shown.width(); ++x) {
                const Rgb expected = shown.pixel(x, y);
                const Rgb actual{rgb[std::size_t(x) * 3], rgb[std::size_t(x) * 3 + 1], rgb[std::size_t(x) * 3 + 2]};
                if (!(actual == expected))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) differs").arg(x).arg(y)));
                green += actual == PlotColour;
            }
        }
        // Something was drawn to compare.
        QVERIFY(green > 100);
    }
};

QTEST_MAIN(WindowIdentityTest)
#include "window_identity_test.moc"
