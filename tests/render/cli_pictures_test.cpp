// The pictures zarnik1-render draws: every entry of a file, presets framed as IFS entries, every
// example, and the same bytes for any number of threads and any instruction set.

#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// --all draws every 2-D entry of a file, each into its own file, to the bytes of the entry drawn
// alone; an entry that fails is named and the others are drawn, and the status says one failed.
TEST_F(Program, DrawsEveryEntryOfAFile)
{
    write("mixed.ifs", "Heighway dragon {\n  0.5 -0.5 0.5 0.5 0 0\n  -0.5 -0.5 0.5 -0.5 1 0\n}\n"
                       "spread {\n2 0 0 2 0 0\n2 0 0 2 1 0\n}\n"
                       "Twin dragon: the one/the other {\n  0.5 -0.5 0.5 0.5 0 0\n  -0.5 0.5 -0.5 -0.5 1 0\n}\n");
    fs::create_directory(dir / "all");
    const Outcome all = run({"--ifs", "mixed.ifs", "--all", "--shade", "log", "--size", "64x48", "--points", "20000",
                             "-q", "-o", "all/%i-%n.png"});
    EXPECT_EQ(all.status, 1) << all.err;
    EXPECT_NE(all.err.find("zarnik1-render: entry 2, 'spread': mixed.ifs:5: entry 'spread' cannot be drawn"),
              std::string::npos)
        << all.err;
    EXPECT_NE(all.err.find("zarnik1-render: 1 of the entries failed\n"), std::string::npos) << all.err;
    std::vector<std::string> written;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir / "all"))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"1-Heighway_dragon.png", "3-Twin_dragon__the_one_the_other.png"}));
    const std::vector<std::pair<std::string, std::string>> drawn{{"1", "1-Heighway_dragon.png"},
                                                                 {"3", "3-Twin_dragon__the_one_the_other.png"}};
    for (const auto &[number, file] : drawn) {
        const Outcome alone = run({"--ifs", "mixed.ifs", "--entry", number, "--shade", "log", "--size", "64x48",
                                   "--points", "20000", "-q", "-o", "alone.png"});
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_TRUE(slurp(dir / "all" / file) == slurp(dir / "alone.png")) << file;
    }

    // A 3-D entry is left out, and said to be; the others are drawn.
    const Outcome dragons = run({"--ifs", "dragons.ifs", "--all", "-q", "-o", "all/%n.png"});
    EXPECT_EQ(dragons.status, 0) << dragons.err;
    EXPECT_EQ(dragons.err, "zarnik1-render: dragons.ifs: entry 3, 'Fern (3D)' is 3-D; left out\n");
    EXPECT_TRUE(fs::exists(dir / "all" / "Heighway_dragon.png"));
    EXPECT_TRUE(fs::exists(dir / "all" / "Twin_dragon.png"));
}

