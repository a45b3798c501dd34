#include "ifs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

std::vector<IfsEntry> parse(const std::string &text)
{
    std::istringstream in(text);
    return parseIfs(in, "test.ifs");
}

// What a well-formed file must give: the entries' names and kinds, each one's map count, and the
// maps and probabilities of the first entry.
struct GoodFile
{
    const char *name;
    const char *text;
    std::vector<std::string> names;
    std::vector<bool> threeD;
    std::vector<std::size_t> mapCounts;
    std::vector<AffineMap> firstMaps;
    std::vector<double> firstProbabilities;
};

void PrintTo(const GoodFile &row, std::ostream *out)
{
    *out << row.name;
}

class GoodFileTest : public testing::TestWithParam<GoodFile>
{
};

TEST_P(GoodFileTest, ReadsEveryEntry)
{
    const GoodFile &file = GetParam();
    const std::vector<IfsEntry> entries = parse(file.text);
    ASSERT_EQ(entries.size(), file.names.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, file.names[i]);
        EXPECT_EQ(entries[i].threeD, bool(file.threeD[i])) << entries[i].name;
        EXPECT_EQ(entries[i].maps.size(), file.mapCounts[i]) << entries[i].name;
    }
    EXPECT_EQ(entries[0].maps, file.firstMaps);
    EXPECT_EQ(entries[0].probabilities, file.firstProbabilities);
}

const AffineMap Half{0.5, 0, 0, 0.5, 0, 0};
const AffineMap HalfRight{0.5, 0, 0, 0.5, 0.5, 0};

INSTANTIATE_TEST_SUITE_P(
    Files, GoodFileTest,
    testing::Values(
        GoodFile{"SpacesInTheName", "my pretty dust {\n0.5 0 0 0.5 0 0 0.5\n0.5 0 0 0.5 0.5 0 0.5\n}\n",
                 {"my pretty dust"}, {false}, {2}, {Half, HalfRight}, {0.5, 0.5}},
        GoodFile{"TabBeforeTheBraceAndComments",
                 "; a collection\ndust\t{ ; the brace line may hold a comment\n"
                 "  0.5 0 0 0.5 0 0 ; no probability\n  0.5 0 0 0.5 0.5 0\n}  ; done\n",
                 {"dust"}, {false}, {2}, {Half, HalfRight}, {}},
        GoodFile{"CrlfAndCommas", "dust {\r\n0.5,0,0,0.5,0,0,0.25\r\n0.5, 0, 0, 0.5, 0.5, 0, 0.75\r\n}\r\n",
                 {"dust"}, {false}, {2}, {Half, HalfRight}, {0.25, 0.75}},
        GoodFile{"SignsAndExponents", "dust {\n+5e-1 0 -0 .5 0 0\n0.5 0 0 0.5 5E-1 0\n}\n", {"dust"}, {false}, {2},
                 {Half, HalfRight}, {}},
        GoodFile{"BraceAfterTheLastMap", "dust {\n0.5 0 0 0.5 0 0\n0.5 0 0 0.5 0.5 0 }\n", {"dust"}, {false},
                 {2}, {Half, HalfRight}, {}},
        GoodFile{"ThreeDByNameAndByCount",
                 "dust {\n0.5 0 0 0.5 0 0\n}\nfern (3d) {\n1 2 3 4 5 6 7 8 9 10 11 12 0.5\n}\n"
                 "unnamed {\n1 2 3 4 5 6 7 8 9 10 11 12 1\n}\n",
                 {"dust", "fern (3d)", "unnamed"}, {false, true, true}, {1, 0, 0}, {Half}, {}},
        GoodFile{"ManyMaps",
                 [] {
                     static std::string text = "many {\n";
                     for (int i = 0; i < 150; ++i)
                         text += "0.5 0 0 0.5 0 0\n";
                     return (text += "}\n").c_str();
                 }(),
                 {"many"}, {false}, {150}, std::vector<AffineMap>(150, Half), {}}),
    [](const testing::TestParamInfo<GoodFile> &info) { return info.param.name; });

// A malformed file is refused with the file and line of the fault, never read half-way.
struct BadFile
{
    const char *name;
    const char *text;
    const char *message; // the start of what() up to its first words
};

void PrintTo(const BadFile &row, std::ostream *out)
{
    *out << row.name;
}

