// The recipe read back: the words of its command and its maps, exactly as they were written.

#include "picturedescription.h"
#include "recipe.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace {

// A word written by shellWord() reads back as itself, whatever a shell would make of it.
class ShellWordTest : public testing::TestWithParam<std::string>
{
};

TEST_P(ShellWordTest, ReadsBackAsItself)
{
    const std::string line = "zarnik1-render --name " + shellWord(GetParam()) + " --ifs x.ifs";
    const std::optional<std::vector<std::string>> words = shellWords(line);
    ASSERT_TRUE(words) << line;
    EXPECT_EQ(*words, (std::vector<std::string>{"zarnik1-render", "--name", GetParam(), "--ifs", "x.ifs"})) << line;
}

INSTANTIATE_TEST_SUITE_P(Words, ShellWordTest,
                         testing::Values("plain", "two words", "it's", "''", "#1a2b3c", "Дракон", "$(rm -rf /)",
                                         "back\\slash", "tab\there", "", " ", "-starts-with-a-dash"));

// Lines no shellWord() wrote: read by a shell, each would mean something else than its text.
class ForeignLineTest : public testing::TestWithParam<std::string>
{
};

TEST_P(ForeignLineTest, IsNotReadAsWords)
{
    EXPECT_FALSE(shellWords(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Lines, ForeignLineTest,
                         testing::Values("zarnik1-render --name \"double quoted\"", "zarnik1-render $HOME",
                                         "zarnik1-render --name 'unclosed", "zarnik1-render `id`",
                                         "zarnik1-render a\\ b", "zarnik1-render; rm x", "zarnik1-render > x"));

// The doubles that a decimal text loses most easily come back bit for bit: the maps drawn again
// are the maps drawn first.
TEST(RecipeTest, ReadsBackEveryMapBitForBit)
{
    const double values[] = {0.1 + 0.2,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::min(),
                             1.0 / 3.0,
                             2.0 / 3.0,
                             123456789.123456789};
    IfsMaps maps;
    for (double value : values) {
        maps.maps.push_back({value, -value, value / 7, 1 - value, value / 3, -1 / 3.0});
        maps.probabilities.push_back(1.0 / 8.0 + (value == 0.1 + 0.2 ? 1e-17 : 0));
    }
    const RecipeSubject subject{std::nullopt, "a b.ifs", "Name: with a colon", std::nullopt};
    const RecordedRecipe read = readRecipe(PictureDescription::window(subject, maps, 10, 20, 30, 40).recipe());

    EXPECT_EQ(read.name, "Name: with a colon");
    EXPECT_EQ(read.command.at(2), "a b.ifs");
    ASSERT_EQ(read.maps.maps.size(), maps.maps.size());
    const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
    for (std::size_t k = 0; k < maps.maps.size(); ++k) {
        const AffineMap &a = maps.maps[k];
        const AffineMap &b = read.maps.maps[k];
        for (auto [x, y] : {std::pair{a.a, b.a}, {a.b, b.b}, {a.c, b.c}, {a.d, b.d}, {a.e, b.e}, {a.f, b.f}})
            EXPECT_EQ(bits(x), bits(y)) << "map " << k;
        EXPECT_EQ(bits(maps.probabilities[k]), bits(read.maps.probabilities[k])) << "map " << k;
    }
}

} // namespace
