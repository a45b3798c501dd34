#pragma once

// The window as its tests drive it: shown, its message boxes caught, and a preset chosen or a
// text typed with the keyboard as a user does.

#include "combobox.h"
#include "form1.h"
#include "picturebox.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <memory>

// The list's entries as the window shows them; the first four hold a Latin p.
inline const QStringList PresetEntries{
    QStringLiteral("Т") + u'p' + QStringLiteral("еуг. Се") + u'p' + QStringLiteral("пинского"),
    QStringLiteral("Лист папо") + u'p' + QStringLiteral("тника"),
    QStringLiteral("Де") + u'p' + QStringLiteral("ево"),
    QStringLiteral("Квад") + u'p' + QStringLiteral("ат"),
    QStringLiteral("Улитка"),
    QStringLiteral("Мопс"),
    QStringLiteral("?? Leaf ??"),
};

// The pixels in the window's green.
inline int greenPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == qRgb(0, 128, 0);
    return count;
}

class Form1Fixture
{
protected:
    // A new window, shown and active, whose message boxes are kept in `messages`.
    void open()
    {
        messages.clear();
        form = std::make_unique<Form1>();
        form->setMessageBox([this](const QString &text) { messages << text; });
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    void close() { form.reset(); }

    // Chooses the entry at `position` with the keyboard and leaves the list with Tab.
    void choose(int position)
    {
        form->Combo1->setFocus();
        QTRY_VERIFY(form->Combo1->hasFocus());
        form->Combo1->setCurrentIndex(position);
        QTest::keyClick(form->Combo1, Qt::Key_Tab);
        QTRY_VERIFY(form->Command2->hasFocus());
    }

    void typeIntoList(const QString &text)
    {
        form->Combo1->setFocus();
        QTRY_VERIFY(form->Combo1->hasFocus());
        form->Combo1->lineEdit()->selectAll();
        QTest::keyClicks(form->Combo1, text);
    }

    void clickRefresh() { QTest::mouseClick(form->Command2, Qt::LeftButton); }

    std::unique_ptr<Form1> form;
    QStringList messages;
};
