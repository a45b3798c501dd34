// The real zarnik1-render, run as a user runs it: its exit statuses, its messages, the files it
// leaves, the same bytes for any number of threads, its progress bar and its peak memory.

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <pty.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Outcome
{
    int status = -1;
    std::string out;
    std::string err;
    // The child's peak resident memory, in bytes.
    std::uint64_t peakMemory = 0;
};

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for `child`, killing it after `limit`: a test never hangs on the program.
int waitFor(pid_t child, std::uint64_t &peakMemory, std::chrono::seconds limit = std::chrono::seconds(300))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            ADD_FAILURE() << "the program did not end in time";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peakMemory = std::uint64_t(usage.ru_maxrss) * 1024;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the program with `arguments` in place of the calling child process.
[[noreturn]] void execProgram(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv{const_cast<char *>(ZARNIK_RENDER)};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(ZARNIK_RENDER, argv.data());
    _exit(127);
}

class Program : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zarnik1-render-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        write("dragons.ifs", "; two classics\n"
                             "Heighway dragon {\n"
                             "  0.5 -0.5 0.5 0.5 0 0 0.5\n"
                             "  -0.5 -0.5 0.5 -0.5 1 0 0.5\n"
                             "}\n"
                             "Twin dragon {\n"
                             "  0.5 -0.5 0.5 0.5 0 0\n"
                             "  -0.5 0.5 -0.5 -0.5 1 0\n"
                             "}\n"
                             "Fern (3D) {\n"
                             "  0 0 0 0 0.18 0 0 0 0 0 0 0 0.01\n"
                             "}\n");
        write("one.ifs", "carpet {\n0.34 0 0 0.34 0 0\n0.34 0 0 0.34 0.66 0\n0.34 0 0 0.34 0 0.66\n"
                         "0.34 0 0 0.34 0.66 0.66\n}\n");
        write("broken.ifs", "dust {\n0.5 0 0 0.5 0 0\n0.5 0 zero 0.5 1 0\n}\n");
        write("spread.ifs", "spread {\n2 0 0 2 0 0\n2 0 0 2 1 0\n}\n");
        write("weights.ifs", "dust {\n0.5 0 0 0.5 0 0 2\n1.5 0 0 0.5 1 0 2\n}\n");
        write("twins.ifs", "Дракон {\n0.5 -0.5 0.5 0.5 0 0\n-0.5 -0.5 0.5 -0.5 1 0\n}\n"
                           "Дракон {\n0.5 -0.5 0.5 0.5 0 0\n-0.5 0.5 -0.5 -0.5 1 0\n}\n");
        write("binary.ifs", std::string("dust {\n0.5 0 0 0.5 0 0\0\n}\n", 25));
        write("utf16.ifs", std::string("\xff\xfe"
                                       "d\0u\0s\0t\0 \0{\0\n\0",
                                       16));
    }

    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string &name, const std::string &text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // Runs the program in the test's folder with `arguments`, no input, and its output in files
    // beside the folder. `memoryLimit` caps its address space; `inChild` runs in the child before
    // the program starts.
    Outcome run(const std::vector<std::string> &arguments, std::optional<rlim_t> memoryLimit = std::nullopt,
                const std::function<void()> &inChild = {})
    {
        const fs::path out = dir.string() + ".stdout";
        const fs::path err = dir.string() + ".stderr";
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout)
                || !freopen(err.c_str(), "w", stderr))
                _exit(126);
            if (memoryLimit) {
                const rlimit limit{*memoryLimit, *memoryLimit};
                setrlimit(RLIMIT_AS, &limit);
            }
            if (inChild)
                inChild();
            execProgram(arguments);
        }
        Outcome outcome;
        outcome.status = waitFor(child, outcome.peakMemory);
        outcome.out = slurp(out);
        outcome.err = slurp(err);
        fs::remove(out);
        fs::remove(err);
        return outcome;
    }

    // Runs the program with its standard output on a pipe, whose bytes become outcome.out.
    Outcome runPiped(const std::vector<std::string> &arguments)
    {
        const fs::path err = dir.string() + ".stderr";
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return {};
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) || dup2(pipeEnds[1], 1) < 0
                || !freopen(err.c_str(), "w", stderr))
                _exit(126);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            execProgram(arguments);
        }
        close(pipeEnds[1]);
        Outcome outcome;
        char buffer[65536];
        for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            outcome.out.append(buffer, std::size_t(got));
        close(pipeEnds[0]);
        outcome.status = waitFor(child, outcome.peakMemory);
        outcome.err = slurp(err);
        fs::remove(err);
        return outcome;
    }

    // The files in the test's folder, temporary ones included.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry &entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

// A failed run says what is wrong in one line, ends with the status of its kind, and leaves the
// folder as it found it: no temporary file, and an earlier picture of the same name untouched.
struct BadRun
{
    const char *name;
    std::vector<std::string> arguments;
    int status;
    const char *message;
};

void PrintTo(const BadRun &row, std::ostream *out)
{
    *out << row.name;
}

class BadRunTest : public Program, public testing::WithParamInterface<BadRun>
{
};

TEST_P(BadRunTest, SaysWhatIsWrongAndLeavesNoFile)
{
    const BadRun &row = GetParam();
    write("out.png", "an earlier picture");
    const std::vector<std::string> before = files();

    const Outcome outcome = run(row.arguments);

    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("zarnik1-render: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(row.message), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(files(), before);
    EXPECT_EQ(slurp(dir / "out.png"), "an earlier picture");
}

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
               "picture with --supersample 2 needs a --memory of 11.2 MiB; the kernel estimator (--estimator 4) "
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

TEST_F(Program, MemoryThatCannotBeHadIsARunTimeFailure)
{
#if ZARNIK_SANITIZE
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    write("out.png", "an earlier picture");
    const std::vector<std::string> before = files();
    const Outcome outcome = run({"--preset", "1", "--size", "8192x8192", "--shade", "log", "--colour", "maps",
                                 "--memory", "8G", "-o", "out.png"},
                                rlim_t(512) << 20);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("zarnik1-render: not enough memory for a 8192x8192 picture"), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("give a --memory the program can have"), std::string::npos) << outcome.err;
    EXPECT_TRUE(slurp(dir / "out.png") == "an earlier picture") << "the earlier picture was replaced";
    EXPECT_EQ(files(), before) << "a temporary file was left";
}

