// Scene files: their keys, the frames' times between them and around a loop, and the faults of a
// scene that cannot be drawn, each told with its file and line.

#include "scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads a scene from a string under the file name "test.scene", which has no folder. That name
// begins the messages the table of faults expects, so changing it here means changing them too.
Scene sceneOf(const std::string &text, std::vector<std::string> &warnings)
{
    std::istringstream in(text);
    return parseScene(in, "test.scene", warnings);
}

// For tests that do not look at warnings: they are collected and dropped. A fault still comes out
// as an exception.
Scene sceneOf(const std::string &text)
{
    std::vector<std::string> warnings;
    return sceneOf(text, warnings);
}

// The maps of a key, to be put right after a line "key TIME maps": one map a line, a b c d e f,
// without probabilities. The closing "end" is part of the text, so another statement can follow
// directly. Triangle has three maps and Square four, so a morph between them has to bring in or
// drop a map.
const std::string Triangle = "  0.5 0 0 0.5 0 0\n  0.5 0 0 0.5 0.5 0\n  0.5 0 0 0.5 0.25 0.433\nend\n";
const std::string Square = "  0.5 0 0 0.5 0 0\n  0.5 0 0 0.5 0.5 0\n  0.5 0 0 0.5 0 0.5\n  0.5 0 0 0.5 0.5 0.5\nend\n";

TEST(Scene, ReadsTheStatementsAndKeys)
{
    const Scene scene = sceneOf("# a comment\n"
                                "fps 25   # a comment after a statement\n"
                                "interpolation linear\n"
                                "ease in-out\n"
                                "loop 1.5\n"
                                "\n"
                                "key 0 preset \"Мопс\" hold 0.5 view -1,-1,1,1\n"
                                "key 2 maps turns -1 view 0,0,2,1\n"
                                + Triangle);
    EXPECT_EQ(scene.framesPerSecond, 25);
    EXPECT_EQ(scene.interpolation, Interpolation::Linear);
    EXPECT_EQ(scene.ease, Ease::InOut);
    EXPECT_EQ(scene.loop, 1.5);
    ASSERT_EQ(scene.keys.size(), 2u);
    EXPECT_EQ(scene.keys[0].hold, 0.5);
    // The quoted word is the list's text for preset 5, so a preset is found by that text as well
    // as by number, and the quotes are not part of it.
    EXPECT_EQ(scene.keys[0].morph.maps.maps, presetIfs(5).maps);
    // Comments and the blank line count: the second key is the eighth line of the text. The line
    // kept is that of the "key" statement, not of the maps below it.
    EXPECT_EQ(scene.keys[1].line, 8);
    EXPECT_EQ(scene.keys[1].morph.turns, -1);
    EXPECT_EQ(scene.keys[1].morph.maps.maps.size(), 3u);
    EXPECT_EQ(scene.keys[1].morph.view, (std::array<double, 4>{0, 0, 2, 1}));
    EXPECT_TRUE(scene.hasViews());
    // 2 seconds of keys and 1.5 back: 87.5 frames at 25 a second, the last one short of the loop.
    EXPECT_EQ(scene.length(), 3.5);
    // Frames 0 to 87 are drawn, the last at 87 / 25 = 3.48 seconds. Frame 88 would fall at 3.52,
    // already in the next round.
    EXPECT_EQ(scene.frameCount(25), 88u);
}

