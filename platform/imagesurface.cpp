#include "imagesurface.h"

#include <algorithm>
#include <cmath>

namespace {

// The index of the pixel that holds a coordinate already scaled to pixels from the origin of the
// image, or false when it falls outside. The test is written so that NaN fails it too.
bool pixelIndex(double scaled, int extent, int &index)
{
    if (!(scaled >= 0.0 && scaled < double(extent)))
        return false;
    index = int(scaled);
    return true;
}

} // namespace

ImageSurface::ImageSurface(int width, int height, Rgb background)
    : m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
    , m_storeWidth(m_width)
    , m_storeHeight(m_height)
    , m_background(packedRgb(background))
    , m_pixels(std::size_t(m_width) * std::size_t(m_height), m_background)
    , m_scaleWidth(float(m_width))
    , m_scaleHeight(float(m_height))
{
    updateMapping();
}

Rgb ImageSurface::pixel(int column, int row) const
{
    const std::uint32_t value = m_pixels[std::size_t(row) * std::size_t(m_storeWidth) + std::size_t(column)];
    return Rgb{std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

void ImageSurface::resize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_width && height == m_height)
        return;

    if (width > m_storeWidth || height > m_storeHeight) {
        const int storeWidth = std::max(width, m_storeWidth);
        const int storeHeight = std::max(height, m_storeHeight);
        std::vector<std::uint32_t> pixels(std::size_t(storeWidth) * std::size_t(storeHeight), m_background);
        for (int row = 0; row < m_storeHeight; ++row) {
            const auto from = m_pixels.begin() + std::ptrdiff_t(row) * m_storeWidth;
            std::copy(from, from + m_storeWidth, pixels.begin() + std::ptrdiff_t(row) * storeWidth);
        }
        m_pixels = std::move(pixels);
        m_storeWidth = storeWidth;
        m_storeHeight = storeHeight;
    }
    m_width = width;
    m_height = height;
    if (!m_userScale) {
        m_scaleWidth = float(m_width);
        m_scaleHeight = float(m_height);
    }
    updateMapping();
}

bool ImageSurface::pixelAt(float x, float y, int &column, int &row) const
{
    const PixelPosition position
        = pixelPosition(UserPoint{x, y}, m_scaleLeft, m_scaleTop, m_pixelsPerUnitX, m_pixelsPerUnitY);
    return pixelIndex(position.column, m_width, column) && pixelIndex(position.row, m_height, row);
}

void ImageSurface::setScaleLeft(float value)
{
    m_userScale = true;
    m_scaleLeft = value;
}

void ImageSurface::setScaleTop(float value)
{
    m_userScale = true;
    m_scaleTop = value;
}

void ImageSurface::setScaleWidth(float value)
{
    m_userScale = true;
    m_scaleWidth = value;
    updateMapping();
}

void ImageSurface::setScaleHeight(float value)
{
    m_userScale = true;
    m_scaleHeight = value;
    updateMapping();
}

void ImageSurface::Cls()
{
    std::fill(m_pixels.begin(), m_pixels.end(), m_background);
}

void ImageSurface::PSet(float x, float y, Rgb colour)
{
    pixelTarget()->plot(UserPoint{x, y}, packedRgb(colour));
}

void ImageSurface::PSetMany(std::span<const UserPoint> points, Rgb colour)
{
    // A local copy, so that the pixel stores cannot make the compiler reload the mapping every point.
    const PixelTarget target = *pixelTarget();
    const std::uint32_t value = packedRgb(colour);
    for (const UserPoint &point : points)
        target.plot(point, value);
}

std::optional<PixelTarget> ImageSurface::pixelTarget()
{
    return PixelTarget{m_pixels.data(), m_storeWidth, m_width,          m_height,
                       m_scaleLeft,     m_scaleTop,   m_pixelsPerUnitX, m_pixelsPerUnitY};
}

void ImageSurface::updateMapping()
{
    // A zero extent gives an infinite factor: every point then maps to an infinity or NaN and
    // is dropped, which is the "outside the rectangle" case.
    m_pixelsPerUnitX = double(m_width) / double(m_scaleWidth);
    m_pixelsPerUnitY = double(m_height) / double(m_scaleHeight);
}
