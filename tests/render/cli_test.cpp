// The real zarnik1-render, run as a user runs it: its exit statuses, its messages, the files it
// leaves, the same bytes for any number of threads, its progress bar and its peak memory.

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <pty.h>
#include <sstream>
#include <sys/resource.h>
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
        write("weights.ifs", "dust {\n0.5 0 0 0.5 0 0 2\n1.5 0 0 0.5 1 0 2\n}\n");
    }

    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string &name, const std::string &text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // Runs the program in the test's folder with `arguments`, no input, and its output in files.
    // `memoryLimit` caps its address space.
    Outcome run(const std::vector<std::string> &arguments, std::optional<rlim_t> memoryLimit = std::nullopt)
    {
        const fs::path out = dir / ".stdout";
        const fs::path err = dir / ".stderr";
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout)
                || !freopen(err.c_str(), "w", stderr))
                _exit(126);
            if (memoryLimit) {
                const rlimit limit{*memoryLimit, *memoryLimit};
                setrlimit(RLIMIT_AS, &limit);
            }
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
        BadRun{"UnknownOption", {"--preset", "1", "-o", "out.png", "--fast"}, 2, "--fast"},
        BadRun{"MalformedNumber", {"--preset", "1", "-o", "out.png", "--points", "10k"}, 2, "--points"},
        BadRun{"SizeZero", {"--preset", "1", "-o", "out.png", "--size", "0x0"}, 2, "--size"},
        BadRun{"SizeTooLarge", {"--preset", "1", "-o", "out.png", "--size", "40000x100"}, 2, "--size"},
        BadRun{"NegativePoints", {"--preset", "1", "-o", "out.png", "--points", "-1"}, 2, "--points"},
        BadRun{"TooManyPoints", {"--preset", "1", "-o", "out.png", "--points", "2000000000000"}, 2, "--points"},
        BadRun{"EmptyView", {"--preset", "1", "-o", "out.png", "--view", "1,1,1,2"}, 2, "--view"},
        BadRun{"NoThreads", {"--preset", "1", "-o", "out.png", "--threads", "0"}, 2, "--threads"},
        BadRun{"TooManyThreads", {"--preset", "1", "-o", "out.png", "--threads", "257"}, 2, "--threads"},
        BadRun{"NoChains", {"--preset", "1", "-o", "out.png", "--chains", "0"}, 2, "--chains"},
        BadRun{"PresetAndIfs", {"--preset", "1", "--ifs", "one.ifs", "-o", "out.png"}, 2, "--preset"},
        BadRun{"NeitherPresetNorIfs", {"-o", "out.png"}, 2, "--preset"},
        BadRun{"UnknownPreset", {"--preset", "koch", "-o", "out.png"}, 2, "'koch'"},
        BadRun{"UnknownEntry", {"--ifs", "dragons.ifs", "--name", "Levy", "-o", "out.png"}, 2,
               "no entry 'Levy'; its entries: Heighway dragon, Twin dragon, Fern (3D)"},
        BadRun{"SeveralEntries", {"--ifs", "dragons.ifs", "-o", "out.png"}, 2,
               "choose one with --name: Heighway dragon, Twin dragon, Fern (3D)"},
        BadRun{"ThreeDEntry", {"--ifs", "dragons.ifs", "--name", "fern (3d)", "-o", "out.png"}, 2,
               "dragons.ifs:10: entry 'Fern (3D)' is 3-D"},
        BadRun{"MalformedFile", {"--ifs", "broken.ifs", "-o", "out.png"}, 2, "broken.ifs:3: 'zero' is not a number"},
        BadRun{"MissingFile", {"--ifs", "none.ifs", "-o", "out.png"}, 2, "none.ifs"},
        BadRun{"FileIsAFolder", {"--list", "."}, 2, "."},
        BadRun{"MissingFolder", {"--preset", "1", "-o", "no/such/out.png"}, 2, "cannot write in no/such"},
        BadRun{"FolderIsAFile", {"--preset", "1", "-o", "one.ifs/out.png"}, 2, "cannot write in one.ifs"},
        BadRun{"OutputIsAFolder", {"--preset", "1", "-o", "."}, 2, ".: is a directory"}),
    [](const testing::TestParamInfo<BadRun> &info) { return info.param.name; });

