#include "pixelfilter.h"

#include "portablemath.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A cell's distance from the centre of its pixel, in pixels: its centre is (k + 1/2) / S pixels
// from the pixel's left edge, the pixel's own cells being k = 0 to S - 1, and the pixel's centre
// is at 1/2.
double cellDistance(int k, int supersample)
{
    return std::abs((double(k) + 0.5) / double(supersample) - 0.5);
}

} // namespace

int PixelFilter::reachOf(double radius, int supersample)
{
    supersample = std::max(supersample, 1);
    const double reach = std::max(std::clamp(radius, 0.0, MaxRadius), cellDistance(0, supersample));
    // The cells beyond the pixel's own that are within reach: k = -reach .. S - 1 + reach.
    int cells = 0;
    while (cellDistance(-cells - 1, supersample) <= reach)
        ++cells;
    return cells;
}

PixelFilter::PixelFilter(double radius, int supersample)
    : m_supersample(std::max(supersample, 1))
    , m_reach(reachOf(radius, supersample))
{
    radius = std::clamp(radius, 0.0, MaxRadius);
    const double cells = double(m_supersample);
    const auto distance = [&](int k) { return cellDistance(k, m_supersample); };
    const double reach = std::max(radius, distance(0));
    std::vector<double> weights;
    double total = 0;
    for (int k = -m_reach; k < m_supersample + m_reach; ++k) {
        const double d = distance(k);
        double weight = 0;
        if (radius == 0)
            weight = k >= 0 && k < m_supersample ? 1 : 0;
        else if (d <= reach)
            weight = portableExp(-2 * (d / radius) * (d / radius));
        weights.push_back(weight);
        total += weight;
    }
    for (double weight : weights)
        m_weights.push_back(float(weight / total * cells));
}

RowSpan PixelFilter::cellRowsRead(RowSpan pixelRows, int cellRows) const
{
    const int first = std::max(0, pixelRows.first * m_supersample - m_reach);
    const int end = std::min(cellRows, pixelRows.end() * m_supersample + m_reach);
    return {first, end - first};
}

void PixelFilter::filter(const Band &cells, int cellRows, RowSpan pixelRows, Band &out) const
{
    Band across;
    filter(cells, cellRows, pixelRows, out, across);
}

void PixelFilter::filter(const Band &cells, int cellRows, RowSpan pixelRows, Band &out, Band &across) const
{
    const auto [firstRow, rows] = pixelRows;
    const int cellColumns = cells.columns;
    const int width = cellColumns / m_supersample;
    out.reset(width, firstRow, rows, cells.hasShades);
    const int taps = int(m_weights.size());

    // Along the rows: every cell row the band's pixels read becomes a row of pixel columns.
    const RowSpan read = cellRowsRead(pixelRows, cellRows);
    const int first = read.first;
    const int end = read.end();
    across.reset(width, first, end - first, cells.hasShades);
    const auto alongRow = [&](const float *in, float *result) {
        for (int x = 0; x < width; ++x) {
            const int start = x * m_supersample - m_reach;
            const int from = std::max(0, -start);
            const int to = std::min(taps, cellColumns - start);
            float sum = 0;
            for (int k = from; k < to; ++k)
                sum += m_weights[std::size_t(k)] * in[start + k];
            result[x] = sum;
        }
    };
    // A row that nothing hit adds nothing, along or down, and is left out: most rows of a large
    // sparse picture are such. Adding zeros changes no sum, so the pixels are the same.
    const auto allZero = [cellColumns](const float *row) {
        return std::all_of(row, row + cellColumns, [](float value) { return value == 0.0f; });
    };
    std::vector<bool> blank(std::size_t(std::max(end - first, 0)));
    for (int row = first; row < end; ++row) {
        blank[std::size_t(row - first)]
            = allZero(cells.hitRow(row)) && (!cells.hasShades || allZero(cells.shadeRow(row)));
        if (blank[std::size_t(row - first)])
            continue;
        alongRow(cells.hitRow(row), across.hitRow(row));
        if (cells.hasShades)
            alongRow(cells.shadeRow(row), across.shadeRow(row));
    }

    // Down the columns.
    for (int y = firstRow; y < firstRow + rows; ++y) {
        const int start = y * m_supersample - m_reach;
        const int from = std::max(0, -start);
        const int to = std::min(taps, cellRows - start);
        float *hits = out.hitRow(y);
        float *shades = out.shadeRow(y);
        for (int k = from; k < to; ++k) {
            if (blank[std::size_t(start + k - first)])
                continue;
            const float weight = m_weights[std::size_t(k)];
            const float *hitsIn = across.hitRow(start + k);
            for (int x = 0; x < width; ++x)
                hits[x] += weight * hitsIn[x];
            if (shades) {
                const float *shadesIn = across.shadeRow(start + k);
                for (int x = 0; x < width; ++x)
                    shades[x] += weight * shadesIn[x];
            }
        }
    }
}