class BadFileTest : public testing::TestWithParam<BadFile>
{
};

TEST_P(BadFileTest, NamesTheFileAndLine)
{
    try {
        parse(GetParam().text);
        FAIL() << "no error";
    } catch (const IfsError &error) {
        EXPECT_EQ(std::string(error.what()).substr(0, std::string(GetParam().message).size()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    testing::Values(BadFile{"Empty", "; nothing\n\n", "test.ifs: holds no entries"},
                    BadFile{"NoBrace", "dust\n0.5 0 0 0.5 0 0\n}\n", "test.ifs:1: expected an entry"},
                    BadFile{"NoName", "\n  { \n0.5 0 0 0.5 0 0\n}\n", "test.ifs:2: an entry needs a name"},
                    BadFile{"StrayClosingBrace", "}\n", "test.ifs:1: '}' without an entry"},
                    BadFile{"NotClosed", "a {\n0.5 0 0 0.5 0 0\n\n", "test.ifs:1: entry 'a' is not closed"},
                    BadFile{"NextEntryBeforeClosing", "a {\n0.5 0 0 0.5 0 0\nb {\n}\n",
                            "test.ifs:3: entry 'a' is not closed"},
                    BadFile{"TooFewNumbers", "a {\n0.5 0 0 0.5 0\n}\n", "test.ifs:2: a map needs 6 or 7 numbers"},
                    BadFile{"TooManyNumbers", "a {\n0.5 0 0 0.5 0 0 1 1\n}\n", "test.ifs:2: a map needs 6 or 7"},
                    BadFile{"NotANumber", "a {\n0.5 0 0 x 0 0\n}\n", "test.ifs:2: 'x' is not a number"},
                    BadFile{"Infinity", "a {\n0.5 0 0 inf 0 0\n}\n", "test.ifs:2: 'inf' is not a number"},
                    BadFile{"OutOfRange", "a {\n1e999 0 0 0.5 0 0\n}\n", "test.ifs:2: '1e999' is not a number"},
                    BadFile{"DoubleSign", "a {\n+-1 0 0 0.5 0 0\n}\n", "test.ifs:2: '+-1' is not a number"},
                    BadFile{"NoMaps", "a {\n}\n", "test.ifs:2: entry 'a' has no maps"},
                    BadFile{"TextAfterClosingBrace", "a {\n0.5 0 0 0.5 0 0\n} b\n", "test.ifs:3: unexpected text"},
                    BadFile{"ProbabilityOnSomeMapsOnly", "a {\n0.5 0 0 0.5 0 0 0.5\n0.5 0 0 0.5 1 0 0.5\n0.5 0 0 0.5 0 1\n}\n",
                            "test.ifs:4: this map gives no probability"},
                    BadFile{"ProbabilityOnOneMapOnly", "a {\n0.5 0 0 0.5 0 0\n0.5 0 0 0.5 1 0 0.5\n0.5 0 0 0.5 0 1\n}\n",
                            "test.ifs:3: this map gives a probability"}),
    [](const testing::TestParamInfo<BadFile> &info) { return info.param.name; });

// The probability rules of the format, on one entry each.
struct WeightCase
{
    const char *name;
    const char *text;
    std::vector<double> probabilities;
    int warnings;
};

void PrintTo(const WeightCase &row, std::ostream *out)
{
    *out << row.name;
}

class WeightTest : public testing::TestWithParam<WeightCase>
{
};

TEST_P(WeightTest, ResolvesTheProbabilities)
{
    const WeightCase &row = GetParam();
    std::vector<std::string> warnings;
    const IfsMaps maps = ifsMaps(parse(row.text).front(), "test.ifs", warnings);
    ASSERT_EQ(maps.probabilities.size(), row.probabilities.size());
    for (std::size_t k = 0; k < row.probabilities.size(); ++k)
        EXPECT_NEAR(maps.probabilities[k], row.probabilities[k], 1e-12) << "map " << k + 1;
    EXPECT_EQ(int(warnings.size()), row.warnings);
    for (const std::string &warning : warnings)
        EXPECT_EQ(warning.rfind("test.ifs:", 0), 0u) << warning;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, WeightTest,
    testing::Values(
        WeightCase{"GivenAndSummingToOne", "a {\n0.5 0 0 0.5 0 0 0.25\n0.5 0 0 0.5 1 0 0.75\n}\n", {0.25, 0.75}, 0},
        WeightCase{"OffByLessThanATolerance", "a {\n0.5 0 0 0.5 0 0 0.3335\n0.5 0 0 0.5 1 0 0.6670\n}\n",
                   {0.3335 / 1.0005, 0.6670 / 1.0005}, 0},
        WeightCase{"ScaledWithAWarning", "a {\n0.5 0 0 0.5 0 0 1\n0.5 0 0 0.5 1 0 3\n}\n", {0.25, 0.75}, 1},
        WeightCase{"FromTheDeterminants", "a {\n0.5 0 0 0.5 0 0\n0.25 0 0 0.5 1 0\n0 0.5 -0.5 0 0 1\n}\n",
                   {0.25 / 0.625, 0.125 / 0.625, 0.25 / 0.625}, 0},
        WeightCase{"ZeroDeterminantGetsOnePercent", "a {\n0.5 0 0 0.5 0 0\n0 0 0 0.16 0 0\n}\n",
                   {0.25 / 0.2525, 0.0025 / 0.2525}, 0},
        // The second map is flat but not contracting: it stretches by exactly 1.
        WeightCase{"AllFlatWeighEqually", "a {\n0 0 0 0.16 0 0\n0.5 0.5 0.5 0.5 1 0\n0 0 0 0 0 1\n}\n",
                   {1.0 / 3, 1.0 / 3, 1.0 / 3}, 1},
        WeightCase{"ZeroProbabilityKept", "a {\n0.5 0 0 0.5 0 0 0\n0.5 0 0 0.5 1 0 1\n}\n", {0, 1}, 0},
        WeightCase{"StretchingMapsWarned", "a {\n1.2 0 0 0.5 0 0\n0.5 0 0 0.5 1 0\n1 0 0 1 0 1\n}\n",
                   {0.6 / 1.85, 0.25 / 1.85, 1 / 1.85}, 2}),
    [](const testing::TestParamInfo<WeightCase> &info) { return info.param.name; });

TEST(IfsMaps, RefusesNegativeAndZeroSums)
{
    std::vector<std::string> warnings;
    const auto messageOf = [&](const char *text) {
        try {
            ifsMaps(parse(text).front(), "test.ifs", warnings);
        } catch (const IfsError &error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(messageOf("a {\n0.5 0 0 0.5 0 0 0.5\n0.5 0 0 0.5 1 0 -0.5\n}\n"),
              "test.ifs:3: a probability cannot be negative");
    EXPECT_EQ(messageOf("a {\n0.5 0 0 0.5 0 0 0\n0.5 0 0 0.5 1 0 0\n}\n"),
              "test.ifs:1: the probabilities of 'a' must sum to more than 0");
}

TEST(FindEntry, PrefersAnExactMatchOverOneIgnoringCase)
{
    const std::vector<IfsEntry> entries = parse("Dragon {\n0.5 0 0 0.5 0 0\n}\ndragon {\n0.5 0 0 0.5 1 0\n}\n");
    EXPECT_EQ(findEntry(entries, "dragon"), &entries[1]);
    EXPECT_EQ(findEntry(entries, "Dragon"), &entries[0]);
    EXPECT_EQ(findEntry(entries, "DRAGON"), &entries[0]);
    EXPECT_EQ(findEntry(entries, "drag"), nullptr);
}

struct StretchCase
{
    AffineMap map;
    double stretch;
};

class StretchTest : public testing::TestWithParam<StretchCase>
{
};

// The largest singular value: a rotation stretches by 1, a shear by more than its diagonal.
TEST_P(StretchTest, IsTheLargestSingularValue)
{
    EXPECT_NEAR(stretchFactor(GetParam().map), GetParam().stretch, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Maps, StretchTest,
                         testing::Values(StretchCase{{0.5, 0, 0, 0.25, 3, 4}, 0.5},
                                         StretchCase{{0, -1, 1, 0, 0, 0}, 1.0},
                                         StretchCase{{0, 0, 0, 0.16, 0, 0}, 0.16},
                                         StretchCase{{1, 1, 0, 1, 0, 0}, (1 + std::sqrt(5.0)) / 2},
                                         StretchCase{{0, 0, 0, 0, 1, 1}, 0.0}));

} // namespace
