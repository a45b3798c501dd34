// Pictures drawn in shards and merged, as a user on many machines draws them: the merged picture is
// the picture drawn on one machine, byte for byte, for any number of shards in any order; parts
// that are missing, repeated, of another picture or damaged are refused and nothing is written;
// an animation's shards draw its frames between them.

#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// Appends to a copy: the first list is taken by value, so a shared one such as Fern or a test's
// `picture` stays as it was. Calls nest to build a command line from left to right, the common
// options first and the output last.
std::vector<std::string> joined(std::vector<std::string> arguments, const std::vector<std::string> &more)
{
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The index counts from 0, as in --shard: shard 1/3 goes to part1.part. The rows of RefusalCase
// spell these names out in their file lists and messages, so a change here must be made there too.
std::string partName(std::uint32_t index)
{
    return "part" + std::to_string(index) + ".part";
}

// Fixture for drawing a picture in parts and merging them. The two helpers differ in how they
// treat failure: drawShards() asserts that each shard succeeds, while merge() hands the outcome
// back, since many tests expect it to be refused.
class Shards : public Program
{
protected:
    // Draws every shard of `count` of the picture, with `shardOptions` beside the picture's own.
    void drawShards(const std::vector<std::string> &picture, std::uint32_t count,
                    const std::vector<std::string> &shardOptions = {})
    {
        // A fatal assertion may stand only in a function that returns void, and it leaves just
        // this helper: the calling test goes on with its next statement.
        for (std::uint32_t index = 0; index < count; ++index) {
            // For a count of 3 and index 1 this adds "--shard 1/3 -o part1.part -q" after the
            // picture's options and those of the shards.
            const Outcome outcome = run(
                joined(joined(picture, shardOptions),
                       {"--shard", std::to_string(index) + "/" + std::to_string(count), "-o", partName(index), "-q"}));
            ASSERT_EQ(outcome.status, 0) << outcome.err;
        }
    }
    // Passes the parts on in the order given, repeats included, so that a test can merge them
    // backwards or name one twice.
    Outcome merge(const std::vector<std::string> &parts, const std::string &output = "merged.png")
    {
        return run(joined(joined({"merge"}, parts), {"-o", output, "-q"}));
    }
};

// One picture, and the number of shards it is cut into. The name becomes the last part of the
// test's name, so it must be unique among the rows and hold only letters, digits and underscores,
// as GoogleTest demands.
struct MergeCase
{
    const char *name;
    std::vector<std::string> picture;
    std::uint32_t shards;
    // Options of the shards only, which must not change the picture.
    std::vector<std::string> shardOptions = {};
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// MergeCase. Without it a failing test would show the row as raw bytes.
void PrintTo(const MergeCase &row, std::ostream *out)
{
    *out << row.name;
}

// Shards already brings the test base class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in that base a second time.
class MergeTest : public Shards, public testing::WithParamInterface<MergeCase>
{
};

// The parts merged, given last to first, are the picture drawn whole.
TEST_P(MergeTest, IsThePictureDrawnOnOneMachine)
{
    const MergeCase &row = GetParam();
    // The whole picture is drawn without the shards' own options. The comparison at the end
    // therefore also shows that those options, such as --threads 1 in the OtherThreads row, leave
    // no trace in the file.
    const Outcome whole = run(joined(row.picture, {"-o", "whole.png", "-q"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    drawShards(row.picture, row.shards, row.shardOptions);
    std::vector<std::string> parts;
    // The test is made before the decrement, so the unsigned index never serves below 0: three
    // shards give 2, 1, 0, and then the loop ends.
    for (std::uint32_t index = row.shards; index-- > 0;)
        parts.push_back(partName(index));
    const Outcome merged = merge(parts);
    ASSERT_EQ(merged.status, 0) << merged.err;
    // Compares the files and not just their pixels, so anything else the PNG holds, such as its
    // text chunks, must be the same too.
    EXPECT_EQ(slurp(dir / "merged.png"), slurp(dir / "whole.png"));
}

// The OfAnotherPicture row quotes the 200000 points given here, and MergeRefusalTest repeats the
// other options for its foreign part. Change them together.
const std::vector<std::string> Fern{"--preset", "fern", "--fit", "--size", "120x90", "--points", "200000"};

std::vector<std::string> fern(const std::vector<std::string> &more)
{
    return joined(Fern, more);
}

// The plain rows built on Fern give --chains; the TheWindowsPicture row further down shows a plain
// preset without it refused as the window's picture. OneShard covers the smallest cut, where a
// single part must still merge into the whole picture.
INSTANTIATE_TEST_SUITE_P(
    Pictures, MergeTest,
    testing::Values(MergeCase{"PlainGreen", fern({"--chains", "8"}), 2},
                    MergeCase{"PlainSupersampled", fern({"--chains", "8", "--supersample", "3"}), 3},
                    MergeCase{"LogGreenFromTheMaps", fern({"--shade", "log"}), 3},
                    MergeCase{"LogMapColours", fern({"--shade", "log", "--colour", "maps"}), 7},
                    MergeCase{"OneShard", fern({"--shade", "log", "--colour", "maps"}), 1},
                    MergeCase{"KernelEstimator", fern({"--shade", "log", "--colour", "maps", "--estimator", "3"}), 2},
                    MergeCase{"NoEstimatorNorFilter", fern({"--shade", "log", "--estimator", "0", "--filter", "0"}), 3},
                    // Seven shards of five chains in each of several bands: shards that hold the end
                    // of one band and the start of the next.
                    MergeCase{"InBands",
                              {"--preset", "fern", "--fit", "--size", "400x300", "--points", "200000", "--shade", "log",
                               "--colour", "maps", "--estimator", "3", "--chains", "5", "--memory", "4M"},
                              7},
                    MergeCase{"AnEntryOfAFile",
                              {"--ifs", "dragons.ifs", "--name", "Heighway dragon", "--shade", "log", "--colour",
                               "maps", "--size", "100x80", "--points", "100000"},
                              2},
                    MergeCase{"AFrameBlurredByItsMotion",
                              {"--morph", "fern,tree", "--seconds", "1", "--fps", "4", "--frame", "2", "--motion-blur",
                               "3", "--shade", "log", "--colour", "maps", "--size", "100x80", "--points", "90000"},
                              3},
                    // The threads and the instructions a shard is drawn with change nothing.
                    MergeCase{"OtherThreads", fern({"--shade", "log", "--colour", "maps"}), 2, {"--threads", "1"}}),
    [](const testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.name); });

// What merge refuses, with a message that names the fault, writing nothing.
struct RefusalCase
{
    const char *name;
    // What becomes of the three parts before they are merged, in the test's folder.
    std::function<void(const fs::path &)> spoil;
    // What merge is given, in this order. The order matters to the messages: OfAnotherPicture
    // expects the odd part to be compared with part0.part, which comes first.
    std::vector<std::string> parts;
    // Looked for anywhere in the error output, so a row may give just the telling piece of the
    // line.
    std::string message;
};

void PrintTo(const RefusalCase &row, std::ostream *out)
{
    *out << row.name;
}

class MergeRefusalTest : public Shards, public testing::WithParamInterface<RefusalCase>
{
};

// Draws three good parts and one foreign part, lets the row spoil the folder, then merges the
// files the row names. Status 2 is the one for bad input, and a single newline in the error output
// means a single line of message.
TEST_P(MergeRefusalTest, NamesTheFaultAndWritesNothing)
{
    const RefusalCase &row = GetParam();
    drawShards(fern({"--shade", "log", "--colour", "maps"}), 3);
    // The same shard 1/3 of the same fern, with one point more. As the number of points is the
    // sole difference from part1.part, the refusal must come from comparing the pictures and not
    // from the shard's number or the size.
    const Outcome other = run({"--preset", "fern", "--fit", "--size", "120x90", "--points", "200001", "--shade", "log",
                               "--colour", "maps", "--shard", "1/3", "-o", "other.part", "-q"});
    ASSERT_EQ(other.status, 0) << other.err;
    // Must come after the drawing, since most of the spoiling functions change parts that already
    // exist.
    row.spoil(dir);
    const Outcome merged = merge(row.parts);
    EXPECT_EQ(merged.status, 2) << merged.err;
    EXPECT_NE(merged.err.find(row.message), std::string::npos) << merged.err;
    EXPECT_EQ(std::count(merged.err.begin(), merged.err.end(), '\n'), 1) << merged.err;
    EXPECT_FALSE(fs::exists(dir / "merged.png"));
}

// Changes the byte `at` bytes from the file's end.
std::function<void(const fs::path &)> flipped(const std::string &name, std::uintmax_t at)
{
    // The name and offset are captured by value: the function is stored in a test row and runs
    // long after flipped() has returned.
    return [name, at](const fs::path &dir) {
        // Opened for both reading and writing, which keeps the bytes already there; opened for
        // writing alone, the file would be emptied.
        std::fstream file(dir / name, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(std::streamoff(fs::file_size(dir / name) - at));
        // Flipping one bit with XOR guarantees another value, whatever the byte was; writing a
        // fixed value could happen to leave the part undamaged.
        const char byte = char(file.get() ^ 0x10);
        // Reading moved the position on by one, so it is set back to the same byte. A file stream
        // also needs a seek between reading and writing.
        file.seekp(std::streamoff(fs::file_size(dir / name) - at));
        file.put(byte);
    };
}

// The size must be below the part's own, since resize_file() would lengthen a shorter file with
// zeros. A cut at 30 ends inside the version's text, which starts at byte 28, hence the message
// about a text that reaches past the end.
std::function<void(const fs::path &)> cut(const std::string &name, std::uintmax_t size)
{
    return [name, size](const fs::path &dir) { fs::resize_file(dir / name, size); };
}

// For the rows where the choice of parts is itself the fault and the files stay as drawn.
const auto untouched = [](const fs::path &) {};

// Makes the part one of another version of the program, whole and with its check sum right: its
// version, after the magic line, the layout and the version's length, becomes 0.0.0.
std::function<void(const fs::path &)> ofAnotherVersion(const std::string &name)
{
    return [name](const fs::path &dir) {
        std::string bytes = slurp(dir / name);
        const std::string version = ZARNIK_VERSION;
        // The magic line has 20 bytes; with 4 for the layout and 4 for the version's length, the
        // version starts at byte 28.
        const std::size_t at = std::string("zarnik1-render part\n").size() + 4 + 4;
        // Guards the offset: if the header's layout changes, the test fails here instead of
        // overwriting some other field.
        ASSERT_EQ(bytes.compare(at, version.size(), version), 0);
        // Digits are replaced one for one and dots kept, so the length recorded before the text
        // stays true. The row expects 0.0.0, which holds while each number in the version has one
        // digit.
        for (std::size_t k = 0; k < version.size(); ++k)
            if (version[k] != '.')
                bytes[at + k] = '0';
        // The check sum covers everything except its own four bytes at the end. It is worked out
        // after the version is changed, or the part would be refused as damaged before its version
        // mattered.
        const uLong crc = crc32_z(0, reinterpret_cast<const Bytef *>(bytes.data()), bytes.size() - 4);
        // Stored with the lowest byte first: 0x12345678 is written as 78 56 34 12.
        for (int k = 0; k < 4; ++k)
            bytes[bytes.size() - 4 + std::size_t(k)] = char((crc >> (8 * k)) & 0xFF);
        // The temporary stream is closed at the end of the statement, so the whole part is on disk
        // before merge reads it.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
}

INSTANTIATE_TEST_SUITE_P(
    Parts, MergeRefusalTest,
    testing::Values(
        RefusalCase{"OneMissing", untouched, {"part0.part", "part2.part"}, "the parts lack shard 1/3"},
        RefusalCase{"TheLastMissing", untouched, {"part0.part", "part1.part"}, "the parts lack shard 2/3"},
        RefusalCase{"OneTwice",
                    untouched,
                    {"part0.part", "part1.part", "part1.part", "part2.part"},
                    "part1.part and part1.part both hold shard 1/3"},
        RefusalCase{"OfAnotherPicture",
                    untouched,
                    {"part0.part", "other.part", "part2.part"},
                    "other.part: a part of another picture than part0.part (--points 200001 in other.part, 200000 in "
                    "part0.part)"},
        RefusalCase{"DamagedInItsCells",
                    flipped("part1.part", 200),
                    {"part0.part", "part1.part", "part2.part"},
                    "part1.part: a damaged part"},
        RefusalCase{"DamagedInItsCheckSum",
                    flipped("part2.part", 2),
                    {"part0.part", "part1.part", "part2.part"},
                    "part2.part: a damaged part (its check sum does not match)"},
        RefusalCase{"CutShort",
                    cut("part1.part", 5000),
                    {"part0.part", "part1.part", "part2.part"},
                    "part1.part: a damaged part"},
        RefusalCase{"CutInItsHeader",
                    cut("part1.part", 30),
                    {"part0.part", "part1.part", "part2.part"},
                    "part1.part: a damaged part (a text would reach past its end)"},
        RefusalCase{"OfAnotherVersion",
                    ofAnotherVersion("part2.part"),
                    {"part0.part", "part1.part", "part2.part"},
                    "part2.part: a part drawn by zarnik1-render 0.0.0, which this version (" ZARNIK_VERSION
                    ") cannot merge; draw it again with this one"},
        RefusalCase{"NotAPart",
                    [](const fs::path &dir) { std::ofstream(dir / "notes.part") << "zarnik1-render part? no\n"; },
                    {"part0.part", "notes.part", "part2.part"},
                    "notes.part: not a part of a picture"},
        RefusalCase{"NoFile", untouched, {"part0.part", "gone.part"}, "gone.part: No such file or directory"}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// Parts whose pictures are cut into other bands (another --memory) do not add up.
TEST_F(Shards, RefusesPartsOfOtherBands)
{
    // The kernel estimator is named because the estimate from the maps, the default for a small
    // picture, is never drawn in bands.
    const std::vector<std::string> picture{"--preset", "fern",    "--fit", "--size",      "400x300", "--points",
                                           "200000",   "--shade", "log",   "--estimator", "3"};
    drawShards(picture, 2, {"--memory", "4M"});
    // The second half, drawn without --memory. Together with part0.part every shard is there, so
    // the bands are all that can be at fault.
    const Outcome other = run(joined(picture, {"--shard", "1/2", "-o", "other.part", "-q"}));
    ASSERT_EQ(other.status, 0) << other.err;
    const Outcome merged = merge({"part0.part", "other.part"});
    EXPECT_EQ(merged.status, 2);
    EXPECT_NE(merged.err.find("draw every shard with the same --memory"), std::string::npos) << merged.err;
    EXPECT_FALSE(fs::exists(dir / "merged.png"));
}

// What --shard refuses before it draws.
struct ShardFaultCase
{
    const char *name;
    // The whole command line. No parts are drawn beforehand, as these faults must be found from
    // the options alone.
    std::vector<std::string> arguments;
    std::string message;
};

void PrintTo(const ShardFaultCase &row, std::ostream *out)
{
    *out << row.name;
}

class ShardFaultTest : public Shards, public testing::WithParamInterface<ShardFaultCase>
{
};

TEST_P(ShardFaultTest, IsToldAndWritesNothing)
{
    const ShardFaultCase &row = GetParam();
    const std::vector<std::string> before = files();
    // No job array nor Indexed Job around the test, whatever runs it.
    const Outcome outcome = run(row.arguments, std::nullopt, [] {
        // AutoWithoutAJob depends on this: if the tests themselves ran as a task of a job array,
        // --shard auto would find a number and draw.
        for (const char *name : {"SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX", "ZARNIK1_SHARDS"})
            unsetenv(name);
    });
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_NE(outcome.err.find(row.message), std::string::npos) << outcome.err;
    // Comparing the listing of the folder also catches a leftover under a name the row does not
    // mention, such as a temporary file.
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ShardFaultTest,
    testing::Values(
        ShardFaultCase{"PastTheLast", fern({"--shade", "log", "--shard", "3/3", "-o", "p.part"}), "are 0 to 2"},
        ShardFaultCase{"MoreThanTheWork", fern({"--shade", "log", "--chains", "4", "--shard", "0/5", "-o", "p.part"}),
                       "cuts into 4 parts at most; give --chains N for more"},
        ShardFaultCase{"TheWindowsPicture",
                       {"--preset", "fern", "--shard", "0/2", "-o", "p.part"},
                       "this picture is the window's"},
        ShardFaultCase{"IntoAPng", fern({"--shade", "log", "--shard", "0/2", "-o", "p.png"}), "name it p.part"},
        ShardFaultCase{"AnimationIntoAVideo",
                       {"--morph", "fern,tree", "--seconds", "1", "--shard", "0/2", "-o", "clip.mp4"},
                       "make the video from them"},
        ShardFaultCase{"AutoWithoutAJob", fern({"--shade", "log", "--shard", "auto", "-o", "p.part"}),
                       "no shard in the environment"},
        ShardFaultCase{"MergeWithoutOutput", {"merge", "a.part"}, "merge: --output is required"},
        ShardFaultCase{"MergeWithoutParts", {"merge", "-o", "out.png"}, "merge: parts is required"},
        // The picture would take the part's place once the parts were read.
        ShardFaultCase{"MergeIntoAPart",
                       {"merge", "a.part", "./b.part", "-o", "b.part"},
                       "merge: -o b.part names one of the parts, ./b.part; give the picture a name of its own"}),
    [](const testing::TestParamInfo<ShardFaultCase> &info) { return std::string(info.param.name); });

// A shard of a Slurm job array or a Kubernetes Indexed Job, given as auto, draws the part its
// number names.
TEST_F(Shards, ReadsItsShardFromTheJob)
{
    const std::vector<std::string> picture = fern({"--shade", "log", "--colour", "maps"});
    // The reference parts, each drawn with its number spelled out. An auto part must equal one of
    // them byte for byte.
    drawShards(picture, 4);
    // Returns the part's bytes at once, since each call writes the same auto.part again. It checks
    // with EXPECT because a function that returns a value cannot hold a fatal assertion.
    const auto drawnAs = [&](const std::string &shard, const std::map<std::string, std::string> &environment) {
        const Outcome outcome = run(joined(picture, {"--shard", shard, "-o", "auto.part", "-q"}), std::nullopt, [&] {
            // Cleared before the case's own variables are set, so that a number inherited from
            // outside cannot mix with them.
            for (const char *name : {"SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX", "ZARNIK1_SHARDS"})
                unsetenv(name);
            for (const auto &[name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
        });
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return slurp(dir / "auto.part");
    };
    // Slurm's tasks here run from 1 to 4, so the lowest number is taken off: task 3 is shard 3 - 1
    // = 2 of 4.
    EXPECT_EQ(drawnAs("auto", {{"SLURM_ARRAY_TASK_ID", "3"},
                               {"SLURM_ARRAY_TASK_MIN", "1"},
                               {"SLURM_ARRAY_TASK_MAX", "4"},
                               {"SLURM_ARRAY_TASK_COUNT", "4"}}),
              slurp(dir / partName(2)));
    // A Kubernetes index already counts from 0 and is used as it is. The number of shards comes
    // from the option here, and from ZARNIK1_SHARDS in the next case.
    EXPECT_EQ(drawnAs("auto/4", {{"JOB_COMPLETION_INDEX", "1"}}), slurp(dir / partName(1)));
    EXPECT_EQ(drawnAs("auto", {{"JOB_COMPLETION_INDEX", "3"}, {"ZARNIK1_SHARDS", "4"}}), slurp(dir / partName(3)));
}

// The shards of an animation draw its frames between them, each frame the one the whole sequence
// draws.
TEST_F(Shards, OfAnAnimationDrawItsFramesBetweenThem)
{
    // One second at 6 frames a second makes 7 pictures, numbered 0 to 6, as both ends are drawn.
    // Three shards cannot share 7 evenly, so the uneven split is tested too.
    const std::vector<std::string> animation{"--morph", "fern,tree", "--seconds", "1",        "--fps", "6", "--shade",
                                             "log",     "--size",    "64x48",     "--points", "30000", "-q"};
    ASSERT_EQ(run(joined(animation, {"-o", "whole/%02d.png"})).status, 0);
    for (const std::string shard : {"2/3", "0/3", "1/3"}) {
        const Outcome outcome = run(joined(animation, {"--shard", shard, "-o", "shards/%02d.png"}));
        ASSERT_EQ(outcome.status, 0) << outcome.err;
    }
    // The exact count catches a missing frame as well as any extra file a shard leaves in the
    // folder.
    ASSERT_EQ(std::distance(fs::directory_iterator(dir / "shards"), fs::directory_iterator()), 7);
    for (int frame = 0; frame <= 6; ++frame) {
        // Builds the name that %02d gives: frame 3 is 03.png.
        const std::string name = (frame < 10 ? "0" : "") + std::to_string(frame) + ".png";
        EXPECT_EQ(slurp(dir / "shards" / name), slurp(dir / "whole" / name)) << name;
    }
}

// A shard's checkpoint is its own: another shard, or the same shard with other points, is refused
// and leaves the checkpoint as it was.
struct ForeignShardCase
{
    const char *name;
    // The points and the shard of the second run. They are kept out of the common options because
    // an option given twice is refused.
    std::vector<std::string> resumedWith;
    std::string message;
};

void PrintTo(const ForeignShardCase &row, std::ostream *out)
{
    *out << row.name;
}

class ForeignShardCheckpointTest : public Shards, public testing::WithParamInterface<ForeignShardCase>
{
};

// Starts shard 2/5, stops it once its first checkpoint exists, then starts again with the row's
// options on the same checkpoint file.
TEST_P(ForeignShardCheckpointTest, IsRefused)
{
    const std::vector<std::string> picture{"--preset", "fern",   "--fit",        "--shade",
                                           "log",      "--size", "400x300",      "--chains",
                                           "5",        "-q",     "--checkpoint", "run.checkpoint"};
    // The huge number of points keeps the shard drawing well past its first checkpoint, due after
    // 0.1 seconds. A status of 128 plus the signal's number shows that SIGTERM ended it; a shard
    // that had finished would give 0.
    ASSERT_EQ(stopWhen(
                  joined(picture,
                         {"--points", "1000000000", "--checkpoint-every", "0.1", "--shard", "2/5", "-o", "part.part"}),
                  [&] { return fs::exists(dir / "run.checkpoint"); }, SIGTERM),
              128 + SIGTERM)
        << "the shard ended before its first checkpoint";
    const std::string saved = slurp(dir / "run.checkpoint");

    const Outcome outcome = run(joined(joined(picture, GetParam().resumedWith), {"-o", "part.part"}));
    EXPECT_EQ(outcome.status, 2);
    // The whole error output is compared here, not a piece of it, so a further warning would fail
    // the test.
    EXPECT_EQ(outcome.err, "zarnik1-render: " + GetParam().message + "\n");
    EXPECT_EQ(slurp(dir / "run.checkpoint"), saved);
    EXPECT_FALSE(fs::exists(dir / "part.part"));
}

// OtherPoints asks for just one point more. A drawing without shards may go on with more points,
// as the HungUpMorePoints row of ResumeTest does, but a shard must keep the number it was started
// with.
INSTANTIATE_TEST_SUITE_P(
    Checkpoints, ForeignShardCheckpointTest,
    testing::Values(ForeignShardCase{"AnotherShard",
                                     {"--points", "1000000000", "--shard", "3/5"},
                                     "run.checkpoint: a checkpoint of another picture (--shard 2/5 there, 3/5 here); "
                                     "give the options it was started with, or remove it to start again"},
                    ForeignShardCase{"OtherPoints",
                                     {"--points", "1000000001", "--shard", "2/5"},
                                     "run.checkpoint: a checkpoint of this shard drawn with --points 1000000000; give "
                                     "the points it was started with, or remove it to start again"}),
    [](const testing::TestParamInfo<ForeignShardCase> &info) { return std::string(info.param.name); });

} // namespace
