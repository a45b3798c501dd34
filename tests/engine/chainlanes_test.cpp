// Every path draws every chain exactly as one chain alone does: the lanes of AVX2 and AVX-512
// must count the same cells, with the same colour sums, as the plain path, for any number of maps
// (each path keeps few maps in registers and gathers many), any number of chains (groups of lanes
// and the chains left over), uneven shares of the points, points that run off to infinity, and a
// band of a taller picture.

#include "chainlanes.h"
#include "chainrender.h"
#include "lcgrandom.h"
#include "presetcatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Width = 181;
constexpr int Height = 127;

// `count` maps that shrink the plane by 0.3 to 0.6 towards points spread over the square from
// (-1, -1) to (1, 1), turned and sheared, with uneven probabilities: made by the program's own
// generator, so they are the same on every machine.
IfsMaps madeUpMaps(int count)
{
    LcgRandom random(12345 + std::uint64_t(count));
    const auto between = [&random](double low, double high) { return low + (high - low) * double(random.Rnd()); };
    IfsMaps maps;
    double sum = 0;
    for (int k = 0; k < count; ++k) {
        const double scale = between(0.3, 0.6);
        const double turn = between(-3, 3);
        const double shear = between(-0.2, 0.2);
        maps.maps.push_back({scale * std::cos(turn), -scale * std::sin(turn) + shear, scale * std::sin(turn),
                             scale * std::cos(turn), between(-1, 1), between(-1, 1)});
        maps.probabilities.push_back(between(0.1, 1));
        sum += maps.probabilities.back();
    }
    for (double &p : maps.probabilities)
        p /= sum;
    return maps;
}

// A map that sends points to infinity in a few steps, beside one that keeps them.
IfsMaps escaping()
{
    return {{{1e200, 0, 0, 1e200, 1, 1}, {0.5, 0, 0, 0.5, 0, 0}}, {0.2, 0.8}};
}

struct LaneCase
{
    std::string name;
    IfsMaps maps;
    bool windowRule = false;
    std::uint64_t points = 200'003;
    std::uint32_t chains = 64;
    CellKind kind = CellKind::CountsAndShades;
    // A band of rows of a picture Height rows tall: [firstRow, firstRow + rows).
    int firstRow = 0;
    int rows = Height;
};

void PrintTo(const LaneCase &row, std::ostream *out)
{
    *out << row.name;
}

struct Cells
{
    std::vector<std::uint64_t> hits;
    std::vector<std::uint64_t> shades;
};

// How the threads count: into the shared cells, each into a copy of its own, or gathering hits
// and adding them sorted into bins (of 64 cells, so that a small picture has many).
enum class Counting { Shared, Copies, Binned };

std::ostream &operator<<(std::ostream &out, Counting counting)
{
    return out << (counting == Counting::Shared ? "shared cells" : counting == Counting::Copies ? "copies" : "bins");
}

Cells draw(const LaneCase &row, SimdPath path, int threads, Counting counting = Counting::Shared)
{
    const MapChoice choice = row.windowRule ? MapChoice::windowRule(row.maps.probabilities)
                                            : MapChoice::proportional(row.maps.probabilities);
    const PixelView view = fittedView(row.maps, LcgRandom::StartState, Width, Height);
    Accumulator accumulator(Width, row.rows, row.kind);
    ChainPlan plan{row.maps, choice, view, Width, row.rows, row.points, row.chains, LcgRandom::StartState, threads};
    plan.firstRow = row.firstRow;
    plan.simd = path;
    plan.cellsPerThread = counting == Counting::Copies;
    if (counting == Counting::Binned) {
        // The fewest hits a drawing gathers: several sorts in a picture of 200,003 points.
        plan.binnedHits = 1;
        plan.binShift = 6;
    }
    drawChains(plan, accumulator);
    Cells cells;
    for (std::size_t cell = 0; cell < std::size_t(Width) * std::size_t(row.rows); ++cell) {
        cells.hits.push_back(accumulator.hits(cell));
        cells.shades.push_back(accumulator.shades(cell));
    }
    return cells;
}

class LaneTest : public testing::TestWithParam<std::tuple<LaneCase, SimdPath>>
{
};

TEST_P(LaneTest, CountsWhatOneChainAtATimeCounts)
{
    const auto &[row, path] = GetParam();
    if (!simdPathAvailable(path))
        GTEST_SKIP() << "this processor has no " << simdPathName(path);
    const Cells plain = draw(row, SimdPath::None, 1);
    for (int threads : {1, 3})
        for (Counting counting : {Counting::Shared, Counting::Copies, Counting::Binned}) {
            const Cells lanes = draw(row, path, threads, counting);
            EXPECT_EQ(lanes.hits, plain.hits) << threads << " threads, " << counting;
            EXPECT_EQ(lanes.shades, plain.shades) << threads << " threads, " << counting;
        }
}