// Entries that share a name are told apart by their numbers: --list warns of them, --entry draws
// either, and the picture's recipe names it by its number.
TEST_F(Program, ChoosesEntriesThatShareANameByNumber)
{
    const Outcome list = run({"--list", "twins.ifs"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "1  Дракон\n2  Дракон\n");
    EXPECT_EQ(list.err, "zarnik1-render: twins.ifs: warning: entries 1 and 2 share the name 'Дракон'; choose one "
                        "with --entry K\n");

    ASSERT_EQ(run({"--ifs", "twins.ifs", "--entry", "1", "--shade", "log", "-o", "first.png"}).status, 0);
    ASSERT_EQ(run({"--ifs", "twins.ifs", "--entry", "2", "--shade", "log", "-o", "second.png"}).status, 0);
    EXPECT_NE(slurp(dir / "first.png"), slurp(dir / "second.png"));
    const PngContents png = readPng(dir / "second.png");
    EXPECT_NE(png.texts.at("Description").find(" --ifs twins.ifs --entry 2 "), std::string::npos)
        << png.texts.at("Description");
}

// A preset with --fit is framed as an IFS entry is, whatever the picture's shape: its inked pixels
// centred, and a margin of 5% on the tighter side.
struct FitCase
{
    const char *preset;
    const char *size;
};

void PrintTo(const FitCase &row, std::ostream *out)
{
    *out << row.preset << " " << row.size;
}

class FitTest : public Program, public testing::WithParamInterface<FitCase>
{
};

TEST_P(FitTest, CentresThePresetWithAMargin)
{
    const Outcome outcome = run({"--preset", GetParam().preset, "--fit", "--size", GetParam().size, "--points",
                                 "300000", "-q", "-o", "fit.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const PngContents png = readPng(dir / "fit.png");
    ASSERT_GT(png.width, 0);
    int left = png.width, right = -1, top = png.height, bottom = -1;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            const std::uint8_t *pixel = &png.rgb[(std::size_t(y) * std::size_t(png.width) + std::size_t(x)) * 3];
            if (pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    const int marginsX[2] = {left, png.width - 1 - right};
    const int marginsY[2] = {top, png.height - 1 - bottom};
    EXPECT_LE(std::abs(marginsX[0] - marginsX[1]), 2) << "left " << marginsX[0] << ", right " << marginsX[1];
    EXPECT_LE(std::abs(marginsY[0] - marginsY[1]), 2) << "top " << marginsY[0] << ", bottom " << marginsY[1];
    // The tighter side: where the margins are the smaller share of the picture.
    const double share = std::min(double(marginsX[0]) / png.width, double(marginsY[0]) / png.height);
    EXPECT_NEAR(share, 0.05, 0.01) << "margins " << marginsX[0] << " and " << marginsY[0];
}

// Attractors whose ink reaches their extent at these points (the others have tails of single
// points that need many more: the tree's stem, the leaf's vein).
INSTANTIATE_TEST_SUITE_P(Presets, FitTest,
                         testing::Values(FitCase{"triangle", "800x600"}, FitCase{"fern", "1200x300"},
                                         FitCase{"triangle", "200x600"}));

// Fitted, a preset is the picture of its maps in an IFS file: framed the same way, to the pixel.
// (Plain shading, in chains: the file's probabilities are scaled to sum to 1, which log shading's
// estimate would weigh to the last bit.)
TEST_F(Program, FitsAPresetAsItsMapsInAFile)
{
    for (int preset = 0; preset < 7; ++preset) {
        const std::vector<std::string> options{"--chains", "16", "--points", "30000", "--size", "150x200", "-q"};
        std::vector<std::string> fitted{"--preset", std::to_string(preset), "--fit", "-o", "fitted.png"};
        fitted.insert(fitted.end(), options.begin(), options.end());
        ASSERT_EQ(run(fitted).status, 0);
        const PngContents picture = readPng(dir / "fitted.png");
        // The maps as the recipe holds them, each number to the bit, as an IFS file.
        std::istringstream recipe(picture.texts.at("Description"));
        std::string line;
        std::getline(recipe, line);
        std::getline(recipe, line);
        std::string file = "maps {\n";
        while (std::getline(recipe, line) && line.rfind("zarnik1-render recipe", 0) != 0)
            file += line + "\n";
        write("maps.ifs", file + "}\n");
        std::vector<std::string> entry{"--ifs", "maps.ifs", "-o", "entry.png"};
        entry.insert(entry.end(), options.begin(), options.end());
        ASSERT_EQ(run(entry).status, 0);
        EXPECT_TRUE(readPng(dir / "entry.png").rgb == picture.rgb) << "preset " << preset;
    }
}

// Every entry of the example files draws with the defaults, quietly: no warning, and a picture.
TEST_F(Program, DrawsEveryExample)
{
    int drawn = 0;
    for (const fs::directory_entry &file : fs::directory_iterator(ZARNIK_EXAMPLES)) {
        if (file.path().extension() != ".ifs")
            continue;
        const Outcome list = run({"--list", file.path().string()});
        ASSERT_EQ(list.status, 0) << file.path() << list.err;
        std::istringstream lines(list.out);
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(line.find("  ") + 2);
            const Outcome outcome = run({"--ifs", file.path().string(), "--name", name, "-o", "example.png"});
            EXPECT_EQ(outcome.status, 0) << name;
            EXPECT_EQ(outcome.err, "") << name;
            const PngContents png = readPng(dir / "example.png");
            EXPECT_GT(std::count(png.rgb.begin(), png.rgb.end(), std::uint8_t(128)), 1000) << name;
            ++drawn;
        }
    }
    EXPECT_GE(drawn, 6);
}

// The estimate from the maps needs the whole attractor in view: the views the program fits hold it.
TEST_F(Program, DrawsEveryPresetAndExampleFromTheMaps)
{
    std::vector<std::vector<std::string>> subjects;
    // Fitted: the window's view of the leaf cuts the far tips of its side veins.
    for (int preset = 0; preset < 7; ++preset)
        subjects.push_back({"--preset", std::to_string(preset), "--fit"});
    for (const fs::directory_entry &file : fs::directory_iterator(ZARNIK_EXAMPLES)) {
        if (file.path().extension() != ".ifs")
            continue;
        const Outcome list = run({"--list", file.path().string()});
        ASSERT_EQ(list.status, 0) << file.path() << list.err;
        const auto entries = std::count(list.out.begin(), list.out.end(), '\n');
        for (int entry = 1; entry <= entries; ++entry)
            subjects.push_back({"--ifs", file.path().string(), "--entry", std::to_string(entry)});
    }
    for (std::vector<std::string> arguments : subjects) {
        arguments.insert(arguments.end(), {"--shade", "log", "--estimator", "maps", "--points", "100000", "--size",
                                           "160x120", "-o", "maps.png"});
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 0) << arguments[1] << " " << arguments[3] << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "") << arguments[1] << " " << arguments[3];
    }
    EXPECT_GE(subjects.size(), 15u);
}

TEST_F(Program, ReplacesAnEarlierPicture)
{
    write("out.png", "an earlier picture");
    ASSERT_EQ(run({"--ifs", "one.ifs", "-o", "out.png"}).status, 0);
    EXPECT_EQ(readPng(dir / "out.png").width, 293);
    EXPECT_EQ(fs::status(dir / "out.png").permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

struct SameBytesCase
{
    const char *name;
    std::vector<std::string> arguments;
};

void PrintTo(const SameBytesCase &row, std::ostream *out)
{
    *out << row.name;
}

class SameBytesTest : public Program, public testing::WithParamInterface<SameBytesCase>
{
};

// The file depends on the inputs, the chains and the seed, never on the threads.
TEST_P(SameBytesTest, WhateverTheThreads)
{
    std::vector<std::string> one = GetParam().arguments;
    one.insert(one.end(), {"--threads", "1", "-o", "one.png"});
    std::vector<std::string> two = GetParam().arguments;
    two.insert(two.end(), {"--threads", "2", "-o", "two.png"});
    ASSERT_EQ(run(one).status, 0);
    ASSERT_EQ(run(two).status, 0);
    const std::string bytes = slurp(dir / "one.png");
    EXPECT_GT(bytes.size(), 100u);
    EXPECT_EQ(slurp(dir / "two.png"), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SameBytesTest,
    testing::Values(SameBytesCase{"LogMaps",
                                  {"--ifs", "dragons.ifs", "--name", "twin DRAGON", "--points", "3000000", "--shade",
                                   "log", "--colour", "maps", "--size", "640x400"}},
                    SameBytesCase{"PlainGreen", {"--ifs", "one.ifs", "--points", "500000", "--chains", "7"}},
                    SameBytesCase{"PresetLogWithView",
                                  {"--preset", "tree", "--points", "2000000", "--shade", "log",
                                   "--view=-0.3,-0.1,0.3,0.6", "--seed", "42", "--size", "300x350"}},
                    // Rows taller than a band of shading, every stage at work, 16-bit RGBA.
                    SameBytesCase{"EveryStage", {"--ifs",       "dragons.ifs", "--name",        "Heighway dragon",
                                                 "--points",    "400000",      "--shade",       "log",
                                                 "--palette",   "plasma",      "--supersample", "3",
                                                 "--estimator", "7,0.2,0.6",   "--filter",      "1.5",
                                                 "--vibrancy",  "0.5",         "--transparent", "--depth",
                                                 "16",          "--size",      "200x333"}},
                    SameBytesCase{"FromTheMaps",
                                  {"--ifs", "dragons.ifs", "--name", "Heighway dragon", "--points", "300000", "--shade",
                                   "log", "--colour", "maps", "--estimator", "maps", "--size", "320x200"}},
                    SameBytesCase{"PlainCoverage",
                                  {"--preset", "fern", "--points", "300000", "--supersample", "4", "--background",
                                   "navy", "--size", "150x190"}}),
    [](const testing::TestParamInfo<SameBytesCase> &info) { return info.param.name; });

// An IFS entry of `count` maps that shrink by 0.3 to 0.55 towards points spread over the unit
// square, turned a little more each.
std::string entryOfMaps(int count)
{
    std::ostringstream text;
    text.precision(17);
    text << "maps" << count << " {\n";
    for (int k = 0; k < count; ++k) {
        const double scale = 0.3 + 0.25 * (k % 7) / 6.0;
        const double turn = 0.7 * k;
        text << scale * std::cos(turn) << ' ' << -scale * std::sin(turn) << ' ' << scale * std::sin(turn) << ' '
             << scale * std::cos(turn) << ' ' << (k % 10) / 9.0 << ' ' << (k / 10 % 10) / 9.0 << ' ' << 1 + k % 3
             << '\n';
    }
    text << "}\n";
    return text.str();
}

class InstructionSetTest : public Program, public testing::WithParamInterface<SameBytesCase>
{
protected:
    void SetUp() override
    {
        Program::SetUp();
        std::string maps;
        for (int count : {1, 5, 100})
            maps += entryOfMaps(count);
        write("maps.ifs", maps);
    }
};

// Every instruction set the processor has draws the bytes of the plain one.
TEST_P(InstructionSetTest, DrawsTheSameBytes)
{
    const auto drawWith = [&](const char *path, const std::string &name) {
        std::vector<std::string> arguments = GetParam().arguments;
        arguments.insert(arguments.end(), {"--threads", "2", "-o", name});
        return run(arguments, std::nullopt, [path] { setenv("ZARNIK1_SIMD", path, 1); });
    };
    ASSERT_EQ(drawWith("none", "none.png").status, 0);
    const std::string bytes = slurp(dir / "none.png");
    EXPECT_GT(bytes.size(), 100u);
    int compared = 0;
    for (const char *path : {"avx2", "avx512"}) {
        const Outcome outcome = drawWith(path, std::string(path) + ".png");
        if (outcome.status == 2 && outcome.err.find("this processor cannot run it") != std::string::npos)
            continue;
        ASSERT_EQ(outcome.status, 0) << path << ": " << outcome.err;
        EXPECT_EQ(slurp(dir / (std::string(path) + ".png")), bytes) << path;
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "this processor has only the plain instructions";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, InstructionSetTest,
    testing::Values(SameBytesCase{"FernLog", {"--preset", "fern", "--points", "2000000", "--shade", "log"}},
                    SameBytesCase{"TrianglePlainGreenChains",
                                  {"--preset", "triangle", "--points", "300000", "--chains", "64"}},
                    SameBytesCase{"OneMap", {"--ifs", "maps.ifs", "--name", "maps1", "--shade", "log"}},
                    SameBytesCase{"TwoMapsThirteenChains",
                                  {"--ifs", "dragons.ifs", "--entry", "1", "--points", "1000003", "--chains", "13",
                                   "--shade", "log", "--colour", "maps"}},
                    SameBytesCase{"FiveMapsPlainSupersampled",
                                  {"--ifs", "maps.ifs", "--name", "maps5", "--points", "500000", "--chains", "64",
                                   "--supersample", "3"}},
                    SameBytesCase{"HundredMaps",
                                  {"--ifs", "maps.ifs", "--name", "maps100", "--points", "2000000", "--shade", "log",
                                   "--colour", "maps", "--size", "400x300"}}),
    [](const testing::TestParamInfo<SameBytesCase> &info) { return info.param.name; });

// Another seed or another number of chains is another picture.
TEST_F(Program, SeedAndChainsChangeThePicture)
{
    const std::vector<std::string> base{"--ifs", "one.ifs", "--points", "20000", "--shade", "log"};
    const auto bytesWith = [&](std::vector<std::string> extra, const std::string &name) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.insert(arguments.end(), {"-o", name});
        EXPECT_EQ(run(arguments).status, 0);
        return slurp(dir / name);
    };
    const std::string plain = bytesWith({}, "a.png");
    EXPECT_NE(bytesWith({"--seed", "1"}, "b.png"), plain);
    EXPECT_NE(bytesWith({"--chains", "3"}, "c.png"), plain);
}

} // namespace
