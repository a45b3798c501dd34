// Checkpoints read back exactly what was saved, and nothing else: a file that is not one, another
// version's, another picture's, or one damaged anywhere is refused, in one line, before it is used.

#include "checkpoint.h"
#include "options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A grid of 37 by 11 gives 407 cells, numbered 0 to 406. An accumulator that reads the cells back
// must be built with these same sizes, or the read is refused.
constexpr int Columns = 37;
constexpr int Rows = 11;

// Gives each test a folder of its own and a filled-in checkpoint record, but writes no file: a
// test that needs one calls saveCheckpoint first.
class CheckpointFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's final name over the X's, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zarnik1-checkpoint-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = (dir / "render.checkpoint").string();
        // The spoiling cases search the saved file for pieces of this text: "--chains 3", "...",
        // "--shade log" and the line break before "maps". Change it only together with them.
        saved.identity = "zarnik1-render --preset 1 --shade log ... --chains 3\nmaps";
        saved.points = 123'456;
        saved.band = 2;
        saved.bands = 5;
        saved.rows = 60;
        saved.rowsCrc = 0xdeadbeef;
        // Three chains, two with values and one all zeros. 1e-300 is far below the range of a
        // float, so a round trip through single precision would lose it.
        saved.chains = {{true, 0x0123456789abcdefu, -0.25, 1e-300, 1u << 29, 41'152},
                        {true, 42, 3.5, -7.125, 17, 41'152},
                        {false, 0, 0, 0, 0, 0}};
    }

    void TearDown() override { fs::remove_all(dir); }

    // An accumulator of the checkpoint's kind with counts and colour sums that differ in every cell.
    static Accumulator filled()
    {
        Accumulator cells(Columns, Rows, CellKind::CountsAndShades);
        for (std::size_t cell = 0; cell < std::size_t(Columns) * Rows; ++cell) {
            // Runs from 1 in cell 0 to 406 * 406 + 1 = 164837 in the last, so a cell read into the
            // wrong place shows.
            cells.setHits(cell, cell * cell + 1);
            // Starting at 2^40 makes each sum need more than 32 bits: cut to 32 bits, only the
            // cell's number would be left.
            cells.setShades(cell, (std::uint64_t(1) << 40) + cell);
        }
        return cells;
    }

    std::string bytes() const
    {
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators skip no white space, so the string holds the file byte for byte.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Opening the stream empties the old file, and the temporary closes at the end of the
    // statement, so the content is written out before a test reads the path again.
    void rewrite(const std::string &content) const { std::ofstream(path, std::ios::binary) << content; }

    fs::path dir;
    std::string path;
    Checkpoint saved;
};

TEST_F(CheckpointFile, ReadsBackWhatWasSaved)
{
    const Accumulator cells = filled();
    saveCheckpoint(path, saved, cells);
    const std::optional<Checkpoint> found = readCheckpoint(path, saved.identity);
    ASSERT_TRUE(found);
    const Checkpoint &read = *found;
    Accumulator into(Columns, Rows, CellKind::CountsAndShades);
    // The record and the cells are read by separate calls, and the cells go into an accumulator
    // the caller has already sized.
    readCheckpointCells(path, saved.identity, into);
    EXPECT_EQ(read.identity, saved.identity);
    EXPECT_EQ(read.points, saved.points);
    EXPECT_EQ(read.band, saved.band);
    EXPECT_EQ(read.bands, saved.bands);
    EXPECT_EQ(read.chains, saved.chains);
    EXPECT_EQ(read.rows, saved.rows);
    EXPECT_EQ(read.rowsCrc, saved.rowsCrc);
    for (std::size_t cell = 0; cell < std::size_t(Columns) * Rows; ++cell) {
        ASSERT_EQ(into.hits(cell), cells.hits(cell)) << cell;
        ASSERT_EQ(into.shades(cell), cells.shades(cell)) << cell;
    }
    // Saved again, the file is replaced whole, and nothing is left beside it.
    saved.points += 1;
    saveCheckpoint(path, saved, cells);
    EXPECT_EQ(readCheckpoint(path, saved.identity)->points, saved.points);
    // Counts the folder's entries: a temporary file left by either save would make it more than 1.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(CheckpointFile, ThatDoesNotExistIsNoCheckpoint)
{
    // A missing file gives an empty optional and no exception, unlike a spoiled one, which throws.
    EXPECT_FALSE(readCheckpoint(path, saved.identity));
}

// How a good checkpoint is spoiled, and what the reader says of it.
struct Spoiled
{
    const char *name;
    // Takes the good file's bytes and returns the bytes to put in their place.
    std::function<std::string(std::string)> spoil;
    // Without the path and colon, which the test puts in front.
    std::string message;
};

void PrintTo(const Spoiled &row, std::ostream *out)
{
    *out << row.name;
}

// CheckpointFile is already a testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SpoiledTest : public CheckpointFile, public testing::WithParamInterface<Spoiled>
{
};

TEST_P(SpoiledTest, IsRefused)
{
    saveCheckpoint(path, saved, filled());
    rewrite(GetParam().spoil(bytes()));
    // Refused whole, before any of it is used: the cells are read only from a file found sound.
    try {
        readCheckpoint(path, saved.identity);
        ADD_FAILURE() << "read";
    } catch (const RenderError &error) {
        EXPECT_EQ(error.status(), RenderError::BadInput);
        // Compares the whole text, so a change of wording in the reader must be made here too.
        EXPECT_EQ(error.what(), path + ": " + GetParam().message);
    }
}

std::string flipped(std::string bytes, std::size_t at)
{
    // Turns over one bit, so 0x41 becomes 0x51, and keeps the length: the checks of the file's
    // size still pass.
    bytes[at] = char(bytes[at] ^ 0x10);
    return bytes;
}

std::string replaced(std::string bytes, const std::string &from, const std::string &to)
{
    // Changes the first occurrence only. The text must be there: otherwise find returns npos and
    // replace throws std::out_of_range.
    bytes.replace(bytes.find(from), from.size(), to);
    return bytes;
}

constexpr const char *Damaged = "a damaged checkpoint (its check sum does not match); remove it to start again";

// The refusal of a checkpoint drawn with other options, which says what differs.
std::string anotherPicture(const std::string &difference)
{
    // In the difference, "there" is the file and "here" the identity the reader was given.
    return "a checkpoint of another picture (" + difference
           + "); give the options it was started with, or remove it to start again";
}

// The replaced texts leave the stored check sum as it was, yet the expected messages name the
// version or the picture: those must be compared before the sum is. Cutting 100 bytes takes cells
// away, while cutting 2 only shortens the check sum, hence the two messages.
INSTANTIATE_TEST_SUITE_P(
    Files, SpoiledTest,
    testing::Values(
        Spoiled{"Png", [](std::string) { return std::string("\x89PNG\r\n\x1a\n", 8); },
                "not a checkpoint of zarnik1-render"},
        Spoiled{"Empty", [](std::string) { return std::string(); }, "not a checkpoint of zarnik1-render"},
        Spoiled{"AnotherVersion", [](std::string bytes) { return replaced(bytes, ZARNIK_VERSION, "0.0.1"); },
                "a checkpoint of zarnik1-render 0.0.1, which this version (" ZARNIK_VERSION ") cannot go on from"},
        // The message names what differs: an option's value, an option on one side only, the maps.
        Spoiled{"AnotherPicture", [](std::string bytes) { return replaced(bytes, "--chains 3", "--chains 4"); },
                anotherPicture("--chains 4 there, 3 here")},
        // (Each the same length, as the file records the identity's length.)
        Spoiled{"AnOptionMore", [](std::string bytes) { return replaced(bytes, "...", "--y"); },
                anotherPicture("--y there, not here")},
        Spoiled{"AnOptionLess", [](std::string bytes) { return replaced(bytes, "--shade log", "shade-a-log"); },
                anotherPicture("--shade log here, not there")},
        Spoiled{"OtherMaps", [](std::string bytes) { return replaced(bytes, "\nmaps", "\nspam"); },
                anotherPicture("other maps")},
        Spoiled{"AChainsPoint", [](std::string bytes) { return flipped(bytes, 150); }, Damaged},
        Spoiled{"ACell", [](std::string bytes) { return flipped(bytes, bytes.size() / 2); }, Damaged},
        Spoiled{"TheLastCell", [](std::string bytes) { return flipped(bytes, bytes.size() - 5); }, Damaged},
        Spoiled{"TheCheckSum", [](std::string bytes) { return flipped(bytes, bytes.size() - 1); }, Damaged},
        Spoiled{"CutShort", [](std::string bytes) { return bytes.substr(0, bytes.size() - 100); },
                "a damaged checkpoint (its cells would reach past its end); remove it to start again"},
        Spoiled{"CutAtTheCheckSum", [](std::string bytes) { return bytes.substr(0, bytes.size() - 2); },
                "a damaged checkpoint (it ends early); remove it to start again"},
        Spoiled{"Lengthened", [](std::string bytes) { return bytes + "x"; },
                "a damaged checkpoint (something follows its end); remove it to start again"}),
    [](const testing::TestParamInfo<Spoiled> &info) { return info.param.name; });

TEST_F(CheckpointFile, OfAnotherBandOrSizeIsRefused)
{
    saveCheckpoint(path, saved, filled());
    Accumulator other(Columns, Rows + 1, CellKind::CountsAndShades);
    // The identity matches in both reads, so it is the accumulator's shape that is refused: here
    // 12 rows against the 11 saved.
    EXPECT_THROW(readCheckpointCells(path, saved.identity, other), RenderError);
    Accumulator band(Columns, Rows + 5, CellKind::CountsAndShades, 5, Rows);
    EXPECT_THROW(readCheckpointCells(path, saved.identity, band), RenderError);
}

TEST_F(CheckpointFile, ThatCannotBeWrittenIsABadName)
{
    try {
        // The folder "missing" is never made, so the file cannot be created; this counts as bad
        // input from the user.
        saveCheckpoint((dir / "missing" / "x.checkpoint").string(), saved, filled());
        ADD_FAILURE() << "written";
    } catch (const RenderError &error) {
        EXPECT_EQ(error.status(), RenderError::BadInput);
    }
}

} // namespace
