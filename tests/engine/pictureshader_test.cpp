/*
 * Checks that shading a picture gives the same bytes however its rows are divided up. For each
 * pipeline case the fixture draws chains into a grid of cells, makes passes from the maps if the
 * estimator wants them, and builds a shader over both. The tests then shade all the rows on one
 * thread as the reference and compare it byte for byte with separately shaded bands and with runs
 * on more threads.
 */
#include "chainrender.h"
#include "lcgrandom.h"
#include "mappasses.h"
#include "pictureshader.h"
#include "presetcatalogue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int Width = 150;
// The bands {100, 31} and {130, 1} below end at row 130, the last one here, so a smaller height
// would put them outside the picture.
constexpr int Height = 131;

struct PipelineCase
{
    const char *name;
    Shading shading;
    Colouring colouring;
    int supersample;
    EstimatorSettings estimator;
    double filter;
    ToneSettings tone;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in a failure
// instead of the struct's raw bytes.
void PrintTo(const PipelineCase &row, std::ostream *out)
{
    *out << row.name;
}

class PipelineTest : public testing::TestWithParam<PipelineCase>
{
protected:
    void SetUp() override
    {
        const PipelineCase &row = GetParam();
        const IfsMaps maps = presetIfs(1);
        const MapChoice choice = MapChoice::proportional(maps.probabilities);
        const int s = row.supersample;
        // The grid has S cells along each side of a pixel: at S = 4 it is 600 x 524 cells for the
        // 150 x 131 picture. The chains below must be given the same size and the view scaled by
        // the same S.
        m_cells
            = std::make_unique<Accumulator>(Width * s, Height * s, Accumulator::kindFor(row.shading, row.colouring));
        const PixelView view = centredView(-3, -0.5, 3, 10.5, Width, Height);
        drawChains(
            {maps, choice, supersampledView(view, s), Width * s, Height * s, 300'000, 16, LcgRandom::StartState, 2},
            *m_cells);
        if (row.estimator.fromMaps)
            m_passes = std::make_unique<MapPasses>(*m_cells, maps, choice, supersampledView(view, s), s);
        // Without fromMaps, m_passes is still empty and the shader receives a null pointer for it.
        m_shader = std::make_unique<PictureShader>(*m_cells, Width, Height,
                                                   ShadingSettings{row.shading, s, row.estimator, row.filter, row.tone},
                                                   m_palette, 0.05, m_passes.get());
    }

    std::vector<std::uint8_t> rows(int first, int count, int threads) const
    {
        std::vector<std::uint8_t> out(std::size_t(count) * m_shader->rowBytes());
        m_shader->shadeRows({first, count}, out.data(), threads);
        return out;
    }

    const Palette m_palette = *Palette::named("inferno");
    std::unique_ptr<Accumulator> m_cells;
    std::unique_ptr<MapPasses> m_passes;
    // Declared last, so it is destroyed before the palette, cells and passes it was built from.
    std::unique_ptr<PictureShader> m_shader;
};

// Any band of rows, shaded on its own, is to the byte those rows of the whole picture: what the
// estimator and the filter read across a band's edges, they read whichever band is shaded.
TEST_P(PipelineTest, ShadesABandAsTheWholePicture)
{
    const std::vector<std::uint8_t> whole = rows(0, Height, 1);
    const std::size_t bytes = m_shader->rowBytes();
    for (const auto &[first, count] : {std::pair{0, 1}, {1, 5}, {40, 64}, {64, 3}, {100, 31}, {130, 1}}) {
        std::vector<std::uint8_t> band(std::size_t(count) * bytes);
        m_shader->shadeBand({first, count}, band.data());
        // The band's buffer starts at its own first row, so {64, 3} is compared with the whole
        // picture from byte 64 * bytes on. This form of std::equal reads band.size() bytes there
        // without checking the end of whole.
        ASSERT_TRUE(std::equal(band.begin(), band.end(), whole.begin() + std::ptrdiff_t(first * bytes)))
            << "rows " << first << " to " << first + count - 1;
    }
}

// Threads shade bands of their own: the picture does not depend on how many there are.
TEST_P(PipelineTest, ShadesTheSameBytesOnAnyNumberOfThreads)
{
    const std::vector<std::uint8_t> one = rows(0, Height, 1);
    EXPECT_EQ(rows(0, Height, 2), one);
    // Neither 2 nor 7 divides 131 rows, so the threads can't all get equal shares.
    EXPECT_EQ(rows(0, Height, 7), one);
}

ToneSettings transparent16()
{
    ToneSettings tone;
    tone.transparent = true;
    tone.depth = 16;
    tone.vibrancy = 0.5;
    return tone;
}

INSTANTIATE_TEST_SUITE_P(
    Pipelines, PipelineTest,
    testing::Values(PipelineCase{"PlainOneCell", Shading::Plain, Colouring::Green, 1, {}, 0, {}},
                    PipelineCase{"PlainCoverage", Shading::Plain, Colouring::ByMap, 3, {}, 0, {}},
                    PipelineCase{"LogOneCell", Shading::Log, Colouring::Green, 1, {}, 0, {}},
                    PipelineCase{"LogDefaults", Shading::Log, Colouring::ByMap, 2, {9, 0, 0.4}, 1, {}},
                    PipelineCase{"LogFromTheMaps", Shading::Log, Colouring::ByMap, 2, {0, 0, 0, true}, 1, {}},
                    PipelineCase{"LogWideFilter", Shading::Log, Colouring::Green, 2, {}, 3, {}},
                    PipelineCase{
                        "LogEverything", Shading::Log, Colouring::ByMap, 4, {12, 0.5, 0.7}, 2.5, transparent16()}),
    [](const testing::TestParamInfo<PipelineCase> &info) { return info.param.name; });

} // namespace
