// Pictures drawn in bands within --memory: the band plan, and the bytes of a picture in bands,
// which must be those of the picture drawn in one pass.

#include "memoryplan.h"
#include "pictures.h"
#include "resolve.h"
#include "systemfacts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Samples = std::vector<std::uint8_t>;

// A picture as the program takes it from a command line, and how its work is done.
struct Job
{
    PictureDescription picture;
    RunPlan plan;
    Palette palette;
};

Job parsed(std::vector<const char *> arguments)
{
    arguments.insert(arguments.begin(), {"zarnik1-render", "-o", "unused.png"});
    const RenderOptions options = *parseCommandLine(int(arguments.size()), arguments.data()).options;
    std::vector<std::string> warnings;
    const PictureDescription picture = pictureOf(options, loadSubject(options, warnings));
    return {picture, runPlanOf(options), loadPalette(picture)};
}

Samples drawn(const Job &job, int &bandsSeen)
{
    struct BandCounter : DrawingObserver
    {
        int &seen;
        explicit BandCounter(int &counted)
            : seen(counted)
        {
        }
        void bandStarts(int band, int) override { seen = band; }
    } counter(bandsSeen);
    bandsSeen = 1;
    const std::unique_ptr<Picture> picture = drawPicture(job.picture, job.plan, job.palette, &counter);
    const std::size_t bytes = job.picture.rowBytes();
    Samples samples(bytes * std::size_t(job.picture.height));
    for (int y = 0; y < job.picture.height; ++y)
        picture->row(y, samples.data() + std::size_t(y) * bytes);
    return samples;
}

struct PictureCase
{
    const char *name;
    std::vector<const char *> arguments;
};

void PrintTo(const PictureCase &row, std::ostream *out)
{
    *out << row.name;
}

// Rows a band, with the picture's 45 rows: one band; 2, 3 and 7 bands; and bands of 2 rows, thinner
// than the rows their shading reads beyond them.
constexpr int Height = 45;
const int BandRows[] = {Height, 23, 15, 7, 2};

class BandBytesTest : public testing::TestWithParam<std::tuple<PictureCase, int>>
{
};

// Every band runs all the points and keeps the hits of its rows and of the rows its estimator and
// filter reach: a margin too thin, a point placed by a view shifted to the band, a row shaded
// across a band's end before the next band is drawn, or a band surface that maps points otherwise
// than the window's surface, would each change bytes along the bands' edges.
TEST_P(BandBytesTest, AreThoseOfOnePass)
{
    const auto &[picture, rows] = GetParam();
    std::vector<const char *> arguments = picture.arguments;
    arguments.insert(arguments.end(), {"--size", "64x45", "--threads", "2"});
    const Job whole = parsed(arguments);
    ASSERT_EQ(planBands(whole.picture, whole.plan).count, 1);
    int bandsSeen = 0;
    const Samples expected = drawn(whole, bandsSeen);

    Job banded = whole;
    banded.plan.memory = bandBytes(whole.picture, rows);
    const int count = (Height + rows - 1) / rows;
    ASSERT_EQ(planBands(banded.picture, banded.plan), (BandPlan{rows, count}));
    const Samples got = drawn(banded, bandsSeen);
    EXPECT_EQ(bandsSeen, count);
    ASSERT_EQ(got.size(), expected.size());
    const std::size_t bytes = whole.picture.rowBytes();
    for (int y = 0; y < Height; ++y)
        ASSERT_TRUE(std::equal(got.begin() + std::ptrdiff_t(std::size_t(y) * bytes),
                               got.begin() + std::ptrdiff_t(std::size_t(y + 1) * bytes),
                               expected.begin() + std::ptrdiff_t(std::size_t(y) * bytes)))
            << "row " << y << " differs, in band " << y / rows + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BandBytesTest,
    testing::Combine(
        testing::Values(
            // Drawn by the window's renderer on a surface of the band's rows.
            PictureCase{"WindowsPreset", {"--preset", "fern", "--points", "100000"}},
            PictureCase{"WindowsEntry",
                        {"--ifs", ZARNIK_EXAMPLES "/dragons.ifs", "--entry", "1", "--points", "100000"}},
            PictureCase{"PlainGreenCells4", {"--preset", "leaf", "--supersample", "2", "--points", "200000"}},
            PictureCase{"PlainMaps", {"--preset", "tree", "--colour", "maps", "--points", "200000"}},
            PictureCase{"PlainMapsCells9",
                        {"--preset", "tree", "--colour", "maps", "--supersample", "3", "--points", "200000"}},
            // Log shading in bands takes the kernel estimator.
            PictureCase{
                "LogGreenOneCell",
                {"--preset", "fern", "--shade", "log", "--estimator", "4", "--supersample", "1", "--points", "300000"}},
            PictureCase{"LogGreenNoEstimator",
                        {"--preset", "fern", "--shade", "log", "--estimator", "0", "--points", "300000"}},
            PictureCase{
                "LogMaps",
                {"--preset", "snail", "--shade", "log", "--estimator", "4", "--colour", "maps", "--points", "300000"}},
            PictureCase{"LogMapsCells9WideKernels",
                        {"--ifs", ZARNIK_EXAMPLES "/dragons.ifs", "--name", "Twin dragon", "--shade", "log", "--colour",
                         "maps", "--supersample", "3", "--estimator", "6,1", "--filter", "2", "--points", "300000"}},
            // Every kernel as wide as the estimator draws them, reaching over several bands.
            PictureCase{"LogSparseWideKernels",
                        {"--preset", "square", "--shade", "log", "--estimator", "10,10", "--points", "2000"}},
            PictureCase{"LogTransparentDeep",
                        {"--preset", "square", "--shade", "log", "--estimator", "4", "--transparent", "--depth", "16",
                         "--points", "300000"}}),
        testing::ValuesIn(BandRows)),
    [](const testing::TestParamInfo<std::tuple<PictureCase, int>> &info) {
        const int rows = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) + "_"
               + (rows == 2 ? std::string("ThinBands") : std::to_string((Height + rows - 1) / rows) + "Bands");
    });

