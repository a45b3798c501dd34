// Drawings kept in a checkpoint: stopped and started again, they write what an uninterrupted drawing
// writes; a checkpoint of another picture is refused.

#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A palette named is no file: a checkpoint of that name overwrites nothing.
TEST_F(Program, TakesACheckpointNamedLikeAPalette)
{
    const Outcome outcome = run({"--preset", "fern", "--shade", "log", "--colour", "maps", "--points", "1000",
                                 "--checkpoint", "viridis", "-q", "-o", "out.png"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_FALSE(fs::exists(dir / "viridis")) << "the checkpoint was not removed once the picture was written";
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
    // What the drawing writes: a PNG file, or with --shard a part.
    std::string extension = "png";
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
    // The sanitizers slow the drawing down several times. On a fast machine the row's points may
    // be drawn before the first checkpoint is kept: then all of them are drawn several times over,
    // so that the drawing lasts two seconds.
    const std::uint64_t least = ZARNIK_SANITIZE ? row.points / 2 : row.points;
    const std::uint64_t times = (pointsLasting(row.arguments, 2, least, row.extension) + least - 1) / least;
    const auto scaled
        = [&](std::uint64_t points) { return std::to_string((ZARNIK_SANITIZE ? points / 2 : points) * times); };
    const auto with = [&](std::uint64_t points, std::vector<std::string> more) {
        std::vector<std::string> arguments = row.arguments;
        arguments.insert(arguments.end(), {"--points", scaled(points), "-q"});
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    const std::string whole = "whole." + row.extension;
    const std::string out = "out." + row.extension;
    ASSERT_EQ(run(with(row.morePoints, {"-o", whole})).status, 0);

    const std::vector<std::string> before = files();
    const auto rows = dir / "run.checkpoint.rows";
    const auto ready = [&] {
        return fs::exists(dir / "run.checkpoint")
               && (!row.inLaterBand || (fs::exists(rows) && fs::file_size(rows) > 0));
    };
    ASSERT_EQ(stopWhen(with(row.points, {"--checkpoint", "run.checkpoint", "--checkpoint-every", "0.2", "-o", out}),
                       ready, row.signal),
              128 + row.signal)
        << "the drawing ended before the signal came";
    EXPECT_TRUE(fs::exists(dir / "run.checkpoint"));
    EXPECT_FALSE(fs::exists(dir / out));

    std::vector<std::string> again{"--checkpoint", "run.checkpoint", "-o", out};
    again.insert(again.end(), row.resumedWith.begin(), row.resumedWith.end());
    const Outcome resumed = run(with(row.morePoints, again));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(slurp(dir / out) == slurp(dir / whole)) << "the pictures differ";
    std::vector<std::string> after = before;
    after.push_back(out);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(files(), after) << "the checkpoint or its rows are left";
}

// A shard that holds the last chain of the first of a picture's two bands, and the first of the
// second.
const std::vector<std::string> ShardOfTwoBands{"--preset", "fern",        "--fit", "--shade", "log",     "--colour",
                                               "maps",     "--estimator", "3",     "--size",  "400x300", "--chains",
                                               "5",        "--memory",    "4M",    "--shard", "2/7"};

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
        // A shard stopped in either of its bands: the cells of the bands it finished before come
        // from the file beside its checkpoint.
        ResumeCase{"ShardKilledInItsFirstBand", ShardOfTwoBands, SIGKILL, 300'000'000, 300'000'000, false, {}, "part"},
        ResumeCase{"ShardTerminatedInItsSecondBand",
                   ShardOfTwoBands,
                   SIGTERM,
                   300'000'000,
                   300'000'000,
                   true,
                   {"--threads", "1"},
                   "part"},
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
    // Stopped once the first band's rows, 225 of 900 bytes, are in the rows file.
    const auto rows = dir / "run.checkpoint.rows";
    ASSERT_EQ(stopWhen(
                  first, [&] { return fs::exists(rows) && fs::file_size(rows) >= 225 * 900; }, SIGTERM),
              128 + SIGTERM)
        << "the first run ended before its first band was kept";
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

} // namespace
