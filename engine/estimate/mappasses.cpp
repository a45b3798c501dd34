#include "mappasses.h"

#include "keptthread.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <bit>
#include <cmath>
#include <limits>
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

// A map as the passes apply it, and the colour coordinate it pulls the points towards.
struct Step
{
    AffineMap map;
    float probability;
    float shade;
};

// Particles side by side in one row.
struct ParticleRun
{
    std::size_t first;
    std::size_t count;
};

// The box a run's particles lie in.
struct RunBox
{
    float xMin;
    float xMax;
    float yMin;
    float yMax;
};

// The rows a map may carry some particles into, from `first` to `last`.
struct RowReach
{
    std::int32_t first;
    std::int32_t last;

    bool misses(int firstRow, int endRow) const { return last < firstRow || first >= endRow; }
};

// Particles a run holds: a few dozen, so that a run's image under a map that turns reaches few
// rows, and more where there are many maps, so that the runs' reaches take at most a byte a cell.
constexpr std::size_t MinRun = 64;
constexpr std::size_t RunBytesPerMap = sizeof(RowReach);

std::size_t runLength(std::size_t maps)
{
    return std::max(MinRun, RunBytesPerMap * maps);
}

// A particle's landing in a cell.
struct Landing
{
    float column;
    float row;
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t particle;
};

// Particles whose landings are found together, before they are added.
constexpr std::uint32_t Batch = 32;

// Stripes of the grid for each thread: enough that a thread that finishes early takes another.
constexpr int StripesPerThread = 4;
constexpr int MaxStripes = 256;

} // namespace

// The passes' work, shared among threads.
//
// The grid's rows are cut into stripes, and a stripe is filled by one thread at a time: it takes
// from every map in turn the particles, in raster order, that the map carries into its rows. So
// every cell adds what a pass brings it in the order one thread would, and the sums are the same
// to the bit for any number of threads and wherever the stripes are cut. A stripe skips the rows
// of particles, and then the runs of particles within a row, whose reach under the map misses its
// rows; the maps shrink, so a run reaches a few rows. The stripes are cut anew for every pass, each
// holding about as many particles of the pass before, where the maps carry most of the next pass's
// (the attractor goes onto itself).
//
// The particles a stripe's cells become, and their runs, lie in the stripe's own slices of buffers
// that hold as many as its rows could have. So nothing is allocated once the threads start, and
// none of them can fail halfway.
class MapPasses::Work
{
public:
    Work(MapPasses &grid, const std::vector<Step> &steps, int threads)
        : m_grid(grid)
        , m_steps(steps)
        , m_columns(std::size_t(grid.m_columns))
        , m_rows(grid.m_rows)
        , m_stripes(threads <= 1 ? 1 : std::min({threads * StripesPerThread, MaxStripes, std::max(m_rows, 1)}))
        , m_threads(std::clamp(threads, 1, m_stripes))
        , m_runLength(runLength(steps.size()))
        , m_cut(std::size_t(m_stripes) + 1)
        , m_lists(std::size_t(m_stripes))
        , m_rowParticles(std::size_t(std::max(m_rows, 1)))
        , m_rowWork(std::size_t(std::max(m_rows, 1)))
        , m_rowRuns(std::size_t(std::max(m_rows, 1)))
        , m_rowReaches(std::size_t(std::max(m_rows, 1)) * std::max<std::size_t>(steps.size(), 1))
    {
        bool zero = false;
        m_particles = CellMemory::takenArray<Particle>(m_columns * std::size_t(m_rows), zero);
        const std::size_t runs = runCapacity(m_columns, std::size_t(m_rows), steps.size());
        m_runs = std::make_unique_for_overwrite<ParticleRun[]>(runs);
        m_reaches = std::make_unique_for_overwrite<RowReach[]>(runs * std::max<std::size_t>(steps.size(), 1));
        for (int s = 0; s <= m_stripes; ++s)
            m_cut[std::size_t(s)] = evenFirst(s);
    }

    // The most runs the particles of a grid are cut into: the runs of a row are cut apart from
    // those of the next.
    static std::size_t runCapacity(std::size_t columns, std::size_t rows, std::size_t maps)
    {
        return columns * rows / runLength(maps) + rows + 1;
    }

