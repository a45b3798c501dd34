// zarnik1-render's answers to bad uses, its help and usage, --list and --dry-run, and its warnings
// about an IFS file.

#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A failed run says what is wrong in one line, ends with the status of its kind, and leaves the
// folder as it found it: no temporary file, and an earlier picture of the same name untouched.
struct BadRun
{
    // Becomes the end of the test's name through the lambda after the table, so it must be unique
    // among the rows and hold letters, digits or underscores, or GoogleTest refuses the suite.
    const char *name;
    // The command line after the program's own name. Plain file names such as out.png are met in
    // the test's folder, dir.
    std::vector<std::string> arguments;
    // The expected exit status: 2 in the rows below, the same as for a run without arguments.
    int status;
    // A part of the message, looked up anywhere in it, so a row may give as little as the option's
    // name. A leading ": " ties the text to a colon, such as the one that ends the program's name.
    const char *message;
};

// GoogleTest finds this by the type of its argument and prints the row's name when a test fails.
// Without it the row would be shown as raw bytes.
void PrintTo(const BadRun &row, std::ostream *out)
{
    *out << row.name;
}

// Program is a fixture already, so the parameter comes from WithParamInterface. TestWithParam
// would bring in a second testing::Test base and make the class ambiguous.
class BadRunTest : public Program, public testing::WithParamInterface<BadRun>
{
};

