// zarnik1-render draws a preset exactly as the window does: the same pixels as Form1's picture
// after start, one choice in the list and one Refresh, for every preset, two sizes of the drawing
// area and two point counts. The same for entries of IFS files opened in the window, and for
// the command line a saved picture carries, also after more than one Refresh, and for the saved
// file drawn again with --recipe.

#include "combobox.h"
#include "form1.h"
#include "picturebox.h"
#include "pictures.h"
#include "resolve.h"
#include "updownwidget.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sstream>

namespace {

// Checks that zarnik1-render, with `options`, draws exactly the pixels `shown`.
void compareWithRender(const ImageSurface &shown, RenderOptions options)
{
    options.width = shown.width();
    options.height = shown.height();
    QVERIFY(drawsAsWindow(options));
    std::vector<std::string> warnings;
    const PictureDescription description = pictureOf(options, loadSubject(options, warnings));
    const std::unique_ptr<Picture> picture = drawPicture(description, runPlanOf(options), loadPalette(description));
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
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3,%4,%5, not %6,%7,%8")
                                     .arg(x)
                                     .arg(y)
                                     .arg(actual.red)
                                     .arg(actual.green)
                                     .arg(actual.blue)
                                     .arg(expected.red)
                                     .arg(expected.green)
                                     .arg(expected.blue)));
            green += actual == PlotColour;
        }
    }
    // Something was drawn to compare.
    QVERIFY(green > 100);
}

// The value of `option` on the first line of a recipe.
std::string optionOf(const std::string &recipe, const std::string &option)
{
    std::istringstream words(recipe.substr(0, recipe.find('\n')));
    std::string word;
    while (words >> word)
        if (word == option && words >> word)
            return word;
    return {};
}

} // namespace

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
        compareWithRender(shown, options);
    }

    void entrySameAsTheWindow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("refreshes");
        const struct
        {
            const char *file;
            const char *entry;
        } entries[] = {
            {"ferns.ifs", "Barnsley fern"},
            {"dragons.ifs", "Heighway dragon"},
            {"carpets.ifs", "Sierpinski carpet"},
            {"spirals.ifs", "Spiral of dust"},
        };
        for (const auto &[file, entry] : entries)
            for (const QSize &size : {QSize(384, 266), QSize(520, 700)})
                QTest::addRow("%s, window %dx%d", entry, size.width(), size.height())
                    << file << entry << size << 20000 << 1;
        // A later run goes on with the window's random sequence: the recipe names where it starts.
        QTest::addRow("second Refresh") << "ferns.ifs"
                                        << "Barnsley fern" << QSize(384, 266) << 10000 << 2;
        QTest::addRow("third Refresh, 100000 points") << "dragons.ifs"
                                                      << "Heighway dragon" << QSize(700, 520) << 100000 << 3;
    }

    void entrySameAsTheWindow()
    {
        QFETCH(QString, file);
        QFETCH(QString, entry);
        QFETCH(QSize, windowSize);
        QFETCH(int, points);
        QFETCH(int, refreshes);

        auto form = std::make_unique<Form1>();
        form->setMessageBox([](const QString &text) { QFAIL(qPrintable(text)); });
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        const QString path = QStringLiteral(ZARNIK_EXAMPLES "/") + file;
        const int position = form->openFiles({path});
        QVERIFY(position >= 7);
        form->resize(windowSize);
        QTRY_COMPARE(form->size(), windowSize);
        while (form->iterationCount() < points)
            form->UpDown1->step(1);
        form->Combo1->setFocus();
        QTRY_VERIFY(form->Combo1->hasFocus());
        form->Combo1->setCurrentIndex(position);
        QCOMPARE(form->Combo1->currentText(), entry);
        QTest::keyClick(form->Combo1, Qt::Key_Tab);
        QTRY_VERIFY(form->Command2->hasFocus());
        for (int run = 0; run < refreshes; ++run)
            QTest::mouseClick(form->Command2, Qt::LeftButton);
        const ImageSurface &shown = form->Pict1->image();

        // The command line the saved picture would carry draws it again.
        const std::string recipe = form->pictureDescription();
        RenderOptions options;
        options.ifsFile = path.toStdString();
        options.entryName = entry.toStdString();
        options.points = std::uint64_t(points);
        if (refreshes > 1)
            options.seed = std::stoull(optionOf(recipe, "--seed"));
        compareWithRender(shown, options);
        if (QTest::currentTestFailed())
            return;
        // And zarnik1-render would write the same recipe for it.
        options.width = shown.width();
        options.height = shown.height();
        std::vector<std::string> warnings;
        QCOMPARE(QString::fromStdString(pictureOf(options, loadSubject(options, warnings)).recipe()),
                 QString::fromStdString(recipe));

        // The saved file alone draws it again with --recipe: its maps, not the IFS file's.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString saved = folder.filePath(QStringLiteral("saved.png"));
        form->setSaveDialog([&saved](const QString &) { return saved; });
        form->savePicture();
        const std::string savedName = saved.toStdString();
        const char *const arguments[] = {"zarnik1-render", "--recipe", savedName.c_str(), "-o", "again.png"};
        const ParsedCommandLine parsed = parseCommandLine(5, arguments);
        QVERIFY(parsed.options && parsed.options->recipeMaps);
        compareWithRender(shown, *parsed.options);
    }
};

QTEST_MAIN(WindowIdentityTest)
#include "window_identity_test.moc"
