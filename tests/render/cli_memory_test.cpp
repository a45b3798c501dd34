// The memory zarnik1-render takes, the bands it draws in within a --memory, and its progress bar.

#include "program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// A --memory beyond what the program may have: the picture's memory cannot be had, which is a
// run-time failure, told with what to do, and the earlier picture stays.
struct UnhadMemoryCase
{
    const char *name;
    std::vector<std::string> arguments;
    rlim_t limit;
    const char *advice;
};

void PrintTo(const UnhadMemoryCase &row, std::ostream *out)
{
    *out << row.name;
}

class UnhadMemoryTest : public Program, public testing::WithParamInterface<UnhadMemoryCase>
{
};

TEST_P(UnhadMemoryTest, IsARunTimeFailure)
{
#if ZARNIK_SANITIZE
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    const UnhadMemoryCase &row = GetParam();
    write("out.png", "an earlier picture");
    const std::vector<std::string> before = files();
    std::vector<std::string> arguments = row.arguments;
    arguments.insert(arguments.end(), {"--memory", "8G", "-o", "out.png"});
    const Outcome outcome = run(arguments, row.limit);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("zarnik1-render: not enough memory for a "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(row.advice), std::string::npos) << outcome.err;
    EXPECT_TRUE(slurp(dir / "out.png") == "an earlier picture") << "the earlier picture was replaced";
    EXPECT_EQ(files(), before) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, UnhadMemoryTest,
    testing::Values(UnhadMemoryCase{"InBands",
                                    {"--preset", "1", "--size", "8192x8192", "--shade", "log", "--colour", "maps"},
                                    rlim_t(512) << 20,
                                    "give a --memory the program can have, and it is drawn in bands"},
                    // The estimate from the maps is never drawn in bands: the advice is the kernel.
                    UnhadMemoryCase{"FromTheMaps",
                                    {"--preset", "fern", "--fit", "--shade", "log", "--size", "1920x1080"},
                                    rlim_t(256) << 20,
                                    "the estimate from the maps needs the whole picture at once: give a --memory the "
                                    "program can have, or --estimator 4, which draws it in bands"}),
    [](const testing::TestParamInfo<UnhadMemoryCase> &info) { return info.param.name; });

