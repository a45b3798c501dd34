#pragma once

#include "drawingsurface.h"

#include <cstdint>
#include <vector>

// A drawing surface over a plain in-memory image of width x height pixels, each 0xffRRGGBB.
//
// It serves the benchmarks and headless drawing as it is, and the window's picture box keeps one
// as its backing image. Until a scale property is written the unit is the pixel and the scale
// follows the size; once one is written the user rectangle stays as set, whatever the size.
//
// The image never shrinks: made smaller, it keeps what lies outside the new size, and shows it
// again when it grows back, so a drawing survives the window being resized. Only the visible
// width x height take points and count for the mapping; rows are stride() pixels apart.
class ImageSurface : public DrawingSurface
{
public:
    static constexpr Rgb DefaultBackground{255, 255, 255};

    ImageSurface(int width, int height, Rgb background = DefaultBackground);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The pixels, row after row, stride() apart.
    const std::uint32_t *bits() const { return m_pixels.data(); }
    int stride() const { return m_storeWidth; }
    Rgb pixel(int column, int row) const;
    bool userScale() const { return m_userScale; }

    // Changes the size of the image. What is drawn stays where it is, also what falls outside the
    // new size; area never drawn on shows the background.
    void resize(int width, int height);

    // The pixel under a user point, or false when the point falls outside the image.
    bool pixelAt(float x, float y, int &column, int &row) const;

    // DrawingSurface
    float ScaleLeft() const override { return m_scaleLeft; }
    float ScaleTop() const override { return m_scaleTop; }
    float ScaleWidth() const override { return m_scaleWidth; }
    float ScaleHeight() const override { return m_scaleHeight; }
    void setScaleLeft(float value) override;
    void setScaleTop(float value) override;
    void setScaleWidth(float value) override;
    void setScaleHeight(float value) override;
    void Cls() override;
    void PSet(float x, float y, Rgb colour) override;
    void PSetMany(std::span<const UserPoint> points, Rgb colour) override;
    std::optional<PixelTarget> pixelTarget() override;

private:
    void updateMapping();

    int m_width;
    int m_height;
    // The size of the image kept: the largest the surface has had.
    int m_storeWidth;
    int m_storeHeight;
    std::uint32_t m_background;
    std::vector<std::uint32_t> m_pixels;

    bool m_userScale = false;
    float m_scaleLeft = 0;
    float m_scaleTop = 0;
    float m_scaleWidth;
    float m_scaleHeight;

    // Pixels per user unit along each axis; negative where the axis runs the other way.
    double m_pixelsPerUnitX = 1;
    double m_pixelsPerUnitY = 1;
};
