#include "pictureshader.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Plain shading counts the cells a pixel covers: no estimate, and a box.
double filterRadiusFor(const ShadingSettings &settings)
{
    return settings.shading == Shading::Plain ? 0 : settings.filterRadius;
}

} // namespace

PictureShader::PictureShader(const Accumulator &cells, int width, int height, const ShadingSettings &settings,
                             const Palette &palette, double densityScale, const MapPasses *passes)
    : m_cells(cells)
    , m_width(width)
    , m_height(height)
    , m_settings(settings)
    , m_estimator(settings.estimator, settings.supersample, settings.shading, passes)
    , m_filter(filterRadiusFor(settings), settings.supersample)
    , m_tone(settings.shading, settings.tone, palette, densityScale, settings.supersample * settings.supersample)
{
    // Here rather than where the rows are shaded, on threads that could not pass the error on.
    if (settings.shading == Shading::Log && settings.estimator.fromMaps && !passes)
        throw std::invalid_argument("the estimate from the maps needs the passes of the cells");
}

int PictureShader::cellReach(const ShadingSettings &settings)
{
    return PixelFilter::reachOf(filterRadiusFor(settings), settings.supersample)
           + Estimator::rowsRead(settings.estimator, settings.supersample, settings.shading);
}

void PictureShader::shadeBand(int firstRow, int rows, std::uint8_t *out) const
{
    const int cellFirst = m_filter.firstCellRow(firstRow);
    const int cellEnd = m_filter.endCellRow(firstRow, rows, m_cells.rows());
    Band cells;
    m_estimator.estimate(m_cells, cellFirst, cellEnd - cellFirst, cells);
    Band pixels;
    m_filter.filter(cells, m_cells.rows(), firstRow, rows, pixels);
    for (int y = firstRow; y < firstRow + rows; ++y)
        m_tone.encodeRow(pixels.hitRow(y), pixels.shadeRow(y), m_width, out + std::size_t(y - firstRow) * rowBytes());
}

void PictureShader::shadeRows(int firstRow, int rows, std::uint8_t *out, int threads) const
{
    const int bands = (rows + BandRows - 1) / BandRows;
    const int workers = std::clamp(threads, 1, std::max(bands, 1));
    const auto work = [&](int me) {
        for (int band = me; band < bands; band += workers) {
            const int first = firstRow + band * BandRows;
            const int count = std::min(BandRows, firstRow + rows - first);
            shadeBand(first, count, out + std::size_t(first - firstRow) * rowBytes());
        }
    };
    std::vector<std::jthread> helpers;
    for (int t = 1; t < workers; ++t)
        helpers.emplace_back(work, t);
    work(0);
}