    // The passes, `passes` of them, from the hits of `cells`, into a grid that is all zero or, where
    // `gridIsZero` is false, is cleared here first.
    void run(const Accumulator &cells, int passes, bool gridIsZero)
    {
        m_cells = &cells;
        m_passes = passes;
        m_clearGrid = !gridIsZero;
        std::barrier sync(m_threads, Reset{&m_next});
        std::vector<KeptThread> helpers;
        try {
            helpers.reserve(std::size_t(m_threads - 1));
            for (int t = 1; t < m_threads; ++t)
                helpers.emplace_back([this, &sync] { member(sync); });
        } catch (...) {
            // The threads that could not start, for want of the system's threads or of memory,
            // take no part: the others share their stripes.
            for (int t = int(helpers.size()) + 1; t < m_threads; ++t)
                sync.arrive_and_drop();
        }
        member(sync);
    }

private:
    // Between phases: the units of work are taken from the first again.
    struct Reset
    {
        std::atomic<int> *next;
        void operator()() noexcept { next->store(0, std::memory_order_relaxed); }
    };

    // The particles of a stripe's rows, as its cells became them: where they lie in the buffer, and
    // the rows and runs they make.
    struct List
    {
        std::size_t first = 0;
        std::size_t count = 0;
        int firstRow = 0;
        int endRow = 0;
    };

    // One thread's part: every phase, then the wait for the others.
    template<typename Sync> void member(Sync &sync)
    {
        eachUnit(m_stripes, [this](int s) { takeHits(s); });
        sync.arrive_and_wait();
        for (int pass = 0; pass < m_passes; ++pass) {
            // This pass's cut is one more unit beside the lists' runs, which do not read it: the
            // lists are of the last pass's cut.
            eachUnit(m_stripes + 1, [this, pass](int s) {
                if (s == m_stripes)
                    cutByWork(pass);
                else if (bounded())
                    boundRuns(m_lists[std::size_t(s)]);
            });
            sync.arrive_and_wait();
            eachUnit(m_stripes, [this](int s) { carry(m_cut[std::size_t(s)], m_cut[std::size_t(s) + 1]); });
            sync.arrive_and_wait();
            if (pass + 1 == m_passes)
                break;
            eachUnit(m_stripes, [this](int s) { takeReached(s); });
            sync.arrive_and_wait();
        }
    }

    template<typename Do> void eachUnit(int units, Do &&work)
    {
        for (int unit; (unit = m_next.fetch_add(1, std::memory_order_relaxed)) < units;)
            work(unit);
    }

    int evenFirst(int s) const { return int(std::int64_t(m_rows) * s / m_stripes); }

    // A new list of the particles of stripe `s`'s rows, in the stripe's slice of the buffer.
    List &startList(int s)
    {
        List &list = m_lists[std::size_t(s)];
        list
            = List{std::size_t(m_cut[std::size_t(s)]) * m_columns, 0, m_cut[std::size_t(s)], m_cut[std::size_t(s) + 1]};
        return list;
    }

    // The first particles: a cell's hits at its centre.
    void takeHits(int s)
    {
        List &list = startList(s);
        if (m_clearGrid)
            std::fill(m_grid.m_passed.get() + std::size_t(list.firstRow) * m_columns,
                      m_grid.m_passed.get() + std::size_t(list.endRow) * m_columns, Passed{});
        const bool withShades = m_cells->kind() == CellKind::CountsAndShades;
        for (int row = list.firstRow; row < list.endRow; ++row) {
            const CellNumbers counts = m_cells->countRow(row);
            const CellNumbers sums = m_cells->shadeRow(row);
            const std::size_t before = list.count;
            for (int column = 0; column < int(m_columns); ++column) {
                if (counts[column] == 0)
                    continue;
                m_particles[list.first + list.count++]
                    = {float(column) + 0.5f, float(row) + 0.5f, float(counts[column]),
                       withShades ? float(double(sums[column]) / ShadeOne) : 0.0f};
            }
            m_rowParticles[std::size_t(row)] = list.count - before;
        }
    }

