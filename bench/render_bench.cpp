// How fast the engine draws, against the fastest faithful loops written straight at the pixels.
//
// 1. The window's picture: 10^7 fern points from the window's generator with its map choices,
//    single-precision rounding and pixels. The engine goes through the platform interfaces,
//    refreshing and pumping a do-nothing window every 1000 points.
// 2. zarnik1-render's density: 10^8 fern points at 1920 x 1080 in log shading, through the code the
//    program runs, on one and on two threads, against one thread counting hits in a plain loop
//    (and in one that fetches each cell ahead of its increment); the chain renderer's one and two
//    threads confined to one processor; its instruction sets on one thread; and the increments
//    alone, with the hits known beforehand, the most any drawing can count.
// 3. A picture drawn in bands within --memory: 1920 x 1080 in 1, 2, 4 and 8 bands, each running all
//    the points again.
//
// Each tight loop checks that it draws the same picture as the engine, so it cannot win by
// drawing something else.

#include "accumulator.h"
#include "cellmemory.h"
#include "chainrender.h"
#include "imagesurface.h"
#include "lcgrandom.h"
#include "mappasses.h"
#include "memoryplan.h"
#include "pictures.h"
#include "pictureshader.h"
#include "presetcatalogue.h"
#include "renderer.h"
#include "resolve.h"
#include "systemfacts.h"
#include "updown.h"
#include "windowservices.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t Points = 10'000'000;
constexpr int Width = 293;
constexpr int Height = 229;
constexpr int FernPosition = 1;

class IdleWindow : public WindowServices
{
public:
    void Refresh() override { }
    bool DoEvents() override { return true; }
};

class FixedUpDown : public UpDownControl
{
public:
    std::int32_t Value() const override { return Points; }
    std::int32_t Increment() const override { return 1000; }
};

// The fern's maps as plain doubles (slot 0 unused), and its map choice on the raw 24-bit draw:
// the sums rise from 0 to exactly 1, so the first test that holds for r = k / 2^24 gives 1 plus
// the number of sums below r, and r > S exactly when k > floor(S · 2^24). This shortcut is
// faithful for the catalogue's presets, not for any map set.
struct FernMaps
{
    struct Map
    {
        double a, b, c, d, e, f;
    };
    std::array<Map, 5> maps{};
    std::uint32_t h1, h2, h3;

    explicit FernMaps(const MapSet &set)
    {
        for (std::size_t k = 1; k <= 4; ++k)
            maps[k] = {set.a[k].toDouble(), set.b[k].toDouble(), set.c[k].toDouble(),
                       set.d[k].toDouble(), set.e[k].toDouble(), set.f[k].toDouble()};
        const double s1 = set.p1.toDouble();
        const double s2 = s1 + set.p2.toDouble();
        const double s3 = s2 + set.p3.toDouble();
        h1 = std::uint32_t(std::floor(s1 * 0x1p24));
        h2 = std::uint32_t(std::floor(s2 * 0x1p24));
        h3 = std::uint32_t(std::floor(s3 * 0x1p24));
    }

    // Moves (x, y) with the map the raw draw chooses; both coordinates from the old point.
    void move(std::uint32_t raw, double &x, double &y) const
    {
        const Map &map = maps[1 + (raw > h1) + (raw > h2) + (raw > h3)];
        const double nextX = (map.a * x + map.b * y) + map.e;
        const double nextY = (map.c * x + map.d * y) + map.f;
        x = nextX;
        y = nextY;
    }
};

void BM_EngineRenderRun(benchmark::State &state)
{
    ImageSurface surface(Width, Height);
    MapSet maps;
    applyPreset(FernPosition, maps, surface);
    RenderState renderState;
    IdleWindow window;
    FixedUpDown upDown;
    LcgRandom random;
    const RenderContext context{maps, renderState, surface, window, upDown, random};
    for (auto _ : state) {
        renderRun(Points, context);
        benchmark::DoNotOptimize(surface.bits());
    }
    state.SetItemsProcessed(state.iterations() * Points);
}
BENCHMARK(BM_EngineRenderRun)->Unit(benchmark::kMillisecond);