// An IFS file's entry, found from the scene file's folder, by name or number; its warnings are
// the scene's.
TEST(Scene, FindsEntriesOfIfsFilesBesideIt)
{
    // The process id keeps test programs that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("zarnik1-scene-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the scene is read. Only "dust" gives probabilities, 0.7 + 0.7 = 1.4, so exactly one
    // warning is expected; "line" gives none.
    std::ofstream(dir / "two.ifs") << "dust {\n0.5 0 0 0.5 0 0 0.7\n0.5 0 0 0.5 1 0 0.7\n}\n"
                                      "line {\n0.5 0 0 0 0 0\n0.5 0 0 0 0.5 0\n}\n";
    // DUST must find "dust", so case does not matter in a name, and entry 2 is the second one, so
    // entries count from 1.
    std::ofstream(dir / "a.scene") << "key 0 ifs two.ifs name DUST\nkey 1 ifs two.ifs entry 2\n";
    std::vector<std::string> warnings;
    const Scene scene = readSceneFile((dir / "a.scene").string(), warnings);
    // Removed before the first assertion, since a failed ASSERT leaves the test at once. The
    // checks below also show that the scene needs its files no more once it is read.
    fs::remove_all(dir);
    ASSERT_EQ(scene.keys.size(), 2u);
    EXPECT_EQ(scene.keys[0].name, "dust");
    EXPECT_EQ(scene.keys[1].name, "line");
    EXPECT_EQ(scene.keys[1].morph.maps.maps[1].e, 0.5);
    ASSERT_EQ(warnings.size(), 1u);
    // Searched for, not compared whole, so that text around it, such as the path of the temporary
    // folder, does not matter. The 1 is the line where the entry opens.
    EXPECT_NE(warnings[0].find("two.ifs:1: warning: the probabilities of 'dust' sum to 1.4"), std::string::npos)
        << warnings[0];
}

// Where the frames fall: on the keys, held, between them, and with a loop, again after the
// scene's length, to the bit.
TEST(Scene, FramesFallOnTheKeysAndRepeatAroundALoop)
{
    // Scene time starts at the first key, not at 0 in the file: the first key is held from 0 to 1,
    // the second is reached at 3 - 1 = 2, and the way back ends at 4.
    const Scene scene = sceneOf("key 1 maps hold 1\n" + Triangle + "key 3 maps\n" + Square + "loop 2\n");
    // From the first key at 1 second to the second at 3, and 2 seconds back.
    EXPECT_EQ(scene.length(), 4);
    // Frame 40 would fall at 4 seconds, which is the first frame again, so it is not counted.
    EXPECT_EQ(scene.frameCount(10), 40u);
    EXPECT_EQ(scene.mapsAt(0).maps, scene.keys[0].morph.maps.maps);
    EXPECT_EQ(scene.mapsAt(0.9).maps, scene.keys[0].morph.maps.maps);
    // While a key is held, the answer is a pointer into scene.keys; between keys it is null.
    EXPECT_EQ(scene.keyAt(0.5), &scene.keys[0]);
    EXPECT_EQ(scene.keyAt(1.5), nullptr);
    EXPECT_EQ(scene.mapsAt(2).maps, scene.keys[1].morph.maps.maps);
    EXPECT_EQ(scene.mapsAt(2).probabilities, scene.keys[1].morph.maps.probabilities);
    // Times in the hold, on the way to the second key, on it and on the way back. The comparison
    // is exact although adding 4 rounds: in doubles, 1.3 + 4 - 4 is not quite 1.3, and that
    // difference must not reach the maps.
    for (const double seconds : {0.0, 1.3, 2.0, 2.7, 3.2, 3.9}) {
        const IfsMaps now = scene.mapsAt(seconds);
        const IfsMaps later = scene.mapsAt(seconds + scene.length());
        EXPECT_EQ(now.maps, later.maps) << seconds;
        EXPECT_EQ(now.probabilities, later.probabilities) << seconds;
        EXPECT_EQ(now.colours, later.colours) << seconds;
    }
    // On the way back to the first key, the square's fourth map leaves.
    EXPECT_EQ(scene.mapsAt(3).maps.size(), 4u);
    // Index 3 is still there at 3.9: the map leaves by losing probability, not by being dropped
    // early.
    EXPECT_LT(scene.mapsAt(3.9).probabilities[3], scene.mapsAt(3).probabilities[3]);
}

