// What the estimate from the maps costs, and how it shares out among threads: the passes through
// the maps of a picture's cells, 1920 x 1080 pixels in 2 x 2 cells, as the defaults draw a log
// picture, after 10^6 points (the first argument: 0 the fern, 1 a carpet of eight maps, 2 the
// dragon), on the threads of the second argument.
//
// The passes' work does not depend on the points once the attractor is covered: every pass carries
// every cell the last one reached through every map. The limit for T threads is the one-thread
// time over T: the threads do the same sums, and each cell's in the same order, so nothing but
// their sharing out can be saved.

#include "accumulator.h"
#include "chainrender.h"
#include "ifs.h"
#include "lcgrandom.h"
#include "mapchoice.h"
#include "mappasses.h"
#include "planeview.h"
#include "presetcatalogue.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>
#include <thread>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Supersample = 2;
constexpr std::uint64_t Points = 1'000'000;

IfsMaps carpet()
{
    IfsMaps maps;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (row != 1 || column != 1)
                maps.maps.push_back({1.0 / 3, 0, 0, 1.0 / 3, column / 3.0, row / 3.0});
    maps.probabilities.assign(8, 1.0 / 8);
    return maps;
}

IfsMaps subject(int which)
{
    switch (which) {
    case 0:
        return presetIfs(1);
    case 1:
        return carpet();
    default:
        return {{{0.5, -0.5, 0.5, 0.5, 0, 0}, {-0.5, -0.5, 0.5, -0.5, 1, 0}}, {0.5, 0.5}};
    }
}

// A subject's cells, drawn once for every run of it.
struct Drawn
{
    IfsMaps maps;
    MapChoice choice;
    PixelView view;
    std::unique_ptr<Accumulator> cells;

    explicit Drawn(IfsMaps ifs)
        : maps(std::move(ifs))
        , choice(MapChoice::proportional(maps.probabilities))
        , view(supersampledView(fittedView(maps, LcgRandom::StartState, Width, Height), Supersample))
        , cells(std::make_unique<Accumulator>(Width * Supersample, Height * Supersample, CellKind::CountsAndShades))
    {
        const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
        drawChains(
            {maps, choice, view, Width * Supersample, Height * Supersample, Points, 16, LcgRandom::StartState, threads},
            *cells);
        // Once first, so that no run is charged with the system lending the grid its pages: the
        // memory of a grid that is done with is kept for the next of its size.
        const MapPasses warm(*cells, maps, choice, view, Supersample, threads);
    }
};

const Drawn &drawn(int which)
{
    static std::map<int, std::unique_ptr<Drawn>> subjects;
    std::unique_ptr<Drawn> &subject = subjects[which];
    if (!subject)
        subject = std::make_unique<Drawn>(::subject(which));
    return *subject;
}

void BM_MapPasses(benchmark::State &state)
{
    const Drawn &picture = drawn(int(state.range(0)));
    const int threads = int(state.range(1));
    for (auto _ : state) {
        const MapPasses passes(*picture.cells, picture.maps, picture.choice, picture.view, Supersample, threads);
        benchmark::DoNotOptimize(passes.passedHits(Height, Width));
    }
    state.counters["passes"] = MapPasses::passesFor(picture.maps.probabilities);
}

void threadCounts(benchmark::internal::Benchmark *benchmark)
{
    const int most = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int subject = 0; subject < 3; ++subject) {
        for (int threads : std::array{1, 2, 4, 8})
            if (threads < most)
                benchmark->Args({subject, threads});
        benchmark->Args({subject, most});
    }
}
BENCHMARK(BM_MapPasses)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