// The window's picture with nothing between the arithmetic and the pixels: the generator inlined,
// the map chosen without branches on the raw draw, the mapping to pixels inlined. Of the variants
// tried on the machine this was written on (plotting each point as it is computed; batches of 2,
// 4, 8, 12 and 16 points; the mapping in double without the single-precision rounding; -O3 with
// -march=native), batches of 8 were fastest: the pixel work of one batch overlaps the arithmetic
// of the next, whose chain of dependent multiplications and additions sets the pace. That chain
// alone is BM_RecurrenceFloor below.
void BM_TightLoop(benchmark::State &state)
{
    ImageSurface reference(Width, Height);
    MapSet maps;
    applyPreset(FernPosition, maps, reference);
    const FernMaps fern(maps);

    const double left = reference.ScaleLeft();
    const double top = reference.ScaleTop();
    const double perUnitX = Width / double(reference.ScaleWidth());
    const double perUnitY = Height / double(reference.ScaleHeight());
    const double flipBase = float(double(reference.ScaleHeight()) * 9.0 / 10.0);
    std::vector<std::uint32_t> pixels(std::size_t(Width) * Height, 0xffffffffu);
    constexpr int Batch = 8;
    static_assert(Points % Batch == 0);

    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), 0xffffffffu);
        LcgRandom random;
        double x = 0;
        double y = 0;
        for (std::int32_t i = 0; i < Points; i += Batch) {
            std::array<float, Batch> columns;
            std::array<float, Batch> rows;
            for (int j = 0; j < Batch; ++j) {
                fern.move(random.nextRaw(), x, y);
                columns[std::size_t(j)] = float(x);
                rows[std::size_t(j)] = float(flipBase - y);
            }
            for (int j = 0; j < Batch; ++j) {
                const double column = (double(columns[std::size_t(j)]) - left) * perUnitX;
                const double row = (double(rows[std::size_t(j)]) - top) * perUnitY;
                if (column >= 0 && column < Width && row >= 0 && row < Height)
                    pixels[std::size_t(int(row) * Width + int(column))] = 0xff008000u;
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * Points);

    RenderState renderState;
    IdleWindow window;
    FixedUpDown upDown;
    LcgRandom random;
    renderRun(Points, {maps, renderState, reference, window, upDown, random});
    if (!std::equal(pixels.begin(), pixels.end(), reference.bits()))
        state.SkipWithError("the tight loop drew another picture than the engine");
}
BENCHMARK(BM_TightLoop)->Unit(benchmark::kMillisecond);

