/*
 * Runs the program under test in child processes and hands back what a test can check: exit
 * status, output, peak memory, and the PNG files it writes. SetUp fills a fresh scratch directory
 * with input files and TearDown removes it. In between, the methods that start the program fork,
 * enter that directory in the child and end in execProgram. The parent collects the child through
 * waitFor, so signals and time-outs turn into a status in one place. pointsLasting builds on run
 * to find a workload of a wanted length.
 */
#include "program.h"

#include <png.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls rather than blocks, so that a hung child can be killed at the limit. On a time-out it
// returns -1, marks the test as failed and leaves peakMemory as the caller set it.
int waitFor(pid_t child, std::uint64_t &peakMemory, std::chrono::seconds limit)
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
            // This wait blocks: it reaps the killed child so that no zombie stays behind.
            wait4(child, &status, 0, &usage);
            ADD_FAILURE() << "the program did not end in time";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Linux reports ru_maxrss in kilobytes, so 2048 becomes 2097152 bytes.
    peakMemory = std::uint64_t(usage.ru_maxrss) * 1024;
    // Follows the shell's convention: exit code 3 gives 3, while death by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// To be called only in a forked child, whose image it replaces. The argv entries point into the
// caller's strings, which must live until execv.
[[noreturn]] void execProgram(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv{const_cast<char *>(ZARNIK_RENDER)};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(ZARNIK_RENDER, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, which exit would run and flush a second time.
    _exit(127);
}

namespace {

// Reads the picture; false when libpng finds it broken. Nothing here needs destroying when libpng
// jumps back to the setjmp().
bool readRows(png_structp png, png_infop info, PngContents &contents)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    contents.width = int(png_get_image_width(png, info));
    contents.height = int(png_get_image_height(png, info));
    // The buffer and the row offsets below count three bytes per pixel, so other formats are
    // refused.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8)
        return false;
    contents.rgb.resize(std::size_t(contents.width) * std::size_t(contents.height) * 3);
    for (int y = 0; y < contents.height; ++y)
        png_read_row(png, contents.rgb.data() + std::size_t(y) * std::size_t(contents.width) * 3, nullptr);
    png_read_end(png, info);
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    // libpng puts the length of an iTXt chunk in itxt_length and leaves it 0 for the other kinds,
    // which use text_length. If a key comes twice, the later text wins.
    for (int i = 0; i < count; ++i)
        contents.texts[texts[i].key]
            = std::string(texts[i].text, texts[i].itxt_length ? texts[i].itxt_length : texts[i].text_length);
    return true;
}

} // namespace

// Meant for the child, before exec: the new mount namespace keeps the tmpfs out of the test
// process's view. Making the mounts private matters, since shared ones would pass the new mount
// back. The directory "small" must exist already; a failure ends the child with 125.
void mountSmallTmpfs(const fs::path &dir, const char *options)
{
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, options) != 0)
        _exit(125);
}

PngContents readPng(const fs::path &path)
{
    PngContents contents;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return contents;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // A picture that fails halfway has already filled in its size and some rows; the reset makes
    // it look the same as a file that could not be opened.
    if (!readRows(png, info, contents))
        contents = PngContents();
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return contents;
}

void Program::SetUp()
{
    char pattern[] = "/tmp/zarnik1-render-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // The rows differ in length between entries: seven numbers, then six, then thirteen.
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
    // The explicit length keeps the zero byte after the six numbers; without it the string would
    // end there.
    write("binary.ifs", std::string("dust {\n0.5 0 0 0.5 0 0\0\n}\n", 25));
    // The literal is split after \xfe because the d that follows is a hex digit and would join the
    // escape. Two bytes of mark and seven two-byte characters make 16.
    write("utf16.ifs", std::string("\xff\xfe"
                                   "d\0u\0s\0t\0 \0{\0\n\0",
                                   16));
}

void Program::TearDown()
{
    fs::remove_all(dir);
}

void Program::write(const std::string &name, const std::string &text)
{
    std::ofstream(dir / name, std::ios::binary) << text;
}

Outcome Program::run(const std::vector<std::string> &arguments, std::optional<rlim_t> memoryLimit,
                     const std::function<void()> &inChild)
{
    // Both files lie beside the scratch directory, not in it, so files() does not list them.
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
        // Runs after the redirection and the memory limit, so it is subject to both. If it exits,
        // its code becomes the outcome's status.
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

Outcome Program::runPiped(const std::vector<std::string> &arguments)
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
    // Without this the parent would hold a writing end itself, and the read loop would never see
    // the end of the output.
    close(pipeEnds[1]);
    Outcome outcome;
    char buffer[65536];
    // Drains the pipe before waiting, as a child with more output than the pipe holds would block
    // in its write and not end.
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        outcome.out.append(buffer, std::size_t(got));
    close(pipeEnds[0]);
    outcome.status = waitFor(child, outcome.peakMemory);
    outcome.err = slurp(err);
    fs::remove(err);
    return outcome;
}

std::vector<std::string> Program::files() const
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns a number of points whose drawing takes about the given seconds, but not fewer than
// least. A failed trial also gives least.
std::uint64_t Program::pointsLasting(const std::vector<std::string> &arguments, double seconds, std::uint64_t least,
                                     const std::string &extension)
{
    const std::string trial = "lasting-trial." + extension;
    const auto timed = [&](std::uint64_t points) {
        std::vector<std::string> withPoints = arguments;
        withPoints.insert(withPoints.end(), {"--points", std::to_string(points), "-q", "-o", trial});
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = run(withPoints);
        fs::remove(dir / trial);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return outcome.status == 0 ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                                   : -1.0;
    };
    // Trials of more points each time, each timed against twice as many, until the points added
    // take long enough to time: what does not grow with the points (setting up, the estimate from
    // the maps, writing) is left out of the drawing's rate.
    constexpr double Timed = 0.3;
    for (std::uint64_t points = std::max<std::uint64_t>(least / 64, 1'000'000); points < (std::uint64_t(1) << 50);
         points *= 4) {
        const double once = timed(points);
        const double twice = once < 0 ? -1 : timed(2 * points);
        if (twice < 0)
            return least;
        if (twice - once >= Timed)
            return std::max(least, std::uint64_t(double(points) * seconds / (twice - once)));
    }
    return least;
}

// Sends the signal once ready() holds, or after 120 seconds even if it does not. Returns -1 if the
// fork fails or the program ends first, otherwise the status from waitFor, such as 130 for a death
// by SIGINT.
int Program::stopWhen(const std::vector<std::string> &arguments, const std::function<bool()> &ready, int signal)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execProgram(arguments);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int ended = 0;
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
        // A match here has reaped the child, so its pid may be reused and must not be signalled or
        // waited for again.
        if (waitpid(child, &ended, WNOHANG) == child)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(child, signal);
    std::uint64_t unused = 0;
    return waitFor(child, unused);
}
