#include "accumulator.h"

#include <gtest/gtest.h>

#include <memory>

#include <stdexcept>
#include <vector>

namespace {

struct KindCase
{
    const char *name;
    Shading shading;
    Colouring colouring;
    CellKind kind;
    std::size_t bytesPerCell;
};

void PrintTo(const KindCase &row, std::ostream *out)
{
    *out << row.name;
}

class KindTest : public testing::TestWithParam<KindCase>
{
};

// Each shading keeps only what it needs of a cell: a flag is eight times smaller than a count,
// and a poster's memory is mostly its cells.
TEST_P(KindTest, KeepsWhatTheShadingNeeds)
{
    const KindCase &row = GetParam();
    EXPECT_EQ(Accumulator::kindFor(row.shading, row.colouring), row.kind);
    EXPECT_EQ(Accumulator::bytesPerCell(row.kind), row.bytesPerCell);
    Accumulator cells(3, 2, row.kind);
    std::vector<Hit> hits{{4, 0}};
    for (int i = 0; i < 8; ++i)
        hits.push_back({5, i % 2 == 0 ? 0 : ShadeOne});
    cells.add(hits);
    EXPECT_EQ(cells.hits(0), 0u);
    EXPECT_EQ(cells.hits(4), 1u);
    EXPECT_EQ(cells.hits(5), row.kind == CellKind::Flags ? 1u : 8u);
    EXPECT_EQ(cells.shades(5), row.kind == CellKind::CountsAndShades ? 4 * std::uint64_t(ShadeOne) : 0u);
    EXPECT_EQ(cells.flagRow(1) != nullptr, row.kind == CellKind::Flags);
    EXPECT_EQ(bool(cells.countRow(1)), row.kind != CellKind::Flags);
    EXPECT_EQ(bool(cells.shadeRow(1)), row.kind == CellKind::CountsAndShades);
}

// A grid takes over the memory of the last grid of its size, which was full of hits: it starts
// with none, made cleared or made uncleared and then cleared, as a drawing thread's copy is.
TEST_P(KindTest, StartsWithNoHitsWhereAnotherGridWas)
{
    const CellKind kind = GetParam().kind;
    std::vector<Hit> hits;
    for (std::uint32_t cell = 0; cell < 64 * 48; ++cell)
        hits.push_back({cell, ShadeOne});
    for (const bool uncleared : {false, true}) {
        {
            Accumulator earlier(64, 48, kind);
            earlier.add(hits);
        }
        const std::unique_ptr<Accumulator> cells
            = uncleared ? Accumulator::uncleared(64, 48, kind, 0, 48) : std::make_unique<Accumulator>(64, 48, kind);
        if (uncleared)
            cells->clear();
        for (std::size_t cell = 0; cell < hits.size(); ++cell) {
            ASSERT_EQ(cells->hits(cell), 0u) << cell << (uncleared ? ", made uncleared" : "");
            ASSERT_EQ(cells->shades(cell), 0u) << cell << (uncleared ? ", made uncleared" : "");
        }
        cells->add(std::vector<Hit>{{7, ShadeOne}});
        EXPECT_EQ(cells->hits(7), 1u);
        EXPECT_EQ(cells->shades(7), kind == CellKind::CountsAndShades ? ShadeOne : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindTest,
    testing::Values(KindCase{"PlainGreen", Shading::Plain, Colouring::Green, CellKind::Flags, 1},
                    KindCase{"LogGreen", Shading::Log, Colouring::Green, CellKind::Counts, 8},
                    KindCase{"PlainMaps", Shading::Plain, Colouring::ByMap, CellKind::CountsAndShades, 16},
                    KindCase{"LogMaps", Shading::Log, Colouring::ByMap, CellKind::CountsAndShades, 16}),
    [](const testing::TestParamInfo<KindCase> &info) { return info.param.name; });

// Cell indices are 32 bits: a grid they cannot reach is refused rather than drawn wrongly, but a
// band of it that they reach is held.
TEST(Accumulator, RefusesMoreCellsThanItsIndicesReach)
{
    EXPECT_THROW(Accumulator(65536, 65537, CellKind::Flags), std::length_error);
    EXPECT_THROW(Accumulator(300000, 300000, CellKind::Flags, 1000, 14317), std::length_error);
    const Accumulator band(300000, 300000, CellKind::Flags, 1000, 2);
    EXPECT_EQ(band.rows(), 300000);
    EXPECT_EQ(band.heldRows(), 2);
}

struct HeldCase
{
    const char *name;
    int firstRow;
    int rows;
    int heldFirst;
    int heldRows;
};

void PrintTo(const HeldCase &row, std::ostream *out)
{
    *out << row.name;
}

class HeldTest : public testing::TestWithParam<HeldCase>
{
};

// A band is numbered in the whole grid and clipped to it; a row outside it reads as never hit, as
// the stages after the accumulator read the rows around a band's own.
TEST_P(HeldTest, ReadsRowsOfTheWholeGrid)
{
    const HeldCase &row = GetParam();
    Accumulator cells(3, 10, CellKind::CountsAndShades, row.firstRow, row.rows);
    EXPECT_EQ(cells.rows(), 10);
    EXPECT_EQ(cells.firstRow(), row.heldFirst);
    EXPECT_EQ(cells.heldRows(), row.heldRows);
    std::vector<Hit> hits;
    for (std::uint32_t cell = 0; cell < std::uint32_t(3 * row.heldRows); ++cell)
        hits.push_back({cell, ShadeOne});
    cells.add(hits);
    for (int y = 0; y < 10; ++y) {
        const bool held = y >= row.heldFirst && y < row.heldFirst + row.heldRows;
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(cells.countRow(y)[x], held ? 1u : 0u) << y;
            EXPECT_EQ(cells.shadeRow(y)[x], held ? ShadeOne : 0u) << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, HeldTest,
                         testing::Values(HeldCase{"Inside", 4, 3, 4, 3}, HeldCase{"AboveTheTop", -2, 5, 0, 3},
                                         HeldCase{"BelowTheBottom", 8, 5, 8, 2}, HeldCase{"Whole", -5, 30, 0, 10}),
                         [](const testing::TestParamInfo<HeldCase> &info) { return info.param.name; });

} // namespace
