// The maps of an IFS entry as they are drawn: their probabilities, the maps whose points run off,
// the entries found by name, and how far a map stretches.

#include "ifs.h"
#include "ifstext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string_view>

namespace {

using namespace std::literals;

// The probability rules of the format, on one entry each.
struct WeightCase
{
    const char *name;
    const char *text;
    std::vector<double> probabilities;
    // The exact number of warnings ifsMaps() must add for the row, not a minimum.
    int warnings;
};

// GoogleTest finds this by argument-dependent lookup, so a failing row is shown by its name
// instead of a dump of its members.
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
    // The vector from parse() lives until the end of this full expression, so the reference from
    // front() stays valid during the call.
    const IfsMaps maps = ifsMaps(parse(row.text).front(), "test.ifs", warnings);
    // Stops the test on a size mismatch, because the loop below indexes both vectors with the same
    // k.
    ASSERT_EQ(maps.probabilities.size(), row.probabilities.size());
    for (std::size_t k = 0; k < row.probabilities.size(); ++k)
        EXPECT_NEAR(maps.probabilities[k], row.probabilities[k], 1e-12) << "map " << k + 1;
    EXPECT_EQ(int(warnings.size()), row.warnings);
    // A backward search from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const std::string &warning : warnings)
        EXPECT_EQ(warning.rfind("test.ifs:", 0), 0u) << warning;
}

// A row's numbers are a b c d e f and an optional probability. Without probabilities the weight is
// |ad - bc|: 0.25, 0.125 and |0 - 0.5 * -0.5| = 0.25 sum to 0.625, giving 0.4, 0.2 and 0.4. A flat
// map beside one of weight 0.25 weighs 0.0025. A sum of 1.0005 is still divided out, but without a
// warning, while 1 + 3 = 4 gives one. Maps stretching by 1 or more are warned of singly, hence two
// warnings for 1.2 and 1.
INSTANTIATE_TEST_SUITE_P(
    IfsEntries, WeightTest,
    testing::Values(
        WeightCase{"GivenAndSummingToOne", "a {\n0.5 0 0 0.5 0 0 0.25\n0.5 0 0 0.5 1 0 0.75\n}\n", {0.25, 0.75}, 0},
        WeightCase{"OffByLessThanATolerance",
                   "a {\n0.5 0 0 0.5 0 0 0.3335\n0.5 0 0 0.5 1 0 0.6670\n}\n",
                   {0.3335 / 1.0005, 0.6670 / 1.0005},
                   0},
        WeightCase{"ScaledWithAWarning", "a {\n0.5 0 0 0.5 0 0 1\n0.5 0 0 0.5 1 0 3\n}\n", {0.25, 0.75}, 1},
        WeightCase{"FromTheDeterminants",
                   "a {\n0.5 0 0 0.5 0 0\n0.25 0 0 0.5 1 0\n0 0.5 -0.5 0 0 1\n}\n",
                   {0.25 / 0.625, 0.125 / 0.625, 0.25 / 0.625},
                   0},
        WeightCase{"ZeroDeterminantGetsOnePercent",
                   "a {\n0.5 0 0 0.5 0 0\n0 0 0 0.16 0 0\n}\n",
                   {0.25 / 0.2525, 0.0025 / 0.2525},
                   0},
        // The second map is flat but not contracting: it stretches by exactly 1.
        WeightCase{"AllFlatWeighEqually",
                   "a {\n0 0 0 0.16 0 0\n0.5 0.5 0.5 0.5 1 0\n0 0 0 0 0 1\n}\n",
                   {1.0 / 3, 1.0 / 3, 1.0 / 3},
                   1},
        WeightCase{"ZeroProbabilityKept", "a {\n0.5 0 0 0.5 0 0 0\n0.5 0 0 0.5 1 0 1\n}\n", {0, 1}, 0},
        WeightCase{"StretchingMapsWarned",
                   "a {\n1.2 0 0 0.5 0 0\n0.5 0 0 0.5 1 0\n1 0 0 1 0 1\n}\n",
                   {0.6 / 1.85, 0.25 / 1.85, 1 / 1.85},
                   2}),
    [](const testing::TestParamInfo<WeightCase> &info) { return info.param.name; });

// An entry none of whose maps contracts is refused where its points must run off to infinity
// (the maps spread areas on average), and drawn, with its warnings, where they may still settle.
struct RunOffCase
{
    const char *name;
    const char *text;
    const char *message; // empty when the entry is drawn
};

void PrintTo(const RunOffCase &row, std::ostream *out)
{
    *out << row.name;
}

class RunOffTest : public testing::TestWithParam<RunOffCase>
{
};

