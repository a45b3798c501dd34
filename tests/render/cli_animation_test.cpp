// Animations as a user draws them: scene files and --morph into PNG sequences and videos, a frame on a key
// the key's still picture, a frame drawn again alone or from its recipe to the byte, frames that
// are there kept, frames that do not flicker, and the faults of a scene or a command.

#include "program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string Triangle = "  0.5 0 0 0.5 0 0\n  0.5 0 0 0.5 0.5 0\n  0.5 0 0 0.5 0.25 0.433\nend\n";
const std::string Square = "  0.5 0 0 0.5 0 0\n  0.5 0 0 0.5 0.5 0\n  0.5 0 0 0.5 0 0.5\n  0.5 0 0 0.5 0.5 0.5\nend\n";

// The options every picture here is drawn with: small and quick, log shading coloured by the maps.
std::vector<std::string> withOptions(std::vector<std::string> arguments)
{
    arguments.insert(arguments.end(),
                     {"--shade", "log", "--colour", "maps", "--points", "100000", "--size", "96x72", "-q"});
    return arguments;
}

// The value of option `name` in the recipe's command.
std::string recipeOption(const PngContents &png, const std::string &name)
{
    const std::string &recipe = png.texts.at("Description");
    const std::size_t at = recipe.find(" " + name + " ");
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + name.size() + 2;
    return recipe.substr(start, recipe.find(' ', start) - start);
}

class Animation : public Program
{
protected:
    void draw(const std::vector<std::string> &arguments)
    {
        const Outcome outcome = run(withOptions(arguments));
        ASSERT_EQ(outcome.status, 0) << outcome.err;
    }
    std::vector<std::uint8_t> pixels(const std::string &name) { return readPng(dir / name).rgb; }
};

// A frame that falls on a key is the still picture of the key's maps in the frame's view, pixel
// for pixel: an entry of an IFS file, maps written in the scene, a key held, a key with its view.
struct KeyCase
{
    const char *name;
    std::string scene;
    std::string frame;
    std::vector<std::string> still;
};

void PrintTo(const KeyCase &row, std::ostream *out)
{
    *out << row.name;
}

class KeyFrameTest : public Animation, public testing::WithParamInterface<KeyCase>
{
};

