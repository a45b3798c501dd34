/*
 * Checks how a command line becomes a picture by calling the functions directly, without starting
 * the program. parse() turns words into RenderOptions or throws a RenderError; pictureFor() then
 * loads the preset or IFS entry and settles what the options left open into a PictureDescription;
 * runPlanOf() gives the threads and memory, which must not influence the picture. Most checks are
 * tables: a row type, a fixture, a test that runs once a row, and the list of rows. The tests
 * share no data, but one of them changes the process's affinity and has to put it back.
 */
#include "animation.h"
#include "lcgrandom.h"
#include "memoryplan.h"
#include "options.h"
#include "optiontable.h"
#include "optionvalues.h"
#include "presetcatalogue.h"
#include "resolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sched.h>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

// Stands in for main: puts the program's name in front, where argv[0] belongs, and passes the
// words on. A refused command line leaves as a RenderError; otherwise the tests dereference the
// options in the result and copy them or read a value at once, before the temporary result is
// gone.
ParsedCommandLine parse(std::vector<const char *> arguments)
{
    // Without a first word to stand for the program, the first real option would sit in the place
    // of argv[0].
    arguments.insert(arguments.begin(), "zarnik1-render");
    return parseCommandLine(int(arguments.size()), arguments.data());
}

// The picture the options settle into.
PictureDescription pictureFor(const RenderOptions &options)
{
    // loadSubject needs somewhere to put its warnings; they are dropped here. It also reads the
    // IFS file, so a test that names a file that does not exist, such as a.ifs, must stop at the
    // options.
    std::vector<std::string> warnings;
    return pictureOf(options, loadSubject(options, warnings));
}

// The options hold the plain defaults, while the chains and the seed get their values when the
// picture is settled, so the test looks at both.
TEST(CommandLine, DefaultsAreTheWindowsPicture)
{
    const RenderOptions options = *parse({"--preset", "fern", "-o", "out.png"}).options;
    // Presets are counted from 0, and fern is the second.
    EXPECT_EQ(options.preset, 1);
    EXPECT_EQ(options.points, 10000u);
    EXPECT_EQ(options.width, 293);
    EXPECT_EQ(options.height, 229);
    EXPECT_EQ(options.shading, Shading::Plain);
    EXPECT_EQ(options.colouring, Colouring::Green);
    EXPECT_FALSE(options.view);
    // The number depends on the machine, so a lower bound is all that can be checked here.
    EXPECT_GE(runPlanOf(options).threads, 1);
    const PictureDescription picture = pictureFor(options);
    EXPECT_TRUE(picture.windowWay);
    EXPECT_EQ(picture.chains, 1u);
    // No seed was given, so the picture starts from the generator's fixed state, and two runs of
    // the same command draw the same points.
    EXPECT_EQ(picture.seed, LcgRandom::StartState);
}

// Several values sit at the edge of what is accepted: 10^12 points, a side of 100000 and one of 1,
// 16777216 chains, and the seed 2^64 - 1, which a signed 64-bit number could not hold. The view is
// joined to its option by =, the others stand as separate words, so both spellings are read.
TEST(CommandLine, ReadsEveryOption)
{
    const RenderOptions options = *parse({"--ifs",
                                          "a.ifs",
                                          "--name",
                                          "Heighway dragon",
                                          "-o",
                                          "out.png",
                                          "--points",
                                          "1000000000000",
                                          "--size",
                                          "100000x1",
                                          "--shade",
                                          "log",
                                          "--colour",
                                          "maps",
                                          "--view=-3,-1.5,7,11",
                                          "--chains",
                                          "16777216",
                                          "--threads",
                                          "3",
                                          "--seed",
                                          "18446744073709551615",
                                          "--quiet",
                                          "--memory",
                                          "3G"})
                                       .options;
    // The file need not exist: the checks here use the options and the run's plan, and do not load
    // a subject.
    EXPECT_EQ(options.ifsFile, "a.ifs");
    EXPECT_EQ(options.entryName, "Heighway dragon");
    EXPECT_EQ(options.points, 1'000'000'000'000u);
    EXPECT_EQ(options.width, 100000);
    EXPECT_EQ(options.height, 1);
    EXPECT_EQ(options.shading, Shading::Log);
    EXPECT_EQ(options.colouring, Colouring::ByMap);
    // These four numbers have exact binary forms, so comparing them with == is sound.
    EXPECT_EQ(options.view, (std::array<double, 4>{-3, -1.5, 7, 11}));
    EXPECT_EQ(options.chains, 16777216u);
    // The number asked for is kept as it is, whatever processors the machine running the test has.
    EXPECT_EQ(runPlanOf(options).threads, 3);
    EXPECT_EQ(options.seed, 18446744073709551615u);
    EXPECT_TRUE(options.quiet);
    // Widened before the shift: 3 x 2^30 = 3221225472 does not fit a 32-bit int.
    EXPECT_EQ(options.memory, std::uint64_t(3) << 30);
    // Log shading, colouring by the maps, a view and chains are each more than the window's
    // picture has.
    EXPECT_FALSE(drawsAsWindow(options));
}

