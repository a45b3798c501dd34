#include "imagesurface.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint32_t packed(Rgb colour)
{
    return 0xff000000u | std::uint32_t(colour.red) << 16 | std::uint32_t(colour.green) << 8
           | std::uint32_t(colour.blue);
}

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
    , m_background(packed(background))
    , m_pixels(std::size_t(m_width) * std::size_t(m_height), m_background)
    , m_scaleWidth(float(m_width))
    , m_scaleHeight(float(m_height))
{
    updateMapping();
}

Rgb ImageSurface::pixel(int column, int row) const
{
    const std::uint32_t value = m_pixels[std::size_t(row) * std::size_t(m_width) + std::size_t(column)];
    return Rgb{std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

void ImageSurface::resize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_width && height == m_height)
        return;

    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height), m_background);
    const int keptColumns = std::min(width, m_width);
    const int keptRows = std::min(height, m_height);
    for (int row = 0; row < keptRows; ++row) {
        const auto from = m_pixels.begin() + std::ptrdiff_t(row) * m_width;
        std::copy(from, from + keptColumns, pixels.begin() + std::ptrdiff_t(row) * width);
    }
    m_pixels = std::move(pixels);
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
    return pixelIndex((double(x) - m_scaleLeft) * m_pixelsPerUnitX, m_width, column)
           && pixelIndex((double(y) - m_scaleTop) * m_pixelsPerUnitY, m_height, row);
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
    int column;
    int row;
    if (pixelAt(x, y, column, row))
        m_pixels[std::size_t(row) * std::size_t(m_width) + std::size_t(column)] = packed(colour);
}

void ImageSurface::PSetMany(std::span<const UserPoint> points, Rgb colour)
{
    // Locals, so that the pixel stores cannot make the compiler reload the mapping every point.
    const std::uint32_t value = packed(colour);
    const double left = m_scaleLeft;
    const double top = m_scaleTop;
    const double perUnitX = m_pixelsPerUnitX;
    const double perUnitY = m_pixelsPerUnitY;
    const int width = m_width;
    const int height = m_height;
    std::uint32_t *const pixels = m_pixels.data();
    for (const UserPoint &point : points) {
        int column;
        int row;
        if (pixelIndex((double(point.x) - left) * perUnitX, width, column)
            && pixelIndex((double(point.y) - top) * perUnitY, height, row))
            pixels[std::ptrdiff_t(row) * width + column] = value;
    }
}

void ImageSurface::updateMapping()
{
    // A zero extent gives an infinite factor: every point then maps to an infinity or NaN and
    // is dropped, which is the "outside the rectangle" case.
    m_pixelsPerUnitX = double(m_width) / double(m_scaleWidth);
    m_pixelsPerUnitY = double(m_height) / double(m_scaleHeight);
}