struct PlanCase
{
    const char *name;
    std::vector<const char *> arguments;
    // Bands the plan must have at least.
    int leastBands;
};

void PrintTo(const PlanCase &row, std::ostream *out)
{
    *out << row.name;
}

class PlanTest : public testing::TestWithParam<PlanCase>
{
};

// The plan covers the picture with the fewest bands whose buffers fit --memory, each band's cells
// within 32-bit indices: one band fewer, and a band would need more.
TEST_P(PlanTest, HasTheFewestBandsThatFit)
{
    const Job job = parsed(GetParam().arguments);
    const PictureDescription &picture = job.picture;
    const BandPlan plan = planBands(picture, job.plan);
    EXPECT_GE(plan.count, GetParam().leastBands);
    EXPECT_GE(std::int64_t(plan.rows) * plan.count, picture.height);
    EXPECT_LT(std::int64_t(plan.rows) * (plan.count - 1), picture.height);
    EXPECT_LE(bandBytes(picture, plan.rows), memoryOf(job.plan));
    if (plan.count > 1) {
        const int fewer = (picture.height + plan.count - 2) / (plan.count - 1);
        const std::uint64_t cells
            = std::uint64_t(picture.width) * std::uint64_t(picture.shading.supersample) * heldCellRows(picture, fewer);
        EXPECT_TRUE(bandBytes(picture, fewer) > memoryOf(job.plan) || cells > (std::uint64_t(1) << 32))
            << plan.count - 1 << " bands of " << fewer << " rows would do";
    }
}

