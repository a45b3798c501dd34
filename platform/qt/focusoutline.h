#pragma once

#include <QWidget>

class QPainter;

// Draws the outline that shows which control has the keyboard focus: a dotted line one pixel
// inside `rect`.
void drawFocusOutline(QPainter &painter, const QRect &rect);

// A transparent layer over a control whose children cover all of it, such as the arrows of an
// up-down control: it draws the focus outline over them while the control has the focus, and lets
// every mouse event through.
class FocusOutline : public QWidget
{
public:
    explicit FocusOutline(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
