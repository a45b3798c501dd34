#pragma once

// The real zarnik1-render, run as a user runs it: a fixture that runs it in a folder of its own
// with a few IFS files, and what the tests read back from it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace fs = std::filesystem;

struct Outcome
{
    int status = -1;
    std::string out;
    std::string err;
    // The child's peak resident memory, in bytes.
    std::uint64_t peakMemory = 0;
};

std::string slurp(const fs::path &path);

// Waits for `child`, killing it after `limit`: a test never hangs on the program.
int waitFor(pid_t child, std::uint64_t &peakMemory, std::chrono::seconds limit = std::chrono::seconds(300));

// Runs the program with `arguments` in place of the calling child process.
[[noreturn]] void execProgram(const std::vector<std::string> &arguments);

// Mounts a small tmpfs with `options` on the folder "small" of `dir`, in a mount namespace of the
// calling child's own; the child ends with status 125 where it cannot (it must be the superuser).
void mountSmallTmpfs(const fs::path &dir, const char *options);

// The PNG file's pixels, rows of RGB, and its text chunks.
struct PngContents
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::map<std::string, std::string> texts;
};

// The PNG file as 8-bit RGB rows and text chunks; empty when it is not one.
PngContents readPng(const fs::path &path);

class Program : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void write(const std::string &name, const std::string &text);

    // Runs the program in the test's folder with `arguments`, no input, and its output in files
    // beside the folder. `memoryLimit` caps its address space; `inChild` runs in the child before
    // the program starts.
    Outcome run(const std::vector<std::string> &arguments, std::optional<rlim_t> memoryLimit = std::nullopt,
                const std::function<void()> &inChild = {});
    // Runs the program with its standard output on a pipe, whose bytes become outcome.out.
    Outcome runPiped(const std::vector<std::string> &arguments);
    // Starts the program in the test's folder with `arguments`, its messages thrown away, and once
    // `ready` holds and a tenth of a second more, sends it `signal`; returns its exit status, or -1
    // where it ended before it was ready (two minutes at most).
    int stopWhen(const std::vector<std::string> &arguments, const std::function<bool()> &ready, int signal);
    // Points for `arguments` that keep the program drawing for `seconds` or more on this machine,
    // and `least` at the fewest: a test that stops a drawing, or watches it go on, needs one that
    // lasts on a machine of any speed and any number of processors. `extension` names the file a
    // trial run writes.
    std::uint64_t pointsLasting(const std::vector<std::string> &arguments, double seconds, std::uint64_t least,
                                const std::string &extension = "png");
    // The files in the test's folder, temporary ones included.
    std::vector<std::string> files() const;

    fs::path dir;
};