// The smooth curve through keys far apart overshoots them, but never a map's stretches: between
// keys whose maps all shrink, the maps shrink, whatever the curve does with the rest.
TEST(Scene, MapsThatShrinkAtTheKeysShrinkBetweenThem)
{
    const Scene scene = sceneOf("key 0 preset fern\nkey 1 preset tree\nkey 2 preset leaf\nkey 3 preset snail\n");
    // Counted in whole steps, so that the times do not drift and 100, 200 and 300 fall exactly on
    // the keys at 1, 2 and 3 seconds.
    for (int step = 0; step <= 300; ++step) {
        const IfsMaps maps = scene.mapsAt(step / 100.0);
        for (const AffineMap &map : maps.maps)
            EXPECT_LT(stretchFactor(map), 1) << step / 100.0;
    }
}

// A scene that does not loop ends on its last key, which is its last frame where it falls on one.
TEST(Scene, EndsOnTheLastKey)
{
    const Scene scene = sceneOf("key 0 maps\n" + Triangle + "key 2 maps hold 0.5\n" + Square);
    EXPECT_EQ(scene.length(), 2.5);
    // The last key's hold counts: 2 + 0.5 = 2.5 seconds, or 75 steps of 1/30. With no loop the end
    // itself is drawn too, which makes 76 frames, 0 to 75.
    EXPECT_EQ(scene.frameCount(30), 76u);
    // 2.5 x 7 = 17.5, so no frame falls on the end: frames 0 to 17, the last at about 2.43
    // seconds.
    EXPECT_EQ(scene.frameCount(7), 18u);
    EXPECT_EQ(scene.mapsAt(Scene::frameTime(75, 30)).maps, scene.keys[1].morph.maps.maps);
}

