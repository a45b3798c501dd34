// What the progress bar's line says at a moment of a phase: the rate and the time left once they
// mean something, for points and for rows alike, and the time so far before that.

#include "progress.h"

#include <gtest/gtest.h>

namespace {

struct LineCase
{
    const char *name;
    const char *unit;
    std::uint64_t done;
    std::uint64_t total;
    double seconds;
    // Texts the line holds, and one it must not ("" for none).
    std::vector<std::string> shown;
    std::string notShown;
};

void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.name;
}

class LineTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(LineTest, SaysWhatIsKnown)
{
    const LineCase &c = GetParam();
    const std::string line = ProgressBar::line("writing band 2/3", c.done, c.total, c.unit, c.seconds, 75, 100);
    EXPECT_EQ(line.rfind("writing band 2/3", 0), 0u) << line;
    for (const std::string &text : c.shown)
        EXPECT_NE(line.find(text), std::string::npos) << "no \"" << text << "\" in: " << line;
    if (!c.notShown.empty()) {
        EXPECT_EQ(line.find(c.notShown), std::string::npos) << line;
    }
    EXPECT_LE(line.size(), 99u) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, LineTest,
    testing::Values(
        LineCase{"RowsWritten", "rows", 2500, 10000, 5, {" 25%", "500 rows/s", "0:15 left"}, "so far"},
        LineCase{"PointsDrawn", "points", 300000000, 1000000000, 2, {" 30%", "150.0 M points/s", "0:05 left"}, ""},
        LineCase{"WithinTheFirstSecond", "rows", 100, 10000, 0.5, {"  1%", "1:15 so far"}, "/s"},
        LineCase{"TooLittleDoneToTell", "rows", 10, 10000, 3, {"1:15 so far"}, "left"},
        LineCase{"AllDone", "rows", 10000, 10000, 20, {"100%", "500 rows/s", "1:15 so far"}, "left"},
        LineCase{"NoUnit", "", 0, 0, 3, {"1:15 so far"}, "%"}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

} // namespace