TEST_F(Program, MemoryThatCannotBeHadIsARunTimeFailure)
{
#if ZARNIK_SANITIZE
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    write("out.png", "an earlier picture");
    const Outcome outcome = run({"--preset", "1", "--size", "8192x8192", "--shade", "log", "--colour", "maps", "-o",
                                 "out.png"},
                                rlim_t(512) << 20);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("zarnik1-render: not enough memory for a 8192x8192 picture"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(slurp(dir / "out.png"), "an earlier picture");
    EXPECT_EQ(files().size(), 5u) << "a temporary file was left";
}

TEST_F(Program, ListsTheEntriesInFileOrder)
{
    const Outcome outcome = run({"--list", "dragons.ifs"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "Heighway dragon\nTwin dragon\nFern (3D) (3D)\n");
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
        contents.texts[texts[i].key] =
            std::string(texts[i].text, texts[i].itxt_length ? texts[i].itxt_length : texts[i].text_length);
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

TEST_F(Program, WritesThePictureWithHowToDrawItAgain)
{
    const Outcome outcome = run({"--preset", "Лист папоpтника", "-o", "fern.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"broken.ifs", "dragons.ifs", "fern.png", "one.ifs", "weights.ifs"}));

    const PngContents png = readPng(dir / "fern.png");
    EXPECT_EQ(png.width, 293);
    EXPECT_EQ(png.height, 229);
    EXPECT_EQ(png.texts.at("Software"), "zarnik1-render " ZARNIK_VERSION);
    const std::string description = png.texts.at("Description");
    EXPECT_EQ(description.substr(0, description.find('\n')),
              "zarnik1-render --preset fern --points 10000 --size 293x229 --shade plain --colour green --chains 1 "
              "--seed 2685821657736338717");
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
    std::istringstream words(description.substr(0, description.find('\n')).substr(std::string("zarnik1-render ").size()));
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
        std::istringstream names(list.out);
        for (std::string name; std::getline(names, name);) {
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
                                  {"--preset", "tree", "--points", "2000000", "--shade", "log", "--view=-0.3,-0.1,0.3,0.6",
                                   "--seed", "42", "--size", "300x350"}}),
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

// A print-size picture keeps one copy of what its shading needs, whatever the threads: peak
// memory stays within 1.1 times that plus 100 MiB.
TEST_P(MemoryTest, StaysWithinOneCopyOfThePicture)
{
#if ZARNIK_SANITIZE
    GTEST_SKIP() << "the sanitizers' own memory would be measured too";
#endif
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.end(), {"--size", "8192x8192", "-q", "-o", "big.png"});
    const Outcome outcome = run(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const double bound = 1.1 * 8192.0 * 8192.0 * double(GetParam().bytesPerPixel) + 100.0 * (1 << 20);
    EXPECT_LE(double(outcome.peakMemory), bound) << outcome.peakMemory / (1 << 20) << " MiB";
    EXPECT_EQ(readPng(dir / "big.png").width, 8192);
}

INSTANTIATE_TEST_SUITE_P(Shadings, MemoryTest,
                         testing::Values(MemoryCase{"LogGreen",
                                                    {"--preset", "fern", "--shade", "log", "--points", "3000000",
                                                     "--threads", "16"},
                                                    8},
                                         MemoryCase{"PlainGreen", {"--ifs", "one.ifs", "--points", "3000000", "--threads", "16"}, 1},
                                         // As many threads as it takes, each owning a share of the picture.
                                         MemoryCase{"PlainGreenOnManyThreads",
                                                    {"--ifs", "one.ifs", "--points", "3000000", "--threads", "256",
                                                     "--chains", "256"},
                                                    1},
                                         MemoryCase{"WindowsPicture", {"--preset", "fern", "--points", "3000000"}, 4}),
                         [](const testing::TestParamInfo<MemoryCase> &info) { return info.param.name; });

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
    const std::vector<std::string> longRun{"--preset", "fern", "--shade", "log", "--points", "800000000", "-o", out};
    int status = -1;
    const std::string shown = onTerminal(longRun, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(shown.find('\r'), std::string::npos) << shown;
    EXPECT_NE(shown.find("points/s"), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;

    std::vector<std::string> quiet = longRun;
    quiet.push_back("--quiet");
    EXPECT_EQ(onTerminal(quiet, status), "");
    EXPECT_EQ(status, 0);
}

} // namespace