    // The cells the last pass reached become the next pass's particles, at their centroids, and
    // are emptied for it.
    void takeReached(int s)
    {
        List &list = startList(s);
        for (int row = list.firstRow; row < list.endRow; ++row) {
            const std::size_t before = list.count;
            std::uint64_t *words = m_grid.m_reached.data() + std::size_t(row) * m_grid.m_wordsPerRow;
            for (std::size_t word = 0; word < m_grid.m_wordsPerRow; ++word) {
                for (std::uint64_t bits = words[word]; bits != 0; bits &= bits - 1) {
                    const std::size_t column = word * 64 + std::size_t(std::countr_zero(bits));
                    Passed &cell = m_grid.m_passed[std::size_t(row) * m_columns + column];
                    m_particles[list.first + list.count++]
                        = {cell.centroid.x / cell.weight.mass, cell.centroid.y / cell.weight.mass, cell.weight.mass,
                           cell.weight.shade};
                    cell = Passed{};
                }
                words[word] = 0;
            }
            m_rowParticles[std::size_t(row)] = list.count - before;
        }
    }

    // Stripes cut where each takes about as much of the pass as the others: as many particles
    // as the pass before brought into its rows, which the maps bring again, or before the first
    // pass as many hits.
    void cutByWork(int pass)
    {
        const std::vector<std::size_t> &work = pass == 0 ? m_rowParticles : m_rowWork;
        std::uint64_t total = 0;
        for (int row = 0; row < m_rows; ++row)
            total += work[std::size_t(row)];
        int row = 0;
        std::uint64_t before = 0;
        for (int s = 1; s < m_stripes; ++s) {
            const std::uint64_t share = total * std::uint64_t(s) / std::uint64_t(m_stripes);
            while (row < m_rows && before + work[std::size_t(row)] <= share)
                before += work[std::size_t(row++)];
            m_cut[std::size_t(s)] = total == 0 ? evenFirst(s) : row;
        }
    }

    // The runs of a list's particles, cut apart at its rows, and the rows each map may carry each
    // run, and each row's particles, into.
    void boundRuns(const List &list)
    {
        const std::size_t steps = m_steps.size();
        // The list's slice of the runs: it has at most as many as its rows and cells allow.
        std::size_t run = std::size_t(list.firstRow) * m_columns / m_runLength + std::size_t(list.firstRow);
        std::size_t at = list.first;
        for (int row = list.firstRow; row < list.endRow; ++row) {
            const std::size_t rowFirstRun = run;
            const std::size_t end = at + m_rowParticles[std::size_t(row)];
            RowReach *rowReach = m_rowReaches.data() + std::size_t(row) * steps;
            std::fill(rowReach, rowReach + steps,
                      RowReach{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()});
            for (; at < end; at += m_runLength, ++run) {
                ParticleRun &r = m_runs[run];
                r.first = at;
                r.count = std::min(m_runLength, end - at);
                RunBox box{m_particles[at].x, m_particles[at].x, m_particles[at].y, m_particles[at].y};
                for (std::size_t k = at + 1; k < at + r.count; ++k) {
                    box.xMin = std::min(box.xMin, m_particles[k].x);
                    box.xMax = std::max(box.xMax, m_particles[k].x);
                    box.yMin = std::min(box.yMin, m_particles[k].y);
                    box.yMax = std::max(box.yMax, m_particles[k].y);
                }
                RowReach *reaches = m_reaches.get() + run * steps;
                for (std::size_t k = 0; k < steps; ++k) {
                    reaches[k] = reachOf(m_steps[k].map, box);
                    rowReach[k].first = std::min(rowReach[k].first, reaches[k].first);
                    rowReach[k].last = std::max(rowReach[k].last, reaches[k].last);
                }
            }
            m_rowRuns[std::size_t(row)] = {rowFirstRun, run};
            at = end;
        }
    }

