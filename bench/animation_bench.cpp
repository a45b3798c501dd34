// What an animation costs beyond its frames' drawing: the scene of the examples (the fern unfolding
// from a triangle) drawn by zarnik1-render into PNG frames, as a user runs it, against the chains
// of the same frames alone, drawn in the same run into cells of the same size on the same threads.
// The chains are the limit: every frame must draw its points, and nothing but setting up,
// estimating, shading and writing lies between them and the frames.
//
// 1. 120 frames of 10^6 points at 640x360, the defaults (log shading, map colours).
// 2. 30 frames of 10^8 points at 1920x1080, the same.
//
// Each reports the frames a second, the overhead a frame (the sequence's time less its chains',
// over the frames), and the ratio of the two times. Run it alone on the machine.

#include "accumulator.h"
#include "animation.h"
#include "chainrender.h"
#include "memoryplan.h"
#include "render.h"
#include "resolve.h"
#include "systemfacts.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct AnimationCase
{
    int width;
    int height;
    std::uint64_t points;
    double framesPerSecond;
};

// The scene's frames at `fps`: 2.5 seconds of keys and 2 back give 4.5 seconds.
constexpr AnimationCase Cases[] = {{640, 360, 1'000'000, 120 / 4.5}, {1920, 1080, 100'000'000, 30 / 4.5}};

RenderOptions sequenceOptions(const AnimationCase &row, const std::string &output)
{
    RenderOptions options;
    options.sceneFile = ZARNIK_EXAMPLES_DIR "/unfolding.scene";
    options.framesPerSecond = row.framesPerSecond;
    options.width = row.width;
    options.height = row.height;
    options.points = row.points;
    options.shading = Shading::Log;
    options.colouring = Colouring::ByMap;
    options.quiet = true;
    options.output = output;
    // The program's instructions: the widest the processor has, or ZARNIK1_SIMD's.
    options.simd = simdPathFromEnvironment();
    return options;
}

// The chains of every frame alone, as the sequence draws them; returns the seconds they took.
double chainsAlone(const RenderOptions &options, const Animation &animation)
{
    double seconds = 0;
    for (std::uint64_t k = 0; k < animation.frames; ++k) {
        const Frame frame = frameOf(options, animation, k);
        const PictureDescription description = pictureOf(frame.options, frame.subject);
        const RunPlan plan = runPlanOf(frame.options);
        const BandPlan bands = planBands(description, plan);
        const int supersample = description.shading.supersample;
        const PixelView view = supersampledView(description.pixelView(), supersample);
        const MapChoice choice = MapChoice::proportional(description.maps.probabilities);
        Accumulator cells(description.width * supersample, description.height * supersample,
                          Accumulator::kindFor(description.shading.shading, description.colouring));
        ChainPlan chainPlan{description.maps,   choice,           view,
                            cells.columns(),    cells.heldRows(), description.points,
                            description.chains, description.seed, chainThreads(description, plan)};
        chainPlan.cellsPerThread = cellsPerThread(description, plan, bands);
        chainPlan.binnedHits = binnedHits(description, plan, bands);
        const Clock::time_point start = Clock::now();
        drawChains(chainPlan, cells, [](std::uint64_t) {});
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(cells);
    }
    return seconds;
}

void BM_Animation(benchmark::State &state)
{
    // Threads as the program gives them: small stacks and one malloc arena.
    static const bool threadsKeptSmall = (keepThreadsSmall(), true);
    benchmark::DoNotOptimize(threadsKeptSmall);
    const AnimationCase &row = Cases[state.range(0)];
    const fs::path dir = fs::temp_directory_path() / ("zarnik1-animation-bench-" + std::to_string(getpid()));
    const RenderOptions options = sequenceOptions(row, (dir / "%05d.png").string());
    std::vector<std::string> warnings;
    const Animation animation = loadAnimation(options, warnings);
    double sequence = 0;
    double chains = 0;
    for (auto _ : state) {
        fs::remove_all(dir);
        const Clock::time_point start = Clock::now();
        run(options, stdout, stderr);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        sequence += seconds;
        chains += chainsAlone(options, animation);
    }
    fs::remove_all(dir);
    const double frames = double(animation.frames) * double(state.iterations());
    state.counters["frames"] = double(animation.frames);
    state.counters["frames_per_s"] = frames / sequence;
    state.counters["overhead_ms_per_frame"] = (sequence - chains) / frames * 1000;
    state.counters["times_the_chains"] = sequence / chains;
}
BENCHMARK(BM_Animation)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace
