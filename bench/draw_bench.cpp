// The chains of a picture drawn on several threads into one grid of cells, the grid's memory kept
// from one round to the next as a sequence's frames keep it: the fern fitted to 1920 x 1080 in
// 2 x 2 cells with map colours, 10^8 points a round. The first argument is the threads, the second
// how their hits reach the one grid: 0 each thread adds the hits of its own rows and hands the
// others to their threads; 1 each thread beyond the first counts into a copy of the cells, the
// copies added up at the end.

#include "accumulator.h"
#include "chainrender.h"
#include "lcgrandom.h"
#include "mapchoice.h"
#include "planeview.h"
#include "presetcatalogue.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int FernPosition = 1;
constexpr int Supersample = 2;
constexpr int Width = 1920;
constexpr int Height = 1080;

void BM_DrawChains(benchmark::State &state)
{
    const int threads = int(state.range(0));
    const bool copies = state.range(1) == 1;
    const std::uint64_t points = std::uint64_t(state.range(2));
    const IfsMaps maps = presetIfs(FernPosition);
    const MapChoice choice = MapChoice::proportional(maps.probabilities);
    const PixelView view
        = supersampledView(fittedView(maps, LcgRandom::StartState, Width, Height), Supersample);
    for (auto _ : state) {
        Accumulator cells(Width * Supersample, Height * Supersample, CellKind::CountsAndShades);
        ChainPlan plan{maps, choice, view, cells.columns(), cells.heldRows(), points, 64, LcgRandom::StartState,
                       threads};
        plan.cellsPerThread = copies;
        drawChains(plan, cells, {});
        benchmark::DoNotOptimize(cells.cells().counts);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(points));
}
BENCHMARK(BM_DrawChains)
    ->ArgsProduct({{1, 2, 4, 8, 15}, {0, 1}, {100'000'000}})
    ->ArgNames({"threads", "copies", "points"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