    // The rows `f` may carry the particles in `box` into: an affine map takes a box's extremes at
    // its corners. A row to spare either side takes up the roundings of the particles' own sums.
    RowReach reachOf(const AffineMap &f, const RunBox &box) const
    {
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (const float x : {box.xMin, box.xMax})
            for (const float y : {box.yMin, box.yMax}) {
                const double row = (f.c * double(x) + f.d * double(y)) + f.f;
                low = std::min(low, row);
                high = std::max(high, row);
            }
        // A box of particles that are not numbers, or a map so large that its sums overflow, may
        // reach anywhere.
        if (!std::isfinite(low) || !std::isfinite(high))
            return {-1, m_rows};
        const auto bound
            = [this](double row) { return std::int32_t(std::clamp(std::floor(row), -2.0, double(m_rows) + 1)); };
        return {bound(low) - 1, bound(high) + 1};
    }

    // What every map brings into the cells of the rows [first, end).
    void carry(int first, int end)
    {
        std::fill(m_rowWork.data() + first, m_rowWork.data() + end, 0);
        if (first == end)
            return;
        const std::size_t steps = m_steps.size();
        for (std::size_t k = 0; k < steps; ++k) {
            const Step &step = m_steps[k];
            for (const List &list : m_lists) {
                // One stripe takes every particle: its runs are not even bounded.
                if (!bounded()) {
                    carry(step, m_particles.get() + list.first, list.count, first, end);
                    continue;
                }
                for (int source = list.firstRow; source < list.endRow; ++source) {
                    if (m_rowParticles[std::size_t(source)] == 0
                        || m_rowReaches[std::size_t(source) * steps + k].misses(first, end))
                        continue;
                    const auto [firstRun, endRun] = m_rowRuns[std::size_t(source)];
                    for (std::size_t r = firstRun; r < endRun; ++r)
                        if (!m_reaches[r * steps + k].misses(first, end))
                            carry(step, m_particles.get() + m_runs[r].first, m_runs[r].count, first, end);
                }
            }
        }
    }

    // What `step` brings of `count` particles from `particles` on into the rows [first, end).
    void carry(const Step &step, const Particle *particles, std::size_t count, int first, int end)
    {
        const AffineMap &f = step.map;
        const int columns = int(m_columns);
        Passed *const passed = m_grid.m_passed.get();
        std::uint64_t *const reached = m_grid.m_reached.data();
        const std::size_t wordsPerRow = m_grid.m_wordsPerRow;
        std::size_t *const work = m_rowWork.data();
        for (std::size_t done = 0; done < count; done += Batch) {
            const Particle *const batch = particles + done;
            const std::uint32_t size = std::uint32_t(std::min<std::size_t>(Batch, count - done));
            // Where each particle lands, first, so that the cells it adds into are on their way
            // from memory together.
            Landing landings[Batch];
            std::uint32_t landed = 0;
            for (std::uint32_t p = 0; p < size; ++p) {
                const Particle &from = batch[p];
                const double column = (f.a * double(from.x) + f.b * double(from.y)) + f.e;
                const double row = (f.c * double(from.x) + f.d * double(from.y)) + f.f;
                // Mass carried out of the picture is lost; the view holds the attractor, so only a
                // particle that stands for hits outside it goes.
                if (!(column >= 0 && column < columns && row >= 0 && row < m_rows))
                    continue;
                const int y = int(row);
                if (y < first || y >= end)
                    continue;
                const int x = int(column);
                __builtin_prefetch(passed + std::size_t(y) * m_columns + std::size_t(x), 1);
                landings[landed++] = {float(column), float(row), std::uint32_t(x), std::uint32_t(y), p};
            }
            for (std::uint32_t j = 0; j < landed; ++j) {
                const Landing &landing = landings[j];
                const Particle &from = batch[landing.particle];
                const std::size_t y = landing.y;
                const std::size_t x = landing.x;
                ++work[y];
                reached[y * wordsPerRow + (x >> 6)] |= std::uint64_t(1) << (x & 63);
                Passed &into = passed[y * m_columns + x];
                const float mass = step.probability * from.mass;
                into.weight.mass += mass;
                into.centroid.x += mass * landing.column;
                into.centroid.y += mass * landing.row;
                into.weight.shade += step.probability * ((from.shade + step.shade * from.mass) / 2);
            }
        }
    }

