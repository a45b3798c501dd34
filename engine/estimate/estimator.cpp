#include "estimator.h"

#include "mappasses.h"
#include "portablemath.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

Estimator::Estimator(const EstimatorSettings &settings, int supersample, Shading shading, const MapPasses *passes)
    : m_settings(settings)
    , m_supersample(std::max(supersample, 1))
    , m_shading(shading)
    , m_fromMaps(shading == Shading::Log && settings.fromMaps)
    , m_passes(passes)
    , m_on(shading == Shading::Log && settings.radius > 0 && !m_fromMaps)
{
    if (!m_on)
        return;
    m_settings.radius = std::min(m_settings.radius, MaxRadius);
    m_settings.minimum = std::clamp(m_settings.minimum, 0.0, m_settings.radius);
    m_settings.curve = std::clamp(m_settings.curve, 0.0, MaxCurve);

    // One kernel for each radius in steps of 1/RadiusSteps of a cell, up to the largest.
    const int largest = int(std::ceil(m_settings.radius * m_supersample * RadiusSteps));
    m_kernels.resize(std::size_t(largest) + 1);
    for (int step = 0; step <= largest; ++step) {
        Kernel &kernel = m_kernels[std::size_t(step)];
        const double radius = double(step) / RadiusSteps;
        // The cells strictly inside the circle: those on it would have no weight.
        kernel.halfWidth = step == 0 ? 0 : int(std::ceil(radius)) - 1;
        const int side = 2 * kernel.halfWidth + 1;
        std::vector<double> weights(std::size_t(side) * std::size_t(side), 0.0);
        double total = 0;
        for (int dy = -kernel.halfWidth; dy <= kernel.halfWidth; ++dy) {
            for (int dx = -kernel.halfWidth; dx <= kernel.halfWidth; ++dx) {
                const double squared = double(dx * dx + dy * dy);
                double weight = 0;
                if (step == 0)
                    weight = 1;
                else if (squared < radius * radius)
                    weight = 1 - squared / (radius * radius);
                weights[std::size_t(dy + kernel.halfWidth) * std::size_t(side) + std::size_t(dx + kernel.halfWidth)]
                    = weight;
                total += weight;
            }
        }
        kernel.weights.reserve(weights.size());
        for (double weight : weights)
            kernel.weights.push_back(float(weight / total));
        m_reach = std::max(m_reach, kernel.halfWidth);
    }
    m_tabled.resize(TabledCounts);
    for (std::uint64_t count = 1; count < TabledCounts; ++count)
        m_tabled[count] = std::uint16_t(std::lround(kernelRadius(count) * RadiusSteps));
}

int Estimator::rowsRead() const
{
    return rowsRead(m_settings, m_supersample, m_shading);
}

int Estimator::rowsRead(const EstimatorSettings &settings, int supersample, Shading shading)
{
    supersample = std::max(supersample, 1);
    if (shading == Shading::Log && settings.fromMaps)
        return MapPasses::Around;
    if (shading != Shading::Log || !(settings.radius > 0))
        return 0;
    // The widest kernel's half width, as the constructor makes the kernels.
    const int largest = int(std::ceil(std::min(settings.radius, MaxRadius) * supersample * RadiusSteps));
    const int reach = largest == 0 ? 0 : int(std::ceil(double(largest) / RadiusSteps)) - 1;
    // A source row s reads the pixel rows from the one before its own to the one after, the cell
    // rows from (s / S - 1) S to (s / S + 2) S - 1: up to 2 S - 1 either side of it.
    return std::max(2 * reach + 1, reach + 2 * supersample - 1);
}

double Estimator::kernelRadius(std::uint64_t count) const
{
    if (!m_on || count == 0)
        return 0;
    // R · count^-CURVE, with the tone map's own logarithm and exponential so that every machine
    // draws the same kernels.
    const double shrunk = m_settings.radius * portableExp(-m_settings.curve * portableLog(double(count)));
    const double radius = std::max(m_settings.minimum, shrunk) * m_supersample;
    return std::floor(radius * RadiusSteps + 0.5) / RadiusSteps;
}

int Estimator::kernelIndex(std::uint64_t count) const
{
    if (count < TabledCounts)
        return m_tabled[count];
    return int(kernelRadius(count) * RadiusSteps);
}

void Estimator::copyCells(const Accumulator &cells, RowSpan cellRows, Band &out) const
{
    const int columns = cells.columns();
    for (int row = cellRows.first; row < cellRows.end(); ++row) {
        float *hits = out.hitRow(row);
        float *shades = out.shadeRow(row);
        const std::uint8_t *flags = cells.flagRow(row);
        const CellNumbers counts = cells.countRow(row);
        const CellNumbers sums = cells.shadeRow(row);
        for (int column = 0; column < columns; ++column) {
            const std::uint64_t count = flags ? flags[column] : counts[column];
            if (count == 0)
                continue;
            if (m_shading == Shading::Plain) {
                hits[column] = 1;
                if (shades)
                    shades[column] = float(double(sums[column]) / double(count) / ShadeOne);
            } else {
                hits[column] = float(count);
                if (shades)
                    shades[column] = float(double(sums[column]) / ShadeOne);
            }
        }
    }
}

