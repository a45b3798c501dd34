/*
 * Paints a dotted focus rectangle and keeps a click-through child widget over a control, whose
 * events it watches to follow the size and to repaint when the focus comes or goes.
 */
#include "focusoutline.h"

#include <QEvent>
#include <QPainter>

void drawFocusOutline(QPainter &painter, const QRect &rect)
{
    painter.save();
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a 20 by 10 rectangle over 21 by 11 pixels, so the last column and row
    // would fall outside without this.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

FocusOutline::FocusOutline(QWidget *control)
    : QWidget(control)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(control->rect());
    control->installEventFilter(this);
    raise();
}

bool FocusOutline::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        setGeometry(static_cast<QWidget *>(watched)->rect());
        raise();
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        update();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusOutline::paintEvent(QPaintEvent *)
{
    if (!parentWidget()->hasFocus())
        return;
    QPainter painter(this);
    drawFocusOutline(painter, rect());
}