// The arithmetic of the points alone, with the same map choices and nothing drawn: no loop that
// draws every point can be faster than this.
void BM_RecurrenceFloor(benchmark::State &state)
{
    ImageSurface reference(Width, Height);
    MapSet maps;
    applyPreset(FernPosition, maps, reference);
    const FernMaps fern(maps);
    for (auto _ : state) {
        LcgRandom random;
        double x = 0;
        double y = 0;
        for (std::int32_t i = 0; i < Points; ++i)
            fern.move(random.nextRaw(), x, y);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
    state.SetItemsProcessed(state.iterations() * Points);
}
BENCHMARK(BM_RecurrenceFloor)->Unit(benchmark::kMillisecond);

constexpr std::uint64_t DensityPoints = 100'000'000;
constexpr int DensityWidth = 1920;
constexpr int DensityHeight = 1080;

RenderOptions fernInLogShading(int threads, std::uint32_t chains)
{
    RenderOptions options;
    options.preset = FernPosition;
    options.points = DensityPoints;
    options.width = DensityWidth;
    options.height = DensityHeight;
    options.shading = Shading::Log;
    options.threads = threads;
    options.chains = chains;
    // One cell a pixel, as the tight loop counts them.
    options.supersample = 1;
    options.estimator = NoEstimator;
    options.filterRadius = 0;
    return options;
}

// zarnik1-render --preset fern --shade log --points 100000000 --size 1920x1080 --threads T
// --supersample 1, as the program draws it (the default 64 chains), up to the counted cells.
void BM_RenderLogDensity(benchmark::State &state)
{
    const RenderOptions options = fernInLogShading(int(state.range(0)), DefaultChains);
    std::vector<std::string> warnings;
    const Subject subject = loadSubject(options, warnings);
    const PictureDescription description = pictureOf(options, subject);
    const Palette palette = loadPalette(description);
    const RunPlan plan = runPlanOf(options);
    for (auto _ : state) {
        std::unique_ptr<Picture> picture = drawPicture(description, plan, palette);
        benchmark::DoNotOptimize(picture.get());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(DensityPoints));
}
BENCHMARK(BM_RenderLogDensity)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// zarnik1-render --preset fern --shade log --points 20000000 --size 1920x1080 with a --memory
// that holds a band of 1080 / B rows: the whole picture, drawn and shaded, in B bands. Each band
// runs all the points again and shades its own rows, so the time grows by the chains' time with
// every band, and the shading's stays the same.
void BM_RenderInBands(benchmark::State &state)
{
    RenderOptions options;
    options.preset = FernPosition;
    options.points = 20'000'000;
    options.width = DensityWidth;
    options.height = DensityHeight;
    options.shading = Shading::Log;
    // Bands need the kernel estimator.
    options.estimator = DefaultKernel;
    options.threads = processorsAvailable();
    const int bands = int(state.range(0));
    std::vector<std::string> warnings;
    const Subject subject = loadSubject(options, warnings);
    const PictureDescription description = pictureOf(options, subject);
    options.memory = bandBytes(description, DensityHeight / bands);
    const RunPlan plan = runPlanOf(options);
    if (planBands(description, plan).count != bands) {
        state.SkipWithError("the memory does not give the bands asked for");
        return;
    }
    const Palette palette = loadPalette(description);
    std::vector<std::uint8_t> row(description.rowBytes());
    for (auto _ : state) {
        std::unique_ptr<Picture> picture = drawPicture(description, plan, palette);
        for (int y = 0; y < options.height; ++y)
            picture->row(y, row.data());
        benchmark::DoNotOptimize(row.data());
    }
    state.counters["memory_MiB"] = double(*options.memory) / double(1 << 20);
    state.SetItemsProcessed(state.iterations() * std::int64_t(options.points));
}
BENCHMARK(BM_RenderInBands)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chain renderer itself on one processor, as on a machine whose other processors are busy:
// its threads (which inherit the benchmark thread's processor) can only take turns. The program
// draws with no more threads than it has processors, so this is the cost of the threads' hand-over
// of hits when they are not spared it, and of buffers that must not be made again at each turn.
void BM_ChainsOnOneProcessor(benchmark::State &state)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    cpu_set_t one;
    CPU_ZERO(&one);
    const int processor = sched_getcpu();
    CPU_SET(processor < 0 ? 0 : processor, &one);
    if (sched_getaffinity(0, sizeof before, &before) != 0 || sched_setaffinity(0, sizeof one, &one) != 0) {
        state.SkipWithError("cannot run on one processor");
        return;
    }
    const IfsMaps maps = presetIfs(FernPosition);
    const MapChoice choice = MapChoice::windowRule(maps.probabilities);
    const ChainPlan plan{maps,
                         choice,
                         presetView(FernPosition, DensityWidth, DensityHeight),
                         DensityWidth,
                         DensityHeight,
                         DensityPoints,
                         DefaultChains,
                         LcgRandom::StartState,
                         int(state.range(0))};
    for (auto _ : state) {
        Accumulator cells(DensityWidth, DensityHeight, CellKind::Counts);
        drawChains(plan, cells);
        benchmark::DoNotOptimize(cells.cells().counts);
    }
    sched_setaffinity(0, sizeof before, &before);
    state.SetItemsProcessed(state.iterations() * std::int64_t(DensityPoints));
}
BENCHMARK(BM_ChainsOnOneProcessor)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same density counted by one thread in a plain loop: one chain, the generator inlined, the
// map chosen on the raw draw, a 64-bit count incremented in place for each point that falls in
// the picture.
void BM_TightLoopLogDensity(benchmark::State &state)
{
    MapSet maps;
    ImageSurface unused(0, 0);
    applyPreset(FernPosition, maps, unused);
    const FernMaps fern(maps);
    const PixelView view = presetView(FernPosition, DensityWidth, DensityHeight);
    std::vector<std::uint64_t> counts(std::size_t(DensityWidth) * DensityHeight);

    for (auto _ : state) {
        std::fill(counts.begin(), counts.end(), 0);
        LcgRandom random;
        double x = 0;
        double y = 0;
        for (std::uint64_t i = 0; i < DensityPoints; ++i) {
            fern.move(random.nextRaw(), x, y);
            const double column = (x - view.left) * view.perUnitX;
            const double row = (view.top - y) * view.perUnitY;
            if (column >= 0 && column < DensityWidth && row >= 0 && row < DensityHeight)
                ++counts[std::size_t(row) * DensityWidth + std::size_t(column)];
        }
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(DensityPoints));

    // With one chain the program counts exactly these hits.
    const RenderOptions options = fernInLogShading(1, 1);
    std::vector<std::string> warnings;
    const Subject subject = loadSubject(options, warnings);
    const IfsMaps &ifs = subject.maps;
    const MapChoice choice = MapChoice::windowRule(ifs.probabilities);
    Accumulator cells(DensityWidth, DensityHeight, CellKind::Counts);
    drawChains({ifs, choice, view, DensityWidth, DensityHeight, DensityPoints, 1, LcgRandom::StartState, 1}, cells);
    for (std::size_t pixel = 0; pixel < counts.size(); ++pixel)
        if (counts[pixel] != cells.hits(pixel)) {
            state.SkipWithError("the tight loop counted other hits than the program");
            break;
        }
}
BENCHMARK(BM_TightLoopLogDensity)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same loop with the increments put off: each point's cell is fetched ahead of time and
// incremented Delay points later, so the arithmetic of the next points overlaps the wait for
// memory. Another candidate for the fastest one chain can be.
template<int Delay> void BM_TightLoopLogDensityDelayed(benchmark::State &state)
{
    MapSet maps;
    ImageSurface unused(0, 0);
    applyPreset(FernPosition, maps, unused);
    const FernMaps fern(maps);
    const PixelView view = presetView(FernPosition, DensityWidth, DensityHeight);
    // One spare cell past the picture takes the points that fall outside it.
    const std::size_t outside = std::size_t(DensityWidth) * DensityHeight;
    std::vector<std::uint64_t> counts(outside + 1);

    for (auto _ : state) {
        std::fill(counts.begin(), counts.end(), 0);
        LcgRandom random;
        double x = 0;
        double y = 0;
        std::array<std::size_t, Delay> waiting;
        waiting.fill(outside);
        for (std::uint64_t i = 0; i < DensityPoints; ++i) {
            fern.move(random.nextRaw(), x, y);
            const double column = (x - view.left) * view.perUnitX;
            const double row = (view.top - y) * view.perUnitY;
            const bool inside = column >= 0 && column < DensityWidth && row >= 0 && row < DensityHeight;
            const std::size_t cell = inside ? std::size_t(row) * DensityWidth + std::size_t(column) : outside;
            __builtin_prefetch(&counts[cell], 1);
            std::size_t &slot = waiting[i % Delay];
            ++counts[slot];
            slot = cell;
        }
        for (std::size_t cell : waiting)
            ++counts[cell];
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(DensityPoints));
}
BENCHMARK(BM_TightLoopLogDensityDelayed<8>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TightLoopLogDensityDelayed<32>)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chain renderer on one thread with each instruction set (Arg: none 0, AVX2 1, AVX-512 2),
// the default 64 chains, counting the cells as the program does for
// zarnik1-render --preset fern --shade log --size 1920x1080 --supersample 1 --estimator 0.
void BM_ChainLanes(benchmark::State &state)
{
    const SimdPath path = SimdPath(state.range(0));
    if (!simdPathAvailable(path)) {
        state.SkipWithError("this processor cannot run the path");
        return;
    }
    const IfsMaps maps = presetIfs(FernPosition);
    const MapChoice choice = MapChoice::windowRule(maps.probabilities);
    ChainPlan plan{maps,
                   choice,
                   presetView(FernPosition, DensityWidth, DensityHeight),
                   DensityWidth,
                   DensityHeight,
                   DensityPoints,
                   DefaultChains,
                   LcgRandom::StartState,
                   1};
    plan.simd = path;
    for (auto _ : state) {
        Accumulator cells(DensityWidth, DensityHeight, CellKind::Counts);
        drawChains(plan, cells);
        benchmark::DoNotOptimize(cells.cells().counts);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(DensityPoints));
}
BENCHMARK(BM_ChainLanes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The increments alone: the cells of 10^7 fern points, known beforehand, counted ten times over,
// in order and with each cell fetched 64 hits ahead. No drawing that counts every hit can count
// faster than this.
void BM_ScatterLimit(benchmark::State &state)
{
    constexpr std::uint64_t Hits = 10'000'000;
    constexpr int Rounds = 10;
    const IfsMaps maps = presetIfs(FernPosition);
    const MapChoice choice = MapChoice::windowRule(maps.probabilities);
    const PixelView view = presetView(FernPosition, DensityWidth, DensityHeight);
    std::vector<std::uint32_t> cells;
    cells.reserve(Hits);
    LcgRandom random;
    double x = 0;
    double y = 0;
    for (std::uint64_t i = 0; i < Hits; ++i) {
        const AffineMap &map = maps.maps[choice(random.nextRaw())];
        const double nextX = (map.a * x + map.b * y) + map.e;
        y = (map.c * x + map.d * y) + map.f;
        x = nextX;
        const double column = (x - view.left) * view.perUnitX;
        const double row = (view.top - y) * view.perUnitY;
        if (column >= 0 && column < DensityWidth && row >= 0 && row < DensityHeight)
            cells.push_back(std::uint32_t(row) * DensityWidth + std::uint32_t(column));
    }
    std::vector<std::uint64_t> counts(std::size_t(DensityWidth) * DensityHeight);
    const bool ahead = state.range(0) != 0;
    for (auto _ : state) {
        std::fill(counts.begin(), counts.end(), 0);
        for (int round = 0; round < Rounds; ++round)
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (ahead && i + 64 < cells.size())
                    __builtin_prefetch(&counts[cells[i + 64]], 1);
                ++counts[cells[i]];
            }
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(cells.size()) * Rounds);
}
BENCHMARK(BM_ScatterLimit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stages after the chains on 10^9 points at 1920 x 1080 in 2 x 2 cells with map colours, as
// the program shades them on two threads, for the fern, the Heighway dragon and the Sierpinski
// carpet of examples/ (the first argument, 0 to 2): the second argument 0 without the estimator
// and with a box filter, 1 with the kernel estimator's defaults, 2 with the estimate from the maps,
// the default for such a picture (its passes, then the shading). The difference between 2 and 0
// is what the estimator and the filter add to the render; the counter `drawing_s` is the time the
// render's points took to draw on two threads, most of the render.
struct BillionPoints
{
    IfsMaps maps;
    MapChoice choice;
    PixelView view;
    std::unique_ptr<Accumulator> cells;
    double drawingSeconds;
};

const BillionPoints &billionPoints(int subject)
{
    static const std::array<std::pair<const char *, const char *>, 3> entries{
        {{"ferns.ifs", "Barnsley fern"}, {"dragons.ifs", "Heighway dragon"}, {"carpets.ifs", "Sierpinski carpet"}}};
    static std::array<std::unique_ptr<BillionPoints>, 3> drawn;
    std::unique_ptr<BillionPoints> &cached = drawn.at(std::size_t(subject));
    if (cached)
        return *cached;
    RenderOptions options;
    options.ifsFile = std::string(ZARNIK_EXAMPLES_DIR) + "/" + entries.at(std::size_t(subject)).first;
    options.entryName = entries.at(std::size_t(subject)).second;
    std::vector<std::string> warnings;
    const Subject loaded = loadSubject(options, warnings);
    constexpr int S = DefaultLogSupersample;
    const MapChoice choice = MapChoice::proportional(loaded.maps.probabilities);
    const PixelView view
        = supersampledView(fittedView(loaded.maps, LcgRandom::StartState, DensityWidth, DensityHeight), S);
    // As in a program of its own, the cells and the copies take memory the system has yet to lend.
    CellMemory::release();
    auto cells = std::make_unique<Accumulator>(DensityWidth * S, DensityHeight * S, CellKind::CountsAndShades);
    ChainPlan plan{
        loaded.maps,           choice, view, DensityWidth * S, DensityHeight * S, 1'000'000'000, DefaultChains,
        LcgRandom::StartState, 2};
    plan.cellsPerThread = true;
    const auto start = std::chrono::steady_clock::now();
    drawChains(plan, *cells);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cached = std::make_unique<BillionPoints>(BillionPoints{loaded.maps, choice, view, std::move(cells), seconds});
    return *cached;
}

void BM_ShadeBillionPoints(benchmark::State &state)
{
    constexpr int S = DefaultLogSupersample;
    const BillionPoints &drawn = billionPoints(int(state.range(0)));
    const int stage = int(state.range(1));
    ShadingSettings settings{Shading::Log, S, DefaultKernel, DefaultFilterRadius, {}};
    if (stage == 0) {
        settings.estimator.radius = 0;
        settings.filterRadius = 0;
    }
    settings.estimator.fromMaps = stage == 2;
    const Palette palette = *Palette::named("viridis");
    std::vector<std::uint8_t> rows(std::size_t(DensityWidth) * 3 * DensityHeight);
    state.counters["drawing_s"] = drawn.drawingSeconds;
    if (!settings.estimator.fromMaps) {
        PictureShader shader(*drawn.cells, DensityWidth, DensityHeight, settings, palette, 1e-6);
        for (auto _ : state) {
            shader.shadeRows({0, DensityHeight}, rows.data(), 2);
            benchmark::DoNotOptimize(rows.data());
        }
        return;
    }
    // The passes run on the picture's cells once they are all drawn: each picture pays for them.
    for (auto _ : state) {
        const MapPasses passes(*drawn.cells, drawn.maps, drawn.choice, drawn.view, S);
        PictureShader shader(*drawn.cells, DensityWidth, DensityHeight, settings, palette, 1e-6, &passes);
        shader.shadeRows({0, DensityHeight}, rows.data(), 2);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ShadeBillionPoints)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->ArgNames({"subject", "stage"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