// A band counts exactly the cells of those rows of the whole picture.
class PathBandTest : public testing::TestWithParam<std::tuple<LaneCase, SimdPath>>
{
};

TEST_P(PathBandTest, CountsTheRowsOfTheWholePicture)
{
    const auto &[row, path] = GetParam();
    if (!simdPathAvailable(path))
        GTEST_SKIP() << "this processor has no " << simdPathName(path);
    LaneCase whole = row;
    whole.firstRow = 0;
    whole.rows = Height;
    const Cells all = draw(whole, SimdPath::None, 1);
    for (Counting counting : {Counting::Copies, Counting::Binned}) {
        const Cells band = draw(row, path, 2, counting);
        const auto first = std::ptrdiff_t(row.firstRow) * Width;
        const auto count = std::ptrdiff_t(row.rows) * Width;
        EXPECT_EQ(band.hits, std::vector(all.hits.begin() + first, all.hits.begin() + first + count)) << counting;
        EXPECT_EQ(band.shades, std::vector(all.shades.begin() + first, all.shades.begin() + first + count)) << counting;
    }
}

std::vector<LaneCase> laneCases()
{
    std::vector<LaneCase> cases;
    for (int position = 0; position < PresetCount; ++position)
        cases.push_back({"Preset" + std::to_string(position), presetIfs(position), true});
    for (int count : {1, 2, 5, 12, 16, 17, 100})
        cases.push_back({std::to_string(count) + "Maps", madeUpMaps(count)});
    cases.push_back({"Escaping", escaping(), false, 100'000, 64, CellKind::Counts});
    // Chains left over beside the groups, fewer chains than lanes, and one chain.
    cases.push_back({"ThirteenChains", madeUpMaps(3), false, 100'007, 13, CellKind::Counts});
    cases.push_back({"ThreeChains", madeUpMaps(3), false, 100'007, 3, CellKind::Counts});
    cases.push_back({"OneChain", madeUpMaps(3), false, 100'007, 1, CellKind::Counts});
    // Fewer points than chains: most chains draw none.
    cases.push_back({"FewPoints", madeUpMaps(4), false, 21, 64, CellKind::Counts});
    cases.push_back({"Flags", madeUpMaps(4), false, 50'000, 64, CellKind::Flags});
    return cases;
}

std::vector<LaneCase> bandCases()
{
    return {{"Middle", madeUpMaps(5), false, 200'003, 64, CellKind::CountsAndShades, 40, 31},
            {"FirstRow", madeUpMaps(2), false, 200'003, 64, CellKind::Counts, 0, 1},
            {"LastRows", presetIfs(1), true, 200'003, 20, CellKind::Counts, Height - 9, 9}};
}

std::string caseName(const testing::TestParamInfo<std::tuple<LaneCase, SimdPath>> &info)
{
    return std::get<0>(info.param).name + "_" + std::string(simdPathName(std::get<1>(info.param)));
}

INSTANTIATE_TEST_SUITE_P(Paths, LaneTest,
                         testing::Combine(testing::ValuesIn(laneCases()),
                                          testing::Values(SimdPath::Avx2, SimdPath::Avx512)),
                         caseName);
// The plain path too: a band is drawn with the whole picture's view.
INSTANTIATE_TEST_SUITE_P(Paths, PathBandTest,
                         testing::Combine(testing::ValuesIn(bandCases()),
                                          testing::Values(SimdPath::None, SimdPath::Avx2, SimdPath::Avx512)),
                         caseName);

struct PathNameCase
{
    const char *text;
    std::optional<SimdPath> path;
};

class PathNameTest : public testing::TestWithParam<PathNameCase>
{
};

TEST_P(PathNameTest, ReadsTheEnvironmentsNames)
{
    EXPECT_EQ(simdPathFromText(GetParam().text), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Names, PathNameTest,
                         testing::Values(PathNameCase{"none", SimdPath::None}, PathNameCase{"avx2", SimdPath::Avx2},
                                         PathNameCase{"avx512", SimdPath::Avx512},
                                         PathNameCase{"auto", widestSimdPath()}, PathNameCase{"", widestSimdPath()},
                                         PathNameCase{"AVX2", std::nullopt}, PathNameCase{"sse2", std::nullopt},
                                         PathNameCase{"avx512 ", std::nullopt}));

} // namespace

// A drawing stopped again and again, at whatever block each thread has reached, and resumed from
// the chains' states, perhaps with other instructions or threads, or with more points, ends with
// the cells of one uninterrupted drawing of the final points.
struct ResumeCase
{
    std::string name;
    SimdPath first;
    SimdPath then;
    std::uint32_t chains;
    std::uint64_t points;
    // The points of the drawing once resumed.
    std::uint64_t morePoints;
};

void PrintTo(const ResumeCase &row, std::ostream *out)
{
    *out << row.name;
}

class ResumeTest : public testing::TestWithParam<ResumeCase>
{
};

TEST_P(ResumeTest, EndsAsOneDrawing)
{
    const ResumeCase &row = GetParam();
    if (!simdPathAvailable(row.first) || !simdPathAvailable(row.then))
        GTEST_SKIP() << "this processor lacks a path";
    const IfsMaps maps = madeUpMaps(5);
    const MapChoice choice = MapChoice::proportional(maps.probabilities);
    const PixelView view = fittedView(maps, LcgRandom::StartState, Width, Height);
    const auto planFor = [&](std::uint64_t points, SimdPath path, int threads) {
        ChainPlan plan{maps, choice, view, Width, Height, points, row.chains, LcgRandom::StartState, threads};
        plan.simd = path;
        // Copies of the cells too must hold every hit when the drawing stops, and so must the
        // hits gathered to be sorted into bins.
        plan.cellsPerThread = threads > 1 && row.chains % 2 == 0;
        if (threads > 1 && row.chains % 2 != 0) {
            plan.binnedHits = 1;
            plan.binShift = 6;
        }
        return plan;
    };
    const auto cellsOf = [](const Accumulator &accumulator) {
        Cells cells;
        for (std::size_t cell = 0; cell < std::size_t(Width) * Height; ++cell) {
            cells.hits.push_back(accumulator.hits(cell));
            cells.shades.push_back(accumulator.shades(cell));
        }
        return cells;
    };

    Accumulator whole(Width, Height, CellKind::CountsAndShades);
    drawChains(planFor(row.morePoints, SimdPath::None, 1), whole);

    Accumulator resumed(Width, Height, CellKind::CountsAndShades);
    std::vector<ChainState> chains(row.chains);
    // Asked to stop before it starts, it draws nothing and says it has not finished.
    const std::atomic<bool> stopNow{true};
    EXPECT_FALSE(drawChains(planFor(row.points, row.first, 2), resumed, chains, stopNow));
    EXPECT_EQ(cellsOf(resumed).hits, std::vector<std::uint64_t>(std::size_t(Width) * Height, 0));
    EXPECT_EQ(std::count_if(chains.begin(), chains.end(), [](const ChainState &chain) { return chain.started; }), 0);
    // Stopped a moment after each start, a little later each time so that it ends however slow
    // the machine, until the first points are drawn...
    bool done = false;
    for (int stops = 0; !done; ++stops) {
        std::atomic<bool> stop{false};
        std::jthread stopper([&stop, stops] {
            std::this_thread::sleep_for(std::chrono::microseconds(300) * (1 + stops));
            stop = true;
        });
        done = drawChains(planFor(row.points, row.first, 2), resumed, chains, stop);
    }
    // ...then, perhaps with more points, once more and to the end.
    const std::atomic<bool> never{false};
    EXPECT_TRUE(drawChains(planFor(row.morePoints, row.then, 1), resumed, chains, never));
    const Cells expected = cellsOf(whole);
    const Cells got = cellsOf(resumed);
    EXPECT_EQ(got.hits, expected.hits);
    EXPECT_EQ(got.shades, expected.shades);
    for (std::uint32_t j = 0; j < row.chains; ++j)
        EXPECT_EQ(chains[j].drawn, row.morePoints / row.chains + (j < row.morePoints % row.chains ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ResumeTest,
    testing::Values(ResumeCase{"Plain", SimdPath::None, SimdPath::None, 64, 3'000'017, 3'000'017},
                    ResumeCase{"Avx512", SimdPath::Avx512, SimdPath::Avx512, 64, 10'000'017, 10'000'017},
                    ResumeCase{"Avx2ThenAvx512", SimdPath::Avx2, SimdPath::Avx512, 20, 10'000'017, 10'000'017},
                    ResumeCase{"Avx512ThenPlain", SimdPath::Avx512, SimdPath::None, 13, 10'000'017, 10'000'017},
                    ResumeCase{"MorePoints", SimdPath::Avx512, SimdPath::Avx2, 64, 8'000'003, 10'100'061},
                    ResumeCase{"OneChainMorePoints", SimdPath::None, SimdPath::None, 1, 1'000'000, 1'500'000}),
    [](const testing::TestParamInfo<ResumeCase> &info) { return info.param.name; });

// More points drawn than a chain's share cannot be taken back.
TEST(Resume, RefusesStatesBeyondThePoints)
{
    const IfsMaps maps = madeUpMaps(2);
    const MapChoice choice = MapChoice::proportional(maps.probabilities);
    const ChainPlan plan{maps, choice, fittedView(maps, 1, Width, Height), Width, Height, 1000, 4, 1, 1};
    Accumulator cells(Width, Height, CellKind::Counts);
    std::vector<ChainState> chains(4);
    chains[3].started = true;
    chains[3].drawn = 251;
    const std::atomic<bool> never{false};
    EXPECT_THROW(drawChains(plan, cells, chains, never), std::invalid_argument);
    chains.pop_back();
    EXPECT_THROW(drawChains(plan, cells, chains, never), std::invalid_argument);
}
