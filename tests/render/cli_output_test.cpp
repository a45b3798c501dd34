// Where the picture goes, and that a picture appears whole or not at all: names, standard output,
// signals and failures while writing.

#include "program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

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

} // namespace
