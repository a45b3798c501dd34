#include "fakes.h"
#include "imagesurface.h"
#include "lcgrandom.h"
#include "literalrenderer.h"
#include "presetcatalogue.h"
#include "renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

// renderRun() computes whole stretches of points between two pumps. These tests hold it to the
// literal point-by-point run on random map sets (empty values, zero, negative and non-summing
// probabilities) and on what handlers may do inside the pump: every call the surface and the
// window see, the state at every pump, the pixels and the random sequence must match exactly.

namespace {

using Renderer = std::function<RunEnd(std::int32_t, const RenderContext &)>;

// What happens inside the pumps of a scenario.
enum class PumpAction { Nothing, NestedRun, SwitchMaps, Unload };

struct Scenario
{
    MapSet maps;
    MapSet otherMaps;
    std::int32_t n;
    std::int32_t period;
    PumpAction action;
    int actionAtPump;
    float scaleHeight;
};

StoredValue randomValue(std::mt19937 &bits, double spread)
{
    switch (bits() % 4) {
    case 0:
        return {};
    case 1:
        return StoredValue(std::int16_t(int(bits() % 5) - 2));
    default:
        // Uniform in [-spread, spread], built from raw bits so that it is the same everywhere.
        return StoredValue((double(bits()) / 4294967295.0 * 2.0 - 1.0) * spread);
    }
}

MapSet randomMaps(std::mt19937 &bits)
{
    MapSet maps;
    for (std::size_t k = 1; k <= 4; ++k) {
        maps.a[k] = randomValue(bits, 0.9);
        maps.b[k] = randomValue(bits, 0.9);
        maps.c[k] = randomValue(bits, 0.9);
        maps.d[k] = randomValue(bits, 0.9);
        maps.e[k] = randomValue(bits, 3.0);
        maps.f[k] = randomValue(bits, 3.0);
    }
    maps.p1 = randomValue(bits, 0.6);
    maps.p2 = randomValue(bits, 0.6);
    maps.p3 = randomValue(bits, 0.6);
    maps.p4 = randomValue(bits, 0.6);
    if (bits() % 3 == 0) // a set whose sums reach 1 exactly, so every r finds a map
        maps.p1 = maps.p2 = maps.p3 = maps.p4 = StoredValue(0.25);
    return maps;
}

Scenario randomScenario(unsigned seed)
{
    std::mt19937 bits(seed);
    Scenario scenario;
    scenario.maps = randomMaps(bits);
    scenario.otherMaps = randomMaps(bits);
    const std::int32_t periods[] = {1, 7, 250, 1000, -3, 0};
    scenario.period = periods[bits() % 6];
    scenario.n = std::int32_t(bits() % 4000);
    scenario.action = PumpAction(bits() % 4);
    scenario.actionAtPump = 1 + int(bits() % 3);
    const float heights[] = {229.0f, 12.0f, -12.0f, 0.55f};
    scenario.scaleHeight = heights[bits() % 4];
    return scenario;
}

struct Outcome
{
    CallLog log;
    RenderState state;
    std::uint64_t randomState = 0;
    std::vector<std::uint32_t> pixels;
    RunEnd end = RunEnd::Completed;
};

// Runs one scenario with `render` for the outer run and for any nested one, on `surface`.
Outcome play(const Scenario &scenario, const Renderer &render, DrawingSurface &surface, CallLog &log)
{
    Outcome outcome;
    MapSet maps = scenario.maps;
    RenderState state;
    FakeWindow window(log, state);
    FakeUpDown upDown;
    upDown.increment = scenario.period;
    LcgRandom random;
    surface.setScaleHeight(scenario.scaleHeight);
    const RenderContext context{maps, state, surface, window, upDown, random};

    window.onPump = [&](int pump) {
        if (pump != scenario.actionAtPump)
            return;
        switch (scenario.action) {
        case PumpAction::Nothing:
            break;
        case PumpAction::NestedRun:
            render(scenario.n / 2, context);
            break;
        case PumpAction::SwitchMaps:
            maps = scenario.otherMaps;
            surface.setScaleLeft(-1.0f);
            break;
        case PumpAction::Unload:
            window.unload();
            break;
        }
    };

    outcome.end = render(scenario.n, context);
    outcome.state = state;
    outcome.randomState = random.state();
    return outcome;
}

class DifferentialTest : public testing::TestWithParam<unsigned>
{
};

TEST_P(DifferentialTest, EveryCallMatchesTheLiteralRun)
{
    const Scenario scenario = randomScenario(GetParam());

    CallLog engineLog;
    RecordingSurface engineSurface(engineLog);
    const Outcome engine = play(scenario, renderRun, engineSurface, engineLog);
    CallLog literalLog;
    RecordingSurface literalSurface(literalLog);
    const Outcome literal = play(scenario, literalRenderRun, literalSurface, literalLog);

    EXPECT_EQ(engine.end, literal.end);
    ASSERT_EQ(engineLog.size(), literalLog.size());
    for (std::size_t i = 0; i < engineLog.size(); ++i)
        ASSERT_EQ(engineLog[i], literalLog[i]) << "call " << i;
    EXPECT_EQ(engine.state.pointIndex, literal.state.pointIndex);
    EXPECT_EQ(engine.state.mapIndex, literal.state.mapIndex);
    EXPECT_EQ(engine.state.flipBase, literal.state.flipBase);
    EXPECT_EQ(engine.randomState, literal.randomState);
}

// The same on a real image, whose PSetMany writes a stretch at once.
TEST_P(DifferentialTest, PixelsMatchTheLiteralRun)
{
    const Scenario scenario = randomScenario(GetParam());

    CallLog engineLog;
    ImageSurface engineImage(293, 229);
    play(scenario, renderRun, engineImage, engineLog);
    CallLog literalLog;
    ImageSurface literalImage(293, 229);
    play(scenario, literalRenderRun, literalImage, literalLog);

    EXPECT_TRUE(std::equal(engineImage.bits(), engineImage.bits() + 293 * 229, literalImage.bits()));
    EXPECT_EQ(engineLog, literalLog);
}

INSTANTIATE_TEST_SUITE_P(RandomMapSets, DifferentialTest, testing::Range(1u, 41u));

// The catalogue itself, at the program's own settings, through the same comparison.
class PresetDifferentialTest : public testing::TestWithParam<int>
{
};

TEST_P(PresetDifferentialTest, TenThousandPointsMatchTheLiteralRun)
{
    Scenario scenario;
    CallLog scratch;
    RecordingSurface scratchSurface(scratch);
    applyPreset(GetParam(), scenario.maps, scratchSurface);
    scenario.n = 10000;
    scenario.period = 1000;
    scenario.action = PumpAction::Nothing;
    scenario.actionAtPump = 0;
    scenario.scaleHeight = scratchSurface.ScaleHeight();

    CallLog engineLog;
    RecordingSurface engineSurface(engineLog);
    const Outcome engine = play(scenario, renderRun, engineSurface, engineLog);
    CallLog literalLog;
    RecordingSurface literalSurface(literalLog);
    const Outcome literal = play(scenario, literalRenderRun, literalSurface, literalLog);

    EXPECT_EQ(engineLog, literalLog);
    EXPECT_EQ(engine.randomState, literal.randomState);
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetDifferentialTest, testing::Range(0, PresetCount));

} // namespace
