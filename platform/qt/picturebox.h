#pragma once

#include "imagesurface.h"

#include <QFrame>

// The picture box: a sunken frame around a drawing area that is a DrawingSurface.
//
// Points go to a backing image (an ImageSurface) and reach the screen when the widget repaints,
// so the drawing survives covering and resizing. A resize keeps what is drawn where it is, also
// what a smaller box hides until it grows again; area never drawn on shows the background.
class PictureBox : public QFrame, public DrawingSurface
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent = nullptr);

    // The backing image, for checks and for saving.
    const ImageSurface &image() const { return m_image; }
    QImage toImage() const;

    // DrawingSurface
    float ScaleLeft() const override { return m_image.ScaleLeft(); }
    float ScaleTop() const override { return m_image.ScaleTop(); }
    float ScaleWidth() const override { return m_image.ScaleWidth(); }
    float ScaleHeight() const override { return m_image.ScaleHeight(); }
    void setScaleLeft(float value) override { m_image.setScaleLeft(value); }
    void setScaleTop(float value) override { m_image.setScaleTop(value); }
    void setScaleWidth(float value) override { m_image.setScaleWidth(value); }
    void setScaleHeight(float value) override { m_image.setScaleHeight(value); }
    void Cls() override;
    void PSet(float x, float y, Rgb colour) override;
    void PSetMany(std::span<const UserPoint> points, Rgb colour) override;

protected:
    // With the focus, the border shows a focus outline; the drawing area is never painted over.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The visible part of the backing image, without a copy.
    QImage view() const;

    ImageSurface m_image;
};
