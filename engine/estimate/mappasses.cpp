#include "mappasses.h"

#include <algorithm>
#include <bit>
#include <new>
#include <stdexcept>

namespace {

// A cell's hits on their way through the maps: one particle at their centroid, in cells.
struct Particle
{
    float x;
    float y;
    float mass;
    float shade;
};

} // namespace

MapPasses::MapPasses(const Accumulator &cells, const IfsMaps &maps, const MapChoice &choice, const PixelView &cellView,
                     int supersample)
    : m_columns(cells.columns())
    , m_rows(cells.rows())
    , m_supersample(std::max(supersample, 1))
{
    if (cells.firstRow() != 0 || cells.heldRows() != cells.rows())
        throw std::invalid_argument("the passes through the maps need the whole picture's cells");
    if (cells.kind() == CellKind::Flags)
        throw std::invalid_argument("the passes through the maps need the cells' counts");
    const std::size_t count = std::size_t(m_columns) * std::size_t(m_rows);
    const bool withShades = cells.kind() == CellKind::CountsAndShades;
    m_passed = CellMemory::zeroedArray<Passed>(count);

    std::vector<Particle> particles;
    particles.reserve(count);
    for (int row = 0; row < m_rows; ++row) {
        const CellNumbers counts = cells.countRow(row);
        const CellNumbers sums = cells.shadeRow(row);
        for (int column = 0; column < m_columns; ++column) {
            if (counts[column] == 0)
                continue;
            particles.push_back({float(column) + 0.5f, float(row) + 0.5f, float(counts[column]),
                                 withShades ? float(double(sums[column]) / ShadeOne) : 0.0f});
        }
    }

    // Each map as the chains weigh it, and the colour coordinate it pulls the points towards. The
    // map works on positions in cells, (column, row) -> (a column + b row + e, c column + d row + f):
    // the plane's point at a cell position is (left + column / perUnitX, top - row / perUnitY).
    struct Step
    {
        AffineMap map;
        float probability;
        float shade;
    };
    std::vector<Step> steps;
    std::vector<double> shares;
    const PixelView &v = cellView;
    const std::size_t mapCount = maps.maps.size();
    for (std::size_t k = 0; k < mapCount; ++k) {
        const std::uint32_t from = k == 0 ? 0 : choice.bound(k - 1);
        const double share = double(choice.bound(k) - from) / MapChoice::DrawCount;
        const float probability = float(share);
        if (probability <= 0)
            continue;
        shares.push_back(share);
        const AffineMap &f = maps.maps[k];
        const AffineMap inCells{f.a,
                                -f.b * v.perUnitX / v.perUnitY,
                                -f.c * v.perUnitY / v.perUnitX,
                                f.d,
                                v.perUnitX * ((f.a * v.left + f.b * v.top + f.e) - v.left),
                                v.perUnitY * (v.top - (f.c * v.left + f.d * v.top + f.f))};
        steps.push_back({inCells, probability, float(colourCoordinate(maps, k))});
    }

    // Which cells a pass reached, so that the next pass takes them up in raster order without
    // reading the whole grid.
    std::vector<std::uint64_t> &reached = m_reached;
    reached.assign((count + 63) / 64, 0);

    const int passes = passesFor(shares);
    for (int pass = 0; pass < passes; ++pass) {
        for (const Step &step : steps) {
            const AffineMap &f = step.map;
            for (const Particle &from : particles) {
                const double column = (f.a * double(from.x) + f.b * double(from.y)) + f.e;
                const double row = (f.c * double(from.x) + f.d * double(from.y)) + f.f;
                // Mass carried out of the picture is lost; the view holds the attractor, so only a
                // particle that stands for hits outside it goes.
                if (!(column >= 0 && column < m_columns && row >= 0 && row < m_rows))
                    continue;
                const std::size_t into = index(int(row), int(column));
                reached[into >> 6] |= std::uint64_t(1) << (into & 63);
                Weight &weight = m_passed[into].weight;
                Centroid &centroid = m_passed[into].centroid;
                const float mass = step.probability * from.mass;
                weight.mass += mass;
                centroid.x += mass * float(column);
                centroid.y += mass * float(row);
                weight.shade += step.probability * ((from.shade + step.shade * from.mass) / 2);
            }
        }
        if (pass + 1 == passes)
            break;
        // The cells reached become the next pass's particles, at their centroids. They are no
        // more than the cells, which `particles` was reserved for.
        particles.clear();
        for (std::size_t word = 0; word < reached.size(); ++word) {
            for (std::uint64_t bits = reached[word]; bits != 0; bits &= bits - 1) {
                const std::size_t at = word * 64 + std::size_t(std::countr_zero(bits));
                Weight &weight = m_passed[at].weight;
                Centroid &centroid = m_passed[at].centroid;
                particles.push_back({centroid.x / weight.mass, centroid.y / weight.mass, weight.mass, weight.shade});
                weight = Weight{0, 0};
                centroid = Centroid{0, 0};
            }
            reached[word] = 0;
        }
    }
}

