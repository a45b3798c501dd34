#include "pictureshader.h"

#include "keptthread.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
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

std::uint64_t PictureShader::bandBytes(const ShadingSettings &settings, CellKind kind, int width, int rows,
                                       std::size_t rowBytes)
{
    // The cells estimated, with the rows the filter reads beyond them, and the estimator's mask of
    // the cells a kernel may spread onto, a few rows wider still; the filter's sums along those
    // rows, a float a pixel; the pixels; and their samples. A float for the hits, and one for the
    // colour with --colour maps.
    const std::uint64_t pixels = std::uint64_t(width);
    const std::uint64_t supersample = std::uint64_t(settings.supersample);
    const std::uint64_t columns = pixels * supersample;
    const std::uint64_t reach = std::uint64_t(cellReach(settings));
    const std::uint64_t floats = kind == CellKind::CountsAndShades ? 2 : 1;
    const std::uint64_t shadedRows = std::uint64_t(std::min(rows, BandRows));
    const std::uint64_t cellRows = shadedRows * supersample + 2 * reach;
    const std::uint64_t mask = settings.shading == Shading::Log ? (cellRows + 2 * reach) * columns : 0;
    return (cellRows * columns * floats + mask + cellRows * pixels * floats + shadedRows * pixels * floats)
               * sizeof(float)
           + shadedRows * rowBytes;
}

void PictureShader::shadeBand(RowSpan pixelRows, std::uint8_t *out) const
{
    Buffers buffers;
    shadeBand(pixelRows, out, buffers);
}

void PictureShader::shadeBand(RowSpan pixelRows, std::uint8_t *out, Buffers &buffers) const
{
    m_estimator.estimate(m_cells, m_filter.cellRowsRead(pixelRows, m_cells.rows()), buffers.cells);
    m_filter.filter(buffers.cells, m_cells.rows(), pixelRows, buffers.pixels, buffers.across);
    for (int y = pixelRows.first; y < pixelRows.end(); ++y)
        m_tone.encodeRow(buffers.pixels.hitRow(y), buffers.pixels.shadeRow(y), m_width,
                         out + std::size_t(y - pixelRows.first) * rowBytes());
}

void PictureShader::shadeRows(RowSpan pixelRows, std::uint8_t *out, int threads)
{
    const int firstRow = pixelRows.first;
    const int rows = pixelRows.count;
    const int bands = (rows + BandRows - 1) / BandRows;
    const int workers = std::clamp(threads, 1, std::max(bands, 1));
    if (m_buffers.size() < std::size_t(workers))
        m_buffers.resize(std::size_t(workers));
    // What a thread threw where its buffers could not be had, thrown here once all have ended.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
    const auto work = [&](int me) {
        try {
            for (int band = me; band < bands; band += workers) {
                const int first = firstRow + band * BandRows;
                const int count = std::min(BandRows, firstRow + rows - first);
                shadeBand({first, count}, out + std::size_t(first - firstRow) * rowBytes(), m_buffers[std::size_t(me)]);
            }
        } catch (...) {
            failures[std::size_t(me)] = std::current_exception();
        }
    };
    {
        std::vector<KeptThread> helpers;
        for (int t = 1; t < workers; ++t)
            helpers.emplace_back([&work, t] { work(t); });
        work(0);
    }
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}
