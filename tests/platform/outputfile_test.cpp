// Output files appear whole or not at all, replace the file a name leads to without breaking the
// way there, and leave nothing behind when the program is ended by a signal, whichever kind of
// temporary file the folder's file system allows.

#include "outputfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Temporary = OutputFile::Temporary;

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const OutputFile &file, const std::string &bytes)
{
    ASSERT_EQ(::write(file.descriptor(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

class OutputFileTest : public testing::TestWithParam<Temporary>
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zarnik1-output-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string &name, const std::string &text) { std::ofstream(dir / name) << text; }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const fs::directory_entry &entry : fs::directory_iterator(dir))
            result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }

    fs::path dir;
};

TEST_P(OutputFileTest, ReplacesOnlyWhenCommitted)
{
    write("out.png", "old");
    {
        OutputFile file((dir / "out.png").string(), GetParam());
        put(file, "new");
        EXPECT_EQ(slurp(dir / "out.png"), "old");
    }
    EXPECT_EQ(slurp(dir / "out.png"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out.png"}) << "a temporary file was left";

    OutputFile file((dir / "out.png").string(), GetParam());
    put(file, "new");
    file.commit();
    EXPECT_EQ(slurp(dir / "out.png"), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"out.png"});
}

// A replaced file keeps the permission bits its owner gave it.
TEST_P(OutputFileTest, KeepsThePermissionBits)
{
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
        write("out.png", "old");
        ASSERT_EQ(chmod((dir / "out.png").c_str(), mode), 0);
        OutputFile file((dir / "out.png").string(), GetParam());
        put(file, "new");
        file.commit();
        struct stat status;
        ASSERT_EQ(stat((dir / "out.png").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
    }
}

// Through a symbolic link the file it points to is replaced and the link stays; a link to nowhere
// makes the file it names.
TEST_P(OutputFileTest, FollowsSymbolicLinks)
{
    fs::create_directory(dir / "pictures");
    write("pictures/target.png", "old");
    fs::create_symlink("pictures/target.png", dir / "link.png");
    fs::create_symlink("pictures/new.png", dir / "dangling.png");
    for (const char *name : {"link.png", "dangling.png"}) {
        OutputFile file((dir / name).string(), GetParam());
        put(file, "new");
        file.commit();
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
        EXPECT_EQ(slurp(dir / name), "new") << name;
    }
    EXPECT_EQ(slurp(dir / "pictures/target.png"), "new");
    EXPECT_EQ(slurp(dir / "pictures/new.png"), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling.png", "link.png", "pictures"}));
}

// A signal that ends the program while it writes leaves the folder as it was; an unnamed file
// goes even with SIGKILL, which no program can catch.
TEST_P(OutputFileTest, LeavesNothingWhenASignalEndsTheProgram)
{
    std::vector<int> signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU};
    if (GetParam() == Temporary::UnnamedIfPossible)
        signals.push_back(SIGKILL);
    for (const int signal : signals) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OutputFile file((dir / "out.png").string(), GetParam());
            put(file, "half a picture");
            raise(signal);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
        EXPECT_TRUE(names().empty()) << strsignal(signal) << " left " << names().front();
    }
}

// Under nohup a hang-up is ignored, and must stay so while the file is written.
TEST_P(OutputFileTest, KeepsAnIgnoredSignalIgnored)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGHUP, SIG_IGN);
        OutputFile file((dir / "out.png").string(), GetParam());
        put(file, "whole");
        raise(SIGHUP);
        file.commit();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(slurp(dir / "out.png"), "whole");
}

INSTANTIATE_TEST_SUITE_P(Temporaries, OutputFileTest, testing::Values(Temporary::UnnamedIfPossible, Temporary::Named),
                         [](const testing::TestParamInfo<Temporary> &info) {
                             return info.param == Temporary::Named ? "Named" : "Unnamed";
                         });

} // namespace