// Log shading is part of the command because options such as --estimator and --gamma are refused
// without it.
TEST(CommandLine, ReadsEveryQualityOption)
{
    const RenderOptions options = *parse({"--preset",
                                          "fern",
                                          "-o",
                                          "out.png",
                                          "--shade",
                                          "log",
                                          "--supersample",
                                          "3",
                                          "--estimator",
                                          "4.5,0.5,0.8",
                                          "--filter",
                                          "0",
                                          "--brightness",
                                          "2.5",
                                          "--gamma",
                                          "1.8",
                                          "--gamma-threshold",
                                          "0.1",
                                          "--vibrancy",
                                          "0.25",
                                          "--background",
                                          "#1A2b3C",
                                          "--transparent",
                                          "--depth",
                                          "16",
                                          "--palette",
                                          "Magma"})
                                       .options;
    // Read from the settled picture, where the default would also appear had none been asked for;
    // 3 differs from both defaults, 1 and 2.
    EXPECT_EQ(pictureFor(options).shading.supersample, 3);
    // The three parts are the radius, the minimum and the curve, in the order of
    // RADIUS[,MIN[,CURVE]].
    EXPECT_EQ(options.estimator, (EstimatorSettings{4.5, 0.5, 0.8}));
    EXPECT_EQ(options.filterRadius, 0.0);
    EXPECT_EQ(options.tone.brightness, 2.5);
    EXPECT_EQ(options.tone.gamma, 1.8);
    EXPECT_EQ(options.tone.gammaThreshold, 0.1);
    EXPECT_EQ(options.tone.vibrancy, 0.25);
    // Hex digits are taken in either case. Each pair is divided by 255: 1A is 26, so red is 26 /
    // 255, about 0.102.
    EXPECT_EQ(options.tone.background, (ColourF{0x1a / 255.0, 0x2b / 255.0, 0x3c / 255.0}));
    EXPECT_TRUE(options.tone.transparent);
    EXPECT_EQ(options.tone.depth, 16);
    // A palette colours by the maps.
    EXPECT_EQ(options.palette, "magma");
    // --colour is not given: the palette alone changes the colouring from its default, green. The
    // name typed as Magma is kept in small letters, so case makes no difference to the option.
    EXPECT_EQ(options.colouring, Colouring::ByMap);
}

// One command line and what the quality settings become. The options and the picture are both
// checked, since some values are settled only in the second.
struct SupersampleCase
{
    const char *name;
    // Added to a fern preset with an output name, so an empty list means the bare defaults.
    std::vector<const char *> arguments;
    // The cells along each side of a pixel in the settled picture: 2 means four cells a pixel.
    int supersample;
    // Unset: left for the picture to settle.
    std::optional<EstimatorSettings> estimator;
    // Expected both of drawsAsWindow, which sees the options alone, and of the finished picture's
    // windowWay: the two must agree.
    bool window;
};

// Shows the row by its name when a test fails; GoogleTest would otherwise print its bytes.
void PrintTo(const SupersampleCase &row, std::ostream *out)
{
    *out << row.name;
}

// Holds nothing, but gives the suite its name and ties it to its own type of row.
class QualityDefaultsTest : public testing::TestWithParam<SupersampleCase>
{
};

