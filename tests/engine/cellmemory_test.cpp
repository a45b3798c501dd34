#include "cellmemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

struct HandOnCase
{
    const char *name;
    std::size_t givenBack;
    std::size_t askedFor;
    // Whether the block asked for must be the one given back.
    bool same;
};

void PrintTo(const HandOnCase &row, std::ostream *out)
{
    *out << row.name;
}

class HandOnTest : public testing::TestWithParam<HandOnCase>
{
protected:
    void SetUp() override { CellMemory::release(); }
    void TearDown() override { CellMemory::release(); }
};

// A grid's memory is handed on to the next grid of its size, which must still start with nothing
// in it: the last grid's hits left there would be drawn into the next picture.
TEST_P(HandOnTest, StartsCleared)
{
    const HandOnCase &row = GetParam();
    void *first = CellMemory::zeroed(row.givenBack);
    std::memset(first, 0xa5, row.givenBack);
    CellMemory::giveBack(first, row.givenBack);

    const std::unique_ptr<unsigned char[], CellMemory::GiveBack> next(
        static_cast<unsigned char *>(CellMemory::zeroed(row.askedFor)), {row.askedFor});
    if (row.same) {
        EXPECT_EQ(next.get(), first);
    }
    EXPECT_TRUE(std::all_of(next.get(), next.get() + row.askedFor, [](unsigned char b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, HandOnTest,
                         testing::Values(HandOnCase{"SameSize", 1 << 20, 1 << 20, true},
                                         HandOnCase{"Smaller", 1 << 20, 1000, false},
                                         HandOnCase{"Larger", 1000, 1 << 20, false},
                                         HandOnCase{"Empty", 0, 0, true}),
                         [](const testing::TestParamInfo<HandOnCase> &info) { return info.param.name; });

} // namespace
