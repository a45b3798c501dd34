#include "mappasses.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>
#include <stdexcept>
#include <thread>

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

MapPasses::MapPasses(const Accumulator &cells, const IfsMaps &maps, const MapChoice &choice,
                     const PixelView &cellView, int supersample, int threads)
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
    m_grid.reset(static_cast<Sums *>(std::calloc(count, sizeof(Sums))));
    if (!m_grid)
        throw std::bad_alloc();

    std::vector<Particle> particles;
    particles.reserve(count);
    for (int row = 0; row < m_rows; ++row) {
        const std::uint64_t *counts = cells.countRow(row);
        const std::uint64_t *sums = cells.shadeRow(row);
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
    const PixelView &v = cellView;
    const std::size_t mapCount = maps.maps.size();
    for (std::size_t k = 0; k < mapCount; ++k) {
        const std::uint32_t from = k == 0 ? 0 : choice.bound(k - 1);
        const float probability = float(double(choice.bound(k) - from) / MapChoice::DrawCount);
        if (probability <= 0)
            continue;
        const AffineMap &f = maps.maps[k];
        const AffineMap inCells{f.a,
                                -f.b * v.perUnitX / v.perUnitY,
                                -f.c * v.perUnitY / v.perUnitX,
                                f.d,
                                v.perUnitX * ((f.a * v.left + f.b * v.top + f.e) - v.left),
                                v.perUnitY * (v.top - (f.c * v.left + f.d * v.top + f.f))};
        steps.push_back({inCells, probability, mapCount == 1 ? 0.0f : float(double(k) / double(mapCount - 1))});
    }

    // Which cells a pass reached, so that the next pass takes them up in raster order without
    // reading the whole grid.
    std::vector<std::uint64_t> &reached = m_reached;
    reached.assign((count + 63) / 64, 0);

    // A pass goes through the particles a block at a time, map after map: where each particle of a
    // block lands and what it brings is worked out (`land`), then added into the grid (`add`). With
    // two threads one works out the next block while the other adds the one before; the grid takes
    // the same additions in the same order either way.
    struct Block
    {
        std::size_t step = 0;
        std::size_t first = 0;
    };
    std::vector<Block> blocks;
    Landings landings[2];
    const auto land = [&](const Block &block, Landings &out) {
        const Step &step = steps[block.step];
        const AffineMap &f = step.map;
        const std::size_t last = std::min(particles.size(), block.first + BlockParticles);
        out.count = 0;
        for (std::size_t i = block.first; i < last; ++i) {
            const Particle &from = particles[i];
            const double column = (f.a * double(from.x) + f.b * double(from.y)) + f.e;
            const double row = (f.c * double(from.x) + f.d * double(from.y)) + f.f;
            // Mass carried out of the picture is lost; the view holds the attractor, so only a
            // particle that stands for hits outside it goes.
            if (!(column >= 0 && column < m_columns && row >= 0 && row < m_rows))
                continue;
            const float mass = step.probability * from.mass;
            out.at[out.count] = index(int(row), int(column));
            out.sums[out.count] = {mass, mass * float(column), mass * float(row),
                                   step.probability * ((from.shade + step.shade * from.mass) / 2)};
            ++out.count;
        }
    };
    const auto add = [&](const Landings &in) {
        for (std::size_t k = 0; k < in.count; ++k) {
            const std::size_t into = in.at[k];
            reached[into >> 6] |= std::uint64_t(1) << (into & 63);
            Sums &to = m_grid[into];
            const Sums &brought = in.sums[k];
            to.mass += brought.mass;
            to.x += brought.x;
            to.y += brought.y;
            to.shade += brought.shade;
        }
    };
    for (Landings &buffer : landings) {
        buffer.at.resize(BlockParticles);
        buffer.sums.resize(BlockParticles);
    }

    for (int pass = 0; pass < Passes; ++pass) {
        blocks.clear();
        for (std::size_t step = 0; step < steps.size(); ++step)
            for (std::size_t first = 0; first < particles.size(); first += BlockParticles)
                blocks.push_back({step, first});
        if (threads < 2 || blocks.size() < 2) {
            for (const Block &block : blocks) {
                land(block, landings[0]);
                add(landings[0]);
            }
        } else {
            // Blocks landed, and blocks added: block k is landed into landings[k % 2] once block
            // k - 2 has been added from it.
            std::atomic<std::size_t> landed{0};
            std::atomic<std::size_t> added{0};
            std::thread lander([&] {
                for (std::size_t k = 0; k < blocks.size(); ++k) {
                    for (std::size_t done = added.load(std::memory_order_acquire); done + 2 <= k;
                         done = added.load(std::memory_order_acquire))
                        added.wait(done, std::memory_order_acquire);
                    land(blocks[k], landings[k % 2]);
                    landed.store(k + 1, std::memory_order_release);
                    landed.notify_one();
                }
            });
            for (std::size_t k = 0; k < blocks.size(); ++k) {
                for (std::size_t done = landed.load(std::memory_order_acquire); done <= k;
                     done = landed.load(std::memory_order_acquire))
                    landed.wait(done, std::memory_order_acquire);
                add(landings[k % 2]);
                added.store(k + 1, std::memory_order_release);
                added.notify_one();
            }
            lander.join();
        }
        if (pass + 1 == Passes)
            break;
        // The cells reached become the next pass's particles, at their centroids. They are no
        // more than the cells, which `particles` was reserved for.
        particles.clear();
        for (std::size_t word = 0; word < reached.size(); ++word) {
            for (std::uint64_t bits = reached[word]; bits != 0; bits &= bits - 1) {
                Sums &sums = m_grid[word * 64 + std::size_t(std::countr_zero(bits))];
                particles.push_back({sums.x / sums.mass, sums.y / sums.mass, sums.mass, sums.shade});
                sums = Sums{0, 0, 0, 0};
            }
            reached[word] = 0;
        }
    }
}