// One faulty scene and the whole message it must give. The name becomes part of the test's name,
// so it must be unique and without spaces. The text is a std::string because one row holds a zero
// byte.
struct BadScene
{
    const char *name;
    std::string text;
    const char *message;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of BadScene.
// Without it a failure would show the row as raw bytes.
void PrintTo(const BadScene &row, std::ostream *out)
{
    *out << row.name;
}

class BadSceneTest : public testing::TestWithParam<BadScene>
{
};

// The message is compared whole, so file, line and wording are all fixed. An exception of another
// type is not caught here and fails the test as well.
TEST_P(BadSceneTest, IsRefusedWithItsLine)
{
    try {
        sceneOf(GetParam().text);
        FAIL() << "no error";
    } catch (const IfsError &error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

// A fault inside a map is told with the map's own line, but a missing "end" with the line of its
// key. Faults of the scene as a whole, such as no key or too many frames, have no line after the
// file name: 100000 seconds at 1000 a second, and the frame at the end, make 100000001. In the
// last row the length 19 is needed, 18 characters with the newline and then the zero byte, where a
// plain literal would stop before it.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadSceneTest,
    testing::Values(
        BadScene{"Empty", "# nothing\n\n", "test.scene: the scene has no key"},
        BadScene{"UnknownStatement", "frames 30\n",
                 "test.scene:1: 'frames' is none of fps, interpolation, ease, loop and key"},
        BadScene{"QuotedStatement", "\"key\" 0 preset 1\n",
                 "test.scene:1: a line starts with fps, interpolation, ease, loop or key, not 'key'"},
        BadScene{"TwiceGiven", "fps 30\nfps 25\n", "test.scene:2: fps is given twice (first on line 1)"},
        BadScene{"FpsNotANumber", "fps fast\n", "test.scene:1: fps: 'fast' is not a number"},
        BadScene{"FpsZero", "fps 0\n", "test.scene:1: fps must be more than 0"},
        BadScene{"FpsTooMany", "fps 5000\n", "test.scene:1: fps: '5000' is not from 0 to 1000"},
        BadScene{"UnknownEase", "ease slowly\n", "test.scene:1: ease: 'slowly' is none of none, in, out, in-out"},
        BadScene{"MoreThanTheLineTakes", "interpolation linear smooth\n",
                 "test.scene:1: 'smooth' is more than the line takes"},
        BadScene{"LoopOfNothing", "loop 0\n",
                 "test.scene:1: loop: the way back to the first key must take more than 0 seconds"},
        BadScene{"KeyWithoutSource", "key 0\n", "test.scene:1: key: what it shows (preset, ifs or maps) is missing"},
        BadScene{"UnknownSource", "key 0 fern\n", "test.scene:1: key: 'fern' is none of preset, ifs and maps"},
        BadScene{"UnknownPreset", "key 0 preset oak\n",
                 "test.scene:1: key: preset 'oak' is none of 0-6, the list's texts, triangle, fern, tree, square, "
                 "snail, pug, leaf"},
        BadScene{"UnknownKeyOption", "key 0 preset fern zoom 2\n",
                 "test.scene:1: key: 'zoom' is none of view, hold and turns"},
        BadScene{"HalfATurn", "key 0 preset fern turns 0.5\n", "test.scene:1: key: turns: '0.5' is not a whole number"},
        BadScene{"EmptyView", "key 0 preset fern view 1,0,0,1\n",
                 "test.scene:1: key: view: '1,0,0,1': XMIN must be below XMAX, and YMIN below YMAX"},
        BadScene{"ShortView", "key 0 preset fern view 0,0,1\n",
                 "test.scene:1: key: view: '0,0,1' is not XMIN,YMIN,XMAX,YMAX, four numbers apart by commas"},
        BadScene{"QuoteNotClosed", "key 0 ifs \"a b.ifs\n", "test.scene:1: the quotes opened are not closed"},
        BadScene{"MissingIfsFile", "key 0 ifs nowhere.ifs\n", "test.scene:1: nowhere.ifs: No such file or directory"},
        BadScene{"TimesOutOfOrder", "key 2 preset fern\nkey 1 preset leaf\n",
                 "test.scene:2: key: its time, 1, must come after the key before it (2)"},
        BadScene{"TimeWithinAHold", "key 0 preset fern hold 2\nkey 1 preset leaf\n",
                 "test.scene:2: key: its time, 1, must come after the key before it and its hold (2)"},
        BadScene{"ViewOnSomeKeys", "key 0 preset fern view 0,0,1,1\nkey 1 preset leaf\n",
                 "test.scene:2: key: give every key a view, or none"},
        BadScene{"MapsNotEnded", "key 0 maps\n0.5 0 0 0.5 0 0\n",
                 "test.scene:1: key: its maps are not ended by a line \"end\""},
        BadScene{"NoMaps", "key 0 maps\nend\n", "test.scene:1: key: no map is given before \"end\""},
        BadScene{"NextKeyBeforeTheEnd", "key 0 maps\n0.5 0 0 0.5 0 0\nkey 1 preset fern\n",
                 "test.scene:1: key: its maps are not ended by a line \"end\" before line 3"},
        BadScene{"EndOfNoMaps", "key 0 preset fern\nend\n",
                 "test.scene:2: \"end\" ends no maps: it follows the maps of a key \"key TIME maps\""},
        BadScene{"ShortMap", "key 0 maps\n0.5 0 0 0.5 0\nend\n",
                 "test.scene:2: a map is six numbers, a b c d e f, and maybe its probability; this line has 5 words"},
        BadScene{"MapNotANumber", "key 0 maps\n0.5 0 0 x 0 0\nend\n", "test.scene:2: the map: 'x' is not a number"},
        BadScene{"ProbabilitiesOnSomeMaps", "key 0 maps\n0.5 0 0 0.5 0 0 0.5\n0.5 0 0 0.5 1 0\nend\n",
                 "test.scene:3: give every map of the key a probability, or none"},
        BadScene{"NegativeProbability", "key 0 maps\n0.5 0 0 0.5 0 0 -1\n0.5 0 0 0.5 1 0 2\nend\n",
                 "test.scene:2: a probability cannot be negative"},
        BadScene{"TooManyFrames", "fps 1000\nkey 0 preset fern\nkey 100000 preset leaf\n",
                 "test.scene: the scene has 100000001 frames at 1000 a second, more than 10,000,000"},
        BadScene{"NotText", std::string("key 0 preset fern\n\0", 19),
                 "test.scene: not a text scene file (byte 0x00 on line 2)"}),
    [](const testing::TestParamInfo<BadScene> &info) { return info.param.name; });

} // namespace