// Takes the state of the folder before the run and compares it afterwards, along with what the run
// gives back: its status, its output and its messages.
TEST_P(BadRunTest, SaysWhatIsWrongAndLeavesNoFile)
{
    const BadRun &row = GetParam();
    // Written before files() is called, so that the list holds out.png. A run that deleted the
    // picture would change the list, and one that wrote over it would change the content compared
    // at the end.
    write("out.png", "an earlier picture");
    const std::vector<std::string> before = files();

    const Outcome outcome = run(row.arguments);

    EXPECT_EQ(outcome.status, row.status);
    // The complaint goes to the error stream alone, so that a pipe fed by the program receives
    // none of it.
    EXPECT_EQ(outcome.out, "");
    // rfind with position 0 tries the start of the text and nothing further on, so a result of 0
    // means "begins with". A plain find would also accept the prefix in the middle of a message.
    EXPECT_EQ(outcome.err.rfind("zarnik1-render: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(row.message), std::string::npos) << outcome.err;
    // Exactly one line end: a second message, a warning or a usage text after the error would
    // raise the count, and a message without its line end would leave it at 0.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    // A temporary file left behind would make the second list longer than the first.
    EXPECT_EQ(files(), before);
    EXPECT_EQ(slurp(dir / "out.png"), "an earlier picture");
}

// Several rows sit just past a limit. NameTooLong has 252 + 4 = 256 bytes, one more than the usual
// 255 of a Linux file name. MapsWithMoreCellsThanIndicesReach takes 80000 x 80000 = 6400000000
// cells, above 2^32 = 4294967296, and asks for 1T so that memory is not the reason for the
// refusal. RowsFileIsThePicture relies on a checkpoint named c also using c.rows. EndlessFile
// would hang if the whole input were read before it was judged.
INSTANTIATE_TEST_SUITE_P(
    Runs, BadRunTest,
    testing::Values(
        BadRun{"UnknownOption", {"--preset", "1", "-o", "out.png", "--fast"}, 2, ": unrecognized option '--fast'"},
        BadRun{"StrayArgument", {"--preset", "1", "-o", "out.png", "fern"}, 2, ": unexpected argument 'fern'"},
        BadRun{"RepeatedOption",
               {"--preset", "1", "-o", "out.png", "--seed", "1", "--seed", "2"},
               2,
               ": --seed: given more than once"},
        BadRun{"MissingValue", {"--preset", "1", "-o", "out.png", "--seed"}, 2, ": option '--seed' needs a value"},
        BadRun{"ValueMissingBeforeAnOption",
               {"--preset", "1", "--points", "-o", "out.png"},
               2,
               ": option '--points' needs a value"},
        BadRun{"MalformedNumber", {"--preset", "1", "-o", "out.png", "--points", "10k"}, 2, "--points"},
        BadRun{"SizeZero", {"--preset", "1", "-o", "out.png", "--size", "0x0"}, 2, "--size"},
        BadRun{"SizeTooLarge", {"--preset", "1", "-o", "out.png", "--size", "100001x100"}, 2, "--size"},
        // The estimate from the maps moves hits anywhere in the picture: it is never drawn in
        // bands, and needs the hits from every part of the attractor.
        BadRun{"MapsInBands",
               {"--preset", "1", "-o", "out.png", "--shade", "log", "--estimator", "maps", "--size", "2000x2000",
                "--memory", "100M"},
               2,
               " needs the whole picture in memory at once: a 2000x2000 picture with --supersample 2 needs a "
               "--memory of "},
        // The default, for a picture this small, whatever the memory.
        BadRun{"DefaultEstimateInLittleMemory",
               {"--preset", "1", "-o", "out.png", "--shade", "log", "--memory", "5M"},
               2,
               ": the estimate from the maps (--estimator maps, the default for a picture of up to 2^26 cells, "
               "such as 5120x2880 with --supersample 2) needs the whole picture in memory at once: a 293x229 "
               "picture with --supersample 2 needs a --memory of 11.4 MiB; the kernel estimator (--estimator 4) "
               "draws it in bands within less"},
        BadRun{"MapsWithMoreCellsThanIndicesReach",
               {"--preset", "1", "-o", "out.png", "--shade", "log", "--estimator", "maps", "--size", "40000x40000",
                "--memory", "1T"},
               2,
               ": --estimator maps draws the whole picture at once, and a 40000x40000 picture with --supersample 2 "
               "has more than 2^32 cells"},
        BadRun{"MapsInAViewThatCutsTheAttractor",
               {"--preset", "fern", "-o", "out.png", "--shade", "log", "--estimator", "maps", "--view=-1,0,1,3"},
               2,
               ": --estimator maps needs the whole attractor in the picture"},
        BadRun{"MemoryTooSmall",
               {"--preset", "1", "-o", "out.png", "--memory", "1K"},
               2,
               ": --memory: 1.0 KiB is too small for a 293x229 picture"},
        BadRun{"MemoryMalformed",
               {"--preset", "1", "-o", "out.png", "--memory", "1 GiB"},
               2,
               ": --memory: '1 GiB' is not a size"},
        BadRun{"NegativePoints", {"--preset", "1", "-o", "out.png", "--points", "-1"}, 2, "--points"},
        BadRun{"TooManyPoints", {"--preset", "1", "-o", "out.png", "--points", "2000000000000"}, 2, "--points"},
        BadRun{"EmptyView", {"--preset", "1", "-o", "out.png", "--view", "1,1,1,2"}, 2, "--view"},
        BadRun{"AllIntoOneFile",
               {"--ifs", "dragons.ifs", "--all", "-o", "out.png"},
               2,
               ": --all: -o must hold %n (the entry's name) or %i (its number)"},
        BadRun{"AllWithAName",
               {"--ifs", "dragons.ifs", "--all", "--name", "Twin dragon", "-o", "%n.png"},
               2,
               ": --all takes no --name"},
        BadRun{"AllWithAPreset", {"--preset", "fern", "--all", "-o", "%n.png"}, 2, ": --all goes with --ifs FILE"},
        BadRun{"AllNamesTwoEntriesAlike",
               {"--ifs", "twins.ifs", "--all", "-o", "%n.png"},
               2,
               ": --all: entries 1 and 2 would both be written to Дракон.png; put %i in -o"},
        BadRun{"FitWithAnEntry",
               {"--ifs", "one.ifs", "--fit", "-o", "out.png"},
               2,
               ": --fit goes with --preset: IFS entries are always fitted"},
        BadRun{"FitWithAView",
               {"--preset", "fern", "--fit", "--view", "0,0,1,1", "-o", "out.png"},
               2,
               ": give one of --fit and --view"},
        BadRun{"StretchWithoutView", {"--preset", "1", "-o", "out.png", "--stretch"}, 2, "--stretch goes with --view"},
        BadRun{"NoThreads",
               {"--preset", "1", "-o", "out.png", "--threads", "0"},
               2,
               ": --threads: '0' is not a number from 1 to 256"},
        BadRun{"TooManyThreads", {"--preset", "1", "-o", "out.png", "--threads", "257"}, 2, "--threads"},
        BadRun{"NoChains",
               {"--preset", "1", "-o", "out.png", "--chains", "0"},
               2,
               ": --chains: '0' is not a number from 1 to 16777216"},
        BadRun{"SeedNotANumber",
               {"--preset", "1", "-o", "out.png", "--seed", "abc"},
               2,
               ": --seed: 'abc' is not a number from 0 to 18446744073709551615"},
        BadRun{"NegativeSeed",
               {"--preset", "1", "-o", "out.png", "--seed", "-1"},
               2,
               ": --seed: '-1' is not a number from 0 to 18446744073709551615"},
        BadRun{"SeedTooLarge",
               {"--preset", "1", "-o", "out.png", "--seed", "99999999999999999999999"},
               2,
               ": --seed: '99999999999999999999999' is not a number from 0 to 18446744073709551615"},
        BadRun{"UnknownShade",
               {"--preset", "1", "-o", "out.png", "--shade", "flat"},
               2,
               ": --shade: 'flat' is not plain or log"},
        BadRun{"PresetAndIfs", {"--preset", "1", "--ifs", "one.ifs", "-o", "out.png"}, 2, "--preset"},
        BadRun{"NeitherPresetNorIfs", {"-o", "out.png"}, 2, "--preset"},
        BadRun{"UnknownPreset", {"--preset", "koch", "-o", "out.png"}, 2, "'koch'"},
        BadRun{"UnknownEntry",
               {"--ifs", "dragons.ifs", "--name", "Levy", "-o", "out.png"},
               2,
               "no entry 'Levy'; its entries: 'Heighway dragon', 'Twin dragon', 'Fern (3D)'"},
        BadRun{"SeveralEntries",
               {"--ifs", "dragons.ifs", "-o", "out.png"},
               2,
               "choose one with --name or --entry: 'Heighway dragon', 'Twin dragon', 'Fern (3D)'"},
        BadRun{"SharedName",
               {"--ifs", "twins.ifs", "--name", "дракон", "-o", "out.png"},
               2,
               "twins.ifs: 2 entries are called 'Дракон' (numbers 1 and 2 in --list); choose one with --entry K"},
        BadRun{"EntryBeyondTheFile",
               {"--ifs", "dragons.ifs", "--entry", "4", "-o", "out.png"},
               2,
               "dragons.ifs: has no entry 4; its entries are numbered 1 to 3"},
        BadRun{"NameAndEntry",
               {"--ifs", "dragons.ifs", "--entry", "1", "--name", "Twin dragon", "-o", "out.png"},
               2,
               "give one of --name ENTRY and --entry K"},
        BadRun{"ThreeDEntry",
               {"--ifs", "dragons.ifs", "--name", "fern (3d)", "-o", "out.png"},
               2,
               "dragons.ifs:10: entry 'Fern (3D)' is 3-D"},
        BadRun{"MalformedFile", {"--ifs", "broken.ifs", "-o", "out.png"}, 2, "broken.ifs:3: 'zero' is not a number"},
        BadRun{"EntryThatRunsOff",
               {"--ifs", "spread.ifs", "-o", "out.png"},
               2,
               "spread.ifs:1: entry 'spread' cannot be drawn: none of its maps contracts"},
        BadRun{"BinaryFile", {"--ifs", "binary.ifs", "-o", "out.png"}, 2, "binary.ifs: not a text IFS file"},
        BadRun{"Utf16File", {"--list", "utf16.ifs"}, 2, "utf16.ifs: not a text IFS file"},
        BadRun{"EndlessFile", {"--list", "/dev/zero"}, 2, "/dev/zero: not a text IFS file"},
        BadRun{"MissingFile", {"--ifs", "none.ifs", "-o", "out.png"}, 2, "none.ifs"},
        BadRun{"FileIsAFolder", {"--list", "."}, 2, "."},
        BadRun{"EmptyOutputName", {"--preset", "1", "-o", ""}, 2, ": -o: the file's name is empty"},
        BadRun{"NameTooLong", {"--preset", "1", "-o", std::string(252, 'a') + ".png"}, 2, "File name too long"},
        BadRun{"MissingFolder", {"--preset", "1", "-o", "no/such/out.png"}, 2, "cannot write in no/such"},
        BadRun{"FolderIsAFile", {"--preset", "1", "-o", "one.ifs/out.png"}, 2, "cannot write in one.ifs"},
        BadRun{"OutputIsAFolder", {"--preset", "1", "-o", "."}, 2, ".: is a directory"},
        // A checkpoint is overwritten by each save and removed once the picture is written: it
        // may be neither the picture nor a file the picture is drawn from.
        BadRun{"CheckpointIsThePicture",
               {"--preset", "fern", "--shade", "log", "-o", "out.png", "--checkpoint", "./out.png"},
               2,
               "--checkpoint ./out.png: ./out.png is the picture's (-o) name"},
        BadRun{"CheckpointIsTheNewPicture",
               {"--preset", "fern", "--shade", "log", "-o", "new.png", "--checkpoint", "./new.png"},
               2,
               "./new.png is the picture's (-o) name"},
        BadRun{"RowsFileIsThePicture",
               {"--preset", "fern", "--shade", "log", "-o", "c.rows", "--checkpoint", "c"},
               2,
               "c.rows is the picture's (-o) name"},
        BadRun{"CheckpointIsTheIfsFile",
               {"--ifs", "one.ifs", "--shade", "log", "-o", "out.png", "--checkpoint", "one.ifs"},
               2,
               "one.ifs is the IFS file's name"},
        // Found before drawing: this drawing ends before its first checkpoint is due.
        BadRun{"CheckpointInAMissingFolder",
               {"--preset", "fern", "--shade", "log", "--points", "1e6", "-o", "out.png", "--checkpoint", "no/such/c",
                "--checkpoint-every", "60"},
               2,
               "--checkpoint: cannot write in no/such"}),
    [](const testing::TestParamInfo<BadRun> &info) { return info.param.name; });

TEST_F(Program, ListsTheEntriesInFileOrder)
{
    // The 3-D entry is listed like the others, although the ThreeDEntry row above shows that it
    // cannot be drawn. Numbers start at 1, as --entry takes them.
    const Outcome outcome = run({"--list", "dragons.ifs"});
    EXPECT_EQ(outcome.status, 0);
    // The whole output is compared, so the two spaces after the number and the line end after the
    // last entry count too.
    EXPECT_EQ(outcome.out, "1  Heighway dragon\n2  Twin dragon\n3  Fern (3D)\n");
    EXPECT_EQ(outcome.err, "");
}

// Both warnings leave the run a success: the status is 0 and the picture is written. The file is
// drawn with its odd numbers, and the user is told.
TEST_F(Program, WarnsOfScaledProbabilitiesAndStretchingMaps)
{
    const Outcome outcome = run({"--ifs", "weights.ifs", "-o", "out.png"});
    EXPECT_EQ(outcome.status, 0);
    // Searched for with find, not compared whole, so the test does not depend on the order of the
    // two warnings or on the rest of their wording. The number after the file's name is a line: 1
    // for the entry's sum and 3 for its second map.
    EXPECT_NE(outcome.err.find("zarnik1-render: weights.ifs:1: warning: the probabilities of 'dust' sum to 4"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("zarnik1-render: weights.ifs:3: warning: map 2 of 'dust' does not contract"),
              std::string::npos)
        << outcome.err;
    EXPECT_TRUE(fs::exists(dir / "out.png"));
}

// No arguments at all: how to use it, and where to read more.
TEST_F(Program, WithoutArgumentsShowsHowToUseIt)
{
    // This run has a test of its own because its answer does not begin with "zarnik1-render: " and
    // takes more than one line, both of which the table of bad runs would refuse.
    const Outcome outcome = run({});
    EXPECT_EQ(outcome.status, 2);
    // The usage text counts as an error here and leaves the output empty, whereas --help prints to
    // the output and ends with 0.
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("Usage: zarnik1-render ", 0), 0u) << outcome.err;
    // The line end in front of Try pins the hint to the start of a line, and the one behind it to
    // the end.
    EXPECT_NE(outcome.err.find("\nTry 'zarnik1-render --help' for more information.\n"), std::string::npos)
        << outcome.err;
}

// --dry-run says what the picture would take, from a short run of it that is measured, and
// draws and writes nothing, not even the file -o names.
TEST_F(Program, PlansWithoutDrawing)
{
    // No out.png is written beforehand, so that a picture made by mistake shows up as a new name
    // in the list.
    const std::vector<std::string> before = files();
    const Outcome outcome = run({"--preset", "fern", "--fit", "--shade", "log", "--size", "640x480", "--points", "1e9",
                                 "--memory", "2G", "--threads", "2", "--dry-run", "-o", "out.png"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(files(), before);
    // The plan is split into lines so that the fixed ones can be compared whole and the measured
    // ones in part.
    std::istringstream lines(outcome.out);
    std::vector<std::string> read;
    for (std::string line; std::getline(lines, line);)
        read.push_back(line);
    // An ASSERT, since the checks that follow index read[0] to read[4] and would reach past the
    // end of a shorter plan.
    ASSERT_EQ(read.size(), 5u) << outcome.out;
    // The cells follow from the size: 640 x 480 = 307200 pixels, times 2 x 2 cells, is 1228800.
    // The 2x2 is not asked for; it comes with log shading.
    EXPECT_EQ(read[0], "picture    640x480 pixels, 2x2 cells a pixel: 1228800 cells; log shading, green");
    // 1e9 is written out in full, and the 64 chains are the default for log shading. Two threads
    // are planned where the program may run on two processors or more.
    EXPECT_EQ(read[1], "points     1000000000, in 64 chains on 2 threads");
    EXPECT_EQ(read[2], "estimator  from the maps, --estimator maps");
    // The total is left unchecked, only its label is. The 9.4 MiB in the next check is what
    // 1228800 cells come to at 8 bytes each: 9830400 bytes, or 9.375 MiB.
    EXPECT_EQ(read[3].rfind("memory     ", 0), 0u) << read[3];
    // A band of 9.4 MiB of cells and the passes' buffers, and the second thread's copy of the cells.
    EXPECT_NE(read[3].find(" in 1 band of up to 480 rows, 9.4 MiB of it the drawing threads' copies of the cells "
                           "(--memory 2.0 GiB)"),
              std::string::npos)
        << read[3];
    // The time depends on the machine and its load, so the test reads the words around the figure
    // and not the figure. What the estimate was measured on is fixed, and is checked next.
    EXPECT_EQ(read[4].rfind("time       about ", 0), 0u) << read[4];
    EXPECT_NE(read[4].find("(measured on 4194304 points and 256 rows)"), std::string::npos) << read[4];
}

// The plan names the threads the drawing takes: at most one for each processor the program may run
// on, whatever --threads asks, and for each group of chains drawn together in a processor's lanes,
// and one for the window's run.
TEST_F(Program, PlansTheThreadsItCanHave)
{
    // Affinity belongs to the calling thread (pid 0) and passes on through fork and exec, so this
    // is handed to run() for the child. Called in the test itself it would pin the tests that
    // follow to one processor.
    const auto onOneProcessor = [] {
        cpu_set_t one;
        // A cpu_set_t on the stack starts with whatever was there, so it must be emptied before a
        // processor is added.
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        sched_setaffinity(0, sizeof one, &one);
    };
    // Runs the program and gives back the plan's line about points, which names the chains and
    // threads. Without such a line the comparison in the caller fails.
    const auto pointsLine = [&](const std::vector<std::string> &arguments, const std::function<void()> &inChild) {
        const Outcome outcome = run(arguments, std::nullopt, inChild);
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile
        // in a lambda that returns a string.
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::istringstream lines(outcome.out);
        std::string line;
        // getline comes first in the condition, so the search stops at the end of the output even
        // when no line matches. The loop needs no body.
        while (std::getline(lines, line) && line.rfind("points ", 0) != 0) { }
        return line;
    };
    // Eight threads asked for, one processor allowed: the plan says 1. The other limits would not
    // bring it down here, with 64 chains to share out.
    EXPECT_EQ(
        pointsLine({"--preset", "fern", "--fit", "--shade", "log", "--threads", "8", "--dry-run"}, onOneProcessor),
        "points     10000, in 64 chains on 1 thread");
    // Plain shading without --fit keeps the window's way: one run, in which each point follows
    // from the one before, so further threads would have nothing to do. The empty braces mean that
    // nothing is changed in the child.
    EXPECT_EQ(pointsLine({"--preset", "fern", "--threads", "8", "--dry-run"}, {}),
              "points     10000, in one run, the window's way on 1 thread");
    // One chain cannot be shared out, even though log shading is drawn in chains.
    EXPECT_EQ(
        pointsLine({"--preset", "fern", "--fit", "--shade", "log", "--chains", "1", "--threads", "8", "--dry-run"}, {}),
        "points     10000, in 1 chain on 1 thread");
    // Four chains are one group of AVX2's four lanes: a second thread would have none to draw.
    if (__builtin_cpu_supports("avx2")) {
        // The variable fixes the path, since a machine with wider lanes might choose another and
        // the plan must not depend on that. The test for AVX2 around it skips machines that could
        // not take this path.
        EXPECT_EQ(pointsLine({"--preset", "fern", "--fit", "--shade", "log", "--chains", "4", "--threads", "8",
                              "--dry-run"},
                             [] { setenv("ZARNIK1_SIMD", "avx2", 1); }),
                  "points     10000, in 4 chains on 1 thread");
    }
}

// --help reads in a terminal of 80 columns, as GNU programs' help does (help2man makes the man
// page from it), and every option it lists wraps within its column.
TEST_F(Program, HelpFitsEightyColumns)
{
    const Outcome outcome = run({"--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.rfind("Draws a fractal", 0), 0u) << outcome.out;
    std::istringstream lines(outcome.out);
    // Counts the lines in the loop's step. The check after the loop needs it, since an empty help
    // would pass the check of the width without a single line read.
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // Counts characters, not bytes: in UTF-8 the bytes after a character's first have the form
        // 10xxxxxx. For é, the bytes C3 A9, C3 masked with C0 gives C0 and is counted, while A9
        // gives 80 and is not, so it takes one column.
        const auto columns = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
        // EXPECT lets the loop go on, so one run of the test shows all the lines that are too
        // wide.
        EXPECT_LE(columns, 80) << line;
    }
    EXPECT_GT(count, 100);
    for (const char *option : {"--fit", "--all", "--dry-run", "--memory SIZE"})
        EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
}

// ZARNIK1_SIMD names a path; anything else is refused before any drawing.
TEST_F(Program, RefusesAnUnknownInstructionSet)
{
    // The variable is set by the function given to run(), beside an otherwise valid command line,
    // so that nothing but the variable can be the reason for the refusal.
    const Outcome outcome
        = run({"--preset", "fern", "-o", "x.png"}, std::nullopt, [] { setenv("ZARNIK1_SIMD", "sse9", 1); });
    EXPECT_EQ(outcome.status, 2);
    // Compared whole, so a new path needs its name added to this list too.
    EXPECT_EQ(outcome.err, "zarnik1-render: ZARNIK1_SIMD=sse9: unknown path (auto, none, avx2 or avx512)\n");
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

} // namespace
