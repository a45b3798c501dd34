// How fast coloured hits can be counted into cells, with the hits known beforehand: the limit no
// drawing with map colours can pass, whatever its chains do. The hits are those of the fern fitted
// to a picture of 1920 x 1080 or 4096 x 4096 pixels in 2 x 2 cells (the first argument, 0 or 1),
// each a cell and a colour coordinate, as the chains hand them on.
//
// The second argument is the order and layout of the adding, on one thread or, as the drawing
// threads do with copies of the cells, on two, each adding every hit into cells of its own:
//   0  a cell's count and colour sum in two arrays, as the accumulator keeps them, in the order
//      the points were drawn;
//   1  the two side by side, one cache line a hit;
//   2  side by side, the hits first sorted into bins of rows whose cells fit in the cache, then
//      added bin by bin; the sorting is counted.
// Every loop adds into the same cells and checks them against the first, so none can win by
// counting something else. The cells are never cleared between rounds: the adding is what is
// timed, and whole-number sums do not overflow in a few rounds.

#include "accumulator.h"
#include "cellmemory.h"
#include "chainstep.h"
#include "ifs.h"
#include "lcgrandom.h"
#include "mapchoice.h"
#include "planeview.h"
#include "presetcatalogue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace {

constexpr int FernPosition = 1;
constexpr int Supersample = 2;
constexpr std::size_t Hits = std::size_t(1) << 24;
// The cells of one bin stay within this many bytes: one large page, the bins the drawing sorts
// into, which measured faster than bins of 512 KiB, the second-level cache of a core.
constexpr std::size_t BinBytes = std::size_t(2) << 20;

struct Picture
{
    int columns;
    int rows;
};

constexpr std::array<Picture, 2> Pictures{
    {{1920 * Supersample, 1080 * Supersample}, {4096 * Supersample, 4096 * Supersample}}};

// The fern's hits on the picture's cells, the attractor fitted to it, as the chains make them.
std::vector<Hit> makeFernHits(int picture)
{
    const Picture size = Pictures.at(std::size_t(picture));
    const IfsMaps maps = presetIfs(FernPosition);
    const MapChoice choice = MapChoice::proportional(maps.probabilities);
    const PixelView view = supersampledView(
        fittedView(maps, LcgRandom::StartState, size.columns / Supersample, size.rows / Supersample), Supersample);
    const std::vector<ChainMap> chainMapList = chainMaps(maps);
    Chain chain;
    chain.random = LcgRandom(LcgRandom::StartState);
    std::vector<Hit> hits;
    hits.reserve(Hits);
    while (hits.size() < Hits) {
        if (!advance(chain, chainMapList, choice))
            continue;
        const double column = (chain.x - view.left) * view.perUnitX;
        const double row = (view.top - chain.y) * view.perUnitY;
        if (column >= 0 && column < size.columns && row >= 0 && row < size.rows)
            hits.push_back({std::uint32_t(row) * std::uint32_t(size.columns) + std::uint32_t(column),
                            chain.shade >> (ChainShadeBits - ShadeBits)});
    }
    return hits;
}

// Made once, by whichever thread comes first.
const std::vector<Hit> &fernHits(int picture)
{
    static const std::array<std::vector<Hit>, Pictures.size()> made{makeFernHits(0), makeFernHits(1)};
    return made.at(std::size_t(picture));
}

struct CellPair
{
    std::uint64_t count;
    std::uint64_t shade;
};

void BM_AddColouredHits(benchmark::State &state)
{
    const int picture = int(state.range(0));
    const int order = int(state.range(1));
    const Picture size = Pictures.at(std::size_t(picture));
    const std::vector<Hit> &hits = fernHits(picture);
    const std::size_t cells = std::size_t(size.columns) * std::size_t(size.rows);

    // On the memory the program's cells take, in the same pages.
    CellMemory::Array<std::uint64_t> counts;
    CellMemory::Array<std::uint64_t> shades;
    CellMemory::Array<CellPair> pairs;
    if (order == 0) {
        counts = CellMemory::zeroedArray<std::uint64_t>(cells);
        shades = CellMemory::zeroedArray<std::uint64_t>(cells);
    } else {
        pairs = CellMemory::zeroedArray<CellPair>(cells);
    }
    // The bins: rows of cells that fit in BinBytes, and the hits sorted into them.
    const std::size_t binCells
        = std::max<std::size_t>(1, BinBytes / sizeof(CellPair) / std::size_t(size.columns)) * std::size_t(size.columns);
    const std::size_t bins = (cells + binCells - 1) / binCells;
    std::vector<std::uint32_t> starts(bins + 1);
    // The hits binned at once: all of them, or parts of them as a drawing could hold them.
    const std::size_t chunk = order == 2 ? hits.size() : order == 3 ? std::size_t(1) << 22 : std::size_t(1) << 20;
    std::vector<Hit> sorted(order >= 2 ? chunk : 0);

    for (auto _ : state) {
        if (order == 0) {
            for (const Hit &hit : hits) {
                ++counts[hit.cell];
                shades[hit.cell] += hit.shade;
            }
        } else if (order == 1) {
            for (const Hit &hit : hits) {
                CellPair &cell = pairs[hit.cell];
                ++cell.count;
                cell.shade += hit.shade;
            }
        } else {
            for (std::size_t first = 0; first < hits.size(); first += chunk) {
                const std::span<const Hit> part(hits.data() + first, std::min(chunk, hits.size() - first));
                std::fill(starts.begin(), starts.end(), 0);
                for (const Hit &hit : part)
                    ++starts[hit.cell / binCells + 1];
                for (std::size_t bin = 1; bin <= bins; ++bin)
                    starts[bin] += starts[bin - 1];
                for (const Hit &hit : part)
                    sorted[starts[hit.cell / binCells]++] = hit;
                for (const Hit &hit : std::span<const Hit>(sorted.data(), part.size())) {
                    CellPair &cell = pairs[hit.cell];
                    ++cell.count;
                    cell.shade += hit.shade;
                }
            }
        }
        benchmark::ClobberMemory();
    }

    // The same cells whatever the order and layout: each round adds every hit once.
    std::vector<CellPair> expected(cells, {0, 0});
    for (const Hit &hit : hits) {
        ++expected[hit.cell].count;
        expected[hit.cell].shade += hit.shade;
    }
    const std::uint64_t rounds = std::uint64_t(state.iterations());
    for (std::size_t cell = 0; cell < cells; ++cell) {
        const CellPair got = order == 0 ? CellPair{counts[cell], shades[cell]} : pairs[cell];
        if (got.count != expected[cell].count * rounds || got.shade != expected[cell].shade * rounds) {
            state.SkipWithError("the cells differ from those the hits make");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(hits.size()));
    state.counters["cells_MB"] = double(cells * sizeof(CellPair)) / 1e6;
}
BENCHMARK(BM_AddColouredHits)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})
    ->ArgNames({"picture", "order"})
    ->Unit(benchmark::kMillisecond)
    ->ThreadRange(1, 2)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