TEST_P(KeyFrameTest, IsTheKeysStill)
{
    const KeyCase &row = GetParam();
    write("shapes.ifs", "triangle {\n" + Triangle.substr(0, Triangle.size() - 4) + "}\nsquare {\n"
                            + Square.substr(0, Square.size() - 4) + "}\n");
    write("a.scene", row.scene);
    draw({"--scene", "a.scene", "--frame", row.frame, "-o", "frame.png"});
    std::vector<std::string> still = row.still;
    const std::string view = recipeOption(readPng(dir / "frame.png"), "--view");
    ASSERT_FALSE(view.empty());
    still.insert(still.end(), {"--view", view, "-o", "still.png"});
    draw(still);
    EXPECT_TRUE(pixels("frame.png") == pixels("still.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyFrameTest,
    testing::Values(KeyCase{"FirstKeyAnEntry",
                            "key 0 ifs shapes.ifs name triangle\nkey 1 ifs shapes.ifs entry 2\n",
                            "0",
                            {"--ifs", "shapes.ifs", "--name", "triangle"}},
                    KeyCase{"LastKeyAnEntry",
                            "fps 10\nkey 0 ifs shapes.ifs name triangle\nkey 1 ifs shapes.ifs entry 2\n",
                            "10",
                            {"--ifs", "shapes.ifs", "--name", "square"}},
                    KeyCase{"KeyHeld",
                            "fps 10\nkey 0 maps hold 1\n" + Triangle + "key 2 maps\n" + Square,
                            "7",
                            {"--ifs", "shapes.ifs", "--name", "triangle"}},
                    KeyCase{"KeyWithItsView",
                            "fps 4\nkey 0 maps view -1,-1,2,2\n" + Triangle + "key 1 maps view 0,0,1,1\n" + Square,
                            "4",
                            {"--ifs", "shapes.ifs", "--name", "square"}}),
    [](const testing::TestParamInfo<KeyCase> &info) { return info.param.name; });

// A sequence: one file a frame, named by its number; each frame drawn again alone, from its
// recipe, or with other threads, is the same file, and a frame between keys is neither key.
TEST_F(Animation, DrawsEachFrameAloneToTheSameBytes)
{
    write("a.scene", "fps 4\nkey 0 maps\n" + Triangle + "key 1 maps turns 1\n" + Square);
    draw({"--scene", "a.scene", "--threads", "1", "-o", "frames/%03d.png"});
    for (int frame = 0; frame <= 4; ++frame)
        EXPECT_TRUE(fs::exists(dir / ("frames/00" + std::to_string(frame) + ".png"))) << frame;
    EXPECT_FALSE(fs::exists(dir / "frames/005.png"));
    draw({"--scene", "a.scene", "--frame", "2", "--threads", "3", "-o", "alone.png"});
    EXPECT_EQ(slurp(dir / "alone.png"), slurp(dir / "frames/002.png"));
    // With the sequence's own -o, the frame's file is the sequence's.
    draw({"--scene", "a.scene", "--frame", "2", "-o", "again/%03d.png"});
    EXPECT_EQ(slurp(dir / "again/002.png"), slurp(dir / "frames/002.png"));
    fs::remove(dir / "a.scene");
    const Outcome again = run({"--recipe", "frames/002.png", "-o", "again.png"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(slurp(dir / "again.png"), slurp(dir / "frames/002.png"));
    // Its maps are frame 2's: it cannot be made another frame.
    const Outcome another = run({"--recipe", "frames/002.png", "--frame", "3", "-o", "three.png"});
    EXPECT_EQ(another.status, 2);
    EXPECT_EQ(another.err, "zarnik1-render: --recipe takes no --frame: the recipe names what to draw\n");
    EXPECT_NE(pixels("frames/002.png"), pixels("frames/000.png"));
    EXPECT_NE(pixels("frames/002.png"), pixels("frames/004.png"));
}

// Motion blur spreads a frame's points over instants while its shutter is open: one instant is
// the frame without blur, to the byte; more draw another picture, which its recipe draws again,
// on any number of threads.
TEST_F(Animation, BlursTheMotionOfAFrame)
{
    write("a.scene", "fps 4\nkey 0 maps\n" + Triangle + "key 1 maps turns 1\n" + Square);
    draw({"--scene", "a.scene", "--frame", "2", "-o", "sharp.png"});
    draw({"--scene", "a.scene", "--frame", "2", "--motion-blur", "1", "-o", "one.png"});
    EXPECT_EQ(slurp(dir / "one.png"), slurp(dir / "sharp.png"));
    draw({"--scene", "a.scene", "--frame", "2", "--motion-blur", "6,0.8", "--threads", "1", "-o", "blurred.png"});
    EXPECT_NE(pixels("blurred.png"), pixels("sharp.png"));
    draw({"--scene", "a.scene", "--frames", "2", "--motion-blur", "6,0.8", "--threads", "3", "-o", "f%d.png"});
    EXPECT_EQ(slurp(dir / "f2.png"), slurp(dir / "blurred.png"));
    fs::remove(dir / "a.scene");
    const Outcome again = run({"--recipe", "blurred.png", "-o", "again.png"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(slurp(dir / "again.png"), slurp(dir / "blurred.png"));
}

// A blurred frame counts all its points: of a scene that does not move, where few points seldom
// fall on one pixel, it inks as many pixels as the frame without blur.
TEST_F(Animation, BlurCountsEveryPoint)
{
    write("a.scene", "key 0 maps\n" + Square + "key 1 maps\n" + Square);
    const auto inked = [this](const std::string &blur) {
        const Outcome outcome = run({"--scene", "a.scene", "--frame", "3", "--motion-blur", blur, "--shade", "plain",
                                     "--points", "3000", "--size", "400x300", "-q", "-o", "f.png"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<std::uint8_t> rgb = pixels("f.png");
        int count = 0;
        for (std::size_t k = 0; k + 2 < rgb.size(); k += 3)
            count += rgb[k] != 255 || rgb[k + 1] != 255 || rgb[k + 2] != 255;
        return count;
    };
    const int sharp = inked("1");
    EXPECT_GT(sharp, 2500);
    EXPECT_NEAR(inked("4"), sharp, sharp / 50);
    EXPECT_NEAR(inked("7"), sharp, sharp / 50);
}

// The frames of a scene whose keys are the same are the same picture: the grain stays put.
TEST_F(Animation, EqualKeysGiveEqualFrames)
{
    write("a.scene", "fps 3\ninterpolation smooth\nkey 0 maps\n" + Triangle + "key 1 maps\n" + Triangle + "loop 1\n");
    draw({"--scene", "a.scene", "-o", "f%d.png"});
    for (const char *frame : {"f1.png", "f2.png", "f3.png", "f4.png", "f5.png"})
        EXPECT_TRUE(pixels(frame) == pixels("f0.png")) << frame;
    EXPECT_FALSE(fs::exists(dir / "f6.png"));
}

// A slow morph's frames change as the morph does, in one direction and at about its pace, not by
// the grain of each frame: their mean brightness moves one way in steps of about one size.
TEST_F(Animation, FramesDoNotFlicker)
{
    write("a.scene",
          "fps 10\ninterpolation linear\nkey 0 maps\n" + Triangle
              + "key 1 maps\n  0.45 0.05 -0.05 0.45 0 0\n  0.5 0 0 0.5 0.5 0\n  0.5 0 0 0.5 0.25 0.433\nend\n");
    const Outcome outcome = run(
        {"--scene", "a.scene", "--shade", "log", "--points", "200000", "--size", "160x120", "-q", "-o", "f%02d.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::vector<double> means;
    for (int frame = 0; frame <= 10; ++frame) {
        const std::vector<std::uint8_t> rgb
            = pixels("f" + std::string(frame < 10 ? "0" : "") + std::to_string(frame) + ".png");
        means.push_back(std::accumulate(rgb.begin(), rgb.end(), 0.0) / double(rgb.size()));
    }
    const double pace = (means.back() - means.front()) / 10;
    ASSERT_GT(std::abs(pace), 0.05);
    for (int frame = 1; frame <= 10; ++frame) {
        const double step = means[std::size_t(frame)] - means[std::size_t(frame) - 1];
        EXPECT_GT(step / pace, 0.25) << frame;
        EXPECT_LT(step / pace, 2.5) << frame;
    }
}

// A sequence that was stopped goes on where it stopped: frames that are there are kept, unless
// --overwrite; --frames draws a part.
TEST_F(Animation, KeepsTheFramesThatAreThere)
{
    write("a.scene", "fps 2\nkey 0 preset triangle\nkey 2 preset square\n");
    write("f1.png", "kept");
    draw({"--scene", "a.scene", "--frames", "0-2", "-o", "f%d.png"});
    EXPECT_EQ(slurp(dir / "f1.png"), "kept");
    EXPECT_TRUE(fs::exists(dir / "f0.png"));
    EXPECT_TRUE(fs::exists(dir / "f2.png"));
    EXPECT_FALSE(fs::exists(dir / "f3.png"));
    draw({"--scene", "a.scene", "--frames", "1", "--overwrite", "-o", "f%d.png"});
    EXPECT_EQ(readPng(dir / "f1.png").width, 96);
}

// --morph with --seconds: the entries in turn over the seconds, at 30 frames a second by default,
// the first and last frames on the entries; without --ifs, presets.
TEST_F(Animation, MorphsFromEntryToEntry)
{
    write("shapes.ifs", "triangle {\n" + Triangle.substr(0, Triangle.size() - 4) + "}\nsquare {\n"
                            + Square.substr(0, Square.size() - 4) + "}\n");
    draw({"--ifs", "shapes.ifs", "--morph", "triangle,square", "--seconds", "0.1", "-o", "m%d.png"});
    EXPECT_TRUE(fs::exists(dir / "m3.png"));
    EXPECT_FALSE(fs::exists(dir / "m4.png"));
    draw({"--ifs", "shapes.ifs", "--name", "square", "--view", recipeOption(readPng(dir / "m3.png"), "--view"), "-o",
          "square.png"});
    EXPECT_TRUE(pixels("m3.png") == pixels("square.png"));
    draw({"--morph", "fern,leaf", "--seconds", "1", "--fps", "2", "-o", "p%d.png"});
    EXPECT_TRUE(fs::exists(dir / "p2.png"));
    EXPECT_FALSE(fs::exists(dir / "p3.png"));
}

// What ffprobe says of a video's first stream: "codec_name=h264|width=96|...".
std::string probe(const fs::path &video)
{
    const std::string command = std::string(FFPROBE) + " -v error -count_frames -select_streams v:0 -show_entries "
                                + "stream=codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt,color_space "
                                + "-of compact=p=0 '" + video.string() + "'";
    std::string text;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    return text.substr(0, text.find('\n'));
}

// The frames of a video decoded by ffmpeg, as 8-bit RGB, one after another.
std::string decoded(const fs::path &video)
{
    const fs::path raw = video.string() + ".rgb";
    const std::string command = std::string(FFMPEG) + " -v error -i '" + video.string()
                                + "' -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return slurp(raw);
}

// An animation into a video file: the codec, size, rate and frames asked for, tagged BT.709 where it
// is 4:2:0; lossless formats decode to the PNG frames' pixels exactly; the same bytes on any number
// of threads.
struct VideoCase
{
    const char *name;
    const char *output;
    std::vector<std::string> options;
    const char *probed;
    bool lossless;
};

void PrintTo(const VideoCase &row, std::ostream *out)
{
    *out << row.name;
}

class VideoTest : public Animation, public testing::WithParamInterface<VideoCase>
{
};

TEST_P(VideoTest, HoldsTheFramesAskedFor)
{
    const VideoCase &row = GetParam();
    write("a.scene", "fps 12\nkey 0 maps\n" + Triangle + "key 0.5 maps turns 1\n" + Square);
    std::vector<std::string> arguments{"--scene", "a.scene", "--threads", "1", "-o", row.output};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    draw(arguments);
    EXPECT_EQ(probe(dir / row.output), row.probed);
    arguments[3] = "3";
    arguments[5] = std::string("again.") + fs::path(row.output).extension().string().substr(1);
    draw(arguments);
    EXPECT_EQ(slurp(dir / arguments[5]), slurp(dir / row.output));
    if (!row.lossless)
        return;
    arguments[5] = "f%d.png";
    draw(arguments);
    std::string frames;
    for (int frame = 0; frame <= 6; ++frame) {
        const std::vector<std::uint8_t> rgb = pixels("f" + std::to_string(frame) + ".png");
        frames.append(rgb.begin(), rgb.end());
    }
    EXPECT_TRUE(decoded(dir / row.output) == frames);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VideoTest,
    testing::Values(VideoCase{"Mp4",
                              "clip.mp4",
                              {},
                              "codec_name=h264|width=96|height=72|pix_fmt=yuv420p|color_space=bt709|r_frame_rate=12/1|"
                              "nb_read_frames=7",
                              false},
                    VideoCase{"Mp4Quality",
                              "clip.mp4",
                              {"--quality", "30"},
                              "codec_name=h264|width=96|height=72|pix_fmt=yuv420p|color_space=bt709|r_frame_rate=12/1|"
                              "nb_read_frames=7",
                              false},
                    VideoCase{"WebM",
                              "clip.webm",
                              {},
                              "codec_name=vp9|width=96|height=72|pix_fmt=yuv420p|color_space=bt709|r_frame_rate=12/1|"
                              "nb_read_frames=7",
                              false},
                    VideoCase{"Matroska",
                              "clip.mkv",
                              {},
                              "codec_name=ffv1|width=96|height=72|pix_fmt=bgr0|color_space=unknown|r_frame_rate=12/1|"
                              "nb_read_frames=7",
                              true},
                    VideoCase{"MatroskaTransparent",
                              "clip.mkv",
                              {"--transparent"},
                              "codec_name=ffv1|width=96|height=72|pix_fmt=bgra|color_space=unknown|r_frame_rate=12/1|"
                              "nb_read_frames=7",
                              false},
                    // A GIF counts time in hundredths of a second: 12 frames a second are 8 or 9 of them
                    // a frame, which ffprobe takes for 143/12 a second.
                    VideoCase{"Gif",
                              "clip.gif",
                              {},
                              "codec_name=gif|width=96|height=72|pix_fmt=bgra|color_space=unknown|r_frame_rate=143/12|"
                              "nb_read_frames=7",
                              false},
                    VideoCase{"AnimatedPng",
                              "clip.apng",
                              {},
                              "codec_name=apng|width=96|height=72|pix_fmt=rgb24|color_space=unknown|"
                              "r_frame_rate=12/1|nb_read_frames=7",
                              true}),
    [](const testing::TestParamInfo<VideoCase> &info) { return info.param.name; });

// A video that the system fails to write, however far it got, is a run-time failure that names
// its cause and leaves no file: a file size limit, a full disk.
struct VideoFailureCase
{
    const char *name;
    std::function<void(const fs::path &dir)> inChild;
    const char *output;
    const char *message;
    bool needsRoot;
};

void PrintTo(const VideoFailureCase &row, std::ostream *out)
{
    *out << row.name;
}

class VideoFailureTest : public Program, public testing::WithParamInterface<VideoFailureCase>
{
};

TEST_P(VideoFailureTest, LeavesNoFile)
{
    const VideoFailureCase &row = GetParam();
    if (row.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "only the superuser can mount a file system";
    fs::create_directory(dir / "small");
    write("a.scene", "fps 30\nkey 0 maps\n" + Triangle + "key 1 maps turns 1\n" + Square);
    const std::vector<std::string> before = files();
    const Outcome outcome = run(
        {"--scene", "a.scene", "--shade", "log", "--points", "100000", "--size", "320x240", "-q", "-o", row.output},
        std::nullopt, [&] { row.inChild(dir); });
    ASSERT_NE(outcome.status, 125) << "the test could not set the failure up";
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string("zarnik1-render: ") + row.message + "\n");
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(Failures, VideoFailureTest,
                         testing::Values(VideoFailureCase{"FileSizeLimit",
                                                          [](const fs::path &) {
                                                              const rlimit limit{200 << 10, 200 << 10};
                                                              setrlimit(RLIMIT_FSIZE, &limit);
                                                          },
                                                          "clip.mkv", "clip.mkv: File too large", false},
                                         VideoFailureCase{
                                             "FullDisk", [](const fs::path &dir) { mountSmallTmpfs(dir, "size=256k"); },
                                             "small/clip.mkv", "small/clip.mkv: No space left on device", true}),
                         [](const testing::TestParamInfo<VideoFailureCase> &info) { return info.param.name; });

struct FaultCase
{
    const char *name;
    std::string scene;
    std::vector<std::string> arguments;
    const char *message;
    int status = 2;
};

void PrintTo(const FaultCase &row, std::ostream *out)
{
    *out << row.name;
}

class AnimationFaultTest : public Program, public testing::WithParamInterface<FaultCase>
{
};

// A fault is told in one line with the exit status of its kind, and no frame is written.
TEST_P(AnimationFaultTest, IsToldAndWritesNothing)
{
    const FaultCase &row = GetParam();
    write("a.scene", row.scene);
    write("blocker", "a file where a folder should be");
    const Outcome outcome = run(row.arguments);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.err, std::string("zarnik1-render: ") + row.message + "\n");
    for (const std::string &name : files())
        EXPECT_FALSE(name.ends_with(".png")) << name;
}

const std::string TwoKeys = "key 0 preset triangle\nkey 1 preset square\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, AnimationFaultTest,
    testing::Values(
        FaultCase{"NoFrameNumber",
                  TwoKeys,
                  {"--scene", "a.scene", "-o", "clip.png"},
                  "-o: an animation goes into a PNG file a frame, named with one %d or %05d for the frame's number "
                  "(such as 'frames/%05d.png'; %% is a %), or into a video: .mp4, .webm, .mkv, .apng or .gif; "
                  "--frame K draws one frame"},
        FaultCase{"TwoFrameNumbers",
                  TwoKeys,
                  {"--scene", "a.scene", "-o", "%d/%d.png"},
                  "-o: an animation goes into a PNG file a frame, named with one %d or %05d for the frame's number "
                  "(such as 'frames/%05d.png'; %% is a %), or into a video: .mp4, .webm, .mkv, .apng or .gif; "
                  "--frame K draws one frame"},
        FaultCase{"SyntaxError",
                  "key 0 preset triangle\nkey 1 preset square zoom 2\n",
                  {"--scene", "a.scene", "-o", "f%d.png"},
                  "a.scene:2: key: 'zoom' is none of view, hold and turns"},
        FaultCase{"SceneMissing",
                  TwoKeys,
                  {"--scene", "gone.scene", "-o", "f%d.png"},
                  "gone.scene: No such file or directory"},
        FaultCase{"UnknownMorphEntry",
                  "",
                  {"--morph", "triangle,oak", "--seconds", "1", "-o", "f%d.png"},
                  "--morph: preset 'oak' is none of 0-6, the list's texts, triangle, fern, tree, square, snail, pug, "
                  "leaf"},
        FaultCase{"MorphOfOne",
                  "",
                  {"--morph", "triangle", "--seconds", "1", "-o", "f%d.png"},
                  "--morph: 'triangle' names one entry; an animation goes from one to another"},
        FaultCase{"MorphWithoutSeconds",
                  "",
                  {"--morph", "triangle,square", "-o", "f%d.png"},
                  "--morph goes with --seconds: how long the animation lasts"},
        FaultCase{"FpsOfAStill",
                  "",
                  {"--preset", "fern", "--fps", "30", "-o", "f.png"},
                  "--fps goes with --scene or --morph"},
        FaultCase{"SceneAndPreset",
                  TwoKeys,
                  {"--scene", "a.scene", "--preset", "fern", "-o", "f%d.png"},
                  "--scene takes no --preset: the scene names what to draw"},
        FaultCase{"FramesBeyondTheEnd",
                  TwoKeys,
                  {"--scene", "a.scene", "--frames", "20-40", "-o", "f%d.png"},
                  "--frames: the animation has 31 frames, 0 to 30"},
        FaultCase{"FrameBeyondTheEnd",
                  TwoKeys,
                  {"--scene", "a.scene", "--frame", "31", "-o", "f.png"},
                  "--frame: the animation has 31 frames, 0 to 30"},
        FaultCase{"FramesBackwards",
                  TwoKeys,
                  {"--scene", "a.scene", "--frames", "5-2", "-o", "f%d.png"},
                  "--frames: '5-2' ends before it starts"},
        FaultCase{"CheckpointOfASequence",
                  TwoKeys,
                  {"--scene", "a.scene", "--checkpoint", "c.ckpt", "-o", "f%d.png"},
                  "--checkpoint keeps the drawing of one picture; a sequence keeps its frames, and started again it "
                  "goes on from the first frame that is not there (give --frame K for one frame)"},
        FaultCase{"CheckpointOfABlurredFrame",
                  TwoKeys,
                  {"--scene", "a.scene", "--frame", "3", "--motion-blur", "4", "--checkpoint", "c.ckpt", "-o", "f.png"},
                  "--checkpoint keeps the drawing of one instant, and a frame blurred by its motion draws several "
                  "(--motion-blur)"},
        FaultCase{"BlurOfAStill",
                  "",
                  {"--preset", "fern", "--motion-blur", "4", "-o", "f.png"},
                  "--motion-blur goes with --scene or --morph"},
        FaultCase{"ShutterShut",
                  TwoKeys,
                  {"--scene", "a.scene", "--motion-blur", "4,0", "-o", "f%d.png"},
                  "--motion-blur: the shutter must be open more than 0"},
        FaultCase{"OddSizeInFourTwoZero",
                  TwoKeys,
                  {"--scene", "a.scene", "--size", "97x72", "-o", "clip.mp4"},
                  "clip.mp4: H.264 in 4:2:0 takes an even width and height, and 97x72 is not: give --size 98x72, or "
                  "write .mkv or .apng"},
        FaultCase{"AlphaInH264",
                  TwoKeys,
                  {"--scene", "a.scene", "--transparent", "-o", "clip.mp4"},
                  "clip.mp4: H.264 takes no alpha; a transparent animation goes into .webm, .mkv or .apng"},
        FaultCase{"SixteenBitsInVp9",
                  TwoKeys,
                  {"--scene", "a.scene", "--depth", "16", "-o", "clip.webm"},
                  "clip.webm: VP9 takes 8 bits a sample; 16 go into .mkv, .apng or PNG frames"},
        FaultCase{"QualityOfALosslessVideo",
                  TwoKeys,
                  {"--scene", "a.scene", "--quality", "20", "-o", "clip.mkv"},
                  "clip.mkv: FFV1 takes no --quality: only H.264 and VP9 do"},
        FaultCase{"QualityOfPngFrames",
                  TwoKeys,
                  {"--scene", "a.scene", "--quality", "20", "-o", "f%d.png"},
                  "--quality goes with an animation into a video file"},
        FaultCase{"H264QualityBeyondItsScale",
                  TwoKeys,
                  {"--scene", "a.scene", "--size", "96x72", "--quality", "60", "-o", "clip.mp4"},
                  "clip.mp4: H.264 takes a --quality from 0 to 51"},
        FaultCase{"OneFrameIntoAVideo",
                  TwoKeys,
                  {"--scene", "a.scene", "--frame", "2", "-o", "clip.mp4"},
                  "-o: --frame K draws one frame, a PNG picture: name it clip.png"},
        FaultCase{"SizeTheEncoderRefuses",
                  TwoKeys,
                  {"--scene", "a.scene", "-q", "--size", "40000x40000", "--points", "10", "-o", "clip.mp4"},
                  "clip.mp4: the H.264 encoder refuses a 40000x40000 picture at these settings: Invalid argument"},
        FaultCase{"StillIntoAVideo",
                  "",
                  {"--preset", "fern", "-o", "fern.mp4"},
                  "-o: fern.mp4 names a video, and a picture is written as PNG: name it fern.png (an animation, of "
                  "--scene or --morph, goes into .mp4, .webm, .mkv, .apng or .gif)"},
        FaultCase{"VideoWhereAFolderCannotBe",
                  TwoKeys,
                  {"--scene", "a.scene", "-q", "--size", "96x72", "-o", "blocker/clip.mp4"},
                  "blocker: cannot make the folder: Not a directory"},
        // A bad name, as a picture's that cannot be written is.
        FaultCase{"FolderIsAFile",
                  TwoKeys,
                  {"--scene", "a.scene", "-q", "-o", "blocker/f%d.png"},
                  "blocker: cannot make the folder: Not a directory"}),
    [](const testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

} // namespace