TEST_P(RunOffTest, RefusesOnlyWhatCannotBeDrawn)
{
    std::vector<std::string> warnings;
    std::string message;
    // The message stays empty when nothing is thrown, so the single comparison below covers both
    // the refused and the drawn entries.
    try {
        ifsMaps(parse(GetParam().text).front(), "test.ifs", warnings);
    } catch (const IfsError &error) {
        message = error.what();
    }
    EXPECT_EQ(message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    IfsEntries, RunOffTest,
    testing::Values(
        RunOffCase{"EveryMapDoubles", "; far\nspread {\n2 0 0 2 0 0\n2 0 0 2 1 0\n}\n",
                   "test.ifs:2: entry 'spread' cannot be drawn: none of its maps contracts, and together they "
                   "spread areas (by 4 a step on average), so its points run off to infinity"},
        RunOffCase{"OnlyTheStretchingMapIsChosen", "a {\n1.5 0 0 1 0 0 1\n0.5 0 0 0.5 1 0 0\n}\n",
                   "test.ifs:1: entry 'a' cannot be drawn: none of its maps contracts, and together they spread "
                   "areas (by 1.5 a step on average), so its points run off to infinity"},
        // Each map stretches one axis and shrinks the other more: their products shrink.
        RunOffCase{"StretchingAxesInTurn", "a {\n2 0 0 0.1 0 0\n0.1 0 0 2 1 0\n}\n", ""},
        // Rotations keep areas: the points go round, they do not run off.
        RunOffCase{"RotationsKeepAreas", "a {\n0 -1 1 0 0 0\n-1 0 0 -1 1 0\n}\n", ""},
        RunOffCase{"StretchingMapNeverChosen", "a {\n2 0 0 2 0 0 0\n0.5 0 0 0.5 1 0 1\n}\n", ""},
        RunOffCase{"OneMapContracts", "a {\n3 0 0 3 0 0\n0.5 0 0 0.5 1 0\n}\n", ""}),
    [](const testing::TestParamInfo<RunOffCase> &info) { return info.param.name; });

TEST(IfsMaps, RefusesNegativeAndZeroSums)
{
    std::vector<std::string> warnings;
    // Returns a text of its own when nothing is thrown, so a missing refusal fails as a readable
    // mismatch. An error from parse() would be caught here as well.
    const auto messageOf = [&](const char *text) {
        try {
            ifsMaps(parse(text).front(), "test.ifs", warnings);
        } catch (const IfsError &error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    // These two also sum to 0, yet the message must be the one about the negative value, at the
    // line of the map that holds it.
    EXPECT_EQ(messageOf("a {\n0.5 0 0 0.5 0 0 0.5\n0.5 0 0 0.5 1 0 -0.5\n}\n"),
              "test.ifs:3: a probability cannot be negative");
    // No single map is at fault here, so the message points to the line where the entry opens.
    EXPECT_EQ(messageOf("a {\n0.5 0 0 0.5 0 0 0\n0.5 0 0 0.5 1 0 0\n}\n"),
              "test.ifs:1: the probabilities of 'a' must sum to more than 0");
}

// Names as a file gives them, and the entries a name picks among them.
struct NameCase
{
    const char *name;
    std::vector<std::string> names;
    std::string wanted;
    // Positions in names, counted from 0 and in ascending order; empty when nothing matches.
    std::vector<std::size_t> found;
};

void PrintTo(const NameCase &row, std::ostream *out)
{
    *out << row.name;
}

class FindEntriesTest : public testing::TestWithParam<NameCase>
{
};

// Builds entries that carry a name and no maps of their own, which is enough for the lookups by
// name.
std::vector<IfsEntry> entriesNamed(const std::vector<std::string> &names)
{
    std::vector<IfsEntry> entries;
    for (const std::string &name : names) {
        entries.emplace_back();
        entries.back().name = name;
    }
    return entries;
}

TEST_P(FindEntriesTest, FindsEveryMatch)
{
    EXPECT_EQ(findEntries(entriesNamed(GetParam().names), GetParam().wanted), GetParam().found);
}

// An exact match shuts out those that differ in case: "дракон" finds only 1, while "ДРАКОН", with
// no exact match, finds both 0 and 2. Case is ignored but accents count. Final ς must match Σ,
// although the usual lower case of Σ is σ. The lone byte C3 is not valid UTF-8 and must not pass
// for the character U+00C3, which is Ã.
INSTANTIATE_TEST_SUITE_P(IfsNames, FindEntriesTest,
                         testing::Values(NameCase{"Cyrillic", {"Дракон", "Папоротник"}, "папоротник", {1}},
                                         NameCase{"CyrillicCapitals", {"папоротник"}, "ПАПОРОТНИК", {0}},
                                         NameCase{"CyrillicBeyondTheAlphabetBlock", {"Ёлка і Її"}, "ёЛКА І її", {0}},
                                         NameCase{"GreekWithTonos", {"Σπείρα"}, "ΣΠΕΊΡΑ", {0}},
                                         NameCase{"GreekFinalSigma", {"Οδός"}, "ΟΔΌΣ", {0}},
                                         NameCase{"LatinAccents", {"Fougère à l'été"}, "FOUGÈRE À L'ÉTÉ", {0}},
                                         NameCase{"LatinExtended", {"Œuvre de Łódź ÿ"}, "œUVRE DE łÓDŹ Ÿ", {0}},
                                         NameCase{"AccentsKept", {"Fougère"}, "Fougere", {}},
                                         NameCase{"NotAPrefix", {"Папоротник"}, "Папорот", {}},
                                         NameCase{"NotLonger", {"Папорот"}, "Папоротник", {}},
                                         NameCase{"NotUtf8", {"Ã"}, "\xC3", {}},
                                         NameCase{"ExactBeforeFolded", {"Дракон", "дракон"}, "дракон", {1}},
                                         NameCase{"FoldedMatchesAll", {"Дракон", "Лист", "дракон"}, "ДРАКОН", {0, 2}},
                                         NameCase{"ExactDuplicates", {"Dragon", "dragon", "Dragon"}, "Dragon", {0, 2}}),
                         [](const testing::TestParamInfo<NameCase> &info) { return info.param.name; });

// Names that occur more than once, which only their positions tell apart.
struct SameNameCase
{
    const char *name;
    std::vector<std::string> names;
    // One group for each repeated name, holding its positions in ascending order; a name that
    // occurs once gets no group.
    std::vector<std::vector<std::size_t>> groups;
};

void PrintTo(const SameNameCase &row, std::ostream *out)
{
    *out << row.name;
}

class SameNamedEntriesTest : public testing::TestWithParam<SameNameCase>
{
};

TEST_P(SameNamedEntriesTest, GroupsThemByName)
{
    EXPECT_EQ(sameNamedEntries(entriesNamed(GetParam().names)), GetParam().groups);
}

// Names are compared exactly here, with no folding of case. In the last row "b" stands at 0, 3 and
// 5 and comes before "a" at 1 and 2, because it occurs first; "c" occurs once and is left out.
INSTANTIATE_TEST_SUITE_P(IfsNames, SameNamedEntriesTest,
                         testing::Values(SameNameCase{"AllDifferent", {"a", "b", "c"}, {}},
                                         SameNameCase{"CaseTellsApart", {"Дракон", "дракон", "a", "A"}, {}},
                                         SameNameCase{"InTheOrderNamesFirstOccur",
                                                      {"b", "a", "a", "b", "c", "b", "Лист", "Лист"},
                                                      {{0, 3, 5}, {1, 2}, {6, 7}}}),
                         [](const testing::TestParamInfo<SameNameCase> &info) { return info.param.name; });

TEST(IfsFindEntry, PrefersAnExactMatchOverOneIgnoringCase)
{
    const std::vector<IfsEntry> entries = parse("Dragon {\n0.5 0 0 0.5 0 0\n}\ndragon {\n0.5 0 0 0.5 1 0\n}\n");
    // Comparing addresses shows that the result points into the caller's vector, so it is usable
    // only as long as that vector is.
    EXPECT_EQ(findEntry(entries, "dragon"), &entries[1]);
    EXPECT_EQ(findEntry(entries, "Dragon"), &entries[0]);
    // Neither name matches exactly, so the first one that matches without regard to case wins.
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

// The offsets, the last two numbers, play no part: 3 and 4 leave the stretch at 0.5. For the
// shear, the matrix times its transpose has the largest eigenvalue (3 + √5) / 2, whose root is (1
// + √5) / 2, about 1.618. The all-zero map must give 0 and not NaN.
INSTANTIATE_TEST_SUITE_P(IfsMaps, StretchTest,
                         testing::Values(StretchCase{{0.5, 0, 0, 0.25, 3, 4}, 0.5},
                                         StretchCase{{0, -1, 1, 0, 0, 0}, 1.0},
                                         StretchCase{{0, 0, 0, 0.16, 0, 0}, 0.16},
                                         StretchCase{{1, 1, 0, 1, 0, 0}, (1 + std::sqrt(5.0)) / 2},
                                         StretchCase{{0, 0, 0, 0, 1, 1}, 0.0}));

} // namespace