void MapPasses::estimate(const Accumulator &cells, int firstRow, int rows, Band &out) const
{
    out.reset(m_columns, firstRow, rows, cells.kind() == CellKind::CountsAndShades);
    const double perPixel = double(m_supersample * m_supersample) / double((2 * Around + 1) * (2 * Around + 1));
    // The hits of the 2 Around + 1 rows around a row, column by column: summed afresh for the
    // band's first row, then moved down a row at a time (whole numbers: the same in any order).
    std::vector<std::uint64_t> columnSums(static_cast<std::size_t>(m_columns), 0);
    const auto addRow = [&](int y, bool add) {
        if (y < 0 || y >= m_rows)
            return;
        const std::uint64_t *counts = cells.countRow(y);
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

        const std::uint64_t *counts = cells.countRow(row);
        const std::uint64_t *sums = cells.shadeRow(row);
        float *hits = out.hitRow(row);
        float *shades = out.shadeRow(row);
        for (int column = 0; column < m_columns; ++column) {
            if (column + Around < m_columns)
                local += columnSums[std::size_t(column + Around)];
            if (column - Around - 1 >= 0)
                local -= columnSums[std::size_t(column - Around - 1)];
            // A cell neither hit nor reached stays empty; its part of the grid is never read,
            // so the system need not find it a page.
            const std::size_t at = index(row, column);
            const bool reached = (m_reached[at >> 6] >> (at & 63)) & 1;
            if (!reached && counts[column] == 0)
                continue;
            const Sums passed = reached ? m_grid[at] : Sums{0, 0, 0, 0};
            const double weight = Lean / (Lean + double(local) * perPixel);
            hits[column] = float(weight * double(passed.mass) + (1 - weight) * double(counts[column]));
            if (shades)
                shades[column] = float(weight * double(passed.shade) + (1 - weight) * (double(sums[column]) / ShadeOne));
        }
    }
}