void Estimator::estimate(const Accumulator &cells, RowSpan cellRows, Band &out) const
{
    if (m_fromMaps) {
        if (!m_passes)
            throw std::logic_error("the estimate from the maps was asked for without the passes");
        m_passes->estimate(cells, cellRows, out);
        return;
    }
    const auto [firstRow, rows] = cellRows;
    const int columns = cells.columns();
    out.reset(columns, firstRow, rows, cells.kind() == CellKind::CountsAndShades);
    if (!m_on) {
        copyCells(cells, cellRows, out);
        return;
    }

    const int lastRow = firstRow + rows; // one past
    const int sourceFirst = std::max(0, firstRow - m_reach);
    const int sourceEnd = std::min(cells.rows(), lastRow + m_reach);

    // How much of its weight a kernel puts on each cell: all of it on cells that were hit, a
    // quarter on cells beside a hit cell, none elsewhere. Spread freely, a kernel lays a thin
    // halo of hits over the empty plane around the attractor, which the tone curve's steep start
    // makes plain to see; held to the hits, it could not close the pinholes that chance leaves
    // inside. The quarter closes them, and a halo is a quarter as dense.
    const int maskFirst = std::max(0, sourceFirst - m_reach);
    const int maskEnd = std::min(cells.rows(), sourceEnd + m_reach);
    std::vector<float> reachable(std::size_t(maskEnd - maskFirst) * std::size_t(columns), 0.0f);
    const auto reachableRow
        = [&](int row) { return reachable.data() + std::size_t(row - maskFirst) * std::size_t(columns); };
    for (int row = std::max(0, maskFirst - 1); row < std::min(cells.rows(), maskEnd + 1); ++row) {
        const CellNumbers counts = cells.countRow(row);
        for (int column = 0; column < columns; ++column) {
            if (counts[column] == 0)
                continue;
            for (int y = std::max(maskFirst, row - 1); y <= std::min(maskEnd - 1, row + 1); ++y) {
                float *mask = reachableRow(y);
                for (int x = std::max(0, column - 1); x <= std::min(columns - 1, column + 1); ++x)
                    mask[x] = std::max(mask[x], y == row && x == column ? 1.0f : BesideAHit);
            }
        }
    }

    // The local count of a pixel: the most hits among it and its eight neighbours. Taken from the
    // pixel alone, a pixel at the edge of a dense part, which the attractor only partly covers,
    // would count as thin and have its hits smeared over its neighbours.
    const int pixelColumns = (columns + m_supersample - 1) / m_supersample;
    const int pixelRows = (cells.rows() + m_supersample - 1) / m_supersample;
    std::vector<std::uint64_t> pixelHits(std::size_t(pixelColumns) * 3);
    std::vector<std::uint64_t> localCounts(static_cast<std::size_t>(pixelColumns));
    int countedPixelRow = -1;
    // Every target cell takes its shares in the order of the source cells, row by row, whatever
    // band it is estimated in: the sums, and so the picture, are the same to the bit.
    for (int source = sourceFirst; source < sourceEnd; ++source) {
        const int pixelRow = source / m_supersample;
        if (pixelRow != countedPixelRow) {
            std::fill(pixelHits.begin(), pixelHits.end(), 0);
            for (int k = 0; k < 3; ++k) {
                const int y = pixelRow + k - 1;
                if (y < 0 || y >= pixelRows)
                    continue;
                std::uint64_t *hits = pixelHits.data() + std::size_t(k) * std::size_t(pixelColumns);
                for (int row = y * m_supersample; row < std::min(cells.rows(), (y + 1) * m_supersample); ++row) {
                    const CellNumbers counts = cells.countRow(row);
                    for (int column = 0; column < columns; ++column)
                        hits[column / m_supersample] += counts[column];
                }
            }
            for (int x = 0; x < pixelColumns; ++x) {
                std::uint64_t most = 0;
                for (int k = 0; k < 3; ++k)
                    for (int dx = std::max(0, x - 1); dx <= std::min(pixelColumns - 1, x + 1); ++dx)
                        most = std::max(most, pixelHits[std::size_t(k) * std::size_t(pixelColumns) + std::size_t(dx)]);
                localCounts[std::size_t(x)] = most;
            }
            countedPixelRow = pixelRow;
        }
        const CellNumbers counts = cells.countRow(source);
        const CellNumbers sums = cells.shadeRow(source);
        for (int column = 0; column < columns; ++column) {
            const std::uint64_t count = counts[column];
            if (count == 0)
                continue;
            const Kernel &kernel
                = m_kernels[std::size_t(kernelIndex(localCounts[std::size_t(column / m_supersample)]))];
            const int half = kernel.halfWidth;
            const int side = 2 * half + 1;
            const int top = std::max(source - half, 0);
            const int bottom = std::min(source + half, cells.rows() - 1);
            const int left = std::max(column - half, 0);
            const int right = std::min(column + half, columns - 1);
            const int width = right - left + 1;
            const auto weightsOf = [&](int target) {
                return kernel.weights.data() + std::size_t(target - source + half) * std::size_t(side)
                       + std::size_t(left - column + half);
            };
            // The weight the kernel puts on cells it may spread onto, all of it, so that the
            // hits are shared out whole whichever band is being estimated.
            float total = 0;
            for (int target = top; target <= bottom; ++target) {
                const float *weights = weightsOf(target);
                const float *mask = reachableRow(target) + left;
                for (int x = 0; x < width; ++x)
                    total += weights[x] * mask[x];
            }
            const float hits = float(count) / total;
            const float shade = sums ? float(double(sums[column]) / ShadeOne) / total : 0.0f;
            for (int target = std::max(top, firstRow); target <= std::min(bottom, lastRow - 1); ++target) {
                const float *weights = weightsOf(target);
                const float *mask = reachableRow(target) + left;
                float *hitRow = out.hitRow(target) + left;
                for (int x = 0; x < width; ++x)
                    hitRow[x] += weights[x] * mask[x] * hits;
                if (sums) {
                    float *shadeRow = out.shadeRow(target) + left;
                    for (int x = 0; x < width; ++x)
                        shadeRow[x] += weights[x] * mask[x] * shade;
                }
            }
        }
    }
}
