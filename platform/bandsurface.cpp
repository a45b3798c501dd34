/*
 * Stores plotted points in a pixel buffer covering only the band's rows. The scale setters derive
 * pixels per unit from the whole picture's size, and both plotting calls go through plot(), which
 * applies those factors. A changed rectangle affects later points only.
 */
#include "bandsurface.h"

#include <algorithm>

// The band is cut to the picture: height 100, firstRow 90 and rows 20 keep 10 rows.
BandSurface::BandSurface(int width, int height, int firstRow, int rows, Rgb background)
    : m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
    , m_firstRow(std::clamp(firstRow, 0, m_height))
    , m_rows(std::clamp(rows, 0, m_height - m_firstRow))
    , m_background(packedRgb(background))
    , m_pixels(std::size_t(m_width) * std::size_t(m_rows), m_background)
    , m_scaleWidth(float(m_width))
    , m_scaleHeight(float(m_height))
{
    setScaleWidth(m_scaleWidth);
    setScaleHeight(m_scaleHeight);
}

// Nothing is range-checked: the column and row must lie in the band. With width 10 and firstRow
// 200, (4, 203) reads index 34.
Rgb BandSurface::pixel(int column, int row) const
{
    const std::uint32_t value = m_pixels[std::size_t(row - m_firstRow) * std::size_t(m_width) + std::size_t(column)];
    return Rgb{std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

// As ImageSurface maps them: a zero extent gives an infinite factor, and every point is dropped.
void BandSurface::setScaleWidth(float value)
{
    m_scaleWidth = value;
    m_pixelsPerUnitX = double(m_width) / double(m_scaleWidth);
}

void BandSurface::setScaleHeight(float value)
{
    m_scaleHeight = value;
    m_pixelsPerUnitY = double(m_height) / double(m_scaleHeight);
}

void BandSurface::Cls()
{
    std::fill(m_pixels.begin(), m_pixels.end(), m_background);
}

void BandSurface::PSet(float x, float y, Rgb colour)
{
    plot(UserPoint{x, y}, packedRgb(colour));
}

void BandSurface::PSetMany(std::span<const UserPoint> points, Rgb colour)
{
    const std::uint32_t value = packedRgb(colour);
    for (const UserPoint &point : points)
        plot(point, value);
}

void BandSurface::plot(UserPoint point, std::uint32_t value)
{
    // The whole picture's pixel; NaN fails every comparison.
    const auto [column, row] = pixelPosition(point, m_scaleLeft, m_scaleTop, m_pixelsPerUnitX, m_pixelsPerUnitY);
    // Tested before the casts, since int() would turn -0.5 into column 0 and is undefined for
    // values int cannot hold.
    if ((column >= 0.0) & (column < double(m_width)) & (row >= double(m_firstRow))
        & (row < double(m_firstRow + m_rows)))
        m_pixels[std::size_t(int(row) - m_firstRow) * std::size_t(m_width) + std::size_t(int(column))] = value;
}
