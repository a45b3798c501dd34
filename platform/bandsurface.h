#pragma once

#include "drawingsurface.h"

#include <cstdint>
#include <vector>

// A drawing surface of width x height pixels that keeps the pixels of rows [firstRow, firstRow +
// rows) only: a band of a picture too large to hold whole, drawn by running the whole drawing once
// for each band.
//
// Its user rectangle and its mapping are those of an ImageSurface of the whole size, computed the
// same way, so every point lands on the pixel it has in the whole picture; points on the rows
// outside the band are dropped. Each pixel is 0xffRRGGBB.
class BandSurface : public DrawingSurface
{
public:
    BandSurface(int width, int height, int firstRow, int rows, Rgb background = Rgb{255, 255, 255});

    int width() const { return m_width; }
    int height() const { return m_height; }
    int firstRow() const { return m_firstRow; }
    int rows() const { return m_rows; }
    // A pixel of the band, by its row in the whole picture.
    Rgb pixel(int column, int row) const;

    // DrawingSurface
    float ScaleLeft() const override { return m_scaleLeft; }
    float ScaleTop() const override { return m_scaleTop; }
    float ScaleWidth() const override { return m_scaleWidth; }
    float ScaleHeight() const override { return m_scaleHeight; }
    void setScaleLeft(float value) override { m_scaleLeft = value; }
    void setScaleTop(float value) override { m_scaleTop = value; }
    void setScaleWidth(float value) override;
    void setScaleHeight(float value) override;
    void Cls() override;
    void PSet(float x, float y, Rgb colour) override;
    void PSetMany(std::span<const UserPoint> points, Rgb colour) override;

private:
    void plot(UserPoint point, std::uint32_t value);

    int m_width;
    int m_height;
    int m_firstRow;
    int m_rows;
    std::uint32_t m_background;
    std::vector<std::uint32_t> m_pixels;

    float m_scaleLeft = 0;
    float m_scaleTop = 0;
    float m_scaleWidth;
    float m_scaleHeight;
    double m_pixelsPerUnitX = 1;
    double m_pixelsPerUnitY = 1;
};