// Log shading is supersampled unless asked not to be; plain shading keeps one cell a pixel, so
// that a preset in plain green is still the window's picture.
TEST_P(QualityDefaultsTest, FollowTheShading)
{
    std::vector<const char *> arguments{"--preset", "fern", "-o", "out.png"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const RenderOptions options = *parse(arguments).options;
    // Compared before the picture is settled: an unset value here shows that the user's silence is
    // kept apart from an explicit choice, so that the picture can still decide.
    EXPECT_EQ(options.estimator, GetParam().estimator);
    EXPECT_EQ(drawsAsWindow(options), GetParam().window);
    const PictureDescription picture = pictureFor(options);
    EXPECT_EQ(picture.shading.supersample, GetParam().supersample);
    EXPECT_EQ(picture.windowWay, GetParam().window);
}

// Two cells a side are enough to leave the window's way, whereas transparency and 16 bits are not,
// as they concern how the picture is written. "--estimator 0" gives NoEstimator, which differs
// from leaving the option out, and a radius alone takes its minimum and curve from DefaultKernel.
// Maps with a capital shows that the word is read in either case.
INSTANTIATE_TEST_SUITE_P(
    Shadings, QualityDefaultsTest,
    testing::Values(SupersampleCase{"Plain", {}, 1, std::nullopt, true},
                    SupersampleCase{"PlainSupersampled", {"--supersample", "2"}, 2, std::nullopt, false},
                    SupersampleCase{"PlainTransparent", {"--transparent", "--depth", "16"}, 1, std::nullopt, true},
                    SupersampleCase{"Log", {"--shade", "log"}, DefaultLogSupersample, std::nullopt, false},
                    SupersampleCase{"LogOneCell", {"--shade", "log", "--supersample", "1"}, 1, std::nullopt, false},
                    SupersampleCase{"EstimatorOff", {"--shade", "log", "--estimator", "0"}, 2, NoEstimator, false},
                    SupersampleCase{"EstimatorRadiusOnly",
                                    {"--shade", "log", "--estimator", "5"},
                                    2,
                                    EstimatorSettings{5, DefaultKernel.minimum, DefaultKernel.curve},
                                    false},
                    SupersampleCase{
                        "EstimatorFromTheMaps", {"--shade", "log", "--estimator", "Maps"}, 2, FromTheMaps, false}),
    [](const testing::TestParamInfo<SupersampleCase> &info) { return info.param.name; });

// A command line and the estimator its picture must end up with, whether chosen for it or asked
// for.
struct EstimatorCase
{
    const char *name;
    // Without --shade log, which every row has.
    std::vector<const char *> arguments;
    // Not optional, unlike in the table above: a settled picture has an estimator, even if that is
    // NoEstimator.
    EstimatorSettings estimator;
};

void PrintTo(const EstimatorCase &row, std::ostream *out)
{
    *out << row.name;
}

// Kept apart from the fixture for the defaults, since this test looks at the picture after
// settling and has to make a file for one of its rows.
class EstimatorChoiceTest : public testing::TestWithParam<EstimatorCase>
{
};

// Left to the picture, the estimator is the estimate from the maps wherever that can be drawn
// from the options alone: log shading, at most 2^26 cells, maps that all shrink, the whole
// attractor in view; never chosen by the memory or the threads. One asked for is kept, even where
// it cannot be drawn: that is told when the picture is planned.
TEST_P(EstimatorChoiceTest, IsSettledForThePicture)
{
    // An IFS of a map that shrinks and one that does not, in a file of this process's own: the rows
    // run at once in processes of their own, and one writing the file another reads left it empty.
    const std::string wandering
        = (std::filesystem::temp_directory_path() / ("zarnik1-wandering-" + std::to_string(getpid()) + ".ifs"))
              .string();
    // The first map has the matrix 1 0 0 1 and keeps lengths, the second has 0.5 0 0 0.5 and
    // halves them. Their probabilities add up to 1, so shrinking is the one thing out of the
    // ordinary. The stream is a temporary that closes at the end of this statement, so the content
    // is on file before the picture is loaded.
    std::ofstream(wandering) << "Grower {\n 1 0 0 1 0 0 0.3\n 0.5 0 0 0.5 1 0 0.7\n}\n";
    // A copy, since the row itself is constant and the placeholder in it may have to be replaced.
    std::vector<const char *> arguments = GetParam().arguments;
    // The reference to the pointer lets the loop change the vector's own element. The comparison
    // goes through std::string because == on two char pointers compares addresses. The new pointer
    // stays valid as long as the string wandering does, which outlives the parse.
    for (const char *&argument : arguments)
        if (std::string(argument) == "WANDERING")
            argument = wandering.c_str();
    arguments.insert(arguments.end(), {"--shade", "log", "-o", "out.png"});
    // Must come before the file is removed, since pictureFor is what reads it.
    EXPECT_EQ(pictureFor(*parse(arguments).options).shading.estimator, GetParam().estimator);
    std::filesystem::remove(wandering);
}

// Expands to four separate arguments, which no single variable could do inside the braces of a
// row. ZARNIK_EXAMPLES has to be a string literal, as it is joined to the file's name by standing
// next to it.
#define DRAGON "--ifs", ZARNIK_EXAMPLES "/dragons.ifs", "--name", "Heighway dragon"

// With two cells a side the limit falls at 4096x4096: 16777216 pixels times 4 is 67108864 = 2^26,
// still drawn from the maps. One more column, 4097x4096, makes 67125248 and gets the kernel.
// 8192x8192 with one cell a pixel meets the same limit exactly. The 5K picture has 58982400 cells.
// The poster of 20000x20000 has 1.6 x 10^9, yet keeps the maps because they were asked for.
INSTANTIATE_TEST_SUITE_P(
    Pictures, EstimatorChoiceTest,
    testing::Values(EstimatorCase{"Preset", {"--preset", "fern", "--size", "1920x1080"}, FromTheMaps},
                    EstimatorCase{"Entry", {DRAGON, "--size", "1920x1080"}, FromTheMaps},
                    // Wallpapers of 4K and 5K take the maps.
                    EstimatorCase{"FourK", {"--preset", "fern", "--size", "3840x2160"}, FromTheMaps},
                    EstimatorCase{"FiveK", {DRAGON, "--size", "5120x2880"}, FromTheMaps},
                    EstimatorCase{"MostCellsForTheMaps", {"--preset", "fern", "--size", "4096x4096"}, FromTheMaps},
                    EstimatorCase{"OneCellTooMany", {"--preset", "fern", "--size", "4097x4096"}, DefaultKernel},
                    EstimatorCase{"MostCellsOneAPixel",
                                  {"--preset", "fern", "--size", "8192x8192", "--supersample", "1"},
                                  FromTheMaps},
                    EstimatorCase{"LittleMemoryOneThread",
                                  {"--preset", "fern", "--size", "1920x1080", "--memory", "1M", "--threads", "1"},
                                  FromTheMaps},
                    EstimatorCase{"ViewHoldingTheAttractor", {"--preset", "fern", "--view=-3,-1,3,11"}, FromTheMaps},
                    EstimatorCase{"ViewIntoAPart", {"--preset", "fern", "--view=-1,0,1,3"}, DefaultKernel},
                    EstimatorCase{"ViewIntoAPartOfAnEntry", {DRAGON, "--view=0,0,0.5,0.5"}, DefaultKernel},
                    EstimatorCase{"MapThatDoesNotShrink", {"--ifs", "WANDERING", "--size", "800x600"}, DefaultKernel},
                    EstimatorCase{"KernelAskedFor",
                                  {"--preset", "fern", "--estimator", "3"},
                                  {3, DefaultKernel.minimum, DefaultKernel.curve}},
                    EstimatorCase{"MapsAskedForAPoster",
                                  {"--preset", "fern", "--estimator", "maps", "--size", "20000x20000"},
                                  FromTheMaps}),
    [](const testing::TestParamInfo<EstimatorCase> &info) { return info.param.name; });

// The value of --points as typed, and the count it stands for.
struct PointsCase
{
    const char *text;
    std::uint64_t points;
};

// These rows have no names of their own, since a text such as 2.5E8 holds a dot that a test's name
// may not. GoogleTest numbers them, and this print tells which one failed.
void PrintTo(const PointsCase &row, std::ostream *out)
{
    *out << row.text;
}

class PointsTest : public testing::TestWithParam<PointsCase>
{
};

TEST_P(PointsTest, TakesWholeNumbersInDigitsOrPowersOfTen)
{
    // The option takes the text as it is, and nothing is loaded: the count is known from parsing
    // alone.
    EXPECT_EQ(parse({"--preset", "1", "-o", "a.png", "--points", GetParam().text}).options->points, GetParam().points);
}

// A fraction is fine if the power of ten makes it whole: 2.5E8 is 250000000. 1.5e0 is refused
// further down, as half a point would be left. 1e12 is the most that is taken, and 0 is taken too.
INSTANTIATE_TEST_SUITE_P(Counts, PointsTest,
                         testing::Values(PointsCase{"0", 0}, PointsCase{"123", 123}, PointsCase{"1e9", 1'000'000'000},
                                         PointsCase{"2.5E8", 250'000'000}, PointsCase{"1e12", 1'000'000'000'000}));

// Anything but a preset or an IFS entry in plain green with one chain and no view of its own
// takes 64 chains, and so do more points than the window's renderer can count.
TEST(CommandLine, DefaultChains)
{
    // Adds the output name, which a drawing cannot do without, and settles the picture, since the
    // default number of chains depends on the rest of it.
    const auto chainsFor = [](std::vector<const char *> arguments) {
        arguments.insert(arguments.end(), {"-o", "out.png"});
        return pictureFor(*parse(arguments).options).chains;
    };
    EXPECT_EQ(chainsFor({"--preset", "1", "--shade", "log"}), 64u);
    EXPECT_EQ(chainsFor({"--preset", "1", "--colour", "maps"}), 64u);
    EXPECT_EQ(chainsFor({"--preset", "1", "--view", "0,0,1,1"}), 64u);
    // 2147483647 is 2^31 - 1, the largest signed 32-bit number, and still goes the window's way in
    // one chain. One point more, in the next line, takes 64.
    EXPECT_EQ(chainsFor({"--preset", "1", "--points", "2147483647"}), 1u);
    EXPECT_EQ(chainsFor({"--preset", "1", "--points", "2147483648"}), 64u);
    // A number asked for wins over both defaults, 1 and 64.
    EXPECT_EQ(chainsFor({"--preset", "1", "--chains", "8"}), 8u);
    // An IFS entry follows the same rules as a preset: one chain in plain green, 64 with log
    // shading or too many points.
    EXPECT_EQ(chainsFor({DRAGON}), 1u);
    EXPECT_EQ(chainsFor({DRAGON, "--shade", "log"}), 64u);
    EXPECT_EQ(chainsFor({DRAGON, "--points", "2147483648"}), 64u);
}

// The value of --memory as typed, and the bytes it stands for.
struct MemoryCase
{
    const char *text;
    std::uint64_t bytes;
};

// Serves the same end as for the points: the rows are numbered, and their text says which is
// which.
void PrintTo(const MemoryCase &row, std::ostream *out)
{
    *out << row.text;
}

class MemoryTest : public testing::TestWithParam<MemoryCase>
{
};

TEST_P(MemoryTest, TakesBytesOrBinaryUnits)
{
    EXPECT_EQ(parse({"--preset", "1", "-o", "a.png", "--memory", GetParam().text}).options->memory, GetParam().bytes);
}

// Units are powers of 1024, so 1.5G is 3 x 2^29 = 1610612736 bytes. Fractions of a byte are lost:
// 1.0001K is 1024.1024 and gives 1024. 16777215T is 2^64 - 2^40, the last whole number of T that
// 64 bits hold. Values from 4G up are widened before the shift, as 32 bits would overflow.
INSTANTIATE_TEST_SUITE_P(Sizes, MemoryTest,
                         testing::Values(MemoryCase{"123456", 123456}, MemoryCase{"512K", 512u << 10},
                                         MemoryCase{"512M", 512u << 20}, MemoryCase{"4G", std::uint64_t(4) << 30},
                                         MemoryCase{"4g", std::uint64_t(4) << 30},
                                         MemoryCase{"2T", std::uint64_t(2) << 40},
                                         MemoryCase{"16777215T", std::uint64_t(16777215) << 40},
                                         // As people type them: the units are binary whatever the spelling.
                                         MemoryCase{"512MB", 512u << 20}, MemoryCase{"4GB", std::uint64_t(4) << 30},
                                         MemoryCase{"2GiB", std::uint64_t(2) << 30}, MemoryCase{"64kib", 64u << 10},
                                         MemoryCase{"100B", 100}, MemoryCase{"1.5G", std::uint64_t(3) << 29},
                                         MemoryCase{"0.5t", std::uint64_t(1) << 39}, MemoryCase{"1.0001K", 1024}));

// Without --memory the picture may take half of the machine's memory.
TEST(CommandLine, MemoryDefaultsToHalfOfTheMachines)
{
    const RenderOptions options = *parse({"--preset", "1", "-o", "a.png"}).options;
    // The option stays unset, and memoryOf fills in the half. A default written into the options
    // could not be told from a request.
    EXPECT_FALSE(options.memory);
    // The same sum as the program's must come out, to the byte: pages times the size of a page,
    // multiplied in 64 bits and then halved.
    EXPECT_EQ(memoryOf(runPlanOf(options)),
              std::uint64_t(sysconf(_SC_PHYS_PAGES)) * std::uint64_t(sysconf(_SC_PAGE_SIZE)) / 2);
}

// The recipe in the file draws the same picture: what only changes how it is drawn (the memory
// it may take, the threads) stays out of it, so that the same picture has the same recipe.
// Neither the memory nor the threads change the picture, nor the estimator chosen for it.
TEST(Recipe, LeavesOutWhatDoesNotChangeThePicture)
{
    std::vector<std::string> warnings;
    // Goes the whole way from the words to the recipe. The warnings are collected because
    // loadSubject asks for a place to put them; this test does not look at them.
    const auto described = [&warnings](std::vector<const char *> arguments) {
        const RenderOptions options = *parse(arguments).options;
        const Subject subject = loadSubject(options, warnings);
        return pictureOf(options, subject).recipe();
    };
    // 1M and 3 threads are unlike what a machine would give by default, so if either had an
    // influence on the picture, the two recipes would differ.
    const std::string recipe
        = described({"--preset", "fern", "-o", "a.png", "--shade", "log", "--memory", "1M", "--threads", "3"});
    EXPECT_EQ(recipe, described({"--preset", "fern", "-o", "a.png", "--shade", "log"}));
    // The estimator was not asked for, yet the recipe names it: what was settled is written out,
    // so that drawing from the recipe does not depend on the default. The spaces on both sides
    // make sure that the whole value is maps.
    EXPECT_NE(recipe.find(" --estimator maps "), std::string::npos) << recipe;
    // Two equal recipes could still both name a memory, so its absence is checked by itself, and
    // the threads' after it.
    EXPECT_EQ(recipe.find("--memory"), std::string::npos) << recipe;
    EXPECT_EQ(recipe.find("--threads"), std::string::npos) << recipe;
}

// The options a recipe's command may hold are the ones a picture's command line is written with:
// a recipe names none that --recipe would refuse, and the table keeps none it never writes.
TEST(Recipe, WritesTheOptionsTheTableKeeps)
{
    // Builds six pictures that together use the whole set of options a recipe can hold. One would
    // not do, since some options exclude each other: a preset and a file, --fit and --view, a
    // scene and a morph.
    PictureDescription preset;
    preset.subject.preset = 1;
    // Log shading, because the options for its estimator and tone are refused with plain shading
    // and so would not be written.
    preset.shading.shading = Shading::Log;
    preset.shading.tone.transparent = true;
    preset.colouring = Colouring::ByMap;
    preset.view = std::array<double, 4>{-3, 0, 3, 10};
    // Goes with the view set just before, as --stretch is refused without --view.
    preset.stretch = true;
    // Starts as a copy so that the shading and colours stay; then the view and its stretch are
    // taken out, because --fit cannot stand beside --view.
    PictureDescription fitted = preset;
    fitted.view.reset();
    fitted.stretch = false;
    fitted.fit = true;
    PictureDescription named;
    // The four parts are the preset, the file, the entry's name and its number. This picture gives
    // its entry by name alone; the next has the number 2 as well, for --entry.
    named.subject = {std::nullopt, "a.ifs", "dust", std::nullopt};
    PictureDescription numbered;
    numbered.subject = {std::nullopt, "a.ifs", "dust", 2};
    RenderOptions sceneFrame;
    sceneFrame.sceneFile = "a.scene";
    sceneFrame.framesPerSecond = 25;
    sceneFrame.frame = 7;
    PictureDescription ofScene;
    // The words that describe a frame are made by frameArguments from the options, and the picture
    // carries them in its subject.
    ofScene.subject.frame = frameArguments(sceneFrame);
    // A copy that keeps the frame's number and the 25 frames a second. The scene's file is then
    // emptied, so that the frame comes from a morph between two entries of a.ifs instead.
    RenderOptions morphFrame = sceneFrame;
    morphFrame.sceneFile.clear();
    morphFrame.ifsFile = "a.ifs";
    morphFrame.morph = {"dust", "fern"};
    morphFrame.seconds = 4;
    morphFrame.motionSamples = 4;
    PictureDescription ofMorph;
    ofMorph.subject.frame = frameArguments(morphFrame);

    std::set<std::string> written;
    for (const PictureDescription &description : {preset, fitted, named, numbered, ofScene, ofMorph}) {
        std::istringstream words(description.commandLine());
        // Splits the command at white space and looks at the words that begin with two dashes.
        // Options must be written apart from their values: "--view=..." would go into the set with
        // its value and match no row's name.
        for (std::string word; words >> word;)
            if (word.rfind("--", 0) == 0) {
                // Half of the rule: what is written must be marked in the table. A failure names
                // the option.
                EXPECT_TRUE(optionRow(word).inRecipe) << word;
                written.insert(word);
            }
    }
    // The other half, and the first again: a row is marked exactly when some picture above wrote
    // it. A new option for recipes therefore needs both its mark and a picture here that uses it.
    for (const OptionRow &row : optionTable())
        EXPECT_EQ(row.inRecipe, written.count(row.name()) == 1) << row.name();
}

// A text that --preset may be given, and the place in the list it must lead to, counted from 0.
struct PresetName
{
    const char *text;
    int position;
};

class PresetNameTest : public testing::TestWithParam<PresetName>
{
};

TEST_P(PresetNameTest, NamesAPosition)
{
    // A refused text gives an empty result, which equals no position, not even 0, so a refusal
    // cannot pass for the first preset.
    EXPECT_EQ(presetPosition(GetParam().text), GetParam().position);
}

// The list's texts as the window shows them, with the Latin p or typed with the Cyrillic р that
// looks the same, and nothing else.
INSTANTIATE_TEST_SUITE_P(Texts, PresetNameTest,
                         testing::Values(PresetName{"0", 0}, PresetName{"6", 6}, PresetName{"triangle", 0},
                                         PresetName{"Fern", 1}, PresetName{"LEAF", 6}, PresetName{"pug", 5},
                                         PresetName{"Лист папоpтника", 1}, PresetName{"Тpеуг. Сеpпинского", 0},
                                         PresetName{"Лист папортника", 1}, PresetName{"Треуг. Серпинского", 0},
                                         PresetName{"?? Leaf ??", 6}, PresetName{"Улитка", 4},
                                         // Any case, as the English names are taken.
                                         PresetName{"лист папоpтника", 1}, PresetName{"ЛИСТ ПАПОРТНИКА", 1},
                                         PresetName{"улитка", 4}, PresetName{"?? leaf ??", 6}));

// The default is one thread for each processor the program may run on, not for each the machine
// has: under taskset two threads would share one processor.
TEST(CommandLine, DefaultThreadsFollowTheAffinity)
{
    // Kept so that the process can be given back what it had: affinity outlasts this test and
    // would slow or change later ones in the same process.
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Looks for the first processor the process may already use. Processor 0 may be outside the
    // set it was given, and asking for that one would fail.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            // One is enough: a second processor in the set would make the expected answer 2.
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Kept in a variable and checked after the affinity is restored, so nothing between the two
    // calls can end the test with the process still pinned.
    const int threads = runPlanOf(*parse({"--preset", "1", "-o", "a.png"}).options).threads;
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(threads, 1);
    // With the old set back, the default follows the number of processors in it, up to MaxThreads.
    // This also shows that the count is taken anew and not remembered from the first call.
    EXPECT_EQ(runPlanOf(*parse({"--preset", "1", "-o", "a.png"}).options).threads,
              std::min(CPU_COUNT(&before), MaxThreads));
}

TEST(PresetName, RefusesWhatIsNotInTheList)
{
    // The text has to match as a whole: one letter more, a space at the end, or a zero in front of
    // a number is refused. "Лист папоротника" is the usual spelling, but the list's own has one
    // letter fewer. The streamed text tells which one got through.
    for (const char *text : {"7", "-1", "01", "", "ferns", "Лист папоротника", "улиткa "})
        EXPECT_FALSE(presetPosition(text)) << text;
}

// A name without an extension, or with one that names no other format, is the user's choice.
TEST(CommandLine, TakesOutputNamesOfNoOtherFormat)
{
    // What counts is the ending of the last part of the path: in pictures.jpg/fern it belongs to
    // the folder, in fern.jpg.png the .png comes last, and .jpg alone is a name that begins with a
    // dot, not an ending. The name is kept exactly as typed.
    for (const char *name : {"a.png", "A.PNG", "picture", "-", "fern.v2", "pictures.jpg/fern", ".jpg", "fern.jpg.png"})
        EXPECT_EQ(parse({"--preset", "1", "-o", name}).options->output, name);
}

// An option nobody knows is answered with the one the user most likely meant: the one it begins,
// else the nearest by a letter or two; nothing where none is near.
struct Misspelt
{
    // May hold a value after =, as in --sedd=3, which the search for a near name has to leave
    // aside.
    const char *typed;
    // The whole message, not a part of it: that is how the rows without a suggestion show that
    // none is added.
    const char *message;
};

class MisspeltOptionTest : public testing::TestWithParam<Misspelt>
{
};

TEST_P(MisspeltOptionTest, NamesTheNearestOption)
{
    try {
        // The x stands where a value would. The unknown option must be the first thing complained
        // of, before the x is taken for a stray argument.
        parse({"--preset", "1", "-o", "a.png", GetParam().typed, "x"});
        // Reached only if parse() returned. FAIL ends the test at once, and the catch below takes
        // nothing but a RenderError.
        FAIL() << "accepted";
    } catch (const RenderError &error) {
        EXPECT_EQ(error.status(), RenderError::BadInput);
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

// The rows show the ways to be near: --pal and --che are beginnings, --colours has one letter too
// many and --threds one too few, --Points differs in case, and --supresample has two letters
// swapped. --che suggests --checkpoint, although --checkpoint-every begins with it too. Where a
// value was joined on, the message repeats it but suggests the bare name.
INSTANTIATE_TEST_SUITE_P(
    Options, MisspeltOptionTest,
    testing::Values(Misspelt{"--pal", "unrecognized option '--pal'; did you mean --palette?"},
                    Misspelt{"--che", "unrecognized option '--che'; did you mean --checkpoint?"},
                    Misspelt{"--colours", "unrecognized option '--colours'; did you mean --colour?"},
                    Misspelt{"--threds", "unrecognized option '--threds'; did you mean --threads?"},
                    Misspelt{"--sedd=3", "unrecognized option '--sedd=3'; did you mean --seed?"},
                    Misspelt{"--Points", "unrecognized option '--Points'; did you mean --points?"},
                    Misspelt{"--supresample", "unrecognized option '--supresample'; did you mean --supersample?"},
                    // "--s" begins several options, and is near none.
                    Misspelt{"--s", "unrecognized option '--s'"},
                    Misspelt{"--frobnicate", "unrecognized option '--frobnicate'"}));

// Bad usage is refused with status 2 and a message that names what is wrong.
struct BadUsage
{
    // Names the test through the lambda after the table, so that a failure reads as a case and not
    // as a number.
    const char *name;
    std::vector<const char *> arguments;
    // A part of the message, so that rows can give just enough to show which check refused the
    // command.
    const char *message;
};

void PrintTo(const BadUsage &row, std::ostream *out)
{
    *out << row.name;
}

class BadUsageTest : public testing::TestWithParam<BadUsage>
{
};

// Only parse() is called, so these refusals must come from the words alone, before an IFS file is
// opened. That is why a.ifs and old.png need not exist.
TEST_P(BadUsageTest, IsRefusedWithAMessage)
{
    try {
        parse(GetParam().arguments);
        // A command line that is accepted would otherwise pass unnoticed, as the checks stand in
        // the catch.
        FAIL() << "accepted";
    } catch (const RenderError &error) {
        EXPECT_EQ(error.status(), RenderError::BadInput);
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
        // The message must stay on one line, as the program prints an error in a single line after
        // its name.
        EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
    }
}

// Many rows sit one step past a limit: 1000000000001 points, a side of 100001, five cells a side,
// a radius of 21. 16777216T is 2^24 x 2^40 = 2^64 bytes, one more than 64 bits hold, and
// 17179869184.5G passes the same limit by half a G. The size 0x10 is a width of 0 and a height of
// 10, not a hexadecimal number. An estimator's MIN is held against the RADIUS typed with it, so
// 4,5 is refused by 4.
INSTANTIATE_TEST_SUITE_P(
    Usage, BadUsageTest,
    testing::Values(
        BadUsage{"UnknownOption", {"--preset", "1", "-o", "a.png", "--colours", "maps"}, "--colours"},
        BadUsage{"Neither", {"-o", "a.png"}, "give one of --preset K and --ifs FILE"},
        BadUsage{"Both", {"--preset", "1", "--ifs", "a.ifs", "-o", "a.png"}, "give one of --preset K and --ifs FILE"},
        BadUsage{"NoOutput", {"--preset", "1"}, "-o OUT.png"},
        // PNG data in a file named for another format would fool whatever opens it.
        BadUsage{"OutputNamedJpeg",
                 {"--preset", "1", "-o", "a.jpg"},
                 "-o: a.jpg names a JPEG file, and zarnik1-render writes PNG: name it a.png"},
        BadUsage{"OutputNamedTiffInCapitals",
                 {"--preset", "1", "-o", "pictures/A.TIFF"},
                 "-o: pictures/A.TIFF names a TIFF file, and zarnik1-render writes PNG: name it pictures/A.png"},
        BadUsage{
            "OutputNamedWebpFromARecipe", {"--recipe", "old.png", "-o", "new.webp"}, "-o: new.webp names a WebP file"},
        BadUsage{"UnknownPreset", {"--preset", "dragon", "-o", "a.png"}, "--preset: 'dragon' is none of"},
        BadUsage{"NameWithoutIfs", {"--preset", "1", "--name", "x", "-o", "a.png"}, "--name goes with --ifs"},
        BadUsage{"ListWithOutput", {"--list", "a.ifs", "-o", "a.png"}, "--list takes no -o"},
        BadUsage{"MalformedPoints", {"--preset", "1", "-o", "a.png", "--points", "12x"}, "--points"},
        BadUsage{"NegativePoints", {"--preset", "1", "-o", "a.png", "--points", "-5"}, "--points"},
        BadUsage{"TooManyPoints", {"--preset", "1", "-o", "a.png", "--points", "1000000000001"}, "--points"},
        BadUsage{"TooManyPointsAsAPower", {"--preset", "1", "-o", "a.png", "--points", "1.5e12"}, "--points"},
        BadUsage{"FractionOfAPoint", {"--preset", "1", "-o", "a.png", "--points", "1.5e0"}, "--points"},
        BadUsage{"HugePoints", {"--preset", "1", "-o", "a.png", "--points", "99999999999999999999999"}, "--points"},
        BadUsage{"DecimalPoints", {"--preset", "1", "-o", "a.png", "--points", "100.0"}, "--points"},
        BadUsage{
            "SizeZero", {"--preset", "1", "-o", "a.png", "--size", "0x10"}, "--size: each side must be 1 to 100000"},
        BadUsage{"SizeTooLarge", {"--preset", "1", "-o", "a.png", "--size", "100001x10"}, "--size: each side"},
        BadUsage{
            "SizeMalformed", {"--preset", "1", "-o", "a.png", "--size", "100"}, "--size: '100' is not WIDTHxHEIGHT"},
        BadUsage{"SizeHuge", {"--preset", "1", "-o", "a.png", "--size", "99999999999x2"}, "--size: '99999999999x2'"},
        BadUsage{"UnknownShade", {"--preset", "1", "-o", "a.png", "--shade", "linear"}, "--shade"},
        BadUsage{"EmptyView",
                 {"--preset", "1", "-o", "a.png", "--view", "0,0,0,1"},
                 "--view: the rectangle 0,0,0,1 is empty"},
        BadUsage{"InvertedView", {"--preset", "1", "-o", "a.png", "--view", "0,1,1,0"}, "is empty"},
        BadUsage{
            "ShortView", {"--preset", "1", "-o", "a.png", "--view", "0,0,1"}, "--view: '0,0,1' is not four numbers"},
        BadUsage{"NanView", {"--preset", "1", "-o", "a.png", "--view", "0,0,nan,1"}, "is not four numbers"},
        BadUsage{"NoChains", {"--preset", "1", "-o", "a.png", "--chains", "0"}, "--chains"},
        BadUsage{"NoThreads", {"--preset", "1", "-o", "a.png", "--threads", "0"}, "--threads"},
        BadUsage{"TooManyThreads", {"--preset", "1", "-o", "a.png", "--threads", "100000"}, "--threads"},
        BadUsage{"MalformedSeed", {"--preset", "1", "-o", "a.png", "--seed", "x"}, "--seed"},
        BadUsage{"NoSupersample",
                 {"--preset", "1", "-o", "a.png", "--supersample", "0"},
                 "--supersample: '0' is not a number from 1 to 4"},
        BadUsage{"TooMuchSupersample", {"--preset", "1", "-o", "a.png", "--supersample", "5"}, "--supersample"},
        BadUsage{"MemoryWord",
                 {"--preset", "1", "-o", "a.png", "--memory", "lots"},
                 "--memory: 'lots' is not a size such as 512M"},
        BadUsage{"MemoryEmpty", {"--preset", "1", "-o", "a.png", "--memory", ""}, "--memory: '' is not a size"},
        BadUsage{"MemoryUnitAlone", {"--preset", "1", "-o", "a.png", "--memory", "G"}, "--memory: 'G' is not a size"},
        BadUsage{"MemoryTwoPoints",
                 {"--preset", "1", "-o", "a.png", "--memory", "1.5.1G"},
                 "--memory: '1.5.1G' is not a size"},
        BadUsage{
            "MemoryPointAlone", {"--preset", "1", "-o", "a.png", "--memory", ".G"}, "--memory: '.G' is not a size"},
        BadUsage{"MemoryNegative", {"--preset", "1", "-o", "a.png", "--memory=-1G"}, "--memory: '-1G' is not a size"},
        BadUsage{"MemoryUnknownUnit",
                 {"--preset", "1", "-o", "a.png", "--memory", "4GIG"},
                 "--memory: '4GIG' is not a size"},
        BadUsage{
            "MemoryUnitsTwice", {"--preset", "1", "-o", "a.png", "--memory", "4GM"}, "--memory: '4GM' is not a size"},
        BadUsage{"MemorySpace", {"--preset", "1", "-o", "a.png", "--memory", "4 G"}, "--memory: '4 G' is not a size"},
        BadUsage{
            "MemoryBeyond64Bits", {"--preset", "1", "-o", "a.png", "--memory", "16777216T"}, "--memory: '16777216T'"},
        BadUsage{"MemoryBeyond64BitsInAFraction",
                 {"--preset", "1", "-o", "a.png", "--memory", "17179869184.5G"},
                 "--memory"},
        BadUsage{"MemoryHugeDigits", {"--preset", "1", "-o", "a.png", "--memory", "99999999999999999999"}, "--memory"},
        BadUsage{"EstimatorTooWide",
                 {"--preset", "1", "-o", "a.png", "--shade", "log", "--estimator", "21"},
                 "--estimator: RADIUS: '21' is not a number from 0 to 20"},
        BadUsage{"EstimatorMinimumAboveRadius",
                 {"--preset", "1", "-o", "a.png", "--shade", "log", "--estimator", "2,3"},
                 "--estimator: MIN: '3' is not a number from 0 to RADIUS, 2"},
        BadUsage{"EstimatorMinimumAboveTheDefaultRadius",
                 {"--preset", "1", "-o", "a.png", "--shade", "log", "--estimator", "4,5"},
                 "--estimator: MIN: '5' is not a number from 0 to RADIUS, 4"},
        BadUsage{"EstimatorCurveTooSteep",
                 {"--preset", "1", "-o", "a.png", "--shade", "log", "--estimator", "4,0,5"},
                 "--estimator: CURVE: '5' is not a number from 0 to 4"},
        BadUsage{"EstimatorFourParts",
                 {"--preset", "1", "-o", "a.png", "--shade", "log", "--estimator", "2,0,1,1"},
                 "is neither RADIUS[,MIN[,CURVE]] nor maps"},
        BadUsage{"EstimatorWords",
                 {"--preset", "1", "-o", "a.png", "--shade", "log", "--estimator", "wide"},
                 "--estimator: 'wide' is neither RADIUS[,MIN[,CURVE]] nor maps"},
        BadUsage{"NegativeFilter",
                 {"--preset", "1", "-o", "a.png", "--shade", "log", "--filter", "-1"},
                 "--filter: '-1' is not a number from 0 to 10"},
        BadUsage{"NoBrightness",
                 {"--preset", "1", "-o", "a.png", "--shade", "log", "--brightness", "0"},
                 "--brightness: must be more than 0"},
        BadUsage{
            "InfiniteGamma", {"--preset", "1", "-o", "a.png", "--shade", "log", "--gamma", "inf"}, "--gamma: 'inf'"},
        BadUsage{"ThresholdAboveOne",
                 {"--preset", "1", "-o", "a.png", "--shade", "log", "--gamma-threshold", "1.5"},
                 "--gamma-threshold"},
        BadUsage{
            "VibrancyAboveOne", {"--preset", "1", "-o", "a.png", "--shade", "log", "--vibrancy", "2"}, "--vibrancy"},
        BadUsage{"UnknownBackground",
                 {"--preset", "1", "-o", "a.png", "--background", "mauve"},
                 "--background: 'mauve' is not a colour"},
        BadUsage{
            "ShortHexBackground", {"--preset", "1", "-o", "a.png", "--background", "#fff"}, "--background: '#fff'"},
        BadUsage{"DepthTwelve", {"--preset", "1", "-o", "a.png", "--depth", "12"}, "--depth: '12' is not 8 or 16"},
        BadUsage{"PaletteWithGreen",
                 {"--preset", "1", "-o", "a.png", "--colour", "green", "--palette", "magma"},
                 "--palette colours by the maps"},
        BadUsage{"PartOfAPaletteBeyondIt",
                 {"--preset", "1", "-o", "a.png", "--palette", "magma:0.5-1.5"},
                 "--palette: '0.5-1.5' is not a part of a palette: FROM-TO, each 0 to 1"},
        BadUsage{"EmptyPalette", {"--preset", "1", "-o", "a.png", "--palette", ""}, "--palette: the name is empty"},
        BadUsage{"EstimatorWithPlainShading",
                 {"--preset", "1", "-o", "a.png", "--estimator", "3"},
                 "--estimator goes with --shade log"},
        BadUsage{"GammaWithPlainShading",
                 {"--preset", "1", "-o", "a.png", "--shade", "plain", "--gamma", "3"},
                 "--gamma goes with --shade log"}),
    [](const testing::TestParamInfo<BadUsage> &info) { return info.param.name; });

} // namespace