    // Whether the particles are cut into runs whose reach a stripe checks.
    bool bounded() const { return m_stripes > 1; }

    MapPasses &m_grid;
    const std::vector<Step> &m_steps;
    const std::size_t m_columns;
    const int m_rows;
    const int m_stripes;
    const int m_threads;
    const std::size_t m_runLength;
    const Accumulator *m_cells = nullptr;
    int m_passes = 0;
    bool m_clearGrid = false;
    std::atomic<int> m_next{0};
    // Stripe s holds the rows [m_cut[s], m_cut[s + 1]).
    std::vector<int> m_cut;
    std::vector<List> m_lists;
    // For each row: the particles its cells became in the last phase that took them; the
    // particles the last pass brought into it; its runs; and the rows each map may carry its
    // particles into.
    std::vector<std::size_t> m_rowParticles;
    std::vector<std::size_t> m_rowWork;
    struct RunSpan
    {
        std::size_t first;
        std::size_t end;
    };
    std::vector<RunSpan> m_rowRuns;
    std::vector<RowReach> m_rowReaches;
    // Each list in its stripe's slice, which has room for a particle a cell.
    CellMemory::Array<Particle> m_particles;
    // Each list's runs in a slice of their own, and the reaches of each run map by map.
    std::unique_ptr<ParticleRun[]> m_runs;
    std::unique_ptr<RowReach[]> m_reaches;
};

MapPasses::MapPasses(const Accumulator &cells, const IfsMaps &maps, const MapChoice &choice, const PixelView &cellView,
                     int supersample, int threads)
    : m_columns(cells.columns())
    , m_rows(cells.rows())
    , m_supersample(std::max(supersample, 1))
    , m_wordsPerRow((std::size_t(m_columns) + 63) / 64)
{
    if (cells.firstRow() != 0 || cells.heldRows() != cells.rows())
        throw std::invalid_argument("the passes through the maps need the whole picture's cells");
    if (cells.kind() == CellKind::Flags)
        throw std::invalid_argument("the passes through the maps need the cells' counts");
    // Cleared by the threads that fill it, each its own rows.
    bool zero = false;
    m_passed = CellMemory::takenArray<Passed>(std::size_t(m_columns) * std::size_t(m_rows), zero);
    m_reached.assign(std::size_t(m_rows) * m_wordsPerRow, 0);

    // Each map as the chains weigh it. The map works on positions in cells, (column, row) ->
    // (a column + b row + e, c column + d row + f): the plane's point at a cell position is
    // (left + column / perUnitX, top - row / perUnitY).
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

    Work(*this, steps, threads).run(cells, passesFor(shares), zero);
}

std::uint64_t MapPasses::bytesFor(std::uint64_t columns, std::uint64_t rows, std::size_t maps)
{
    const std::uint64_t cells = columns * rows;
    const std::uint64_t bits = rows * ((columns + 63) / 64) * sizeof(std::uint64_t);
    // The passes take the maps drawn, which may be fewer, with shorter runs: the runs are counted
    // at their shortest, and the reaches for every map (a run's reaches grow with the maps as its
    // length does, or faster).
    const std::uint64_t runs = Work::runCapacity(columns, rows, 1);
    const std::uint64_t reaches
        = (Work::runCapacity(columns, rows, maps) + rows) * std::max<std::size_t>(maps, 1) * sizeof(RowReach);
    return cells * (sizeof(Passed) + sizeof(Particle)) + bits + runs * sizeof(ParticleRun) + reaches
           + rows * 4 * sizeof(std::size_t);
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
            const bool wasReached = reached(row, column);
            if (!wasReached && counts[column] == 0)
                continue;
            const Weight passed = wasReached ? m_passed[index(row, column)].weight : Weight{0, 0};
            const double weight = Lean / (Lean + double(local) * perPixel);
            hits[column] = float(weight * double(passed.mass) + (1 - weight) * double(counts[column]));
            if (shades)
                shades[column]
                    = float(weight * double(passed.shade) + (1 - weight) * (double(sums[column]) / ShadeOne));
        }
    }
}