// A palette named is no file: a checkpoint of that name overwrites nothing.
TEST_F(Program, TakesACheckpointNamedLikeAPalette)
{
    const Outcome outcome = run({"--preset", "fern", "--shade", "log", "--colour", "maps", "--points", "1000",
                                 "--checkpoint", "viridis", "-q", "-o", "out.png"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_FALSE(fs::exists(dir / "viridis")) << "the checkpoint was not removed once the picture was written";
}

// A --memory that makes many bands costs many times the drawing: the program says so, and what
// memory would take fewer.
TEST_F(Program, WarnsOfManyBands)
{
    const Outcome outcome = run({"--preset", "fern", "--shade", "log", "--estimator", "4", "--size", "300x3000",
                                 "--memory", "1M", "--points", "1000", "-q", "-o", "out.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "zarnik1-render: warning: the picture is drawn in 116 bands, each drawing all the points "
                           "again; 16 bands would need a --memory of 3.0 MiB\n");
}

// Without --memory, the program takes half of what its limits allow, not half of the machine.
TEST_F(Program, TakesItsLimitsForTheMemoryItMayHave)
{
#if ZARNIK_SANITIZE
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    const Outcome outcome = run({"--preset", "1", "--size", "4096x4096", "--shade", "log", "--colour", "maps",
                                 "--estimator", "4", "-q", "-o", "out.png"},
                                rlim_t(512) << 20);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(slurp(dir / "out.png").rfind("\x89PNG\r\n", 0), 0u);
}

TEST_F(Program, ListsTheEntriesInFileOrder)
{
    const Outcome outcome = run({"--list", "dragons.ifs"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "1  Heighway dragon\n2  Twin dragon\n3  Fern (3D)\n");
    EXPECT_EQ(outcome.err, "");
}

TEST_F(Program, WarnsOfScaledProbabilitiesAndStretchingMaps)
{
    const Outcome outcome = run({"--ifs", "weights.ifs", "-o", "out.png"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.err.find("zarnik1-render: weights.ifs:1: warning: the probabilities of 'dust' sum to 4"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("zarnik1-render: weights.ifs:3: warning: map 2 of 'dust' does not contract"),
              std::string::npos)
        << outcome.err;
    EXPECT_TRUE(fs::exists(dir / "out.png"));
}

// The PNG file's pixels, rows of RGB, and its text chunks.
struct PngContents
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::map<std::string, std::string> texts;
};

// Reads the picture; false when libpng finds it broken. Nothing here needs destroying when libpng
// jumps back to the setjmp().
bool readRows(png_structp png, png_infop info, PngContents &contents)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    contents.width = int(png_get_image_width(png, info));
    contents.height = int(png_get_image_height(png, info));
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8)
        return false;
    contents.rgb.resize(std::size_t(contents.width) * std::size_t(contents.height) * 3);
    for (int y = 0; y < contents.height; ++y)
        png_read_row(png, contents.rgb.data() + std::size_t(y) * std::size_t(contents.width) * 3, nullptr);
    png_read_end(png, info);
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i)
        contents.texts[texts[i].key]
            = std::string(texts[i].text, texts[i].itxt_length ? texts[i].itxt_length : texts[i].text_length);
    return true;
}

// The PNG file as 8-bit RGB rows and text chunks; empty when it is not one.
PngContents readPng(const fs::path &path)
{
    PngContents contents;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return contents;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    if (!readRows(png, info, contents))
        contents = PngContents();
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return contents;
}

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

// The recipe is a shell command: pasted into a shell it draws the same file, whatever in it a
// shell would read otherwise (a colour's "#" starts a comment, a name may hold spaces and quotes).
TEST_F(Program, RecipeDrawsTheSameFileInAShell)
{
    std::ofstream(dir / "it's here.ifs") << "Heighway dragon {\n 0.5 -0.5 0.5 0.5 0 0\n -0.5 -0.5 0.5 -0.5 1 0\n}\n";
    const Outcome outcome = run({"--ifs", "it's here.ifs", "--shade", "log", "--palette", "magma", "--background",
                                 "#1A2B3C", "--points", "20000", "--size", "64x48", "-o", "first.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string description = readPng(dir / "first.png").texts.at("Description");
    std::string command = description.substr(0, description.find('\n'));
    ASSERT_EQ(command.rfind("zarnik1-render ", 0), 0u) << command;
    EXPECT_NE(command.find("--background '#1a2b3c'"), std::string::npos) << command;
    command.replace(0, std::string("zarnik1-render").size(), ZARNIK_RENDER);
    const std::string shell = "cd '" + dir.string() + "' && " + command + " -q -o again.png";
    ASSERT_EQ(std::system(shell.c_str()), 0) << shell;
    EXPECT_EQ(slurp(dir / "again.png"), slurp(dir / "first.png"));
}

// Pictures drawn again from their PNG files alone. Each row draws a picture directly, then with
// --recipe from its file after the IFS files are gone: the same bytes. Then with `overrides`,
// which must draw what `direct` draws: the recipe's command with the user's options in its place.
struct RecipeCase
{
    const char *name;
    std::vector<std::string> arguments;
    std::vector<std::string> overrides;
    std::vector<std::string> direct;
};

void PrintTo(const RecipeCase &row, std::ostream *out)
{
    *out << row.name;
}

class RecipeTest : public Program, public testing::WithParamInterface<RecipeCase>
{
protected:
    // Runs the program and expects it to succeed.
    void draw(std::vector<std::string> arguments, const std::string &output)
    {
        arguments.insert(arguments.end(), {"-q", "-o", output});
        const Outcome outcome = run(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
    }

    // Renames the IFS files out of the way, or back.
    void hideIfsFiles(bool hide)
    {
        for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
            const fs::path path = entry.path();
            if (hide && path.extension() == ".ifs")
                fs::rename(path, fs::path(path).replace_extension(".gone"));
            else if (!hide && path.extension() == ".gone")
                fs::rename(path, fs::path(path).replace_extension(".ifs"));
        }
    }
};

TEST_P(RecipeTest, DrawsThePictureAgainFromItsFileAlone)
{
    const RecipeCase &row = GetParam();
    write("it's a dragon.ifs", "Heighway dragon {\n 0.5 -0.5 0.5 0.5 0 0\n -0.5 -0.5 0.5 -0.5 1 0\n}\n");
    write("-dragon.ifs", "Twin dragon {\n 0.5 -0.5 0.5 0.5 0 0\n -0.5 0.5 -0.5 -0.5 1 0\n}\n");
    write("warm.gpl", "GIMP Palette\nName: warm\n#\n128 0 0 dark red\n255 200 0 yellow\n255 255 255 white\n");
    draw(row.arguments, "old.png");

    // The maps come from the recipe: the IFS file is not needed, nor read.
    hideIfsFiles(true);
    draw({"--recipe", "old.png"}, "new.png");
    std::vector<std::string> withOverrides{"--recipe", "old.png"};
    withOverrides.insert(withOverrides.end(), row.overrides.begin(), row.overrides.end());
    draw(withOverrides, "overridden.png");
    hideIfsFiles(false);

    const std::string old = slurp(dir / "old.png");
    ASSERT_FALSE(old.empty());
    EXPECT_TRUE(slurp(dir / "new.png") == old) << "drawn again, the picture's bytes differ";
    draw(row.direct, "direct.png");
    EXPECT_TRUE(slurp(dir / "overridden.png") == slurp(dir / "direct.png"))
        << "with options in place of the recipe's, the picture is not the direct one";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, RecipeTest,
    testing::Values(
        RecipeCase{"PresetPlain",
                   {"--preset", "fern"},
                   {"--size", "400x320", "--points", "30000"},
                   {"--preset", "fern", "--size", "400x320", "--points", "30000"}},
        RecipeCase{
            "PresetLogByMaps",
            {"--preset", "tree", "--shade", "log", "--colour", "maps", "--points", "40000", "--size", "120x90"},
            {"--points", "80000", "--size", "200x150"},
            {"--preset", "tree", "--shade", "log", "--colour", "maps", "--points", "80000", "--size", "200x150"}},
        RecipeCase{
            "EstimateFromTheMaps",
            {"--preset", "fern", "--shade", "log", "--estimator", "maps", "--points", "40000", "--size", "120x90"},
            {"--estimator", "0"},
            {"--preset", "fern", "--shade", "log", "--points", "40000", "--size", "120x90", "--estimator", "0"}},
        // The estimate from the maps, which the recipe names, is the default for the picture but
        // not for a view into a part of the fern, nor for a poster.
        RecipeCase{"DefaultEstimatorChosenAgainForAView",
                   {"--preset", "fern", "--shade", "log", "--points", "40000", "--size", "120x90"},
                   {"--view=-1,6,3,10"},
                   {"--preset", "fern", "--shade", "log", "--points", "40000", "--size", "120x90", "--view=-1,6,3,10"}},
        RecipeCase{
            "DefaultEstimatorChosenAgainForAPoster",
            {"--preset", "fern", "--shade", "log", "--points", "40000", "--size", "120x90"},
            {"--size", "4100x4100", "--supersample", "1", "--points", "1000"},
            {"--preset", "fern", "--shade", "log", "--points", "1000", "--size", "4100x4100", "--supersample", "1"}},
        RecipeCase{"EntryTheWindowsWay",
                   {"--ifs", "dragons.ifs", "--name", "Twin dragon"},
                   {"--points", "30000", "--size", "400x300"},
                   {"--ifs", "dragons.ifs", "--name", "Twin dragon", "--points", "30000", "--size", "400x300"}},
        // The file's name is quoted in the recipe, and the entry's name holds a space.
        RecipeCase{"EntryLogInAQuotedFile",
                   {"--ifs", "it's a dragon.ifs", "--shade", "log", "--points", "40000", "--size", "120x90"},
                   {"--points", "60000"},
                   {"--ifs", "it's a dragon.ifs", "--shade", "log", "--points", "60000", "--size", "120x90"}},
        // The recipe writes "--ifs -dragon.ifs": the value is still the file's name, not an option.
        RecipeCase{"FileNameStartingWithADash",
                   {"--ifs=-dragon.ifs", "--points", "20000"},
                   {"--size", "200x150"},
                   {"--ifs=-dragon.ifs", "--points", "20000", "--size", "200x150"}},
        // Named by its number: another entry of the file has its name.
        RecipeCase{"EntrySharingItsName",
                   {"--ifs", "twins.ifs", "--entry", "2", "--shade", "log", "--points", "40000", "--size", "120x90"},
                   {"--size", "160x120"},
                   {"--ifs", "twins.ifs", "--entry", "2", "--shade", "log", "--points", "40000", "--size", "160x120"}},
        // The palette file is read again where the recipe names it.
        RecipeCase{
            "GimpPalette",
            {"--preset", "leaf", "--shade", "log", "--palette", "warm.gpl", "--points", "40000", "--size", "120x90"},
            {"--palette", "magma"},
            {"--preset", "leaf", "--shade", "log", "--palette", "magma", "--points", "40000", "--size", "120x90"}},
        // The part of a palette is the recipe's too.
        RecipeCase{"PartOfAPalette",
                   {"--preset", "leaf", "--shade", "log", "--palette", "Magma:0.2-1", "--background", "black",
                    "--points", "40000", "--size", "120x90"},
                   {"--palette", "warm.gpl:reverse"},
                   {"--preset", "leaf", "--shade", "log", "--palette", "warm.gpl:reverse", "--background", "black",
                    "--points", "40000", "--size", "120x90"}},
        RecipeCase{"TransparentSixteenBits",
                   {"--preset", "snail", "--shade", "log", "--transparent", "--depth", "16", "--background", "#102030",
                    "--points", "40000", "--size", "120x90"},
                   {"--depth", "8"},
                   {"--preset", "snail", "--shade", "log", "--transparent", "--background", "#102030", "--points",
                    "40000", "--size", "120x90"}},
        RecipeCase{"ViewStretchedWithSeedAndChains",
                   {"--preset", "fern", "--view=-1,6,3,10", "--stretch", "--shade", "log", "--seed", "7", "--chains",
                    "3", "--supersample", "3", "--points", "40000", "--size", "120x90"},
                   {"--seed", "8"},
                   {"--preset", "fern", "--view=-1,6,3,10", "--stretch", "--shade", "log", "--seed", "8", "--chains",
                    "3", "--supersample", "3", "--points", "40000", "--size", "120x90"}},
        // A fitted preset stays fitted at another size, and a view given replaces the fitting.
        RecipeCase{"PresetFitted",
                   {"--preset", "fern", "--fit", "--points", "30000", "--size", "300x120"},
                   {"--size", "120x300"},
                   {"--preset", "fern", "--fit", "--points", "30000", "--size", "120x300"}},
        RecipeCase{"ViewInPlaceOfTheFitting",
                   {"--preset", "fern", "--fit", "--shade", "log", "--points", "30000", "--size", "120x90"},
                   {"--view=-1,6,3,10"},
                   {"--preset", "fern", "--shade", "log", "--points", "30000", "--size", "120x90", "--view=-1,6,3,10"}},
        // Another shading takes its own defaults of what the recipe spelled out for the old one:
        // the supersampling and the chains.
        RecipeCase{"ShadingChanged",
                   {"--preset", "tree", "--shade", "log", "--colour", "maps", "--supersample", "3", "--brightness", "4",
                    "--points", "40000", "--size", "120x90"},
                   {"--shade", "plain"},
                   {"--preset", "tree", "--colour", "maps", "--points", "40000", "--size", "120x90"}},
        // Green drops the recipe's palette and its chains: drawn the window's way again.
        RecipeCase{"ColouringChangedToGreen",
                   {"--ifs", "dragons.ifs", "--name", "Heighway dragon", "--palette", "magma", "--points", "40000",
                    "--size", "120x90"},
                   {"--colour", "green"},
                   {"--ifs", "dragons.ifs", "--name", "Heighway dragon", "--points", "40000", "--size", "120x90"}}),
    [](const testing::TestParamInfo<RecipeCase> &info) { return info.param.name; });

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

// A PNG file of one white pixel with the given texts, the last one compressed.
std::string pngWithTexts(const std::vector<std::pair<std::string, std::string>> &texts)
{
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string *>(png_get_io_ptr(p))->append(reinterpret_cast<const char *>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_text> chunks(texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        chunks[k].compression = k + 1 == texts.size() ? PNG_ITXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
        chunks[k].key = const_cast<char *>(texts[k].first.c_str());
        chunks[k].text = const_cast<char *>(texts[k].second.c_str());
        chunks[k].text_length = texts[k].second.size();
    }
    png_set_text(png, info, chunks.data(), int(chunks.size()));
    png_write_info(png, info);
    png_byte row[3] = {255, 255, 255};
    png_write_row(png, row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// The real fern's Description with `from` replaced by `to`, in a file of its own.
std::string describedAs(const std::string &description, const std::string &from, const std::string &to)
{
    std::string text = description;
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return pngWithTexts({{"Software", "zarnik1-render " ZARNIK_VERSION}, {"Description", text}});
}

// A picture coloured from a palette file holds the file's colours in its recipe, so that it is
// drawn again from its own file alone; a recipe of the earlier format, which names the file only,
// says so when the file is gone.
TEST_F(Program, RecipeHoldsThePaletteFilesColours)
{
    write("warm.gpl", "GIMP Palette\nName: warm\n#\n128 0 0 dark red\n255 200 0 yellow\n255 255 255 white\n");
    const std::vector<std::string> picture{"--preset", "leaf",  "--shade", "log",   "--palette", "warm.gpl:0.2-1",
                                           "--points", "20000", "--size",  "60x40", "-q"};
    std::vector<std::string> first = picture;
    first.insert(first.end(), {"-o", "old.png"});
    ASSERT_EQ(run(first).status, 0);
    const std::string description = readPng(dir / "old.png").texts.at("Description");
    EXPECT_NE(description.find("\npalette: 3 colours, one a line: red green blue, 0 to 255\n128 0 0\n255 200 0\n"
                               "255 255 255\nzarnik1-render recipe 2\n"),
              std::string::npos)
        << description;

    fs::remove(dir / "warm.gpl");
    const Outcome again = run({"--recipe", "old.png", "-q", "-o", "new.png"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(slurp(dir / "new.png") == slurp(dir / "old.png"));
    EXPECT_EQ(run({"--recipe", "old.png", "--palette", "magma", "-q", "-o", "magma.png"}).status, 0);

    // The same recipe as the earlier format wrote it: the file's name alone.
    std::string earlier = description.substr(0, description.find("palette: 3 colours"));
    earlier += "zarnik1-render recipe 1\n";
    write("earlier.png", pngWithTexts({{"Software", "zarnik1-render"}, {"Description", earlier}}));
    const Outcome gone = run({"--recipe", "earlier.png", "-q", "-o", "earlier-again.png"});
    EXPECT_EQ(gone.status, 2);
    EXPECT_EQ(gone.err.rfind("zarnik1-render: earlier.png: its recipe's --palette: warm.gpl: ", 0), 0u) << gone.err;
    EXPECT_FALSE(fs::exists(dir / "earlier-again.png"));
}

// A file that holds no recipe this version can read, or a --recipe run given wrongly: one line
// that says why, status 2, nothing written and nothing run.
struct RecipeFault
{
    const char *name;
    // The bytes of old.png, from the real fern's file and its Description.
    std::function<std::string(const std::string &png, const std::string &description)> oldFile;
    std::vector<std::string> arguments;
    const char *message;
};

void PrintTo(const RecipeFault &row, std::ostream *out)
{
    *out << row.name;
}

class RecipeFaultTest : public Program, public testing::WithParamInterface<RecipeFault>
{
};

TEST_P(RecipeFaultTest, IsBadInputSaidInOneLine)
{
    const RecipeFault &row = GetParam();
    ASSERT_EQ(run({"--preset", "fern", "--points", "1000", "--size", "32x24", "-o", "fern.png"}).status, 0);
    const std::string png = slurp(dir / "fern.png");
    write("old.png", row.oldFile(png, readPng(dir / "fern.png").texts.at("Description")));
    fs::remove(dir / "fern.png");
    write("out.png", "an earlier picture");
    const std::vector<std::string> before = files();

    const Outcome outcome = run(row.arguments);

    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.rfind("zarnik1-render: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(row.message), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(files(), before) << "a file was left, or a recorded command was run";
    EXPECT_EQ(slurp(dir / "out.png"), "an earlier picture");
}

const std::vector<std::string> RecipeRun{"--recipe", "old.png", "-o", "out.png"};

INSTANTIATE_TEST_SUITE_P(
    Files, RecipeFaultTest,
    testing::Values(
        RecipeFault{"NoDescription",
                    [](const std::string &, const std::string &) {
                        return pngWithTexts({{"Software", "zarnik1-render " ZARNIK_VERSION}});
                    },
                    RecipeRun, "old.png: has no recipe: the file holds no Description"},
        RecipeFault{"WindowPictureOfSeveralRuns",
                    [](const std::string &, const std::string &) {
                        return pngWithTexts({{"Description", "Drawn in zarnik1 by several runs (a run drawn over, "
                                                             "stopped or changed on the way, or the drawing area "
                                                             "resized since), so no single zarnik1-render command "
                                                             "draws it again."}});
                    },
                    RecipeRun, "old.png: has no recipe: its Description is not one that zarnik1-render wrote"},
        RecipeFault{"AnotherProgramsText",
                    [](const std::string &, const std::string &) {
                        return pngWithTexts({{"Description", "A fern, scanned at 600 dpi"}});
                    },
                    RecipeRun, "old.png: has no recipe: its Description is not one that zarnik1-render wrote"},
        RecipeFault{"AnotherProgramsCommand",
                    [](const std::string &, const std::string &description) {
                        return describedAs(description, "zarnik1-render --preset",
                                           "touch gotcha; zarnik1-render --preset");
                    },
                    RecipeRun, "old.png: its recipe's command is not a zarnik1-render command"},
        RecipeFault{"ShellSubstitution",
                    [](const std::string &, const std::string &description) {
                        return describedAs(description, " --points", " $(touch gotcha) --points");
                    },
                    RecipeRun, "old.png: its recipe's command is not a zarnik1-render command"},
        RecipeFault{"LaterFormat",
                    [](const std::string &, const std::string &description) {
                        return describedAs(description, "zarnik1-render recipe 1\n", "zarnik1-render recipe 3\n");
                    },
                    RecipeRun, "old.png: its recipe is of format 3, which this zarnik1-render cannot read"},
        RecipeFault{"PaletteFormatWithoutColours",
                    [](const std::string &, const std::string &description) {
                        return describedAs(description, "zarnik1-render recipe 1\n", "zarnik1-render recipe 2\n");
                    },
                    RecipeRun, "old.png: its recipe is damaged: line 7: the palette's colours are missing"},
        RecipeFault{"OutputInTheRecipe",
                    [](const std::string &, const std::string &description) {
                        return describedAs(description, " --seed", " -o gotcha.png --seed");
                    },
                    RecipeRun, "old.png: its recipe's command: -o is not an option a recipe holds"},
        RecipeFault{"RecordedValueMalformed",
                    [](const std::string &, const std::string &description) {
                        return describedAs(description, "--points 1000", "--points lots");
                    },
                    RecipeRun, "old.png: its recipe's command: --points: must be a whole number"},
        RecipeFault{"MapMissing",
                    [](const std::string &, const std::string &description) {
                        return describedAs(description, "0.85 0.04 -0.04 0.85 0 1.6 0.85\n", "");
                    },
                    RecipeRun,
                    "old.png: its recipe is damaged: line 2: the heading counts 4 maps, and 3 lines follow it"},
        RecipeFault{"MapNotFinite",
                    [](const std::string &, const std::string &description) {
                        return describedAs(description, "0.85 0.04 -0.04", "nan 0.04 -0.04");
                    },
                    RecipeRun, "old.png: its recipe is damaged: line 4: not a map as seven finite numbers"},
        RecipeFault{"PresetOfAnotherVersion",
                    [](const std::string &, const std::string &description) {
                        return describedAs(description, "0.85 0.04 -0.04", "0.84 0.04 -0.04");
                    },
                    RecipeRun, "old.png: its recipe's maps are not those of --preset fern in this version"},
        RecipeFault{"NotAPng", [](const std::string &, const std::string &) { return std::string("a fern\n"); },
                    RecipeRun, "old.png: not a PNG file"},
        RecipeFault{"CutShort", [](const std::string &png, const std::string &) { return png.substr(0, 60); },
                    RecipeRun, "old.png: the PNG file ends early"},
        RecipeFault{"TextDamaged",
                    [](const std::string &png, const std::string &) {
                        std::string bytes = png;
                        bytes[bytes.find("iTXtDescription") + 30] ^= 1;
                        return bytes;
                    },
                    RecipeRun, "old.png: a damaged PNG file: iTXt: CRC error"},
        // 32 MiB of text that compresses to a few kilobytes.
        RecipeFault{"TextTooLong",
                    [](const std::string &, const std::string &) {
                        return pngWithTexts({{"Description", std::string(std::size_t(32) << 20, 'a')}});
                    },
                    RecipeRun, "old.png: a text in it is damaged, or longer than 16777216 bytes"},
        RecipeFault{"TooManyTexts",
                    [](const std::string &, const std::string &description) {
                        std::vector<std::pair<std::string, std::string>> texts(32, {"Comment", "a fern"});
                        texts.emplace_back("Description", description);
                        return pngWithTexts(texts);
                    },
                    RecipeRun, "old.png: holds more than 32 texts"},
        RecipeFault{"MissingFile",
                    [](const std::string &png, const std::string &) { return png; },
                    {"--recipe", "none.png", "-o", "out.png"},
                    "none.png: No such file or directory"},
        RecipeFault{"WithAPreset",
                    [](const std::string &png, const std::string &) { return png; },
                    {"--recipe", "old.png", "--preset", "fern", "-o", "out.png"},
                    "--recipe takes no --preset: the recipe names what to draw"},
        RecipeFault{"WithAnIfsFile",
                    [](const std::string &png, const std::string &) { return png; },
                    {"--recipe", "old.png", "--ifs", "dragons.ifs", "-o", "out.png"},
                    "--recipe takes no --ifs"},
        RecipeFault{"WithoutOutput",
                    [](const std::string &png, const std::string &) { return png; },
                    {"--recipe", "old.png"},
                    "give the PNG file to write with -o NEW.png"}),
    [](const testing::TestParamInfo<RecipeFault> &info) { return info.param.name; });

TEST_F(Program, WritesThePictureWithHowToDrawItAgain)
{
    std::vector<std::string> expected = files();
    expected.push_back("fern.png");
    std::sort(expected.begin(), expected.end());
    const Outcome outcome = run({"--preset", "Лист папоpтника", "-o", "fern.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(files(), expected);

    const PngContents png = readPng(dir / "fern.png");
    EXPECT_EQ(png.width, 293);
    EXPECT_EQ(png.height, 229);
    EXPECT_EQ(png.texts.at("Software"), "zarnik1-render " ZARNIK_VERSION);
    const std::string description = png.texts.at("Description");
    EXPECT_EQ(description.substr(0, description.find('\n')),
              "zarnik1-render --preset fern --points 10000 --size 293x229 --shade plain --colour green --supersample 1 "
              "--background white --depth 8 --chains 1 --seed 2685821657736338717");
    EXPECT_NE(description.find("\n0.85 0.04 -0.04 0.85 0 1.6 0.85\n"), std::string::npos) << description;

    // Only green on white, and the fern's share of green.
    std::size_t green = 0;
    for (std::size_t i = 0; i < png.rgb.size(); i += 3) {
        const bool isGreen = png.rgb[i] == 0 && png.rgb[i + 1] == 128 && png.rgb[i + 2] == 0;
        const bool isWhite = png.rgb[i] == 255 && png.rgb[i + 1] == 255 && png.rgb[i + 2] == 255;
        ASSERT_TRUE(isGreen || isWhite) << "pixel " << i / 3;
        green += isGreen;
    }
    EXPECT_GT(green, 3000u);

    // The description draws the same file again.
    std::vector<std::string> again;
    std::istringstream words(
        description.substr(0, description.find('\n')).substr(std::string("zarnik1-render ").size()));
    for (std::string word; words >> word;)
        again.push_back(word);
    again.insert(again.end(), {"-o", "again.png"});
    ASSERT_EQ(run(again).status, 0);
    EXPECT_EQ(slurp(dir / "again.png"), slurp(dir / "fern.png"));
}

// Every entry of the example files draws with the defaults, quietly: no warning, and a picture.
TEST_F(Program, DrawsEveryExample)
{
    int drawn = 0;
    for (const fs::directory_entry &file : fs::directory_iterator(ZARNIK_EXAMPLES)) {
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

// Where the picture goes. A regular file is replaced whole, keeping its permission bits, through
// any symbolic link; a file the user may not write is refused as cp refuses it; anything else (a
// pipe, a device, standard output) is written in place and stays what it is.
struct OutputCase
{
    const char *name;
    // Makes what -o names, in the test's folder.
    std::function<void(const fs::path &dir)> prepare;
    const char *output;
    // Checks the folder afterwards; `picture` is what -o reference.png wrote.
    std::function<void(const fs::path &dir, const Outcome &outcome, const std::string &picture)> check;
    bool needsRoot = false;
};

void PrintTo(const OutputCase &row, std::ostream *out)
{
    *out << row.name;
}

class OutputTest : public Program, public testing::WithParamInterface<OutputCase>
{
};

TEST_P(OutputTest, GoesWhereTheNameLeads)
{
    const OutputCase &row = GetParam();
    if (row.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "only the superuser can make this";
    const std::vector<std::string> picture{"--preset", "fern", "--points", "2000"};
    std::vector<std::string> reference = picture;
    reference.insert(reference.end(), {"-o", "reference.png"});
    ASSERT_EQ(run(reference).status, 0);
    const std::string bytes = slurp(dir / "reference.png");
    fs::remove(dir / "reference.png");

    row.prepare(dir);
    std::vector<std::string> arguments = picture;
    arguments.insert(arguments.end(), {"-o", row.output});
    Outcome outcome;
    if (std::string(row.output) == "fifo") {
        // The program waits for a reader of the FIFO, and the reader for the program's bytes.
        std::string read;
        std::thread reader([&] { read = slurp(dir / "fifo"); });
        outcome = run(arguments);
        reader.join();
        outcome.out = read;
    } else if (std::string(row.output) == "-" || std::string(row.output) == "/dev/stdout") {
        outcome = runPiped(arguments);
    } else {
        outcome = run(arguments);
    }
    row.check(dir, outcome, bytes);
    for (const std::string &name : files())
        EXPECT_EQ(name.rfind(".zarnik1-", 0), std::string::npos) << "a temporary file was left: " << name;
}

mode_t modeOf(const fs::path &path)
{
    struct stat status
    {
    };
    lstat(path.c_str(), &status);
    return status.st_mode;
}

const auto nothing = [](const fs::path &) {};

const auto writtenToStandardOutput = [](const fs::path &, const Outcome &outcome, const std::string &picture) {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, picture);
};

INSTANTIATE_TEST_SUITE_P(
    Names, OutputTest,
    testing::Values(
        OutputCase{"Dash", nothing, "-", writtenToStandardOutput},
        OutputCase{"DevStdoutOnAPipe", nothing, "/dev/stdout", writtenToStandardOutput},
        OutputCase{"Fifo", [](const fs::path &dir) { ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0); }, "fifo",
                   [](const fs::path &dir, const Outcome &outcome, const std::string &picture) {
                       EXPECT_EQ(outcome.status, 0) << outcome.err;
                       EXPECT_EQ(outcome.out, picture);
                       EXPECT_TRUE(S_ISFIFO(modeOf(dir / "fifo")));
                   }},
        // A device of its own, the null device's numbers: were it replaced, the machine's would be safe.
        OutputCase{
            "CharacterDevice",
            [](const fs::path &dir) { ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
            "null",
            [](const fs::path &dir, const Outcome &outcome, const std::string &) {
                EXPECT_EQ(outcome.status, 0) << outcome.err;
                EXPECT_TRUE(S_ISCHR(modeOf(dir / "null")));
            },
            true},
        OutputCase{"SymbolicLink",
                   [](const fs::path &dir) {
                       fs::create_directory(dir / "pictures");
                       std::ofstream(dir / "pictures/target.png") << "old";
                       fs::create_symlink("pictures/target.png", dir / "link.png");
                   },
                   "link.png",
                   [](const fs::path &dir, const Outcome &outcome, const std::string &picture) {
                       EXPECT_EQ(outcome.status, 0) << outcome.err;
                       EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
                       EXPECT_EQ(slurp(dir / "pictures/target.png"), picture);
                   }},
        OutputCase{"PrivateFile",
                   [](const fs::path &dir) {
                       std::ofstream(dir / "out.png") << "old";
                       fs::permissions(dir / "out.png", fs::perms::owner_read | fs::perms::owner_write);
                   },
                   "out.png",
                   [](const fs::path &dir, const Outcome &outcome, const std::string &picture) {
                       EXPECT_EQ(outcome.status, 0) << outcome.err;
                       EXPECT_EQ(slurp(dir / "out.png"), picture);
                       EXPECT_EQ(modeOf(dir / "out.png") & 07777, 0600u);
                   }},
        // The replacement is a new file: another name of the old one keeps the old picture.
        OutputCase{"HardLink",
                   [](const fs::path &dir) {
                       std::ofstream(dir / "out.png") << "old";
                       fs::create_hard_link(dir / "out.png", dir / "other.png");
                   },
                   "out.png",
                   [](const fs::path &dir, const Outcome &outcome, const std::string &picture) {
                       EXPECT_EQ(outcome.status, 0) << outcome.err;
                       EXPECT_EQ(slurp(dir / "out.png"), picture);
                       EXPECT_EQ(slurp(dir / "other.png"), "old");
                   }},
        // The superuser may write any file, as cp may; anyone else is refused before drawing.
        OutputCase{"ReadOnlyFile",
                   [](const fs::path &dir) {
                       std::ofstream(dir / "out.png") << "old";
                       fs::permissions(dir / "out.png", fs::perms::owner_read | fs::perms::group_read);
                   },
                   "out.png",
                   [](const fs::path &dir, const Outcome &outcome, const std::string &picture) {
                       if (geteuid() == 0) {
                           EXPECT_EQ(outcome.status, 0) << outcome.err;
                           EXPECT_EQ(slurp(dir / "out.png"), picture);
                       } else {
                           EXPECT_EQ(outcome.status, 2);
                           EXPECT_EQ(outcome.err, "zarnik1-render: out.png: Permission denied\n");
                           EXPECT_EQ(slurp(dir / "out.png"), "old");
                       }
                       EXPECT_EQ(modeOf(dir / "out.png") & 07777, 0440u);
                   }},
        // The longest name the file system takes: the temporary file's own name is no longer.
        OutputCase{"LongestName", nothing,
                   "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                   "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                   "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.png",
                   [](const fs::path &dir, const Outcome &outcome, const std::string &picture) {
                       EXPECT_EQ(outcome.status, 0) << outcome.err;
                       EXPECT_EQ(slurp(dir / (std::string(251, 'a') + ".png")), picture);
                   }}),
    [](const testing::TestParamInfo<OutputCase> &info) { return info.param.name; });

// A descriptor the shell opened is written as it is: "-o /dev/fd/3 3>>pictures" appends, and the
// file is not replaced by its name.
TEST_F(Program, WritesToAnOpenDescriptorAsItIs)
{
    ASSERT_EQ(run({"--preset", "fern", "-o", "reference.png"}).status, 0);
    write("pictures", "old");
    const fs::path pictures = dir / "pictures";
    const Outcome outcome = run({"--preset", "fern", "-o", "/dev/fd/3"}, std::nullopt, [&] {
        const int descriptor = open(pictures.c_str(), O_WRONLY | O_APPEND);
        if (descriptor < 0 || dup2(descriptor, 3) != 3)
            _exit(125);
    });
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(slurp(pictures), "old" + slurp(dir / "reference.png"));
    EXPECT_EQ(run({"--preset", "fern", "-o", "/dev/fd/9"}).err, "zarnik1-render: /dev/fd/9: Bad file descriptor\n");
}

// Whatever ends the program while it draws, nothing is left behind; a hang-up it was started
// ignoring (nohup) goes on being ignored.
struct SignalCase
{
    int signal;
    // Whether the program was started with the signal ignored.
    bool ignored;
};

void PrintTo(const SignalCase &row, std::ostream *out)
{
    *out << strsignal(row.signal) << (row.ignored ? ", ignored" : "");
}

class SignalTest : public Program, public testing::WithParamInterface<SignalCase>
{
};

TEST_P(SignalTest, LeavesNoFileBehind)
{
    const SignalCase &row = GetParam();
    const std::vector<std::string> before = files();
    // Still drawing when the signal comes, however fast the machine; short enough to finish when
    // the signal is ignored.
    const std::vector<std::string> arguments{"--preset", "fern",     "--shade",
                                             "log",      "--points", row.ignored ? "200000000" : "1000000000000",
                                             "-q",       "-o",       "out.png"};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stderr))
            _exit(126);
        if (row.ignored)
            std::signal(row.signal, SIG_IGN);
        execProgram(arguments);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, row.signal);
    std::uint64_t unused = 0;
    const int status = waitFor(child, unused);
    if (row.ignored) {
        EXPECT_EQ(status, 0);
        EXPECT_GT(readPng(dir / "out.png").width, 0);
    } else {
        EXPECT_EQ(status, 128 + row.signal);
        EXPECT_EQ(files(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalTest,
    testing::Values(SignalCase{SIGKILL, false}, SignalCase{SIGTERM, false}, SignalCase{SIGINT, false},
                    SignalCase{SIGHUP, false}, SignalCase{SIGQUIT, false}, SignalCase{SIGUSR1, false},
                    SignalCase{SIGALRM, false}, SignalCase{SIGPIPE, false}, SignalCase{SIGHUP, true}),
    [](const testing::TestParamInfo<SignalCase> &info) {
        return std::string(sigabbrev_np(info.param.signal)) + (info.param.ignored ? "Ignored" : "");
    });

// The system failing under the program is a run-time failure (status 1) that names its cause, and
// leaves no file: a file size limit, a full disk, a file system out of inodes.
struct FailureCase
{
    const char *name;
    std::function<void(const fs::path &dir)> inChild;
    const char *output;
    const char *message;
    bool needsRoot;
};

void PrintTo(const FailureCase &row, std::ostream *out)
{
    *out << row.name;
}

class FailureTest : public Program, public testing::WithParamInterface<FailureCase>
{
};

// A small tmpfs on the folder "small", in a mount namespace of the child's own.
void mountSmallTmpfs(const fs::path &dir, const char *options)
{
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, options) != 0)
        _exit(125);
}

TEST_P(FailureTest, IsARunTimeFailureThatNamesItsCause)
{
    const FailureCase &row = GetParam();
    if (row.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "only the superuser can mount a file system";
    fs::create_directory(dir / "small");
    const std::vector<std::string> before = files();
    const Outcome outcome = run({"--preset", "fern", "--shade", "log", "--colour", "maps", "--points", "2000000",
                                 "--size", "1000x1000", "-o", row.output},
                                std::nullopt, [&] { row.inChild(dir); });
    ASSERT_NE(outcome.status, 125) << "the test could not set the failure up";
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string("zarnik1-render: ") + row.message + "\n");
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    testing::Values(FailureCase{"FileSizeLimit",
                                [](const fs::path &) {
                                    const rlimit limit{100 << 10, 100 << 10};
                                    setrlimit(RLIMIT_FSIZE, &limit);
                                },
                                "out.png", "out.png: File too large", false},
                    FailureCase{"FullDisk", [](const fs::path &dir) { mountSmallTmpfs(dir, "size=64k"); },
                                "small/out.png", "small/out.png: No space left on device", true},
                    FailureCase{"NoInodes", [](const fs::path &dir) { mountSmallTmpfs(dir, "nr_inodes=1"); },
                                "small/out.png", "cannot write in small: No space left on device", true}),
    [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

// No arguments at all: how to use it, and where to read more.
TEST_F(Program, WithoutArgumentsShowsHowToUseIt)
{
    const Outcome outcome = run({});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("Usage: zarnik1-render ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("\nTry 'zarnik1-render --help' for more information.\n"), std::string::npos)
        << outcome.err;
}

// --dry-run says what the picture would take, from a short run of it that is measured, and
// draws and writes nothing, not even the file -o names.
TEST_F(Program, PlansWithoutDrawing)
{
    const std::vector<std::string> before = files();
    const Outcome outcome = run({"--preset", "fern", "--fit", "--shade", "log", "--size", "640x480", "--points", "1e9",
                                 "--memory", "2G", "--threads", "2", "--dry-run", "-o", "out.png"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(files(), before);
    std::istringstream lines(outcome.out);
    std::vector<std::string> read;
    for (std::string line; std::getline(lines, line);)
        read.push_back(line);
    ASSERT_EQ(read.size(), 5u) << outcome.out;
    EXPECT_EQ(read[0], "picture    640x480 pixels, 2x2 cells a pixel: 1228800 cells; log shading, green");
    EXPECT_EQ(read[1], "points     1000000000, in 64 chains on 2 threads");
    EXPECT_EQ(read[2], "estimator  from the maps, --estimator maps");
    EXPECT_EQ(read[3].rfind("memory     ", 0), 0u) << read[3];
    EXPECT_NE(read[3].find(" in 1 band of up to 480 rows (--memory 2.0 GiB)"), std::string::npos) << read[3];
    EXPECT_EQ(read[4].rfind("time       about ", 0), 0u) << read[4];
    EXPECT_NE(read[4].find("(measured on 4194304 points and 256 rows)"), std::string::npos) << read[4];
}

// --help reads in a terminal of 80 columns, as GNU programs' help does (help2man makes the man
// page from it), and every option it lists wraps within its column.
TEST_F(Program, HelpFitsEightyColumns)
{
    const Outcome outcome = run({"--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.rfind("Draws a fractal", 0), 0u) << outcome.out;
    std::istringstream lines(outcome.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const auto columns = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
        EXPECT_LE(columns, 80) << line;
    }
    EXPECT_GT(count, 100);
    for (const char *option : {"--fit", "--all", "--dry-run", "--memory SIZE"})
        EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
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

// ZARNIK1_SIMD names a path; anything else is refused before any drawing.
TEST_F(Program, RefusesAnUnknownInstructionSet)
{
    const Outcome outcome
        = run({"--preset", "fern", "-o", "x.png"}, std::nullopt, [] { setenv("ZARNIK1_SIMD", "sse9", 1); });
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "zarnik1-render: ZARNIK1_SIMD=sse9: unknown path (auto, none, avx2 or avx512)\n");
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

// A drawing that keeps a checkpoint, stopped by a signal or killed outright once a checkpoint is
// saved, and started again with the same options, perhaps with more points, writes the file an
// uninterrupted drawing writes, and removes its checkpoint.
struct ResumeCase
{
    const char *name;
    std::vector<std::string> arguments;
    int signal;
    // The points when started, and when started again.
    std::uint64_t points;
    std::uint64_t morePoints;
    // Whether the signal waits until the first band's rows are kept: a stop in a later band.
    bool inLaterBand = false;
    // Options given when started again only, which must not change the picture.
    std::vector<std::string> resumedWith = {};
};

void PrintTo(const ResumeCase &row, std::ostream *out)
{
    *out << row.name;
}

class ResumeTest : public Program, public testing::WithParamInterface<ResumeCase>
{
};

TEST_P(ResumeTest, WritesWhatAnUninterruptedDrawingWrites)
{
    const ResumeCase &row = GetParam();
    // The sanitizers slow the drawing down several times.
    const auto scaled = [](std::uint64_t points) { return std::to_string(ZARNIK_SANITIZE ? points / 2 : points); };
    const auto with = [&](std::uint64_t points, std::vector<std::string> more) {
        std::vector<std::string> arguments = row.arguments;
        arguments.insert(arguments.end(), {"--points", scaled(points), "-q"});
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    ASSERT_EQ(run(with(row.morePoints, {"-o", "whole.png"})).status, 0);

    const std::vector<std::string> before = files();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execProgram(with(row.points, {"--checkpoint", "run.checkpoint", "--checkpoint-every", "0.2", "-o", "out.png"}));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto rows = dir / "run.checkpoint.rows";
    const auto ready = [&] {
        return fs::exists(dir / "run.checkpoint")
               && (!row.inLaterBand || (fs::exists(rows) && fs::file_size(rows) > 0));
    };
    while (!ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(child, row.signal);
    std::uint64_t unused = 0;
    ASSERT_EQ(waitFor(child, unused), 128 + row.signal) << "the drawing ended before the signal came";
    EXPECT_TRUE(fs::exists(dir / "run.checkpoint"));
    EXPECT_FALSE(fs::exists(dir / "out.png"));

    std::vector<std::string> again{"--checkpoint", "run.checkpoint", "-o", "out.png"};
    again.insert(again.end(), row.resumedWith.begin(), row.resumedWith.end());
    const Outcome resumed = run(with(row.morePoints, again));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(slurp(dir / "out.png") == slurp(dir / "whole.png")) << "the pictures differ";
    std::vector<std::string> after = before;
    after.push_back("out.png");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(files(), after) << "the checkpoint or its rows are left";
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ResumeTest,
    testing::Values(
        ResumeCase{"InterruptedLogMaps",
                   {"--preset", "fern", "--shade", "log", "--colour", "maps", "--size", "640x480"},
                   SIGINT,
                   1'000'000'000,
                   1'000'000'000},
        // The passes through the maps run on the cells once the drawing is whole, resumed or not.
        ResumeCase{"InterruptedFromTheMaps",
                   {"--ifs", "dragons.ifs", "--name", "Heighway dragon", "--shade", "log", "--estimator", "maps",
                    "--size", "400x300"},
                   SIGINT,
                   500'000'000,
                   500'000'000},
        ResumeCase{"TerminatedPlainCoverage",
                   {"--ifs", "dragons.ifs", "--name", "Twin dragon", "--supersample", "3", "--size", "500x400"},
                   SIGTERM,
                   1'000'000'000,
                   1'000'000'000},
        ResumeCase{"HungUpMorePoints",
                   {"--preset", "tree", "--shade", "log", "--size", "400x300"},
                   SIGHUP,
                   800'000'000,
                   1'000'000'007},
        ResumeCase{"KilledOneThread",
                   {"--ifs", "one.ifs", "--shade", "log", "--size", "300x300", "--chains", "13", "--threads", "1"},
                   SIGKILL,
                   500'000'000,
                   500'000'000},
        // Stopped in a later band: the rows of the bands before come from the rows file.
        ResumeCase{"KilledInBands",
                   {"--preset", "fern", "--shade", "log", "--estimator", "4", "--size", "300x900", "--memory", "4M"},
                   SIGKILL,
                   400'000'000,
                   400'000'000,
                   true},
        // More points than the finished bands were drawn with: they are drawn again.
        ResumeCase{"MorePointsInBands",
                   {"--preset", "fern", "--shade", "log", "--estimator", "4", "--size", "300x900", "--memory", "4M"},
                   SIGTERM,
                   300'000'000,
                   400'000'000,
                   true},
        // The bands do not depend on the threads, so another number of them goes on alike.
        ResumeCase{"OtherThreadsInBands",
                   {"--preset", "fern", "--shade", "log", "--estimator", "4", "--colour", "maps", "--size", "300x900",
                    "--memory", "4M"},
                   SIGTERM,
                   400'000'000,
                   400'000'000,
                   true,
                   {"--threads", "1"}},
        ResumeCase{"InterruptedInBands",
                   {"--preset", "fern", "--colour", "maps", "--chains", "64", "--size", "300x900", "--memory", "1M"},
                   SIGINT,
                   200'000'000,
                   200'000'000,
                   true}),
    [](const testing::TestParamInfo<ResumeCase> &info) { return info.param.name; });

// A checkpoint that does not fit the drawing is refused, and left as it is.
struct ForeignCheckpointCase
{
    const char *name;
    // The options of the drawing started again.
    std::vector<std::string> arguments;
    const char *message;
};

void PrintTo(const ForeignCheckpointCase &row, std::ostream *out)
{
    *out << row.name;
}

class ForeignCheckpointTest : public Program, public testing::WithParamInterface<ForeignCheckpointCase>
{
};

TEST_P(ForeignCheckpointTest, IsRefused)
{
    const std::vector<std::string> first{
        "--preset", "fern",     "--shade",   "log",          "--estimator",    "4",  "--size", "300x900", "--memory",
        "4M",       "--points", "200000000", "--checkpoint", "run.checkpoint", "-q", "-o",     "out.png"};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execProgram(first);
    }
    // Stopped once the first band's rows, 225 of 900 bytes, are in the rows file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto rows = dir / "run.checkpoint.rows";
    int ended = 0;
    while ((!fs::exists(rows) || fs::file_size(rows) < 225 * 900) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(waitpid(child, &ended, WNOHANG), 0) << "the first run ended before its first band was kept";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(child, SIGTERM);
    std::uint64_t unused = 0;
    ASSERT_EQ(waitFor(child, unused), 128 + SIGTERM);
    const std::string saved = slurp(dir / "run.checkpoint");
    ASSERT_FALSE(saved.empty());
    if (std::string(GetParam().name) == "NotACheckpoint")
        write("run.checkpoint", "not a checkpoint");
    if (std::string(GetParam().name) == "RowsGone")
        fs::remove(rows);

    std::vector<std::string> again = GetParam().arguments;
    again.insert(again.end(), {"--checkpoint", "run.checkpoint", "-q", "-o", "out.png"});
    const Outcome outcome = run(again);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, std::string("zarnik1-render: ") + GetParam().message + "\n");
    EXPECT_EQ(fs::exists(rows), std::string(GetParam().name) != "RowsGone") << "the rows file was made again";
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    if (std::string(GetParam().name) != "NotACheckpoint") {
        EXPECT_EQ(slurp(dir / "run.checkpoint"), saved);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Checkpoints, ForeignCheckpointTest,
    testing::Values(
        ForeignCheckpointCase{"AnotherSize",
                              {"--preset", "fern", "--shade", "log", "--estimator", "4", "--size", "300x901",
                               "--memory", "4M", "--points", "200000000"},
                              "run.checkpoint: a checkpoint of another picture (--size 300x900 there, 300x901 "
                              "here); give the options it was started with, or remove it to start again"},
        ForeignCheckpointCase{"FewerPoints",
                              {"--preset", "fern", "--shade", "log", "--estimator", "4", "--size", "300x900",
                               "--memory", "4M", "--points", "100000000"},
                              "run.checkpoint: its drawing has gone towards 200000000 points, more than --points "
                              "100000000; give at least as many, or remove it to start again"},
        ForeignCheckpointCase{
            "OtherBands",
            {"--preset", "fern", "--shade", "log", "--estimator", "4", "--size", "300x900", "--points", "200000000"},
            "run.checkpoint: its picture is drawn in 4 bands, not the 1 that --memory gives now; "
            "give the --memory it was started with, or remove it to start again"},
        ForeignCheckpointCase{"RowsGone",
                              {"--preset", "fern", "--shade", "log", "--estimator", "4", "--size", "300x900",
                               "--memory", "4M", "--points", "200000000"},
                              "run.checkpoint.rows: the rows of the checkpoint's finished bands are not there; remove "
                              "run.checkpoint to start again"},
        ForeignCheckpointCase{"NotACheckpoint",
                              {"--preset", "fern", "--shade", "log", "--estimator", "4", "--size", "300x900",
                               "--memory", "4M", "--points", "200000000"},
                              "run.checkpoint: not a checkpoint of zarnik1-render"}),
    [](const testing::TestParamInfo<ForeignCheckpointCase> &info) { return info.param.name; });

// The window's own picture is drawn in one run, which cannot stop and go on.
TEST_F(Program, KeepsNoCheckpointOfTheWindowsPicture)
{
    const Outcome outcome = run({"--preset", "fern", "--checkpoint", "run.checkpoint", "-o", "out.png"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "zarnik1-render: --checkpoint: this picture is the window's, drawn in one run that cannot "
                           "stop and go on; give --chains to draw it in chains that can\n");
    EXPECT_FALSE(fs::exists(dir / "run.checkpoint"));
}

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

struct MemoryCase
{
    const char *name;
    std::vector<std::string> arguments;
    std::uint64_t bytesPerPixel;
};

void PrintTo(const MemoryCase &row, std::ostream *out)
{
    *out << row.name;
}

class MemoryTest : public Program, public testing::WithParamInterface<MemoryCase>
{
};

// A print-size picture whose --memory has no room for a copy of its cells for each thread keeps
// one copy of what its shading needs, whatever the threads: peak memory stays within 1.1 times
// that plus 100 MiB.
TEST_P(MemoryTest, StaysWithinOneCopyOfThePicture)
{
#if ZARNIK_SANITIZE
    GTEST_SKIP() << "the sanitizers' own memory would be measured too";
#endif
    const double picture = 8192.0 * 8192.0 * double(GetParam().bytesPerPixel);
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.end(),
                     {"--size", "8192x8192", "--memory", std::to_string(std::uint64_t(1.05 * picture) + (64 << 20)),
                      "-q", "-o", "big.png"});
    const Outcome outcome = run(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const double bound = 1.1 * picture + 100.0 * (1 << 20);
    EXPECT_LE(double(outcome.peakMemory), bound) << outcome.peakMemory / (1 << 20) << " MiB";
    EXPECT_EQ(readPng(dir / "big.png").width, 8192);
}

INSTANTIATE_TEST_SUITE_P(
    Shadings, MemoryTest,
    testing::Values(
        MemoryCase{"LogGreen",
                   {"--preset", "fern", "--shade", "log", "--points", "3000000", "--threads", "16", "--supersample",
                    "1", "--estimator", "4"},
                   8},
        // 2 x 2 cells a pixel, 8 bytes each.
        MemoryCase{"LogSupersampled", {"--preset", "fern", "--shade", "log", "--points", "3000000"}, 32},
        MemoryCase{"PlainGreen", {"--ifs", "one.ifs", "--points", "3000000", "--threads", "16", "--chains", "16"}, 1},
        // As many threads as it takes, each owning a share of the picture.
        MemoryCase{"PlainGreenOnManyThreads",
                   {"--ifs", "one.ifs", "--points", "3000000", "--threads", "256", "--chains", "256"},
                   1},
        MemoryCase{"WindowsPicture", {"--preset", "fern", "--points", "3000000"}, 4}),
    [](const testing::TestParamInfo<MemoryCase> &info) { return info.param.name; });

// A picture whose buffers do not fit --memory is drawn in bands, and its peak memory stays within
// what was given and 100 MiB: in one pass this one would take 2 GiB.
TEST_F(Program, BandsStayWithinTheMemoryGiven)
{
#if ZARNIK_SANITIZE
    GTEST_SKIP() << "the sanitizers' own memory would be measured too";
#endif
    const std::uint64_t memory = std::uint64_t(256) << 20;
    const Outcome outcome = run({"--preset", "fern", "--shade", "log", "--points", "3000000", "--size", "8192x8192",
                                 "--memory", "256M", "-q", "-o", "poster.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_LE(outcome.peakMemory, memory + (std::uint64_t(100) << 20)) << outcome.peakMemory / (1 << 20) << " MiB";
    EXPECT_EQ(readPng(dir / "poster.png").height, 8192);
}

// Runs the program on a terminal and returns what it showed there.
std::string onTerminal(const std::vector<std::string> &arguments, int &status)
{
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0)
        execProgram(arguments);
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the program has ended
        shown.append(buffer, std::size_t(got));
    }
    std::uint64_t unused = 0;
    status = waitFor(child, unused);
    close(terminal);
    return shown;
}

// A long render shows a bar that redraws itself in place, unless told not to.
TEST_F(Program, ShowsProgressOnATerminal)
{
    const std::string out = (dir / "long.png").string();
    // Seconds of drawing: the bar shows from the first second on.
    const std::vector<std::string> longRun{
        "--preset", "fern", "--shade", "log", "--points", ZARNIK_SANITIZE ? "800000000" : "4000000000", "-o", out};
    int status = -1;
    const std::string shown = onTerminal(longRun, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(shown.find('\r'), std::string::npos) << shown;
    // The phases by name, and the rate of points while drawing.
    EXPECT_NE(shown.find("drawing  ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("points/s"), std::string::npos) << shown;
    EXPECT_NE(shown.find("writing  ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;

    // In bands the bar names the band in both phases, and counts the points of all bands.
    const std::vector<std::string> inBands{"--preset", "fern",     "--shade",   "log",    "--estimator",
                                           "4",        "--points", "100000000", "--size", "400x300",
                                           "--memory", "1M",       "-o",        out};
    const std::string banded = onTerminal(inBands, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(banded.find("drawing band "), std::string::npos) << banded;
    EXPECT_NE(banded.find("writing band "), std::string::npos) << banded;
    EXPECT_NE(banded.find("100%"), std::string::npos) << banded;
    EXPECT_NE(banded.find(" left"), std::string::npos) << banded;

    std::vector<std::string> quiet = longRun;
    quiet.push_back("--quiet");
    EXPECT_EQ(onTerminal(quiet, status), "");
    EXPECT_EQ(status, 0);
}

} // namespace