// The bands are the same for any number of threads, so that a drawing goes on from its
// checkpoint with another; the threads that shade them are as many as draw, as far as memory
// holds their buffers beside the band.
TEST_P(PlanTest, DoesNotDependOnTheThreads)
{
    Job job = parsed(GetParam().arguments);
    job.plan.threads = 1;
    const BandPlan plan = planBands(job.picture, job.plan);
    EXPECT_EQ(shadingThreads(job.picture, job.plan, plan), 1);
    for (int threads : {2, 3, 256}) {
        job.plan.threads = threads;
        EXPECT_EQ(planBands(job.picture, job.plan), plan) << threads << " threads";
        const int shading = shadingThreads(job.picture, job.plan, plan);
        EXPECT_GE(shading, 1);
        EXPECT_LE(shading, std::min(threads, processorsAvailable()));
        if (plan.count == 1 && !job.picture.windowWay) {
            EXPECT_EQ(shading, std::min({threads, processorsAvailable(), (plan.rows + 63) / 64})) << "room for all";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PlanTest,
    testing::Values(
        PlanCase{"Small", {"--preset", "fern"}, 1},
        PlanCase{"SmallLog", {"--preset", "fern", "--shade", "log", "--colour", "maps"}, 1},
        PlanCase{"WindowsPoster", {"--preset", "fern", "--size", "100000x100000", "--memory", "1G"}, 38},
        PlanCase{"LogPoster", {"--preset", "fern", "--shade", "log", "--size", "20000x20000", "--memory", "1G"}, 13},
        // Memory to spare: the bands are there for the cells' indices.
        PlanCase{"CellsBeyondIndices",
                 {"--preset", "fern", "--shade", "log", "--colour", "maps", "--supersample", "3", "--size",
                  "100000x100000", "--memory", "1024T"},
                 21}),
    [](const testing::TestParamInfo<PlanCase> &info) { return info.param.name; });

struct CopiesCase
{
    const char *name;
    std::vector<const char *> arguments;
    bool copies;
};

void PrintTo(const CopiesCase &row, std::ostream *out)
{
    *out << row.name;
}

class CopiesTest : public testing::TestWithParam<CopiesCase>
{
};

// Threads count into cells of their own only where --memory holds a copy for each beside the
// picture, in one band, and the chains draw them; the copies never make a picture need bands. They
// are made only where they pay: many points a cell, and copies small enough.
TEST_P(CopiesTest, OnlyWhereMemoryHoldsThem)
{
    Job job = parsed(GetParam().arguments);
    job.plan.threads = 2;
    if (processorsAvailable() < 2)
        GTEST_SKIP() << "the program may run on one processor only";
    const BandPlan plan = planBands(job.picture, job.plan);
    EXPECT_EQ(cellsPerThread(job.picture, job.plan, plan), GetParam().copies);
    if (GetParam().copies) {
        EXPECT_LE(bandBytes(job.picture, job.picture.height) + threadCopyBytes(job.picture, job.plan),
                  memoryOf(job.plan));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, CopiesTest,
    testing::Values(
        CopiesCase{"Room", {"--preset", "fern", "--shade", "log", "--size", "1920x1080", "--points", "1e8"}, true},
        CopiesCase{
            "FewPoints", {"--preset", "fern", "--shade", "log", "--size", "1920x1080", "--points", "5e7"}, false},
        CopiesCase{"LargeCells",
                   {"--preset", "fern", "--shade", "log", "--colour", "maps", "--estimator", "4", "--size", "4096x4096",
                    "--points", "1e10", "--memory", "8G"},
                   false},
        CopiesCase{"NoRoom",
                   {"--preset", "fern", "--shade", "log", "--estimator", "4", "--size", "1920x1080", "--memory", "80M"},
                   false},
        CopiesCase{"Bands",
                   {"--preset", "fern", "--shade", "log", "--estimator", "4", "--size", "1920x1080", "--memory", "20M"},
                   false},
        CopiesCase{"WindowsPicture", {"--preset", "fern", "--size", "1920x1080"}, false},
        CopiesCase{
            "PlainChains", {"--preset", "fern", "--chains", "64", "--size", "1920x1080", "--points", "2e7"}, true}),
    [](const testing::TestParamInfo<CopiesCase> &info) { return info.param.name; });

// How much memory a run of the bins table has.
enum class BinMemory {
    Given, // as its options say
    ShortOfLists, // the picture's band, and a byte less than the threads' lists beside it
    ForLists, // the picture's band and the lists exactly
};

struct BinsCase
{
    const char *name;
    std::vector<const char *> arguments;
    BinMemory memory;
    bool binned;
};

void PrintTo(const BinsCase &row, std::ostream *out)
{
    *out << row.name;
}

class BinsTest : public testing::TestWithParam<BinsCase>
{
};

// Threads sort their hits into bins before adding them only where the cells a band holds are far
// beyond the caches, and where --memory holds the lists beside the band; the lists never make a
// picture need bands, and a run that bins never takes copies of the cells.
TEST_P(BinsTest, OnlyForLargeCellsWithinMemory)
{
    const BinsCase &row = GetParam();
    Job job = parsed(row.arguments);
    job.plan.threads = 2;
    const std::uint64_t band = bandBytes(job.picture, job.picture.height);
    if (row.memory == BinMemory::ShortOfLists)
        job.plan.memory = band + threadBinBytes(job.picture, job.plan) - 1;
    if (row.memory == BinMemory::ForLists)
        job.plan.memory = band + threadBinBytes(job.picture, job.plan);
    const BandPlan plan = planBands(job.picture, job.plan);
    EXPECT_EQ(binnedHits(job.picture, job.plan, plan) != 0, row.binned);
    if (row.binned) {
        EXPECT_FALSE(cellsPerThread(job.picture, job.plan, plan));
        EXPECT_LE(bandBytes(job.picture, plan.rows) + threadBinBytes(job.picture, job.plan), memoryOf(job.plan));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BinsTest,
    testing::Values(
        BinsCase{"LargeCells",
                 {"--preset", "fern", "--shade", "log", "--colour", "maps", "--estimator", "4", "--size", "4096x4096",
                  "--points", "1e10", "--memory", "8G"},
                 BinMemory::Given,
                 true},
        BinsCase{"SmallCells",
                 {"--preset", "fern", "--shade", "log", "--colour", "maps", "--size", "1920x1080", "--points", "1e10"},
                 BinMemory::Given,
                 false},
        BinsCase{"ShortOfLists",
                 {"--preset", "fern", "--shade", "log", "--colour", "maps", "--estimator", "4", "--size", "4096x4096"},
                 BinMemory::ShortOfLists,
                 false},
        BinsCase{"ForLists",
                 {"--preset", "fern", "--shade", "log", "--colour", "maps", "--estimator", "4", "--size", "4096x4096"},
                 BinMemory::ForLists,
                 true},
        BinsCase{"WindowsPicture", {"--preset", "fern", "--size", "16384x16384"}, BinMemory::Given, false}),
    [](const testing::TestParamInfo<BinsCase> &info) { return info.param.name; });

// A --memory that holds not even a band of one row is bad input, said in one line.
TEST(Plan, RefusesMemoryTooSmallForOneRow)
{
    const Job job
        = parsed({"--preset", "fern", "--shade", "log", "--size", "100000x100", "--estimator", "4", "--memory", "64M"});
    try {
        planBands(job.picture, job.plan);
        FAIL() << "planned";
    } catch (const RenderError &error) {
        EXPECT_EQ(error.status(), RenderError::BadInput);
        EXPECT_EQ(std::string(error.what()).rfind("--memory: 64.0 MiB is too small for a 100000x100 picture", 0), 0u)
            << error.what();
    }
}

} // namespace
