// How fast the engine draws, against the fastest faithful loop written straight at the pixels.
//
// Both draw 10^7 fern points from the same generator with the same map choices, the same
// single-precision rounding and the same pixels; the engine goes through the platform
// interfaces, refreshing and pumping a do-nothing window every 1000 points.

#include "imagesurface.h"
#include "lcgrandom.h"
#include "presetcatalogue.h"
#include "renderer.h"
#include "updown.h"
#include "windowservices.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace {

constexpr std::int32_t Points = 10'000'000;
constexpr int Width = 293;
constexpr int Height = 229;
constexpr int FernPosition = 1;

class IdleWindow : public WindowServices
{
public:
    void Refresh() override {}
    bool DoEvents() override { return true; }
};

class FixedUpDown : public UpDownControl
{
public:
    std::int32_t Value() const override { return Points; }
    std::int32_t Increment() const override { return 1000; }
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

// The loop with nothing between the arithmetic and the pixels: the raw 24-bit draw compared with
// whole-number thresholds, the maps as plain doubles, the mapping to pixels inlined.
void BM_TightLoop(benchmark::State &state)
{
    ImageSurface reference(Width, Height);
    MapSet maps;
    applyPreset(FernPosition, maps, reference);

    std::array<double, 5> a{}, b{}, c{}, d{}, e{}, f{};
    for (std::size_t k = 1; k <= 4; ++k) {
        a[k] = maps.a[k].toDouble();
        b[k] = maps.b[k].toDouble();
        c[k] = maps.c[k].toDouble();
        d[k] = maps.d[k].toDouble();
        e[k] = maps.e[k].toDouble();
        f[k] = maps.f[k].toDouble();
    }
    // The fern's running sums rise from 0 to exactly 1, so the first test that holds for
    // r = k / 2^24 is 1 plus the number of sums below r, and r > S exactly when
    // k > floor(S * 2^24). This shortcut is faithful for the fern, not for any map set.
    const double s1 = maps.p1.toDouble();
    const double s2 = s1 + maps.p2.toDouble();
    const double s3 = s2 + maps.p3.toDouble();
    const std::uint32_t h1 = std::uint32_t(std::floor(s1 * 0x1p24));
    const std::uint32_t h2 = std::uint32_t(std::floor(s2 * 0x1p24));
    const std::uint32_t h3 = std::uint32_t(std::floor(s3 * 0x1p24));

    const double left = reference.ScaleLeft();
    const double top = reference.ScaleTop();
    const double perUnitX = Width / double(reference.ScaleWidth());
    const double perUnitY = Height / double(reference.ScaleHeight());
    const double flipBase = float(double(reference.ScaleHeight()) * 9.0 / 10.0);
    std::vector<std::uint32_t> pixels(std::size_t(Width) * Height, 0xffffffffu);

    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), 0xffffffffu);
        LcgRandom random;
        double x = 0;
        double y = 0;
        for (std::int32_t i = 0; i < Points; ++i) {
            const std::uint32_t raw = random.nextRaw();
            const auto k = std::size_t(1 + (raw > h1) + (raw > h2) + (raw > h3));
            const double nextX = (a[k] * x + b[k] * y) + e[k];
            const double nextY = (c[k] * x + d[k] * y) + f[k];
            x = nextX;
            y = nextY;
            const double column = (double(float(x)) - left) * perUnitX;
            const double row = (double(float(flipBase - y)) - top) * perUnitY;
            if (column >= 0 && column < Width && row >= 0 && row < Height)
                pixels[std::size_t(int(row) * Width + int(column))] = 0xff008000u;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * Points);

    // Faithful means the same picture as the engine's.
    RenderState renderState;
    IdleWindow window;
    FixedUpDown upDown;
    LcgRandom random;
    renderRun(Points, {maps, renderState, reference, window, upDown, random});
    if (!std::equal(pixels.begin(), pixels.end(), reference.bits()))
        state.SkipWithError("the tight loop drew another picture than the engine");
}
BENCHMARK(BM_TightLoop)->Unit(benchmark::kMillisecond);

} // namespace