int MapPasses::passesFor(const std::vector<double> &probabilities)
{
    double squares = 0;
    for (double p : probabilities)
        squares += p * p;
    // Products of doubles, the same on every machine.
    int passes = 1;
    for (double left = squares; passes < Passes && left > NoiseLeft; left *= squares)
        ++passes;
    return passes;
}

void MapPasses::estimate(const Accumulator &cells, RowSpan cellRows, Band &out) const
{
    const auto [firstRow, rows] = cellRows;
    out.reset(m_columns, firstRow, rows, cells.kind() == CellKind::CountsAndShades);
    const double perPixel = double(m_supersample * m_supersample) / double((2 * Around + 1) * (2 * Around + 1));
    // The hits of the 2 Around + 1 rows around a row, column by column: summed afresh for the
    // band's first row, then moved down a row at a time (whole numbers: the same in any order).
    std::vector<std::uint64_t> columnSums(static_cast<std::size_t>(m_columns), 0);
    const auto addRow = [&](int y, bool add) {
        if (y < 0 || y >= m_rows)
            return;
        const CellNumbers counts = cells.countRow(y);
        for (int column = 0; column < m_columns; ++column)
            columnSums[std::size_t(column)] += add ? counts[column] : -counts[column];
    };
    for (int y = firstRow - Around; y < firstRow + Around; ++y)
        addRow(y, true);
    for (int row = firstRow; row < firstRow + rows; ++row) {
        addRow(row + Around, true);
        if (row > firstRow)
            addRow(row - Around - 1, false);
        // Across: the square of cells around each one.
        std::uint64_t local = 0;
        for (int column = 0; column < std::min(m_columns, Around); ++column)
            local += columnSums[std::size_t(column)];

        const CellNumbers counts = cells.countRow(row);
        const CellNumbers sums = cells.shadeRow(row);
        float *hits = out.hitRow(row);
        float *shades = out.shadeRow(row);
        for (int column = 0; column < m_columns; ++column) {
            if (column + Around < m_columns)
                local += columnSums[std::size_t(column + Around)];
            if (column - Around - 1 >= 0)
                local -= columnSums[std::size_t(column - Around - 1)];
            // A cell neither hit nor reached stays empty, and its part of the grid is not read.
            const std::size_t at = index(row, column);
            const bool reached = (m_reached[at >> 6] >> (at & 63)) & 1;
            if (!reached && counts[column] == 0)
                continue;
            const Weight passed = reached ? m_passed[at].weight : Weight{0, 0};
            const double weight = Lean / (Lean + double(local) * perPixel);
            hits[column] = float(weight * double(passed.mass) + (1 - weight) * double(counts[column]));
            if (shades)
                shades[column]
                    = float(weight * double(passed.shade) + (1 - weight) * (double(sums[column]) / ShadeOne));
        }
    }
}
