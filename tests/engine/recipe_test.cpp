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

// The frames of an animation between its keys give their maps colour coordinates of their own:
// their recipe is of format 3, whose maps end with them, bit for bit, and which reads a palette
// file's colours after them as format 2 does.
TEST(RecipeTest, ReadsBackTheColoursOfAFramesMaps)
{
    IfsMaps maps{{{0.5, 0, 0, 0.5, 0, 0}, {0.5, 0, 0, 0.5, 1, 0}, {0.2, 0, 0, 0.2, 0, 1}}, {0.25, 0.25, 0.5}};
    maps.colours = {0.1 + 0.2, 1.0 / 3.0, 1};
    PictureDescription frame = PictureDescription::window({}, maps, 10, 20, 30, 40);
    frame.subject.name = "frame 7";
    frame.subject.frame = " --scene a.scene --fps 30 --frame 7";
    frame.windowWay = false;
    const std::string recipe = frame.recipe();
    EXPECT_NE(recipe.find(" probability colour\n"), std::string::npos) << recipe;
    EXPECT_TRUE(recipe.ends_with("\nzarnik1-render recipe 3\n")) << recipe;
    const RecordedRecipe read = readRecipe(recipe);
    EXPECT_EQ(read.name, "frame 7");
    EXPECT_EQ(read.command.at(1), "--scene");
    EXPECT_EQ(read.maps.maps, maps.maps);
    EXPECT_EQ(read.maps.colours, maps.colours);
    EXPECT_FALSE(read.palette);

    frame.colouring = Colouring::ByMap;
    frame.palette = "mine.gpl";
    frame.paletteColours = std::vector<ColourF>{{1, 0, 0}, {0, 0, 1}};
    const RecordedRecipe withPalette = readRecipe(frame.recipe());
    EXPECT_EQ(withPalette.maps.colours, maps.colours);
    ASSERT_TRUE(withPalette.palette);
    EXPECT_EQ(withPalette.palette->size(), 2u);

    std::string damaged = recipe;
    damaged.replace(damaged.find(" 0.5 1\n"), 7, " 0.5 2\n");
    EXPECT_THROW(
        {
            try {
                readRecipe(damaged);
            } catch (const RecipeError &error) {
                EXPECT_STREQ(error.what(), "its recipe is damaged: line 5: the colour coordinate is not from 0 to 1");
                throw;
            }
        },
        RecipeError);
}

} // namespace
