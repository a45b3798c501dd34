#include "cellmemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Block = std::unique_ptr<unsigned char[], CellMemory::GiveBack>;

struct KeepCase
{
    const char *name;
    // Blocks asked for and given back, full of old cells, in this order.
    std::vector<std::size_t> givenBack;
    // Blocks asked for afterwards.
    std::vector<std::size_t> asked;
    // How many of those, the first ones, must be blocks given back.
    std::size_t reused;
    // What stays kept once they are had.
    std::size_t keptAfter;
};

void PrintTo(const KeepCase &row, std::ostream *out)
{
    *out << row.name;
}

class KeepTest : public testing::TestWithParam<KeepCase>
{
protected:
    void SetUp() override
    {
        CellMemory::release();
        CellMemory::setClearingThreads(8);
    }
    void TearDown() override
    {
        CellMemory::release();
        CellMemory::setClearingThreads(1);
    }

    // The row's blocks, asked for, filled with old cells and given back, in its order.
    static std::vector<void *> giveBackOldCells(const KeepCase &row)
    {
        std::vector<void *> old;
        for (std::size_t bytes : row.givenBack) {
            old.push_back(CellMemory::zeroed(bytes));
            std::memset(old.back(), 0xa5, std::max<std::size_t>(bytes, 1));
        }
        for (std::size_t k = 0; k < old.size(); ++k)
            CellMemory::giveBack(old[k], row.givenBack[k]);
        return old;
    }
};

// A grid takes over the memory of the last grid of its size: it must start with nothing in it (the
// last grid's hits would be drawn into the next picture), no block may go to two grids at once,
// and blocks that no grid of the sizes now asked for can take go back to the system.
TEST_P(KeepTest, HandsBlocksOnClearedAndOnce)
{
    const KeepCase &row = GetParam();
    const std::vector<void *> old = giveBackOldCells(row);

    std::vector<Block> blocks;
    for (std::size_t bytes : row.asked) {
        blocks.emplace_back(static_cast<unsigned char *>(CellMemory::zeroed(bytes)), CellMemory::GiveBack{bytes});
        const unsigned char *block = blocks.back().get();
        EXPECT_TRUE(std::all_of(block, block + bytes, [](unsigned char b) { return b == 0; }))
            << "block " << blocks.size() - 1;
    }
    for (std::size_t k = 0; k < row.reused; ++k)
        EXPECT_NE(std::find(old.begin(), old.end(), blocks[k].get()), old.end()) << "block " << k;
    for (std::size_t k = 0; k < blocks.size(); ++k)
        for (std::size_t j = k + 1; j < blocks.size(); ++j)
            EXPECT_NE(blocks[k].get(), blocks[j].get()) << "blocks " << k << " and " << j;
    EXPECT_EQ(CellMemory::keptBytes(), row.keptAfter);
}

// A caller that clears a block itself takes it as it was left, and must be told so: a block said
// to be new from the system and left uncleared would hold the last grid's hits.
TEST_P(KeepTest, SaysWhetherABlockTakenAsItIsIsNew)
{
    const KeepCase &row = GetParam();
    const std::vector<void *> old = giveBackOldCells(row);

    std::vector<Block> blocks;
    for (std::size_t k = 0; k < row.asked.size(); ++k) {
        const std::size_t bytes = row.asked[k];
        bool zero = false;
        blocks.emplace_back(static_cast<unsigned char *>(CellMemory::taken(bytes, zero)), CellMemory::GiveBack{bytes});
        // Past the blocks kept, a new block may lie where an old one was before it went back to the
        // system.
        const bool kept = k < row.reused;
        if (kept) {
            EXPECT_NE(std::find(old.begin(), old.end(), blocks.back().get()), old.end()) << "block " << k;
        }
        EXPECT_EQ(zero, !kept) << "block " << k;
        const unsigned char *block = blocks.back().get();
        if (zero) {
            EXPECT_TRUE(std::all_of(block, block + bytes, [](unsigned char b) { return b == 0; })) << "block " << k;
        }
    }
    EXPECT_EQ(CellMemory::keptBytes(), row.keptAfter);
}

constexpr std::size_t Large = 1 << 20;
// A block the system maps on its own, in large pages where it has them: not a whole number of
// them, so that its end is inside one.
constexpr std::size_t Mapped = (std::size_t(16) << 20) + 3;
// A block cleared again on several threads, each a part of it that does not end on a page.
constexpr std::size_t ClearedApart = (std::size_t(80) << 20) + 7;

INSTANTIATE_TEST_SUITE_P(Blocks, KeepTest,
                         testing::Values(KeepCase{"SameSize", {Large}, {Large}, 1, 0},
                                         KeepCase{"TwoOfOneSize", {Large, Large}, {Large, Large}, 2, 0},
                                         KeepCase{"MoreThanKept", {Large}, {Large, Large}, 1, 0},
                                         KeepCase{"FewerThanKept", {Large, Large}, {Large}, 1, Large},
                                         KeepCase{"AnotherSize", {Large, Large}, {1000}, 0, 0},
                                         KeepCase{"Empty", {0}, {0}, 1, 0},
                                         KeepCase{"MappedSameSize", {Mapped, Mapped}, {Mapped}, 1, Mapped},
                                         KeepCase{"MappedThenSmaller", {Mapped, Large}, {Large, 1000}, 1, 0},
                                         KeepCase{"MappedAnew", {Large}, {Mapped, Mapped}, 0, 0},
                                         KeepCase{"ClearedApart", {ClearedApart}, {ClearedApart}, 1, 0}),
                         [](const testing::TestParamInfo<KeepCase> &info) { return info.param.name; });

} // namespace
