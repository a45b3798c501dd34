#include "picturebox.h"

#include "accessibility.h"
#include "focusoutline.h"

#include <QPainter>

namespace {

// The default border of a picture box: two pixels, sunken.
constexpr int BorderWidth = 2;

} // namespace

PictureBox::PictureBox(QWidget *parent)
    : QFrame(parent)
    , m_image(0, 0)
{
    installAccessibleInterfaces();
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(BorderWidth);
    // The backing image paints every pixel of the drawing area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage PictureBox::toImage() const
{
    return view().copy();
}

QImage PictureBox::view() const
{
    return QImage(reinterpret_cast<const uchar *>(m_image.bits()), m_image.width(), m_image.height(),
                  qsizetype(m_image.stride()) * 4, QImage::Format_RGB32);
}

void PictureBox::Cls()
{
    m_image.Cls();
    update();
}

void PictureBox::PSet(float x, float y, Rgb colour)
{
    m_image.PSet(x, y, colour);
}

void PictureBox::PSetMany(std::span<const UserPoint> points, Rgb colour)
{
    // No update() here: the run shows its points at the window's Refresh, and anything drawn
    // after the last one shows at the next repaint.
    m_image.PSetMany(points, colour);
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawImage(contentsRect().topLeft(), view());
    if (hasFocus())
        drawFocusOutline(painter, rect());
}

void PictureBox::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    update();
}

void PictureBox::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    update();
}

void PictureBox::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const QRect area = contentsRect();
    m_image.resize(area.width(), area.height());
}