// A --memory that makes many bands costs many times the drawing: the program says so, and what
// memory would take fewer.
TEST_F(Program, WarnsOfManyBands)
{
    const Outcome outcome = run({"--preset", "fern", "--shade", "log", "--estimator", "4", "--size", "300x3000",
                                 "--memory", "1M", "--points", "1000", "-q", "-o", "out.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "zarnik1-render: warning: the picture is drawn in 116 bands, each drawing all the points "
                           "again; 16 bands would need a --memory of 3.0 MiB\n");
}

// Without --memory, the program takes half of what its limits allow, not half of the machine.
TEST_F(Program, TakesItsLimitsForTheMemoryItMayHave)
{
#if ZARNIK_SANITIZE
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    const Outcome outcome = run({"--preset", "1", "--size", "4096x4096", "--shade", "log", "--colour", "maps",
                                 "--estimator", "4", "-q", "-o", "out.png"},
                                rlim_t(512) << 20);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(slurp(dir / "out.png").rfind("\x89PNG\r\n", 0), 0u);
}

struct MemoryCase
{
    const char *name;
    std::vector<std::string> arguments;
    std::uint64_t bytesPerPixel;
};

void PrintTo(const MemoryCase &row, std::ostream *out)
{
    *out << row.name;
}

class MemoryTest : public Program, public testing::WithParamInterface<MemoryCase>
{
};

// A print-size picture whose --memory has no room for a copy of its cells for each thread keeps
// one copy of what its shading needs, whatever the threads: peak memory stays within 1.1 times
// that plus 100 MiB.
TEST_P(MemoryTest, StaysWithinOneCopyOfThePicture)
{
#if ZARNIK_SANITIZE
    GTEST_SKIP() << "the sanitizers' own memory would be measured too";
#endif
    const double picture = 8192.0 * 8192.0 * double(GetParam().bytesPerPixel);
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.end(),
                     {"--size", "8192x8192", "--memory", std::to_string(std::uint64_t(1.05 * picture) + (64 << 20)),
                      "-q", "-o", "big.png"});
    const Outcome outcome = run(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const double bound = 1.1 * picture + 100.0 * (1 << 20);
    EXPECT_LE(double(outcome.peakMemory), bound) << outcome.peakMemory / (1 << 20) << " MiB";
    EXPECT_EQ(readPng(dir / "big.png").width, 8192);
}

INSTANTIATE_TEST_SUITE_P(
    Shadings, MemoryTest,
    testing::Values(
        MemoryCase{"LogGreen",
                   {"--preset", "fern", "--shade", "log", "--points", "3000000", "--threads", "16", "--supersample",
                    "1", "--estimator", "4"},
                   8},
        // 2 x 2 cells a pixel, 8 bytes each.
        MemoryCase{"LogSupersampled", {"--preset", "fern", "--shade", "log", "--points", "3000000"}, 32},
        MemoryCase{"PlainGreen", {"--ifs", "one.ifs", "--points", "3000000", "--threads", "16", "--chains", "16"}, 1},
        // As many threads as it takes, each owning a share of the picture.
        MemoryCase{"PlainGreenOnManyThreads",
                   {"--ifs", "one.ifs", "--points", "3000000", "--threads", "256", "--chains", "256"},
                   1},
        MemoryCase{"WindowsPicture", {"--preset", "fern", "--points", "3000000"}, 4}),
    [](const testing::TestParamInfo<MemoryCase> &info) { return info.param.name; });

// A picture whose buffers do not fit --memory is drawn in bands, and its peak memory stays within
// what was given and 100 MiB: in one pass this one would take 2 GiB.
TEST_F(Program, BandsStayWithinTheMemoryGiven)
{
#if ZARNIK_SANITIZE
    GTEST_SKIP() << "the sanitizers' own memory would be measured too";
#endif
    const std::uint64_t memory = std::uint64_t(256) << 20;
    const Outcome outcome = run({"--preset", "fern", "--shade", "log", "--points", "3000000", "--size", "8192x8192",
                                 "--memory", "256M", "-q", "-o", "poster.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_LE(outcome.peakMemory, memory + (std::uint64_t(100) << 20)) << outcome.peakMemory / (1 << 20) << " MiB";
    EXPECT_EQ(readPng(dir / "poster.png").height, 8192);
}

// Runs the program on a terminal and returns what it showed there.
std::string onTerminal(const std::vector<std::string> &arguments, int &status)
{
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0)
        execProgram(arguments);
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the program has ended
        shown.append(buffer, std::size_t(got));
    }
    std::uint64_t unused = 0;
    status = waitFor(child, unused);
    close(terminal);
    return shown;
}

// A long render shows a bar that redraws itself in place, unless told not to.
TEST_F(Program, ShowsProgressOnATerminal)
{
    const std::string out = (dir / "long.png").string();
    // Seconds of drawing: the bar shows from the first second on. On one thread, so that the
    // drawing's speed does not follow what else the machine runs.
    const std::vector<std::string> fern{"--preset", "fern", "--shade", "log", "--threads", "1"};
    const std::uint64_t points = pointsLasting(fern, 3, ZARNIK_SANITIZE ? 800'000'000 : 4'000'000'000);
    std::vector<std::string> longRun = fern;
    longRun.insert(longRun.end(), {"--points", std::to_string(points), "-o", out});
    int status = -1;
    const std::string shown = onTerminal(longRun, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(shown.find('\r'), std::string::npos) << shown;
    // The phases by name, and the rate of points while drawing.
    EXPECT_NE(shown.find("drawing  ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("points/s"), std::string::npos) << shown;
    EXPECT_NE(shown.find("writing  ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;

    // In bands the bar names the band in both phases, and counts the points of all bands.
    std::vector<std::string> inBands{"--preset", "fern",    "--shade",  "log", "--estimator", "4",
                                     "--size",   "400x300", "--memory", "1M",  "--threads",   "1"};
    const std::uint64_t bandedPoints = pointsLasting(inBands, 3, 100'000'000);
    inBands.insert(inBands.end(), {"--points", std::to_string(bandedPoints), "-o", out});
    const std::string banded = onTerminal(inBands, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(banded.find("drawing band "), std::string::npos) << banded;
    EXPECT_NE(banded.find("writing band "), std::string::npos) << banded;
    EXPECT_NE(banded.find("100%"), std::string::npos) << banded;
    EXPECT_NE(banded.find(" left"), std::string::npos) << banded;

    std::vector<std::string> quiet = longRun;
    quiet.push_back("--quiet");
    EXPECT_EQ(onTerminal(quiet, status), "");
    EXPECT_EQ(status, 0);
}

} // namespace
